// Shared by the rhythm generator tests: a controller made by a setup function, parameters set
// by key, a fixed seed, and one render into a trial instance of a given length.
#pragma once

#include <memory>
#include <vector>

#include "generators/GeneratorRegistry.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace rhythmtest {

inline std::unique_ptr<PhraseController> Make(GeneratorSetupFunction setup)
{
    auto controller = std::make_unique<PhraseController>();
    setup(*controller);
    return controller;
}

inline void Set(PhraseController& controller, const char* key, float value)
{
    PhraseControllerParam* param = controller.FindParam(key);
    if (param != nullptr)
        param->value = value;
}

// Gives every parameter the same fixed random state.
inline void Seed(PhraseController& controller, uint64 s0 = 0x123456789ABCDEF1ull,
                 uint64 s1 = 0x0FEDCBA987654321ull)
{
    for (PhraseControllerParam& param : controller.params)
        param.random = {s0, s1};
}

// One apply over `length` ticks in a reset context of `signature`.
inline PhraseNoteList Render(PhraseController& controller, int32 length,
                             int32 signature = SongContext::kDefaultSignature,
                             PhraseInstance* instanceOut = nullptr)
{
    PhraseInstance local;
    PhraseInstance& instance = instanceOut != nullptr ? *instanceOut : local;
    instance.definition.length = length;
    instance.cachedLength = length;
    SongContext context;
    context.Reset();
    context.signature = signature;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, &context, 0);
    return instance.definition.rhythmNotes;
}

inline std::vector<int32> Positions(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.position);
    return out;
}

inline std::vector<int32> Lengths(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.length);
    return out;
}

inline std::vector<int32> Velocities(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.velocity);
    return out;
}

} // namespace rhythmtest
