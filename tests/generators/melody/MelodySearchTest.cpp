// The constrained melody search: candidate lists, the move rules, the failure paths and the
// bounds on its work.

#include "generators/melody/MelodySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "music/Scale.h"

namespace {

allowed_notes_info* AddPosition(MelodyPositionList& list, bool absolute,
                                std::initializer_list<int16> candidates,
                                std::initializer_list<int16> chordTones = {})
{
    auto record = std::make_unique<allowed_notes_info>();
    record->absolute = absolute ? 1 : 0;
    for (int16 c : candidates)
        record->AddCandidate(c);
    for (int16 c : chordTones)
        record->AddChordTone(c);
    allowed_notes_info* raw = record.get();
    list.AddItem(record.release());
    return raw;
}

std::vector<int16> Working(const allowed_notes_info& record)
{
    return std::vector<int16>(record.working, record.working + record.workingCount);
}

std::vector<int16> Notes(const MelodyPositionList& list)
{
    std::vector<int16> out;
    for (int32 i = 0; i < list.Count(); i++)
        out.push_back(list.ItemAt(i)->CurrentNote());
    return out;
}

constexpr std::initializer_list<int16> kCMajor = {0, 2, 4, 5, 7, 9, 11};

} // namespace

TEST(MelodySearchTest, IntervalListsFollowTheMotionBits)
{
    const MelodyIntervals all = BuildMelodyIntervals(4187134);
    EXPECT_EQ(std::vector<int16>(all.up, all.up + all.upCount),
              (std::vector<int16>{1, 2, 3, 4, 5, 7, 8, 9, 12}));
    EXPECT_EQ(std::vector<int16>(all.down, all.down + all.downCount),
              (std::vector<int16>{-1, -2, -3, -4, -5, -7, -8, -9, -12}));
    const MelodyIntervals noOctaves = BuildMelodyIntervals(2089470);
    EXPECT_EQ(noOctaves.upCount, 8);
    EXPECT_EQ(noOctaves.downCount, 8);
    // Headings and reserved bits (0, 10, 11, 12) do nothing.
    const MelodyIntervals reserved = BuildMelodyIntervals(1u | 1u << 10 | 1u << 11 | 1u << 12);
    EXPECT_EQ(reserved.upCount + reserved.downCount, 0);
}

TEST(MelodySearchTest, MoveCandidatesAreNearestFirstAndKeptUnderTheBound)
{
    MelodyPositionList list;
    allowed_notes_info& next = *AddPosition(list, false, {0, 4, 7});
    BuildMoveCandidates(next, 60, 0, BuildMelodyIntervals(4187134), 43, 80);
    EXPECT_EQ(Working(next), (std::vector<int16>{64, 55, 67, 52, 72, 48}));
    BuildMoveCandidates(next, 60, 64, BuildMelodyIntervals(4187134), 43, 80);
    EXPECT_EQ(Working(next), (std::vector<int16>{55, 52, 48}));
}

TEST(MelodySearchTest, EmptyIntervalListsFallBackToNotesWithinElevenSemitones)
{
    MelodyPositionList list;
    allowed_notes_info& next = *AddPosition(list, false, {0, 4, 7});
    BuildMoveCandidates(next, 60, 0, MelodyIntervals{}, 43, 65);
    EXPECT_EQ(Working(next), (std::vector<int16>{60, 52, 64, 55}));
    // The fallback ignores the bound; an absolute position offers its own notes.
    allowed_notes_info& absolute = *AddPosition(list, true, {50, 75, 62});
    BuildMoveCandidates(absolute, 60, 55, MelodyIntervals{}, 43, 70);
    EXPECT_EQ(Working(absolute), (std::vector<int16>{50, 62}));
}

TEST(MelodySearchTest, FallbackWritesStayInsideTheWorkingArray)
{
    // Thirteen pitch classes, three octaves each, would be 39 notes.
    MelodyPositionList list;
    allowed_notes_info& next = *AddPosition(list, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0});
    BuildMoveCandidates(next, 60, 0, MelodyIntervals{}, 0, 127);
    EXPECT_EQ(next.workingCount, allowed_notes_info::kMaxWorking);
    for (int32 i = 0; i < 20; i++)
        EXPECT_TRUE(next.AddCandidate(1) || next.candidateCount == allowed_notes_info::kMaxCandidates);
    EXPECT_EQ(next.candidateCount, allowed_notes_info::kMaxCandidates);
}

