// Programs run with their arguments as given, report their exit status and output, and
// inherit none of our descriptors.

#include "platform/os/Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/platform/os/TempFolder.h"

TEST(ProcessTest, ArgumentsArriveAsTheyAreAndOutputComesBack)
{
    // printf repeats its format for each argument left, so every argument shows in its own
    // brackets; a shell in between would have split or expanded them.
    const os::ProgramResult result =
        os::RunProgram({"printf", "[%s]", "a; rm -rf /", "$HOME", "`id`", "-n"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "[a; rm -rf /][$HOME][`id`][-n]");
}

TEST(ProcessTest, ExitStatusAndMissingPrograms)
{
    EXPECT_EQ(os::RunProgram({"sh", "-c", "exit 3"}).exitStatus, 3);
    // The shell kills itself, so there is no exit status to report, and -1 stands for that.
    EXPECT_EQ(os::RunProgram({"sh", "-c", "kill -9 $$"}).exitStatus, -1);
    const os::ProgramResult missing = os::RunProgram({"kestrova-no-such-program"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(os::RunProgram({}).started);
    EXPECT_FALSE(os::StartProgram({"kestrova-no-such-program"}));
    EXPECT_TRUE(os::FindProgram("kestrova-no-such-program").empty());
    EXPECT_EQ(os::FindProgram("sh").back(), 'h');
}

TEST(ProcessTest, ChildrenInheritNoDescriptorOfOurs)
{
    TempFolder folder;
    folder.WriteFile("open.txt", "x");
    const int file = open(folder.Below("open.txt").c_str(), O_RDONLY); // no close-on-exec
    // 0 to 2 are the standard streams, which a child may rightly have open.
    ASSERT_GE(file, 3);
    // $$ is the shell's own process id, so the probe looks at the child's descriptors, not ours.
    const std::string probe = "test -e /proc/$$/fd/" + std::to_string(file);
    EXPECT_EQ(os::RunProgram({"sh", "-c", probe}).exitStatus, 1);
    // Shows that the probe can succeed, so the 1 above means a closed descriptor.
    EXPECT_EQ(os::RunProgram({"sh", "-c", "test -e /proc/$$/fd/1"}).exitStatus, 0);
    close(file);
}

TEST(ProcessTest, AStartedProgramRunsWithoutBeingAwaited)
{
    TempFolder folder;
    const std::string mark = folder.Below("mark");
    // The argument after the script becomes $0, which makes the path $1.
    ASSERT_TRUE(os::StartProgram({"sh", "-c", "echo done > \"$1\"", "sh", mark}));
    bool seen = false;
    // StartProgram does not wait, so the file is polled for, up to 500 times 10 ms, about 5
    // seconds.
    for (int i = 0; i < 500 && !seen; i++) {
        seen = access(mark.c_str(), F_OK) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
}
