// The "lrtc" chunk of a phrase controller (with its legacy tag "prtc" and versions 1 and 2)
// and the "GcrP" chunk of the percussion tracks it may hold.
//
// A controller is read into a controller its setup made, so only stored state is taken.
// The reader parses into a copy and commits at the end: a chunk that fails anywhere, deep in
// a nested definition or instance too, leaves the controller as it was. Version 1 has its
// own layout for the phrase-list block (it is always there, without the presence byte of
// version 3); older readers guessed from the first byte of the random state and misread it.
//
// Version 3, little-endian; texts UTF-8 with a closing zero.
//   int32   tag 0x6374726C (bytes "lrtc"; "prtc" is read too)
//   uint8   version, 3
//   string  name (only its first 255 bytes count when read)
//   uint32  flags & 0x801C00
//   int32   defaultLength (version 1: in quarter notes)
//   int32   length                  (not in version 1, nor the four after it)
//   uint8   stretchToLength
//   int32   repeatVariations
//   int32   repeatOrder
//   uint64  random, two words
//   uint8   1 and then notes as "tsln", else 0
//   uint8   0
//   int32   parameter count, then per parameter: string key, "tc_p" chunk
//   uint8   1 when the phrase lists follow (not in versions 1 and 2; version 1 always has
//           them, version 2 never)
//   ...     the phrase lists: uint64 random2 two words, int32 listValues[4], int32 note,
//           int32 definition count; when not 0: that many 'PDef', int32 instance count and
//           that many 'phrs'
//   uint8   percussion track count (at most 127), then "GcrP" when not 0
//   uint8   1 and then phraseDef as 'PDef', else 0
//   uint8   1 and then the melody settings as 'Melo', else 0
//   int16   bit 0: "KRAM" follows, bit 1: "RpuS" follows (in this order)
//
// "GcrP", little-endian:
//   int32   tag 0x50726347 (bytes "GcrP")
//   int32   version, 1
//   int32   track count
//   ...     per track: int32 three switches (0 or 1), int32 note, int32 value, int16 0,
//           then the track controller's "lrtc"
//   int16   0

#include <strings.h>

#include <algorithm>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseChunkPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace {

constexpr int32 kMaxStoredName = 255;
constexpr int32 kMinPercussionEntry = 5 * 4 + 2 + kMinControllerChunk;

void SaveStoredChunk(PBuffer& buffer, const PhraseStoredChunk& chunk)
{
    buffer.AddData(chunk.bytes.data(), int32(chunk.bytes.size()));
}

// Takes the generator-subsystem chunk `tag` at the read position as its bytes.
int32 ReadStoredChunk(PBuffer& buffer, uint32 tag, ChunkReadContext& context,
                      std::unique_ptr<PhraseStoredChunk>& out)
{
    if (PeekUInt32(buffer) != tag)
        return kFailed;
    const uint8* at = buffer.Data() + buffer.Position();
    const int32 size = MeasureGeneratorChunk(tag, at, buffer.BytesLeft());
    if (size < 0)
        return kFailed;
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = tag;
    chunk->bytes.assign(at, at + size);
    buffer.SetPosition(buffer.Position() + size);
    out = std::move(chunk);
    if (context.report != nullptr)
        context.report->keptChunks++;
    return kOK;
}

int32 SavePercussionTracks(PBuffer& buffer,
                           const TObjectList<PhraseController::PercussionTrackInfo*>& tracks)
{
    const int32 count = std::min(tracks.Count(), PhraseController::kMaxPercussionTracks);
    buffer.AddUInt32(PhraseController::kPercussionChunkTag);
    buffer.AddInt32(1);
    buffer.AddInt32(count);
    for (int32 i = 0; i < count; i++) {
        const PhraseController::PercussionTrackInfo* track = tracks.ItemAt(i);
        for (uint8 value : track->switches)
            buffer.AddInt32(value != 0 ? 1 : 0);
        buffer.AddInt32(track->note);
        buffer.AddInt32(track->value);
        buffer.AddInt16(0);
        if (track->controller != nullptr) {
            track->controller->Save(buffer);
        } else {
            PhraseController empty;
            empty.Save(buffer);
        }
    }
    buffer.AddInt16(0);
    return count;
}

