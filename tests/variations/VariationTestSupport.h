// VariationTestSupport.h — small builders the variation tests share: notes from a table, a
// controller from its setup, a track window over a few instances, and views of the result.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "framework/TList.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"

namespace variation_test {

// One row of a note table. Position and length come first because they have no defaults, so a test
// can write {0, 16} and spell out further fields in order only as far as it needs them.
struct Note {
    int32 position;
    int32 length;
    int16 pitch = 60;
    int32 timingOffset = 0;
    uint8 velocity = 100;
    uint32 flags = kNoteChordMode;
    int8 noteIndex = 0;
};

// Replaces whatever the instance held, so one instance can be refilled between runs. Notes go in
// as listed, without sorting, and fields that Note lacks, such as velocityFactor, keep the
// defaults of PhraseNoteEvent.
inline void Fill(PhraseInstance& instance, std::initializer_list<Note> notes, int32 length = 1024)
{
    instance.renderedNotes.events.MakeEmpty();
    instance.renderedNotes.length = length;
    for (const Note& spec : notes) {
        PhraseNoteEvent note;
        note.position = spec.position;
        note.length = spec.length;
        note.pitch = spec.pitch;
        note.timingOffset = spec.timingOffset;
        note.velocity = spec.velocity;
        note.flags = spec.flags;
        note.noteIndex = spec.noteIndex;
        instance.renderedNotes.AddEvent(note);
    }
}

using Spans = std::vector<std::pair<int32, int32>>;

// Gives (position, length) pairs in list order. Like the views below it filters nothing, so notes
// marked for removal would show up too.
inline Spans SpansOf(const PhraseInstance& instance)
{
    Spans out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.emplace_back(note.position, note.length);
    return out;
}

inline std::vector<int32> PitchesOf(const PhraseInstance& instance)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.pitch);
    return out;
}

// Widens the bytes to int32, so a failed comparison prints numbers instead of characters.
inline std::vector<int32> VelocitiesOf(const PhraseInstance& instance)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.velocity);
    return out;
}

inline std::vector<int32> LengthsOf(const PhraseInstance& instance)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.length);
    return out;
}

inline std::vector<int32> PositionsOf(const PhraseInstance& instance)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.position);
    return out;
}

inline std::vector<float> FactorsOf(const PhraseInstance& instance)
{
    std::vector<float> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.velocityFactor);
    return out;
}

// The setup has to run first because it creates the parameters. The first parameter then gets a
// fixed random state, so a variation that draws from it gives the same result on every run; one
// without parameters is left alone.
inline std::unique_ptr<PhraseController> MakeVariation(void (*setup)(PhraseController&))
{
    auto controller = std::make_unique<PhraseController>();
    setup(*controller);
    controller->params.Count() > 0
        ? void(controller->params[0].random = {0x9E3779B97F4A7C15ull, 0x5DEECE66Dull})
        : void();
    return controller;
}

// Instances at the given song positions, each `length` long, in one window [start, end).
struct Window {
    // The instances start without notes, so a test fills them through operator[]. The default end
    // of 1 << 20 (1048576) ticks lies far past the positions the tests use.
    explicit Window(std::initializer_list<int32> positions, int32 length = 1024, int32 start = 0,
                    int32 end = 1 << 20)
    {
        for (int32 position : positions) {
            auto instance = std::make_unique<PhraseInstance>();
            instance->position = position;
            instance->cachedLength = length;
            instance->renderedLength = length;
            // The list borrows raw pointers while the vector below owns the instances. Moving a
            // unique_ptr leaves its instance at the same address, so the listed pointer stays
            // valid.
            list.AddItem(instance.get());
            instances.push_back(std::move(instance));
        }
        // The render window points at this object's own list, so the object must stay in place and
        // outlive each use of window.
        window.instances = &list;
        window.start = start;
        window.end = end;
    }
    PhraseInstance& operator[](size_t index) { return *instances[index]; }

    std::vector<std::unique_ptr<PhraseInstance>> instances;
    TList<PhraseInstance*> list;
    PhraseRenderWindow window;
};

} // namespace variation_test