TEST(MelodySearchTest, FindNthNearSkipsTriedEntriesAndTheNoteItself)
{
    allowed_notes_info record;
    for (int16 note : {58, 60, 61, 62, 66})
        record.AddWorking(note);
    record.working[2] = allowed_notes_info::kTried;
    ASSERT_NE(record.FindNthNear(60, -2, 2, 0), nullptr);
    EXPECT_EQ(*record.FindNthNear(60, -2, 2, 0), 58);
    EXPECT_EQ(*record.FindNthNear(60, -2, 2, 1), 62);
    EXPECT_EQ(record.FindNthNear(60, -2, 2, 2), nullptr);
}

TEST(MelodySearchTest, CompleteSearchKeepsEveryNoteInRangeAndReachable)
{
    MelodyPositionList list;
    AddPosition(list, true, {60});
    for (int32 i = 0; i < 14; i++)
        AddPosition(list, false, kCMajor, {0, 4, 7});
    AddPosition(list, true, {48});
    rnd_context random{0x1234, 0x5678};
    Scale scale;
    scale.InitFromName("Major");
    const MelodyIntervals intervals = BuildMelodyIntervals(4187134);
    ASSERT_TRUE(SearchMelodyPath(list, 0, 4, 0.7f, intervals, 0.1f, 43, 65, 0.0f, &scale,
                                 &random, true));
    const std::vector<int16> notes = Notes(list);
    EXPECT_EQ(notes.front(), 60);
    EXPECT_EQ(notes.back(), 48);
    for (int16 note : notes) {
        EXPECT_GE(note, 43);
        EXPECT_LE(note, 65);
        EXPECT_TRUE(scale.ContainsNote(note)) << note;
    }
    // The same state gives the same line.
    rnd_context again{0x1234, 0x5678};
    MelodyPositionList copy;
    AddPosition(copy, true, {60});
    for (int32 i = 0; i < 14; i++)
        AddPosition(copy, false, kCMajor, {0, 4, 7});
    AddPosition(copy, true, {48});
    ASSERT_TRUE(SearchMelodyPath(copy, 0, 4, 0.7f, intervals, 0.1f, 43, 65, 0.0f, &scale,
                                 &again, true));
    EXPECT_EQ(Notes(copy), notes);
}

TEST(MelodySearchTest, AfterALeapDownRuleZeroStepsBackUpOrFails)
{
    const MelodyIntervals intervals = BuildMelodyIntervals(4187134);
    {
        // 60 -> 53 is a leap down; the nearest pitch class above 53 is 55 (2 up).
        MelodyPositionList list;
        AddPosition(list, true, {60});
        AddPosition(list, true, {53});
        AddPosition(list, false, {7, 0});
        rnd_context random{1, 2};
        ASSERT_TRUE(SearchMelodyPath(list, 0, 0, 0.0f, intervals, 0.0f, 40, 80, 0.0f, nullptr,
                                     &random, false));
        EXPECT_EQ(Notes(list), (std::vector<int16>{60, 53, 55}));
    }
    {
        // Only C: the nearest above 53 is 60, 7 up, so the position fails and nothing
        // before it can change.
        MelodyPositionList list;
        AddPosition(list, true, {60});
        AddPosition(list, true, {53});
        AddPosition(list, false, {0});
        rnd_context random{1, 2};
        EXPECT_FALSE(SearchMelodyPath(list, 0, 0, 0.0f, intervals, 0.0f, 40, 80, 0.0f, nullptr,
                                      &random, false));
    }
}

TEST(MelodySearchTest, ChordToneRepeatsOnlyRepeatChordTones)
{
    const MelodyIntervals intervals = BuildMelodyIntervals(4187134);
    struct Case {
        bool chordToneRepeats;
        std::initializer_list<int16> chordTones;
        bool repeats;
    };
    for (const Case& c : {Case{true, {2, 5}, false}, Case{true, {0, 4}, true},
                          Case{false, {2, 5}, true}}) {
        MelodyPositionList list;
        AddPosition(list, true, {60});
        AddPosition(list, false, kCMajor, c.chordTones);
        rnd_context random{7, 9};
        ASSERT_TRUE(SearchMelodyPath(list, 0, 4, 0.5f, intervals, 1.0f, 40, 80, 0.0f, nullptr,
                                     &random, c.chordToneRepeats));
        EXPECT_EQ(list.ItemAt(1)->CurrentNote() == 60, c.repeats) << c.chordToneRepeats;
        // A repeat does not use up a working candidate.
        if (c.repeats) {
            EXPECT_EQ(list.ItemAt(1)->untriedCount, list.ItemAt(1)->workingCount);
        }
    }
}

