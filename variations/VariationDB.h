// VariationDB.h — the registry of the built-in variations.
//
// A variation is a PhraseController filled in by a setup routine: name, help, flag word,
// category (PhraseController::group), parameters and an apply callback. The built-ins are
// made once at database start-up, in a fixed order, and kept here as prototypes; an
// instance that uses one copies the prototype (PhraseController::CopyFrom) and never frees
// it. Nothing is ever read from or written to a file.
//
// Threads: built and registered once at start-up, before editing begins; read without a
// lock afterwards.
#pragma once

#include "database/Database2.h"
#include "framework/Types.h"

class PhraseController;
struct PhraseRegistry;

// Variation flag bits the built-ins set (PhraseController::flags).
constexpr uint32 kVariationWalksWindow = 0x1;            // applied over a track window itself
constexpr uint32 kVariationTrackTarget = 0x2;            // set by the track renderer only
constexpr uint32 kVariationTrackBuiltIn = 0x4;           // "Expression", "Audio Gain"
constexpr uint32 kVariationAudioGain = 0x10;             // "Audio Gain"
constexpr uint32 kVariationLimitsRange = 0x20;           // "Limit Note Range"
constexpr uint32 kVariationAddsNotes = 0x40;             // joins or spreads chord notes
constexpr uint32 kVariationRecomputeRange = 0x2000;      // track range again afterwards
constexpr uint32 kVariationNeedsNext = 0x4000;           // needs the following phrase
constexpr uint32 kVariationReadsTrack = 0x8000;          // reads another track
constexpr uint32 kVariationLate = 0x200000;              // after pitches are resolved
constexpr uint32 kVariationVelocity = 0x400000;          // velocity-like
constexpr uint32 kVariationResolvePitches = 0x80000000u; // pitches again afterwards

// Categories (PhraseController::group of a variation).
enum VariationCategory : int32 {
    kVariationCategoryAudio = 0,
    kVariationCategoryPitch = 1,
    kVariationCategoryTiming = 2,
    kVariationCategoryVelocity = 3,
    kVariationCategoryStructure = 4,
    kVariationCategoryEcho = 5,
};

// Fills a freshly constructed controller; null for a variation its registration sets up.
using VariationSetup = void (*)(PhraseController& controller);

// One built-in: its shown name, category, flag word and setup routine.
struct BuiltInVariation {
    const char* name;
    int32 category;
    uint32 flags;
    VariationSetup setup;
};

constexpr int32 kBuiltInVariationCount = 46;
// The built-ins in registration order (VariationTable.cpp).
extern const BuiltInVariation kBuiltInVariations[kBuiltInVariationCount];

class VariationDB : public Database2 {
public:
    // `folder` is the database folder start-up passes; nothing is loaded from it.
    explicit VariationDB(const char* folder = "");
    ~VariationDB() override; // frees every prototype

    // Creates every built-in in table order: a new controller, its name, category and flags,
    // then its setup when it has one (which may set them again), then AddBuiltIn.
    void RegisterVariations();
    // Wraps the controller in a not-saved item and appends it; the item owns it from then
    // on. Null does nothing.
    void AddBuiltIn(PhraseController* controller);
    // The prototype of `name` after the legacy renames, compared exactly: 0 with *out set,
    // or -1 (out untouched) when no item matches.
    int32 FindVariation(const char* name, const PhraseController** out) const;
    // The registry sorted by name, ASCII case ignored (CompareVariationNames).
    void SortByName();

    const char* Folder() const { return fFolder.String(); }
    const char* FileExtension() const { return "lua"; }

    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override; // reads nothing: 0
    void FreePayload(DatabaseItem* item) override;                    // deletes the prototype
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;

private:
    PString fFolder;
};

// The legacy names an older state may still use, mapped to today's: "Drum Accents
// 8ths&16ths" and "Rhythm Mapper From Track". Any other name comes back as it is.
const char* MapLegacyVariationName(const char* name);

// Byte-wise comparison of two item names with ASCII capitals taken as small letters.
int CompareVariationNames(DatabaseItem* const* a, DatabaseItem* const* b);

// The process-wide registry database start-up sets; null before it (and after teardown).
void SetVariationDB(VariationDB* db);
VariationDB* GetVariationDB();

// Sets `controller` up as the built-in variation `name` (exact name): its name, category, flag
// word and setup, without a registry. False, `controller` untouched, for any other name. The
// song model's default track controllers ("Expression", "Audio Gain") come from here once
// start-up registers it as SongHostServices::initTrackController.
bool InitVariationByName(const char* name, PhraseController& controller);

// Enters the variation lookup into a phrase registry table start-up is filling
// (PhraseRegistry::mapVariation): the name's prototype copied into the controller.
void FillVariationRegistry(PhraseRegistry& registry);
