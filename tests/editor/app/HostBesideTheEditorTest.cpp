// What the host hears while the editor is busy: the real unit and editor embedded in a host
// window of the test display, the host's audio thread calling the process step as the plug-in's
// process call does, the host's UI thread serving the editor. Nothing the editor holds is on
// the audio side's road:
//   - a thread holding the window lock (which the pulse waits for too) for seconds across
//     several host loop wraps, a host tempo change and a relocation, and a button press held
//     as long on a number field of the Shape tab: what is heard equals the run without them,
//     paced to real time, as fast as the loop calls and as fast offline;
//   - the tempo field turned while the host plays, then an edit in the roll: the song still
//     plays at the host's tempo on the host's beats (the field sets the preview's tempo);
//   - busy_schedule.mid (Debian's openttd-openmsx) dropped onto the demo document and played
//     as `kestrova-host --bars 75` plays it, fast and fast offline: all its 513 notes; and a
//     locate to 0 with the transport stopped, then a roll: the first block's chord every time,
//     at every speed.
// With KESTROVA_BUSY_SCHEDULE_STATE=<path> the busy_schedule state is also written there (the
// component state kestrova-host --load-state reads).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "framework/PBuffer.h"
#include "phrase/PhraseNoteList.h"
#include "plugin/HostProcessStep.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/StateChunk.h"
#include "tests/plugin/HostSpeedScript.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UISelectorGroup.h"

