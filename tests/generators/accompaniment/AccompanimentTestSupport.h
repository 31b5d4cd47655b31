// What the accompaniment generator tests share: controllers made by their setups with fixed
// random states, instances over a given rhythm, a song context with one chord, and the
// pitches the generated notes sound as.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "generators/accompaniment/AccompanimentGenerators.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace accompaniment_test {

using Setup = void (*)(PhraseController&);

// A controller from `setup` whose parameters all hold the same fixed random state.
inline std::unique_ptr<PhraseController> MakeGenerator(Setup setup,
                                                       rnd_context seed = {0x1234567, 0x89ABCDEF})
{
    auto controller = std::make_unique<PhraseController>();
    setup(*controller);
    for (PhraseControllerParam& param : controller->params)
        param.random = seed;
    return controller;
}

struct Beat {
    int32 position;
    int32 length;
    uint8 velocity = 100;
};

// An instance of `length` ticks whose rhythm list holds `beats`.
inline std::unique_ptr<PhraseInstance> MakeInstance(int32 length, const std::vector<Beat>& beats)
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->definition.length = length;
    instance->cachedLength = length;
    PhraseNoteList& rhythm = instance->definition.rhythmNotes;
    rhythm.Clear(length);
    for (const Beat& beat : beats) {
        PhraseNoteEvent note;
        note.position = beat.position;
        note.length = beat.length;
        note.velocity = beat.velocity;
        note.flags = kNoteGeneratedRhythm;
        note.noteIndex = 60;
        rhythm.AddEvent(note);
    }
    return instance;
}

// Beats of `step` ticks each, `count` of them, from 0.
inline std::vector<Beat> EvenBeats(int32 count, int32 step, int32 length = -1)
{
    std::vector<Beat> beats;
    for (int32 i = 0; i < count; i++)
        beats.push_back({i * step, length < 0 ? step : length});
    return beats;
}

// A song context whose one chord has `intervals` over C in C major.
inline std::unique_ptr<SongContext> MakeContext(std::initializer_list<int16> intervals = {0, 4, 7})
{
    auto context = std::make_unique<SongContext>();
    context->Reset();
    std::vector<int16> notes(intervals);
    BasicChord* chord = context->chords.ItemAt(0);
    chord->InitFromNotes("test", int32(notes.size()), notes.data(), false);
    chord->ResolveNotes(context->scales.ItemAt(0));
    return context;
}

inline void Generate(PhraseController& controller, PhraseInstance& instance, SongContext* context)
{
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, context, 0);
}

// The pitch each generated note sounds as against the context's chord and scale (kNoPitch
// for a silent one).
inline std::vector<int32> Pitches(PhraseInstance& instance, SongContext& context)
{
    std::vector<int32> out;
    for (PhraseNoteEvent& note : instance.definition.notes.events)
        out.push_back(note.ComputePitch(context.GetChordAt(note.position),
                                        context.GetScaleAt(note.position), false, false, 0, 0,
                                        false));
    return out;
}

inline std::vector<int32> Positions(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(note.position);
    return out;
}

inline std::vector<int32> NoteBytes(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(note.noteIndex);
    return out;
}

inline std::vector<int32> Lengths(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(note.length);
    return out;
}

} // namespace accompaniment_test
