// Songs, fragments, the tempo map, structure upkeep, tracks and their instances, drum-map
// scores and preview songs, on real songs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/PThread.h"
#include "music/ChordProgression.h"
#include "song/DrumMapConversion.h"
#include "song/PreviewSongs.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

// Resets the host values the fragments read, for every test.
class HostValues {
public:
    // Zero for the tempo or the signature means that the host gives none. The rate of 48000 is
    // what the sample numbers below are reckoned with: at 120 BPM a quarter of 256 ticks lasts
    // 24000 samples.
    HostValues(float tempo = 0.0f, int16 signature = 0)
    {
        SetHostTempo(tempo);
        SetHostSignature(signature);
        SetOutputSampleRate(48000);
    }
    // The host tempo and signature are global, so they are cleared here for the next test. The
    // sample rate stays at 48000, which each new HostValues sets again.
    ~HostValues()
    {
        SetHostTempo(0.0f);
        SetHostSignature(0);
    }
};

// A root with one part, one line and one chord segment of `length` ticks at 120 BPM.
std::unique_ptr<Song> MakeSong(int32 length)
{
    auto song = std::make_unique<Song>();
    song->ResetStructure(length, nullptr);
    return song;
}

// Goes from the root to its first part and on to that part's first line; the line's children are
// the chord segments. Both levels must exist, as they do after ResetStructure.
SongFragment* FirstLine(Song& song)
{
    return song.Root()->ChildAt(0)->ChildAt(0);
}

} // namespace

