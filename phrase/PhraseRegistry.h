// PhraseRegistry.h — how the phrase model reaches the generators and variations above it.
//
// Loading a stored phrase names its generator, its rhythm generator and the variations of
// its instances, and the loader must find the registered controller of each name to read
// the stored values into (a stored controller only fills in what its setup made). The
// generator registry and the variation database are built from this folder's types, so the
// model cannot call them: they fill a PhraseRegistry at start-up, as the databases fill
// MusicLookup (music/MusicLookup.h).
//
// Until then (and in tests that register nothing) no name is registered. That is safe: a
// controller whose name nobody registered is kept as it was stored, its "lrtc" bytes held
// and written back unchanged, and the name is reported (PhraseLoadReport); the definition or
// instance that holds it loads and keeps its notes. The chunks that only the generator
// subsystems can read ('Melo', "KRAM", "RpuS") are likewise kept as stored bytes, which
// needs their length: measureChunk gives it. Without it a controller holding one of them
// cannot be read and its load fails cleanly.
//
// Threads: register once at start-up, before editing begins; read without a lock. Whatever
// the functions hand out is borrowed from the registry.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class PBuffer;
class PhraseController;
class PhraseDef;
struct PhraseStoredChunk;

struct PhraseRegistry {
    // The registered generator definition of `name` in the phrase database's "Generators"
    // group ("LineGen" reads as "Line"): 0 with `target` made a copy of it with its
    // controllers (PhraseDef::CopyFrom), or -1 when there is none (target untouched).
    int32 (*findGenerator)(const char* name, PhraseDef& target) = nullptr;

    // The generator controller of the rhythm generator of `name` in the rhythm generator
    // list, names compared without regard to ASCII case; null when there is none.
    const PhraseController* (*findRhythmGenerator)(const char* name) = nullptr;

    // Sets `out` up as the registered variation of `name` after the legacy renames
    // ("Drum Accents 8ths&16ths" is "Accents 4ths/8ths/16ths"): 0, or -1 when the name is
    // not registered (out untouched).
    int32 (*mapVariation)(const char* name, PhraseController& out) = nullptr;

    // Sets a controller up as the "Manual Editing" rhythm controller. Null: the fallback
    // gives it the name, a "snap" parameter and an empty note list, and no apply callback.
    void (*initManualEditing)(PhraseController& controller) = nullptr;

    // The byte length of the 'Melo', "KRAM" or "RpuS" chunk (`tag`) at the start of `data`
    // (`size` bytes readable), or -1 when no whole chunk of that kind is there.
    int32 (*measureChunk)(uint32 tag, const uint8* data, int32 size) = nullptr;

    // Gives the random states kept inside a stored 'Melo', "KRAM" or "RpuS" chunk fresh
    // seeds, rewriting its bytes; a chunk it cannot read is left as it is. Editing side only:
    // the seeds come from the process-wide state. Null: stored chunks keep their seeds.
    void (*reseedChunk)(PhraseStoredChunk& chunk) = nullptr;
};

// Replaces the whole table; entries left null fall back as above.
void SetPhraseRegistry(const PhraseRegistry& registry);
const PhraseRegistry& GetPhraseRegistry();

// What a load kept without understanding it: the names of controllers nobody registered
// (generators, rhythm generators, variations; each once, in the order met) and the count of
// generator-subsystem chunks held as bytes. Loads append; the caller empties it.
struct PhraseLoadReport {
    TArray<PString> unresolvedNames;
    int32 keptChunks = 0;

    void AddUnresolvedName(const char* name); // once per name
    bool IsEmpty() const { return unresolvedNames.IsEmpty() && keptChunks == 0; }
};

// The lookups with their fallbacks, for the model's own use.
int32 FindRegisteredGenerator(const char* name, PhraseDef& target); // -1 without a registry
const PhraseController* FindRegisteredRhythmGenerator(const char* name);
int32 MapRegisteredVariation(const char* name, PhraseController& out);
void InitManualEditingController(PhraseController& controller);
int32 MeasureGeneratorChunk(uint32 tag, const uint8* data, int32 size); // -1 without one
void ReseedGeneratorChunk(PhraseStoredChunk& chunk);                    // nothing without one

// Tags of the chunks that only the generator subsystems read.
constexpr uint32 kMelodySettingsTag = 'Melo';    // bytes "oleM"
constexpr uint32 kMarkovStateTag = 0x4D41524B;   // bytes "KRAM"
constexpr uint32 kRhythmPatternTag = 0x53757052; // bytes "RpuS"
