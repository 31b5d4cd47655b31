// The process-wide databases made at the first window open: what an empty or a new data
// folder gives, and the one shared set behind every instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "database/DatabaseItem.h"
#include "database/InstrumentDB.h"
#include "database/ScaleDB.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "plugin/DatabaseStartup.h"
#include "variations/VariationDB.h"

namespace {

namespace fs = std::filesystem;

const std::string kShipped = std::string(KESTROVA_TEST_DATA) + "/../../data/DB";

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        path = fs::temp_directory_path() / ("kestrova-dbstart-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::vector<std::string> sLog;
void RecordLog(const char* text, int32 kind)
{
    sLog.push_back(std::to_string(kind) + " " + text);
}

TEST(DatabaseStartupTest, EmptyDataFolderGivesTheBuiltIns)
{
    TempFolder data;
    std::ofstream(data.path / "Extra.lua") << "return {}";
    DatabaseStartupInfo info;
    sLog.clear();
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), nullptr, RecordLog, &info), kOK);
    EXPECT_TRUE(info.created);
    EXPECT_EQ(info.progressionCount, 0);

    ScaleDB* scales = GetScaleDB();
    ASSERT_NE(scales, nullptr);
    EXPECT_EQ(scales->CountItems(), 2);
    EXPECT_NE(scales->FindScale("Major"), nullptr);
    EXPECT_NE(scales->FindScale("Minor"), nullptr);
    ASSERT_NE(GetChordProgressionDB(), nullptr);
    EXPECT_EQ(GetChordProgressionDB()->CountItems(), 0);
    ASSERT_NE(GetInstrumentDB(), nullptr);
    EXPECT_NE(GetInstrumentDB()->FindInstrument(kHostInstrumentGroup, kHostInstrumentName),
              nullptr);
    EXPECT_NE(GetPhraseDB(), nullptr);
    EXPECT_NE(GetChordDB(), nullptr);

    VariationDB* variations = GetVariationDB();
    ASSERT_NE(variations, nullptr);
    EXPECT_EQ(variations->CountItems(), 46); // the .lua file adds nothing
    for (int32 i = 1; i < variations->CountItems(); i++) {
        DatabaseItem* a = variations->ItemAt(i - 1);
        DatabaseItem* b = variations->ItemAt(i);
        EXPECT_LE(CompareVariationNames(&a, &b), 0) << i;
    }
    ASSERT_FALSE(sLog.empty());
    EXPECT_EQ(sLog.front(), "0 0 chord progressions loaded");

    ReleaseDatabases();
    EXPECT_EQ(GetScaleDB(), nullptr);
    EXPECT_EQ(GetVariationDB(), nullptr);
    EXPECT_EQ(GetInstrumentDB(), nullptr);
    EXPECT_EQ(GetChordDB(), nullptr);
    EXPECT_EQ(DatabaseReferenceCount(), 0);
}

TEST(DatabaseStartupTest, LaterInstancesShareTheFirstSet)
{
    TempFolder first;
    TempFolder second;
    DatabaseStartupInfo info;
    ASSERT_EQ(AcquireDatabases(first.path.c_str(), nullptr, nullptr, &info), kOK);
    ScaleDB* scales = GetScaleDB();
    VariationDB* variations = GetVariationDB();
    ASSERT_EQ(AcquireDatabases(second.path.c_str(), nullptr, nullptr, &info), kOK);
    EXPECT_FALSE(info.created);
    EXPECT_EQ(GetScaleDB(), scales);
    EXPECT_EQ(GetVariationDB(), variations);
    EXPECT_EQ(DatabaseReferenceCount(), 2);
    ReleaseDatabases();
    EXPECT_EQ(GetScaleDB(), scales); // still in use by the other instance
    ReleaseDatabases();
    EXPECT_EQ(GetScaleDB(), nullptr);
    ReleaseDatabases(); // one too many does nothing
    EXPECT_EQ(DatabaseReferenceCount(), 0);
}