int32 LoadPercussionTracks(
    PBuffer& buffer, ChunkReadContext& context,
    std::unique_ptr<TObjectList<PhraseController::PercussionTrackInfo*>>& out)
{
    if (buffer.BytesLeft() < 12 || buffer.ReadUInt32() != PhraseController::kPercussionChunkTag ||
        buffer.ReadInt32() != 1)
        return kFailed;
    const int32 count = buffer.ReadInt32();
    if (count > PhraseController::kMaxPercussionTracks ||
        !CountFits(buffer, count, kMinPercussionEntry))
        return kFailed;
    auto tracks = std::make_unique<TObjectList<PhraseController::PercussionTrackInfo*>>();
    for (int32 i = 0; i < count; i++) {
        auto track = std::make_unique<PhraseController::PercussionTrackInfo>();
        for (uint8& value : track->switches)
            value = buffer.ReadInt32() != 0 ? 1 : 0;
        track->note = int16(buffer.ReadInt32());
        track->value = buffer.ReadInt32();
        buffer.ReadInt16();
        const PString trackName = PhraseController::PeekChunkName(buffer);
        if (LoadRhythmControllerChunk(buffer, context, trackName, track->controller) != kOK)
            return kFailed;
        tracks->AddItem(track.release()); // takes ownership
    }
    if (buffer.BytesLeft() >= 2)
        buffer.ReadInt16();
    out = std::move(tracks);
    return kOK;
}

} // namespace

// ---- writing ----

void PhraseController::Save(PBuffer& buffer) const
{
    if (!storedImage.empty()) {
        buffer.AddData(storedImage.data(), int32(storedImage.size()));
        return;
    }
    SaveChunk(buffer);
}

void PhraseController::SaveChunk(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddString(name);
    buffer.AddUInt32(flags & kControllerStoredFlags);
    buffer.AddInt32(defaultLength);
    buffer.AddInt32(length);
    buffer.AddUInt8(stretchToLength);
    buffer.AddInt32(repeatVariations);
    buffer.AddInt32(repeatOrder);
    buffer.AddUInt64(random.s0);
    buffer.AddUInt64(random.s1);
    buffer.AddUInt8(notes != nullptr ? 1 : 0);
    if (notes != nullptr)
        notes->Save(buffer);
    buffer.AddUInt8(0);
    buffer.AddInt32(params.Count());
    for (const PhraseControllerParam& param : params) {
        buffer.AddString(param.key);
        param.Save(buffer);
    }
    const bool storesLists = (flags & kControllerStoresLists) != 0;
    buffer.AddUInt8(storesLists ? 1 : 0);
    if (storesLists) {
        buffer.AddUInt64(random2.s0);
        buffer.AddUInt64(random2.s1);
        for (int32 value : listValues)
            buffer.AddInt32(value);
        buffer.AddInt32(note);
        const int32 definitionCount = phraseDefs != nullptr ? phraseDefs->Count() : 0;
        buffer.AddInt32(definitionCount);
        if (definitionCount > 0) {
            for (const PhraseDef* definition : *phraseDefs)
                definition->Save(buffer);
            const int32 instanceCount = phraseInstances != nullptr ? phraseInstances->Count() : 0;
            buffer.AddInt32(instanceCount);
            for (int32 i = 0; i < instanceCount; i++)
                phraseInstances->ItemAt(i)->Save(buffer);
        }
    }
    const int32 trackCount =
        percussionTracks != nullptr ? std::min(percussionTracks->Count(), kMaxPercussionTracks) : 0;
    buffer.AddUInt8(uint8(trackCount));
    if (trackCount > 0)
        SavePercussionTracks(buffer, *percussionTracks);
    buffer.AddUInt8(phraseDef != nullptr ? 1 : 0);
    if (phraseDef != nullptr)
        phraseDef->Save(buffer);
    buffer.AddUInt8(melodySettings != nullptr ? 1 : 0);
    if (melodySettings != nullptr)
        SaveStoredChunk(buffer, *melodySettings);
    buffer.AddInt16(int16((markov != nullptr ? 1 : 0) | (rhythmPattern != nullptr ? 2 : 0)));
    if (markov != nullptr)
        SaveStoredChunk(buffer, *markov);
    if (rhythmPattern != nullptr)
        SaveStoredChunk(buffer, *rhythmPattern);
}

// ---- reading ----

PString PhraseController::PeekChunkName(const PBuffer& buffer)
{
    PString result;
    const uint32 tag = PeekUInt32(buffer);
    if ((tag != kChunkTag && tag != kLegacyChunkTag) || buffer.BytesLeft() < 6)
        return result;
    PBuffer view;
    view.SetView(buffer.Data() + buffer.Position() + 5, buffer.BytesLeft() - 5);
    ReadChunkText(view, result, kMaxStoredName);
    return result;
}

int32 PhraseController::Load(PBuffer& buffer, PhraseLoadReport* report)
{
    ChunkReadContext context;
    context.report = report;
    return LoadChunk(buffer, context, false);
}