TEST(SongFragmentTest, TempoFallsBackToAUsableTempo)
{
    // The fragment's own tempo is used first, then the host's, then 120, and a value that is not a
    // usable tempo is passed over like a missing one: -2 with a host at 95 gives 95, and a host
    // tempo of 1 gives 120.
    const struct {
        float host;
        float own;
        float expected;
    } cases[] = {
        {0.0f, 0.0f, 120.0f},  {90.0f, 0.0f, 90.0f}, {1.0f, 0.0f, 120.0f}, {0.0f, -2.0f, 120.0f},
        {95.0f, -2.0f, 95.0f}, {0.0f, 0.5f, 120.0f}, {0.0f, 97.9f, 97.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        // Made inside the loop, so each case's host tempo is cleared before the next case sets its
        // own.
        HostValues host(c.host);
        SongFragment root;
        root.tempo = c.own;
        EXPECT_FLOAT_EQ(root.GetTempo(), c.expected);
    }
}

TEST(SongFragmentTest, SignatureSkipsInvalidAndStopsAtHost)
{
    HostValues host(120.0f, int16(0x0806)); // 6/8
    SongFragment root;
    root.signature = 0x0403; // 3/4
    // The root takes the part over, so the test has no delete for it.
    auto* part = new SongFragment();
    root.AddChild(part);
    int16 out = 0;
    // The low byte is the numerator and the high byte the denominator. A denominator of 3 is no
    // note value, so the search goes on to the parent and finds 3/4.
    part->signature = 0x0305; // 5/3 is skipped
    EXPECT_EQ(*part->GetTimeSignature(&out), 0x0403);
    // This value ends the search at the part, and the host's 6/8 is returned although the root
    // above still says 3/4.
    part->signature = kSignatureFromHost;
    EXPECT_EQ(*part->GetTimeSignature(&out), int16(0x0806));
}

TEST(SongFragmentTest, NamesAndHues)
{
    HostValues host;
    SongHostServices services;
    services.oklchToARGB = [](float, float, float hue, float) { return uint32(hue); };
    SetSongHostServices(services);
    SongFragment root;
    EXPECT_STREQ(root.MakeUniqueChildName().String(), "Part 1");
    SongFragment* parts[3];
    for (auto& part : parts) {
        part = new SongFragment();
        root.AddChild(part);
    }
    // The mask drops the top byte, leaving the hue. Each new part moves it on by 45: 160, 205,
    // 250, and 295 is kept ready for the next one.
    EXPECT_EQ(parts[0]->colour & 0xFFFFFF, 160u);
    EXPECT_EQ(parts[1]->colour & 0xFFFFFF, 205u);
    EXPECT_EQ(parts[2]->colour & 0xFFFFFF, 250u);
    EXPECT_FLOAT_EQ(root.nextHue, 295.0f);
    for (int32 i = 0; i < 3; i++)
        parts[0]->AddChild(new SongFragment());
    EXPECT_STREQ(parts[0]->MakeUniqueChildName().String(), "Line 4");
    SongFragment* line = parts[0]->ChildAt(0);
    // Segments are named with the letters A to Z first, so the 27th, at index 26, is the first to
    // need a number and becomes A1.
    for (int32 i = 0; i < 27; i++) {
        auto* segment = new SongFragment();
        segment->name = line->MakeUniqueChildName();
        line->AddChild(segment);
    }
    EXPECT_STREQ(line->ChildAt(26)->name.String(), "A1");
    EXPECT_STREQ(line->MakeUniqueChildName().String(), "A2");
    // The services are global; without this, later tests would go on getting colours from the
    // lambda above.
    SetSongHostServices(SongHostServices());
}

// A new child's name is the first candidate no child carries: numbers fill gaps, and a name
// that only looks like a candidate ("Part 02", "Part 2x", "A01") takes none.
TEST(SongFragmentTest, UniqueChildNamesFillTheFirstGap)
{
    HostValues host;
    // In the third case only "Part 1" is taken. The other names differ from "Part 2" in a leading
    // zero, a trailing letter, a sign or the case of a letter, so "Part 2" is still free.
    const struct {
        std::vector<const char*> taken;
        const char* expected;
    } parts[] = {
        {{}, "Part 1"},
        {{"Part 1", "Part 3"}, "Part 2"},
        {{"Part 02", "Part 2x", "Part 1", "Part -2", "part 2"}, "Part 2"},
        {{"Part 2", "Part 1", "Part 3"}, "Part 4"},
    };
    for (const auto& c : parts) {
        SCOPED_TRACE(c.expected);
        SongFragment root;
        for (const char* name : c.taken) {
            auto* part = new SongFragment();
            root.AddChild(part);
            part->name = name;
        }
        EXPECT_STREQ(root.MakeUniqueChildName().String(), c.expected);
    }

    SongFragment root;
    auto* part = new SongFragment();
    root.AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    const auto add = [line](const char* name) {
        auto* segment = new SongFragment();
        line->AddChild(segment);
        segment->name = name;
    };
    // Every letter but Q is taken, so the gap has to be filled before any numbered name is tried.
    for (char letter = 'A'; letter <= 'Z'; letter++) {
        if (letter != 'Q')
            add(std::string(1, letter).c_str());
    }
    EXPECT_STREQ(line->MakeUniqueChildName().String(), "Q");
    add("Q");
    // A1, A2 and A4 are taken. A01 and AA3 are not names the counting would produce, so neither of
    // them uses up A3.
    for (const char* name : {"A1", "A2", "A4", "A01", "AA3"})
        add(name);
    EXPECT_STREQ(line->MakeUniqueChildName().String(), "A3");
}

// The index a run of edits keeps gives, after any mix of adds and removes, the name a fresh
// read of the children gives.
TEST(SongFragmentTest, ChildNameIndexFollowsAddsAndRemoves)
{
    HostValues host;
    SongFragment root;
    auto* part = new SongFragment();
    root.AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    // Built while the line is still empty. From here on the index knows only what Add and Remove
    // tell it, so each change to the line has to be matched by a call.
    ChildNameIndex index(*line);
    uint32 seed = 12345;
    // A small generator with a fixed seed, so the same 600 steps run each time and a failing step
    // can be run again. Unsigned overflow just wraps, and the shift drops the low bits, which
    // repeat soonest.
    const auto random = [&seed](uint32 below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const char* odd[] = {"A01", "A0", "AA", "a", "A-1", "B2", "A2x", "Z", "A40", ""};
    for (int32 step = 0; step < 600; step++) {
        ASSERT_STREQ(index.Next().String(), line->MakeUniqueChildName().String()) << step;
        const uint32 what = random(10);
        // Six draws in ten add a segment and four remove one, so the line gains about 120 segments
        // over the run and goes well past the 26 letters. An empty line always gets an add, since
        // there is nothing to remove.
        if (what < 6 || line->CountChildren() == 0) {
            auto* segment = new SongFragment();
            // The odd names are drawn without a look at the line, so one name can be there twice.
            // Removing one of the two must leave the name taken.
            segment->name = what == 0 ? PString(odd[random(10)]) : index.Next();
            line->AddChild(segment);
            index.Add(segment->name.String());
        } else {
            const int32 at = int32(random(uint32(line->CountChildren())));
            // The index needs the name while the child is still in the list, so this comes before
            // the removal.
            index.Remove(line->ChildAt(at)->GetName());
            line->Children()->RemoveItemAt(at);
        }
    }
}

namespace {

// What the names of a song's lines and segments are, with their places.
std::vector<std::string> Outline(Song& song)
{
    // An entry reads name@start+length, such as A@0+1024, so a failed comparison shows at once
    // which fragment differs and in what.
    std::vector<std::string> outline;
    TList<SongFragment*> all;
    song.Root()->CollectByLevel(&all, kFragmentLine);
    for (SongFragment* fragment : all) {
        outline.push_back(std::string(fragment->GetName()) + "@" + std::to_string(fragment->start) +
                          "+" + std::to_string(fragment->length));
    }
    return outline;
}

} // namespace

// Chords laid in one run are named as when each is placed on its own, one after the other,
// each taking the first name its line has free at that moment: the segments they replace free
// their names for the next ones, names users gave stay taken, and a chord that spills into the
// next line takes a name there.
TEST(SongStructureTest, InsertedChordsTakeTheFirstFreeNames)
{
    HostValues host;
    // Each case gives the names the segments start with, line by line, then the tick where the
    // chords go in and their lengths. In "spill", the lines are 2048 and 3072 ticks long, and the
    // chords from 1024 on run over from the first into the second.
    const struct {
        const char* label;
        std::vector<std::vector<const char*>> lines; // the segments' names, 1024 ticks each
        int32 tick;
        std::vector<int32> lengths; // 0: the default length
    } cases[] = {
        {"fresh", {{"A"}}, 0, std::vector<int32>(64, 1024)},
        {"past the letters", {{"A"}}, 0, std::vector<int32>(90, 256)},
        {"user names clash",
         {{"B", "A1", "A3", "Z", "A01", "A2x", "A", "C"}},
         1500,
         {512, 512, 2048, 100, 0, 700}},
        {"freed names", {{"A", "B", "C", "D", "E", "F", "G", "H"}}, 1024, {4096, 256, 256, 256}},
        {"spill", {{"A", "B"}, {"A", "B", "C"}}, 1024, {1536, 1536, 1024, 64}},
        {"many numbers",
         {{"A1", "A2", "A4", "A5", "A6", "A7", "A8", "A9", "A10", "A11", "A12", "A13"}},
         0,
         std::vector<int32>(40, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Two equal songs: the first takes all the chords in one InsertChords call, the second
        // takes them one by one and shows what the result has to be.
        std::unique_ptr<Song> songs[2];
        for (auto& song : songs) {
            song = std::make_unique<Song>();
            int32 total = 0;
            for (const auto& names : c.lines)
                total += int32(names.size()) * 1024;
            // This makes a single segment as long as all the lines together, so it is cut down to
            // the first line's length just below, before the other lines are added behind it.
            song->ResetStructure(total, nullptr);
            SongFragment* part = song->Root()->ChildAt(0);
            SongFragment* first = part->ChildAt(0);
            first->ChildAt(0)->length = int32(c.lines[0].size()) * 1024;
            for (size_t l = 1; l < c.lines.size(); l++) {
                auto* line = new SongFragment();
                part->AddChild(line);
                song->AddLine(line, int32(c.lines[l].size()) * 1024);
            }
            for (size_t l = 0; l < c.lines.size(); l++) {
                SongFragment* line = part->ChildAt(int32(l));
                // Each split takes 1024 ticks off the front and leaves the rest as the next child,
                // which the next round splits. A line of 8 names needs 7 splits.
                for (size_t i = 1; i < c.lines[l].size(); i++)
                    line->ChildAt(int32(i) - 1)->SplitAt(1024, nullptr);
                // The names go on after the last split, because splitting gives the new segment a
                // name of its own.
                for (size_t i = 0; i < c.lines[l].size(); i++)
                    line->ChildAt(int32(i))->name = c.lines[l][i];
            }
        }
        TObjectList<BasicChord*> chords;
        for (size_t i = 0; i < c.lengths.size(); i++) {
            auto* chord = new BasicChord();
            chord->ResetToMajor();
            chord->fRoot = int16(i % 12);
            chord->fLength = c.lengths[i];
            chords.AddItem(chord);
        }
        songs[0]->InsertChords(c.tick, chords);

        // One chord at a time through the public insert.
        Song& reference = *songs[1];
        int32 tick = c.tick;
        SongFragment* found = reference.GetFragmentAt(tick);
        ASSERT_NE(found, nullptr);
        // A tick inside a segment is made into a segment's edge first. In "user names clash" 1500
        // lies in the segment that starts at 1024, which is split 476 ticks in.
        if (tick != found->start)
            found->SplitAt(tick - found->start, nullptr);
        reference.Root()->ClearMarks();
        for (const BasicChord* chord : chords) {
            // A tick where the song has no fragment ends the run, and the chords that are left are
            // dropped.
            if (reference.GetFragmentAt(tick) == nullptr)
                break;
            auto segment = std::make_unique<SongFragment>();
            segment->length = chord->fLength > 0 ? chord->fLength : 1024;
            segment->kind = kFragmentChordSegment;
            segment->song = &reference;
            segment->tempo = kTempoInherit;
            segment->signature = 0;
            segment->chord = *chord;
            // The start is rounded down to a multiple of 32, so 1500 goes in at 1472. True means
            // that the song has taken the segment, and only then may the pointer let go of it;
            // after false the segment is deleted here.
            if (reference.InsertFragment(tick & ~31, segment.get()))
                segment.release();
            // Counts on from the tick before rounding, so the rounding never adds up: the second
            // chord of that case is reckoned from 1500 + 512 = 2012 and goes in at 1984.
            tick += chord->fLength > 0 ? chord->fLength : 1024;
        }
        reference.StructureChanged();
        reference.UpdateStructure();
        // Names, starts and lengths are compared together, so a name taken in the wrong order
        // shows even when the layout is right.
        EXPECT_EQ(Outline(*songs[0]), Outline(reference));
    }
}

TEST(SongFragmentTest, SplitRefusesEdgesAndRoot)
{
    HostValues host;
    auto song = MakeSong(4096);
    SongFragment* segment = FirstLine(*song)->ChildAt(0);
    SongFragment* second = nullptr;
    // A split at either edge would leave a half without length. All three refused calls must leave
    // the segment whole for the split that follows.
    EXPECT_FALSE(segment->SplitAt(0, &second));
    EXPECT_FALSE(segment->SplitAt(4096, &second));
    EXPECT_FALSE(song->Root()->SplitAt(100, &second));
    ASSERT_TRUE(segment->SplitAt(1024, &second));
    EXPECT_EQ(second->start, 1024);
    EXPECT_EQ(second->length, 3072);
}

TEST(TempoMapTest, ConversionsAtOneTempo)
{
    HostValues host;
    auto song = MakeSong(8192);
    // The tick and sample conversions read the tempo map, which is brought up to date here.
    song->UpdateStructure();
    EXPECT_EQ(song->TickToSample(256), 24000);
    EXPECT_EQ(song->SampleToTick(24000), 256);
    // 24000 samples over 256 ticks make 93.75 a tick, so 100 ticks are exactly 9375.
    EXPECT_EQ(song->TickToSample(100), 9375);
    // Outside the song the conversion goes on in a straight line: before tick 0 at the first
    // tempo, and past the end at the last.
    EXPECT_EQ(song->TickToSample(-256), -24000);
    EXPECT_EQ(song->TickToSample(8192 + 256), song->TickToSample(8192) + 24000);
}

TEST(TempoMapTest, PartWithOwnTempoAddsASegment)
{
    HostValues host;
    auto song = MakeSong(4096);
    auto* part = new SongFragment();
    auto* line = new SongFragment();
    song->Root()->AddChild(part);
    part->AddChild(line);
    // The line is given its length once it hangs in the tree, and the second part then covers
    // ticks 4096 to 8192.
    song->AddLine(line, 4096);
    part->tempo = 90.0f;
    song->StructureChanged();
    song->UpdateStructure();
    // The scope holds on to the map while it is read, so a rebuild can't free it in the meantime.
    const TempoMapPublisher::ReadScope scope(song->TempoMaps());
    ASSERT_EQ(scope.Map()->Count(), 2);
    // The first part is 4096 ticks, or 16 quarters of 24000 samples at 120 BPM.
    EXPECT_EQ(scope.Map()->SegmentAt(1).sampleStart, 384000);
    // Tick 5120 lies 1024 ticks, or 4 quarters, into the part. At 90 BPM a quarter is 32000
    // samples, so the formula comes to 128000 and the sum to 512000.
    EXPECT_EQ(song->TickToSample(5120), 384000 + 48000 * 1024 * 15 / (90 * 64));
    EXPECT_FLOAT_EQ(song->GetTempoAt(5000), 90.0f);

    part->tempo = 120.0f; // the same as the root: no segment
    song->StructureChanged();
    song->UpdateStructure();
    // A new scope is opened after the rebuild to get the new map; the first one is still open at
    // this point.
    const TempoMapPublisher::ReadScope again(song->TempoMaps());
    EXPECT_EQ(again.Map()->Count(), 1);
}

TEST(TempoMapTest, SampleBeforeFirstSegmentResetsCursor)
{
    std::vector<TempoSegment> segments(2);
    segments[0].start = 1024;
    segments[0].length = 1024;
    segments[1].start = 2048;
    segments[1].length = 1024;
    segments[1].tempo = 60.0f;
    ComputeSamplePositions(segments.data(), 2, 48000);
    TempoMap map(segments);
    // The cursor is the caller's note of the segment found last, which the lookup starts from and
    // updates. It begins at the second segment here, so the first lookup has to go backwards.
    int32 cursor = 1;
    EXPECT_EQ(map.SampleToTick(0, cursor), 0);
    // -1 says that the sample lies before the first segment, which starts only at tick 1024.
    EXPECT_EQ(cursor, -1);
    // At 60 BPM a quarter lasts 48000 samples, so this sample is one quarter, or 256 ticks, into
    // the second segment. The lookup has to find its way there from the -1 left by the call
    // before.
    EXPECT_EQ(map.SampleToTick(segments[1].sampleStart + 48000, cursor), 2048 + 256);
    EXPECT_EQ(cursor, 1);
}

TEST(TempoMapTest, PpqInSixEight)
{
    std::vector<TempoSegment> segments(1);
    segments[0].length = 8192;
    segments[0].signature = 0x0806;
    ComputeSamplePositions(segments.data(), 1, 48000);
    TempoMap map(segments);
    // The signature takes part in this conversion: position 3.0 comes out at 144000 samples, twice
    // the 72000 that three quarters last at 120 BPM.
    EXPECT_EQ(map.PpqPositionToSample(3.0), 6 * 24000);
}

// Run under ThreadSanitizer too: the audio thread converts while the editing thread
// rebuilds, and no replaced map may be freed under it.
TEST(TempoMapTest, LookupsWhileRebuilding)
{
    HostValues host;
    auto song = MakeSong(16384);
    song->UpdateStructure();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int64 sum = 0;
        // The test comes after the pass, so the thread converts at least once even if all the
        // rebuilds are over before it starts, and the sum can't be left at 0.
        do {
            for (int32 tick = 512; tick < 16384; tick += 512)
                sum += song->TickToSample(tick) + song->SampleToTick(tick * 100);
        } while (!stop.load());
        EXPECT_NE(sum, 0);
    });
    for (int32 i = 0; i < 300; i++) {
        // The tempo runs from 100 to 149 and round again, so no two rebuilds in a row have the
        // same tempo and the reader meets maps that differ.
        song->Root()->tempo = float(100 + i % 50);
        song->HostTempoChanged();
        song->UpdateStructure();
    }
    stop.store(true);
    audio.join();
    // Replaced maps wait until no reader can hold them. However the threads interleave, the 300
    // rebuilds must not let more than kMaxRetired of them pile up.
    EXPECT_LE(song->TempoMaps().RetiredCount(), TempoMapPublisher::kMaxRetired);
}

TEST(SongStructureTest, InsertSplitsAndSpills)
{
    HostValues host;
    auto song = MakeSong(4096);
    SongFragment* line = FirstLine(*song);
    line->ChildAt(0)->name = "A";
    auto* inserted = new SongFragment();
    inserted->length = 1024;
    // Inserting writes over what is there and moves nothing along: the segment of 4096 is cut at
    // 1024 and at 2048, the new one fills the gap, and the line stays 4096 long. From here on the
    // song owns the fragment.
    ASSERT_TRUE(song->InsertFragment(1024, inserted));
    song->StructureChanged();
    song->UpdateStructure();
    ASSERT_EQ(line->CountChildren(), 3);
    const struct {
        const char* name;
        int32 start;
        int32 length;
    } expected[] = {{"A", 0, 1024}, {"B", 1024, 1024}, {"C", 2048, 2048}};
    for (int32 i = 0; i < 3; i++) {
        EXPECT_STREQ(line->ChildAt(i)->name.String(), expected[i].name);
        EXPECT_EQ(line->ChildAt(i)->start, expected[i].start);
        EXPECT_EQ(line->ChildAt(i)->length, expected[i].length);
    }

    auto* second = new SongFragment();
    SongFragment* part = song->Root()->ChildAt(0);
    part->AddChild(second);
    song->AddLine(second, 4096);
    auto* spilling = new SongFragment();
    spilling->length = 3072;
    // Only 1024 of the 3072 ticks fit before the first line ends at 4096. The fragment is cut to
    // that length, and the remaining 2048 ticks become the first segment of the second line.
    ASSERT_TRUE(song->InsertFragment(3072, spilling));
    song->StructureChanged();
    song->UpdateStructure();
    EXPECT_EQ(line->length, 4096);
    EXPECT_EQ(spilling->length, 1024);
    EXPECT_EQ(second->ChildAt(0)->start, 4096);
    EXPECT_EQ(second->ChildAt(0)->length, 2048);
}

TEST(SongStructureTest, InsertProgressionRoundsAndReturnsEnd)
{
    HostValues host;
    auto song = MakeSong(8192);
    ChordProgression progression;
    for (int32 i = 0; i < 4; i++) {
        BasicChord chord;
        chord.ResetToMajor();
        chord.fRoot = int16(i);
        // A length of 0 stands for the default of 1024 ticks.
        chord.fLength = 0;
        progression.InsertChord(chord, -1);
    }
    // The end is reckoned from the tick that was asked for, 100 + 4 * 1024 = 4196, while each
    // start is rounded down to a multiple of 32: 100 to 96 and 1124 to 1120.
    EXPECT_EQ(song->InsertProgression(100, &progression), 4196);
    const int32 starts[] = {96, 1120, 2144, 3168};
    for (int32 start : starts) {
        SongFragment* found = song->GetFragmentAt(start);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->start, start);
        EXPECT_EQ(found->length, 1024);
    }
}

// A line's chord segments take its colour at even places and a shade of it at odd ones,
// however the colouring learns the place: from the layout's pass along the line, from a
// search among the siblings, or through a place that names another segment.
TEST(SongStructureTest, SegmentsAlternateTheirLinesColour)
{
    HostValues host;
    auto song = MakeSong(40 * 1024);
    TList<BasicChord*> chords;
    BasicChord chord;
    chord.ResetToMajor();
    // The lengths are uneven, so a segment's place can't be worked out from its tick. Five chords
    // make 4608 ticks and all forty 36864, which fits in the song's 40960.
    const int32 lengths[] = {1024, 512, 2048, 256, 768};
    for (int32 i = 0; i < 40; i++) {
        auto* made = new BasicChord(chord);
        made->fRoot = int16(i % 12);
        made->fLength = lengths[i % 5];
        chords.AddItem(made);
    }
    song->InsertChords(0, chords);
    // This plain list doesn't own its chords. They can go now because the song keeps nothing of
    // them after InsertChords.
    for (BasicChord* made : chords)
        delete made;
    SongFragment* line = FirstLine(*song);
    ASSERT_GT(line->CountChildren(), 30);
    const uint32 base = line->colour;
    const uint32 shade = line->ChildAt(1)->colour;
    // Without these two checks the comparisons in the loop could hold for a line that has no
    // colour, or only one.
    ASSERT_NE(base, 0u);
    ASSERT_NE(shade, base);
    for (int32 i = 0; i < line->CountChildren(); i++) {
        SCOPED_TRACE(i);
        SongFragment* segment = line->ChildAt(i);
        EXPECT_EQ(segment->colour, i % 2 == 0 ? base : shade);
        // -1 gives no place, i is the right one, i + 1 names the neighbour, and the child count
        // lies past the end. The colour is cleared before each try, so a call that did nothing
        // would be noticed.
        for (const int32 place : {-1, i, i + 1, line->CountChildren()}) {
            segment->colour = 0;
            segment->AssignColours(segment, false, place);
            EXPECT_EQ(segment->colour, i % 2 == 0 ? base : shade) << "place " << place;
        }
    }
}

// The voicing pass puts a chord's saved octave and voicing back when a chord with notes came
// before it along the song, never for the first; segments without a chord are passed over,
// and the root's running chord is the last chord passed.
TEST(SongStructureTest, VoicingPassRestoresSavedOctavesAfterTheFirstChord)
{
    HostValues host;
    auto song = MakeSong(4 * 1024);
    SongFragment* line = FirstLine(*song);
    // Each split cuts 1024 ticks off the front of what is left, so three of them make four equal
    // segments.
    line->ChildAt(0)->SplitAt(1024, nullptr);
    line->ChildAt(1)->SplitAt(1024, nullptr);
    line->ChildAt(2)->SplitAt(1024, nullptr);
    ASSERT_EQ(line->CountChildren(), 4);
    // The second segment is left without a chord, to be passed over between the first and the
    // third.
    const bool set[] = {true, false, true, true};
    for (int32 i = 0; i < 4; i++) {
        BasicChord& c = line->ChildAt(i)->chord;
        c.ResetToMajor();
        c.fRoot = int16(i);
        if (!set[i])
            c.fName.SetTo("");
        c.fOctave = 3;
        // The saved octaves are 5, 6, 7 and 8 against a current 3, so each chord's octave tells
        // whether it was restored and from which segment.
        c.fSavedOctave = 5 + i;
        // The saved voicing is the current one, so restoring it changes nothing and the octave
        // alone is on trial.
        c.fSavedVoicingText = c.fVoicingText;
    }
    song->Root()->ResolveChordVoicings(0);
    const int32 octaves[] = {3, 3, 7, 8};
    // A restored octave is used up and the saved value cleared, so a second pass can't apply it
    // again. The first chord and the passed-over segment keep theirs.
    const int32 saved[] = {5, 6, BasicChord::kNoSavedOctave, BasicChord::kNoSavedOctave};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(line->ChildAt(i)->chord.fOctave, octaves[i]);
        EXPECT_EQ(line->ChildAt(i)->chord.fSavedOctave, saved[i]);
    }
    EXPECT_EQ(song->Root()->runningChord.fRoot, 3);
    // 8 and not 3: the running chord is taken after the last chord's octave has been restored.
    EXPECT_EQ(song->Root()->runningChord.fOctave, 8);
}

