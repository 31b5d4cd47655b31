// Shared by the fuzz targets of the nested phrase chunks ('PDef', "lrtc", 'phrs'): a small
// registry (a generator "Gen", a rhythm generator "Rhy", a variation "Var", and the stand-in
// layout of the generator subsystems' chunks: tag, int32 payload size, payload) so that both
// the registered and the kept-as-stored roads are taken, and the save-read-save check.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace phrasefuzz {

inline void Check(bool condition)
{
    if (!condition)
        abort();
}

inline PhraseController& Setup(PhraseController& controller, const char* name)
{
    controller.name = name;
    controller.flags = kControllerStoresLists;
    for (const char* key : {"density", "division", "swing"})
        controller.AddParam()->key = key;
    return controller;
}

inline void Install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    RegisterControllerLaneHooks();
    PhraseRegistry registry;
    registry.findGenerator = [](const char* name, PhraseDef& target) -> int32 {
        if (strcmp(name, "Gen") != 0)
            return -1;
        PhraseDef generator;
        generator.name = "Gen";
        generator.flags = kDefGenerated;
        generator.generator = std::make_unique<PhraseController>();
        Setup(*generator.generator, "Gen");
        target.CopyFrom(generator, true);
        return 0;
    };
    registry.findRhythmGenerator = [](const char* name) -> const PhraseController* {
        static PhraseController* rhythm = nullptr;
        if (rhythm == nullptr) {
            rhythm = new PhraseController();
            Setup(*rhythm, "Rhy");
        }
        return strcasecmp(name, "Rhy") == 0 ? rhythm : nullptr;
    };
    registry.mapVariation = [](const char* name, PhraseController& out) -> int32 {
        if (strcmp(name, "Var") != 0)
            return -1;
        Setup(out, "Var");
        return 0;
    };
    registry.measureChunk = [](uint32 tag, const uint8* data, int32 size) -> int32 {
        if (size < 8)
            return -1;
        uint32 stored;
        int32 payload;
        memcpy(&stored, data, 4);
        memcpy(&payload, data + 4, 4);
        return stored == tag && payload >= 0 && payload <= size - 8 ? payload + 8 : -1;
    };
    SetPhraseRegistry(registry);
}

inline std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// A refused input leaves the read position where it started; an accepted one saves to an
// image that reads back and saves again to the very same bytes.
template <typename T, typename MakeTarget>
void CheckRoundTrip(const uint8* data, size_t size, MakeTarget makeTarget)
{
    PBuffer input;
    input.SetView(data, int32(size));
    T first;
    makeTarget(first);
    PhraseLoadReport report;
    if (first.Load(input, &report) != kOK) {
        Check(input.Position() == 0);
        return;
    }
    PBuffer image;
    first.Save(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    T second;
    makeTarget(second);
    Check(second.Load(reader, nullptr) == kOK);
    Check(reader.Position() == image.Position());
    PBuffer again;
    second.Save(again);
    Check(Bytes(again) == Bytes(image));
}

} // namespace phrasefuzz
