// ScaleMatching.h — scales from chords, and the database scales that best cover played notes.
//
// The members of Scale that belong here (SetFromChord, MatchesKindFilter, FindFittingChord)
// are declared in Scale.h. Everything reads the scale and chord databases through the
// registered lookups (MusicLookup.h) and works on copies: the databases' own scales and
// chords are never changed, so other threads reading them see stable records.
#pragma once

#include "framework/TObjectList.h"
#include "framework/Types.h"

class Scale;

// Which database scales a search considers. A scale passes when any selected kind matches;
// notes are compared in stored order and names ignoring the case of a..z.
enum ScaleKind : uint8 {
    ScaleKindMajorMinor = 0x01,  // the "Major" or "Minor" notes, named "Major" or "Minor"
    ScaleKindHarmonic = 0x02,    // harmonic major or minor notes, the name holds "Harmonic"
    ScaleKindMelodic = 0x04,     // melodic major or minor notes, the name holds "Melodic"
    ScaleKindChurchModes = 0x08, // a church mode's notes under any of the seven mode names
    ScaleKindChromatic = 0x10,   // 0..11 in order, named "Chromatic" or "None"
    ScaleKindOther = 0x20,       // anything but that chromatic scale
    ScaleKindSevenNotes = 0x80,  // seven notes
    ScaleKindAll = 0xFF,
};

// Modes a chord is classified into, in the order they are tried.
constexpr int32 kChordModeCount = 11;
// "Major", "Minor", "Harmonic Major", "Harmonic Minor", "Melodic Major", "Melodic Minor",
// "Dorian", "Phrygian", "Lydian", "Mixolydian", "Locrian"; "" outside 0..10.
const char* ChordModeName(int32 mode);

// The first mode (0..10) whose notes hold every interval; intervals are not reduced modulo
// 12, so one outside 0..11 fits no mode. 0 when no mode fits or there are no intervals.
int32 ClassifyChordMode(int32 count, const int16* intervals);

// The weight of the pitch classes (0 = C) a scale at `root` leaves out: the search score.
int64 ScoreScaleAtRoot(const Scale& scale, int32 root, const int64 weights[12]);

// Empties `out` (it owns what it holds), then fills it with a copy of every database scale
// that passes `filter`, at every root 0..11, that leaves out the least weight: in database
// order and, within a scale, by root. With `rootCounts` (how often chords stand on each
// pitch class, or null) candidates with more chords on their root come first; equal counts
// keep that order.
void FindScalesForNotes(const int64 weights[12], TObjectList<Scale*>& out, uint8 filter,
                        const int32* rootCounts);

// The one best database scale and root for the weights, the last of equal scores, assigned
// to `out` (nothing for null). Without a candidate that is a blank scale: no name, no notes.
void ChooseScaleFromDB(const int64 weights[12], Scale* out, uint8 filter);