TEST(MelodySearchTest, AFarTargetTakesTheHighestCandidateOnce)
{
    // Target 30 above with two positions following: a = 15.
    MelodyPositionList list;
    AddPosition(list, true, {50});
    AddPosition(list, false, kCMajor);
    AddPosition(list, false, kCMajor);
    AddPosition(list, true, {80});
    rnd_context random{3, 4};
    const bool found = SearchMelodyPath(list, 0, 4, 0.7f, BuildMelodyIntervals(4187134), 0.0f,
                                        40, 90, 0.0f, nullptr, &random, false);
    (void)found;
    const allowed_notes_info& second = *list.ItemAt(1);
    EXPECT_EQ(second.untriedCount, 0); // every candidate at or below the pick is used up
    EXPECT_LE(second.pickCount, 1);
}

TEST(MelodySearchTest, AbsolutePositionOutsideTheRangeCannotBePassed)
{
    MelodyPositionList list;
    AddPosition(list, true, {60});
    AddPosition(list, true, {70});
    AddPosition(list, true, {62});
    rnd_context random{3, 4};
    EXPECT_FALSE(SearchMelodyPath(list, 0, 4, 0.7f, BuildMelodyIntervals(4187134), 0.0f, 43,
                                  65, 0.0f, nullptr, &random, false));
}

TEST(MelodySearchTest, CandidatesAllEqualToThePreviousNoteFailInsteadOfLooping)
{
    // Two working candidates, both the previous note: no move can pick either.
    MelodyPositionList list;
    AddPosition(list, true, {60});
    AddPosition(list, true, {60, 60});
    AddPosition(list, true, {62});
    rnd_context random{5, 6};
    EXPECT_FALSE(SearchMelodyPath(list, 0, 4, 0.5f, BuildMelodyIntervals(4187134), 0.0f, 40,
                                  80, 0.0f, nullptr, &random, false));
}

TEST(MelodySearchTest, ExhaustedBudgetWritesTheBestNearMiss)
{
    // Every path dead-ends before the unreachable last note, so a plain backtracking search
    // would walk an exponential tree; the budget ends it with the near miss.
    MelodyPositionList list;
    AddPosition(list, true, {55});
    for (int32 i = 0; i < 60; i++)
        AddPosition(list, false, kCMajor);
    AddPosition(list, true, {100});
    rnd_context random{11, 12};
    EXPECT_FALSE(SearchMelodyPath(list, 0, 4, 0.7f, BuildMelodyIntervals(4187134), 0.0f, 43,
                                  65, 0.0f, nullptr, &random, false, 20000));
    for (int32 i = 0; i + 1 < list.Count(); i++) {
        ASSERT_EQ(list.ItemAt(i)->pickCount, 1) << i;
        EXPECT_GE(list.ItemAt(i)->CurrentNote(), 43);
        EXPECT_LE(list.ItemAt(i)->CurrentNote(), 65);
    }
    EXPECT_EQ(list.ItemAt(list.Count() - 1)->CurrentNote(), 100);
}

TEST(MelodySearchTest, NothingRecordedLeavesEveryPositionWithoutANote)
{
    MelodyPositionList list;
    AddPosition(list, true, {30});
    AddPosition(list, false, kCMajor);
    rnd_context random{1, 1};
    EXPECT_FALSE(SearchMelodyPath(list, 0, 4, 0.7f, BuildMelodyIntervals(4187134), 0.0f, 43,
                                  65, 0.0f, nullptr, &random, false));
    EXPECT_EQ(list.ItemAt(0)->pickCount, 0);
    EXPECT_EQ(list.ItemAt(1)->pickCount, 0);
}

TEST(MelodySearchTest, RandomIndexUsesTheTopThreshold)
{
    // A state whose first draw is above 0.99 gives the last index.
    rnd_context random{0xFFFFFFFF00000000ull, 0};
    EXPECT_EQ(MelodyRandomIndex(5, &random), 4);
    rnd_context zero{0, 0};
    EXPECT_EQ(MelodyRandomIndex(5, &zero), 0);
    EXPECT_EQ(MelodyRandomIndex(0, &zero), 0);
}

// ---- the search's shortcuts against the plain way ----