TEST(SongStructureTest, InheritedChordsKeepTheirOwnSpans)
{
    HostValues host;
    auto song = MakeSong(2048);
    SongFragment* line = FirstLine(*song);
    SongFragment* first = line->ChildAt(0);
    first->chord = BasicChord(); // inherits the root's chord
    first->chord.fName = "";
    SongFragment* second = nullptr;
    // Split before the second half gets its own chord, so the first still inherits. With the third
    // segment added behind, the line reads inherited, root 7, inherited, 1024 ticks each.
    ASSERT_TRUE(first->SplitAt(1024, &second));
    second->chord.ResetToMajor();
    second->chord.fRoot = 7;
    auto* third = new SongFragment();
    third->length = 1024;
    third->tempo = kTempoInherit;
    line->AddChild(third); // inherits the root's chord too
    song->StructureChanged();
    const TObjectList<BasicChord*>& chords = song->Chords();
    ASSERT_EQ(chords.Count(), 3);
    // The first and the third segment both stand for the root's chord, yet each entry in the list
    // has its own start. One shared entry could hold only one of 0 and 2048.
    EXPECT_EQ(chords.ItemAt(0)->fStart, 0);
    EXPECT_EQ(chords.ItemAt(2)->fStart, 2048);
    SongContext context;
    context.chordSource = &chords;
    // Tick 1500 falls in the second segment, 1024 to 2048, and 2500 in the third, which answers
    // with the root's chord.
    EXPECT_EQ(context.GetChordAt(1500)->fRoot, 7);
    EXPECT_EQ(context.GetChordAt(2500)->fRoot, song->Root()->chord.fRoot);
}

