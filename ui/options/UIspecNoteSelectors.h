// UIspecNoteSelectors.h — MIDI note numbers as the note selectors of the option panels show
// and read them. Spelling follows the `chord_notation` preference (sharps for 0 and 1, flats
// otherwise) and octave numbers the `base_octave` preference (MusicPreferences.h), both read
// at every call, so a change shows at the selector's next redraw.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

// The note's name and octave, "D#4" or with `useSigns` "D♯4" (with the default base octave
// 60 is C4, 0 is C-1).
PString MidiNoteNameFromNumber(int16 note, bool useSigns);
// The first note 0..127 whose plain name equals `text` regardless of letter case; otherwise
// the text read as a decimal number (none gives 0), saturated into int16.
int16 MidiNoteNumberFromName(PString text);
