#include "framework/PFile.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "framework/Status.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

// A fresh folder under the temp folder, removed with everything in it.
class PFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                              "/kestrova-pfile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fFolder = pattern;
    }
    void TearDown() override
    {
        if (!fFolder.empty())
            nftw(fFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    std::string Below(const std::string& name) const { return fFolder + "/" + name; }
    void WriteText(const std::string& name, const char* text) const
    {
        FILE* file = fopen(Below(name).c_str(), "wb");
        ASSERT_NE(file, nullptr) << name;
        fputs(text, file);
        fclose(file);
    }
    std::string ReadText(const std::string& name) const
    {
        FILE* file = fopen(Below(name).c_str(), "rb");
        if (file == nullptr)
            return "<missing>";
        char buffer[256];
        const size_t got = fread(buffer, 1, sizeof(buffer), file);
        fclose(file);
        return std::string(buffer, got);
    }
    void MakeFolder(const std::string& name) const
    {
        ASSERT_EQ(mkdir(Below(name).c_str(), 0777), 0) << name;
    }
    bool IsFolderOnDisk(const std::string& name) const
    {
        struct stat info {};
        return stat(Below(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    std::string fFolder;
};

} // namespace

TEST_F(PFileTest, ModeTable)
{
    const struct {
        uint32 mode;
        bool exists;
        int32 status;
        const char* textAfterOpen; // what the file holds after the open
        bool canRead;
        bool canWrite;
    } cases[] = {
        {0, true, kOK, "old", true, false}, {0, false, kFileNotOpen, "<missing>", false, false},
        {1, true, kOK, "old", false, true}, {1, false, kFileNotOpen, "<missing>", false, false},
        {2, true, kOK, "old", true, true},  {2, false, kFileNotOpen, "<missing>", false, false},
        {0x100, true, kOK, "", true, true}, {0x100, false, kOK, "", true, true},
        {0x200, true, kOK, "", true, true}, {0x200, false, kFileNotOpen, "<missing>", false, false},
    };
    int32 row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << c.mode << (c.exists ? " existing" : " missing"));
        const std::string name = "file" + std::to_string(row++);
        if (c.exists)
            WriteText(name, "old");
        PFile file(Below(name).c_str(), c.mode);
        EXPECT_EQ(file.Status(), c.status);
        EXPECT_EQ(file.IsOpen(), c.status == kOK);
        EXPECT_FALSE(file.IsFolder());
        EXPECT_EQ(ReadText(name), c.textAfterOpen);
        if (c.status != kOK) {
            char byte;
            EXPECT_EQ(file.Read(&byte, 1), kFileNotOpen);
            EXPECT_EQ(file.Write("x", 1), kFileNotOpen);
            EXPECT_EQ(file.GetSize(), kFileNotOpen);
            continue;
        }
        char buffer[4] = {};
        EXPECT_EQ(file.Read(buffer, 3) >= 0, c.canRead);
        file.Rewind();
        EXPECT_EQ(file.Write("new", 3) == 3, c.canWrite);
    }
}

TEST_F(PFileTest, FolderOpensInEveryModeAndRefusesFileOperations)
{
    MakeFolder("sub");
    for (uint32 mode : {0u, 1u, 2u, 0x100u, 0x200u}) {
        SCOPED_TRACE(mode);
        PFile folder(Below("sub").c_str(), mode);
        EXPECT_EQ(folder.Status(), kOK);
        EXPECT_TRUE(folder.IsOpen());
        EXPECT_TRUE(folder.IsFolder());
        char buffer[4];
        EXPECT_EQ(folder.Read(buffer, 4), kFileIsFolder);
        EXPECT_EQ(folder.ReadAt(0, buffer, 4), kFileIsFolder);
        EXPECT_EQ(folder.Write("x", 1), kFileIsFolder);
        EXPECT_EQ(folder.WriteAt(0, "x", 1), kFileIsFolder);
        EXPECT_EQ(folder.Seek(0, 2), kFileIsFolder);
        EXPECT_EQ(folder.Rewind(), kFileIsFolder);
        EXPECT_EQ(folder.GetSize(), kFileIsFolder);
    }
    EXPECT_TRUE(IsFolderOnDisk("sub")); // mode 0x100 did not touch it
}

TEST_F(PFileTest, NothingOpened)
{
    PFile never;
    char byte;
    EXPECT_EQ(never.Status(), kFailed);
    EXPECT_EQ(never.Read(&byte, 1), kFailed);
    EXPECT_EQ(never.GetSize(), kFailed);
    EXPECT_EQ(never.Delete(), kFileNotOpen);
    EXPECT_EQ(never.Rename("x"), kFileNotOpen);
    EXPECT_EQ(never.Open(nullptr, 0), kFailed);
    EXPECT_EQ(never.Open("", 0x100), kFileNotOpen); // never the current folder
    EXPECT_FALSE(never.IsOpen());
}

TEST_F(PFileTest, PathsAreStoredFullWithSlashes)
{
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof(current)), nullptr);
    const std::string here = std::string(current) == "/" ? "" : current;
    const struct {
        std::string path;
        std::string stored;
    } cases[] = {
        {fFolder + "\\sub\\name.txt", fFolder + "/sub/name.txt"},
        {fFolder + "/./sub/../name.txt", fFolder + "/name.txt"},
        {"relative\\dir/name.txt", here + "/relative/dir/name.txt"},
        {fFolder + "/", fFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PFile file(c.path.c_str(), 0);
        EXPECT_EQ(std::string(file.Path().String()), c.stored);
    }
    WriteText("back.txt", "b");
    PFile file((fFolder + "\\back.txt").c_str(), 0);
    EXPECT_EQ(file.Status(), kOK);
    PFile scratch;
    EXPECT_STREQ(scratch.WidePath("a\\b/c"), "a/b/c");
    EXPECT_EQ(scratch.WidePath(nullptr), nullptr);
}

