// The process-wide database set and its reference count.
//
// Order matters: chords before progressions (chord symbols are parsed against the chord
// vocabulary), the generator setups before the phrase database (whose constructor registers
// the built-in generators it finds set up), and every lookup registered before the first
// phrase is read. Teardown goes the other way, unpublishing each database before freeing it,
// so that no lookup ever reaches a freed one.
#include "plugin/DatabaseStartup.h"

#include <memory>
#include <mutex>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "database/InstrumentDB.h"
#include "database/ScaleDB.h"
#include "database/StarterRecords.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/accompaniment/AccompanimentGenerators.h"
#include "generators/melody/MelodyGenerators.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseRegistry.h"
#include "song/GuitarFingeringSearch.h"
#include "song/SongHost.h"
#include "variations/VariationDB.h"

namespace {

constexpr uint16 kPhraseScanFlags = 0x100;

struct DatabaseSet {
    std::unique_ptr<ChordDB> chords;
    std::unique_ptr<ScaleDB> scales;
    std::unique_ptr<ChordProgressionDB> progressions;
    std::unique_ptr<InstrumentDB> instruments;
    std::unique_ptr<PhraseDB> phrases;
    std::unique_ptr<VariationDB> variations;
};

std::mutex sMutex;
DatabaseSet* sSet = nullptr; // sMutex
int32 sReferences = 0;       // sMutex

void Log(StartupLogFunction log, const char* text, int32 kind)
{
    if (log != nullptr)
        log(text, kind);
}

// The lane hooks and the generators' setups, chunk measures and lookups: plain function
// tables, set again on every call, which the phrase model reads a stored phrase with.
void RegisterReaders()
{
    RegisterControllerLaneHooks();
    // Every generator folder hands its setups in before the registry fills the phrase
    // model's lookups and the phrase database walks the table.
    RegisterRhythmGenerators();
    RegisterMelodyGenerators();
    RegisterAccompanimentGenerators();
    RegisterGeneratorLookups();
}

DatabaseSet* CreateSet(const char* dataFolder, const char* starterFolder, StartupLogFunction log,
                       bool countProgressions, DatabaseStartupInfo& info)
{
    const PString folder = DatabaseFolderOf(dataFolder);
    const char* db = folder.String();
    if (starterFolder != nullptr && *starterFolder != '\0' && !folder.IsEmpty())
        InstallStarterRecords(starterFolder, db, &info.installedFiles);

    auto set = std::make_unique<DatabaseSet>();
    RegisterReaders();
    RegisterGuitarFingeringSearch();

    set->chords = std::make_unique<ChordDB>();
    if (!folder.IsEmpty())
        set->chords->LoadFromFolder(db);
    RegisterChordDB(set->chords.get());

    set->scales = LoadScaleDB(db); // publishes and registers its lookups

    // The progressions are read when first asked for (a first open needs none of them),
    // unless the caller asks for their count now; the start-up line comes with the read.
    set->progressions = std::make_unique<ChordProgressionDB>();
    auto logProgressions = [log](int32 count) {
        Log(log, PString::Format(ChordProgressionDB::kLoadedMessage, count).String(), 0);
        Log(log, "", 1);
    };
    if (folder.IsEmpty())
        logProgressions(0);
    else
        set->progressions->LoadFromFolderLater(db, logProgressions);
    if (countProgressions)
        info.progressionCount = set->progressions->EnsureLoaded();
    RegisterChordProgressionDB(set->progressions.get());

    set->instruments = std::make_unique<InstrumentDB>(db);
    SetInstrumentDB(set->instruments.get());

    set->phrases = std::make_unique<PhraseDB>(db);
    if (!folder.IsEmpty())
        set->phrases->LoadFolder(db, "*.qvPHRS", kPhraseScanFlags);
    SetPhraseDB(set->phrases.get());

    set->variations = std::make_unique<VariationDB>(dataFolder != nullptr ? dataFolder : "");
    set->variations->RegisterVariations();
    set->variations->SortByName();
    SetVariationDB(set->variations.get());
    PhraseRegistry registry = GetPhraseRegistry();
    FillVariationRegistry(registry);
    SetPhraseRegistry(registry);
    // New tracks get their "Expression" and "Audio Gain" controllers from the variations.
    SongHostServices services = GetSongHostServices();
    services.initTrackController = &InitVariationByName;
    SetSongHostServices(services);
    return set.release();
}

void DestroySet(DatabaseSet* set)
{
    PhraseRegistry registry = GetPhraseRegistry();
    registry.mapVariation = nullptr;
    SetPhraseRegistry(registry);
    SongHostServices services = GetSongHostServices();
    services.initTrackController = nullptr;
    SetSongHostServices(services);
    SetVariationDB(nullptr);
    SetPhraseDB(nullptr);
    SetInstrumentDB(nullptr);
    RegisterChordProgressionDB(nullptr);
    SetScaleDB(nullptr);
    RegisterChordDB(nullptr);
    // The databases save what was modified as they go; the set frees them in reverse order.
    set->variations.reset();
    set->phrases.reset();
    set->instruments.reset();
    set->progressions.reset();
    set->scales.reset();
    set->chords.reset();
    delete set;
}

} // namespace

PString DatabaseFolderOf(const char* dataFolder)
{
    if (dataFolder == nullptr || *dataFolder == '\0')
        return PString();
    PString folder;
    folder = dataFolder; // a copy of the caller's text
    if (!folder.EndsWith("/"))
        folder += '/';
    folder += "DB";
    return folder;
}

int32 AcquireDatabases(const char* dataFolder, const char* starterFolder, StartupLogFunction log,
                       DatabaseStartupInfo* info)
{
    DatabaseStartupInfo local;
    std::lock_guard<std::mutex> guard(sMutex);
    if (sSet == nullptr) {
        sSet = CreateSet(dataFolder, starterFolder, log, info != nullptr, local);
        local.created = true;
    } else if (info != nullptr) {
        local.progressionCount = sSet->progressions->EnsureLoaded();
    }
    sReferences++;
    if (info != nullptr)
        *info = local;
    return kOK;
}

void ReleaseDatabases()
{
    std::lock_guard<std::mutex> guard(sMutex);
    if (sReferences <= 0)
        return;
    if (--sReferences == 0) {
        DestroySet(sSet);
        sSet = nullptr;
    }
}

void RegisterStateReaders()
{
    std::lock_guard<std::mutex> guard(sMutex);
    RegisterReaders();
}

int32 DatabaseReferenceCount()
{
    std::lock_guard<std::mutex> guard(sMutex);
    return sReferences;
}
