// The phrase database: registering the built-in generators in table order, reading and
// writing phrase-file entries, parsing unparsed payloads on first use, and the computed
// properties of the browser.
//
// The delicate parts: an entry read lazily holds bytes, not a definition, until
// GetPhraseDef; a compressed payload is unpacked with a cap on its raw size and must inflate
// to exactly that size; and an entry whose bytes cannot be parsed hands out a shared empty
// definition rather than null.

#include "generators/PhraseDB.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"
#include "framework/Status.h"
#include "framework/TObjectList.h"
#include "generators/GeneratorRegistry.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"

namespace {

// Holds phrases as database items and turns the generator table into such items. Construction
// registers the generators and adds sample content, while default rhythms are noted in a pending
// list and configured at the first GetPhraseDef. An item's payload is either a parsed definition
// or raw bytes, with two flag bits telling which; DefinitionOf parses bytes on demand and swaps
// the result in. Freeing, writing and property reads depend on those bits matching the payload.
// The current database is published through an atomic pointer.
std::atomic<PhraseDB*> sPhraseDB{nullptr};

constexpr const char* kHiddenNames[] = {"Freehand", "Line", "Rhythm Mapper",
                                        "Markov Melody Generator", "Random Note Generator"};
// Each form must contain a slash and fit the 32-byte buffers in NormaliseNameOnce, which writes
// through the result of strchr without testing it.
constexpr const char* kLengthForms[] = {"1/2",  "1/8", "2/4", "3/4", "3/8",
                                        "3/16", "4/4", "5/4", "6/8"};

// One object shared by all failed lookups, so callers must not modify it. WriteBinaryItem
// recognises it by its address.
PhraseDef& SharedEmptyDef()
{
    static PhraseDef empty;
    return empty;
}

// Restores the slash in time signatures and note lengths spelled with a dash or tilde: "Waltz 3-4"
// and "Waltz 3~4" both become "Waltz 3/4".
void NormaliseNameOnce(PString& name)
{
    for (const char* form : kLengthForms) {
        char dash[32];
        char tilde[32];
        char paren[40];
        char parenSlash[40];
        std::snprintf(dash, sizeof dash, "%s", form);
        std::snprintf(tilde, sizeof tilde, "%s", form);
        *std::strchr(dash, '/') = '-';
        *std::strchr(tilde, '/') = '~';
        std::snprintf(paren, sizeof paren, "(%s)", dash);
        std::snprintf(parenSlash, sizeof parenSlash, "(%s)", form);
        name.ReplaceAll(paren, parenSlash);
        name.ReplaceAll(dash, form);
        name.ReplaceAll(tilde, form);
    }
}

// One pass leaves a chain such as "4~4~4" half done ("4/4~4"): passes repeat until nothing
// changes, so that a name read back after it was written stays as it is. Each pass that
// changes the name turns at least one '-' or '~' into '/', so the passes end.
void NormaliseName(PString& name)
{
    for (int32 pass = 0; pass <= name.Length(); pass++) {
        const PString before = name;
        NormaliseNameOnce(name);
        if (name == before)
            break;
    }
}

// A payload of bytes (kPhrasePayloadRaw / kPhrasePayloadCompressed).
using BytesPayload = std::vector<uint8>;

// Parses a 'PDef' out of `bytes`; a compressed image is unpacked first (raw size capped,
// inflated length checked) and may start with "QVBN" in either byte order.
std::unique_ptr<PhraseDef> ParsePayload(const BytesPayload& bytes, bool compressed)
{
    PBuffer source;
    source.SetView(bytes.data(), int32(bytes.size()));
    PBuffer expanded;
    PBuffer* reader = &source;
    if (compressed) {
        // The size field read next occupies bytes 4 to 7, so shorter data must be turned away
        // before that read.
        if (bytes.size() < 12)
            return nullptr;
        int32 rawSize = 0;
        std::memcpy(&rawSize, bytes.data() + 4, 4);
        // The declared size is checked before anything is unpacked, so an absurd value is rejected
        // without allocating for it.
        if (rawSize < 0 || rawSize > kMaxPhraseImageSize)
            return nullptr;
        if (expanded.Decompress(source, false, kMaxPhraseImageSize) != kOK ||
            expanded.Size() != rawSize)
            return nullptr;
        // The leading tag is optional. Reading it moves the position past it; when the four bytes
        // are something else, the position goes back to 0 so that Load sees them.
        expanded.SetPosition(0);
        if (expanded.Size() >= 4) {
            const uint32 tag = expanded.ReadUInt32();
            if (tag != kBinaryStreamTag && tag != kBinaryStreamTagReversed)
                expanded.SetPosition(0);
        }
        reader = &expanded;
    }
    auto definition = std::make_unique<PhraseDef>();
    if (definition->Load(*reader) != kOK)
        return nullptr;
    return definition;
}

} // namespace

