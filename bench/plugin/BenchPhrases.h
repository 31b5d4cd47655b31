// BenchPhrases.h — the phrase the document context's operation benchmarks work on.
#pragma once

#include "phrase/PhraseNoteList.h"

namespace bench_phrases {

// Four bars of 4/4: 32 eighth notes of 120 ticks, fixed pitches rising by fourths within
// two octaves from 48, velocity 100.
inline PhraseNoteList FourBars()
{
    PhraseNoteList notes;
    notes.Clear(4096);
    for (int32 i = 0; i < 32; i++) {
        PhraseNoteEvent note;
        note.position = i * 128;
        note.length = 120;
        note.pitch = int16(48 + (i * 5) % 24);
        note.noteIndex = int8(note.pitch);
        note.velocity = 100;
        note.flags = kNoteFixedPitch;
        notes.AddEvent(note);
    }
    return notes;
}

} // namespace bench_phrases
