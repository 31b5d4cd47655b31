// Files written whole or not at all: the old file stays until the new one is complete, a
// second name of the old file (a hard link) keeps the old bytes, a failed or abandoned write
// leaves the old file and no temporary file, a link is replaced where it points, the replaced
// file's mode stays (and holds for the temporary file before its first byte), and two threads
// saving one file at once always leave one of their files whole (under ThreadSanitizer too).
#include "platform/os/ReplacingFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/os/Files.h"

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<missing>";
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const TempFolder& folder)
{
    std::vector<os::FolderEntry> entries;
    os::ReadFolder(folder.Path().c_str(), entries);
    std::vector<std::string> names;
    for (const os::FolderEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

} // namespace

TEST(ReplacingFileTest, ReplacesWholeAndLeavesNothingBeside)
{
    TempFolder folder;
    const std::string path = folder.Below("target");
    const struct {
        const char* name;
        const char* before; // nullptr: no file yet
        std::string bytes;
    } cases[] = {
        {"new file", nullptr, "fresh"},
        {"longer", "old", "a longer text"},
        {"shorter", "a longer old text", "new"},
        {"empty", "old", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        if (c.before != nullptr)
            folder.WriteFile("target", c.before);
        ASSERT_EQ(os::WriteFileReplacing(path.c_str(), c.bytes.data(), int32(c.bytes.size())), 0);
        EXPECT_EQ(Contents(path), c.bytes);
        EXPECT_EQ(Names(folder), std::vector<std::string>{"target"}); // no temporary left
    }
}

TEST(ReplacingFileTest, TheOldFileStaysUntilTheCommit)
{
    TempFolder folder;
    const std::string path = folder.Below("target");
    folder.WriteFile("target", "old");
    // A second name of the old file: a write in place would change it too.
    ASSERT_EQ(link(path.c_str(), folder.Below("other").c_str()), 0);
    {
        os::ReplacingFile file;
        ASSERT_EQ(file.Open(path.c_str()), 0);
        ASSERT_EQ(file.Write("new", 3), 3);
        EXPECT_EQ(Contents(path), "old"); // nothing visible before the commit
        EXPECT_EQ(file.TemporaryPath().rfind(folder.Path() + "/.target.", 0), 0u);
        ASSERT_EQ(file.Commit(), 0);
    }
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Contents(folder.Below("other")), "old");

    // Abandoned (a writer that failed half way, or went away): the old file, nothing else.
    {
        os::ReplacingFile file;
        ASSERT_EQ(file.Open(path.c_str()), 0);
        ASSERT_EQ(file.Write("half", 4), 4);
    }
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"other", "target"}));
    // A failed write fails the commit.
    {
        os::ReplacingFile file;
        ASSERT_EQ(file.Open(path.c_str()), 0);
        EXPECT_EQ(file.Write(nullptr, 5), -1);
        EXPECT_EQ(file.Commit(), -1);
    }
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"other", "target"}));
}

TEST(ReplacingFileTest, RefusesWhatCannotBeReplaced)
{
    TempFolder folder;
    folder.MakeFolder("folder");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing folder", folder.Below("none/target")},
        {"empty path", ""},
        {"a name too long", folder.Below(std::string(300, 'n').c_str())},
        {"a folder in the way", folder.Below("folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(os::WriteFileReplacing(c.path.c_str(), "x", 1), -1);
    }
    EXPECT_TRUE(os::IsFolder(folder.Below("folder").c_str()));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"folder"});
}

TEST(ReplacingFileTest, ALinkIsReplacedWhereItPoints)
{
    TempFolder folder;
    folder.WriteFile("real", "old");
    ASSERT_EQ(symlink(folder.Below("real").c_str(), folder.Below("link").c_str()), 0);
    ASSERT_EQ(os::WriteFileReplacing(folder.Below("link").c_str(), "new", 3), 0);
    EXPECT_EQ(Contents(folder.Below("real")), "new");
    struct stat status {};
    ASSERT_EQ(lstat(folder.Below("link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A file the user made private (or read-only, or executable) keeps its mode when it is
// saved again; a new file gets 0666 less the umask. Through a link, the file it points to.
TEST(ReplacingFileTest, TheReplacedFileKeepsItsMode)
{
    TempFolder folder;
    const std::string path = folder.Below("target");
    const std::string link = folder.Below("link");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    const mode_t mask = umask(022);
    umask(mask);
    const auto modeOf = [](const std::string& file) {
        struct stat status {};
        return stat(file.c_str(), &status) == 0 ? mode_t(status.st_mode & 07777) : mode_t(-1);
    };
    ASSERT_EQ(os::WriteFileReplacing(path.c_str(), "new", 3), 0);
    EXPECT_EQ(modeOf(path), mode_t(0666 & ~mask));
    const mode_t modes[] = {0600, 0640, 0400, 0755, 0604};
    for (const mode_t mode : modes) {
        for (const std::string& written : {path, link}) {
            SCOPED_TRACE(testing::Message() << std::oct << mode << " " << written);
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            ASSERT_EQ(os::WriteFileReplacing(written.c_str(), "again", 5), 0);
            EXPECT_EQ(modeOf(path), mode);
            EXPECT_EQ(Contents(path), "again");
        }
    }
}

// While the new data goes in, the temporary file lets nobody in whom the replaced file keeps
// out: its permissions are at most the target's from the moment it exists, before the first
// byte is written, and the commit gives it the target's mode exactly.
TEST(ReplacingFileTest, TheTemporaryFileIsNoMoreOpenThanTheTargetBeforeItsFirstByte)
{
    TempFolder folder;
    const std::string path = folder.Below("target");
    ASSERT_EQ(os::WriteFileReplacing(path.c_str(), "old", 3), 0);
    const auto modeOf = [](const std::string& file) {
        struct stat status {};
        return stat(file.c_str(), &status) == 0 ? mode_t(status.st_mode & 07777) : mode_t(-1);
    };
    const mode_t modes[] = {0600, 0640, 0400, 0000, 0755, 0604, 0666};
    for (const mode_t mode : modes) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        os::ReplacingFile file;
        ASSERT_EQ(file.Open(path.c_str()), 0);
        const mode_t beforeFirstByte = modeOf(file.TemporaryPath());
        ASSERT_NE(beforeFirstByte, mode_t(-1));
        EXPECT_EQ(beforeFirstByte & ~mode, 0u)
            << "the temporary file is mode " << std::oct << beforeFirstByte;
        ASSERT_EQ(file.Write("private", 7), 7);
        EXPECT_EQ(modeOf(file.TemporaryPath()) & ~mode, 0u);
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(Contents(path), "private");
    }
}

TEST(ReplacingFileTest, TwoWritersAtOnceLeaveOneWholeFile)
{
    TempFolder folder;
    const std::string path = folder.Below("settings");
    const std::string first(100000, 'a');
    const std::string second(70000, 'b');
    std::vector<std::thread> writers;
    for (const std::string* text : {&first, &second}) {
        writers.emplace_back([&path, text] {
            for (int32 i = 0; i < 20; i++)
                EXPECT_EQ(os::WriteFileReplacing(path.c_str(), text->data(), int32(text->size())),
                          0);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    const std::string left = Contents(path);
    EXPECT_TRUE(left == first || left == second);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings"});
}