TEST_F(PFileTest, ReadWriteSeekAndSize)
{
    PFile file(Below("data").c_str(), 0x100);
    ASSERT_EQ(file.Status(), kOK);
    EXPECT_EQ(file.Write("0123456789", 10), 10);
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Seek(4, 0), 4);
    EXPECT_EQ(file.Seek(2, 1), 6);
    EXPECT_EQ(file.Seek(-3, 2), 7);
    EXPECT_EQ(file.Seek(0, 99), 10); // any other origin counts from the end
    EXPECT_EQ(file.Seek(-1, 0), -1);
    EXPECT_EQ(file.Rewind(), 0);

    char buffer[16] = {};
    EXPECT_EQ(file.Seek(3, 0), 3);
    EXPECT_EQ(file.ReadAt(6, buffer, 3), 3);
    EXPECT_STREQ(buffer, "678");
    EXPECT_EQ(file.Seek(0, 1), 3); // ReadAt put the position back
    EXPECT_EQ(file.WriteAt(0, "AB", 2), 2);
    EXPECT_EQ(file.Seek(0, 1), 3);
    EXPECT_EQ(file.ReadAt(-1, buffer, 2), -1); // never reads from the wrong place
    EXPECT_EQ(file.Seek(0, 1), 3);
    EXPECT_EQ(file.Read(buffer, 16), 7);
    buffer[7] = '\0';
    EXPECT_STREQ(buffer, "3456789");
    EXPECT_EQ(file.Read(buffer, 4), 0);
    file.Close();
    EXPECT_EQ(ReadText("data"), "AB23456789");
    EXPECT_EQ(file.Read(buffer, 1), kFileNotOpen);
    EXPECT_TRUE(file.Path().IsEmpty());
}

