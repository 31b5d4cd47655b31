// Preset stores: listing a folder, saving, replacing, removing, groups, and the names of
// users (unsafe characters, separators, "..", empty) that must neither lose a preset nor
// make a file outside the preset folder.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "database/GenericPresetDB.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"
#include "framework/Status.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::FileExists;
using dbtest::FilesBelow;
using dbtest::ReadFile;
using dbtest::TempFolder;
using dbtest::WriteFile;

namespace {

constexpr const char* kExtension = "qvTIME";
const std::string kFixtures = std::string(KESTROVA_TEST_DATA) + "/presets";

PBuffer Written(const std::string& bytes)
{
    PBuffer buffer;
    buffer.AddData(bytes.data(), int32(bytes.size()));
    return buffer;
}

std::string Bytes(const GenericPreset* preset)
{
    if (preset == nullptr)
        return "<none>";
    return std::string(reinterpret_cast<const char*>(preset->data.Data()),
                       size_t(preset->data.Size()));
}

std::vector<std::string> Names(const TList<GenericPreset*>& presets)
{
    std::vector<std::string> names;
    for (const GenericPreset* preset : presets)
        names.push_back(preset->name.String());
    return names;
}

// The preset folder lies one level below the temporary folder, so that a file written
// outside it shows up in FilesBelow(root) with a path not starting with "presets/".
struct PresetFolder {
    TempFolder root;
    std::string folder = root / "presets";
    PresetFolder() { dbtest::MakeFolders(folder); }
};

} // namespace

TEST(GenericPresetDBTest, OpenListsTheFolderInByteOrder)
{
    GenericPresetDB store(kFixtures.c_str(), kExtension);
    // Hidden files, other extensions and sub-folders are not read; "What⁇" is the safe
    // form of "What?".
    EXPECT_EQ(Names(store.GetPresets("")), (std::vector<std::string>{"A", "What?", "a", "b"}));
    EXPECT_EQ(Names(store.GetPresets("Jazz")), Names(store.GetPresets("")));
    EXPECT_EQ(Bytes(store.FindPreset("", "a")), std::string("T\0m\1ng\xff", 7));
    EXPECT_EQ(store.FindPreset("", "a")->data.Position(), 0);
    EXPECT_EQ(store.FindPreset("Jazz", "Swing"), nullptr);
}

TEST(GenericPresetDBTest, AStoreWithoutFilesIsEmpty)
{
    PresetFolder temp;
    WriteFile(temp.folder + "/other.qvKVRO", "x");
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    EXPECT_TRUE(store.Presets().IsEmpty());
    GenericPresetDB missing((temp.folder + "/nowhere").c_str(), kExtension);
    EXPECT_TRUE(missing.Presets().IsEmpty());
}

