// kestrova-host end to end on the built module: a run writes its MIDI file and state, a
// second run loads that state back, a run opens the editor unless told not to, and unusable
// inputs fail with a message.
#include "tools/host/HostRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostTestFolder.h"
#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"

namespace {

class HostRunTest : public HostTestFolder {
protected:
    void SetUp() override
    {
        HostTestFolder::SetUp();
        // The plug-in makes its data folder at its editor's first open: here, never in the
        // home of whoever runs the tests. The module reads it when a plug-in object is made.
        SetVariable("XDG_DATA_HOME", fFolder.c_str());
    }

    HostOptions Options()
    {
        HostOptions options = BundleRun("run");
        options.loopStartBar = 2;
        options.loopEndBar = 3;
        options.bars = 3;
        return options;
    }
};

} // namespace

TEST_F(HostRunTest, RunsSavesAndReloads)
{
    HostOptions options = Options();
    options.noEditor = true;
    options.saveState = fFolder + "/state";
    HostRunResult result;
    std::string error;
    std::string printed;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(kOK, RunHost(options, out, result, error)) << error;
    std::fclose(out);
    printed.assign(text, size);
    std::free(text);

    EXPECT_TRUE(result.events.empty()); // no editor has opened: no MIDI
    EXPECT_EQ(16u, result.eventsPerBus.size());
    EXPECT_EQ(int64(kIdleBlocks) * 256, result.playStartSample);
    EXPECT_EQ(int64(3 * 3 * 30000), result.playedSamples); // 3 bars of 3 quarters at 96 BPM
    EXPECT_NE(std::string::npos, printed.find("\"Kestrova\" [Audio Module Class] version 1.5.0"));
    EXPECT_NE(std::string::npos, printed.find("\"MIDI Out 16 (241-256)\""));
    EXPECT_NE(std::string::npos, printed.find("editor"));

    std::vector<uint8> midi;
    ASSERT_EQ(kOK, ReadWholeFile(options.midiFile, midi));
    ASSERT_GE(midi.size(), 14u);
    EXPECT_EQ(17, midi[10] << 8 | midi[11]); // the conductor and sixteen bus tracks
    // Every track lasts the played time, three bars of 3/4 at 960 ticks per quarter note.
    SmfSequence sequence;
    ASSERT_EQ(kOK, ReadSmfSequence(midi.data(), midi.size(), sequence, &error)) << error;
    ASSERT_EQ(17u, sequence.tracks.size());
    for (const SmfSequenceTrack& track : sequence.tracks)
        EXPECT_EQ(3 * 3 * 960, track.endTime);
    std::vector<uint8> state;
    ASSERT_EQ(kOK, ReadWholeFile(options.saveState, state));
    // 'Kvr2', the frame, the unit state (a new document: no editor ever opened) and the bypass.
    ASSERT_GE(state.size(), 28u + 4u);
    EXPECT_EQ('2', state[0]);
    const uint32 unitBytes = uint32(state[20]) | uint32(state[21]) << 8 | uint32(state[22]) << 16 |
                             uint32(state[23]) << 24;
    EXPECT_EQ(28u + unitBytes, state.size());
    EXPECT_EQ(0, std::memcmp(state.data() + 24, "orVK", 4));

    HostOptions again = Options();
    again.noEditor = true;
    again.loadState = options.saveState;
    again.saveState = fFolder + "/state2";
    ASSERT_EQ(kOK, RunHost(again, nullptr, result, error)) << error;
    std::vector<uint8> reloaded;
    ASSERT_EQ(kOK, ReadWholeFile(again.saveState, reloaded));
    EXPECT_EQ(state, reloaded);
}

TEST_F(HostRunTest, OpensTheEditorUnlessToldNot)
{
    for (const bool noEditor : {false, true}) {
        SCOPED_TRACE(noEditor);
        HostOptions options = Options();
        options.noEditor = noEditor;
        options.bars = 1;
        options.saveState = fFolder + "/state";
        HostRunResult result;
        std::string error;
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_EQ(kOK, RunHost(options, out, result, error)) << error;
        std::fclose(out);
        const std::string printed(text, size);
        std::free(text);
        EXPECT_EQ(!noEditor, printed.find("editor   opened offscreen") != std::string::npos);
        // The state an opened editor saves is its document's: a new one, as without.
        std::vector<uint8> state;
        ASSERT_EQ(kOK, ReadWholeFile(options.saveState, state));
        ASSERT_GE(state.size(), 28u);
        EXPECT_EQ(0, std::memcmp(state.data() + 24, "orVK", 4));
    }
}

TEST_F(HostRunTest, UnusableInputsFail)
{
    HostRunResult result;
    std::string error;
    HostOptions noBundle = Options();
    noBundle.bundle = fFolder + "/Missing.vst3";
    EXPECT_EQ(kFailed, RunHost(noBundle, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("Missing.vst3"));

    HostOptions noState = Options();
    noState.loadState = fFolder + "/absent";
    EXPECT_EQ(kFailed, RunHost(noState, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("absent"));

    ASSERT_EQ(kOK, WriteWholeFile(fFolder + "/garbage", {'n', 'o', 'p', 'e', 0, 0}));
    HostOptions badState = Options();
    badState.loadState = fFolder + "/garbage";
    EXPECT_EQ(kFailed, RunHost(badState, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("refused"));
}

TEST_F(HostRunTest, OutputsThatCannotBeWrittenFailBeforeAnythingPlays)
{
    const struct {
        const char* name;
        std::string midi;
        std::string state;
        const char* path;   // the path the message names
        const char* reason; // and why
    } cases[] = {
        {"a file of the kernel's", "/proc/version", "", "/proc/version", ""},
        {"a new file where none can be made", "/proc/kestrova-host.mid", "",
         "/proc/kestrova-host.mid", "its folder cannot take a new file"},
        {"the state into the kernel's files", fFolder + "/run.mid", "/proc/self/status",
         "/proc/self/status", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options = Options();
        options.midiFile = c.midi;
        options.saveState = c.state;
        HostRunResult result;
        std::string error;
        EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
        EXPECT_NE(std::string::npos, error.find(c.path)) << error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(0, result.blocks);
        EXPECT_NE(0, access((fFolder + "/run.mid").c_str(), F_OK)); // nothing left behind
    }

    // Opened first, written last: a run that fails between leaves a file as it was.
    ASSERT_EQ(kOK, WriteWholeFile(fFolder + "/kept.mid", {'k', 'e', 'p', 't'}));
    HostOptions options = Options();
    options.midiFile = fFolder + "/kept.mid";
    options.saveState = fFolder + "/state";
    options.loadState = fFolder + "/absent";
    HostRunResult result;
    std::string error;
    EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
    std::vector<uint8> kept;
    ASSERT_EQ(kOK, ReadWholeFile(options.midiFile, kept));
    EXPECT_EQ((std::vector<uint8>{'k', 'e', 'p', 't'}), kept);
    EXPECT_NE(0, access(options.saveState.c_str(), F_OK));
}

TEST_F(HostRunTest, ATempoAMidiFileCannotHoldIsRefused)
{
    HostOptions options = Options();
    options.tempo = 3.0;
    HostRunResult result;
    std::string error;
    EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
    EXPECT_NE(std::string::npos, error.find("a MIDI file cannot hold a tempo")) << error;
    EXPECT_EQ(0, result.blocks);
}
