// The built module plays its document once its editor has opened: kestrova-host's own run
// (the loader a workstation uses, an offscreen editor opened before the transport starts)
// writes exactly the phrase's notes, at the host's tempo, on the first output bus; with the
// editor kept closed the same run sends nothing. One instance has one editor: while its view
// is attached a workstation asking for a second view gets none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "plugin/KestrovaContext.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostRun.h"
#include "tools/host/MidiExport.h"
#include "tools/host/PluginSession.h"

using namespace plugin_test;

namespace {

struct PlayedNote {
    int64 sample;
    int32 status; // 0x90 note-on or 0x80 note-off, channel 1
    int32 pitch;
    int32 velocity; // note-ons only
    bool operator<(const PlayedNote& other) const
    {
        if (sample != other.sample)
            return sample < other.sample;
        if (status != other.status)
            return status < other.status; // note-offs first at one sample
        return pitch < other.pitch;
    }
};

struct PhraseNote {
    int32 position; // ticks, 256 a quarter note
    int32 length;
    int32 pitch;
    int32 velocity;
};

// A document of two bars of 4/4 holding `notes` at fixed pitches.
std::vector<uint8> DocumentOf(const std::vector<PhraseNote>& notes)
{
    PhraseNoteList list;
    list.Clear(2048);
    for (const PhraseNote& note : notes) {
        PhraseNoteEvent event;
        event.position = note.position;
        event.length = note.length;
        event.pitch = int16(note.pitch);
        event.noteIndex = int8(note.pitch);
        event.velocity = uint8(note.velocity);
        event.flags = kNoteFixedPitch;
        list.AddEvent(event);
    }
    return contexttest::DocumentBlob(list);
}

// How long the host plays, and how: by default two bars of 4/4 at 90 BPM (the document says
// 120: the host's wins) from bar 1, without a loop, in blocks of 256.
constexpr double kHostTempo = 90.0;
struct Shape {
    int32 bars = 2;
    int32 loopStartBar = 0; // 0 0: no loop
    int32 loopEndBar = 0;
    double tempo = kHostTempo;
    int32 blockSize = 256;
    int32 preroll = 0; // kestrova-host's --preroll
    int32 ppqGrid = 0; // and --ppq-grid
};

class KestrovaPlaysTest : public testing::Test {
protected:
    void SetUp() override { fFolder = fHome.Path(); }

    // A run over the document; the notes of the first bus.
    std::vector<PlayedNote> Run(const std::vector<uint8>& document, bool editor,
                                HostRunResult& result, const Shape& shape = Shape())
    {
        const std::string state = fFolder + "/state";
        EXPECT_EQ(kOK, WriteWholeFile(state, StateStream(1200, 600, 0, 0, document, 0)));
        HostOptions options;
        options.bundle = KestrovaBundle();
        options.tempo = shape.tempo;
        options.bars = shape.bars;
        options.loopStartBar = shape.loopStartBar;
        options.loopEndBar = shape.loopEndBar;
        options.blockSize = shape.blockSize;
        options.preroll = shape.preroll;
        options.ppqGrid = shape.ppqGrid;
        options.sampleRate = kRate;
        options.loadState = state;
        options.midiFile = fFolder + "/run.mid";
        options.noEditor = !editor;
        std::string error;
        EXPECT_EQ(kOK, RunHost(options, nullptr, result, error)) << error;
        std::vector<PlayedNote> played;
        for (const CollectedEvent& collected : result.events) {
            uint8 status = 0, data1 = 0, data2 = 0;
            if (collected.bus != 0 || !EventToMidi(collected.event, status, data1, data2))
                continue;
            if ((status & 0xE0) != 0x80) // note-ons and note-offs; controllers aside
                continue;
            const bool on = (status & 0xF0) == 0x90 && data2 > 0;
            played.push_back({collected.sampleTime, on ? 0x90 : 0x80, data1, on ? data2 : 0});
            EXPECT_EQ(status & 0x0F, 0) << "channel 1";
        }
        std::sort(played.begin(), played.end());
        return played;
    }

    static constexpr double kTempo = kHostTempo;
    static constexpr double kRate = 48000.0;
    OwnDataHome fHome; // each run here has a data folder of its own
    std::string fFolder;
};

} // namespace

