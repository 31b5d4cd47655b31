// Owned folders: made private and marked, removed with what they hold, and the sweep of
// leftovers, which removes a folder only when it is this user's, of the owned shape and in no
// living owner's use; a folder in use (another instance of this process), another shape, a
// link, or one holding a folder stays.
#include "platform/os/OwnedFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TempFolder.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// A folder as an owner that ended left it: its mark (unless `marked` is false), a file.
void MakeLeftover(const TempFolder& base, const char* name, bool marked = true, mode_t mode = 0700)
{
    base.MakeFolder(name);
    const std::string folder = base.Below(name);
    if (marked)
        base.WriteFile((std::string(name) + "/" + os::OwnedFolder::kMarkName).c_str(), "");
    base.WriteFile((std::string(name) + "/Kestrova 01.mid").c_str(), "MThd");
    chmod(folder.c_str(), mode);
}

void AgeByTwoMinutes(const std::string& path)
{
    struct timeval times[2] = {};
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    utimes(path.c_str(), times);
}

} // namespace

TEST(OwnedFolderTest, MadePrivateAndRemovedWithWhatItHolds)
{
    TempFolder base;
    os::OwnedFolder folder;
    ASSERT_EQ(folder.Make("Kestrova-", base.Path()), 0);
    ASSERT_TRUE(folder.IsMade());
    const std::string path = folder.Path();
    EXPECT_EQ(path.rfind(base.Path() + "/Kestrova-", 0), 0u);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(Exists(path + "/" + os::OwnedFolder::kMarkName));
    base.WriteFile((path.substr(base.Path().size() + 1) + "/Kestrova 00.mid").c_str(), "MThd");
    ASSERT_EQ(symlink(base.Path().c_str(), (path + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((path + "/Kestrova 01.mid").c_str(), 0700), 0); // an empty folder in the way
    base.WriteFile("outside", "kept");

    folder.Remove();
    EXPECT_FALSE(folder.IsMade());
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(base.Below("outside"))); // the link was removed, not followed
    folder.Remove();                            // twice: nothing

    // The destructor removes it too.
    std::string second;
    {
        os::OwnedFolder scoped;
        ASSERT_EQ(scoped.Make("Kestrova-", base.Path()), 0);
        second = scoped.Path();
        EXPECT_TRUE(Exists(second));
    }
    EXPECT_FALSE(Exists(second));
}

TEST(OwnedFolderTest, TheSweepRemovesOnlyLeftovers)
{
    TempFolder base;
    os::OwnedFolder living; // another instance's, in use
    ASSERT_EQ(living.Make("Kestrova-", base.Path()), 0);
    base.WriteFile((living.Path().substr(base.Path().size() + 1) + "/Kestrova 00.mid").c_str(),
                   "MThd");
    const struct {
        const char* name;
        bool marked;
        mode_t mode;
        bool old; // made two minutes ago
        bool removed;
    } cases[] = {
        {"Kestrova-a1B2c3", true, 0700, false, true},
        {"Kestrova-unmrkd", false, 0700, true, true},
        {"Kestrova-recent", false, 0700, false, false}, // its owner may be marking it now
        {"Kestrova-opened", true, 0755, false, false},  // not a mode Make gives
        {"Kestrova-toolong", true, 0700, false, false},
        {"Kestrova-ab.def", true, 0700, false, false},
        {"Other-abcdef", true, 0700, false, false},
    };
    for (const auto& c : cases) {
        MakeLeftover(base, c.name, c.marked, c.mode);
        if (c.old)
            AgeByTwoMinutes(base.Below(c.name));
    }
    MakeLeftover(base, "Kestrova-nested");
    base.MakeFolder("Kestrova-nested/inner");
    base.MakeFolder("target");
    base.WriteFile("target/keep", "kept");
    ASSERT_EQ(symlink(base.Below("target").c_str(), base.Below("Kestrova-linked").c_str()), 0);

    EXPECT_EQ(os::OwnedFolder::RemoveLeftovers("Kestrova-", base.Path()), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exists(base.Below(c.name)), !c.removed);
    }
    EXPECT_TRUE(Exists(living.Path() + "/Kestrova 00.mid"));
    EXPECT_TRUE(Exists(base.Below("Kestrova-nested/inner")));
    EXPECT_TRUE(Exists(base.Below("target/keep")));
    EXPECT_TRUE(Exists(base.Below("Kestrova-linked")));
    EXPECT_EQ(os::OwnedFolder::RemoveLeftovers("", base.Path()), 0); // no prefix: nothing

    // Once its owner is done, even a folder it did not remove is a leftover.
    const std::string path = living.Path();
    living.Remove();
    EXPECT_FALSE(Exists(path));
}
