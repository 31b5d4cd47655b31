// MelodyTestSupport.h — what the melody generator tests share: a stand-in scale database
// (so that chords give their scales), a song context over C major, rhythms and the run of
// one generator over an instance.
#pragma once

#include <memory>
#include <vector>

#include "framework/Random.h"
#include "music/MusicLookup.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"
#include "phrase/SongContext.h"

namespace melodytest {

// Registers the stand-in scale database while it lives.
class ScaleDatabaseScope {
public:
    ScaleDatabaseScope();
    ~ScaleDatabaseScope();

private:
    MusicLookup fSaved;
};

// The melody generators registered and the phrase model's registry filled, as the plug-in's
// start-up does, while it lives; what was registered before comes back afterwards.
class RegisteredMelodyGenerators {
public:
    RegisteredMelodyGenerators();
    ~RegisteredMelodyGenerators();

private:
    PhraseRegistry fKept;
};

// A context with one C major triad (resolved) over `bars` bars of 4/4 and the scale "Major".
void MakeCMajorContext(SongContext& context, int32 bars);
// A rhythm of `count` notes, `step` ticks apart, each `step` long, in a list of `length`.
PhraseNoteList MakeRhythm(int32 count, int32 step, int32 length);
// A generator controller made by `setup`, its random state pinned to `seed`.
std::unique_ptr<PhraseController> MakeGenerator(void (*setup)(PhraseController&),
                                                rnd_context seed);
// Runs the controller's apply over an instance with `rhythm`; the instance's notes.
PhraseNoteList Run(PhraseController& controller, const PhraseNoteList& rhythm,
                   SongContext* context);
std::vector<int32> Pitches(const PhraseNoteList& notes);

} // namespace melodytest
