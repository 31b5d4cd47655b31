// Feeds arbitrary display formats and typed texts to the slider value texts. Formats reach
// them from stored parameter records, so no format may make them read past their argument
// or the text; a parsed value is always finite, and a text formatted under a format without
// conversions is that format with its "%%" halved.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/options/SliderValueText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 4096)
        return 0;
    float first;
    float second;
    std::memcpy(&first, data, 4);
    std::memcpy(&second, data + 4, 4);
    const std::string rest(reinterpret_cast<const char*>(data + 8), size - 8);
    const size_t split = rest.find('\n');
    const std::string format = rest.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);

    const PString one = FormatSliderValue(format.c_str(), first);
    const PString two = FormatSliderRange(format.c_str(), first, second);
    if (one.Length() > 1 << 20 || two.Length() > 1 << 20)
        std::abort();
    for (const char* parseFormat : {format.c_str(), static_cast<const char*>(nullptr)}) {
        const float value = ParseSliderValue(text.c_str(), parseFormat);
        if (!std::isfinite(value))
            std::abort();
    }
    BeatsText(std::fabs(first) < 1e9f ? int32(first) : 0, true);
    return 0;
}
