// RhythmMaker.h — fits a rhythm generator to a wanted number of notes: given a copy of a
// rhythm generator controller (CreateRhythmControllerByName), a length and a note count, it
// sets the controller's parameters (and for "Smooth Rhythm" its seed) so that applying it
// gives at least that many notes and as few more as it finds. It writes no notes itself.
//
// Most rules try the registered generator on a trial instance; a search in which no trial
// reaches the count leaves the controller as it was. The 20,000 trials of "Smooth Rhythm"
// are its walk alone, each stopped once it cannot win, within a bound on the steps of the
// whole search; only a search that needs more than the bound ends with the best trial it
// reached rather than the best of all. Editing thread only: the trials allocate and "Smooth
// Rhythm" draws its seeds from the process-wide random state.
#pragma once

#include "framework/Types.h"

class PhraseController;

// The length is raised to 256 and the count to 1. A repeat length in 1..length fits that
// many ticks with the count scaled to it (rounded up) and makes it the controller's own
// length; 0 (or a repeat longer than the length) fits the whole length.
void GenerateRhythmWithCount(PhraseController* controller, int32 length, int32 count,
                             int32 repeatLength);
// The fitting itself, chosen by the controller's name. A null controller is ignored.
void FitRhythmToCount(PhraseController* controller, int32 length, int32 count);

// The number of events the registered generator `name`, set up as `controller` is, writes
// over `length` ticks in 4/4 (the trial the searches make).
int32 CountRhythmTrial(PhraseController& controller, int32 length);
