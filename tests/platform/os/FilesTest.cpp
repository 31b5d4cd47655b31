/*
 * Runs the os file functions on real files and folders, most tests in a TempFolder of their own,
 * and checks the results both by return value and by looking at the disk again. Failure is told by
 * value: kNoFile from OpenFile, -1 from the calls that return a count, a position or a status,
 * false from the yes-or-no ones. ReadAll goes through the same os functions, so a fault in
 * OpenFile or ReadFile also shows in the tests of dispositions and renaming. Path resolving and
 * wildcard matching are checked from tables of inputs and expected results.
 */
#include "platform/os/Files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "TempFolder.h"

namespace {

// One read of at most 256 bytes, enough for the short texts used here; a longer file would come
// back cut. A file that does not open gives "<missing>", which keeps it apart from an empty one,
// which gives "".
std::string ReadAll(const std::string& path)
{
    const int32 file =
        os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileDisposition::kOpenExisting);
    if (file == os::kNoFile)
        return "<missing>";
    char buffer[256];
    const int32 got = os::ReadFile(file, buffer, sizeof(buffer));
    os::CloseFile(file);
    // A failed read returns -1, which as a size_t would be a huge length, so it counts as no
    // bytes.
    return std::string(buffer, got > 0 ? size_t(got) : 0);
}

} // namespace

TEST(FilesTest, OpenHonoursAccessAndDisposition)
{
    TempFolder folder;
    using A = os::FileAccess;
    using D = os::FileDisposition;
    // Only the disposition may empty a file: "write existing" opens for writing and still leaves
    // "old", while both truncating dispositions leave "". They differ on a missing file, which
    // kCreateOrTruncate makes and kTruncateExisting refuses without creating it.
    const struct {
        const char* name;
        A access;
        D disposition;
        bool exists;
        bool opens;
        const char* afterwards; // the file's text after open and close
    } cases[] = {
        {"read existing", A::kRead, D::kOpenExisting, true, true, "old"},
        {"read missing", A::kRead, D::kOpenExisting, false, false, "<missing>"},
        {"write existing", A::kWrite, D::kOpenExisting, true, true, "old"},
        {"write missing", A::kWrite, D::kOpenExisting, false, false, "<missing>"},
        {"create existing", A::kReadWrite, D::kCreateOrTruncate, true, true, ""},
        {"create missing", A::kReadWrite, D::kCreateOrTruncate, false, true, ""},
        {"truncate existing", A::kReadWrite, D::kTruncateExisting, true, true, ""},
        {"truncate missing", A::kReadWrite, D::kTruncateExisting, false, false, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name is also its file name, so rows sharing the folder cannot disturb each
        // other.
        const std::string path = folder.Below(c.name);
        if (c.exists)
            folder.WriteFile(c.name, "old");
        const int32 file = os::OpenFile(path.c_str(), c.access, c.disposition);
        EXPECT_EQ(file != os::kNoFile, c.opens);
        // Rows whose open failed pass kNoFile here, so CloseFile has to accept it.
        os::CloseFile(file);
        EXPECT_EQ(ReadAll(path), c.afterwards);
    }
}

TEST(FilesTest, FolderNeverOpensAsFile)
{
    TempFolder folder;
    folder.MakeFolder("sub");
    const std::string path = folder.Below("sub");
    // POSIX open() succeeds on a folder when only reading is asked for, so the refusal must come
    // from OpenFile itself.
    EXPECT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileDisposition::kOpenExisting),
              os::kNoFile);
    EXPECT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kReadWrite,
                           os::FileDisposition::kCreateOrTruncate),
              os::kNoFile);
    EXPECT_TRUE(os::IsFolder(path.c_str()));
    EXPECT_FALSE(os::IsReadableFile(path.c_str()));
    EXPECT_EQ(os::OpenFile(nullptr, os::FileAccess::kRead, os::FileDisposition::kOpenExisting),
              os::kNoFile);
    EXPECT_EQ(os::OpenFile("", os::FileAccess::kRead, os::FileDisposition::kOpenExisting),
              os::kNoFile);
}

