// scripts/run --help (and -h) prints what the script does and does nothing else: run with a
// clean environment and a PATH whose first folder holds stand-ins for every program a real
// run starts (the package tools, the build, the X server), it succeeds, prints its summary,
// and none of the stand-ins is ever called. So with options it refuses, which it names, and
// with --dry-run, which prints the two runs of kestrova-host and the files they write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/Process.h"

namespace {

class RunScriptUsageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrova-run-usage-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        fFolder = pattern;
        fCalls = fFolder + "/called";
        // Each stand-in notes its name and fails, so a run that went on would stop there.
        for (const char* name : {"cmake", "ninja", "dpkg-query", "apt-get", "sudo", "Xvfb", "npm",
                                 "curl", "wget", "xvfb-run"}) {
            const std::string path = fFolder + "/" + name;
            std::ofstream(path) << "#!/bin/sh\necho " << name << " >> '" << fCalls << "'\nexit 1\n";
            ASSERT_EQ(0, chmod(path.c_str(), 0755)) << path;
        }
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }

    std::string fFolder;
    std::string fCalls;
};

} // namespace

TEST_F(RunScriptUsageTest, TheHelpPrintsTheSummaryAndStartsNothing)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const os::ProgramResult result =
            os::RunProgram({"/usr/bin/env", "-i", "PATH=" + fFolder + ":/usr/bin:/bin",
                            "HOME=" + fFolder, KESTROVA_RUN_SCRIPT, "--tempo", "90", option});
        ASSERT_TRUE(result.started);
        EXPECT_EQ(0, result.exitStatus);
        EXPECT_EQ(0u, result.output.rfind(
                          "usage: scripts/run [--dry-run] [KESTROVA-HOST OPTION...]\n", 0))
            << result.output;
        for (const char* part : {"build/release", "Kestrova.vst3", "kestrova-demo.png",
                                 "build/release/demo/", "kestrova-host --help"})
            EXPECT_NE(std::string::npos, result.output.find(part)) << part;
        EXPECT_FALSE(std::filesystem::exists(fCalls)) << "the script started programs";
    }
}

TEST_F(RunScriptUsageTest, BadOptionsAreRefusedBeforeAnythingStarts)
{
    const struct {
        std::vector<std::string> arguments;
        const char* message; // the start of what it says
    } cases[] = {
        {{"--bogus"}, "scripts/run: unknown option --bogus"},
        {{"-q"}, "scripts/run: unknown option -q"},
        {{"--tempo"}, "scripts/run: --tempo needs a value"},
        {{"--midi="}, "scripts/run: bad value for --midi"},
        {{"--list-events=1"}, "scripts/run: --list-events takes no value"},
        {{"--dry-run=yes"}, "scripts/run: --dry-run takes no value"},
        {{"Other.vst3"}, "scripts/run: the bundle is the script's own"},
        {{"--no-editor"}, "scripts/run: --no-editor is the script's own"},
        {{"--display"}, "scripts/run: --display is the script's own"},
        {{"--click", "1,2"}, "scripts/run: --click is the script's own"},
        {{"--load-state=s"}, "scripts/run: --load-state is the script's own"},
        {{"--tempo", "90", "--bogus", "--dry-run"}, "scripts/run: unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // What it says goes to standard error, which a shell hands on as the output.
        std::vector<std::string> command = {"/usr/bin/env",
                                            "-i",
                                            "PATH=" + fFolder + ":/usr/bin:/bin",
                                            "HOME=" + fFolder,
                                            "/bin/sh",
                                            "-c",
                                            "exec \"$0\" \"$@\" 2>&1",
                                            KESTROVA_RUN_SCRIPT};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const os::ProgramResult result = os::RunProgram(command);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(2, result.exitStatus);
        EXPECT_EQ(0u, result.output.rfind(c.message, 0)) << result.output;
        EXPECT_FALSE(std::filesystem::exists(fCalls)) << "the script started programs";
    }
}

TEST_F(RunScriptUsageTest, TheDryRunNamesTheFilesEachRunWrites)
{
    const os::ProgramResult result = os::RunProgram(
        {"/usr/bin/env", "-i", "PATH=" + fFolder + ":/usr/bin:/bin", "HOME=" + fFolder,
         KESTROVA_RUN_SCRIPT, "--dry-run", "--midi", fFolder + "/out.mid", "--tempo=100",
         "--screenshot", fFolder + "/p.png", "--list-events"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0, result.exitStatus) << result.output;
    EXPECT_FALSE(std::filesystem::exists(fCalls)) << "the script started programs";
    const std::string& out = result.output;
    const size_t first = out.find("\nfirst ");
    const size_t second = out.find("\nsecond ");
    const size_t writing = out.find("\nwriting\n");
    ASSERT_NE(std::string::npos, first) << out;
    ASSERT_NE(std::string::npos, second) << out;
    ASSERT_NE(std::string::npos, writing) << out;
    const std::string firstRun = out.substr(first, second - first);
    const std::string secondRun = out.substr(second, writing - second);
    // Each run its own MIDI file; the passed options in both; the picture only in the first.
    EXPECT_NE(std::string::npos, firstRun.find("'--midi' '" + fFolder + "/out.mid'"));
    EXPECT_NE(std::string::npos, secondRun.find("'--midi' '" + fFolder + "/out-reloaded.mid'"));
    for (const std::string& run : {firstRun, secondRun}) {
        EXPECT_NE(std::string::npos, run.find("'--tempo' '100'")) << run;
        EXPECT_NE(std::string::npos, run.find("'--list-events'")) << run;
    }
    EXPECT_NE(std::string::npos, firstRun.find("'--screenshot' '" + fFolder + "/p.png'"));
    EXPECT_EQ(std::string::npos, secondRun.find("--screenshot"));
    const std::string files = out.substr(writing);
    for (const std::string& file : {fFolder + "/out.mid", fFolder + "/out-reloaded.mid",
                                    fFolder + "/p.png", std::string("/kestrova-demo.state")})
        EXPECT_NE(std::string::npos, files.find(file)) << file;
}
