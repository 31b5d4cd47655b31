// GeneratorRegistry.h — where the built-in generators are made and found by name: the fixed
// registration table, the process-wide rhythm generator list, the lookups, the length every
// rhythm generator fills, and the "Manual Editing" rhythm.
//
// Start-up. The generator folders above this one (generators/rhythm, ...) hand their setup
// functions in by name with SetGeneratorSetup; then the plug-in's database start-up calls
// RegisterGeneratorLookups, which fills the phrase model's PhraseRegistry (phrase/
// PhraseRegistry.h), and constructs the PhraseDB, whose RegisterGenerators walks the table
// in its fixed order. A row whose generator has no setup yet is skipped: phrases naming it
// keep their stored chunks, and it joins the table once its folder hands its setup in.
//
// Threads: everything here is set up once on the editing thread before editing begins and
// read without a lock afterwards. The apply steps of the generators allocate, write their
// controller's stored state and draw from what a null random context means: they run on the
// editing thread, where that is the process-wide state, or on a render worker, which renders
// inside a RandomContextScope of its own (framework/Random.h, song/EventWindowWorker.h) and
// so never touches the process-wide state; never on the audio thread.
#pragma once

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
class SongContext;
struct PhraseStoredChunk;

// A generator's setup: names the controller, adds its parameters, sets flags and apply.
using GeneratorSetupFunction = void (*)(PhraseController& controller);
// Sets preset, note count and emphasis of a "Rhythm Lab" controller (a default rhythm).
using RhythmLabConfigureFunction = void (*)(PhraseController& controller, const char* preset,
                                            int32 noteCount, float emphasis);

// One row of the registration table.
struct GeneratorRow {
    const char* name;
    uint32 definitionFlags;
    bool rhythm;              // a rhythm generator (list only) or a phrase generator
    bool inlineSetup;         // the registry adds the parameters itself
    uint32 controllerFlags;   // set by the registry
    // Default rhythm of a phrase generator: a "Rhythm Lab" preset, or a rhythm generator to
    // copy (copyOf), or neither.
    const char* rhythmPreset;
    int32 rhythmCount;
    float rhythmEmphasis;
    const char* copyOf;
};

constexpr int32 kGeneratorRowCount = 41;
constexpr int32 kRhythmGeneratorRowCount = 17;
const GeneratorRow& GeneratorRowAt(int32 index); // 0 .. kGeneratorRowCount - 1
int32 FindGeneratorRow(const char* name);        // exact name; -1 when none

// Setups handed in by the generator folders (start-up, before the PhraseDB is made).
// False for a name the table does not hold.
bool SetGeneratorSetup(const char* name, GeneratorSetupFunction setup);
GeneratorSetupFunction GetGeneratorSetup(int32 row);
void SetRhythmLabConfigure(RhythmLabConfigureFunction configure);
// The byte length of a whole generator chunk ('Melo', "KRAM", "RpuS") at `data`, or -1;
// handed in by the folder that reads that chunk. A chunk nobody measures fails its load.
using PhraseRegistryChunkMeasure = int32 (*)(const uint8* data, int32 size);
void SetChunkMeasure(uint32 tag, PhraseRegistryChunkMeasure measure);
PhraseRegistryChunkMeasure GetChunkMeasure(uint32 tag);
// Gives the seeds kept inside a stored generator chunk of that kind fresh values (what a
// reseed of the controller holding it asks for); handed in by the same folder. A chunk nobody
// reseeds keeps its seeds.
using PhraseRegistryChunkReseed = void (*)(PhraseStoredChunk& chunk);
void SetChunkReseed(uint32 tag, PhraseRegistryChunkReseed reseed);
RhythmLabConfigureFunction GetRhythmLabConfigure();
// Forgets every setup and empties the rhythm generator list (tests).
void ResetGeneratorRegistry();

// Fills the phrase model's registry with the lookups below. Called once at start-up by the
// plug-in's database start-up, as the databases register into MusicLookup.
void RegisterGeneratorLookups();

// The process-wide rhythm generator list, in registration order; it owns its definitions.
const TList<PhraseDef*>& RhythmGeneratorList();
void AddRhythmGenerator(PhraseDef* definition); // takes it over

// The rhythm generator of `name` (ASCII case ignored), or null.
PhraseDef* FindNamedEntry(const char* name);
// A new controller copied from the rhythm generator of `name`, or "Manual Editing" when
// there is none (also for "Manual Editing" itself); never null, owned by the caller.
PhraseController* CreateRhythmControllerByName(const char* name);
// 0 with `out` (when given) a copy of the phrase generator `name` ("LineGen" is "Line"),
// -1 when the phrase database holds none or none is registered.
int32 FindGeneratorPhraseDef(const char* name, PhraseDef* out);

// The ticks a rhythm generator fills: the controller's own length when positive; 0: the
// instance's length; -N: N bars of the song's signature (-N quarter notes when the signature
// is none of 1..16 over 1, 2, 4, 8, 16; -N whole notes without a song context).
int32 GetGenerateLength(const PhraseController& controller, PhraseInstance& instance,
                        const SongContext* context);

// "Manual Editing": the stored notes as the rhythm.
void InitManualEditing(PhraseController& controller, const PhraseNoteList* source);
void GetRhythmNotes(const PhraseController& controller, PhraseNoteList& out);

// "---" for negative lengths, "0" below 64, then quarters, eighths or sixteenths.
PString FormatPhraseLength(int32 ticks);