TEST(FilesTest, ReadWriteSeekAndSize)
{
    TempFolder folder;
    const std::string path = folder.Below("data");
    const int32 file = os::OpenFile(path.c_str(), os::FileAccess::kReadWrite,
                                    os::FileDisposition::kCreateOrTruncate);
    ASSERT_NE(file, os::kNoFile);
    EXPECT_EQ(os::WriteFile(file, "abcdefgh", 8), 8);
    EXPECT_EQ(os::FileSize(file), 8);
    // SeekFile returns the new position from the start of the 8 bytes: 2, then 2 + 1 = 3, then 8 -
    // 1 = 7. A position before the start is refused with -1.
    EXPECT_EQ(os::SeekFile(file, 2, os::SeekOrigin::kStart), 2);
    EXPECT_EQ(os::SeekFile(file, 1, os::SeekOrigin::kCurrent), 3);
    EXPECT_EQ(os::SeekFile(file, -1, os::SeekOrigin::kEnd), 7);
    EXPECT_EQ(os::SeekFile(file, -1, os::SeekOrigin::kStart), -1);
    // Sets the position anew, so the read below starts at 3 whatever the refused seek did, and
    // gets 8 - 3 = 5 of the 16 bytes asked for.
    os::SeekFile(file, 3, os::SeekOrigin::kStart);
    // Zeroed because ReadFile is given no room for a terminator of its own: the zeros after the 5
    // bytes end the string for EXPECT_STREQ.
    char buffer[16] = {};
    EXPECT_EQ(os::ReadFile(file, buffer, 16), 5); // the rest of the file
    EXPECT_STREQ(buffer, "defgh");
    EXPECT_EQ(os::ReadFile(file, buffer, 4), 0); // at the end
    EXPECT_EQ(os::ReadFile(file, buffer, -1), -1);
    EXPECT_EQ(os::WriteFile(file, buffer, -1), -1);
    os::CloseFile(file);
    EXPECT_EQ(os::ReadFile(-1, buffer, 4), -1);
    EXPECT_EQ(os::FileSize(-1), -1);

    os::PathInfo info;
    ASSERT_TRUE(os::StatPath(path.c_str(), &info));
    EXPECT_FALSE(info.isFolder);
    EXPECT_TRUE(info.isRegularFile);
    EXPECT_EQ(info.size, 8);
    // 13000000000 s less the 11644473600 s between 1601 and 1970 is 1355526400 in Unix time, in
    // December 2012. A time wrongly counted from 1970, or in seconds, would fall far below the
    // bound.
    EXPECT_GT(info.modifiedTime, 13000000000LL * 1000000); // after 2012, since 1601
    EXPECT_FALSE(os::StatPath(folder.Below("none").c_str(), &info));
    // Neither a folder nor a device is a regular file.
    ASSERT_TRUE(os::StatPath(folder.Path().c_str(), &info));
    EXPECT_TRUE(info.isFolder);
    EXPECT_FALSE(info.isRegularFile);
    // Both flags are false for a device, so "not a folder" does not mean "regular file"; code that
    // wants a file has to ask for isRegularFile.
    ASSERT_TRUE(os::StatPath("/dev/null", &info));
    EXPECT_FALSE(info.isFolder);
    EXPECT_FALSE(info.isRegularFile);
}

TEST(FilesTest, RenameNeverReplacesAnExistingEntry)
{
    TempFolder folder;
    folder.WriteFile("a", "first");
    folder.WriteFile("b", "second");
    // Plain POSIX rename() would silently replace "b", so RenamePath must refuse by itself, and
    // both files must survive.
    EXPECT_EQ(os::RenamePath(folder.Below("a").c_str(), folder.Below("b").c_str()), -1);
    EXPECT_EQ(ReadAll(folder.Below("b")), "second");
    EXPECT_EQ(os::RenamePath(folder.Below("a").c_str(), folder.Below("c").c_str()), 0);
    EXPECT_EQ(ReadAll(folder.Below("c")), "first");
    EXPECT_EQ(ReadAll(folder.Below("a")), "<missing>");
    // The one case where an existing target is no failure: source and target are the same path.
    EXPECT_EQ(os::RenamePath(folder.Below("c").c_str(), folder.Below("c").c_str()), 0);
    EXPECT_EQ(os::RenamePath(folder.Below("x").c_str(), folder.Below("y").c_str()), -1);
}

