// The registration table of the built-in generators, the setups the generator folders hand
// in, the rhythm generator list and the lookups by name that the phrase model reaches
// through its PhraseRegistry.
//
// What is delicate: the table's order is the order of the rhythm generator list and of the
// "Generators" group, which stored documents and the rhythm maker rely on; and the lookups
// must give the phrase model copies (or borrowed constant controllers) only, never the
// registered definitions themselves.

#include "generators/GeneratorRegistry.h"

#include <memory>

#include "framework/PString.h"
#include "framework/Status.h"
#include "framework/TObjectList.h"
#include "generators/PhraseDB.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"
#include "phrase/SongContext.h"

namespace {

// Keeps the tables and lookups through which the built-in generators are created and found.
// Start-up code first stores setup functions by table row and chunk functions by tag; PhraseDB
// then walks the rows, runs each setup and passes the finished rhythm definitions back through
// AddRhythmGenerator. The lookups search that rhythm list or the phrase database, and
// RegisterGeneratorLookups installs thin adapters over them for the phrase model. The second half
// works out how many ticks a rhythm fills and builds the "Manual Editing" rhythm from stored
// notes. The tables and the list are process-wide and carry no lock, so they must be filled before
// anything reads them.
constexpr uint32 kRhythmFlags = 0x100080;
constexpr uint32 kRhythmWideFlags = 0x100880;
// This set and the four below include bit 0x100, which PhraseDB::GetProperty tests to tell
// generators from plain phrases; the two rhythm sets above leave it clear. In the table, bit 0x40
// goes with a default rhythm: rows that have it name a rhythmPreset or a copyOf, and the other
// rows name neither. Keep the two in step when adding a row.
constexpr uint32 kChordFlags = 0x100B40;
constexpr uint32 kWithRhythmFlags = 0x100340;
constexpr uint32 kMelodyFlags = 0x100348;
constexpr uint32 kNoRhythmFlags = 0x100300;
constexpr uint32 kMorpherFlags = 0x10D300;

// clang-format off
constexpr GeneratorRow kRows[kGeneratorRowCount] = {
    {"Rhythm Lab", kRhythmFlags, true, true, 0x20000, nullptr, 0, 0.5f, nullptr},
    {"Clave Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Schillinger's Interference", kRhythmWideFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Subdivision", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Polyrhythm", kRhythmWideFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Generic Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Probabilistic Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Euclidean Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Smooth Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Modern Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Modern Random Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Modern Irregular Rhythm", kRhythmFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Modern Rhythm Patterns", kRhythmFlags, true, true, 0x20000, nullptr, 0, 0.5f, nullptr},
    {"Retro Rhythm", kRhythmFlags, true, true, 0x20000, nullptr, 0, 0.5f, nullptr},
    {"Simple Divisions", kRhythmWideFlags, true, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Toggle Divisions", kRhythmWideFlags, true, true, 0, nullptr, 0, 0.5f, nullptr},
    {"Follow Track", kRhythmWideFlags, true, true, 0x8000, nullptr, 0, 0.5f, nullptr},
    {"Chord Generator", kChordFlags, false, true, 0, "1/4 and 1/8 accented in 4/4", 4, 1.0f, nullptr},
    {"Generic Generator", kWithRhythmFlags, false, false, 0, "1/4 and 1/8 and 1/16", 6, 0.6f, nullptr},
    {"Bass Generator", kWithRhythmFlags, false, false, 0, "1/4 and 1/8", 4, 0.5f, nullptr},
    {"Phrase Morpher", kMorpherFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Phrase Container", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Percussion Generator", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Motive Generator", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Fingerpicking Generator", kWithRhythmFlags, false, false, 0, "1/8 and 1/16", 0, 1.0f, nullptr},
    {"Random Melody Generator", kMelodyFlags, false, false, 0, "1/4 and 1/8 and 1/16", 6, 0.6f, nullptr},
    {"Melody Generator", kMelodyFlags, false, false, 0, "1/4 and 1/8 and 1/16", 6, 0.6f, nullptr},
    {"Melody Generator v2", kMelodyFlags, false, false, 0, "1/4 and 1/8 and 1/16", 6, 0.6f, nullptr},
    {"Dyads Run Generator", kChordFlags, false, false, 0, "1/4 and 1/8", 5, 0.5f, nullptr},
    {"Piano Run Generator", kChordFlags, false, false, 0, "1/4 and 1/8 and 1/16", 0, 0.6f, nullptr},
    {"Strings Staccato Generator", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Arpeggiator", kWithRhythmFlags, false, false, 0, "1/16", 0, 0.5f, nullptr},
    {"Rest", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Ostinato Generator", kWithRhythmFlags, false, false, 0, "1/16", 0, 0.5f, nullptr},
    {"MIDI Transformer", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
    {"Markov Melody Generator", kWithRhythmFlags, false, false, 0, nullptr, 0, 0.5f, "Subdivision"},
    {"Piano Chord Pattern Generator", kChordFlags, false, false, 0, "1/4 and 1/8 and 1/16", 8, 1.0f, nullptr},
    {"Strum Pattern Generator", kWithRhythmFlags, false, false, 0, nullptr, 0, 0.5f, "Subdivision"},
    {"Modern Chord Pattern Generator", kWithRhythmFlags, false, false, 0, nullptr, 0, 0.5f, "Modern Rhythm"},
    {"Rhythm Mapper", kWithRhythmFlags, false, false, 0, nullptr, 0, 0.5f, "Simple Divisions"},
    {"Random Note Generator", kNoRhythmFlags, false, false, 0, nullptr, 0, 0.5f, nullptr},
};
// clang-format on

GeneratorSetupFunction sSetups[kGeneratorRowCount] = {};
// While this is null, PhraseDB::DeferRhythm drops its requests, so it has to be set before the
// PhraseDB is constructed.
RhythmLabConfigureFunction sConfigureRhythmLab = nullptr;

// The list is built on first call rather than at load time, so callers in other source files do
// not depend on the order in which statics are initialised.
TObjectList<PhraseDef*>& RhythmList()
{
    static TObjectList<PhraseDef*> list; // process-wide; filled at start-up, never emptied
    return list;
}

// ---- the phrase model's registry entries ----

int32 FindGeneratorForModel(const char* name, PhraseDef& target)
{
    // The address is never null here, so a successful lookup always fills the target with a copy.
    return FindGeneratorPhraseDef(name, &target);
}

// The controller is borrowed from the rhythm list, which owns it. It stays usable until
// ResetGeneratorRegistry empties the list, and the model must copy it before changing anything.
const PhraseController* FindRhythmGeneratorForModel(const char* name)
{
    const PhraseDef* definition = FindNamedEntry(name);
    return definition != nullptr ? definition->generator.get() : nullptr;
}

// Without a source list the controller starts with a cleared note list.
void InitManualEditingForModel(PhraseController& controller)
{
    InitManualEditing(controller, nullptr);
}

int32 MeasureForModel(uint32 tag, const uint8* data, int32 size)
{
    // A tag without a slot and a slot without a function both end as -1, the same answer a measure
    // gives for data it cannot read.
    const PhraseRegistryChunkMeasure measure = GetChunkMeasure(tag);
    return measure != nullptr ? measure(data, size) : -1;
}

// The apply step of "Manual Editing". It replaces the instance's rhythm notes with the notes
// stored in the controller, after refreshing the length of the instance's rhythm controller.
// GetRhythmNotes reads the length from the controller passed in, so the refreshed length takes
// effect in this run when that is the same object; the length must therefore be set first.
void GenerateManualEditing(PhraseController* controller, const PhraseApplyTarget& target,
                           SongContext* context, uint32 flags)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(-1);
    if (instance.definition.rhythmController != nullptr)
        instance.definition.rhythmController->length =
            GetGenerateLength(*controller, instance, context);
    GetRhythmNotes(*controller, rhythm);
}

PhraseRegistryChunkMeasure sMeasures[3] = {}; // 'Melo', "KRAM", "RpuS"
// MeasureSlot gives the index for both arrays. A new chunk kind needs a new case there and a
// larger size for both arrays.
PhraseRegistryChunkReseed sReseeds[3] = {};   // the same slots

int32 MeasureSlot(uint32 tag)
{
    if (tag == kMelodySettingsTag)
        return 0;
    if (tag == kMarkovStateTag)
        return 1;
    if (tag == kRhythmPatternTag)
        return 2;
    return -1;
}

// Does nothing for a tag without a slot or without a handler, so such a chunk keeps its stored
// seeds.
void ReseedForModel(PhraseStoredChunk& chunk)
{
    const int32 slot = MeasureSlot(chunk.tag);
    if (slot >= 0 && sReseeds[slot] != nullptr)
        sReseeds[slot](chunk);
}

} // namespace

// Clamps instead of failing: index -3 gives the first row and 41 gives row 40, the last. A caller
// that must notice a bad index has to check it beforehand.
const GeneratorRow& GeneratorRowAt(int32 index)
{
    return kRows[index < 0 ? 0 : (index >= kGeneratorRowCount ? kGeneratorRowCount - 1 : index)];
}

int32 FindGeneratorRow(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int32 i = 0; i < kGeneratorRowCount; i++) {
        // The PString makes this a comparison of text; two plain char pointers would be compared
        // by address.
        if (PString(kRows[i].name) == name)
            return i;
    }
    return -1;
}

// A later call for the same name replaces the earlier setup, and a null setup makes
// RegisterGenerators skip the row again. The PhraseDB constructor reads the setups, so a change
// made after it has run does not alter that database.
bool SetGeneratorSetup(const char* name, GeneratorSetupFunction setup)
{
    const int32 row = FindGeneratorRow(name);
    if (row < 0)
        return false;
    sSetups[row] = setup;
    return true;
}

// Null has two meanings here, a row out of range or a row whose setup has not been handed in.
GeneratorSetupFunction GetGeneratorSetup(int32 row)
{
    return row >= 0 && row < kGeneratorRowCount ? sSetups[row] : nullptr;
}

void SetRhythmLabConfigure(RhythmLabConfigureFunction configure)
{
    sConfigureRhythmLab = configure;
}

RhythmLabConfigureFunction GetRhythmLabConfigure()
{
    return sConfigureRhythmLab;
}

// Unknown tags are ignored without a report, and a null function withdraws an earlier one.
void SetChunkMeasure(uint32 tag, PhraseRegistryChunkMeasure measure)
{
    const int32 slot = MeasureSlot(tag);
    if (slot >= 0)
        sMeasures[slot] = measure;
}

PhraseRegistryChunkMeasure GetChunkMeasure(uint32 tag)
{
    const int32 slot = MeasureSlot(tag);
    return slot >= 0 ? sMeasures[slot] : nullptr;
}

void SetChunkReseed(uint32 tag, PhraseRegistryChunkReseed reseed)
{
    const int32 slot = MeasureSlot(tag);
    if (slot >= 0)
        sReseeds[slot] = reseed;
}

// The list owns its definitions, so pointers obtained from FindNamedEntry or the rhythm lookup
// must not be kept past this call. The adapters installed in the phrase model's registry stay in
// place; afterwards they find an empty rhythm list and no chunk functions.
void ResetGeneratorRegistry()
{
    for (GeneratorSetupFunction& setup : sSetups)
        setup = nullptr;
    for (PhraseRegistryChunkMeasure& measure : sMeasures)
        measure = nullptr;
    for (PhraseRegistryChunkReseed& reseed : sReseeds)
        reseed = nullptr;
    sConfigureRhythmLab = nullptr;
    RhythmList().MakeEmpty();
}

void RegisterGeneratorLookups()
{
    // Starts from the current registry and writes it back, so entries that are not assigned below
    // keep their values.
    PhraseRegistry registry = GetPhraseRegistry();
    registry.findGenerator = FindGeneratorForModel;
    registry.findRhythmGenerator = FindRhythmGeneratorForModel;
    registry.initManualEditing = InitManualEditingForModel;
    registry.measureChunk = MeasureForModel;
    registry.reseedChunk = ReseedForModel;
    SetPhraseRegistry(registry);
}

// ---- the rhythm generator list and the lookups ----

const TList<PhraseDef*>& RhythmGeneratorList()
{
    return RhythmList();
}

// Duplicate names are not rejected. FindNamedEntry stops at the first match, so a later definition
// of the same name is listed but not found by name.
void AddRhythmGenerator(PhraseDef* definition)
{
    if (definition != nullptr)
        RhythmList().AddItem(definition);
}

// Returns the registered definition itself, not a copy. Code that wants to change it must copy it
// first, as CreateRhythmControllerByName does with the controller.
PhraseDef* FindNamedEntry(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const TList<PhraseDef*>& list = RhythmList();
    for (int32 i = 0; i < list.Count(); i++) {
        PhraseDef* definition = list.ItemAt(i);
        if (CompareNoCase(definition->name.String(), name) == 0)
            return definition;
    }
    return nullptr;
}

PhraseController* CreateRhythmControllerByName(const char* name)
{
    auto controller = std::make_unique<PhraseController>();
    const bool manual = name == nullptr || name[0] == '\0' ||
                        CompareNoCase(name, "Manual Editing") == 0;
    const PhraseDef* entry = manual ? nullptr : FindNamedEntry(name);
    // An unknown name and an entry without a generator both fall back to "Manual Editing", which
    // is why the result is never null.
    if (entry != nullptr && entry->generator != nullptr)
        controller->CopyFrom(*entry->generator);
    else
        InitManualEditing(*controller, nullptr);
    return controller.release();
}

// On failure the output is left untouched. Passing null for it turns the call into a plain test
// for existence.
int32 FindGeneratorPhraseDef(const char* name, PhraseDef* out)
{
    PhraseDB* database = GetPhraseDB();
    if (database == nullptr || name == nullptr)
        return -1;
    const char* lookup = PString(name) == "LineGen" ? "Line" : name;
    DatabaseItem* item = database->FindItem(lookup, kGeneratorsGroup);
    if (item == nullptr)
        return -1;
    // GetPhraseDef configures postponed default rhythms before it returns, so the copy already
    // contains them.
    if (out != nullptr)
        out->CopyFrom(*database->GetPhraseDef(item), true);
    return 0;
}

// ---- lengths and the "Manual Editing" rhythm ----

int32 GetGenerateLength(const PhraseController& controller, PhraseInstance& instance,
                        const SongContext* context)
{
    int32 base = 0;
    // A linked instance takes its length from its root. An unlinked one fills its cache from the
    // definition the first time, so this call can modify the instance, and a later change of the
    // definition's length is not seen while the cache is non-zero.
    if (instance.linked != nullptr) {
        base = instance.GetRootLength();
    } else {
        if (instance.cachedLength == 0)
            instance.cachedLength = instance.definition.length;
        base = instance.cachedLength;
    }
    if (base == 0)
        base = instance.definition.rhythmNotes.length;

    const int32 own = controller.defaultLength;
    if (own > 0)
        return own;
    if (own == 0)
        return base;
    // Widened before negating, because the lowest int32 has no positive counterpart; the products
    // below also need the room.
    const int64 bars = -int64(own);
    int64 ticks = bars * 1024;
    if (context != nullptr) {
        const int32 numerator = context->signature & 0xFF;
        const int32 denominator = (context->signature >> 8) & 0xFF;
        // Fallback for an unusable signature, one quarter note of 256 ticks per bar.
        ticks = bars * 256;
        if (numerator >= 1 && numerator <= 16) {
            switch (denominator) {
            case 1:
            case 2:
            case 4:
            case 8:
            case 16:
                // A whole note is 1024 ticks, so the division gives the ticks of one beat. For 7/8
                // and a default length of -2 this is 2 * 7 * 128 = 1792; for 4/4 and -1 it is 1 *
                // 4 * 256 = 1024. The accepted denominators divide 1024 without remainder.
                ticks = bars * numerator * (1024 / denominator);
                break;
            default:
                break;
            }
        }
    }
    return ClampTick(ticks);
}

// Can be run again on a controller already in use: old parameters are freed first, so "snap" is
// not added twice. The source must not be the controller's own note list, because that list is
// destroyed before the copy is made.
void InitManualEditing(PhraseController& controller, const PhraseNoteList* source)
{
    controller.name = "Manual Editing";
    controller.FreeParams();
    controller.notes = std::make_unique<PhraseNoteList>();
    if (source != nullptr)
        *controller.notes = *source;
    else
        controller.notes->Clear(0);
    PhraseControllerParam* snap = controller.AddParam();
    snap->key = "snap";
    snap->label = "Snap|1/4|1/8|1/16|1/32|1/64";
    snap->flags = 0x41;
    snap->kind = 57;
    snap->spec.kind = 3;
    // The label offers five choices after its title, so the highest zero-based index is 4.
    snap->maximum = 4.0f;
    snap->value = 0.0f;
    controller.apply = GenerateManualEditing;
}

void GetRhythmNotes(const PhraseController& controller, PhraseNoteList& out)
{
    out.Clear(-1);
    // The computed length wins, then a positive default length. A negative default counts bars and
    // cannot be resolved without a signature, so it becomes 0 here and the length is taken from
    // the notes below.
    out.length = controller.length != 0 ? controller.length
                                        : (controller.defaultLength > 0 ? controller.defaultLength
                                                                        : 0);
    int32 end = 0;
    if (controller.notes != nullptr) {
        for (const PhraseNoteEvent& source : controller.notes->events) {
            // Works on a copy, so the stored notes keep their pitch, velocity and offset data;
            // what goes out is reduced to a neutral rhythm event.
            PhraseNoteEvent event = source;
            event.timingOffset = 0;
            event.flags = kNoteGeneratedRhythm;
            event.noteIndex = 0;
            event.scaleSteps = 0;
            event.semitones = 0;
            event.octave = 0;
            event.velocityFactor = 1.0f;
            end = std::max(end, event.End());
            out.AddEvent(event);
        }
    }
    // Rounds the end of the last note up to a whole quarter: 700 gives 955 / 256 = 3 and so 768,
    // while 768 stays 768. With no notes the length remains 0.
    if (out.length == 0)
        out.length = ClampTick((int64(end) + 255) / 256 * 256);
}

// Tries the coarsest unit first: 1024 gives "4/4", 384 gives "3/8" and 192 gives "3/16". Lengths
// that are no multiple of 64 are cut down, so 100 reads "1/16".
PString FormatPhraseLength(int32 ticks)
{
    PString text;
    if (ticks < 0) {
        text = "---";
    } else if (ticks < 64) {
        text = "0";
    } else if (ticks % 256 == 0) {
        text = PString::Format("%d/4", ticks / 256);
    } else if (ticks % 128 == 0) {
        text = PString::Format("%d/8", ticks / 128);
    } else {
        text = PString::Format("%d/16", ticks / 64);
    }
    return text;
}
