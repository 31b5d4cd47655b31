// The 'PDef' chunk of a phrase definition, with the renames of older generator names and
// the older forms of its body.
//
// A generated definition is loaded by copying the registered generator of its name and
// reading the stored controller into that copy. A generator nobody registered keeps its
// stored controller chunk whole (PhraseController::LoadStored) and is reported: the user's
// phrase loads with its notes instead of failing and being thrown away. The reader parses
// into a local definition and commits at the end.
//
// Version 2, little-endian; texts UTF-8 with a closing zero.
//   int32   tag 'PDef' (bytes "feDP")
//   uint8   version, 2 (1 is read too)
//   string  name
//   string  category
//   int32   length
//   uint32  flags
//   ...     body by kind:
//           generated (0x100): the generator's "lrtc"; with 0x40 a byte 1 and the rhythm
//             controller's "lrtc", or a byte 0 and rhythmNotes as "tsln"; (version 1: 20
//             int32 skipped); int16 body flags (bit 0 notes, bit 1 timing); notes as
//             "tsln"; the timing as "yhr!"
//           audio clip (0x20000 without 0x100): float tempo, string audioFile
//           any other: notes as "tsln" (older: int32 event count and that many 'PhNo')
//   int16   tail flags: bit 0 properties follow (always), bit 1 lanes follow
//   string  properties
//   ...     lanes as "sCCM" when tail bit 1
// A reader meets a missing trailing value as 0; a truncated tail leaves no lanes.

#include <algorithm>
#include <cmath>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseChunkPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseRegistry.h"

namespace {

constexpr int32 kVersion1SkippedBytes = 20 * 4;
constexpr int16 kBodyNotes = 0x1;
constexpr int16 kBodyTiming = 0x2;
constexpr int16 kTailProperties = 0x1;
constexpr int16 kTailLanes = 0x2;

// The Simple Intervals rhythm stored an index that Simple Divisions reads through this table.
constexpr float kSimpleIntervalsValues[14] = {19, 1, 3, 6, 9, 12, 15, 18, 8, 8, 11, 11, 14, 14};

const char* MapGeneratorName(const PString& name)
{
    if (name == "Melody Editor")
        return "Motive Generator";
    if (name == "Markov Generator")
        return "MIDI Transformer";
    return name.String();
}

const char* MapRhythmName(const PString& name)
{
    if (name == "Simple Intervals")
        return "Simple Divisions";
    if (name == "Toggle Intervals")
        return "Toggle Divisions";
    if (name == "Bass Rhythm")
        return "Retro Rhythm";
    return name.String();
}

} // namespace

void PhraseDef::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddString(name);
    buffer.AddString(category);
    buffer.AddInt32(length);
    buffer.AddUInt32(flags);
    if ((flags & kDefGenerated) != 0) {
        if (generator != nullptr) {
            generator->Save(buffer);
        } else {
            PhraseController dummy;
            dummy.InitDummy();
            dummy.Save(buffer);
        }
        if ((flags & kDefStoredRhythm) != 0) {
            buffer.AddUInt8(rhythmController != nullptr ? 1 : 0);
            if (rhythmController != nullptr)
                rhythmController->Save(buffer);
            else
                rhythmNotes.Save(buffer);
        }
        buffer.AddInt16(kBodyNotes | kBodyTiming);
        notes.Save(buffer);
        timing.Save(buffer);
    } else if ((flags & kDefAudioClip) != 0) {
        buffer.AddFloat(tempo);
        buffer.AddString(audioFile);
    } else {
        notes.Save(buffer);
    }
    const bool withLanes = HasLanePoints();
    buffer.AddInt16(int16(kTailProperties | (withLanes ? kTailLanes : 0)));
    buffer.AddString(properties);
    if (withLanes)
        lanes->Save(buffer);
}

int32 PhraseDef::Load(PBuffer& buffer, PhraseLoadReport* report)
{
    ChunkReadContext context;
    context.report = report;
    return LoadChunk(buffer, context);
}

