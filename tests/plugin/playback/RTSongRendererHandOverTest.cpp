// An equal song handed over while the host plays changes nothing a listener hears, whichever
// block takes it up: the events are exactly those of the run without a hand-over, and every
// note-on finds its key silent and every note-off finds it sounding. The host loops six
// quarters over a one-bar song whose second note lasts past the song's end, at the song's own
// tempo and at one the song takes from the host (or keeps its own against), in blocks that put
// the events inside blocks and on their edges. Every block around an event of the run and
// around the loop's wrap takes a turn, and a seeded sample of the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeSongOf;
using test_songs::SongNote;

// Key 60 ends at the song's end (tick 1024); key 64 would end half a bar after it.
const std::vector<SongNote> kBarNotes = {{512, 512, 60}, {768, 512, 64}};
constexpr double kLoopQuarters = 6.0;
constexpr int32 kPasses = 2;
constexpr int32 kAround = 2;         // blocks either side of an event or a wrap
constexpr int32 kSampledBlocks = 12; // of the others
constexpr uint32 kSeed = 20240611;

struct HandOverCase {
    const char* name;
    double hostTempo;
    bool followsHost; // the song takes the host's tempo; otherwise it keeps the 120 of its making
    int32 frames;
};

double QuarterSamples(double tempo)
{
    return 48000.0 * 60.0 / tempo;
}

// Two passes of the host's loop. With `handOverBlock` >= 0 a song equal to the first, made
// beside it (at 120 BPM, before the host's tempo reached either), is handed over before that
// block.
std::vector<HostSongHeard> PlayLoop(const HandOverCase& c, int32 handOverBlock)
{
    SetHostTempo(120.0f);
    std::unique_ptr<Song> first = MakeSongOf(1, kBarNotes, c.followsHost);
    std::unique_ptr<Song> equal = MakeSongOf(1, kBarNotes, c.followsHost);
    std::vector<HostSongHeard> heard;
    {
        HostSongSession session(first.get());
        session.tempo = c.hostTempo;
        session.loopEnd = kLoopQuarters;
        const int64 length = std::llround(kPasses * kLoopQuarters * QuarterSamples(c.hostTempo));
        for (int32 block = 0; session.outputTime < length; block++) {
            if (block == handOverBlock)
                session.renderer.SetSong(equal.get());
            session.Block(c.frames);
        }
        heard = session.NoteEvents();
    }
    SetHostTempo(0.0f);
    return heard;
}

// Where the song's notes land when it plays at the host's tempo: each pass from its loop start.
std::vector<HostSongExpected> AtTheHostsTempo(double tempo)
{
    const double quarter = QuarterSamples(tempo);
    std::vector<HostSongExpected> out;
    for (int32 pass = 0; pass < kPasses; pass++) {
        const auto at = [&](double quarters) {
            return std::llround((pass * kLoopQuarters + quarters) * quarter);
        };
        out.push_back({at(2.0), 0x90, 60, 0});
        out.push_back({at(4.0), 0x80, 60, 0});
        out.push_back({at(3.0), 0x90, 64, 0});
        out.push_back({at(4.0), 0x80, 64, 0}); // the song's end ends it
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The blocks whose hand-over the sweep tries: those around each event of the run and each
// wrap of the loop, and a seeded sample of the rest.
std::vector<int32> HandOverBlocks(const HandOverCase& c, const std::vector<HostSongExpected>& run)
{
    const int64 length = std::llround(kPasses * kLoopQuarters * QuarterSamples(c.hostTempo));
    const int32 blocks = int32((length + c.frames - 1) / c.frames);
    std::set<int32> chosen;
    const auto around = [&](int64 sample) {
        const int32 block = int32(sample / c.frames);
        for (int32 b = block - kAround; b <= block + kAround; b++) {
            if (b >= 0 && b < blocks)
                chosen.insert(b);
        }
    };
    for (const HostSongExpected& event : run)
        around(event.time);
    for (int32 pass = 1; pass < kPasses; pass++)
        around(std::llround(pass * kLoopQuarters * QuarterSamples(c.hostTempo)));
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int32> any(0, blocks - 1);
    for (int32 i = 0; i < kSampledBlocks; i++)
        chosen.insert(any(random));
    return std::vector<int32>(chosen.begin(), chosen.end());
}

} // namespace

TEST(RTSongRendererHandOverTest, AnEqualSongHandedOverAtAnyBlockChangesNothingHeard)
{
    const HandOverCase cases[] = {
        {"at the song's tempo, events inside blocks", 120.0, false, 333},
        {"at the song's tempo, events on block edges", 120.0, false, 250},
        {"at the host's tempo, the song made at another", 90.0, true, 333},
        {"at the host's tempo, the song made at another, on block edges", 90.0, true, 250},
        {"at a tempo the song does not take", 90.0, false, 333},
        {"at a tempo the song does not take, on block edges", 90.0, false, 250},
    };
    for (const HandOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<HostSongHeard> alone = PlayLoop(c, -1);
        const std::vector<HostSongExpected> reference = SortedHeard(alone);
        ASSERT_TRUE(ExpectNotesPair(alone));
        ASSERT_EQ(reference.size(), 8u);
        // The run alone against where the song's own timing puts the notes (a song that keeps
        // its tempo against the host's is anchored at the host's musical position: no oracle).
        if (c.followsHost || c.hostTempo == 120.0)
            ExpectSameEvents(reference, AtTheHostsTempo(c.hostTempo));

        for (const int32 block : HandOverBlocks(c, reference)) {
            SCOPED_TRACE(testing::Message() << "hand-over before block " << block << " (sample "
                                            << int64(block) * c.frames << "), seed " << kSeed);
            const std::vector<HostSongHeard> heard = PlayLoop(c, block);
            const std::vector<HostSongExpected> events = SortedHeard(heard);
            const bool same = events == reference;
            if (!same)
                ExpectSameEvents(events, reference); // the first event that differs
            if (!ExpectNotesPair(heard) || !same)
                break; // the first block that fails is the one to look at
        }
    }
}