namespace {

// The allowed-motion sets the comparisons run over: the whole sets with and without the
// octaves, every single bit (the headings, the unused bits and the bits 21 to 23 above the
// largest down-motion included), the octave down with little else, and sets drawn at random
// over all 24 bits.
std::vector<uint32> MotionSets()
{
    std::vector<uint32> sets = {4187134u,
                                2089470u,
                                0xFFFFFFu,
                                4187134u | 1u << 22 | 1u << 23,
                                1u << 2 | 1u << 14 | 1u << 21,
                                1u << 1 | 1u << 9 | 1u << 13 | 1u << 21,
                                1u << 21 | 1u << 22 | 1u << 23,
                                0};
    for (int32 bit = 0; bit < 24; bit++)
        sets.push_back(1u << bit);
    rnd_context dice{0x5EED5EED, 0xB175B175};
    for (int32 i = 0; i < 32; i++)
        sets.push_back(uint32(RandomStep(dice) >> 40)); // 24 bits
    return sets;
}

// What the next position offers after `note`, by the rule as it reads: each allowed interval
// (up 1, 2, 3, 4, 5, 7, 8, 9, 12 for bits 1 to 9, down by the same for bits 13 to 21, in
// that order) reaching a note that is a candidate or has a candidate's pitch class, lies in
// the range and, with a bound, stays below it; nearest first, the earlier of one size first.
// Without any: each candidate, a pitch class in the octaves around the note, within 11
// semitones of the note and in the range, as many as the record holds.
std::vector<int16> PlainMoveCandidates(const allowed_notes_info& next, int32 note, int32 bound,
                                       uint32 motion, int32 low, int32 high)
{
    static constexpr int32 kSizes[9] = {1, 2, 3, 4, 5, 7, 8, 9, 12};
    std::vector<int32> intervals;
    for (int32 i = 0; i < 9; i++) {
        if ((motion >> (1 + i)) & 1)
            intervals.push_back(kSizes[i]);
    }
    for (int32 i = 0; i < 9; i++) {
        if ((motion >> (13 + i)) & 1)
            intervals.push_back(-kSizes[i]);
    }
    const std::vector<int16> offered(next.candidates, next.candidates + next.candidateCount);
    auto isOffered = [&](int32 value) {
        return std::find(offered.begin(), offered.end(), value) != offered.end();
    };
    std::vector<int32> moves;
    for (int32 d : intervals) {
        const int32 target = note + d;
        if ((bound == 0 || target < bound) && target >= low && target <= high &&
            (isOffered(target) || isOffered((target % 12 + 12) % 12)))
            moves.push_back(d);
    }
    std::stable_sort(moves.begin(), moves.end(),
                     [](int32 a, int32 b) { return std::abs(a) < std::abs(b); });
    std::vector<int16> out;
    for (int32 d : moves)
        out.push_back(int16(note + d));
    if (!out.empty())
        return out;
    for (int16 candidate : offered) {
        const std::vector<int32> octaves =
            next.absolute != 0 ? std::vector<int32>{0} : std::vector<int32>{-12, 0, 12};
        for (int32 octave : octaves) {
            const int32 value =
                next.absolute != 0 ? candidate : candidate + 12 * (note / 12) + octave;
            if (value >= low && value <= high && std::abs(value - note) <= 11 &&
                int32(out.size()) < allowed_notes_info::kMaxWorking)
                out.push_back(int16(value));
        }
    }
    return out;
}

// A rhythm of `count` positions: an absolute first note, pitch-class positions over three
// triads (a scale, a triad, or a single pitch class), now and then an absolute one, and a
// last one that is absolute when `lastNote` is not 0.
void AddDrawnPositions(MelodyPositionList& list, int32 count, int16 first, int16 lastNote,
                       rnd_context& dice)
{
    static constexpr int16 kTriads[3][3] = {{0, 4, 7}, {5, 9, 0}, {7, 11, 2}};
    AddPosition(list, true, {first}, {0, 4, 7});
    for (int32 i = 1; i < count; i++) {
        const int16* triad = kTriads[(i / 4) % 3];
        const std::initializer_list<int16> chordTones = {triad[0], triad[1], triad[2]};
        const uint64 kind = RandomStep(dice) % 8;
        if (i == count - 1 && lastNote != 0)
            AddPosition(list, true, {lastNote}, chordTones);
        else if (kind == 0)
            AddPosition(list, true, {int16(first + 7), int16(first - 5), int16(first + 12)},
                        chordTones);
        else if (kind == 1)
            AddPosition(list, false, chordTones, chordTones);
        else if (kind == 2)
            AddPosition(list, false, {triad[1]}, chordTones);
        else
            AddPosition(list, false, kCMajor, chordTones);
    }
}

} // namespace

