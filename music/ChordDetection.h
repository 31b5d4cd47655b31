// ChordDetection.h — the note records and options of chord detection (BasicChord::DetectChords)
// and the two lookups it is built on, which the song's MIDI import also calls.
//
// Detection reads the chord vocabulary registered in MusicLookup.h; without one every section
// is C major. It keeps no state between calls and never changes the vocabulary.
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"

class BasicChord;

// One note, in an array ordered by start.
struct noteinfo {
    int32 start = 0; // ticks
    int32 last = 0;  // the note's last tick: start + length - 1
    int32 pitch = 0; // MIDI note number
};

// One pitch class of a section and how long it sounds there.
struct notequality {
    int32 pitchClass = 0; // 0..11
    float weight = 0.0f;
};

// Option bits of BasicChord::DetectChords. The low two bits choose the share of a section's
// total weight below which sections of more than three pitch classes drop their weakest ones.
constexpr int32 kDetectDropBelowMask = 3;
constexpr int32 kDetectDropBelow2Percent = 1;
constexpr int32 kDetectDropBelow5Percent = 2;
constexpr int32 kDetectDropBelow20Percent = 3;
constexpr int32 kDetectByBeats = 4;        // rich sections again beat by beat
constexpr int32 kDetectTwoNoteChords = 8;  // two pitch classes are matched too
constexpr int32 kDetectTwoNoteThirds = 16; // as 8; a "5th" takes the histogram's third
// What the document context and the MIDI import pass.
constexpr int32 kDetectPhraseOptions = kDetectDropBelow2Percent | kDetectByBeats;
constexpr int32 kDetectImportOptions = kDetectDropBelow2Percent;

// The vocabulary chord whose pitch-class set equals the first `count` entries: at the lowest
// pitch's pitch class first, then at any root, the one with fewer notes winning. False (out
// unchanged) when none.
bool FindChordByNoteMask(const notequality* pitchClasses, int32 count, int16 lowestPitch,
                         BasicChord* out);
// A chord for any set of pitch classes: the exact match, else for one pitch class the triad
// its histogram suggests, else the best-scored triad or vocabulary chord containing them. The
// histogram holds 12 values (non-zero: the pitch class occurs), may be null. False for an empty
// set or when nothing contains the set.
bool FindChordForNotesForce(const notequality* pitchClasses, int32 count, int16 lowestPitch,
                            const int64* histogram, BasicChord* out);