TEST(SongStructureTest, CollectScalesMergesEqualNeighbours)
{
    HostValues host;
    auto song = MakeSong(4096);
    SongFragment* line = FirstLine(*song);
    // Takes out the segment that ResetStructure made, so the line holds just the four with known
    // scales.
    line->DeleteChildren();
    const char* names[] = {"Major", "Major", "Minor", "Minor"};
    for (const char* scaleName : names) {
        auto* segment = new SongFragment();
        segment->length = 1024;
        segment->scale.InitFromName(scaleName);
        // The second letter tells the names apart: "Minor" gets root 9 and "Major" root 0. Name
        // and root are the same within each pair, and the pairs differ in both.
        segment->scale.root = scaleName[1] == 'i' ? 9 : 0;
        line->AddChild(segment);
    }
    song->StructureChanged();
    TObjectList<Scale*> scales;
    song->CollectScales(&scales);
    // Each pair of equal neighbours becomes one entry of 2 * 1024 ticks, and the second starts
    // where the first ends.
    ASSERT_EQ(scales.Count(), 2);
    EXPECT_EQ(scales.ItemAt(0)->length, 2048);
    EXPECT_EQ(scales.ItemAt(1)->start, 2048);
    EXPECT_EQ(scales.ItemAt(1)->length, 2048);
}