TEST(DatabaseStartupTest, NewDataFolderGetsTheStarterRecords)
{
    TempFolder data;
    DatabaseStartupInfo info;
    sLog.clear();
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), kShipped.c_str(), RecordLog, &info), kOK);
    EXPECT_GT(info.installedFiles, 0);
    EXPECT_GT(info.progressionCount, 0);
    EXPECT_EQ(GetChordProgressionDB()->CountItems(), info.progressionCount);
    EXPECT_GT(GetChordDB()->CountItems(), 0);
    EXPECT_TRUE(fs::exists(data.path / "DB"));
    ASSERT_FALSE(sLog.empty());
    EXPECT_EQ(sLog.front(),
              "0 " + std::to_string(info.progressionCount) + " chord progressions loaded");
    ReleaseDatabases();
}

// Without a count asked for, the progressions wait for their first use: the start-up reads
// none of them and logs no line for them; the first GetChordProgressionDB reads them all and
// logs the line then, with the count the eager read gives.
TEST(DatabaseStartupTest, ProgressionsAreReadWhenFirstAskedFor)
{
    TempFolder data;
    DatabaseStartupInfo eager;
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), kShipped.c_str(), nullptr, &eager), kOK);
    ReleaseDatabases();
    ASSERT_GT(eager.progressionCount, 0);

    const std::string line =
        "0 " + std::to_string(eager.progressionCount) + " chord progressions loaded";
    sLog.clear();
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), nullptr, RecordLog), kOK);
    EXPECT_EQ(std::count(sLog.begin(), sLog.end(), line), 0);
    ASSERT_NE(GetScaleDB(), nullptr); // the rest is there
    EXPECT_GT(GetChordDB()->CountItems(), 0);

    const size_t before = sLog.size();
    ChordProgressionDB* progressions = GetChordProgressionDB();
    ASSERT_NE(progressions, nullptr);
    EXPECT_EQ(progressions->CountItems(), eager.progressionCount);
    ASSERT_EQ(sLog.size(), before + 2);
    EXPECT_EQ(sLog[before], line);
    EXPECT_EQ(sLog[before + 1], "1 ");
    // Read once: asking again reads and logs nothing more.
    EXPECT_EQ(GetChordProgressionDB(), progressions);
    EXPECT_EQ(progressions->CountItems(), eager.progressionCount);
    EXPECT_EQ(sLog.size(), before + 2);

    // A later instance that asks for the count gets it; the records are the same ones.
    DatabaseStartupInfo later;
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), nullptr, nullptr, &later), kOK);
    EXPECT_FALSE(later.created);
    EXPECT_EQ(later.progressionCount, eager.progressionCount);
    ReleaseDatabases();
    ReleaseDatabases();
}

// Two threads asking at once: one reads, the other waits for the whole database.
TEST(DatabaseStartupTest, ProgressionsReadOnceWhenTwoThreadsAsk)
{
    TempFolder data;
    DatabaseStartupInfo eager;
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), kShipped.c_str(), nullptr, &eager), kOK);
    ReleaseDatabases();
    sLog.clear();
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), nullptr, RecordLog), kOK);
    int32 counts[2] = {};
    std::thread other([&counts] { counts[1] = GetChordProgressionDB()->CountItems(); });
    counts[0] = GetChordProgressionDB()->CountItems();
    other.join();
    EXPECT_EQ(counts[0], eager.progressionCount);
    EXPECT_EQ(counts[1], eager.progressionCount);
    EXPECT_EQ(std::count_if(sLog.begin(), sLog.end(),
                            [](const std::string& entry) {
                                return entry.find("chord progressions loaded") != std::string::npos;
                            }),
              1);
    ReleaseDatabases();
}

TEST(DatabaseStartupTest, FolderOfNoDataFolder)
{
    EXPECT_TRUE(DatabaseFolderOf(nullptr).IsEmpty());
    EXPECT_TRUE(DatabaseFolderOf("").IsEmpty());
    EXPECT_STREQ(DatabaseFolderOf("/a/b").String(), "/a/b/DB");
    EXPECT_STREQ(DatabaseFolderOf("/a/b/").String(), "/a/b/DB");
}

} // namespace

