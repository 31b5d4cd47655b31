// A PNG that kestrova-host wrote, read back with libpng for the tests to probe.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "framework/Types.h"

struct Picture {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> pixels; // 0xAARRGGBB, rows from the top

    uint32 At(int32 x, int32 y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    // The rows `top` .. `bottom` - 1, whole.
    std::vector<uint32> Rows(int32 top, int32 bottom) const
    {
        return std::vector<uint32>(pixels.begin() + size_t(top) * size_t(width),
                                   pixels.begin() + size_t(bottom) * size_t(width));
    }
};

inline bool ReadPicture(const std::string& path, Picture& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return false;
    image.format = PNG_FORMAT_BGRA; // little-endian words of 0xAARRGGBB
    picture.width = int32(image.width);
    picture.height = int32(image.height);
    picture.pixels.assign(size_t(image.width) * image.height, 0);
    const bool read =
        png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return read;
}
