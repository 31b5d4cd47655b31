// kestrova-host end to end on the built module: a run writes its MIDI file and state, a
// second run loads that state back, a run opens the editor unless told not to, and unusable
// inputs fail with a message.
#include "tools/host/HostRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

// The demo state with its phrase or its last part damaged, as a host may hand one on: the
// component refuses it when the host gives it (before the editor has ever opened), so the
// run fails there instead of reporting it loaded and playing nothing.
TEST_F(HostRunTest, AStateTheDocumentRefusesIsRefusedWhenItIsGiven)
{
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    // The stream: 'Kvr2', four frame words, n, n bytes of the document, the bypass.
    ASSERT_GT(demo.size(), 28u);
    const int32 n = int32(demo[20] | demo[21] << 8 | demo[22] << 16 | demo[23] << 24);
    ASSERT_EQ(size_t(n) + 28, demo.size());
    const std::vector<uint8> document(demo.begin() + 24, demo.begin() + 24 + n);
    const auto find = [&document](const char* tag) {
        return size_t(std::search(document.begin(), document.end(), tag, tag + 4) -
                      document.begin());
    };
    const auto stream = [&demo](std::vector<uint8> unit) {
        std::vector<uint8> bytes(demo.begin(), demo.begin() + 20);
        const uint32 size = uint32(unit.size());
        for (int32 shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8(size >> shift));
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        bytes.insert(bytes.end(), demo.end() - 4, demo.end());
        return bytes;
    };
    const size_t notes = find("tsln");
    const size_t seeds = find("yhr!");
    ASSERT_LT(seeds, document.size());
    ASSERT_EQ(document[notes - 1], 1); // the phrase flag
    std::vector<uint8> flipped = document;
    flipped[notes] ^= 0x20;
    const struct {
        const char* name;
        std::vector<uint8> state;
    } cases[] = {
        {"cut one byte after its phrase flag",
         stream({document.begin(), document.begin() + long(notes) + 1})},
        {"cut inside its notes", stream({document.begin(), document.begin() + long(notes) + 40})},
        {"its notes chunk's tag flipped", stream(flipped)},
        {"cut 8 bytes after its rhythm settings' tag",
         stream({document.begin(), document.begin() + long(seeds) + 8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fFolder + "/damaged.state";
        ASSERT_EQ(kOK, WriteWholeFile(path, c.state));
        HostOptions options = Options();
        options.loadState = path;
        HostRunResult result;
        std::string error;
        EXPECT_EQ(kFailed, RunHost(options, nullptr, result, error));
        EXPECT_EQ("the component refused the state from " + path, error);
    }
    // Rebuilt whole, the same stream loads.
    ASSERT_EQ(stream(document), demo);
}

// A workstation that hands the controller the stream the component has just read, without
// rewinding it (Qtractor), hears the state loaded, as it was.
TEST_F(HostRunTest, AStateHandedOnUnrewoundLoads)
{
    HostOptions options = Options();
    options.loadState = KESTROVA_DEMO_STATE;
    options.unrewoundState = true;
    HostRunResult result;
    std::string error;
    EXPECT_EQ(kOK, RunHost(options, nullptr, result, error)) << error;
    EXPECT_FALSE(result.events.empty()); // the demo's phrase plays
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