TEST(SongStructureTest, AssignToSongOnARealPart)
{
    HostValues host;
    auto song = MakeSong(4096);
    SongFragment* line = FirstLine(*song);
    ChordProgression progression;
    BasicChord chord;
    chord.ResetToMajor();
    progression.InsertChord(chord, -1);
    chord.fRoot = 5;
    progression.InsertChord(chord, -1);
    progression.AssignToSong(line, 0, true);
    song->StructureChanged();
    song->UpdateStructure();
    ASSERT_EQ(line->CountChildren(), 2);
    // The two chords share out the line between them, so however it is divided, its full 4096
    // ticks stay covered.
    EXPECT_EQ(line->ChildAt(0)->length + line->ChildAt(1)->length, 4096);
    EXPECT_EQ(line->ChildAt(1)->chord.fRoot, 5);
}

TEST(SongTest, TracksIdsChannelsAndTeardown)
{
    HostValues host;
    Song song;
    auto* seven = new Track(7, nullptr, &song, false);
    ASSERT_TRUE(song.AddTrack(seven));
    EXPECT_EQ(seven->id, 7);
    // The free ids are filled from the bottom, not counted on from the highest, so a track with id
    // 7 leaves 1 as the next.
    EXPECT_EQ(song.NextTrackId(), 1);
    seven->SetChannel(0);
    const int32 channels[] = {1, 3};
    for (int32 c : channels) {
        auto* track = new Track(0, nullptr, &song, false);
        track->SetChannel(c);
        ASSERT_TRUE(song.AddTrack(track));
    }
    // Channels 0, 1 and 3 are in use by now, so the first gap is 2. Kind 99 gets 15 although 2 is
    // free for it as well.
    EXPECT_EQ(song.FindFreeChannel(kInstrumentMIDI, 0, nullptr), 2);
    EXPECT_EQ(song.FindFreeChannel(99, 0, nullptr), 15);
    // What the variations over a track learn of the song: its length (0 outside one).
    song.ResetStructure(3072, nullptr);
    EXPECT_EQ(static_cast<const InstanceTrack*>(seven)->SongLength(), 3072);
    EXPECT_EQ(Track(0, nullptr, nullptr, false).SongLength(), 0);

    auto doomed = std::make_unique<Song>();
    // The gate lets only this thread have the song's lock. Another thread's Lock must come back
    // with false instead of waiting, or the join below would never return.
    doomed->GetLock().SetGate(CurrentThreadID());
    bool refused = false;
    std::thread other([&] { refused = !doomed->Lock(); });
    other.join();
    // Read only after the join, so the other thread has finished writing it.
    EXPECT_TRUE(refused);
}