TEST(GenericPresetDBTest, NamesSurviveARestartAndStayInTheFolder)
{
    // The look-alikes of '/', '\', '?', ':' and of a leading '.'.
    const std::string slash = "\xE2\xA7\xB8", backslash = "\xE2\xA7\xB9";
    const std::string question = "\xE2\x81\x87", colon = "\xEA\x9E\x89", dot = "\xE2\x80\xA4";
    struct Case {
        std::string name;
        std::string fileName; // as written in the folder
        std::string reread;   // the name the next Open shows
    };
    const Case cases[] = {
        {"Groove 1", "Groove 1.qvTIME", "Groove 1"},
        {"a/b?c", "a" + slash + "b" + question + "c.qvTIME", "a/b?c"},
        {"../escape", dot + "." + slash + "escape.qvTIME", dot + "./escape"},
        {"..", dot + "..qvTIME", dot + "."},
        {"/etc/passwd", slash + "etc" + slash + "passwd.qvTIME", "/etc/passwd"},
        {"..\\..\\up", dot + "." + backslash + ".." + backslash + "up.qvTIME", dot + ".\\..\\up"},
        {"C:\\x", "C" + colon + backslash + "x.qvTIME", "C:\\x"},
        {".hidden", dot + "hidden.qvTIME", dot + "hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetFolder temp;
        {
            GenericPresetDB store(temp.folder.c_str(), kExtension);
            PBuffer data = Written("data of " + c.name);
            ASSERT_EQ(store.SavePreset("", c.name.c_str(), data), kOK);
            EXPECT_EQ(data.Size(), 0);
            EXPECT_EQ(data.Position(), 0);
            EXPECT_EQ(Bytes(store.FindPreset("", c.name.c_str())), "data of " + c.name);
        }
        EXPECT_EQ(FilesBelow(temp.root.Path()),
                  (std::vector<std::string>{"presets/" + c.fileName}));
        GenericPresetDB reopened(temp.folder.c_str(), kExtension);
        EXPECT_EQ(Names(reopened.GetPresets("")), (std::vector<std::string>{c.reread}));
        EXPECT_EQ(Bytes(reopened.FindPreset("", c.reread.c_str())), "data of " + c.name);
    }
}

TEST(GenericPresetDBTest, AnEmptyNameIsRefused)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    PBuffer data = Written("kept");
    EXPECT_EQ(store.SavePreset("", "", data), kFailed);
    EXPECT_TRUE(store.Presets().IsEmpty());
    EXPECT_TRUE(FilesBelow(temp.root.Path()).empty());
    EXPECT_EQ(data.Position(), 4); // the caller's bytes are not taken
}

TEST(GenericPresetDBTest, SavingAgainReplacesThePresetAndItsFile)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    PBuffer first = Written("first version");
    PBuffer second = Written("v2");
    ASSERT_EQ(store.SavePreset("", "Swing", first), kOK);
    ASSERT_EQ(store.SavePreset("", "Swing", second), kOK);
    EXPECT_EQ(Names(store.GetPresets("")), (std::vector<std::string>{"Swing"}));
    EXPECT_EQ(Bytes(store.FindPreset("", "Swing")), "v2");
    EXPECT_EQ(ReadFile(temp.folder + "/Swing.qvTIME"), "v2");
    EXPECT_EQ(FilesBelow(temp.folder), (std::vector<std::string>{"Swing.qvTIME"}));

    // An empty buffer empties the preset and its file.
    PBuffer empty;
    ASSERT_EQ(store.SavePreset("", "Swing", empty), kOK);
    EXPECT_EQ(store.FindPreset("", "Swing")->data.Size(), 0);
    EXPECT_EQ(ReadFile(temp.folder + "/Swing.qvTIME"), "");
}

TEST(GenericPresetDBTest, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    PBuffer first = Written("old bytes");
    ASSERT_EQ(store.SavePreset("", "Take", first), kOK);
    // A file-size limit below the new bytes makes the write fail half way, even for root.
    PBuffer second = Written("new bytes");
    {
        const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = 4;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int32 saved = store.SavePreset("", "Take", second);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousSignal);
        EXPECT_EQ(saved, kFailed);
    }
    EXPECT_EQ(ReadFile(temp.folder + "/Take.qvTIME"), "old bytes");
    EXPECT_EQ(FilesBelow(temp.folder), (std::vector<std::string>{"Take.qvTIME"})); // no rest
    // The preset stays in the list with what the user saved.
    EXPECT_EQ(Bytes(store.FindPreset("", "Take")), "new bytes");

    // A folder that cannot be made (a file stands in its place).
    WriteFile(temp.root / "blocked", "file");
    GenericPresetDB blocked((temp.root / "blocked").c_str(), kExtension);
    PBuffer data = Written("x");
    EXPECT_EQ(blocked.SavePreset("", "Any", data), kFailed);
    // No folder at all.
    GenericPresetDB nowhere("", kExtension);
    PBuffer more = Written("x");
    EXPECT_EQ(nowhere.SavePreset("", "Any", more), kFailed);
}