TEST_F(KestrovaPlaysTest, AfterTheEditorOpenedTheNotesAreThePhraseAtTheHostTempo)
{
    const std::vector<PhraseNote> notes = {
        {0, 256, 60, 100},   {256, 128, 64, 90},  {512, 384, 67, 80},
        {1024, 256, 72, 70}, {1536, 256, 60, 64}, {1536, 300, 67, 50},
    };
    // Also as Ardour starts from the session start: the first cycle split into 752 frames
    // ending at the start and 272 from it, the musical position rounded to 1/1920 quarter.
    Shape split;
    split.blockSize = 1024;
    split.preroll = 752;
    split.ppqGrid = 1920;
    for (const Shape& shape : {Shape(), split}) {
        SCOPED_TRACE(shape.preroll);
        HostRunResult result;
        const std::vector<PlayedNote> played = Run(DocumentOf(notes), true, result, shape);

        const double samplesPerTick = kRate * 60.0 / kTempo / 256.0;
        std::vector<PlayedNote> expected;
        for (const PhraseNote& note : notes) {
            const auto at = [&](int32 tick) {
                return result.playStartSample + int64(std::llround(tick * samplesPerTick));
            };
            expected.push_back({at(note.position), 0x90, note.pitch, note.velocity});
            expected.push_back({at(note.position + note.length), 0x80, note.pitch, 0});
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(played.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(played[i].status, expected[i].status);
            EXPECT_EQ(played[i].pitch, expected[i].pitch);
            EXPECT_EQ(played[i].velocity, expected[i].velocity);
            EXPECT_LE(std::llabs(played[i].sample - expected[i].sample), 1) // rounding of a tick
                << played[i].sample << " " << expected[i].sample;
        }
    }
}

TEST_F(KestrovaPlaysTest, WithTheEditorKeptClosedNothingIsSent)
{
    HostRunResult result;
    const std::vector<PlayedNote> played =
        Run(DocumentOf({{0, 256, 60, 100}, {512, 256, 64, 100}}), false, result);
    EXPECT_TRUE(played.empty());
    EXPECT_TRUE(result.events.empty()); // no controller either
}

TEST_F(KestrovaPlaysTest, AWorkstationGetsNoSecondViewWhileOneExists)
{
    PluginSession session;
    ASSERT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
    // Two views asked for before either attaches: the second is refused at once.
    vst3::IPlugView* held = session.Controller()->createView(vst3::kEditor);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(session.Controller()->createView(vst3::kEditor), nullptr);
    held->release();
    HostEditor editor;
    std::string error;
    ASSERT_EQ(kOK, editor.Open(session.Controller(), error)) << error;
    EXPECT_EQ(session.Controller()->createView(vst3::kEditor), nullptr);
    editor.Close();
    vst3::IPlugView* view = session.Controller()->createView(vst3::kEditor);
    ASSERT_NE(view, nullptr);
    view->release();
    // Opened again, the kept editor comes back into the new view.
    ASSERT_EQ(kOK, editor.Open(session.Controller(), error)) << error;
    editor.Close();
    session.Close();
}

TEST_F(KestrovaPlaysTest, TheEditorKeepsTheSizeItOpensAt)
{
    // Its pages take whatever room the window has: drawn and laid out, the offscreen
    // window is still the stored 1200 x 600, the plug-in's default size.
    PluginSession session;
    ASSERT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
    vst3::IPlugView* view = session.Controller()->createView(vst3::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(vst3::kResultOk, view->attached(nullptr, vst3::kPlatformTypeOffscreen));
    void* found = nullptr;
    ASSERT_EQ(vst3::kResultOk, view->queryInterface(vst3::IViewSnapshot::kIID.bytes, &found));
    auto* snapshot = static_cast<vst3::IViewSnapshot*>(found);
    EXPECT_EQ(vst3::kResultOk, snapshot->saveSnapshot((fFolder + "/editor.png").c_str()));
    snapshot->release();
    vst3::ViewRect size{};
    ASSERT_EQ(vst3::kResultOk, view->getSize(&size));
    EXPECT_EQ(size.right - size.left, 1200);
    EXPECT_EQ(size.bottom - size.top, 600);
    view->removed();
    view->release();
    session.Close();
}

TEST_F(KestrovaPlaysTest, AStoredFrameTooSmallForTheEditorOpensAtTheSizeItNeeds)
{
    // A state may carry any frame (an older editor, another screen): the window opens at
    // least as large as its pages need, and the view says so before and after it attaches.
    const std::vector<uint8> document = DocumentOf({});
    const struct {
        const char* name;
        int32 width, height;
        bool kept;
    } cases[] = {
        {"far too small", 400, 123, false},
        {"too narrow", 300, 900, false},
        {"large", 1600, 900, true},
    };
    int32 neededWidth = 0, neededHeight = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginSession session;
        ASSERT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
        ASSERT_EQ(kOK, session.LoadState(StateStream(c.width, c.height, 0, 0, document, 0)));
        vst3::IPlugView* view = session.Controller()->createView(vst3::kEditor);
        ASSERT_NE(view, nullptr);
        vst3::ViewRect before{};
        ASSERT_EQ(vst3::kResultOk, view->getSize(&before));
        EXPECT_EQ(c.kept, before.right - before.left == c.width);
        ASSERT_EQ(vst3::kResultOk, view->attached(nullptr, vst3::kPlatformTypeOffscreen));
        vst3::ViewRect opened{};
        ASSERT_EQ(vst3::kResultOk, view->getSize(&opened));
        const int32 width = opened.right - opened.left, height = opened.bottom - opened.top;
        if (c.kept) {
            EXPECT_EQ(c.width, width);
            EXPECT_EQ(c.height, height);
        } else {
            EXPECT_GT(width, c.width == 300 ? 300 : 400);
            if (neededWidth == 0) {
                neededWidth = width;
                neededHeight = height;
            }
            EXPECT_EQ(neededWidth, width); // the narrowest the pages can be
            EXPECT_LE(neededHeight, height);
            EXPECT_GE(height, 300);
        }
        // The host cannot make it smaller than that either.
        vst3::ViewRect smaller{0, 0, 100, 100};
        ASSERT_EQ(vst3::kResultOk, view->checkSizeConstraint(&smaller));
        EXPECT_GE(smaller.right - smaller.left, neededWidth);
        view->removed();
        view->release();
        session.Close();
    }
}

// What a run sent of one key, with the run's start taken as sample 0.
struct KeyEvent {
    bool on;
    int64 sample;
    bool operator==(const KeyEvent&) const = default;
};

void PrintTo(const KeyEvent& event, std::ostream* out)
{
    *out << (event.on ? "on at " : "off at ") << event.sample;
}

std::vector<KeyEvent> EventsOfKey(const std::vector<PlayedNote>& played, int32 pitch,
                                  int64 runStart)
{
    std::vector<KeyEvent> out;
    for (const PlayedNote& note : played) {
        if (note.pitch == pitch)
            out.push_back({note.status == 0x90, note.sample - runStart});
    }
    return out;
}

// Every note-on finds its key silent, every note-off finds it sounding.
void ExpectNotesPair(const std::vector<PlayedNote>& played)
{
    int32 sounding[128] = {};
    for (const PlayedNote& note : played) {
        if (note.status == 0x90) {
            EXPECT_EQ(sounding[note.pitch], 0) << "note " << note.pitch << " at " << note.sample;
            sounding[note.pitch]++;
        } else {
            EXPECT_GT(sounding[note.pitch], 0)
                << "note-off " << note.pitch << " at " << note.sample;
            sounding[note.pitch] = 0;
        }
    }
}

// The notes that sound at the song's end end there while the transport still rolls, whether
// the host plays on past the end or loops past it, the end on a block's edge or inside a block:
// key 60 ends exactly at the end, key 64 would end half a bar after it.
TEST_F(KestrovaPlaysTest, NotesSoundingAtTheSongsEndEndThereWhileTheHostRollsOn)
{
    const struct {
        const char* name;
        Shape shape;
        std::vector<int32> passes; // the bar (from the run's start) at which each pass ends
    } cases[] = {
        {"past the end", {3, 0, 0, kHostTempo, 256}, {2}},
        {"past the end, inside a block", {3, 0, 0, 96.0, 256}, {2}},
        {"loop past the end", {6, 1, 4, kHostTempo, 256}, {2, 5}},
        {"loop past the end, inside a block", {6, 1, 4, 96.0, 300}, {2, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double samplesPerBar = kRate * 60.0 / c.shape.tempo * 4.0;
        HostRunResult result;
        const std::vector<PlayedNote> played =
            Run(DocumentOf({{1536, 512, 60, 100}, {1792, 512, 64, 100}}), true, result, c.shape);
        std::vector<KeyEvent> key60, key64;
        for (const int32 bar : c.passes) {
            const auto at = [&](double bars) { return std::llround(bars * samplesPerBar); };
            key60.push_back({true, at(bar - 0.5)});
            key60.push_back({false, at(bar)});
            key64.push_back({true, at(bar - 0.25)});
            key64.push_back({false, at(bar)});
        }
        EXPECT_EQ(EventsOfKey(played, 60, result.playStartSample), key60);
        EXPECT_EQ(EventsOfKey(played, 64, result.playStartSample), key64);
    }
}

// The host loops over bar 2 in blocks whose quarter-note positions it adds up: every pass
// strikes the note at the loop start, and the note that began before the loop start gets no
// note-off after a wrap; the note that lasts to the loop end ends there.
TEST_F(KestrovaPlaysTest, EveryPassOfAHostLoopStrikesItsFirstNoteAndSendsNoStrayNoteOff)
{
    const Shape shape{6, 2, 3, 120.0, 512};
    HostRunResult result;
    const std::vector<PlayedNote> played =
        Run(DocumentOf({{768, 512, 64, 90}, {1024, 1024, 67, 80}, {1280, 256, 72, 70}}), true,
            result, shape);
    ExpectNotesPair(played);
    const int64 bar = std::llround(kRate * 60.0 / shape.tempo * 4.0);
    std::vector<KeyEvent> key67, key64;
    key64 = {{true, bar * 3 / 4}, {false, bar * 5 / 4}};
    for (int64 pass = 1; pass <= 5; pass++) {
        key67.push_back({true, pass * bar});
        if (pass < 5)
            key67.push_back({false, (pass + 1) * bar});
    }
    const int64 stop = result.playedSamples;
    std::vector<KeyEvent> heard67;
    for (const KeyEvent& event : EventsOfKey(played, 67, result.playStartSample)) {
        if (event.sample < stop) // the transport's stop ends the last pass
            heard67.push_back(event);
    }
    EXPECT_EQ(heard67, key67);
    EXPECT_EQ(EventsOfKey(played, 64, result.playStartSample), key64);
}
