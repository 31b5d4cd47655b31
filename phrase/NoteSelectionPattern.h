// NoteSelectionPattern.h — the short texts that say which notes a chord-driven generator plays.
//
// A pattern such as "#1,#2,(#3)" lists chord notes by number ("#-1" the highest), optional
// chord notes in parentheses, the bass ("B"), scale degrees in roman numerals ("V+II") and
// fixed note names ("C#4"), each but a note name with optional offsets: "+II" scale steps,
// "+1oct" octaves, "-2" semitones. Elements are separated by ",".
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"

struct PhraseNoteEvent;

// Empties `events` and fills it with one default event per element of `text`, in text order,
// carrying that element's pitch form (flags, noteIndex, scaleSteps, semitones,
// octave). A text without any element (empty, or null) gives the single element "#1".
// Characters that start no element are skipped. Note names are numbered by the "base_octave"
// preference (GetBaseOctave); fixed pitches are kept within 0..127 and every other number
// saturates into its signed byte.
void ParseNoteSelectionPattern(TArray<PhraseNoteEvent>& events, const char* text);
// The same with the octave numbering given: a note name with octave n lies n - baseOctave
// octaves above MIDI note 0.
void ParseNoteSelectionPattern(TArray<PhraseNoteEvent>& events, const char* text,
                               int32 baseOctave);
