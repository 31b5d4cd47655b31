// The 'phrs' chunk of a phrase instance, with its history sub-chunk and trailer.
//
// The reader parses into a local instance and commits at the end, so a chunk that fails
// anywhere leaves the instance as it was. A variation nobody registered does not fail the
// load: its controller keeps its stored "lrtc" bytes (PhraseController::LoadStored) and the
// name is reported, so the instance keeps what the user applied to it.
//
// Version 1, little-endian; int32 unless stated; an int32 past the end reads as 0.
//   int32   tag 'phrs' (bytes "srhp")
//   uint8   version, 1
//   int32   position, cachedLength, 0, 0 (reserved), transposeAmount, transposeMode, id
//   int32   the linked instance's id (0: none), read back into linkedId
//   int32   articulationSettings[3], articulation, settingA, magnetMode, magnetSetting
//   int32   silenced, 0, 0 (reserved), transposeStyle, linkGenerated, 0 (reserved)
//   int32   textSettings[2], globalSetting
//   string  text
//   int32   chunkSettings[2]
//   ...     chord as 'chrd', scale as 'scal'
//   uint8   1 and then the definition as 'PDef'; 0 for a linked instance
//   int32   controller count, then one "lrtc" per controller
//   uint8   1 and then extraNotes as "tsln" when it has events, else 0
//   int32   tag 'hist' (bytes "tsih"), uint8 version 1, int32 count (0 unless the definition
//           is generated); when count > 0: int32 historyIndex and count 'PDef'
//   int16   trailer flags: 5, or 7 for a linked instance
//   int32   (flag 1) extraWord
//   string  (flag 2) the definition's name
//   int32   (flag 4) trailerSettings[2]

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseChunkPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace {

constexpr int16 kTrailerExtraWord = 0x1;
constexpr int16 kTrailerName = 0x2;
constexpr int16 kTrailerSettings = 0x4;

} // namespace

void PhraseInstance::Save(PBuffer& buffer) const
{
    const bool isLinked = linked != nullptr;
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddInt32(position);
    buffer.AddInt32(cachedLength);
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    buffer.AddInt32(transposeAmount);
    buffer.AddInt32(transposeMode);
    buffer.AddInt32(id);
    buffer.AddInt32(isLinked ? linked->id : 0);
    for (int32 value : articulationSettings)
        buffer.AddInt32(value);
    buffer.AddInt32(articulation);
    buffer.AddInt32(settingA);
    buffer.AddInt32(magnetMode);
    buffer.AddInt32(magnetSetting);
    buffer.AddInt32(silenced);
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    buffer.AddInt32(transposeStyle);
    buffer.AddInt32(linkGenerated);
    buffer.AddInt32(0);
    buffer.AddInt32(textSettings[0]);
    buffer.AddInt32(textSettings[1]);
    buffer.AddInt32(globalSetting);
    buffer.AddString(text);
    buffer.AddInt32(chunkSettings[0]);
    buffer.AddInt32(chunkSettings[1]);
    chord.Write(buffer);
    if (scale.Write(buffer) != kOK) {
        Scale major;
        major.SetToMajor();
        major.Write(buffer);
    }
    buffer.AddUInt8(isLinked ? 0 : 1);
    if (!isLinked)
        definition.Save(buffer);
    buffer.AddInt32(controllers.Count());
    for (const PhraseController* controller : controllers)
        controller->Save(buffer);
    buffer.AddUInt8(extraNotes.events.IsEmpty() ? 0 : 1);
    if (!extraNotes.events.IsEmpty())
        extraNotes.Save(buffer);
    buffer.AddUInt32(kHistoryTag);
    buffer.AddUInt8(kHistoryVersion);
    {
        std::lock_guard lock(historyLock);
        const int32 count = (definition.flags & kDefGenerated) != 0 ? history.Count() : 0;
        buffer.AddInt32(count);
        if (count > 0) {
            buffer.AddInt32(historyIndex);
            for (int32 i = 0; i < count; i++)
                history.ItemAt(i)->Save(buffer);
        }
    }
    buffer.AddInt16(int16(kTrailerExtraWord | kTrailerSettings | (isLinked ? kTrailerName : 0)));
    buffer.AddInt32(extraWord);
    if (isLinked)
        buffer.AddString(definition.name);
    buffer.AddInt32(trailerSettings[0]);
    buffer.AddInt32(trailerSettings[1]);
}

int32 PhraseInstance::Load(PBuffer& buffer, PhraseLoadReport* report)
{
    ChunkReadContext context;
    context.report = report;
    return LoadChunk(buffer, context);
}

