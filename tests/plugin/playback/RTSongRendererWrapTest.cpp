// The host's loop wraps in the same pass as a change of the song's timing (the step anchored
// again there), or in a pass the holder missed (the editing thread held its lock) with the
// timing changing in the pass after it. The wrap is still a jump: what sounded at it ends
// there, in the block after a gap, and the next pass's notes end at the song's end as the
// first pass's did. A seeded property test drives the wrap the step makes itself (the host
// reports the loop end's block a hair early, or wrapped in quarter notes only) in the pass of a
// timing change, over loops, block sizes and the block of the change. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/LockOnOtherThread.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeSongOf;
using test_songs::SetOwnTempo;
using KeyEvent = HostSongKeyEvent;

// A bar at 90 BPM of its own: key 60 ends at the song's end (128,000), key 64 would end half
// a bar after it.
std::unique_ptr<Song> BarAtNinety()
{
    std::unique_ptr<Song> song = MakeSongOf(1, {{512, 512, 60}, {768, 512, 64}});
    SetOwnTempo(*song, 90.0f);
    return song;
}

// The same bar in 3/4: its notes on the same samples, its timing another (the host step
// anchors again on it).
std::unique_ptr<Song> BarAtNinetyInThreeFour()
{
    std::unique_ptr<Song> song = BarAtNinety();
    song->Root()->signature = 0x0403; // numerator in the low byte
    SetOwnTempo(*song, 90.0f);
    return song;
}

enum class HandOver {
    kNone,
    kEqualBefore,   // an equal song, before the block before the wrap's
    kRetimedAtWrap, // the song in 3/4, before the wrap's block
};

} // namespace