TEST(SongTest, ExportSelectionTempoAndSignature)
{
    // Neither signature can be used for the file: the root's 5/3 has an impossible denominator and
    // the host's 17/4 too large a numerator. The plan falls back to a numerator of 4.
    HostValues host(0.0f, int16(0x0411)); // the host reports 17/4
    Song song;
    song.ResetStructure(1024, nullptr);
    song.Root()->tempo = 97.9f;
    song.Root()->signature = 0x0305;
    // Only the first track goes into the file. Its solo outweighs its mute and shuts out the
    // second track, which has none. The audio track and the one with kUnsoloedTrackId stay out
    // although they are soloed.
    const struct {
        int32 kind;
        int32 id;
        uint8 mute;
        uint8 solo;
    } tracks[] = {{kTrackMIDI, 0, 1, 1},
                  {kTrackMIDI, 0, 0, 0},
                  {kTrackAudio, 0, 0, 1},
                  {kTrackMIDI, Song::kUnsoloedTrackId, 0, 1}};
    for (const auto& t : tracks) {
        auto* track = new Track(t.id, nullptr, &song, false);
        track->kind = t.kind;
        track->mute = t.mute;
        track->solo = t.solo;
        song.AddTrack(track);
    }
    SongExportPlan plan;
    ASSERT_TRUE(song.PrepareExport(plan));
    EXPECT_EQ(plan.selectedCount, 1);
    EXPECT_EQ(plan.selection[0], 1);
    EXPECT_EQ(plan.tempo, 97.9f); // as it is: the file holds it to the microsecond
    EXPECT_EQ(plan.numerator, 4);
    song.Root()->tempo = 0.0f; // the host's 0 never reaches the file
    // The plan of the first call is used again, so PrepareExport has to write the tempo anew and
    // not leave 97.9 in it.
    ASSERT_TRUE(song.PrepareExport(plan));
    EXPECT_EQ(plan.tempo, 120.0f);
}

