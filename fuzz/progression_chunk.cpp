// Feeds arbitrary bytes to the "cprg" reader. A refused chunk must leave the progression as
// it was and the read position where it stood; an accepted one must write back a chunk that
// reads again to the same name and chord count.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    ChordProgression target;
    target.SetName("untouched");
    BasicChord chord;
    chord.ResetToMajor();
    target.InsertChord(chord, -1);

    if (target.Read(input) != kOK) {
        if (target.Name() != "untouched" || target.CountChords() != 1 ||
            target.ChordAt(0)->fName != "Major" || input.Position() != 0)
            std::abort();
        return 0;
    }
    if (input.Position() > input.Size() || target.CountChords() > ChordProgression::kMaxChords)
        std::abort();

    PBuffer image;
    if (target.Write(image) != kOK)
        std::abort();
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    ChordProgression again;
    if (again.Read(reader) != kOK || again.Name() != target.Name() ||
        again.CountChords() != target.CountChords())
        std::abort();
    return 0;
}
