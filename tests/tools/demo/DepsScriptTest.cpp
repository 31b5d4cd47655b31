// scripts/deps on a machine that has every package but npm: it installs Debian's npm when no
// npm is on the PATH (a fresh Debian has none, and the fonts the build embeds come through it),
// and leaves the machine alone when one is. Run with a PATH of stand-ins for the package
// tools, which note what they were asked, and of the few programs the script runs; the font
// cache it is given holds the fonts already.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/Process.h"

namespace {

class DepsScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrova-deps-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        fFolder = pattern;
        fCalls = fFolder + "/called";
        std::filesystem::create_directories(fFolder + "/bin");
        // Every package is installed but npm; apt-get and sudo note their arguments.
        StandIn("dpkg-query", "[ \"$3\" = npm ] && exit 1\necho 'install ok installed'\n");
        StandIn("apt-get", "echo apt-get \"$@\" >> '" + fCalls + "'\n");
        StandIn("sudo", "\"$@\"\n");
        for (const char* program : {"bash", "grep", "dirname", "id"}) {
            const std::string path = "/usr/bin/" + std::string(program);
            const std::string found =
                access(path.c_str(), X_OK) == 0 ? path : "/bin/" + std::string(program);
            std::filesystem::create_symlink(found, fFolder + "/bin/" + program);
        }
        for (const char* font :
             {"oswald/700Bold/Oswald_700Bold.ttf", "orbitron/700Bold/Orbitron_700Bold.ttf"}) {
            const std::filesystem::path path =
                fFolder + "/fonts/node_modules/@expo-google-fonts/" + font;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << "font";
        }
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }

    void StandIn(const std::string& name, const std::string& body)
    {
        const std::string path = fFolder + "/bin/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ASSERT_EQ(0, chmod(path.c_str(), 0755)) << path;
    }
    std::string Calls() const
    {
        std::ifstream file(fCalls);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    os::ProgramResult RunDeps() const
    {
        return os::RunProgram({"/usr/bin/env", "-i", "PATH=" + fFolder + "/bin", "HOME=" + fFolder,
                               "KESTROVA_FONT_CACHE=" + fFolder + "/fonts", KESTROVA_DEPS_SCRIPT});
    }

    std::string fFolder;
    std::string fCalls;
};

} // namespace

TEST_F(DepsScriptTest, DebiansNpmIsInstalledWhereNoneIsOnThePath)
{
    const os::ProgramResult result = RunDeps();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0, result.exitStatus) << result.output;
    const std::string calls = Calls();
    EXPECT_NE(std::string::npos, calls.find("apt-get update")) << calls;
    EXPECT_NE(std::string::npos, calls.find("apt-get install")) << calls;
    EXPECT_NE(std::string::npos, calls.find(" npm\n")) << calls;
    EXPECT_NE(std::string::npos, result.output.find("scripts/deps: installing npm"))
        << result.output;
}

TEST_F(DepsScriptTest, AMachineWithAnNpmIsLeftAlone)
{
    StandIn("npm", "exit 1\n");
    const os::ProgramResult result = RunDeps();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0, result.exitStatus) << result.output;
    EXPECT_EQ("", Calls());
    EXPECT_EQ("", result.output);
}