TEST(FilesTest, CreateAndDeleteFolders)
{
    TempFolder folder;
    const std::string sub = folder.Below("sub");
    EXPECT_EQ(os::CreateFolder(sub.c_str()), 0);
    EXPECT_EQ(os::CreateFolder(sub.c_str()), -1); // already there
    folder.WriteFile("sub/file", "x");
    EXPECT_EQ(os::DeleteFolder(sub.c_str()), -1); // not empty
    EXPECT_EQ(os::DeleteFile((sub + "/file").c_str()), 0);
    EXPECT_EQ(os::DeleteFile((sub + "/file").c_str()), -1);
    EXPECT_EQ(os::DeleteFolder(sub.c_str()), 0);
    EXPECT_FALSE(os::IsFolder(sub.c_str()));
}

TEST(FilesTest, ReadFolderIsSortedAndMarksFolders)
{
    TempFolder folder;
    folder.WriteFile("beta.txt", "");
    folder.WriteFile("Alpha.txt", "");
    folder.WriteFile(".hidden", "");
    folder.WriteFile("alpha.txt", "");
    folder.MakeFolder("Gamma");
    ASSERT_EQ(symlink(folder.Below("Gamma").c_str(), folder.Below("link").c_str()), 0);
    std::vector<os::FolderEntry> entries;
    ASSERT_EQ(os::ReadFolder(folder.Path().c_str(), entries), 0);
    // Order ignores case, so "beta.txt" precedes "Gamma" although 'G' is the smaller byte; names
    // equal but for case fall back to byte order, "Alpha.txt" first. The "." and ".." entries are
    // left out, hidden files are not, and a link to a folder counts as a folder. Needs a file
    // system that tells case apart.
    const struct {
        const char* name;
        bool isFolder;
    } expected[] = {
        {".hidden", false},  {"Alpha.txt", false}, {"alpha.txt", false},
        {"beta.txt", false}, {"Gamma", true},      {"link", true},
    };
    // Stops the test on a wrong count, since the loop indexes expected by the size of entries.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].isFolder, expected[i].isFolder);
    }
    EXPECT_EQ(os::ReadFolder(folder.Below("none").c_str(), entries), -1);
    EXPECT_EQ(os::ReadFolder(folder.Below("beta.txt").c_str(), entries), -1);
}

TEST(FilesTest, FullPathResolvesByName)
{
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof(current)), nullptr);
    const std::string here = current;
    // Doubled slashes, "." and a closing slash drop out, ".." takes away the name before it and
    // stops at the root. Relative paths start from the current folder; when that is "/" itself,
    // joining with another slash would wrongly expect "//x/y".
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"/a/b/c", "/a/b/c"},
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/../..", "/"},
        {"/", "/"},
        {"x/y", here == "/" ? "/x/y" : here + "/x/y"},
        {"", here},
        {".", here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(os::FullPath(c.path), c.expected);
    }
}

TEST(FilesTest, WildcardsMatchIgnoringCase)
{
    // A closing ".*" also matches a name without a dot, as "noext" and "Song1" show. "abcbc"
    // against "a*bc" needs the star to try again: stopping at the first "bc" leaves "bc" over, so
    // the star must take that one.
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"song.txt", "*.txt", true},
        {"SONG.TXT", "*.txt", true},
        {"song.txt", "*.TXT", true},
        {"song.txt.bak", "*.txt", false},
        {"a.txt", "?.txt", true},
        {"ab.txt", "?.txt", false},
        {"\xC3\xA9.txt", "?.txt", true}, // one character of two bytes
        {"UserChords.qvCHRD", "*.qvCHRD", true},
        {"noext", "*.*", true},
        {"x.y", "*.*", true},
        {"Song1", "Song*.*", true},
        {"anything", "*", true},
        {"", "*", true},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"abd", "a*c", false},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"\xC3\xA9", "\xC3\x89", false}, // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(os::MatchesWildcard(c.name, c.pattern), c.matches);
    }
    // Null never matches, not even against "*", which does match the empty name.
    EXPECT_FALSE(os::MatchesWildcard(nullptr, "*"));
    EXPECT_FALSE(os::MatchesWildcard("a", nullptr));
}