TEST_F(PFileTest, ScanFolderListsMatchingFilesOnly)
{
    WriteText("b.txt", "");
    WriteText("A.TXT", "");
    WriteText(".hidden.txt", "");
    WriteText("notes.doc", "");
    WriteText("c.txt.bak", "");
    MakeFolder("folder.txt");
    PFile folder(fFolder.c_str(), 0);
    ASSERT_TRUE(folder.IsFolder());

    TList<PString*> list;
    folder.ScanFolder(list, PString("*.txt"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(std::string(list.ItemAt(0)->String()), Below("A.TXT"));
    EXPECT_EQ(std::string(list.ItemAt(1)->String()), Below("b.txt"));
    EXPECT_FALSE(list.ItemAt(0)->IsBorrowed());
    for (PString* path : list)
        delete path;

    TList<PString*> all;
    folder.ScanFolder(all, PString("*"));
    EXPECT_EQ(all.Count(), 4); // no folder, no dot-file
    for (PString* path : all)
        delete path;

    PFile notAFolder(Below("b.txt").c_str(), 0);
    TList<PString*> none;
    notAFolder.ScanFolder(none, PString("*"));
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(PFileTest, FindEntriesSkipsDotEntriesAndEnds)
{
    WriteText("b", "");
    WriteText(".dot", "");
    MakeFolder("A");
    PFile folder(fFolder.c_str(), 0);
    char name[kMaxFileNameLength + 1];
    bool isFolder = false;
    ASSERT_EQ(folder.FindFirstEntry(name, nullptr, &isFolder), kOK);
    EXPECT_STREQ(name, ".dot");
    EXPECT_FALSE(isFolder);
    ASSERT_EQ(folder.FindNextEntry(name, &isFolder), kOK);
    EXPECT_STREQ(name, "A");
    EXPECT_TRUE(isFolder);
    ASSERT_EQ(folder.FindNextEntry(name, &isFolder), kOK);
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(folder.FindNextEntry(name, &isFolder), kFailed);
    EXPECT_EQ(folder.FindNextEntry(name, &isFolder), kFailed); // the listing has ended

    EXPECT_EQ(folder.FindFirstEntry(name, "*.none", &isFolder), kFailed);
    ASSERT_EQ(folder.FindFirstEntry(name, "a", nullptr), kOK); // letters in either case
    EXPECT_STREQ(name, "A");

    PFile file(Below("b").c_str(), 0);
    EXPECT_EQ(file.FindFirstEntry(name, nullptr, &isFolder), kFailed);
}

TEST_F(PFileTest, ExistsOnlyForReadableFiles)
{
    WriteText("here", "x");
    MakeFolder("folder");
    EXPECT_TRUE(PFile::Exists(Below("here").c_str()));
    EXPECT_TRUE(PFile::Exists((fFolder + "\\here").c_str()));
    EXPECT_FALSE(PFile::Exists(Below("folder").c_str()));
    EXPECT_FALSE(PFile::Exists(Below("missing").c_str()));
    EXPECT_FALSE(PFile::Exists(nullptr));
    EXPECT_FALSE(PFile::Exists(""));
}

TEST_F(PFileTest, CreateFolderPathCreatesEveryMissingLevel)
{
    MakeFolder("one");
    EXPECT_EQ(CreateFolderPath(Below("one/two/three").c_str()), kOK);
    EXPECT_TRUE(IsFolderOnDisk("one/two"));
    EXPECT_TRUE(IsFolderOnDisk("one/two/three"));

    EXPECT_EQ(CreateFolderPath((fFolder + "\\x\\y\\").c_str()), kOK);
    EXPECT_TRUE(IsFolderOnDisk("x/y"));

    WriteText("file", "keep");
    EXPECT_EQ(CreateFolderPath(Below("file").c_str()), kOK); // already there
    EXPECT_EQ(ReadText("file"), "keep");
    EXPECT_EQ(CreateFolderPath(Below("file/below").c_str()), kOK); // cannot, not reported
    EXPECT_FALSE(IsFolderOnDisk("file/below"));
    EXPECT_EQ(CreateFolderPath(nullptr), kOK);
}

TEST_F(PFileTest, RenameReopensUnderTheNewName)
{
    MakeFolder("sub");
    WriteText("sub/old.txt", "text");
    PFile file(Below("sub/old.txt").c_str(), 0);
    ASSERT_EQ(file.Status(), kOK);
    EXPECT_EQ(file.Rename(".old.txt"), kOK);
    EXPECT_EQ(std::string(file.Path().String()), Below("sub/.old.txt"));
    EXPECT_TRUE(file.IsOpen());
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4); // open again, in mode 2
    EXPECT_STREQ(buffer, "text");
    EXPECT_EQ(file.Write("!", 1), 1);
    EXPECT_EQ(ReadText("sub/old.txt"), "<missing>");

    WriteText("sub/taken.txt", "other");
    for (const char* bad : {"taken.txt", "../escaped", "a\\b", ".", "..", ""}) {
        SCOPED_TRACE(bad);
        PFile victim(Below("sub/.old.txt").c_str(), 0);
        EXPECT_EQ(victim.Rename(bad), kFailed);
    }
    EXPECT_EQ(ReadText("sub/taken.txt"), "other"); // never replaced
    EXPECT_EQ(ReadText("sub/.old.txt"), "text!");
    EXPECT_EQ(ReadText("escaped"), "<missing>");

    PFile folder(Below("sub").c_str(), 0);
    EXPECT_EQ(folder.Rename("renamed"), kOK);
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_TRUE(IsFolderOnDisk("renamed"));
}

TEST_F(PFileTest, DeleteFilesAndEmptyFolders)
{
    WriteText("gone", "x");
    PFile file(Below("gone").c_str(), 2);
    EXPECT_TRUE(file.IsPresent());
    EXPECT_EQ(file.Delete(), kOK);
    EXPECT_FALSE(file.IsPresent());
    EXPECT_EQ(ReadText("gone"), "<missing>");
    char byte;
    EXPECT_EQ(file.Read(&byte, 1), kFileNotOpen); // closed by the delete

    MakeFolder("full");
    WriteText("full/inside", "x");
    PFile full(Below("full").c_str(), 0);
    EXPECT_EQ(full.Delete(), kFailed);
    EXPECT_TRUE(full.IsPresent());
    MakeFolder("empty");
    PFile empty(Below("empty").c_str(), 0);
    EXPECT_EQ(empty.Delete(), kOK);
    EXPECT_FALSE(IsFolderOnDisk("empty"));
}

TEST_F(PFileTest, LastSessionFileInAFolder)
{
    PFile missing(fFolder.c_str());
    EXPECT_EQ(missing.Status(), kFileNotOpen); // mode 2 never creates it
    EXPECT_EQ(ReadText("LastSession.txt"), "<missing>");

    WriteText("LastSession.txt", "session");
    PFile present(fFolder.c_str());
    EXPECT_EQ(present.Status(), kOK);
    EXPECT_EQ(std::string(present.Path().String()), Below("LastSession.txt"));

    for (const char* folder : {"", static_cast<const char*>(nullptr)}) {
        PFile nowhere(folder); // never the root's LastSession.txt
        EXPECT_EQ(nowhere.Status(), kFileNotOpen);
        EXPECT_FALSE(nowhere.IsOpen());
    }
}
