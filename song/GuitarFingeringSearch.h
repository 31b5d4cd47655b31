// GuitarFingeringSearch.h — every way of fretting a chord or a set of exact pitches on the
// strings of a tuning, filtered to the playable ones and ordered.
//
// Chords reach the chord search through the hook of music/GuitarFingering.h
// (FindPossibleFingerings2), which RegisterGuitarFingeringSearch fills; call it once at
// start-up before any chord asks for its guitar shape. The position search of the track's
// guitar conversion calls the absolute-note search directly, one pitch at a time.
//
// Threads: the searches keep no state and may run on any thread; the registration is read
// without a lock.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "music/GuitarFingering.h"

// Orders of the results; any other value keeps the search order.
constexpr guitar_fingering_sorting kFingeringSortByPosition = guitar_fingering_sorting(1);
constexpr guitar_fingering_sorting kFingeringSortByFingers = guitar_fingering_sorting(2);
constexpr guitar_fingering_sorting kFingeringSortByStrings = guitar_fingering_sorting(3);
constexpr guitar_fingering_sorting kFingeringSortByScore = guitar_fingering_sorting(4);

// Result codes besides kFingeringSearchFailed (255).
constexpr guitar_error_t kFingeringFound = 0;
constexpr guitar_error_t kFingeringFoundRelaxed = 1;   // only after relaxing the limits
constexpr guitar_error_t kFingeringTooManyNotes = 254; // pitch classes beyond the strings
// Flags of the track conversion: notes were transposed (bit 0), and why.
constexpr guitar_error_t kGuitarNotesTransposed = 0x01;
constexpr guitar_error_t kGuitarTooLowForTuning = 0x02;
constexpr guitar_error_t kGuitarTooLowForFromFret = 0x04;
constexpr guitar_error_t kGuitarTooHighForTuning = 0x08;
constexpr guitar_error_t kGuitarTooHighForToFret = 0x10;

// Six strings E A D G B E (40 45 50 55 59 64), no capo.
guitar_tuning DefaultGuitarTuning();

// Chord shapes for the pitch classes of `notes` (repeats dropped, order kept), best first in
// `out` (replaced). 255 when nothing is found; 254 when the tuning has fewer strings than
// pitch classes and the first ones were searched; else 0. Frets in the results count from
// the nut; `note` holds the pitch class sounded.
guitar_error_t FindChordFingerings(const TArray<int32>& notes, TArray<guitar_fingering>& out,
                                   guitar_tuning tuning, int8 fromFret, int8 toFret, int8 maxSpread,
                                   int8 maxFingers, guitar_fingering_sorting sorting, int8 minNotes,
                                   int8 minInterval);

// Positions that sound exactly `notes` (every one of them, on as many strings as there are
// notes), ordered by position; `out` is replaced. `sorting` is not used. `note` holds the
// MIDI pitch sounded; frets count from the nut, as in the chord search.
void FindPossibleFingeringsForAbsoluteNotes(const TArray<int32>& notes,
                                            TArray<guitar_fingering>& out, guitar_tuning tuning,
                                            int8 fromFret, int8 toFret, int8 maxSpread,
                                            int8 maxFingers, guitar_fingering_sorting sorting);

// The difficulty of a fingering, lower is easier: fret span + fingers + strings left out of
// six.
float GetFingeringScore(const guitar_fingering& fingering);

// The user's text of a result code or of the conversion flags; empty for 0.
PString GetGuitarErrorText(guitar_error_t code);

// Points the chords' fingering hook at FindChordFingerings.
void RegisterGuitarFingeringSearch();
