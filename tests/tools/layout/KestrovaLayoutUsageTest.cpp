// kestrova-layout's usage text: without arguments, with an option it does not know and
// without a target it prints the usage to standard error and fails with status 2; with
// --help or -h it prints it to standard output and succeeds. Either way it opens no editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Process.h"

namespace {

// What the built tool writes to one of its streams (the other thrown away), and its status.
os::ProgramResult RunLayoutTool(const std::vector<std::string>& arguments, bool errorStream)
{
    std::vector<std::string> command = {"/bin/sh", "-c",
                                        errorStream ? "exec \"$0\" \"$@\" 2>&1 >/dev/null"
                                                    : "exec \"$0\" \"$@\" 2>/dev/null",
                                        KESTROVA_LAYOUT_TOOL};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return os::RunProgram(command);
}

} // namespace

TEST(KestrovaLayoutUsageTest, TheUsageGoesWhereTheCallAsksForIt)
{
    const struct {
        std::vector<std::string> arguments;
        int32 status;
        bool onError; // the usage on standard error, else on standard output
    } cases[] = {
        {{}, 2, true},
        {{"--help"}, 0, false},
        {{"-h"}, 0, false},
        {{"--no-such-option", "undo"}, 2, true},
        {{"--load-state"}, 2, true}, // a state file missing, and no target
    };
    for (const auto& c : cases) {
        std::string call = "kestrova-layout";
        for (const std::string& argument : c.arguments)
            call += " " + argument;
        SCOPED_TRACE(call);
        const os::ProgramResult usage = RunLayoutTool(c.arguments, c.onError);
        const os::ProgramResult other = RunLayoutTool(c.arguments, !c.onError);
        ASSERT_TRUE(usage.started);
        EXPECT_EQ(c.status, usage.exitStatus);
        EXPECT_EQ(0u,
                  usage.output.rfind("usage: kestrova-layout [--load-state FILE] TARGET...\n", 0))
            << usage.output;
        for (const char* target :
             {"tab:LABEL", "option:CAPTION", "element:NAME", "undo, redo", "preview"})
            EXPECT_NE(std::string::npos, usage.output.find(target)) << target;
        EXPECT_EQ("", other.output); // no editor opened: nothing else said, no point printed
    }
}