int32 PhraseInstance::LoadChunk(PBuffer& buffer, ChunkReadContext& context)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    ChunkNesting nesting(context);
    if (!nesting.Entered() || buffer.BytesLeft() < 5)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag || buffer.ReadUInt8() != kChunkVersion)
        return fail();

    PhraseInstance loaded;
    loaded.track = track;
    loaded.position = buffer.ReadInt32();
    loaded.cachedLength = buffer.ReadInt32();
    buffer.ReadInt32();
    buffer.ReadInt32();
    loaded.transposeAmount = buffer.ReadInt32();
    loaded.transposeMode = buffer.ReadInt32();
    loaded.id = buffer.ReadInt32();
    loaded.linkedId = buffer.ReadInt32();
    for (int32& value : loaded.articulationSettings)
        value = buffer.ReadInt32();
    loaded.articulation = buffer.ReadInt32();
    loaded.settingA = buffer.ReadInt32();
    loaded.magnetMode = buffer.ReadInt32();
    loaded.magnetSetting = buffer.ReadInt32();
    loaded.silenced = buffer.ReadInt32();
    buffer.ReadInt32();
    buffer.ReadInt32();
    loaded.transposeStyle = buffer.ReadInt32();
    loaded.linkGenerated = buffer.ReadInt32();
    buffer.ReadInt32();
    loaded.textSettings[0] = buffer.ReadInt32();
    loaded.textSettings[1] = buffer.ReadInt32();
    loaded.globalSetting = buffer.ReadInt32();
    buffer.ReadString(loaded.text);
    loaded.chunkSettings[0] = buffer.ReadInt32();
    loaded.chunkSettings[1] = buffer.ReadInt32();
    if (loaded.chord.Read(buffer) != kOK || loaded.scale.Read(buffer) != kOK)
        return fail();

    const bool ownDefinition = buffer.ReadUInt8() != 0;
    if (ownDefinition) {
        if (loaded.definition.LoadChunk(buffer, context) != kOK)
            return fail();
        CopyNoteList(loaded.definition.notes, loaded.workingNotes);
    }

    const int32 controllerCount = buffer.ReadInt32();
    if (!CountFits(buffer, controllerCount, kMinControllerChunk))
        return fail();
    for (int32 i = 0; i < controllerCount; i++) {
        const PString storedName = PhraseController::PeekChunkName(buffer);
        PhraseController registered;
        if (MapRegisteredVariation(storedName.String(), registered) == kOK) {
            PhraseController* copy = loaded.AddControllerCopy(registered);
            if (copy->LoadChunk(buffer, context, false) != kOK)
                return fail();
        } else {
            auto kept = std::make_unique<PhraseController>();
            if (kept->LoadChunk(buffer, context, true) != kOK)
                return fail();
            loaded.controllers.AddItem(kept.release()); // takes ownership
        }
    }

    if (buffer.ReadUInt8() != 0 && loaded.extraNotes.Load(buffer) != kOK)
        return fail();

    if (buffer.BytesLeft() > 0) {
        if (buffer.ReadUInt32() != kHistoryTag || buffer.ReadUInt8() != kHistoryVersion)
            return fail();
        const int32 count = buffer.ReadInt32();
        if (count > 0) {
            if (count > kMaxHistory || !CountFits(buffer, count, kMinDefinitionChunk))
                return fail();
            loaded.historyIndex = buffer.ReadInt32();
            for (int32 i = 0; i < count; i++) {
                auto entry = std::make_unique<PhraseDef>();
                if (entry->LoadChunk(buffer, context) != kOK)
                    return fail(); // its extent is unknown, so nothing after it can be read
                loaded.history.AddItem(entry.release()); // takes ownership
            }
        }
    }

    if (buffer.BytesLeft() > 0) {
        const int16 trailer = buffer.ReadInt16();
        if ((trailer & kTrailerExtraWord) != 0)
            loaded.extraWord = buffer.ReadInt32();
        // Only a linked instance stores the name there; a stored definition has its own.
        if ((trailer & kTrailerName) != 0) {
            PString storedName;
            buffer.ReadString(storedName);
            if (!ownDefinition)
                loaded.definition.name = storedName;
        }
        if ((trailer & kTrailerSettings) != 0) {
            loaded.trailerSettings[0] = buffer.ReadInt32();
            loaded.trailerSettings[1] = buffer.ReadInt32();
        }
    }
    TakeLoaded(loaded);
    return kOK;
}

void PhraseInstance::TakeLoaded(PhraseInstance& loaded)
{
    position = loaded.position;
    cachedLength = loaded.cachedLength;
    transposeAmount = loaded.transposeAmount;
    transposeMode = loaded.transposeMode;
    id = loaded.id;
    linkedId = loaded.linkedId;
    std::copy(std::begin(loaded.articulationSettings), std::end(loaded.articulationSettings),
              articulationSettings);
    articulation = loaded.articulation;
    settingA = loaded.settingA;
    magnetMode = loaded.magnetMode;
    magnetSetting = loaded.magnetSetting;
    silenced = loaded.silenced;
    transposeStyle = loaded.transposeStyle;
    linkGenerated = loaded.linkGenerated;
    std::copy(std::begin(loaded.textSettings), std::end(loaded.textSettings), textSettings);
    globalSetting = loaded.globalSetting;
    text = loaded.text;
    std::copy(std::begin(loaded.chunkSettings), std::end(loaded.chunkSettings), chunkSettings);
    chord.CopyConstruct(loaded.chord);
    scale = loaded.scale;
    definition.TakeLoaded(loaded.definition);
    workingNotes = std::move(loaded.workingNotes);
    controllers = std::move(loaded.controllers);
    extraNotes = std::move(loaded.extraNotes);
    {
        std::lock_guard lock(historyLock);
        history = std::move(loaded.history);
        historyIndex = loaded.historyIndex;
    }
    extraWord = loaded.extraWord;
    std::copy(std::begin(loaded.trailerSettings), std::end(loaded.trailerSettings),
              trailerSettings);
}
