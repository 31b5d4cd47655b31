// MotiveMelodySearch.h — the pitches of one motive idea: every rhythm note gets a scale
// degree (and alteration) chosen by movement rules (repeat, return, step, leap, a rule after
// leaps) weighted by the idea's melody options. Draws come only from the options' `work`
// state, reset from their seed, so an idea's melody depends on its seed, rhythm and options.
//
// A degrees-per-octave value outside 1..12 (a loaded chunk, a scale without degrees) is held
// inside that range: it divides the degree-weight index and selects one of 12 weights.
// Threads: plain computation on the caller's data.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"
#include "generators/melody/MelodyEditorSettings.h"

// Writes degree and alteration into every note of `notes`; returns the movement letters
// (r R u d U D) without the last one and sets `options.message`.
PString GenerateMelodyFromSettings(NoteList& notes, MelodyEditorSettings::MelodyOptions& options,
                                   int32 startOffset);

// The weights of leaps of 2..12 degrees from `degree` in direction `up`: the target degree's
// weight times the options' leap weight; all 0 when degreesPerOctave is 0 or less.
void ComputeLeapWeights(const MelodyEditorSettings::MelodyOptions& options, int32 degree,
                        int32 degreesPerOctave, bool up,
                        float (&out)[MelodyEditorSettings::kLeapWeights]);

// The weight of degree `degree` within the octave (degreesPerOctave clamped to 1..12).
float MotiveDegreeWeight(const MelodyEditorSettings::MelodyOptions& options, int32 degree);
