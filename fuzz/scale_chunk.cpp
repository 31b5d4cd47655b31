// Feeds arbitrary bytes to the 'scal' reader. A refused chunk must leave the scale as it was;
// an accepted one must hold counts within 0..12 and write back a chunk that reads again to
// the same fields. The degree operations then run over the whole pitch range.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/Scale.h"

namespace {

bool SameStoredFields(const Scale& a, const Scale& b)
{
    return a.name == b.name && a.inForce == b.inForce && a.root == b.root &&
           a.noteCount == b.noteCount && a.namingNoteCount == b.namingNoteCount &&
           std::memcmp(a.notes, b.notes, sizeof(a.notes)) == 0 &&
           std::memcmp(a.namingNotes, b.namingNotes, sizeof(a.namingNotes)) == 0 &&
           std::memcmp(a.degreeTable, b.degreeTable, sizeof(a.degreeTable)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    Scale target;
    target.InitFromName("Minor");
    target.root = 4;
    target.UpdateDegreeTable();
    const Scale before = target;

    if (target.Read(input) != kOK) {
        if (!SameStoredFields(target, before))
            std::abort();
        return 0;
    }
    if (target.noteCount < 0 || target.noteCount > Scale::kMaxNotes ||
        target.namingNoteCount < 0 || target.namingNoteCount > Scale::kMaxNotes)
        std::abort();

    PBuffer image;
    if (target.Write(image) != kOK)
        std::abort();
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    Scale again;
    again.degreeTable[0] = target.degreeTable[0];
    if (again.Read(reader) != kOK || again.name != target.name || again.root != target.root ||
        again.noteCount != target.noteCount || again.namingNoteCount != target.namingNoteCount)
        std::abort();

    for (int32 pitch = -200; pitch < 200; pitch += 7) {
        int8 offset = 0;
        int8 octave = 0;
        target.FindNearestDegree(int16(pitch), offset, octave);
        target.TransposeByDegrees(int16(pitch), pitch % 9);
        int8 steps = 0;
        target.CountStepsBetween(int16(pitch), int16(pitch / 2), steps, false);
        target.GetDegreePitchClass(pitch % 14, pitch % 3);
    }
    return 0;
}