TEST(GenericPresetDBTest, AFolderWrittenTheWindowsWay)
{
    PresetFolder temp;
    std::string windowsFolder = temp.folder;
    for (char& c : windowsFolder) {
        if (c == '/')
            c = '\\';
    }
    WriteFile(temp.folder + "/Old.qvTIME", "old");
    GenericPresetDB store(windowsFolder.c_str(), kExtension);
    EXPECT_EQ(std::string(store.Folder().String()), temp.folder);
    PBuffer data = Written("take 2");
    ASSERT_EQ(store.SavePreset("Jazz", "Take", data), kOK);
    EXPECT_EQ(ReadFile(temp.folder + "/Jazz/Take.qvTIME"), "take 2");
    EXPECT_EQ(Names(store.GetPresets("Jazz")), (std::vector<std::string>{"Old", "Take"}));
}

TEST(GenericPresetDBTest, SaveNewPresetReportsItsResult)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    PString seenGroup;
    const PresetSaveCallback save = [&seenGroup](const PString& group, PBuffer& data) {
        seenGroup = group.String();
        data.AddInt32('Tmng');
    };
    PString failedPath;
    EXPECT_EQ(store.SaveNewPreset("", "New Preset", save, &failedPath), kOK);
    EXPECT_TRUE(failedPath.IsEmpty());
    EXPECT_EQ(ReadFile(temp.folder + "/New Preset.qvTIME"), "gnmT");

    WriteFile(temp.root / "blocked", "file");
    GenericPresetDB blocked((temp.root / "blocked").c_str(), kExtension);
    EXPECT_EQ(blocked.SaveNewPreset("Jazz", "New Preset", save, &failedPath), kFailed);
    EXPECT_EQ(std::string(failedPath.String()), temp.root / "blocked/Jazz/New Preset.qvTIME");
    EXPECT_EQ(seenGroup, "Jazz");
    EXPECT_EQ(store.SaveNewPreset("", "", save, &failedPath), kFailed);
    EXPECT_EQ(store.SaveNewPreset("", "No callback", PresetSaveCallback(), nullptr), kFailed);
}