#include "tests/editor/app/EmbeddedEditorFixture.h" // includes X11 too: after the rest

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace host_speed::beside_editor {

constexpr const char* kBusySchedule = "/usr/share/games/openttd/baseset/openmsx/busy_schedule.mid";
constexpr int32 kShapeTab = 6;

// Where a run stands, for the threads beside it.
struct Progress {
    std::atomic<int64> output{0};  // frames of the script played so far
    std::atomic<bool> ready{true}; // the script starts once the side is ready
    std::atomic<bool> done{false}; // the script was played
};

class HostBesideTheEditorTest : public EmbeddedEditorParts {
protected:
    void SetUp() override
    {
        EmbedEditor("/tmp/kestrova-host-beside-XXXXXX");
        if (IsSkipped() || HasFatalFailure())
            return;
        Serve(300);
    }
    void TearDown() override { CloseViewAndRelease(); }

    // A document of `list` as its phrase, loaded as a host loads a state.
    void LoadPhrase(const PhraseNoteList& list)
    {
        auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
        document->SetPhrase(list);
        PBuffer blob;
        document->SaveState(&blob);
        document->Release();
        PBuffer given;
        given.SetView(blob.Data(), blob.Position());
        ASSERT_EQ(0, unit->LoadState(given));
        Serve(400);
    }

    // The host's audio thread plays `preamble` paced (not heard: the plug-in takes the host's
    // rate, tempo and position), waits for the side to be ready, then plays `script` at
    // `speed`; this thread serves the editor meanwhile. `side` runs on a thread of its own
    // from the start (null: none).
    std::vector<Heard> Play(const std::vector<HostBlock>& preamble,
                            const std::vector<HostBlock>& script, Speed speed,
                            const std::function<void(Progress&)>& side = nullptr)
    {
        Progress progress;
        progress.ready = side == nullptr;
        std::vector<Heard> heard;
        std::thread audio([&] {
            std::vector<MidiEventRecord> events(kEventBufferCapacity);
            const auto call = [&](const HostBlock& block, bool offline, int64 output, bool keep) {
                HostTimeRecord record = RecordOf(block, block.playing != fPlaying);
                if (block.playing != fPlaying) {
                    unit->SetHostPlaying(block.playing);
                    fPlaying = block.playing;
                    fNoticePending = true;
                }
                if (fNoticePending) // as the plug-in's process call tells the pulse
                    fNoticePending = !unit->NoticeTransportEdge();
                HostStepContext context;
                unit->FillHostStep(context);
                context.offline = offline;
                int32 count = 0;
                HostProcessStep(context, record, block.frames, 0, events.data(), &count);
                for (int32 i = 0; keep && i < count; i++) {
                    const MidiEventRecord& r = events[size_t(i)];
                    heard.push_back({output + r.deltaFrames, r.status, r.data1, r.data2, r.bus});
                }
            };
            {
                Pacer pacer(Speed::kPaced);
                int64 output = 0;
                for (const HostBlock& block : preamble) {
                    pacer.Before(output);
                    call(block, false, output, false);
                    output += block.frames;
                }
            }
            while (!progress.ready.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Pacer pacer(speed);
            int64 output = 0;
            for (const HostBlock& block : script) {
                pacer.Before(output);
                call(block, speed == Speed::kFastOffline, output, true);
                output += block.frames;
                progress.output.store(output);
            }
            progress.done = true;
        });
        std::thread beside;
        if (side != nullptr)
            beside = std::thread([&] { side(progress); });
        while (!progress.done.load())
            Serve(20);
        audio.join();
        if (beside.joinable())
            beside.join();
        Serve(200);
        return heard;
    }

    // A thread holding the window lock (and so the pulse, which runs under it) from `from`
    // frames of the script to `to`, or, with `whole`, from before the first block of the script
    // to a second after its last.
    std::function<void(Progress&)> LockHolder(int64 from, int64 to, bool whole)
    {
        return [this, from, to, whole](Progress& progress) {
            UIWindowBase* window = Editor()->GetWindow();
            if (!whole) {
                progress.ready = true;
                while (progress.output.load() < from)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(window->LockWindow());
            progress.ready = true;
            if (whole) {
                while (!progress.done.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::seconds(1));
            } else {
                while (progress.output.load() < to && !progress.done.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            window->UnlockWindow();
        };
    }

    // The first number field of the Shape tab, in window pixels, with the tab shown.
    PRect ShapeField()
    {
        PRect target;
        UIWindowBase* window = Editor()->GetWindow();
        EXPECT_TRUE(window->LockWindow());
        KestrovaMainScreen* screen = Editor()->MainScreen();
        screen->OptionSelector()->Select(kShapeTab);
        window->RootElement()->LayoutNow(window->Bounds().Width(), window->Bounds().Height());
        std::function<UIElement*(UIElement*)> find = [&](UIElement* e) -> UIElement* {
            if (e == nullptr || e->IsHidden())
                return nullptr;
            if (dynamic_cast<UIValueSelectorBase*>(e) != nullptr)
                return e;
            for (int32 i = 0; i < e->CountChildren(); i++) {
                if (UIElement* found = find(e->ChildAt(i)))
                    return found;
            }
            return nullptr;
        };
        if (UIElement* field = find(screen->OptionSelector()))
            target = field->Frame();
        window->UnlockWindow();
        Serve(300);
        return target;
    }

    // A press on the middle of `target` from `from` frames of the script to `to`: the mouse
    // button held down, without a move, on a connection of its own.
    std::function<void(Progress&)> PressHolder(const PRect& target, int64 from, int64 to)
    {
        return [this, target, from, to](Progress& progress) {
            Display* own = XOpenDisplay(VirtualDisplay::Get().Name());
            ASSERT_NE(own, nullptr);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(own, native, DefaultRootWindow(own),
                                  int(target.left + target.Width() / 2),
                                  int(target.top + target.Height() / 2), &x, &y, &child);
            XTestFakeMotionEvent(own, -1, x, y, CurrentTime);
            XFlush(own);
            progress.ready = true;
            while (progress.output.load() < from)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            XTestFakeButtonEvent(own, 1, True, CurrentTime);
            XFlush(own);
            while (progress.output.load() < to && !progress.done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            XTestFakeButtonEvent(own, 1, False, CurrentTime);
            XFlush(own);
            XCloseDisplay(own);
        };
    }

    void Click(Display* own, int32 x, int32 y, unsigned button, int32 times)
    {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(own, native, DefaultRootWindow(own), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(own, -1, rx, ry, CurrentTime);
        XFlush(own);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int32 i = 0; i < times; i++) {
            XTestFakeButtonEvent(own, button, True, CurrentTime);
            XTestFakeButtonEvent(own, button, False, CurrentTime);
            XFlush(own);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

private:
    bool fPlaying = false;
    bool fNoticePending = false;
};

// Stopped blocks at quarter `quarter` and tempo `tempo`, as a host calls while it stands.
std::vector<HostBlock> Standing(double quarter, double tempo, int32 blocks, int32 frames = 1024)
{
    HostModel host;
    host.SetTempo(tempo);
    host.Relocate(quarter);
    for (int32 i = 0; i < blocks; i++)
        host.Stopped(frames);
    return host.blocks;
}

// A phrase of `bars` bars from the seed's plan (one track), at fixed pitches.
PhraseNoteList SeededPhrase(uint32 seed, int32 bars)
{
    const SongPlan plan = host_speed::MakeSongPlan(seed, 1, bars, bars, 8);
    PhraseNoteList list;
    list.Clear(bars * 1024);
    for (const PlannedNote& planned : plan.notes) {
        PhraseNoteEvent event;
        event.position = planned.tick;
        event.length = planned.length;
        event.pitch = int16(planned.pitch);
        event.noteIndex = int8(planned.pitch);
        event.velocity = planned.velocity;
        event.flags = kNoteFixedPitch;
        list.AddEvent(event);
    }
    return list;
}

// Loops over the first two bars at 180 BPM in blocks of 1024 (a loop end inside a block, as
// Ardour calls), to 200 BPM after 3 s, a relocation inside the loop after 5.5 s; 8 s in all,
// then stopped blocks.
std::vector<HostBlock> LoopingScript()
{
    HostModel host;
    host.SetTempo(180.0);
    host.SetLoop(0.0, 8.0, false);
    int64 output = 0;
    bool changed = false, relocated = false;
    while (output < int64(8 * kRate)) {
        if (!changed && output >= int64(3 * kRate)) {
            host.SetTempo(200.0);
            changed = true;
        }
        if (!relocated && output >= int64(5.5 * kRate)) {
            host.Relocate(2.0);
            relocated = true;
        }
        host.Play(1024);
        output += 1024;
    }
    for (int32 i = 0; i < 4; i++)
        host.Stopped(1024);
    return host.blocks;
}

} // namespace host_speed::beside_editor

using host_speed::beside_editor::HostBesideTheEditorTest;

// The window lock held by another thread for 6 s across two wraps, the tempo change and the
// relocation, then for the whole of a fast and a fast offline run: every run hears what the
// paced run without it heard.
TEST_F(HostBesideTheEditorTest, TheWindowLockHeldForSecondsChangesNothingHeard)
{
    using namespace host_speed;
    using namespace host_speed::beside_editor;
    LoadPhrase(SeededPhrase(11, 100));
    const std::vector<HostBlock> preamble = Standing(0.0, 180.0, 40);
    const std::vector<HostBlock> script = LoopingScript();
    const std::vector<Heard> reference = Play(preamble, script, Speed::kPaced);
    ASSERT_GT(CountNoteOns(reference), 20);
    ExpectPairedAndSilent(reference);
    {
        SCOPED_TRACE("held from 0.5 s to 6.5 s, paced");
        const std::vector<Heard> held =
            Play(preamble, script, Speed::kPaced,
                 LockHolder(int64(0.5 * kRate), int64(6.5 * kRate), false));
        ExpectSameMidi(held, reference);
        ExpectPairedAndSilent(held);
    }
    for (const Speed speed : {Speed::kFast, Speed::kFastOffline}) {
        SCOPED_TRACE(std::string("held all along, ") + SpeedName(speed));
        const std::vector<Heard> held = Play(preamble, script, speed, LockHolder(0, 0, true));
        ExpectSameMidi(held, reference);
        ExpectPairedAndSilent(held);
    }
}

// The button held down on the Shape tab's first number field for 6 s, as a user starts a
// drag and keeps still: the paced run hears what it heard without it.
TEST_F(HostBesideTheEditorTest, APressHeldOnANumberFieldAcrossWrapsChangesNothingHeard)
{
    using namespace host_speed;
    using namespace host_speed::beside_editor;
    LoadPhrase(SeededPhrase(12, 100));
    const PRect field = ShapeField();
    ASSERT_GT(field.Width(), 0.0f);
    const std::vector<HostBlock> preamble = Standing(0.0, 180.0, 40);
    const std::vector<HostBlock> script = LoopingScript();
    const std::vector<Heard> reference = Play(preamble, script, Speed::kPaced);
    ASSERT_GT(CountNoteOns(reference), 20);
    const int32 history = HistoryCount();
    const std::vector<Heard> pressed =
        Play(preamble, script, Speed::kPaced,
             PressHolder(field, int64(0.5 * kRate), int64(6.5 * kRate)));
    EXPECT_EQ(HistoryCount(), history); // a press without a move edits nothing
    ExpectSameMidi(pressed, reference);
    ExpectPairedAndSilent(pressed);
}

// While the host loops bar 1 at 120 BPM, three wheel steps up on the toolbar's tempo field,
// then a click in the roll that draws a note: the field takes the steps (the preview's tempo),
// and every note of the phrase still starts on its place in the host's bar at 120 BPM.
TEST_F(HostBesideTheEditorTest, TheTempoFieldTurnedWhileTheHostPlaysLeavesTheHostsBeat)
{
    using namespace host_speed;
    using namespace host_speed::beside_editor;
    PhraseNoteList list;
    list.Clear(1024);
    const int32 pitches[] = {60, 62, 64, 65};
    for (int32 i = 0; i < 4; i++) {
        PhraseNoteEvent event;
        event.position = i * 256;
        event.length = 128;
        event.pitch = int16(pitches[i]);
        event.noteIndex = int8(pitches[i]);
        event.velocity = 100;
        event.flags = kNoteFixedPitch;
        list.AddEvent(event);
    }
    LoadPhrase(list);
    PRect tempoField;
    {
        ASSERT_TRUE(Editor()->LockWindow());
        tempoField = Editor()->MainScreen()->Toolbar().tempo->Frame();
        Editor()->UnlockWindow();
    }
    HostModel host;
    host.SetLoop(0.0, 4.0, false);
    while (host.blocks.size() < size_t(7 * kRate / 512))
        host.Play(512);
    for (int32 i = 0; i < 4; i++)
        host.Stopped(512);
    const int32 history = HistoryCount();
    float fieldTempo = 0.0f;
    const std::vector<Heard> heard =
        Play(Standing(0.0, 120.0, 40, 512), host.blocks, Speed::kPaced, [&](Progress& progress) {
            Display* own = XOpenDisplay(VirtualDisplay::Get().Name());
            ASSERT_NE(own, nullptr);
            progress.ready = true;
            while (progress.output.load() < int64(1.0 * kRate))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Click(own, int32(tempoField.left + tempoField.Width() / 2),
                  int32(tempoField.top + tempoField.Height() / 2), 4, 3);
            while (progress.output.load() < int64(2.5 * kRate))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fieldTempo = unit->Document()->Tempo();
            Click(own, 537, 532, 1, 1); // draws a note in the roll
            XCloseDisplay(own);
        });
    EXPECT_NE(fieldTempo, 120.0f) << "the tempo field did not take the wheel steps";
    EXPECT_GT(HistoryCount(), history) << "the click in the roll drew no note";
    // Bar 1 at 120 BPM is 96000 frames, a quarter 24000: each phrase note starts where its
    // tick lies in the bar, pass after pass, and none is missing.
    std::vector<int32> starts(4, 0);
    for (const Heard& h : heard) {
        if (!IsNoteOn(h))
            continue;
        for (int32 i = 0; i < 4; i++) {
            if (h.data1 != pitches[i])
                continue;
            EXPECT_EQ(h.time % 96000, i * 24000) << "key " << pitches[i] << " at " << h.time;
            starts[size_t(i)]++;
        }
    }
    for (int32 i = 0; i < 4; i++)
        EXPECT_GE(starts[size_t(i)], 3) << "key " << pitches[i];
    ExpectPairedAndSilent(heard);
}

// busy_schedule.mid dropped onto the demo document, played as kestrova-host --bars 75 plays
// it (120 BPM, 4/4, blocks of 512 at 48 kHz from bar 1, four stopped blocks before and after):
// its 513 notes as fast as the loop calls and as fast offline (kestrova-host's speed), the
// same events each time. Then, stopped, a locate to 0 and a roll, as a workstation starts from
// the top: the first block's chord every time, at every speed.
TEST_F(HostBesideTheEditorTest, BusyScheduleOnTheDemoDocumentPlaysEveryNoteAtEverySpeed)
{
    using namespace host_speed;
    using namespace host_speed::beside_editor;
    if (!std::filesystem::exists(kBusySchedule))
        GTEST_SKIP() << "openttd-openmsx is not installed";
    std::vector<uint8> demo;
    {
        std::FILE* file = std::fopen(KESTROVA_DEMO_STATE, "rb");
        ASSERT_NE(file, nullptr);
        uint8 chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            demo.insert(demo.end(), chunk, chunk + n);
        std::fclose(file);
    }
    StateChunk chunk;
    ASSERT_GT(ReadStateChunk(demo.data(), int32(demo.size()), 0, chunk), 0);
    PBuffer given;
    given.SetView(chunk.unitState, chunk.unitStateSize);
    ASSERT_EQ(0, unit->LoadState(given));
    Serve(500);
    {
        ASSERT_TRUE(Editor()->LockWindow());
        const bool dropped = Editor()->MainScreen()->DropMidiFile(kBusySchedule);
        Editor()->UnlockWindow();
        ASSERT_TRUE(dropped);
    }
    Serve(800);
    if (const char* path = std::getenv("KESTROVA_BUSY_SCHEDULE_STATE")) {
        // The component's state as the plug-in writes it: the chunk, then the bypass.
        PBuffer unitState;
        ASSERT_EQ(0, unit->SaveState(unitState));
        StateChunk saved;
        saved.unitState = unitState.Data();
        saved.unitStateSize = unitState.Position();
        PBuffer state;
        WriteStateChunk(state, saved);
        state.AddInt32(0);
        std::FILE* file = std::fopen(path, "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(state.Data(), 1, size_t(state.Position()), file);
        std::fclose(file);
    }

    HostModel host;
    for (int32 i = 0; i < 4; i++)
        host.Stopped(512);
    while (host.Quarter() < 75 * 4.0)
        host.Play(512);
    for (int32 i = 0; i < 4; i++)
        host.Stopped(512);
    const std::vector<HostBlock> standing = Standing(0.0, 120.0, 8, 512);
    std::vector<Heard> first;
    for (const Speed speed : {Speed::kFast, Speed::kFastOffline}) { // paced, 150 s
        SCOPED_TRACE(SpeedName(speed));
        const std::vector<Heard> heard = Play(standing, host.blocks, speed);
        EXPECT_EQ(CountNoteOns(heard), 513);
        ExpectPairedAndSilent(heard);
        if (first.empty())
            first = heard;
        else
            ExpectSameMidi(heard, first);
    }

    // The roll from the top after a stop: the notes at quarter 0 come in the first block.
    std::vector<uint8> chord;
    for (const Heard& h : first)
        if (IsNoteOn(h) && h.time < 4 * 512 + 512)
            chord.push_back(h.data1);
    ASSERT_FALSE(chord.empty()) << "no note in the first block";
    HostModel roll;
    roll.Relocate(40.0);
    for (int32 i = 0; i < 200; i++)
        roll.Play(512);
    for (int32 i = 0; i < 8; i++)
        roll.Stopped(512);
    roll.Relocate(0.0);
    for (int32 i = 0; i < 8; i++)
        roll.Stopped(512);
    const size_t rollBlock = roll.blocks.size();
    for (int32 i = 0; i < 4; i++)
        roll.Play(512);
    int64 rollStart = 0;
    for (size_t i = 0; i < rollBlock; i++)
        rollStart += roll.blocks[i].frames;
    for (int32 take = 0; take < 2; take++) {
        for (const Speed speed : kSpeeds) {
            SCOPED_TRACE(std::string(SpeedName(speed)) + ", take " + std::to_string(take));
            const std::vector<Heard> heard = Play(standing, roll.blocks, speed);
            std::vector<uint8> struck;
            for (const Heard& h : heard)
                if (IsNoteOn(h) && h.time >= rollStart && h.time < rollStart + 512)
                    struck.push_back(h.data1);
            EXPECT_EQ(struck, chord);
        }
    }
}
