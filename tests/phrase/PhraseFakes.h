// Fakes for the phrase model's tests: a registry of generators, rhythm generators and
// variations; a track; a sink that records the events an instance sends; and the stand-in
// layout of the generator subsystems' chunks ('Melo', "KRAM", "RpuS": tag, int32 payload
// size, payload) that the fake registry measures.
#pragma once

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/TList.h"
#include "phrase/InstanceTrack.h"
#include "phrase/NoteEventSink.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"
#include "phrase/SongContext.h"

namespace phrase_test {

// ---- registry ----

struct FakeRegistryData {
    // Keyed by the exact name, case included. The map owns the definitions through pointers, so a
    // reference handed out by RegisterGenerator stays good while other names are added.
    std::map<std::string, std::unique_ptr<PhraseDef>> generators;
    std::map<std::string, std::unique_ptr<PhraseController>> rhythms; // lower-case keys
    std::map<std::string, std::unique_ptr<PhraseController>> variations;
    // Set to false to make FakeMeasure reject every chunk, as if no subsystem could tell its size.
    bool measures = true;
};

// A static inside an inline function is one object for the whole test program. It outlives single
// tests, so whatever a test puts in stays until RemoveFakeRegistry clears it.
inline FakeRegistryData& Registered()
{
    static FakeRegistryData data;
    return data;
}

// The cast to uint8 matters for bytes above 127: where char is signed they would reach tolower as
// negative numbers, which is undefined.
inline std::string Lower(const char* text)
{
    std::string result(text);
    for (char& c : result)
        c = char(tolower(uint8(c)));
    return result;
}

// Returns the size of the whole chunk including its 8-byte header, or -1 if it cannot be measured.
// With 30 bytes available, a payload of 12 gives 20, while a payload of 23 is refused because only
// 22 bytes follow the header.
inline int32 FakeMeasure(uint32 tag, const uint8* data, int32 size)
{
    if (!Registered().measures || size < 8)
        return -1;
    uint32 stored;
    int32 payload;
    std::memcpy(&stored, data, 4);
    std::memcpy(&payload, data + 4, 4);
    // Comparing the payload with size - 8, rather than payload + 8 with size, keeps a huge stored
    // number from overflowing. The check above has already made sure that size is at least 8.
    if (stored != tag || payload < 0 || payload > size - 8)
        return -1;
    return payload + 8;
}

// The callbacks look into Registered() each time they are called, so a test can install the
// registry first and register its entries afterwards.
inline void InstallFakeRegistry()
{
    PhraseRegistry registry;
    registry.findGenerator = [](const char* name, PhraseDef& target) -> int32 {
        auto found = Registered().generators.find(name);
        if (found == Registered().generators.end())
            return -1;
        // The caller gets a copy with its own controllers, so loading values into it does not
        // alter the registered definition.
        target.CopyFrom(*found->second, true);
        return 0;
    };
    // Ignores case by looking up the lower-case name. Unlike the generator lookup it returns a
    // pointer to the registered controller itself, which the map still owns.
    registry.findRhythmGenerator = [](const char* name) -> const PhraseController* {
        auto found = Registered().rhythms.find(Lower(name));
        return found == Registered().rhythms.end() ? nullptr : found->second.get();
    };
    registry.mapVariation = [](const char* name, PhraseController& out) -> int32 {
        // One older variation name is translated before the lookup, so the entry has to be
        // registered under the newer name to be found.
        std::string wanted(name);
        if (wanted == "Drum Accents 8ths&16ths")
            wanted = "Accents 4ths/8ths/16ths";
        auto found = Registered().variations.find(wanted);
        if (found == Registered().variations.end())
            return -1;
        out.CopyFrom(*found->second);
        return 0;
    };
    registry.measureChunk = FakeMeasure;
    SetPhraseRegistry(registry);
}

// Besides emptying the maps this sets measures back to true, so a test that turned it off does not
// affect the next one. References returned by the Register functions are dead after this call.
inline void RemoveFakeRegistry()
{
    Registered().generators.clear();
    Registered().rhythms.clear();
    Registered().variations.clear();
    Registered().measures = true;
    SetPhraseRegistry(PhraseRegistry());
}

// A controller as a setup makes it: name, flags and parameters with keys.
inline std::unique_ptr<PhraseController> MakeController(const char* name,
                                                        std::initializer_list<const char*> keys,
                                                        PhraseApplyFunction apply = nullptr)
{
    auto controller = std::make_unique<PhraseController>();
    controller->name = name;
    controller->apply = apply;
    for (const char* key : keys) {
        // Parameters are added in the order of the keys, so params[0] belongs to the first key.
        // Their values are left for the test to set.
        PhraseControllerParam* param = controller->AddParam();
        param->key = key;
        param->flags = kParamConstant;
    }
    return controller;
}

inline PhraseDef& RegisterGenerator(const char* name, std::initializer_list<const char*> keys,
                                    PhraseApplyFunction apply = nullptr)
{
    auto definition = std::make_unique<PhraseDef>();
    definition->name = name;
    definition->category = "Generators";
    definition->flags = kDefGenerated;
    definition->generator = MakeController(name, keys, apply);
    // The reference is taken before the pointer is moved into the map. Moving it does not move the
    // definition, so the caller can go on changing the entry. Registering the same name again
    // destroys the earlier one.
    PhraseDef& result = *definition;
    Registered().generators[name] = std::move(definition);
    return result;
}

inline PhraseController& RegisterRhythm(const char* name, std::initializer_list<const char*> keys,
                                        PhraseApplyFunction apply = nullptr)
{
    auto controller = MakeController(name, keys, apply);
    PhraseController& result = *controller;
    // Only the key is lowered; the controller keeps its name as written, and that spelling is what
    // the tests compare after loading.
    Registered().rhythms[Lower(name)] = std::move(controller);
    return result;
}

inline PhraseController& RegisterVariation(const char* name,
                                           std::initializer_list<const char*> keys,
                                           PhraseApplyFunction apply = nullptr)
{
    auto controller = MakeController(name, keys, apply);
    PhraseController& result = *controller;
    Registered().variations[name] = std::move(controller);
    return result;
}

// A stand-in generator-subsystem chunk with `payload` bytes of filler.
inline std::unique_ptr<PhraseStoredChunk> MakeStoredChunk(uint32 tag, int32 payload)
{
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = tag;
    // The 8 extra bytes hold the tag and the payload size, in the layout FakeMeasure reads, so
    // measuring this chunk gives 8 + payload.
    chunk->bytes.resize(size_t(8 + payload));
    std::memcpy(chunk->bytes.data(), &tag, 4);
    std::memcpy(chunk->bytes.data() + 4, &payload, 4);
    // The filler runs 1, 8, 15 and so on, wrapping at 256. It repeats only after 256 bytes, so
    // lost or shifted bytes show up in a comparison.
    for (int32 i = 0; i < payload; i++)
        chunk->bytes[size_t(8 + i)] = uint8(i * 7 + 1);
    return chunk;
}

// ---- track ----

class FakeTrack : public InstanceTrack {
public:
    FakeTrack()
    {
        // The scale has to be set before the chord's notes are resolved against it.
        scale.SetToMajor();
        chord.ResetToMajor();
        chord.ResolveNotes(&scale);
        context.Reset();
    }

