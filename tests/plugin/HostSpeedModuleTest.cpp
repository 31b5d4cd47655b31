// The built module plays the same MIDI at any speed the host calls it: seeded documents (a
// phrase of up to several hundred bars and thousands of notes) played through the bundle's
// process call, with the editor open offscreen and the module's workers running, along the
// seeded host scripts of tests/plugin/HostSpeedScript.h (block sizes, relocations, loops,
// tempo and meter changes, stops), paced to real time, as fast as the loop calls, and as fast
// with the processing set up offline (ProcessSetup::processMode kOffline, as an export): the
// fast runs hear the paced run's events, each at its sample with its key and velocity.
//
// And the first block after a state load or a locate to 0 with the transport stopped, as a
// workstation starts from the top: its chord is sent every time, at every speed.
//
// KESTROVA_SPEED_SEED, KESTROVA_SPEED_SEEDS and KESTROVA_SPEED_STEPS run other and longer ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "platform/vst3/AudioProcessor.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/HostSpeedScript.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/MidiExport.h"
#include "tools/host/PluginSession.h"

namespace host_speed::module {

using plugin_test::KestrovaBundle;
using plugin_test::OwnDataHome;
using plugin_test::StateStream;

constexpr int32 kMaxBlock = 4096;

PhraseNoteList PhraseOf(const SongPlan& plan)
{
    PhraseNoteList list;
    list.Clear(plan.bars * 1024);
    for (const PlannedNote& planned : plan.notes) {
        PhraseNoteEvent event = contexttest::Note(planned.tick, planned.length, planned.pitch);
        event.velocity = planned.velocity;
        list.AddEvent(event);
    }
    return list;
}

// The process context a host gives with the block.
vst3::ProcessContext ContextOf(const HostBlock& block, int64 continuous)
{
    using vst3::ProcessContext;
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                    ProcessContext::kContTimeValid;
    if (block.playing)
        context.state |= ProcessContext::kPlaying;
    if (block.loop) {
        context.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
        context.cycleStartMusic = block.loopStart;
        context.cycleEndMusic = block.loopEnd;
    }
    const double barQuarters = block.numerator * 4.0 / block.denominator;
    context.sampleRate = kRate;
    context.projectTimeSamples = block.position;
    context.continousTimeSamples = continuous;
    context.projectTimeMusic = block.ppq;
    context.barPositionMusic = std::floor(block.ppq / barQuarters) * barQuarters;
    context.tempo = block.tempo;
    context.timeSigNumerator = block.numerator;
    context.timeSigDenominator = block.denominator;
    return context;
}

// One instance loaded with `document`, its editor open offscreen, started in the speed's
// processing mode, standing at 0 for `standing` blocks (paced), then `script` at `speed`.
std::vector<Heard> PlayModule(const std::vector<uint8>& document,
                              const std::vector<HostBlock>& script, Speed speed,
                              int32 standing = 12)
{
    std::vector<Heard> heard;
    PluginSession session;
    EXPECT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
    EXPECT_EQ(kOK, session.LoadState(StateStream(1200, 600, 0, 0, document, 0)));
    HostEditor editor;
    std::string error;
    EXPECT_EQ(kOK, editor.Open(session.Controller(), error)) << error;
    EXPECT_EQ(kOK, session.Start(kRate, kMaxBlock,
                                 speed == Speed::kFastOffline ? vst3::kOffline : vst3::kRealtime))
        << session.Error();
    if (::testing::Test::HasFailure())
        return heard;
    int64 continuous = 0;
    {
        HostModel host;
        for (int32 i = 0; i < standing; i++)
            host.Stopped(1024);
        Pacer pacer(Speed::kPaced);
        for (const HostBlock& block : host.blocks) {
            pacer.Before(continuous);
            const vst3::ProcessContext context = ContextOf(block, continuous);
            session.Process(block.frames, &context, nullptr);
            continuous += block.frames;
        }
    }
    editor.Settle();
    std::vector<CollectedEvent> events;
    const int64 first = session.SamplesProcessed();
    Pacer pacer(speed);
    int64 output = 0;
    for (const HostBlock& block : script) {
        pacer.Before(output);
        const vst3::ProcessContext context = ContextOf(block, continuous);
        session.Process(block.frames, &context, &events);
        continuous += block.frames;
        output += block.frames;
    }
    editor.Close();
    session.Close();
    for (const CollectedEvent& collected : events) {
        uint8 status = 0, data1 = 0, data2 = 0;
        if (EventToMidi(collected.event, status, data1, data2))
            heard.push_back(
                {collected.sampleTime - first, status, data1, data2, uint8(collected.bus)});
    }
    return heard;
}

class HostSpeedModuleTest : public testing::Test {
protected:
    OwnDataHome fDataFolder;
};

void ExpectSpeedsAgree()
{
    const Parameters parameters = host_speed::RunParameters(2, 10);
    for (int32 i = 0; i < parameters.seeds; i++) {
        const uint32 seed = parameters.firstSeed + uint32(i);
        const SongPlan plan = host_speed::MakeSongPlan(seed, 1, 80, 300, 16);
        const std::vector<HostBlock> script =
            host_speed::MakeHostScript(seed, parameters.steps, plan.bars * 4.0);
        const std::string name =
            "seed " + std::to_string(seed) + " (KESTROVA_SPEED_SEED=" + std::to_string(seed) +
            " KESTROVA_SPEED_SEEDS=1 KESTROVA_SPEED_STEPS=" + std::to_string(parameters.steps) +
            "): " + std::to_string(plan.bars) + " bars, " + std::to_string(plan.notes.size()) +
            " notes, " + std::to_string(script.size()) + " host blocks";
        SCOPED_TRACE(name);
        const std::vector<uint8> document = contexttest::DocumentBlob(PhraseOf(plan));
        const std::vector<Heard> paced = PlayModule(document, script, Speed::kPaced);
        std::printf("%s: %d note-ons heard\n", name.c_str(), CountNoteOns(paced));
        EXPECT_GT(CountNoteOns(paced), 0);
        ExpectPairedAndSilent(paced);
        for (const Speed speed : {Speed::kFast, Speed::kFastOffline}) {
            SCOPED_TRACE(SpeedName(speed));
            const std::vector<Heard> fast = PlayModule(document, script, speed);
            ExpectSameMidi(fast, paced);
            ExpectPairedAndSilent(fast);
        }
    }
}

void ExpectEveryRollFromTheTopToSendTheChord()
{
    PhraseNoteList list;
    list.Clear(300 * 1024);
    for (const int32 pitch : {55, 59, 64})
        list.AddEvent(contexttest::Note(0, 500, pitch));
    for (int32 tick = 1024; tick < 300 * 1024; tick += 512)
        list.AddEvent(contexttest::Note(tick, 200, 60 + (tick / 512) % 12));
    const std::vector<uint8> document = contexttest::DocumentBlob(list);

    HostModel host;
    const auto roll = [&] {
        const int64 from = [&] {
            int64 sum = 0;
            for (const HostBlock& block : host.blocks)
                sum += block.frames;
            return sum;
        }();
        host.Play(512);
        return from;
    };
    const auto blocks = [&](int32 count, bool playing) {
        for (int32 i = 0; i < count; i++)
            playing ? host.Play(512) : host.Stopped(512);
    };
    std::vector<int64> rolls;
    rolls.push_back(roll());
    blocks(400, true);
    blocks(6, false);
    host.Relocate(0.0);
    blocks(6, false);
    rolls.push_back(roll());
    blocks(8, true);
    host.Relocate(600.0); // far into the phrase, stopped, then back to 0
    blocks(4, false);
    host.Relocate(0.0);
    blocks(4, false);
    rolls.push_back(roll());
    blocks(4, false);

    for (int32 take = 0; take < 2; take++) {
        for (const Speed speed : kSpeeds) {
            SCOPED_TRACE(std::string(SpeedName(speed)) + ", take " + std::to_string(take));
            const std::vector<Heard> heard = PlayModule(document, host.blocks, speed, 2);
            for (const int64 from : rolls) {
                std::vector<int32> struck;
                for (const Heard& h : heard)
                    if (IsNoteOn(h) && h.time >= from && h.time < from + 512)
                        struck.push_back(h.data1);
                std::sort(struck.begin(), struck.end());
                EXPECT_EQ(struck, (std::vector<int32>{55, 59, 64})) << "the roll at " << from;
            }
            ExpectPairedAndSilent(heard);
        }
    }
}

} // namespace host_speed::module

using host_speed::module::HostSpeedModuleTest;

TEST_F(HostSpeedModuleTest, FastAndOfflineHostsHearWhatAPacedHostHears)
{
    host_speed::module::ExpectSpeedsAgree();
}

// A chord at the start of a long phrase. Right after the state load and the first stopped
// blocks, and again after playing, stopping and locating to 0: the roll's first block sends
// the chord, at every speed, take after take.
TEST_F(HostSpeedModuleTest, TheFirstBlockOfARollFromTheTopSendsItsChord)
{
    host_speed::module::ExpectEveryRollFromTheTopToSendTheChord();
}
