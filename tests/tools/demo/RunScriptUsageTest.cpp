// scripts/run --help (and -h) prints what the script does and does nothing else: run with a
// clean environment and a PATH whose first folder holds stand-ins for every program a real
// run starts (the package tools, the build, the X server), it succeeds, prints its summary,
// and none of the stand-ins is ever called.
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
        EXPECT_EQ(0u, result.output.rfind("usage: scripts/run [KESTROVA-HOST OPTION...]\n", 0))
            << result.output;
        for (const char* part : {"build/release", "Kestrova.vst3", "kestrova-demo.png",
                                 "build/release/demo/", "kestrova-host --help"})
            EXPECT_NE(std::string::npos, result.output.find(part)) << part;
        EXPECT_FALSE(std::filesystem::exists(fCalls)) << "the script started programs";
    }
}