    int32 TrackId() const override { return id; }
    int32 TrackKind() const override { return kind; }
    bool IsInSong() const override { return inSong; }
    int32 SongLength() const override { return inSong ? songLength : 0; }
    // Renders nothing and returns the same context for every instance and position; a test
    // prepares that context beforehand.
    SongContext* RenderInstance(PhraseInstance&, int32) override { return &context; }
    void InvalidateRendering() override { invalidations++; }
    bool IsRenderedInPass() const override { return rendered; }
    // Keeps plain pointers without owning them, so the instances must outlive any use of the list.
    // Adding one twice records it twice.
    void AddWaitingInstance(PhraseInstance* instance) override { waiting.push_back(instance); }
    bool KeepsChordVoicing() const override { return false; }
    bool GhostTakesFinal() const override { return ghostTakesFinal; }
    // A track outside a song has no chord and no scale, and its length is 0. Clearing inSong
    // switches all three at once.
    BasicChord* ChordAt(int32) override { return inSong ? &chord : nullptr; }
    Scale* ScaleAt(int32) override { return inSong ? &scale : nullptr; }
    PhraseController* TrackControllerAt(int32 index) const override
    {
        // An index outside the list gives null, and so does an empty slot within it.
        return index >= 0 && index < int32(trackControllers.size())
                   ? trackControllers[size_t(index)].get()
                   : nullptr;
    }
    const PhraseController* PhraseEnvelope() const override { return envelope.get(); }
    int32 FindTrackToFollow() const override { return followed; }

    int32 id = 7;
    int32 kind = 0;
    bool inSong = true;
    int32 songLength = 8192;
    bool rendered = true;
    bool ghostTakesFinal = false;
    int32 invalidations = 0;
    int32 followed = -1;
    std::vector<PhraseInstance*> waiting;
    std::vector<std::unique_ptr<PhraseController>> trackControllers;
    std::unique_ptr<PhraseController> envelope;
    BasicChord chord;
    Scale scale;
    SongContext context;
};

// ---- events ----

struct RecordedEvent {
    int32 tick;
    int32 length;
    uint8 status;
    uint8 data1;
    uint8 data2;
    uint32 tag;
    int32 trackId;
};

class RecordingSink : public NoteEventSink {
public:
    void InsertNoteEvent(int32 tick, int32 length, uint8 status, uint8 data1, uint8 data2,
                         uint32 tag, int32 trackId) override
    {
        events.push_back({tick, length, status, data1, data2, tag, trackId});
    }
    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        // The parameters arrive with data2 before data1, while the record holds data1 first, so
        // the two are swapped back here. Length 0, tag 100 and track 0 fill the fields this call
        // does not supply.
        events.push_back({tick, 0, status, data1, data2, 100, 0});
    }
    // Reports success every time, so the code under test never sees an insertion refused.
    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        InsertEvent(tick, status, data2, data1);
        return true;
    }
    // Removal is ignored: events already recorded stay in the list, and the request itself leaves
    // no trace.
    void RemoveControllerEvents(uint8, int32, int32) override {}

    std::vector<RecordedEvent> events;
};

// A note event on a fixed MIDI pitch.
inline PhraseNoteEvent FixedNote(int32 position, int32 length, int32 pitch)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.flags = kNoteFixedPitch;
    // The pitch goes into both fields. noteIndex has only 8 signed bits, so the helper suits the
    // MIDI range 0 to 127; 60 gives 60 in both.
    event.noteIndex = int8(pitch);
    event.pitch = int16(pitch);
    return event;
}

} // namespace phrase_test