// Returns the previous pointer and deletes nothing, so the caller decides what happens to the old
// database. The release half of the exchange pairs with the acquire load in GetPhraseDB: a thread
// that sees the pointer also sees the finished object behind it.
PhraseDB* SetPhraseDB(PhraseDB* database)
{
    return sPhraseDB.exchange(database, std::memory_order_acq_rel);
}

PhraseDB* GetPhraseDB()
{
    return sPhraseDB.load(std::memory_order_acquire);
}

PhraseDB::PhraseDB(const char* folder) : Database2(kLoadBinary)
{
    SetHome(folder != nullptr ? folder : "", false);
    SetExtension("qvPHRS");
    // The registered generators must exist before the default content, which looks up "Phrase
    // Container" and "Percussion Generator" by name.
    RegisterGenerators();
    AddDefaultContent();
}

PhraseDB::~PhraseDB()
{
    // Saving has to come first, since it needs the items that the next call removes.
    SaveModified();
    RemoveAll();
}

// Relies on the rhythm rows standing before the phrase rows in the table: by the time a phrase row
// asks for "Rhythm Lab" or a copyOf name, those entries are already in the rhythm list. Rhythm
// definitions go to that list and do not become database items.
void PhraseDB::RegisterGenerators()
{
    for (int32 row = 0; row < kGeneratorRowCount; row++) {
        const GeneratorRow& entry = GeneratorRowAt(row);
        const GeneratorSetupFunction setup = GetGeneratorSetup(row);
        if (setup == nullptr)
            continue; // not built yet: stored phrases naming it keep their chunks
        auto definition = std::make_unique<PhraseDef>();
        definition->name = entry.name;
        definition->category = entry.rhythm ? "Rhythm Generators" : "Generators";
        definition->flags = entry.definitionFlags;
        definition->length = 0;
        definition->notes.RemoveAll();
        definition->generator = std::make_unique<PhraseController>();
        PhraseController& controller = *definition->generator;
        controller.name = entry.name;
        // Name and flags are in place before the setup runs, so the setup can read them and has
        // the last word on them.
        controller.flags |= entry.controllerFlags;
        setup(controller);
        if (PString(entry.name) == "Motive Generator")
            definition->length = 4096; // the motive plan's default span
        if (entry.rhythm) {
            AddRhythmGenerator(definition.release());
            continue;
        }
        if (entry.rhythmPreset != nullptr) {
            std::unique_ptr<PhraseController> rhythm(CreateRhythmControllerByName("Rhythm Lab"));
            // The pending entry keeps plain pointers to both objects. Moving the unique_ptrs below
            // hands over ownership without relocating the objects, so the pointers remain valid.
            DeferRhythm(definition.get(), rhythm.get(), entry.rhythmPreset, entry.rhythmCount,
                        entry.rhythmEmphasis);
            // Minus one means one bar of the song's signature, which GetGenerateLength turns into
            // 1024 ticks in 4/4 and 768 in 3/4.
            rhythm->defaultLength = -1;
            definition->rhythmController = std::move(rhythm);
        } else if (entry.copyOf != nullptr) {
            const PhraseDef* source = FindNamedEntry(entry.copyOf);
            // The wanted rhythm may have no setup yet and so be absent from the list; the first
            // registered rhythm then stands in. With an empty list the definition gets no rhythm
            // controller.
            if (source == nullptr && RhythmGeneratorList().Count() > 0)
                source = RhythmGeneratorList().ItemAt(0);
            if (source != nullptr && source->generator != nullptr) {
                auto rhythm = std::make_unique<PhraseController>();
                rhythm->CopyFrom(*source->generator);
                // The mapper keeps the default length of the rhythm it copies.
                if (PString(entry.name) != "Rhythm Mapper")
                    rhythm->defaultLength = -1;
                definition->rhythmController = std::move(rhythm);
            }
        }
        AddGenerator(definition.release());
    }
}

