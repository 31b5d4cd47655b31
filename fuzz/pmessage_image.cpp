// Feeds arbitrary bytes to the bounded message image reader. Whatever it accepts must write
// back out and read in again as the same message, and whatever it refuses must leave the
// target as it was.

#include <cstdlib>
#include <vector>

#include "framework/PMessage.h"
#include "framework/Status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PMessage before('KEEP');
    before.AddString("mine", "untouched");
    PMessage target(before);
    const uint8_t none = 0;
    const void* image = size > 0 ? static_cast<const void*>(data) : &none;
    if (PMessage::Unflatten(&target, image, uint32(size)) != kOK) {
        if (!target.HasSameContent(before))
            std::abort();
        return 0;
    }

    std::vector<uint8_t> again(size_t(target.FlattenedSize()));
    if (target.Flatten(again.data(), uint32(again.size())) != kOK)
        std::abort();
    PMessage reread;
    if (PMessage::Unflatten(&reread, again.data(), uint32(again.size())) != kOK ||
        !reread.HasSameContent(target))
        std::abort();
    return 0;
}
