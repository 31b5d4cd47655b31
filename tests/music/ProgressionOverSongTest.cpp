// Tests of laying a progression over a song part: the beat share-out in 4/4 and in other
// meters, a chord's own lengths, spreading over existing children, and the failure report.
// The song part is a small double of the song layer's fragment; the process-wide random
// context is reset before each test so that tie-breaking draws replay.

#include "music/ChordProgression.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/MessageReporter.h"
#include "framework/PString.h"
#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/SongFragment.h"

namespace {

struct FakeChild {
    std::string name;
    int32 length = 0;
    std::unique_ptr<BasicChord> chord = std::make_unique<BasicChord>();
};

class FakePart : public SongFragmentAccess {
public:
    FakePart(int32 length, Signature signature) : fLength(length), fSignature(signature) {}

    int32 GetLength() const override { return fLength; }
    int32 GetStartPosition() const override { return 7680; }
    Signature GetTimeSignature() const override { return fSignature; }
    bool HasChildList() const override { return fHasChildList; }
    int32 CountChildren() const override { return int32(children.size()); }
    int32 GetChildLength(int32 index) const override { return children[size_t(index)].length; }
    BasicChord* GetChildChord(int32 index) override
    {
        if (index < 0 || index >= CountChildren())
            return nullptr;
        return children[size_t(index)].chord.get();
    }
    void DeleteChildren() override { children.clear(); }
    BasicChord* AddChild(const PString& name, int32 length) override
    {
        fHasChildList = true;
        children.push_back(FakeChild{name.String(), length});
        return children.back().chord.get();
    }
    int32 InsertChordLines(int32 position, const TObjectList<BasicChord*>& chords) override
    {
        insertedAt = position;
        for (const BasicChord* chord : chords)
            insertedStarts.push_back(chord->fStart);
        return position;
    }

    void GiveChildren(int32 count, int32 length)
    {
        fHasChildList = true;
        for (int32 i = 0; i < count; i++)
            AddChild(PString::Format("old%d", i), length);
    }
    std::vector<int32> ChildLengths() const
    {
        std::vector<int32> lengths;
        for (const FakeChild& child : children)
            lengths.push_back(child.length);
        return lengths;
    }
    std::vector<int16> ChildRoots() const
    {
        std::vector<int16> roots;
        for (const FakeChild& child : children)
            roots.push_back(child.chord->fRoot);
        return roots;
    }

    std::vector<FakeChild> children;
    int32 insertedAt = -1;
    std::vector<int32> insertedStarts;

private:
    int32 fLength;
    Signature fSignature;
    bool fHasChildList = false;
};

// Triads of known harmony: major 0.65, diminished 0.4, augmented (0.6 + 0.25 + 0.6) / 3.
BasicChord Triad(int16 root, std::vector<int16> notes)
{
    BasicChord chord;
    chord.InitFromNotes("Triad", int32(notes.size()), notes.data(), false);
    chord.fRoot = root;
    return chord;
}

const std::vector<int16> kMajor = {0, 4, 7};
const std::vector<int16> kDiminished = {0, 3, 6};

void Fill(ChordProgression& progression, int32 count)
{
    for (int32 i = 0; i < count; i++)
        progression.InsertChord(Triad(int16(i), kMajor), -1);
}

int32 Sum(const std::vector<int32>& values)
{
    int32 sum = 0;
    for (const int32 value : values)
        sum += value;
    return sum;
}

class ProgressionOverSongTest : public testing::Test {
protected:
    void SetUp() override { ResetProcessRandomContext(); }

    RecordingMessageBoxReporter fReporter;
    ScopedMessageBoxReporter fScope{&fReporter};
};

}  // namespace