TEST(RTSongRendererWrapTest, AWrapInThePassOfATimingChangeStillEndsWhatSounds)
{
    constexpr int32 kFrames = 250; // the loop's ends fall on block edges
    const struct {
        const char* name;
        double loopEnd; // quarters, from 0
        // The host reports the wrap's block a hair before the loop's end, its position not
        // yet wrapped (as hosts that add up their block lengths in quarter notes do): the step
        // wraps on the song's timeline. Otherwise the host wraps itself.
        bool wrapsEarly;
        bool missesWrap; // the holder's lock is busy in the wrap's block
        HandOver handOver;
        double tempoAfter;           // the host's, from the block after the wrap's on
        int64 heardFor;              // samples from the wrap on that the expectations cover
        std::vector<KeyEvent> key60; // from the wrap on, its time taken as 0
        std::vector<KeyEvent> key64;
    } cases[] = {
        {"reported a hair early, a song of another timing handed over there",
         6.0,
         true,
         false,
         HandOver::kRetimedAtWrap,
         90.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed, an equal song handed over the block before",
         6.0,
         false,
         true,
         HandOver::kEqualBefore,
         90.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed, the host's tempo changing after it",
         6.0,
         false,
         true,
         HandOver::kNone,
         80.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed inside both notes, the host's tempo changing after it",
         3.5,
         false,
         true,
         HandOver::kNone,
         80.0,
         100000,
         {{false, kFrames}, {true, 64000}}, // ended in the block after the gap
         {{false, kFrames}, {true, 96000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> first = BarAtNinety();
        std::unique_ptr<Song> next =
            c.handOver == HandOver::kRetimedAtWrap ? BarAtNinetyInThreeFour() : BarAtNinety();
        HostSongSession session(first.get());
        session.tempo = 90.0;
        session.loopEnd = c.loopEnd;
        const int64 wrapTime = std::llround(c.loopEnd * 32000.0);
        const int32 wrapBlock = int32(wrapTime / kFrames);
        for (int32 block = 0; session.outputTime < wrapTime + c.heardFor; block++) {
            if ((c.handOver == HandOver::kEqualBefore && block == wrapBlock - 1) ||
                (c.handOver == HandOver::kRetimedAtWrap && block == wrapBlock))
                session.renderer.SetSong(next.get());
            if (block == wrapBlock + 1)
                session.tempo = c.tempoAfter;
            if (block == wrapBlock && c.wrapsEarly) {
                session.position = wrapTime;
                session.ppq = c.loopEnd - 1.0e-9;
            }
            if (block == wrapBlock && c.missesWrap) {
                LockOnOtherThread busy(session.holder);
                session.Block(kFrames);
            } else {
                session.Block(kFrames);
            }
        }
        EXPECT_EQ(session.holder.MissedPassCount(), c.missesWrap ? 1 : 0);
        ExpectNotesPair(session.heard);
        for (const uint8 key : {uint8(60), uint8(64)}) {
            SCOPED_TRACE(int(key));
            std::vector<KeyEvent> fromWrap;
            for (const KeyEvent& event : EventsOfHostKey(session.heard, key)) {
                if (event.time >= wrapTime)
                    fromWrap.push_back({event.on, event.time - wrapTime});
            }
            EXPECT_EQ(fromWrap, key == 60 ? c.key60 : c.key64);
        }
    }
}

namespace {

// The property test's song: one bar at 90 BPM of its own (a quarter is 32,000 samples) whose
// notes overlap and strike one key twice, the last lasting past the song's end (128,000). In
// 3/4 it puts its notes on the same samples, but the host step anchors again on it.
constexpr double kQuarterSamples = 32000.0;
const std::vector<test_songs::SongNote> kOverlappingNotes = {
    {0, 384, 48}, {256, 512, 52}, {512, 512, 60}, {640, 128, 67}, {768, 512, 64}, {896, 96, 67},
};

std::unique_ptr<Song> OverlappingBar(bool threeFour)
{
    std::unique_ptr<Song> song = MakeSongOf(1, kOverlappingNotes);
    if (threeFour)
        song->Root()->signature = 0x0403; // numerator in the low byte
    SetOwnTempo(*song, 90.0f);
    return song;
}

// A host loop whose first wrap the step makes on the song's timeline: the host reports the
// block that starts at the loop's end either a hair before the end, not yet wrapped (as hosts
// that add up their block lengths in quarter notes do), or wrapped in quarter notes only, its
// sample position running on (the step takes the host's word). Later wraps the host makes
// itself. Blocks are of one size or of sizes up to it (now and then longer than a quarter
// note); the one before the wrap's is cut to end at the loop's end.
struct FirstWrap {
    uint32 seed;
    bool samplesRunOn; // else reported a hair early
    int64 loopStart;   // samples
    int64 loopEnd;
    double hair; // quarters below the loop end that an early report gives
    std::vector<int32> frames;
    int32 wrapBlock; // starts at the loop end's sample
};

FirstWrap DrawFirstWrap(uint32 seed, bool samplesRunOn)
{
    std::mt19937 random(seed);
    const auto between = [&](int64 low, int64 high) {
        return std::uniform_int_distribution<int64>(low, high)(random);
    };
    FirstWrap wrap{seed, samplesRunOn, 0, 0, 0.0, {}, 0};
    // Now and then blocks longer than a quarter note, shorter than the loop: the step takes
    // the host's word in every block, on its course all the same.
    const bool longBlocks = between(0, 5) == 0;
    const int32 size = int32(longBlocks ? between(32001, 40000) : between(24, 1100));
    wrap.loopStart = between(0, 48000);
    wrap.loopEnd =
        between(wrap.loopStart + (longBlocks ? 48000 : 32000), 160000); // to past the end
    const double hairs[] = {0.0, 1.0e-9, 1.0e-6};
    wrap.hair = hairs[between(0, 2)];
    const bool steady = between(0, 1) == 0;
    const int64 length = wrap.loopEnd + 3 * (wrap.loopEnd - wrap.loopStart) / 2 + 4000;
    for (int64 at = 0; at < length;) {
        int32 frames = steady ? size : int32(between(size / 2 + 1, size));
        if (at < wrap.loopEnd && at + frames > wrap.loopEnd)
            frames = int32(wrap.loopEnd - at);
        at += frames;
        wrap.frames.push_back(frames);
        if (at == wrap.loopEnd)
            wrap.wrapBlock = int32(wrap.frames.size());
    }
    return wrap;
}

// Each block's note events, sorted.
using BlockNotes = std::vector<std::vector<HostSongExpected>>;

// The same host in blocks of at most 512 frames: the drawn ones cut into pieces.
FirstWrap InFineBlocks(const FirstWrap& wrap)
{
    FirstWrap fine = wrap;
    fine.frames.clear();
    int64 at = 0;
    for (const int32 frames : wrap.frames) {
        for (int32 left = frames; left > 0;) {
            const int32 piece = std::min(left, 512);
            if (at == wrap.loopEnd)
                fine.wrapBlock = int32(fine.frames.size());
            fine.frames.push_back(piece);
            at += piece;
            left -= piece;
        }
    }
    return fine;
}

std::vector<HostSongExpected> AllOf(const BlockNotes& blocks)
{
    std::vector<HostSongExpected> all;
    for (const std::vector<HostSongExpected>& block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    std::sort(all.begin(), all.end());
    return all;
}

enum class TimingChange {
    kNone,
    kHandOver, // the song in 3/4 handed over before the block: its timing is taken up there
    // The host plays at 100 BPM from the block on (faster, so that its loop in samples, which
    // it takes at the new tempo, never wraps it to before its song's start).
    kHostTempo,
};

struct WrapVariant {
    TimingChange change;
    int32 block;
};

void PrintTo(const WrapVariant& variant, std::ostream* out)
{
    if (variant.change == TimingChange::kNone)
        *out << "no timing change";
    else
        *out << (variant.change == TimingChange::kHandOver ? "the song in 3/4 handed over"
                                                           : "the host at 100 BPM")
             << " from block " << variant.block;
}

// Plays `wrap` with `variant`, checking after every block that every note-on finds its key
// silent and every note-off finds it sounding, that every key sounding at the first wrap ends
// at it, and (given `reference`) that the block sends what the run without a timing change
// sent. The first failure is reported with the seed and the block; false then.
bool PlayFirstWrap(const FirstWrap& wrap, const WrapVariant& variant, const BlockNotes* reference,
                   BlockNotes* notes)
{
    std::unique_ptr<Song> first = OverlappingBar(false);
    std::unique_ptr<Song> retimed = OverlappingBar(true);
    HostSongSession session(first.get());
    session.tempo = 90.0;
    session.loopStart = double(wrap.loopStart) / kQuarterSamples;
    session.loopEnd = double(wrap.loopEnd) / kQuarterSamples;
    std::map<std::tuple<uint8, uint8, uint8>, int32> sounding;
    for (int32 block = 0; block < int32(wrap.frames.size()); block++) {
        const int64 blockStart = session.outputTime;
        const auto fail = [&] {
            return testing::Message()
                   << "seed " << wrap.seed << (wrap.samplesRunOn ? ", samples run on" : "") << ", "
                   << testing::PrintToString(variant) << ", loop " << wrap.loopStart << " to "
                   << wrap.loopEnd << ", wrap at block " << wrap.wrapBlock << ": block " << block
                   << " (output sample " << blockStart << ", " << wrap.frames[size_t(block)]
                   << " frames) ";
        };
        if (variant.change == TimingChange::kHandOver && block == variant.block)
            session.renderer.SetSong(retimed.get());
        if (variant.change == TimingChange::kHostTempo && block == variant.block)
            session.tempo = 100.0;
        if (block == wrap.wrapBlock) {
            session.position = wrap.loopEnd;
            session.ppq = wrap.samplesRunOn ? session.loopStart : session.loopEnd - wrap.hair;
        }
        std::set<std::tuple<uint8, uint8, uint8>> atWrap; // the keys the wrap must end
        if (block == wrap.wrapBlock) {
            for (const auto& [key, count] : sounding) {
                if (count > 0)
                    atWrap.insert(key);
            }
        }
        const size_t from = session.heard.size();
        session.Block(wrap.frames[size_t(block)]);

        std::vector<HostSongExpected> sent;
        for (size_t i = from; i < session.heard.size(); i++) {
            const HostSongHeard& h = session.heard[i];
            const uint8 type = h.record.status & 0xF0;
            if (type != 0x80 && type != 0x90)
                continue;
            sent.push_back({h.time, h.record.status, h.record.data1, h.record.bus});
            const auto key =
                std::make_tuple(h.record.bus, uint8(h.record.status & 0x0F), h.record.data1);
            int32& count = sounding[key];
            if (atWrap.erase(key) > 0 && (type != 0x80 || h.time != wrap.loopEnd)) {
                ADD_FAILURE() << fail() << "key " << int(h.record.data1)
                              << " sounded at the wrap and did not end there";
                return false;
            }
            if (type == 0x90 && count > 0) {
                ADD_FAILURE() << fail() << "note-on of key " << int(h.record.data1) << " at "
                              << h.time << ", which sounds";
                return false;
            }
            if (type == 0x80 && count == 0) {
                ADD_FAILURE() << fail() << "note-off of key " << int(h.record.data1) << " at "
                              << h.time << ", which is silent";
                return false;
            }
            count = type == 0x90 ? 1 : 0;
        }
        if (!atWrap.empty()) {
            ADD_FAILURE() << fail() << "key " << int(std::get<2>(*atWrap.begin()))
                          << " sounded at the wrap and sounds on after it";
            return false;
        }
        std::sort(sent.begin(), sent.end());
        if (reference != nullptr && sent != (*reference)[size_t(block)]) {
            ADD_FAILURE() << fail() << "sent other notes than the run without a timing change";
            ExpectSameEvents(sent, (*reference)[size_t(block)]);
            return false;
        }
        if (notes != nullptr)
            notes->push_back(std::move(sent));
    }
    return true;
}

constexpr uint32 kFirstWrapSeed = 7100;
constexpr int32 kWrapSeeds = 24;

} // namespace

// The host reports the block that starts at its loop's end a hair before the end, or wrapped
// in quarter notes only with its samples running on, so that the step wraps on the song's
// timeline or takes the host's word, and in the same pass the step takes up a timing change
// (a song of another timing handed over before the block, or the host's new tempo): what
// sounds at the wrap still ends there, every note-on finds its key silent and every note-off
// finds it sounding, and where the timing stays equal the run sends what it sends without
// the change. The seeds draw the loop, the block sizes and the block of the hand-over (around
// the wrap and one elsewhere).
TEST(RTSongRendererWrapTest, AWrapTheStepMakesInThePassOfATimingChangeEndsWhatSounds)
{
    for (uint32 seed = kFirstWrapSeed; seed < kFirstWrapSeed + kWrapSeeds; seed++) {
        for (const bool samplesRunOn : {false, true}) {
            const FirstWrap wrap = DrawFirstWrap(seed, samplesRunOn);
            BlockNotes reference;
            ASSERT_TRUE(PlayFirstWrap(wrap, {TimingChange::kNone, -1}, nullptr, &reference));
            // The run without a change sends what it sends in fine blocks: how the host cuts
            // its blocks (longer than a quarter note or not) changes nothing heard.
            BlockNotes fine;
            ASSERT_TRUE(
                PlayFirstWrap(InFineBlocks(wrap), {TimingChange::kNone, -1}, nullptr, &fine));
            {
                SCOPED_TRACE(testing::Message() << "seed " << seed << ", in fine blocks");
                ExpectSameEvents(AllOf(reference), AllOf(fine));
                if (HasFailure())
                    return;
            }
            std::mt19937 random(seed);
            const int32 elsewhere =
                std::uniform_int_distribution<int32>(0, int32(wrap.frames.size()) - 1)(random);
            const WrapVariant variants[] = {
                {TimingChange::kHandOver, wrap.wrapBlock},
                {TimingChange::kHandOver, wrap.wrapBlock - 2},
                {TimingChange::kHandOver, wrap.wrapBlock - 1},
                {TimingChange::kHandOver, wrap.wrapBlock + 1},
                {TimingChange::kHandOver, elsewhere},
                {TimingChange::kHostTempo, wrap.wrapBlock},
            };
            for (const WrapVariant& variant : variants) {
                const bool equal = variant.change == TimingChange::kHandOver;
                ASSERT_TRUE(PlayFirstWrap(wrap, variant, equal ? &reference : nullptr, nullptr));
            }
        }
    }
}
