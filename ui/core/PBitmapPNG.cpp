// Saving a surface as a PNG file, for screenshots of the editor and for looking at test
// scenes. Colour pixels are stored B, G, R, A with straight alpha, which is exactly libpng's
// 8-bit BGRA format (8-bit formats of the simplified API are not premultiplied).
#include "framework/Status.h"
#include "ui/core/PBitmap.h"

#include <png.h>

#include <cstring>

int32 SaveBitmapPNG(const PBitmap& bitmap, const char* path)
{
    if (path == nullptr || bitmap.pixels == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return kFailed;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(bitmap.width);
    image.height = png_uint_32(bitmap.height);
    image.format = bitmap.bytesPerPixel == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_GRAY;
    // In components, not bytes; our rows have no padding.
    const png_int_32 stride = png_int_32(PNG_IMAGE_ROW_STRIDE(image));
    const int written = png_image_write_to_file(&image, path, 0, bitmap.pixels, stride, nullptr);
    png_image_free(&image);
    return written != 0 ? kOK : kFailed;
}
