// Feeds arbitrary bytes to the 'chrd' reader. A rejected chunk must leave the chord and the
// read position as they were; an accepted one must write back to an image that reads again
// and writes the same bytes, and must resolve, voice and name its voicing without leaving
// the chord's arrays.
#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

int32 WriteImage(const BasicChord& chord, PBuffer& out)
{
    chord.Write(out);
    return out.Position();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    BasicChord chord;
    chord.InitFromNotes("tmp", 0, nullptr, false);
    PBuffer before;
    const int32 beforeSize = WriteImage(chord, before);
    if (chord.Read(input) != 0) {
        PBuffer after;
        if (input.Position() != 0 || WriteImage(chord, after) != beforeSize ||
            std::memcmp(before.Data(), after.Data(), size_t(beforeSize)) != 0)
            std::abort();
        return 0;
    }
    if (input.Position() > input.Size())
        std::abort();

    PBuffer first;
    const int32 firstSize = WriteImage(chord, first);
    PBuffer again;
    again.SetView(first.Data(), firstSize);
    BasicChord reread;
    if (reread.Read(again) != 0 || again.BytesLeft() != 0)
        std::abort();
    PBuffer second;
    if (WriteImage(reread, second) != firstSize ||
        std::memcmp(first.Data(), second.Data(), size_t(firstSize)) != 0)
        std::abort();

    Scale scale;
    scale.InitFromName("Major");
    chord.ResolveNotes(&scale);
    chord.ResolveNotes(nullptr);
    if (chord.fVoicedCount < 0 || chord.fVoicedCount > BasicChord::kMaxNotes)
        std::abort();
    (void)FormatVoicingCode(chord.fVoicingCode);
    (void)FormatVoicingCode(chord.fSpareVoicingCode);
    (void)chord.GetVoicingText();
    int8 distance = 0;
    int8 shift = 0;
    (void)chord.FindNearestNote(60, &distance, &shift);
    BasicChord shape;
    chord.ApplyGuitarShape(&shape);
    if (shape.fNoteCount < 0 || shape.fNoteCount > BasicChord::kMaxNotes)
        std::abort();
    return 0;
}