int32 PhraseController::LoadStored(PBuffer& buffer, PhraseLoadReport* report)
{
    ChunkReadContext context;
    context.report = report;
    return LoadChunk(buffer, context, true);
}

int32 PhraseController::LoadChunk(PBuffer& buffer, ChunkReadContext& context, bool keepStored)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    ChunkNesting nesting(context);
    if (!nesting.Entered() || buffer.BytesLeft() < kMinControllerChunk)
        return fail();
    const uint32 tag = buffer.ReadUInt32();
    const uint8 version = buffer.ReadUInt8();
    if ((tag != kChunkTag && tag != kLegacyChunkTag) || version < 1 || version > 3)
        return fail();
    PString storedName;
    if (!ReadChunkText(buffer, storedName, kMaxStoredName))
        return fail();

    // A stored-only controller is rebuilt from the chunk alone; any other reads into a copy
    // of its setup.
    PhraseController loaded;
    if (keepStored) {
        loaded.name = storedName;
        loaded.storedImage.clear();
    } else {
        loaded.CopyFrom(*this);
        loaded.storedImage.clear();
    }

    const uint32 storedFlags = buffer.ReadUInt32();
    loaded.flags =
        (loaded.flags & ~kControllerStoredFlags) | (storedFlags & kControllerStoredFlags);
    const int32 storedDefaultLength = buffer.ReadInt32();
    if (version == 1) {
        loaded.defaultLength = ClampTick(int64(storedDefaultLength) * 256);
        loaded.length = 0;
        loaded.random.s0 = kVersion1Seed0;
        loaded.random.s1 = kVersion1Seed1;
        loaded.stretchToLength = 0;
        loaded.repeatVariations = 0;
        loaded.repeatOrder = kDefaultRepeatOrder;
    } else {
        loaded.defaultLength = storedDefaultLength;
        loaded.length = buffer.ReadInt32();
        loaded.stretchToLength = buffer.ReadUInt8();
        loaded.repeatVariations = buffer.ReadInt32();
        loaded.repeatOrder = buffer.ReadInt32();
        loaded.random.s0 = buffer.ReadUInt64();
        loaded.random.s1 = buffer.ReadUInt64();
    }

    if (buffer.ReadUInt8() != 0) {
        if (loaded.notes == nullptr) {
            loaded.notes = std::make_unique<PhraseNoteList>();
            loaded.notes->Clear(0);
        }
        if (loaded.notes->Load(buffer) != kOK)
            return fail();
    }

    buffer.ReadUInt8();
    const int32 paramCount = buffer.ReadInt32();
    if (!CountFits(buffer, paramCount, kMinParamEntry))
        return fail();
    const bool renamesInterval =
        loaded.name == "Probabilistic Rhythm" || loaded.name == "Simple Divisions";
    for (int32 i = 0; i < paramCount; i++) {
        PString key;
        if (!ReadChunkText(buffer, key, kMaxStoredName))
            return fail();
        const bool oldInterval = renamesInterval && key == "interval";
        if (oldInterval)
            key = "division";
        PhraseControllerParam* param = keepStored ? nullptr : loaded.FindParam(key.String());
        PhraseControllerParam scratch;
        PhraseControllerParam& target = param != nullptr ? *param : scratch;
        if (target.Load(buffer) != kOK)
            return fail();
        // The old "interval" choices of this rhythm ran the other way round.
        if (oldInterval && param != nullptr && loaded.name == "Probabilistic Rhythm") {
            if (target.value == 0.0f)
                target.value = 2.0f;
            else if (target.value == 2.0f)
                target.value = 0.0f;
        }
    }

    loaded.phraseInstances.reset();
    loaded.phraseDefs.reset();
    SeedRandomContext(&loaded.random2);
    std::fill(std::begin(loaded.listValues), std::end(loaded.listValues), -1);
    bool hasLists = version == 1;
    if (version == 3)
        hasLists = buffer.ReadInt8() > 0;
    if (hasLists) {
        loaded.random2.s0 = buffer.ReadUInt64();
        loaded.random2.s1 = buffer.ReadUInt64();
        for (int32& value : loaded.listValues)
            value = buffer.ReadInt32();
        loaded.note = buffer.ReadInt32();
        const int32 definitionCount = buffer.ReadInt32();
        if (!CountFits(buffer, definitionCount, kMinDefinitionChunk))
            return fail();
        if (definitionCount > 0) {
            auto definitions = std::make_unique<TObjectList<PhraseDef*>>();
            auto instances = std::make_unique<TObjectList<PhraseInstance*>>();
            for (int32 i = 0; i < definitionCount; i++) {
                auto definition = std::make_unique<PhraseDef>();
                if (definition->LoadChunk(buffer, context) != kOK)
                    return fail();
                definitions->AddItem(definition.release()); // takes ownership
            }
            if (buffer.BytesLeft() >= 4) {
                const int32 instanceCount = buffer.ReadInt32();
                if (!CountFits(buffer, instanceCount, kMinInstanceChunk))
                    return fail();
                for (int32 i = 0; i < instanceCount; i++) {
                    auto instance = std::make_unique<PhraseInstance>();
                    if (instance->LoadChunk(buffer, context) != kOK)
                        return fail();
                    instances->AddItem(instance.release()); // takes ownership
                }
            }
            loaded.phraseDefs = std::move(definitions);
            loaded.phraseInstances = std::move(instances);
        }
    }

    if (buffer.ReadInt8() > 0) {
        if (LoadPercussionTracks(buffer, context, loaded.percussionTracks) != kOK)
            return fail();
    }
    if (buffer.ReadInt8() > 0) {
        auto definition = std::make_unique<PhraseDef>();
        if (definition->LoadChunk(buffer, context) != kOK)
            return fail();
        loaded.phraseDef = std::move(definition);
    }
    if (buffer.ReadInt8() > 0) {
        if (ReadStoredChunk(buffer, kMelodySettingsTag, context, loaded.melodySettings) != kOK)
            return fail();
    }
    // A read cut off by the end leaves the position there, so two bytes still left prove
    // that every field before was whole. A controller kept as stored needs that: bytes
    // written back must hold the whole chunk, or its reader would run into what follows.
    if (keepStored && buffer.BytesLeft() < 2)
        return fail();
    if (buffer.BytesLeft() > 0) {
        const int16 objects = buffer.ReadInt16();
        if ((objects & 1) != 0 &&
            ReadStoredChunk(buffer, kMarkovStateTag, context, loaded.markov) != kOK)
            return fail();
        if ((objects & 2) != 0 &&
            ReadStoredChunk(buffer, kRhythmPatternTag, context, loaded.rhythmPattern) != kOK)
            return fail();
    }

    if (keepStored) {
        const uint8* at = buffer.Data() + start;
        loaded.storedImage.assign(at, at + (buffer.Position() - start));
        if (context.report != nullptr)
            context.report->AddUnresolvedName(storedName.String());
    }
    TakeLoaded(loaded);
    return kOK;
}

