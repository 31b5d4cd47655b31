// Feeds arbitrary bytes to the settings file reader, in both of its forms (the 'Sett'
// compressed image and the plain flattened message). Whatever it refuses must leave the
// settings as they were; whatever it accepts must write out as a settings file and read
// back as the same message.

#include <cstdlib>

#include "framework/PApplication.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PMessage before('KEEP');
    before.AddString("mine", "untouched");
    PMessage settings(before);
    const uint8_t none = 0;
    const void* bytes = size > 0 ? static_cast<const void*>(data) : &none;
    if (PApplication::ReadSettingsImage(bytes, uint32(size), &settings) != kOK) {
        if (!settings.HasSameContent(before))
            std::abort();
        return 0;
    }

    PBuffer image;
    if (PApplication::WriteSettingsImage(settings, &image) != kOK)
        std::abort();
    PMessage reread;
    if (PApplication::ReadSettingsImage(image.Data(), uint32(image.Position()), &reread) != kOK ||
        !reread.HasSameContent(settings))
        std::abort();
    return 0;
}