TEST(TrackTest, ColourNamesTranspositionAndWarp)
{
    HostValues host;
    Song song;
    Track eight(8, nullptr, &song, false);
    EXPECT_FLOAT_EQ(eight.hue, 220.0f);
    eight.SetName("{preset}");
    eight.SetChannel(3);
    // With no preset to put in, the name falls back to the channel, counted from 1 for the user:
    // channel 3 reads as 4.
    EXPECT_STREQ(eight.GetInstrumentName().String(), "Channel 4");
    eight.SetChannel(35);
    // Each bus has 16 channels: 35 is 2 * 16 + 3, so the third bus and its fourth channel.
    EXPECT_STREQ(eight.GetInstrumentName().String(), "Ch 36 (Bus 3 Ch 4)");
    eight.SetName("{nokey} x");
    // A key in braces that isn't known stays in the name as it was typed.
    EXPECT_STREQ(eight.GetInstrumentName().String(), "{nokey} x");
    Track ghost(2, nullptr, &song, false);
    ghost.SetName("Bass");
    ghost.source = &eight;
    EXPECT_STREQ(ghost.GetInstrumentName().String(), "['ghst'] Bass");

    auto transpose = std::make_unique<PhraseController>();
    transpose->name = "Transpose";
    PhraseControllerParam* semis = transpose->AddParam();
    semis->label = "Transpose";
    semis->flags |= kParamConstant;
    semis->value = 2.6f;
    PhraseControllerParam* octaves = transpose->AddParam();
    octaves->label = "Octave Transpose";
    octaves->flags |= kParamConstant;
    octaves->value = -1.0f;
    eight.controllers.AddItem(transpose.release());
    // 2.6 semitones count as 2, and with the octave down that makes 2 - 12 = -10. Rounding to the
    // nearest would give -9.
    EXPECT_EQ(eight.GetTransposition(), -10);
}

