/*
 * Checks which folder the os functions choose from HOME, the XDG variables, TMPDIR and the
 * user-dirs.dirs file. ScopedVariable sets the environment before each query, with a TempFolder as
 * home, so the results do not depend on the user's own folders.
 */
#include "platform/os/KnownFolders.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "ScopedVariable.h"
#include "TempFolder.h"

TEST(KnownFoldersTest, FallbacksBelowHome)
{
    TempFolder home;
    // The closing slash must not show in any result, or the joined paths would hold "//".
    ScopedVariable setHome("HOME", (home.Path() + "/").c_str());
    ScopedVariable noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedVariable noData("XDG_DATA_HOME", "relative/ignored");
    ScopedVariable noTemp("TMPDIR", nullptr);
    EXPECT_EQ(os::HomeFolder(), home.Path());
    EXPECT_EQ(os::DocumentsFolder(), home.Path() + "/Documents");
    EXPECT_EQ(os::PublicDocumentsFolder(), home.Path() + "/.local/share");
    EXPECT_EQ(os::TempFolder(), "/tmp");
}

TEST(KnownFoldersTest, XDGVariablesWin)
{
    TempFolder home;
    ScopedVariable setHome("HOME", home.Path().c_str());
    ScopedVariable data("XDG_DATA_HOME", "/srv/data/");
    ScopedVariable temp("TMPDIR", "/var/tmp");
    EXPECT_EQ(os::PublicDocumentsFolder(), "/srv/data");
    EXPECT_EQ(os::TempFolder(), "/var/tmp");
}

TEST(KnownFoldersTest, DocumentsFromUserDirs)
{
    TempFolder home;
    ScopedVariable setHome("HOME", home.Path().c_str());
    ScopedVariable config("XDG_CONFIG_HOME", home.Path().c_str());
    // The last valid entry wins, and $HOME counts only as a whole name, so "$HOMEX/a" is refused.
    // Relative, unclosed or misnamed entries fall back to Documents below home.
    const struct {
        const char* file;
        std::string expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", home.Path() + "/Docs"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_DOCUMENTS_DIR = \"/data/My Docs/\"\n",
         "/data/My Docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\\\"b\"\n", home.Path() + "/a\"b"},
        {"XDG_DOCUMENTS_DIR=\"relative\"\n", home.Path() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", home.Path() + "/Documents"},
        {"XDG_DOCUMENTS_DIRX=\"/elsewhere\"\n", home.Path() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/second"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", home.Path() + "/Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\r\n", home.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The file changes on each round, so DocumentsFolder must read it anew; a remembered
        // answer would fail from the second row on.
        home.WriteFile("user-dirs.dirs", c.file);
        EXPECT_EQ(os::DocumentsFolder(), c.expected);
    }
}
