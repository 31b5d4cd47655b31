// What the host hears does not depend on how fast it calls: seeded songs (several tracks, up
// to several hundred bars and thousands of notes) played through the host process step and the
// host song renderer, with its event-window worker and the holder's helper thread running,
// along seeded host scripts (block sizes, relocations, loops split or not, tempo and meter
// changes, stops with and without a locate), at three speeds: paced to real time, as fast as
// the loop calls, and as fast with the host processing offline. The fast runs hear the paced
// run's events, each at its sample with its key and velocity, and every note ends.
//
// Songs longer than the renderer keeps in one window move their window; there a fast offline
// run waits for what is not ready (no block misses its stretch), and a fast real-time run,
// whose worker may fall behind, leaves no note sounding and counts what it missed.
//
// Brief by default; KESTROVA_SPEED_SEED, KESTROVA_SPEED_SEEDS and KESTROVA_SPEED_STEPS run
// other and longer ones (tests/plugin/HostSpeedScript.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "phrase/PhraseNoteEvent.h"
#include "song/SongHost.h"
#include "tests/plugin/HostSpeedScript.h"
#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace host_speed::core {

std::unique_ptr<Song> BuildSong(const SongPlan& plan)
{
    std::unique_ptr<Song> song = test_songs::NewSong(plan.bars, true);
    const int32 total = plan.bars * 1024;
    std::vector<PhraseInstance*> instances;
    for (int32 t = 0; t < plan.tracks; t++) {
        auto* track = new Track(0, nullptr, song.get(), false);
        song->AddTrack(track);
        track->channel = uint8((t % 16) << 4 | ((t * 5) % 16));
        instances.push_back(test_songs::NewInstance(total));
    }
    for (const PlannedNote& planned : plan.notes) {
        PhraseNoteEvent& note =
            AddDefaultEvent(instances[size_t(planned.track)]->definition.notes.events);
        note.position = planned.tick;
        note.length = planned.length;
        note.flags = kNoteFixedPitch;
        note.noteIndex = int8(planned.pitch);
        note.velocity = planned.velocity;
    }
    for (int32 t = 0; t < plan.tracks; t++)
        song->TrackAt(t)->PrepareInstance(instances[size_t(t)], 0);
    song->RenderPhrases2(false);
    return song;
}

struct SpeedRun {
    std::vector<Heard> heard;
    int64 missed = 0;
    int64 waited = 0;
    int64 madeUp = 0;
};