void PhraseDB::AddDefaultContent()
{
    // Phrase Container samples: each copy from the first of its three names found anywhere.
    DatabaseItem* container = FindItem("Phrase Container", kGeneratorsGroup);
    if (container != nullptr) {
        // DefinitionOf is used here instead of GetPhraseDef on purpose of order: GetPhraseDef
        // would spend the one-time laying of rhythms during construction, and the percussion
        // rhythms deferred further down would then stay unconfigured.
        PhraseController* controller = DefinitionOf(container)->generator.get();
        static constexpr const char* kSampleNames[2][3] = {
            {"Sample1", "PianoBasic05", "Generic Generator"},
            {"Sample2", "PianoBasic06", "Generic Generator"}};
        for (const auto& names : kSampleNames) {
            DatabaseItem* source = nullptr;
            for (const char* name : names) {
                // The first hit wins: "Sample1", then "PianoBasic05", then "Generic Generator".
                // The search is not limited to a group.
                if (source == nullptr)
                    source = FindItem(name);
            }
            if (source == nullptr || controller == nullptr)
                return; // without a sample the percussion tracks are not made either
            if (controller->phraseDefs == nullptr)
                controller->phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
            PhraseDef* original = DefinitionOf(source);
            // The pending entry points at the original's controller. If the copy were made first,
            // its own controller would have no entry and would never be configured.
            LayPendingRhythms(original); // the copy takes the rhythm as laid
            auto copy = std::make_unique<PhraseDef>();
            copy->CopyFrom(*original, true);
            // Generators are registered with length 0, which a copy inside the container replaces
            // with one 4/4 bar.
            if (copy->length == 0)
                copy->length = 1024;
            controller->phraseDefs->AddItem(copy.release()); // takes ownership
        }
    }

    DatabaseItem* percussion = FindItem("Percussion Generator", kGeneratorsGroup);
    PhraseController* controller =
        percussion != nullptr ? DefinitionOf(percussion)->generator.get() : nullptr;
    if (controller == nullptr)
        return;
    struct DefaultTrack {
        int16 pitch;
        int32 offset;
        const char* rhythm;
        const char* preset;
        int32 count;
        float emphasis;
    };
    static constexpr DefaultTrack kTracks[] = {
        {42, 0, "Rhythm Lab", "1/4 and 1/8 and 1/16", 10, 0.8f},
        {38, 128, "Subdivision", nullptr, 0, 0.0f},
        {36, 0, "Rhythm Lab", "1/4 and 1/8", 4, 0.7f},
    };
    auto tracks = std::make_unique<TObjectList<PhraseController::PercussionTrackInfo*>>();
    for (const DefaultTrack& entry : kTracks) {
        auto track = std::make_unique<PhraseController::PercussionTrackInfo>();
        track->note = entry.pitch;
        track->value = entry.offset;
        track->controller.reset(CreateRhythmControllerByName(entry.rhythm));
        if (entry.preset != nullptr) {
            // The entry is filed under the percussion definition because the track's controller
            // will live inside it. When that definition is freed, FreePayload finds the entry by
            // this key and removes it.
            DeferRhythm(percussion->payload != nullptr ? DefinitionOf(percussion) : nullptr,
                        track->controller.get(), entry.preset, entry.count, entry.emphasis);
        } else {
            track->controller->SetParamValue("mode", 1.0f);
            track->controller->SetParamValue("numsub", 3.0f);
        }
        // A positive length is used as it stands, so these tracks last 1024 ticks even when the
        // song is in 3/4.
        track->controller->defaultLength = 1024;
        tracks->AddItem(track.release()); // takes ownership
    }
    // Replaces the whole list at once, including any tracks the setup may have created.
    controller->percussionTracks = std::move(tracks);
}

// Takes ownership of the definition. When the group already has an item of that name, the item
// stays and gets the new payload, so its record and its place in the database survive; the hidden
// mark and the category are handled for new items only.
void PhraseDB::AddGenerator(PhraseDef* definition)
{
    if (definition == nullptr)
        return;
    const int32 group = GetGroupIndex(kGeneratorsGroup);
    DatabaseItem* existing = FindItemInGroup(definition->name.String(), group);
    if (existing != nullptr) {
        // Must run before the assignment: it deletes the old payload and clears the byte flags,
        // which would otherwise make the new definition be treated as a byte vector.
        FreePayload(existing);
        existing->flags |= kItemModified;
        existing->payload = definition;
        return;
    }
    auto* item = new DatabaseItem();
    item->flags = kItemNotSaved | kItemModified;
    item->group = group;
    item->name = definition->name;
    item->payload = definition;
    item->record = new PropertyRecord();
    for (const char* hidden : kHiddenNames) {
        if (definition->name == hidden)
            item->flags |= kItemHidden;
    }
    definition->category = kGeneratorsGroup;
    AddItem(item);
}

