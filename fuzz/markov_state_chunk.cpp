// Feeds arbitrary bytes to the "KRAM" reader of the Markov state. A refused chunk must leave
// the state as it was and the read position where it started; a chunk the measure accepts
// must load and end where the measure says; an accepted one must save to bytes that load
// and save again identically, its degree pitches must convert back without fault, and a
// small state must generate and render a phrase.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    MarkovState target;
    target.longestChain = 77;
    const int32 measured = MarkovState::MeasureChunk(data, int32(size));
    if (target.Load(input) != kOK) {
        if (target.longestChain != 77 || input.Position() != 0 || measured != -1)
            std::abort();
        return 0;
    }
    if (measured >= 0 && measured != input.Position())
        std::abort();
    PBuffer first;
    target.Save(first);
    if (MarkovState::MeasureChunk(first.Data(), first.Position()) != first.Position())
        std::abort();
    PBuffer reader;
    reader.SetView(first.Data(), first.Position());
    MarkovState again;
    if (again.Load(reader) != kOK)
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(first, second))
        std::abort();
    again.ResetGeneration();
    int8 accidental = 0;
    for (const MarkovState::MarkovNote& note : again.notes) {
        const int16 pitch = again.FromDegreePitch(note.pitch, note.accidental);
        again.PitchToScaleDegree(pitch, accidental);
    }
    // Generation on small states only: the point is the damaged values, not the size.
    int32 members = 0;
    for (const MarkovState::MarkovNote& note : again.notes)
        members += note.members != nullptr ? note.members->Count() : 0;
    if (again.notes.Count() <= 32 && members <= 64) {
        MarkovState::NoteArray generated;
        again.PickStartNote(generated);
        again.GenerateUntil(1024, generated);
        PhraseDef definition;
        again.RenderToPhrase(generated, definition, 1024, 0, 0);
    }
    return 0;
}
