// Basic note lists: the 'NLst' chunk, sorting and cleaning, position-group queries, the rhythm
// of a list and the group summaries.
#include "phrase/NoteList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "tests/phrase/ChunkImages.h"

using namespace phrase_test;

namespace {

// Only the position has to be given; the defaults describe an ordinary pitched note, so a test
// spells out just the fields it depends on.
struct NoteSpec {
    int32 position;
    int32 length = 100;
    int32 pitch = 60;
    float velocity = 0.5f;
    int32 flags = 0;
};

// Notes are stored in the order given, without sorting, and source_index records that order, so a
// test can still tell which spec a note came from after the list has been sorted or clustered.
NoteList MakeList(int32 length, std::initializer_list<NoteSpec> specs)
{
    NoteList list;
    list.length = length;
    int32 index = 0;
    for (const NoteSpec& spec : specs) {
        BasicNote& note = AddNewNote(list.notes);
        note.position = spec.position;
        note.length = spec.length;
        note.pitch = spec.pitch;
        note.velocity = spec.velocity;
        note.flags = spec.flags;
        note.source_index = index++;
    }
    return list;
}

// Reads the positions in stored order, which makes it show whether a call has sorted or reordered
// the list.
std::vector<int32> Positions(const NoteList& list)
{
    std::vector<int32> positions;
    for (const BasicNote& note : list.notes)
        positions.push_back(note.position);
    return positions;
}

// The notes are out of order and include a negative position, a negative length and a pitchless
// note, with the offset and octave fields set on different notes. Copying and saving must preserve
// such values as they are, without sorting or cleaning them.
NoteList MakeBusyList()
{
    NoteList list =
        MakeList(1536, {{0, 10, 60, 0.25f, 1}, {96, -1, -1000, 1.0f, 2}, {-20, 300, 127, 0.0f, 3}});
    list.notes[0].semitone_offset = -3;
    list.notes[2].octave = 2;
    return list;
}

} // namespace

TEST(NoteListTest, CopyKeepsLengthGrowthAndNotes)
{
    NoteList empty;
    EXPECT_EQ(empty.length, 0);
    EXPECT_TRUE(empty.notes.IsEmpty());
    NoteList copyOfEmpty(empty);
    EXPECT_GE(copyOfEmpty.notes.Capacity(), 1);

    NoteList original = MakeBusyList();
    // The growth setting is changed on the original so that the check below can tell whether the
    // copy carries it over.
    original.notes.SetGrowth(512);
    NoteList copy(original);
    EXPECT_EQ(copy.length, 1536);
    EXPECT_EQ(copy.notes.Growth(), 512);
    ASSERT_EQ(copy.notes.Count(), 3);
    EXPECT_EQ(std::memcmp(copy.notes.Data(), original.notes.Data(), 3 * sizeof(BasicNote)), 0);
}

TEST(NoteListTest, RemoveInvalidKeepsZeroLengthsAndOrder)
{
    // Only a negative length or the pitch -1000 makes a note invalid: length 0 and pitch -999 both
    // stay. The survivors keep their unsorted order, 300 before 50.
    NoteList list = MakeList(1024, {{300, 0}, {0, -1}, {100, 5, -1000}, {50, 1, -999}});
    list.RemoveInvalid();
    EXPECT_EQ(Positions(list), (std::vector<int32>{300, 50}));
}

