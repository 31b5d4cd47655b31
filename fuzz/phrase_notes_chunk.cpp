// Feeds arbitrary bytes to the 'PhNo' reader of phrase note events. A refused chunk must
// leave the event as it was and the read position where it started; an accepted one must
// save again to a chunk that loads back to the same fields and saves to the same bytes, its
// lanes included (the lane hooks are registered, as a program that reads events does). The
// pitch text then runs over whatever pitch form was read.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/Scale.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

bool SameSavedFields(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.position == b.position && a.timingOffset == b.timingOffset && a.length == b.length &&
           std::memcmp(&a.velocityFactor, &b.velocityFactor, 4) == 0 && a.flags == b.flags &&
           a.pitch == b.pitch && a.enteredPitch == b.enteredPitch && a.noteIndex == b.noteIndex &&
           a.scaleSteps == b.scaleSteps && a.semitones == b.semitones && a.octave == b.octave &&
           a.velocity == b.velocity && a.StartMessage1Word() == b.StartMessage1Word() &&
           a.StartMessage2Word() == b.StartMessage2Word() && a.aux1 == b.aux1 && a.aux2 == b.aux2 &&
           a.aux3 == b.aux3 && a.aux4 == b.aux4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    RegisterControllerLaneHooks();
    PBuffer input;
    input.SetView(data, int32(size));

    PhraseNoteEvent target;
    target.position = 4321;
    target.velocity = 17;
    target.degree = 3;
    const PhraseNoteEvent before = target;

    if (target.Load(input) != kOK) {
        if (!SameSavedFields(target, before) || input.Position() != 0)
            std::abort();
        return 0;
    }
    if (target.degree != 3)
        std::abort();

    PBuffer image;
    target.Save(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    PhraseNoteEvent again;
    if (again.Load(reader) != kOK || !SameSavedFields(again, target) ||
        reader.Position() != image.Position())
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(image, second))
        std::abort();

    Scale major;
    major.InitFromName("Major");
    target.GetPitchText(&major, nullptr);
    target.GetPitchText(nullptr, nullptr);
    ScaleVelocityByte(target.velocity, target.velocityFactor);
    return 0;
}