TEST_F(ProgressionOverSongTest, EqualSharesInFourFour)
{
    const struct {
        const char* what;
        int32 chords;
        int32 partLength;
        Signature signature;
        std::vector<int32> lengths;
    } cases[] = {
        {"4 chords over 16 beats", 4, 4096, Signature(4, 4), {1024, 1024, 1024, 1024}},
        {"2 chords over 8 beats", 2, 2048, Signature(4, 4), {1024, 1024}},
        {"8 chords over 8 beats", 8, 2048, Signature(4, 4), std::vector<int32>(8, 256)},
        {"invalid meter counts as 4/4", 4, 4096, Signature(0, 3), {1024, 1024, 1024, 1024}},
        {"3 chords over 9 beats in 3/4", 3, 2304, Signature(3, 4), {768, 768, 768}},
        {"2 chords over 12 eighths in 6/8", 2, 1536, Signature(6, 8), {768, 768}},
        {"6 chords over 4 beats", 6, 1024, Signature(4, 4), {256, 256, 256, 256}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChordProgression progression;
        Fill(progression, c.chords);
        FakePart part(c.partLength, c.signature);
        part.GiveChildren(2, 100);
        progression.AssignToSong(&part, c.partLength, false);
        ASSERT_EQ(part.ChildLengths(), c.lengths);
        for (size_t i = 0; i < part.children.size(); i++) {
            EXPECT_EQ(part.children[i].name, "M" + std::to_string(i));
            EXPECT_EQ(part.children[i].chord->fRoot, int16(i));
        }
    }
    EXPECT_EQ(fReporter.Count(), 0);
}

TEST_F(ProgressionOverSongTest, SpareBeatsGoToTheMostConsonantChord)
{
    const struct {
        int32 best;
        std::vector<int32> lengths;
    } cases[] = {
        {0, {2048, 1024, 1024}},
        {1, {1024, 2048, 1024}},
        {2, {1024, 1024, 2048}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.best);
        ChordProgression progression;
        for (int32 i = 0; i < 3; i++)
            progression.InsertChord(Triad(int16(i), i == c.best ? kMajor : kDiminished), -1);
        FakePart part(4096, Signature(4, 4));
        progression.AssignToSong(&part, 0, true);
        EXPECT_EQ(part.ChildLengths(), c.lengths);
    }
}

TEST_F(ProgressionOverSongTest, TiesAreBrokenByTheRandomContext)
{
    // Three equal chords over 16 beats: one of them, chosen by a draw, takes the spare bar.
    ChordProgression progression;
    Fill(progression, 3);
    FakePart part(4096, Signature(4, 4));
    const rnd_context before = *ProcessRandomContext();
    progression.AssignToSong(&part, 0, true);
    EXPECT_NE(*ProcessRandomContext(), before);
    const std::vector<int32> first = part.ChildLengths();
    EXPECT_EQ(Sum(first), 4096);

    ResetProcessRandomContext();
    progression.AssignToSong(&part, 0, true);
    EXPECT_EQ(part.ChildLengths(), first);
}

TEST_F(ProgressionOverSongTest, CuttingSplitsAPairAndTheLastChordTakesTheRest)
{
    // 3 chords over 10 beats: 4 beats each, then one pair is cut by 4.
    for (int32 round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        ChordProgression progression;
        progression.InsertChord(Triad(0, kMajor), -1);
        progression.InsertChord(Triad(1, kDiminished), -1);
        progression.InsertChord(Triad(2, kMajor), -1);
        FakePart part(2560, Signature(4, 4));
        progression.AssignToSong(&part, 0, true);
        const std::vector<int32> lengths = part.ChildLengths();
        ASSERT_EQ(lengths.size(), 3u);
        EXPECT_EQ(Sum(lengths), 2560);
        // The least consonant chord and its neighbour before it share 4 beats: 2 + 2 or 1 + 3.
        EXPECT_EQ(lengths[0] + lengths[1], 1024);
        EXPECT_EQ(lengths[2], 1536);
    }
    EXPECT_EQ(fReporter.Count(), 0);
}

TEST_F(ProgressionOverSongTest, CuttingInThreeFour)
{
    // 4 chords over 9 beats in 3/4: a bar each, then one pair of bars becomes 2 + 1.
    ChordProgression progression;
    progression.InsertChord(Triad(0, kMajor), -1);
    progression.InsertChord(Triad(1, kMajor), -1);
    progression.InsertChord(Triad(2, kMajor), -1);
    progression.InsertChord(Triad(3, kDiminished), -1);
    FakePart part(2304, Signature(3, 4));
    progression.AssignToSong(&part, 0, true);
    EXPECT_EQ(part.ChildLengths(), (std::vector<int32>{768, 768, 512, 256}));
    EXPECT_EQ(fReporter.Count(), 0);
}

TEST_F(ProgressionOverSongTest, SingleChordCoversTheWholePart)
{
    ChordProgression progression;
    progression.InsertChord(Triad(5, kMajor), -1);
    FakePart part(3000, Signature(3, 4));
    part.GiveChildren(3, 1000);
    progression.AssignToSong(&part, 1024, true);
    ASSERT_EQ(part.children.size(), 1u);
    EXPECT_EQ(part.children[0].name, "M0");
    EXPECT_EQ(part.children[0].length, 3000);
    EXPECT_EQ(part.children[0].chord->fRoot, 5);
}

TEST_F(ProgressionOverSongTest, OwnLengthsAreLaidOutBySong)
{
    ChordProgression progression;
    for (const int32 length : {1024, 512, 2048}) {
        BasicChord chord = Triad(0, kMajor);
        chord.fLength = length;
        progression.InsertChord(chord, -1);
    }
    FakePart part(4096, Signature(4, 4));
    part.GiveChildren(2, 2048);
    progression.AssignToSong(&part, 0, false);
    EXPECT_EQ(part.insertedAt, 7680);
    EXPECT_EQ(part.insertedStarts, (std::vector<int32>{0, 1024, 1536}));
    EXPECT_EQ(part.ChildLengths(), (std::vector<int32>{2048, 2048}));   // untouched

    // Randomising ignores them and shares out the beats.
    FakePart other(4096, Signature(4, 4));
    progression.AssignToSong(&other, 0, true);
    EXPECT_EQ(other.insertedAt, -1);
    EXPECT_EQ(Sum(other.ChildLengths()), 4096);
}

TEST_F(ProgressionOverSongTest, NothingToShareLeavesThePart)
{
    ChordProgression empty;
    FakePart part(4096, Signature(4, 4));
    part.GiveChildren(2, 2048);
    empty.AssignToSong(&part, 0, true);
    EXPECT_EQ(part.children.size(), 2u);

    // Zero beats: the old children go, no new ones come.
    ChordProgression two;
    Fill(two, 2);
    two.AssignToSong(&part, 100, true);
    EXPECT_TRUE(part.children.empty());

    two.AssignToSong(nullptr, 0, true);
}

TEST_F(ProgressionOverSongTest, SpreadingOverChildren)
{
    const struct {
        const char* what;
        int32 chords;
        std::vector<int32> childLengths;
        std::vector<int16> roots;
    } cases[] = {
        {"3 chords over 8 equal children", 3, std::vector<int32>(8, 1024),
         {0, 0, 0, 0, 0, 0, 1, 2}},
        {"as many chords as children", 3, {512, 512, 512}, {0, 1, 2}},
        {"more chords than children", 4, {512, 512}, {0, 1}},
        {"a long child weighs more", 2, {256, 4096, 256, 256}, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChordProgression progression;
        Fill(progression, c.chords);
        FakePart part(8192, Signature(4, 4));
        for (const int32 length : c.childLengths)
            part.AddChild(PString("old"), length);
        progression.AssignToSong(&part, -1, false);
        EXPECT_EQ(part.ChildLengths(), c.childLengths);
        EXPECT_EQ(part.ChildRoots(), c.roots);
    }

    // A part without a children list is left as it is.
    ChordProgression progression;
    Fill(progression, 2);
    FakePart bare(4096, Signature(4, 4));
    progression.AssignToSong(&bare, -1, false);
    EXPECT_FALSE(bare.HasChildList());
}

TEST_F(ProgressionOverSongTest, FailedCuttingIsReportedAndStillGivesChildren)
{
    // Three bars of 5/4 squeezed into four beats: the cuts run out of pairs.
    ChordProgression progression;
    progression.SetName("Odd Meter");
    Fill(progression, 3);
    FakePart part(1024, Signature(5, 4));
    progression.AssignToSong(&part, 1024, true);
    const std::vector<RecordingMessageBoxReporter::Entry> boxes = fReporter.Entries();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Progression Error");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::kWarning);
    EXPECT_EQ(boxes[0].text,
              "Progression 'Odd Meter' could not be assigned!\n"
              "Signature:5  Chords:3  Beats:4  LFI:1024  Remained:5");
    EXPECT_FALSE(part.children.empty());
    EXPECT_EQ(part.children[0].name, "M0");
}