// Unlike payloads stored as bytes, the definition is parsed at once here, and a record that fails
// to load is dropped. The item's name is the normalised one, so lookups by name must use the slash
// spelling.
int32 PhraseDB::ReadBinaryItem(DatabaseItem* item, PBuffer* reader)
{
    if (item == nullptr || reader == nullptr)
        return kRecordDrop;
    auto definition = std::make_unique<PhraseDef>();
    if (definition->Load(*reader) != kOK)
        return kRecordDrop;
    NormaliseName(definition->name);
    // The prefix has 13 characters, so this matches names with exactly two more, such as
    // "FingerPicking07". Their notes lose bits 0x800 and 0x100.
    if (definition->name.StartsWith("FingerPicking") && definition->name.Length() == 15) {
        for (PhraseNoteEvent& event : definition->notes.events)
            event.flags &= ~uint32(0x900);
    }
    item->name = definition->name;
    item->ReleaseRecord();
    if (!definition->properties.IsEmpty()) {
        PropertyRecord read(definition->properties.String());
        // Every field named exactly so, however often: Remove would take only the first
        // key that begins with the name.
        read.RemoveFieldsWhere([](const char* key) {
            return CompareNoCase(key, "group") == 0 || CompareNoCase(key, "group2") == 0;
        });
        // Removing a key can leave text that reads back otherwise (an empty field that the
        // next read drops): the record is taken from its own text, so that what the entry
        // writes reads back the same.
        item->record = new PropertyRecord(read.CopyFields().String());
    }
    item->payload = definition.release();
    return kRecordKeep;
}

void PhraseDB::WriteBinaryItem(DatabaseItem* item, PBuffer* writer)
{
    if (item == nullptr || writer == nullptr || item->payload == nullptr)
        return;
    // A successful GetPhraseDef replaces the bytes with the parsed definition and clears the
    // flags, which is what makes the cast further down valid.
    if ((item->flags & (kPhrasePayloadRaw | kPhrasePayloadCompressed)) != 0) {
        // Written as the parsed definition: an unreadable payload is not written at all.
        PhraseDef* definition = GetPhraseDef(item);
        if (definition == &SharedEmptyDef())
            return;
    }
    auto* definition = static_cast<PhraseDef*>(item->payload);
    // The item's record is the current copy of the properties, so it overwrites the text held in
    // the definition before saving.
    if (item->record != nullptr)
        definition->properties = item->record->CopyFields();
    definition->Save(*writer);
}

// The payload pointer has no type of its own; the flag bits decide which type is deleted. The
// pending rhythms of a definition are erased before it goes, since their pointers lead into it and
// a later laying would write to freed memory.
void PhraseDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr || item->payload == nullptr)
        return;
    if ((item->flags & (kPhrasePayloadRaw | kPhrasePayloadCompressed)) != 0) {
        delete static_cast<BytesPayload*>(item->payload);
    } else {
        auto* definition = static_cast<PhraseDef*>(item->payload);
        std::erase_if(fPendingRhythms, [definition](const PendingRhythm& pending) {
            return pending.definition == definition;
        });
        delete definition;
    }
    item->payload = nullptr;
    item->flags &= uint8(~(kPhrasePayloadRaw | kPhrasePayloadCompressed));
}

// Copies the bytes, so the caller keeps its buffer. The data must not lie inside the item's
// present payload, which is freed before the copy. Because freeing clears both flags, exactly one
// of them is set afterwards. A size of zero or less stores an empty payload.
void PhraseDB::SetBytesPayload(DatabaseItem* item, const uint8* data, int32 size, bool compressed)
{
    if (item == nullptr)
        return;
    FreePayload(item);
    item->payload = new BytesPayload(data, data + (size > 0 ? size : 0));
    item->flags |= compressed ? kPhrasePayloadCompressed : kPhrasePayloadRaw;
}

// The entry point for code that needs a finished definition: rhythms are configured first, then
// the item is resolved. The result is never null and belongs to the database, so it ends when the
// item's payload is freed or replaced.
PhraseDef* PhraseDB::GetPhraseDef(DatabaseItem* item)
{
    EnsureRhythmsLaid();
    return DefinitionOf(item);
}