int32 PhraseDef::LoadChunk(PBuffer& buffer, ChunkReadContext& context)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    ChunkNesting nesting(context);
    if (!nesting.Entered() || buffer.BytesLeft() < 5)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag)
        return fail();
    const uint8 version = buffer.ReadUInt8();
    if (version != 1 && version != 2)
        return fail();

    PhraseDef loaded;
    bool releasesClip = false; // SetTempo on a clip without a file
    loaded.properties = properties;
    loaded.tempo = tempo;
    if (!ReadChunkText(buffer, loaded.name) || !ReadChunkText(buffer, loaded.category))
        return fail();
    loaded.length = buffer.ReadInt32();
    loaded.flags = buffer.ReadUInt32();

    if ((loaded.flags & kDefGenerated) != 0) {
        const PString keptName = loaded.name;
        const PString keptCategory = loaded.category;
        const int32 keptLength = loaded.length;
        const uint32 keptFlags = loaded.flags;
        PString restoredName = keptName;
        bool stored = false;
        const PString generatorName = PhraseController::PeekChunkName(buffer);
        if (keptName.IsEmpty() || keptName == "Dummy") {
            loaded.generator = std::make_unique<PhraseController>();
            loaded.generator->InitDummy();
            restoredName = "Dummy";
        } else if (generatorName == "Dummy") {
            loaded.generator = std::make_unique<PhraseController>();
            loaded.generator->InitDummy();
        } else if (FindRegisteredGenerator(MapGeneratorName(generatorName), loaded) != kOK) {
            stored = true;
        }
        loaded.name = restoredName;
        loaded.category = keptCategory;
        loaded.length = keptLength;
        loaded.flags = keptFlags;
        if (loaded.generator == nullptr)
            loaded.generator = std::make_unique<PhraseController>();
        if (loaded.generator->LoadChunk(buffer, context, stored) != kOK)
            return fail();

        if ((loaded.flags & kDefStoredRhythm) != 0) {
            const int8 hasController = buffer.ReadInt8();
            if (hasController == 0) {
                if (buffer.BytesLeft() > 0 && loaded.rhythmNotes.Load(buffer) != kOK)
                    return fail();
            } else {
                const PString storedName = PhraseController::PeekChunkName(buffer);
                PString rhythmName;
                rhythmName = MapRhythmName(storedName);
                if (LoadRhythmControllerChunk(buffer, context, rhythmName,
                                              loaded.rhythmController) != kOK)
                    return fail();
                PhraseController* rhythm = loaded.rhythmController.get();
                if (storedName == "Simple Intervals" && !rhythm->IsStoredOnly() &&
                    !rhythm->params.IsEmpty()) {
                    float& value = rhythm->params[0].value;
                    const int32 index =
                        std::isnan(value) ? 0 : int32(std::clamp(value, 0.0f, 13.0f));
                    value = kSimpleIntervalsValues[index];
                }
            }
        }
        if (version == 1)
            buffer.SetPosition(buffer.Position() + kVersion1SkippedBytes);
        const int16 body = buffer.ReadInt16();
        if ((body & kBodyNotes) != 0) {
            if (loaded.notes.Load(buffer) != kOK)
                return fail();
        } else {
            loaded.flags |= kDefRegenerate;
        }
        // Also without stored notes, so that what is saved reads back the same.
        if (loaded.notes.length == 0 && loaded.length >= 1)
            loaded.notes.length = loaded.length;
        if ((body & kBodyTiming) != 0 && loaded.timing.Load(buffer) != kOK)
            return fail();
    } else if ((loaded.flags & kDefKindMask & kDefAudioClip) != 0) {
        loaded.tempo = buffer.ReadFloat();
        if (buffer.BytesLeft() > 0 && !ReadChunkText(buffer, loaded.audioFile))
            return fail();
        releasesClip = loaded.audioFile.IsEmpty();
    } else {
        if (PeekUInt32(buffer) == PhraseNoteList::kChunkTag) {
            if (loaded.notes.Load(buffer) != kOK)
                return fail();
        } else {
            const int32 count = buffer.ReadInt32();
            if (!CountFits(buffer, count, PhraseNoteEvent::kChunkSizeWithoutLanes))
                return fail();
            loaded.notes.events.Reserve(count);
            for (int32 i = 0; i < count; i++) {
                PhraseNoteEvent event;
                if (event.Load(buffer) != kOK)
                    return fail();
                loaded.notes.events.Add(std::move(event));
            }
            loaded.notes.length = loaded.length;
        }
        if (loaded.notes.length == 0 && loaded.length >= 1)
            loaded.notes.length = loaded.length;
    }

    loaded.lanes.reset();
    if (buffer.BytesLeft() > 0) {
        const int16 tail = buffer.ReadInt16();
        if ((tail & kTailProperties) != 0 && buffer.BytesLeft() > 0 &&
            !ReadChunkText(buffer, loaded.properties))
            return fail();
        if ((tail & kTailLanes) != 0) {
            auto readLanes = std::make_unique<CCEnvelopeList>();
            if (readLanes->Load(buffer) != kOK)
                return fail();
            loaded.lanes = std::move(readLanes);
        }
    }
    TakeLoaded(loaded);
    if (releasesClip) {
        samples.reset();
        peaks.reset();
    }
    return kOK;
}

void PhraseDef::TakeLoaded(PhraseDef& loaded)
{
    length = loaded.length;
    name = loaded.name;
    category = loaded.category;
    properties = loaded.properties;
    flags = loaded.flags;
    rhythmController = std::move(loaded.rhythmController);
    rhythmNotes = std::move(loaded.rhythmNotes);
    generator = std::move(loaded.generator);
    notes = std::move(loaded.notes);
    lanes = std::move(loaded.lanes);
    audioFile = loaded.audioFile;
    tempo = loaded.tempo;
    timing = loaded.timing;
}
