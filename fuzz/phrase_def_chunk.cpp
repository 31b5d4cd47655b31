// Feeds arbitrary bytes to the 'PDef' reader (PhraseDef::Load). A refused chunk leaves the read
// position where it started; an accepted one must save, read back and save again to the
// same bytes, through both the registered names and those kept as stored.

#include "fuzz/PhraseFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    phrasefuzz::Install();
    phrasefuzz::CheckRoundTrip<PhraseDef>(data, size, [](PhraseDef& target) {
        (void)target; // a default object
    });
    return 0;
}