TEST(GenericPresetDBTest, DeleteRemovesTheFileAndOnlyThatPreset)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    for (const char* name : {"One", "Two", "Three"}) {
        PBuffer data = Written(name);
        ASSERT_EQ(store.SavePreset("", name, data), kOK);
    }
    const GenericPreset* removed = store.FindPreset("", "Two");
    // The menu row passes the preset's own strings.
    store.DeletePreset(removed->group, removed->name);
    EXPECT_EQ(Names(store.GetPresets("")), (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(FilesBelow(temp.folder), (std::vector<std::string>{"One.qvTIME", "Three.qvTIME"}));
    EXPECT_EQ(std::string(removed->name.String()), "Two"); // still valid for its row
    store.DeletePreset("", "Missing");
    store.DeletePreset("", "");
    EXPECT_EQ(store.Presets().Count(), 2);
}

TEST(GenericPresetDBTest, GroupsLiveInSubFoldersThatNeverClimbOut)
{
    const std::string slash = "\xE2\xA7\xB8", dot = "\xE2\x80\xA4";
    struct Case {
        const char* group;
        std::string file; // below the temporary folder; "" when refused
    };
    const Case cases[] = {
        {"Jazz", "presets/Jazz/P.qvTIME"},
        {"Jazz\\Modern", "presets/Jazz/Modern/P.qvTIME"},
        {"..", "presets/" + dot + "./P.qvTIME"},
        {"..\\..\\out", "presets/" + dot + "./" + dot + "./out/P.qvTIME"},
        {"/abs/path", "presets/" + slash + "abs" + slash + "path/P.qvTIME"},
        {"\\lead", "presets/lead/P.qvTIME"},
        {"\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        PresetFolder temp;
        GenericPresetDB store(temp.folder.c_str(), kExtension);
        PBuffer plain = Written("plain");
        ASSERT_EQ(store.SavePreset("", "Plain", plain), kOK);
        PBuffer data = Written("grouped");
        const bool refused = c.file.empty();
        EXPECT_EQ(store.SavePreset(c.group, "P", data), refused ? kFailed : kOK);
        std::vector<std::string> expected{"presets/Plain.qvTIME"};
        if (!refused)
            expected.insert(expected.begin() + (std::string(c.file) < expected[0] ? 0 : 1), c.file);
        EXPECT_EQ(FilesBelow(temp.root.Path()), expected);
        if (refused)
            continue;
        // Empty-group presets show in every group; a group's own only in its menu.
        EXPECT_EQ(Names(store.GetPresets(c.group)), (std::vector<std::string>{"P", "Plain"}));
        EXPECT_EQ(Names(store.GetPresets("Other")), (std::vector<std::string>{"Plain"}));
        // Presets of a group are not read back.
        GenericPresetDB reopened(temp.folder.c_str(), kExtension);
        EXPECT_EQ(Names(reopened.GetPresets(c.group)), (std::vector<std::string>{"Plain"}));
        store.DeletePreset(c.group, "P");
        EXPECT_EQ(FilesBelow(temp.folder).size(), 1u);
    }
}

TEST(GenericPresetDBTest, EqualNamesKeepTheirOrder)
{
    PresetFolder temp;
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    for (const char* group : {"G", "", "G"}) {
        PBuffer data = Written(group);
        store.SavePreset(group, "Same", data);
    }
    PBuffer b = Written("b");
    store.SavePreset("", "B", b);
    const TList<GenericPreset*> shown = store.GetPresets("G");
    ASSERT_EQ(shown.Count(), 3);
    EXPECT_EQ(std::string(shown.ItemAt(0)->name.String()), "B");
    EXPECT_EQ(std::string(shown.ItemAt(1)->group.String()), "G");
    EXPECT_EQ(std::string(shown.ItemAt(2)->group.String()), "");
}

TEST(GenericPresetDBTest, LoadPresetFileMakesOrReplacesAPreset)
{
    PresetFolder temp;
    WriteFile(temp.folder + "/Beat.qvTIME", "one");
    GenericPresetDB store(temp.folder.c_str(), kExtension);
    WriteFile(temp.folder + "/Beat.qvTIME", "two");
    store.LoadPresetFile((temp.folder + "/Beat.qvTIME").c_str());
    EXPECT_EQ(store.Presets().Count(), 1);
    EXPECT_EQ(Bytes(store.FindPreset("", "Beat")), "two");
    // Unreadable: a preset with empty data, which the owner's load callback reports.
    store.LoadPresetFile((temp.folder + "/Beat.qvTIME/").c_str());
    store.LoadPresetFile((temp.folder + "/Gone.qvTIME").c_str());
    ASSERT_NE(store.FindPreset("", "Gone"), nullptr);
    EXPECT_EQ(store.FindPreset("", "Gone")->data.Size(), 0);
    store.LoadPresetFile(nullptr);
    EXPECT_EQ(store.Presets().Count(), 3);
}

TEST(GenericPresetDBTest, PresetNameFromPath)
{
    struct Case {
        const char* path;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"/data/TimingPresets/Swing.qvTIME", "qvTIME", "Swing"},
        {"C:\\Data\\Kestrova\\State.qvKVRO", "qvKVRO", "State"},
        {"/data/x\\y.qvTIME", "qvTIME", "x\\y"},
        {"/f/What\xE2\x81\x87.qvTIME", "qvTIME", "What?"},
        {"/f/Two.dots.qvTIME", "qvTIME", "Two.dots"},
        {"C:", "qvTIME", ""},
        {"\\\\", "qvTIME", ""},
        {"short", "qvTIME", ""},
        {"/f/.qvTIME", "qvTIME", ""},
        {"/f/name.", "", "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::string(PresetNameFromPath(c.path, c.extension).String()), c.name);
    }
    EXPECT_TRUE(PresetNameFromPath(nullptr, "qvTIME").IsEmpty());
}