TEST(MelodySearchTest, MoveCandidatesFollowThePlainRuleForEveryMotionSet)
{
    struct Offer {
        bool absolute;
        std::initializer_list<int16> candidates;
    };
    // Pitch classes, notes, and values no note can be (the quick membership test keeps only
    // 0 .. 127 in its bits).
    const Offer offers[] = {{false, kCMajor},
                            {false, {0, 4, 7}},
                            {false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                            {false, {9}},
                            {false, {2, 64, 140, -3}},
                            {true, {48, 60, 62, 67, 72, 84}},
                            {true, {-4, 130, 55, 200, 127, 0}}};
    const struct {
        int32 low;
        int32 high;
    } ranges[] = {{0, 127}, {43, 65}, {60, 60}};
    for (uint32 motion : MotionSets()) {
        const MelodyIntervals intervals = BuildMelodyIntervals(motion);
        for (const Offer& offer : offers) {
            MelodyPositionList list;
            allowed_notes_info& next = *AddPosition(list, offer.absolute, offer.candidates);
            for (const auto& range : ranges) {
                for (int32 bound : {0, 61, 72}) {
                    for (int32 note = 0; note < 128; note++) {
                        BuildMoveCandidates(next, int16(note), int16(bound), intervals,
                                            int16(range.low), int16(range.high));
                        ASSERT_EQ(Working(next), PlainMoveCandidates(next, note, bound, motion,
                                                                     range.low, range.high))
                            << "motion " << motion << " note " << note << " bound " << bound
                            << " range " << range.low << ".." << range.high;
                    }
                }
            }
        }
    }
}

// The search builds each position's candidates once per note and reuses them while it
// backtracks; that must give exactly the path, the picks and the random state of building
// them at every pick, whether it finds a path, runs out of its budget or fails.
TEST(MelodySearchTest, ReusedCandidatesGiveThePlainSearchsResult)
{
    Scale major;
    major.InitFromName("Major");
    rnd_context dice{0xD1CE, 0x5EED};
    int32 found = 0;
    int32 failed = 0;
    for (uint32 motion : MotionSets()) {
        const MelodyIntervals intervals = BuildMelodyIntervals(motion);
        for (int32 run = 0; run < 6; run++) {
            const int32 count = std::vector<int32>{6, 16, 40}[run % 3];
            const int32 afterLeap = int32(RandomStep(dice) % 5);
            const int16 lastNote = run % 2 == 0 ? int16(48 + RandomStep(dice) % 24) : int16(0);
            const int16 bound = run == 3 ? int16(70) : int16(0);
            const float steps = float(RandomStep(dice) % 11) / 10.0f;
            const float repetition = float(RandomStep(dice) % 4) / 10.0f;
            const float expectedness = float(RandomStep(dice) % 6) / 5.0f;
            const bool chordToneRepeats = run % 2 == 1;
            const int64 budget = run == 5 ? int64(3000) : kMelodySearchWorkBudget;
            const rnd_context positionsSeed = dice;
            RandomStep(dice);
            const rnd_context searchSeed{RandomStep(dice), RandomStep(dice)};

            MelodyPositionList reused;
            MelodyPositionList plain;
            rnd_context drawn = positionsSeed;
            AddDrawnPositions(reused, count, 57, lastNote, drawn);
            drawn = positionsSeed;
            AddDrawnPositions(plain, count, 57, lastNote, drawn);
            rnd_context reusedRandom = searchSeed;
            rnd_context plainRandom = searchSeed;
            const bool reusedFound = SearchMelodyPath(
                reused, bound, afterLeap, steps, intervals, repetition, 43, 79, expectedness,
                &major, &reusedRandom, chordToneRepeats, budget, true);
            const bool plainFound = SearchMelodyPath(
                plain, bound, afterLeap, steps, intervals, repetition, 43, 79, expectedness,
                &major, &plainRandom, chordToneRepeats, budget, false);
            SCOPED_TRACE(testing::Message() << "motion " << motion << " run " << run);
            ASSERT_EQ(reusedFound, plainFound);
            ASSERT_EQ(reusedRandom, plainRandom);
            for (int32 p = 0; p < count; p++) {
                const allowed_notes_info& a = *reused.ItemAt(p);
                const allowed_notes_info& b = *plain.ItemAt(p);
                ASSERT_EQ(a.pickCount, b.pickCount) << p;
                ASSERT_TRUE(std::equal(a.picks, a.picks + a.pickCount, b.picks)) << p;
                ASSERT_EQ(Working(a), Working(b)) << p;
            }
            (reusedFound ? found : failed)++;
        }
    }
    // Both ends are covered: paths found and searches that end without one.
    EXPECT_GT(found, 20);
    EXPECT_GT(failed, 20);
}