TEST(TrackInstancesTest, DefaultLengthsConnectorsAndLinks)
{
    HostValues host;
    const struct {
        int16 signature;
        int32 expected;
    } cases[] = {{0x0403, 768}, {0x0806, 768}, {0x1005, 320}, {0x0305, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        Song song;
        song.ResetStructure(8192, nullptr);
        song.Root()->signature = c.signature;
        auto* track = new Track(0, nullptr, &song, false);
        song.AddTrack(track);
        auto* instance = new PhraseInstance();
        // A length of 0 asks for the default, one bar of the song's signature: 3/4 is 3 * 256 =
        // 768, 6/8 is 6 * 128 = 768 and 5/16 is 5 * 64 = 320. 5/3 isn't a valid signature and
        // gives the 4/4 bar of 1024.
        instance->cachedLength = 0;
        ASSERT_TRUE(track->PrepareInstance(instance, 0));
        EXPECT_EQ(instance->cachedLength, c.expected);
    }

    Song song;
    song.ResetStructure(8192, nullptr);
    auto* track = new Track(0, nullptr, &song, false);
    song.AddTrack(track);
    auto* root = new PhraseInstance();
    root->cachedLength = 1024;
    ASSERT_TRUE(track->PrepareInstance(root, 1024));
    auto* copy = new PhraseInstance();
    copy->cachedLength = 1024;
    copy->linked = root;
    // The copy is placed before the instance it was linked to. Links run from a later instance to
    // an earlier one, so the pair is turned round: the copy becomes the one linked to and the old
    // root points at it.
    ASSERT_TRUE(track->PrepareInstance(copy, 0));
    EXPECT_EQ(track->instances.ItemAt(0), copy);
    EXPECT_EQ(copy->linked, nullptr);
    EXPECT_EQ(root->linked, copy);

    auto lone = std::make_unique<PhraseInstance>();
    lone->cachedLength = 0;
    lone->definition.flags |= kDefConnector;
    Track empty(0, nullptr, &song, false);
    // Starts as true, so the check below shows that the call did write to it. False leaves the
    // instance with the caller, and `lone` deletes it.
    bool taken = true;
    EXPECT_FALSE(empty.PrepareInstance(lone.get(), 500, &taken));
    EXPECT_FALSE(taken);

    auto* later = new PhraseInstance();
    later->cachedLength = 1024;
    ASSERT_TRUE(track->PrepareInstance(later, 4096));
    auto* connector = new PhraseInstance();
    connector->cachedLength = 0;
    connector->definition.flags |= kDefConnector;
    // The connector is put at 3000 without a length, between an instance that ends at 1024 + 1024
    // = 2048 and one that starts at 4096. It is moved back and stretched to fill that whole gap.
    ASSERT_TRUE(track->PrepareInstance(connector, 3000));
    EXPECT_EQ(connector->position, 2048);
    EXPECT_EQ(connector->cachedLength, 2048);

    Track ghost(0, nullptr, &song, false);
    for (int32 i = 0; i < 5; i++)
        ghost.instances.AddItem(new PhraseInstance());
    Track source(0, nullptr, &song, false);
    for (int32 i = 0; i < 2; i++)
        source.instances.AddItem(new PhraseInstance());
    // A ghost has as many instances as its source, so the three surplus ones go.
    ghost.SyncGhost(&source);
    EXPECT_EQ(ghost.instances.Count(), 2);
}

TEST(DrumMapConversionTest, NameScores)
{
    const struct {
        const char* a;
        const char* b;
        int32 score;
    } cases[] = {
        {"Acoustic Snare", "Snare Drum", 14},
        {"Closed Hi-Hat", "HH Closed", 26},
        {"Open Hi-Hat", "Closed Hi-Hat", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(ScoreDrumNames(c.a, c.b), c.score);
    }
}

TEST(DrumMapConversionTest, UnmatchedDrumsKeepTheirNotes)
{
    DrumEntry snare;
    std::snprintf(snare.name, sizeof(snare.name), "Snare Drum");
    snare.note = 40;
    snare.active = 1;
    drummap map;
    // The list takes the address of a local entry and must not delete it. The entry is declared
    // before the map, so it is still there when the map goes.
    map.entries.AddItem(&snare);
    PhraseInstance instance;
    instance.definition.notes.RemoveAll();
    for (int8 note : {int8(38), int8(49)}) {
        PhraseNoteEvent& event = AddDefaultEvent(instance.definition.notes.events);
        event.flags = kNoteFixedPitch;
        event.noteIndex = note;
    }
    // The text pairs the old map's drum names with their notes. Note 38 was "Acoustic Snare",
    // which matches the new map's "Snare Drum", so it moves to 40. Nothing in the new map fits 49,
    // and the ill-formed entries don't upset the good one.
    PString text("Acoustic Snare=38;Crash==49;bad;x=1=2;");
    ConvertForNewDrumMap(instance, text, &map);
    EXPECT_EQ(instance.definition.notes.events[0].noteIndex, 40);
    EXPECT_EQ(instance.definition.notes.events[1].noteIndex, 49);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(PreviewSongsTest, LengthTempoAndTrack)
{
    HostValues host;
    PhraseInstance instance;
    // Neither the instance nor its definition has a length and the tempo passed is 0, so the song
    // has to supply its own: one bar of 1024 ticks at 120 BPM.
    instance.cachedLength = 0;
    instance.definition.length = 0;
    std::unique_ptr<Song> song(CreatePhrasePreviewSong(instance, 0.0f, nullptr, nullptr, nullptr));
    ASSERT_NE(song, nullptr);
    song->UpdateStructure();
    EXPECT_EQ(song->Root()->length, 1024);
    EXPECT_FLOAT_EQ(song->Root()->GetTempo(), 120.0f);
    ASSERT_EQ(song->CountTracks(), 1);
    EXPECT_STREQ(song->TrackAt(0)->name.String(), "PhIPreviewTrack");
    EXPECT_EQ(song->TrackAt(0)->instances.Count(), 1);

    auto own = std::make_unique<PhraseInstance>();
    own->cachedLength = 2048;
    // Kept for the comparison below, as `own` is empty once it has been moved into the call. The
    // song must hold this very instance and not a copy.
    PhraseInstance* placed = own.get();
    std::unique_ptr<Song> played(
        CreateInstancePreviewSong(std::move(own), 90.0f, nullptr, nullptr));
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->Root()->length, 2048);
    EXPECT_STREQ(played->TrackAt(0)->name.String(), "PhIRPreviewTrack");
    EXPECT_EQ(played->TrackAt(0)->instances.ItemAt(0), placed);
    EXPECT_EQ(CreateInstancePreviewSong(nullptr, 90.0f, nullptr, nullptr), nullptr);
}

TEST(PreviewSongsTest, APhraseMorpherAloneIsLetGoByItsTrack)
{
    // A connector renders from the phrase before it; alone on the track there is none, and
    // the track deletes it as it is placed. The song is still made, with an empty track,
    // and nothing is freed twice or left behind (run under the address sanitizer).
    HostValues host;
    auto morpher = std::make_unique<PhraseInstance>();
    morpher->definition.name = "Phrase Morpher";
    morpher->definition.flags = 0x10D300;
    morpher->cachedLength = 1024;
    std::unique_ptr<Song> song(
        CreateInstancePreviewSong(std::move(morpher), 120.0f, nullptr, nullptr));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->CountTracks(), 1);
    EXPECT_TRUE(song->TrackAt(0)->instances.IsEmpty());
    song->RenderEventWindow(0, 1025, 0, 0); // what a preview of it plays: nothing
    Song::EventWindow window;
    // The window has to be acquired after the render and released once the events are read. Its
    // buffer number picks which of the track's event lists belongs to it.
    ASSERT_TRUE(song->AcquireEventWindow(window));
    EXPECT_EQ(song->TrackAt(0)->events[window.buffer].Count(), 0);
    song->ReleaseEventWindow(window);
}