TEST(NoteListTest, GroupQueriesOnAnEmptyList)
{
    NoteList list = MakeList(1024, {});
    TArray<BasicNote*> pointers;
    TArray<BasicNote> copies;
    // Starting from -1 shows that the queries write 0 to the output position even when there is no
    // group to report.
    int32 position = -1;
    EXPECT_EQ(list.CountGroups(), 0);
    EXPECT_EQ(list.GetGroupPosition(0), 0);
    EXPECT_EQ(list.GetGroupSpan(0), 0);
    EXPECT_EQ(list.GetGroupNotes(0, pointers), 0);
    EXPECT_EQ(list.CopyGroupNotes(0, copies, &position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(list.GetSoundingGroup(0, 0, &pointers, &position), 0);
    EXPECT_EQ(list.CountSoundingGroups(0), 0);
    EXPECT_EQ(list.GetLongestSpan(), 0);
    TObjectList<NoteList::event_info*> infos;
    list.CollectEventInfo(infos, 8, 0, true);
    EXPECT_EQ(infos.Count(), 0);
    // The rhythm of an empty list still carries the list length, so it covers the same stretch of
    // time.
    NoteList rhythm = list.GetRhythm();
    EXPECT_EQ(rhythm.length, 1024);
    EXPECT_TRUE(rhythm.notes.IsEmpty());
}

TEST(NoteListTest, GroupQueriesSortAndSpanToTheNextGroup)
{
    NoteList list = MakeList(1024, {{256, 10, 64}, {0, 20, 60}, {0, 30, 67}});
    EXPECT_EQ(list.CountGroups(), 2);
    EXPECT_EQ(Positions(list)[2], 256); // sorted in place
    // A span runs to the start of the next group, or to the list length for the last one: 1024 -
    // 256 = 768. An index out of range yields 0 for both values, so a position of 0 alone does not
    // tell a missing group from one at the start.
    const struct {
        int32 index;
        int32 position;
        int32 span;
    } cases[] = {{0, 0, 256}, {1, 256, 768}, {2, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.GetGroupPosition(c.index), c.position);
        EXPECT_EQ(list.GetGroupSpan(c.index), c.span);
    }

    TArray<BasicNote*> pointers;
    EXPECT_EQ(list.GetGroupNotes(0, pointers), 256);
    ASSERT_EQ(pointers.Count(), 2);
    EXPECT_EQ(pointers[0]->position, 0);
    EXPECT_EQ(pointers[1]->position, 0);
    EXPECT_EQ(list.GetGroupNotes(5, pointers), 0);
    EXPECT_EQ(pointers.Count(), 2); // a missing group leaves the array alone

    TArray<BasicNote> copies;
    int32 position = -1;
    // The return value is the span of the group, not its number of notes; the array gives the
    // count.
    EXPECT_EQ(list.CopyGroupNotes(1, copies, &position), 768);
    EXPECT_EQ(position, 256);
    ASSERT_EQ(copies.Count(), 1);
    EXPECT_EQ(copies[0].pitch, 64);
    EXPECT_EQ(list.GetLongestSpan(), 768);

    // A single group whose position lies past the length spans a negative distance.
    NoteList late = MakeList(100, {{300}});
    // 100 - 300 = -200: the span is not clamped, and the longest span is not raised to 0 either,
    // so callers have to expect negative values.
    EXPECT_EQ(late.GetGroupSpan(0), -200);
    EXPECT_EQ(late.GetLongestSpan(), -200);
}

TEST(NoteListTest, SoundingGroupsSkipPitchlessAndShortGroups)
{
    // Groups: 0 (rest), 100 (pitched, span 28), 128 (pitched + rest, span 256),
    // 384 (rest), 512 (pitched, span 512 to the length).
    NoteList list =
        MakeList(1024, {{0, 100, -1000}, {100}, {128}, {128, 10, -1000}, {384, 50, -1000}, {512}});
    // The span decides, not the note length: the note at 100 lasts 100 ticks, but its group spans
    // only the 28 ticks up to 128, so a minimum of 64 drops it.
    EXPECT_EQ(list.CountSoundingGroups(0), 3);
    EXPECT_EQ(list.CountSoundingGroups(64), 2);
    EXPECT_EQ(list.CountSoundingGroups(513), 0);

    TArray<BasicNote*> pointers;
    int32 position = -1;
    // The index counts only groups that pass the filter, so index 0 with a minimum of 64 is the
    // group at 128. Its pitchless note is delivered along with the pitched one, hence two
    // pointers.
    EXPECT_EQ(list.GetSoundingGroup(0, 64, &pointers, &position), 256);
    EXPECT_EQ(position, 128);
    EXPECT_EQ(pointers.Count(), 2);
    EXPECT_EQ(list.GetSoundingGroup(1, 64, nullptr, &position), 512);
    EXPECT_EQ(position, 512);
    // Past the last match the position is reset to 0 while the pointer array keeps its earlier
    // contents, so the return value has to be checked before the array is used.
    EXPECT_EQ(list.GetSoundingGroup(2, 64, &pointers, &position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(pointers.Count(), 2);
    // Both outputs are optional; with no minimum the short group at 100 comes first.
    EXPECT_EQ(list.GetSoundingGroup(0, 0, nullptr, nullptr), 28);
}

TEST(NoteListTest, GetRhythmClustersWithinEightTicks)
{
    // Sorted, the starts are 0, 8, 9 and 17. Distance is measured from the first note of a
    // cluster, not from the previous note, so 9 opens a new cluster although it is only one tick
    // after 8.
    NoteList list = MakeList(
        2048,
        {{8, 300, 70, 0.9f, 3}, {0, 100, 64, 0.1f, 1}, {17, 50, 60, 0.4f}, {9, 20, 61, 0.2f}});
    NoteList rhythm = list.GetRhythm();
    EXPECT_EQ(rhythm.length, 2048);
    ASSERT_EQ(rhythm.notes.Count(), 2);
    const BasicNote& first = rhythm.notes[0];
    EXPECT_EQ(first.position, 0);
    // The length is the longest in the cluster, here from the note at 8, while velocity and
    // source_index come from the earliest note. The pitch becomes 60 and the flags are cleared.
    EXPECT_EQ(first.length, 300);
    EXPECT_EQ(first.pitch, 60);
    EXPECT_EQ(first.velocity, 0.1f);
    EXPECT_EQ(first.source_index, 1);
    EXPECT_EQ(first.flags, 0);
    EXPECT_EQ(rhythm.notes[1].position, 9); // 9 starts a cluster; 17 is within 8 of it
    EXPECT_EQ(rhythm.notes[1].length, 50);
}

TEST(NoteListTest, CollectEventInfoGroupsByToleranceFromTheFirstNote)
{
    NoteList list = MakeList(1024, {{100, 50, 60, 0.2f},
                                    {108, 100, 62, 0.4f},
                                    {109, 10, 64, 1.0f, kBasicNoteLocked},
                                    {237, 10},
                                    {600, 500}});
    TObjectList<NoteList::event_info*> infos;
    list.CollectEventInfo(infos, 8, 0, true);
    ASSERT_EQ(infos.Count(), 4);
    const NoteList::event_info* first = infos.ItemAt(0);
    EXPECT_EQ(first->start, 100);
    // The gap runs from the start of this group to the start of the next, 109 - 100 = 9,
    // regardless of how long the notes sound. The furthest end comes from the second note, 108 +
    // 100 = 208.
    EXPECT_EQ(first->gap, 9);
    EXPECT_EQ(first->min_start, 100);
    EXPECT_EQ(first->max_start, 108);
    EXPECT_EQ(first->max_end, 208);
    EXPECT_EQ(first->previous_gap, 0);
    EXPECT_TRUE(first->is_first);
    EXPECT_FALSE(first->is_last);
    EXPECT_FALSE(first->has_locked);
    EXPECT_FLOAT_EQ(first->average_velocity, 0.3f);
    ASSERT_EQ(first->note_indices.Count(), 2);
    EXPECT_EQ(first->note_indices[1], 1);

    const NoteList::event_info* second = infos.ItemAt(1);
    EXPECT_EQ(second->start, 109);
    EXPECT_EQ(second->gap, 128);
    EXPECT_EQ(second->previous_gap, 9);
    EXPECT_TRUE(second->has_locked);
    EXPECT_FALSE(second->is_first);
    EXPECT_EQ(infos.ItemAt(2)->previous_has_locked, true);
    const NoteList::event_info* last = infos.ItemAt(3);
    // The last gap runs to the list length, 1024 - 600 = 424, whereas max_end is not cut there:
    // 600 + 500 = 1100.
    EXPECT_EQ(last->gap, 424);
    EXPECT_TRUE(last->is_last);
    EXPECT_EQ(last->max_end, 1100);

    // A minimum gap drops short groups, a locked note its whole group; what comes after
    // still sees their gap and lock.
    TObjectList<NoteList::event_info*> filtered;
    // The group at 100 fails with its gap of 9, and the one at 109 fails because it is locked
    // although its gap of 128 would be enough.
    list.CollectEventInfo(filtered, 8, 100, false);
    ASSERT_EQ(filtered.Count(), 2);
    EXPECT_EQ(filtered.ItemAt(0)->start, 237);
    EXPECT_EQ(filtered.ItemAt(0)->previous_gap, 128);
    EXPECT_TRUE(filtered.ItemAt(0)->previous_has_locked);

    RemoveEventInfoIf(filtered, [](const NoteList::event_info* info) { return info->is_last; });
    ASSERT_EQ(filtered.Count(), 1);
    EXPECT_EQ(filtered.ItemAt(0)->start, 237);

    // A negative tolerance still takes each group's first note and ends.
    TObjectList<NoteList::event_info*> single;
    list.CollectEventInfo(single, -5, 0, true);
    // No two starts can be within a negative distance, so the five notes give five groups.
    EXPECT_EQ(single.Count(), 5);
}

TEST(NoteListTest, NLstRoundTripAndVersionOne)
{
    const NoteList original = MakeBusyList();
    const std::vector<uint8> image = SaveImage(original);
    // The tag is stored as a 32-bit number with its low byte first, so 'NLst' reads backwards in
    // the image.
    EXPECT_EQ(std::memcmp(image.data(), "tsLN", 4), 0);
    // A header of four words (tag, version, length, count) is followed by 32 bytes for each note.
    ASSERT_EQ(image.size(), 16 + 3 * 32u);
    // The target starts with a length and a note of its own, to show that loading replaces the
    // contents and does not add to them.
    NoteList loaded = MakeList(5, {{1}});
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(size_t(position), image.size());
    EXPECT_EQ(loaded.length, 1536);
    ASSERT_EQ(loaded.notes.Count(), 3);
    EXPECT_EQ(std::memcmp(loaded.notes.Data(), original.notes.Data(), 3 * sizeof(BasicNote)), 0);

    // Version 1 stores six words per note: position, length, pitch, velocity, source_index and
    // flags. It has no semitone offset or octave, so these must load as 0.
    std::vector<uint8> version1 = {'t', 's', 'L', 'N'};
    AppendInt32(version1, 1);
    AppendInt32(version1, 640);
    AppendInt32(version1, 2);
    const float velocity = 0.75f;
    int32 velocityBits = 0;
    // The velocity is stored as the bit pattern of the float, so its bytes are copied; a numeric
    // conversion would turn 0.75 into 0.
    std::memcpy(&velocityBits, &velocity, 4);
    for (const int32 word : {10, 20, 62, velocityBits, 4, 2, 30, 40, 64, 0, 5, 1})
        AppendInt32(version1, word);
    ASSERT_EQ(LoadImage(version1, loaded), kOK);
    EXPECT_EQ(loaded.length, 640);
    ASSERT_EQ(loaded.notes.Count(), 2);
    EXPECT_EQ(loaded.notes[0].position, 10);
    EXPECT_EQ(loaded.notes[0].pitch, 62);
    EXPECT_EQ(loaded.notes[0].velocity, 0.75f);
    EXPECT_EQ(loaded.notes[0].source_index, 4);
    EXPECT_EQ(loaded.notes[0].flags, 2);
    EXPECT_EQ(loaded.notes[0].semitone_offset, 0);
    EXPECT_EQ(loaded.notes[0].octave, 0);
    EXPECT_EQ(loaded.notes[1].source_index, 5);
}

TEST(NoteListTest, BadNLstChunksFailAndLeaveTheListUntouched)
{
    const std::vector<uint8> good = SaveImage(MakeBusyList());
    // Overwrites one word in a copy of a valid image, so each patched case differs from a loadable
    // chunk in a single field. Offset 0 is the tag, 4 the version and 12 the note count.
    const auto patched = [&](size_t offset, int32 value) {
        std::vector<uint8> image = good;
        std::memcpy(image.data() + offset, &value, 4);
        return image;
    };
    // The count has to be checked against the bytes present: four notes need 16 + 4 * 32 = 144
    // bytes and the image has 112. For the huge count, a byte size computed in 32 bits would
    // overflow.
    const struct {
        const char* name;
        std::vector<uint8> image;
    } cases[] = {
        {"empty", {}},
        {"tag only", {'t', 's', 'L', 'N'}},
        {"wrong tag", patched(0, 'NLsT')},
        {"version 3", patched(4, 3)},
        {"version 0", patched(4, 0)},
        {"negative count", patched(12, -1)},
        {"huge count", patched(12, 0x7FFFFFFF)},
        {"count one too many", patched(12, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteList target = MakeList(77, {{5}});
        int32 position = -1;
        EXPECT_EQ(LoadImage(c.image, target, &position), kFailed);
        // A failed load reports position 0, not the place where reading stopped.
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.length, 77);
        ASSERT_EQ(target.notes.Count(), 1);
        EXPECT_EQ(target.notes[0].position, 5);
    }
}

TEST(NoteListTest, EveryNLstTruncationFails)
{
    const std::vector<uint8> image = SaveImage(MakeBusyList());
    // The sizes include cuts that fall exactly between two notes, such as 80 bytes, where the data
    // looks whole and only the count of 3 reveals that a note is absent.
    for (size_t size = 0; size < image.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(image.begin(), image.begin() + std::ptrdiff_t(size));
        NoteList target = MakeList(77, {{5}});
        int32 position = -1;
        EXPECT_EQ(LoadImage(cut, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.length, 77);
        EXPECT_EQ(target.notes.Count(), 1);
    }
}