int32 PhraseDB::CountPendingRhythms() const
{
    return int32(fPendingRhythms.size());
}

// Without a configure function the request is dropped rather than kept, and the controller stays
// as it was created.
void PhraseDB::DeferRhythm(PhraseDef* definition, PhraseController* controller, const char* preset,
                           int32 count, float emphasis)
{
    if (definition == nullptr || controller == nullptr || GetRhythmLabConfigure() == nullptr)
        return;
    fPendingRhythms.push_back({definition, controller, preset, count, emphasis});
}

// Null means all entries; otherwise just those of one definition are configured and removed. The
// configuring happens inside the erase predicate, so a configure function must not add or remove
// pending entries while this runs.
void PhraseDB::LayPendingRhythms(const PhraseDef* only)
{
    const RhythmLabConfigureFunction configure = GetRhythmLabConfigure();
    std::erase_if(fPendingRhythms, [only, configure](const PendingRhythm& pending) {
        if (only != nullptr && pending.definition != only)
            return false;
        if (configure != nullptr)
            configure(*pending.controller, pending.preset, pending.count, pending.emphasis);
        return true;
    });
}

// Threads arriving together wait until the first has finished laying, so none sees a
// half-configured rhythm. The step runs once per database; entries added later need an explicit
// LayPendingRhythms.
void PhraseDB::EnsureRhythmsLaid()
{
    std::call_once(fRhythmsLaid, [this]() { LayPendingRhythms(nullptr); });
}

PhraseDef* PhraseDB::DefinitionOf(DatabaseItem* item)
{
    bool held = false;
    // Looks for the pointer among the held items before reading through it, so a pointer to an
    // item no longer in the database gives the empty definition. The search is linear in the
    // number of items.
    for (int32 i = 0; item != nullptr && i < CountItems() && !held; i++)
        held = ItemAt(i) == item;
    if (!held || item->payload == nullptr)
        return &SharedEmptyDef();
    const uint8 kind = item->flags & (kPhrasePayloadRaw | kPhrasePayloadCompressed);
    if (kind == 0)
        return static_cast<PhraseDef*>(item->payload);
    const auto* bytes = static_cast<BytesPayload*>(item->payload);
    std::unique_ptr<PhraseDef> parsed = ParsePayload(*bytes, kind == kPhrasePayloadCompressed);
    if (parsed == nullptr)
        return &SharedEmptyDef(); // the bytes stay as they were
    // Parsing has finished by now, which matters because this call deletes the bytes it read from.
    // It also clears the flags, so the next call takes the short way out above.
    FreePayload(item);
    item->payload = parsed.release();
    return static_cast<PhraseDef*>(item->payload);
}

// Answers four computed keys and returns false for others. A true result may still come with empty
// text: a generator of length 0 has no fixed length to show.
bool PhraseDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    if (item == nullptr || key == nullptr || out == nullptr || outSize <= 0 ||
        item->payload == nullptr)
        return false;
    const PString name(key);
    if (name != "phrasekind" && name != "namewithlength" && name != "lengthbeats" &&
        name != "length")
        return false;
    // Length and flags do not depend on the default rhythms, so this avoids laying them. It can
    // still parse a byte payload and replace it in the item.
    const PhraseDef* definition = DefinitionOf(item);
    const int32 length = definition->length;
    // The generator rows that become database items carry this bit.
    const bool generated = (definition->flags & 0x100) != 0;
    PString text;
    if (name == "phrasekind") {
        if (generated)
            text = "1";
        else
            text =
                std::strstr(SourcePath(item->sourceFile), "Phrases.qvPHRS") != nullptr ? "2" : "4";
    } else if (name == "namewithlength") {
        text = item->name;
        if (!generated || length > 0)
            text = PString::Format("%s  [c:00340000](%s)", item->name.String(),
                                   FormatPhraseLength(length).String());
    } else if (name == "lengthbeats") {
        if (!(generated && length == 0))
            text = FormatPhraseLength(length);
    } else if (!(generated && length == 0)) {
        // Whole quarters, rounded down: 1024 gives 4 and 384 gives 1, where "lengthbeats" shows
        // "3/8".
        text = PString::Format("%d", length >> 8);
    }
    // Longer text is cut to fit and still terminated, which the check for a positive size at the
    // top makes possible.
    std::snprintf(out, size_t(outSize), "%s", text.String());
    return true;
}