namespace {

// The stored "Rhythm Lab" chunk of a controller; empty without one.
std::vector<uint8> PatternBytes(const PhraseController* controller)
{
    if (controller == nullptr || controller->rhythmPattern == nullptr)
        return {};
    return controller->rhythmPattern->bytes;
}

enum class DataFolderKind { kShippedRecords, kNoRecordFiles, kCorruptPhraseFile };

} // namespace

// The default rhythms of the phrase generators are laid when a definition is first asked
// for, not while the databases start; what the first ask gives is what laying them at
// start-up gave, whatever the data folder holds.
class LazyDefaultRhythmsTest : public testing::TestWithParam<DataFolderKind> {};

TEST_P(LazyDefaultRhythmsTest, FirstAskGivesTheEagerRhythms)
{
    TempFolder data;
    const char* starter = nullptr;
    if (GetParam() == DataFolderKind::kShippedRecords) {
        starter = kShipped.c_str();
    } else if (GetParam() == DataFolderKind::kCorruptPhraseFile) {
        fs::create_directories(data.path / "DB");
        std::ofstream(data.path / "DB" / "Broken.qvPHRS", std::ios::binary)
            << "QVBN\x7f\x01garbage";
    }
    ASSERT_EQ(AcquireDatabases(data.path.c_str(), starter), kOK);
    PhraseDB* phrases = GetPhraseDB();
    ASSERT_NE(phrases, nullptr);
    const int32 items = phrases->CountItems();
    EXPECT_GT(phrases->CountPendingRhythms(), 0); // started, never asked: nothing laid

    int32 compared = 0;
    for (int32 row = 0; row < kGeneratorRowCount; row++) {
        const GeneratorRow& entry = GeneratorRowAt(row);
        if (entry.rhythm || entry.rhythmPreset == nullptr)
            continue;
        DatabaseItem* item = phrases->FindItem(entry.name, kGeneratorsGroup);
        ASSERT_NE(item, nullptr) << entry.name;
        const PhraseDef* definition = phrases->GetPhraseDef(item);
        EXPECT_EQ(phrases->CountPendingRhythms(), 0);
        // The same rhythm laid eagerly, as the start-up laid it before.
        std::unique_ptr<PhraseController> eager(CreateRhythmControllerByName("Rhythm Lab"));
        ASSERT_NE(GetRhythmLabConfigure(), nullptr);
        GetRhythmLabConfigure()(*eager, entry.rhythmPreset, entry.rhythmCount,
                                entry.rhythmEmphasis);
        const std::vector<uint8> laid = PatternBytes(definition->rhythmController.get());
        EXPECT_FALSE(laid.empty()) << entry.name;
        EXPECT_EQ(laid, PatternBytes(eager.get())) << entry.name;
        compared++;
    }
    EXPECT_GT(compared, 0);

    // The percussion tracks' rhythms are laid by the same first ask.
    DatabaseItem* percussion = phrases->FindItem("Percussion Generator", kGeneratorsGroup);
    ASSERT_NE(percussion, nullptr);
    const PhraseController* generator = phrases->GetPhraseDef(percussion)->generator.get();
    ASSERT_NE(generator, nullptr);
    ASSERT_NE(generator->percussionTracks, nullptr);
    std::unique_ptr<PhraseController> hiHat(CreateRhythmControllerByName("Rhythm Lab"));
    GetRhythmLabConfigure()(*hiHat, "1/4 and 1/8 and 1/16", 10, 0.8f);
    EXPECT_EQ(PatternBytes(generator->percussionTracks->ItemAt(0)->controller.get()),
              PatternBytes(hiHat.get()));
    // A record file that does not read adds nothing and takes nothing away.
    EXPECT_EQ(phrases->CountItems(), items);
    ReleaseDatabases();
}

INSTANTIATE_TEST_SUITE_P(DataFolders, LazyDefaultRhythmsTest,
                         testing::Values(DataFolderKind::kShippedRecords,
                                         DataFolderKind::kNoRecordFiles,
                                         DataFolderKind::kCorruptPhraseFile));
