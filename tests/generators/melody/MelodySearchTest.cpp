// The constrained melody search: candidate lists, the move rules, the failure paths and the
// bounds on its work.

#include "generators/melody/MelodySearch.h"

#include <gtest/gtest.h>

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
        if (c.repeats)
            EXPECT_EQ(list.ItemAt(1)->untriedCount, list.ItemAt(1)->workingCount);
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
