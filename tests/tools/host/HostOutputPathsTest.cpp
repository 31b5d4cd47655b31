// kestrova-host's output paths are checked before a run loads or plays anything, and the
// numbers it prints are the ones it was given.
#include "tools/host/HostRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HostTestFolder.h"
#include "framework/Status.h"
#include "tools/host/HostOutputFile.h"

namespace {

class HostOutputPathsTest : public HostTestFolder {};

} // namespace

TEST_F(HostOutputPathsTest, RefusesMissingFoldersAndFolders)
{
    const struct {
        const char* name;
        std::string midi;
        std::string state;
        const char* error; // empty: accepted
    } cases[] = {
        {"both fine", fFolder + "/run.mid", fFolder + "/state", ""},
        {"no state", fFolder + "/run.mid", "", ""},
        {"a bare name lands in the working folder", "run.mid", "", ""},
        {"midi into a missing folder", fFolder + "/missing/run.mid", "", "there is no folder"},
        {"midi onto a folder", fFolder, "", "it is a folder"},
        {"state onto a folder", fFolder + "/run.mid", fFolder, "it is a folder"},
        {"state into a missing folder", fFolder + "/run.mid", fFolder + "/x/s", "no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.midiFile = c.midi;
        options.saveState = c.state;
        std::string error;
        if (*c.error == 0) {
            EXPECT_EQ(kOK, CheckOutputPaths(options, error)) << error;
            continue;
        }
        EXPECT_EQ(kFailed, CheckOutputPaths(options, error));
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    }
}

TEST_F(HostOutputPathsTest, ARunFailsBeforeLoadingAnything)
{
    // The bundle is missing too: the path is reported, so nothing was loaded or played.
    HostOptions options;
    options.bundle = fFolder + "/Missing.vst3";
    options.midiFile = fFolder + "/missing/run.mid";
    HostRunResult result;
    std::string error;
    EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("missing/run.mid")) << error;
    EXPECT_EQ(0, result.blocks);

    options.midiFile = fFolder + "/run.mid";
    options.saveState = fFolder;
    EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("it is a folder")) << error;
    EXPECT_NE(0, access(options.midiFile.c_str(), F_OK));
}

TEST(HostNumberTextTest, ShowsNumbersAsGiven)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {48000.0, "48000"},
        {44100.5, "44100.5"},
        {22050.125, "22050.125"},
        {96.25, "96.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, FormatNumber(c.value));
}

// The MIDI file and the saved state are two outputs: one path for both is refused before the
// run, whether given twice or as two names of one file.
TEST_F(HostOutputPathsTest, TheMidiFileAndTheStateMustBeTwoFiles)
{
    const std::string existing = fFolder + "/existing";
    ASSERT_EQ(kOK, WriteWholeFile(existing, {1, 2, 3}));
    ASSERT_EQ(0, symlink(existing.c_str(), (fFolder + "/link").c_str()));
    const struct {
        const char* name;
        std::string midi;
        std::string state;
    } cases[] = {
        {"the same path", fFolder + "/run.mid", fFolder + "/run.mid"},
        {"the same path spelt another way", fFolder + "/run.mid", fFolder + "/./run.mid"},
        {"a link to the other", existing, fFolder + "/link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options;
        options.midiFile = c.midi;
        options.saveState = c.state;
        std::string error;
        EXPECT_EQ(kFailed, CheckOutputPaths(options, error));
        EXPECT_NE(std::string::npos, error.find("--midi and --save-state name the same file"))
            << error;
    }
}

// Nothing is made at an output path before the run writes it, and what it writes appears
// whole: a run that is killed before its end leaves no empty MIDI file behind.
TEST_F(HostOutputPathsTest, OutputsAppearOnlyWholeAtTheEnd)
{
    HostOutputs outputs;
    HostOptions options;
    options.midiFile = fFolder + "/run.mid";
    options.saveState = fFolder + "/state";
    std::string error;
    ASSERT_EQ(kOK, outputs.Open(options, error)) << error;
    EXPECT_NE(0, access(options.midiFile.c_str(), F_OK)); // killed now: nothing there
    EXPECT_NE(0, access(options.saveState.c_str(), F_OK));
    ASSERT_EQ(kOK, outputs.midi.Write({'M', 'T', 'h', 'd'}, error)) << error;
    std::vector<uint8> bytes;
    ASSERT_EQ(kOK, ReadWholeFile(options.midiFile, bytes));
    EXPECT_EQ(4u, bytes.size());

    // An existing output stays as it was until the run's end writes it.
    HostOutputs again;
    ASSERT_EQ(kOK, again.Open(options, error)) << error;
    ASSERT_EQ(kOK, ReadWholeFile(options.midiFile, bytes));
    EXPECT_EQ(4u, bytes.size());
}