void PhraseController::TakeLoaded(PhraseController& loaded)
{
    params = std::move(loaded.params);
    notes = std::move(loaded.notes);
    flags = loaded.flags;
    colour = loaded.colour;
    note = loaded.note;
    defaultLength = loaded.defaultLength;
    length = loaded.length;
    random = loaded.random;
    stretchToLength = loaded.stretchToLength;
    repeatVariations = loaded.repeatVariations;
    repeatOrder = loaded.repeatOrder;
    name = loaded.name;
    help = loaded.help;
    apply = loaded.apply;
    phraseDefs = std::move(loaded.phraseDefs);
    phraseInstances = std::move(loaded.phraseInstances);
    random2 = loaded.random2;
    std::copy(std::begin(loaded.listValues), std::end(loaded.listValues), listValues);
    percussionTracks = std::move(loaded.percussionTracks);
    // A controller keeps its own embedded definition when the chunk has none.
    if (loaded.phraseDef != nullptr)
        phraseDef = std::move(loaded.phraseDef);
    melodySettings = std::move(loaded.melodySettings);
    markov = std::move(loaded.markov);
    rhythmPattern = std::move(loaded.rhythmPattern);
    storedImage = std::move(loaded.storedImage);
}

// ---- rhythm controllers ----

int32 LoadRhythmControllerChunk(PBuffer& buffer, ChunkReadContext& context, const PString& name,
                                std::unique_ptr<PhraseController>& target)
{
    if (strcasecmp(name.String(), "Manual Editing") == 0) {
        auto controller = target != nullptr ? std::make_unique<PhraseController>(*target)
                                            : std::make_unique<PhraseController>();
        controller->InitManualEditing();
        if (controller->LoadChunk(buffer, context, false) != kOK)
            return kFailed;
        target = std::move(controller);
        return kOK;
    }
    auto controller = std::make_unique<PhraseController>();
    const PhraseController* registered = FindRegisteredRhythmGenerator(name.String());
    if (registered != nullptr)
        controller->CopyFrom(*registered);
    if (controller->LoadChunk(buffer, context, registered == nullptr) != kOK)
        return kFailed;
    target = std::move(controller);
    return kOK;
}