// Holds the holder's helper thread in a job until released.
std::atomic<bool> sHelperReleased{true};
void HoldHelper(void*)
{
    while (!sHelperReleased.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The script through the step at `speed`; with `stuckHelper` the holder's helper thread is
// stuck in a job from before the first block to after the last.
SpeedRun PlayScript(const SongPlan& plan, const std::vector<HostBlock>& script, Speed speed,
                    bool stuckHelper = false)
{
    SetHostTempo(120.0f);
    std::unique_ptr<Song> song = BuildSong(plan);
    SpeedRun run;
    {
        HostSongSession session(song.get(), true, true);
        session.context.offline = speed == Speed::kFastOffline;
        if (stuckHelper) {
            sHelperReleased = false;
            EXPECT_TRUE(session.holder.Helper().PostCall(HoldHelper, nullptr));
        }
        Pacer pacer(speed);
        int64 output = 0;
        bool playing = false;
        for (const HostBlock& block : script) {
            pacer.Before(output);
            HostTimeRecord record = RecordOf(block, block.playing != playing);
            playing = block.playing;
            int32 count = 0;
            HostProcessStep(session.context, record, block.frames, 0, session.events.data(),
                            &count);
            for (int32 i = 0; i < count; i++) {
                const MidiEventRecord& r = session.events[size_t(i)];
                run.heard.push_back({output + r.deltaFrames, r.status, r.data1, r.data2, r.bus});
            }
            output += block.frames;
        }
        sHelperReleased = true;
        run.missed = session.renderer.MissedWindowCount();
        run.waited = session.renderer.WaitedWindowCount();
        run.madeUp = session.renderer.MadeUpNoteCount();
    }
    SetHostTempo(0.0f);
    return run;
}

struct Seeded {
    uint32 seed;
    SongPlan plan;
    std::vector<HostBlock> script;
    std::string name;
};

Seeded MakeSeeded(const Parameters& parameters, int32 i, int32 minBars, int32 maxBars,
                  int32 notesPerBar)
{
    Seeded s;
    s.seed = parameters.firstSeed + uint32(i);
    s.plan = host_speed::MakeSongPlan(s.seed, 6, minBars, maxBars, notesPerBar);
    s.script = host_speed::MakeHostScript(s.seed, parameters.steps, s.plan.bars * 4.0);
    s.name = "seed " + std::to_string(s.seed) + " (KESTROVA_SPEED_SEED=" + std::to_string(s.seed) +
             " KESTROVA_SPEED_SEEDS=1 KESTROVA_SPEED_STEPS=" + std::to_string(parameters.steps) +
             "): " + std::to_string(s.plan.tracks) + " tracks, " + std::to_string(s.plan.bars) +
             " bars, " + std::to_string(s.plan.notes.size()) + " notes, " +
             std::to_string(s.script.size()) + " host blocks";
    return s;
}

// Each seed's song and script at the three speeds: the fast runs hear what the paced one did.
void ExpectSpeedsAgree(const Parameters& parameters, bool stuckHelper)
{
    for (int32 i = 0; i < parameters.seeds; i++) {
        const Seeded s = MakeSeeded(parameters, i, 40, 400, 16);
        SCOPED_TRACE(s.name);
        const SpeedRun paced = PlayScript(s.plan, s.script, Speed::kPaced, stuckHelper);
        std::printf("%s: %d note-ons heard\n", s.name.c_str(), CountNoteOns(paced.heard));
        EXPECT_GT(CountNoteOns(paced.heard), 0);
        EXPECT_EQ(paced.missed, 0);
        ExpectPairedAndSilent(paced.heard);
        for (const Speed speed : {Speed::kFast, Speed::kFastOffline}) {
            SCOPED_TRACE(SpeedName(speed));
            const SpeedRun fast = PlayScript(s.plan, s.script, speed, stuckHelper);
            EXPECT_EQ(fast.missed, 0);
            ExpectSameMidi(fast.heard, paced.heard);
            ExpectPairedAndSilent(fast.heard);
        }
    }
}

void ExpectLongSongsToPlay()
{
    const Parameters parameters = host_speed::RunParameters(2, 16);
    for (int32 i = 0; i < parameters.seeds; i++) {
        const Seeded s = MakeSeeded(parameters, i, 1100, 1400, 1);
        SCOPED_TRACE(s.name);
        const SpeedRun fastOffline = PlayScript(s.plan, s.script, Speed::kFastOffline);
        EXPECT_GT(CountNoteOns(fastOffline.heard), 0);
        EXPECT_EQ(fastOffline.missed, 0);
        ExpectPairedAndSilent(fastOffline.heard);
        const SpeedRun fast = PlayScript(s.plan, s.script, Speed::kFast);
        ExpectPairedAndSilent(fast.heard);
        std::printf("%s: offline waited %lld times; real time missed %lld blocks, made up "
                    "%lld notes\n",
                    s.name.c_str(), (long long)fastOffline.waited, (long long)fast.missed,
                    (long long)fast.madeUp);
    }
}

} // namespace host_speed::core

TEST(HostSpeedPropertyTest, FastAndOfflineHostsHearWhatAPacedHostHears)
{
    host_speed::core::ExpectSpeedsAgree(host_speed::RunParameters(3, 14), false);
}

// The holder's helper thread stuck for the whole run in a job (a slow end-of-preview call)
// changes nothing the host hears: no block waits for it.
TEST(HostSpeedPropertyTest, AStuckHelperThreadChangesNothing)
{
    host_speed::core::ExpectSpeedsAgree(host_speed::RunParameters(1, 10), true);
}

// Songs longer than one window: a fast offline run waits where its window is not ready, so no
// block plays without its stretch of the song; a fast real-time run ends every note it starts
// and counts the blocks it missed.
TEST(HostSpeedPropertyTest, LongSongsPlayExactlyOfflineAndNothingHangsInRealTime)
{
    host_speed::core::ExpectLongSongsToPlay();
}
