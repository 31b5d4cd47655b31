/*
 * Checks rhythm controllers that divide time by their parameters, and one that copies the rhythm
 * of another track. The first kind is rendered directly and compared with tables of ticks. For the
 * copying one, FakeTrack objects registered in the Song map act as a small song: the controller
 * asks its instance's track for another track's notes, and that track renders its own controller,
 * which may ask further. FollowTrackTest fills the map before each test and clears it afterwards.
 */
#include "generators/rhythm/DivisionRhythms.h"

#include <gtest/gtest.h>

#include <map>

#include "phrase/InstanceTrack.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;

// The figures are a bit mask, so several can be combined in one number. The length argument is a
// choice from 0 to 2, not a number of ticks.
std::unique_ptr<PhraseController> MakeRetro(int32 figures, int32 length)
{
    auto controller = Make(InitializeRetroRhythm);
    Seed(*controller);
    Set(*controller, "insert", float(figures));
    Set(*controller, "length", float(length));
    return controller;
}

TEST(RetroRhythmTest, SingleFigures)
{
    const struct {
        int32 figures;
        Ticks positions;
        int32 noteLength;
    } cases[] = {
        {1, {0, 256, 512, 768}, 96},
        {0, {0, 256, 512, 768}, 96},
        {2, {64, 192, 320, 448, 576, 704, 832, 960}, 48},
        {4, {128, 384, 640, 896}, 48},
    };
    for (const auto& c : cases) {
        auto controller = MakeRetro(c.figures, 1);
        const PhraseNoteList rhythm = Render(*controller, 1024);
        EXPECT_EQ(Positions(rhythm), c.positions) << c.figures;
        for (const PhraseNoteEvent& event : rhythm.events) {
            EXPECT_EQ(event.length, c.noteLength);
            EXPECT_EQ(event.velocity, 255);
        }
    }
    // Together with the middle choice above, figure 1 lasts 64, 96 or 128 ticks for length choices
    // 0, 1 and 2.
    EXPECT_EQ(Lengths(Render(*MakeRetro(1, 0), 1024))[0], 64);
    EXPECT_EQ(Lengths(Render(*MakeRetro(1, 2), 1024))[0], 128);
    // Even with five figures set, 200 ticks are less than one beat and stay empty.
    EXPECT_TRUE(Render(*MakeRetro(31, 1), 200).events.IsEmpty());
}

std::unique_ptr<PhraseController> MakeSimple(int32 division, int32 every = 4)
{
    auto controller = Make(InitializeSimpleDivisions);
    Set(*controller, "division", float(division));
    Set(*controller, "accentevery", float(every));
    return controller;
}

TEST(SimpleDivisionsTest, DivisionsStayOnTheBeat)
{
    // Uneven divisions put the remainder in the last note of a group: 85 + 85 + 86 = 256 and 170 +
    // 170 + 172 = 512. A note that would pass the end is cut, as in 1000 - 768 = 232 and 2048 -
    // 2040 = 8.
    const struct {
        int32 division;
        int32 length;
        int32 signature;
        Ticks positions;
        Ticks lengths;
    } cases[] = {
        {6, 1024, 0x0404, {0, 256, 512, 768}, {256, 256, 256, 256}},
        {11, 256, 0x0404, {0, 85, 170}, {85, 85, 86}},
        {8, 1024, 0x0404, {0, 170, 340, 512, 682, 852}, {170, 170, 172, 170, 170, 172}},
        {21, 4608, 0x0403, {0, 2304}, {2304, 2304}},
        {2, 2048, 0x0404, {0, 680, 1360, 2040}, {680, 680, 680, 8}}, // 2040 is not rounded
        {19, 1000, 0x0505, {0, 256, 512, 768}, {256, 256, 256, 232}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.division);
        auto controller = MakeSimple(c.division);
        const PhraseNoteList rhythm = Render(*controller, c.length, c.signature);
        EXPECT_EQ(Positions(rhythm), c.positions);
        EXPECT_EQ(Lengths(rhythm), c.lengths);
        EXPECT_EQ(rhythm.events[0].flags, 0x800u);
    }
}

TEST(SimpleDivisionsTest, AccentsCountNotes)
{
    auto controller = MakeSimple(9, 4); // eighths
    // Notes 0 and 4 of the eight carry the accent of 255; the rest get the weak velocity of 254.
    EXPECT_EQ(Velocities(Render(*controller, 1024)),
              (Ticks{255, 254, 254, 254, 255, 254, 254, 254}));
    // An interval of 0 means no accents at all, so each note takes the weak velocity, which
    // "weakaccent" then changes to 90.
    auto none = MakeSimple(6, 0);
    EXPECT_EQ(Velocities(Render(*none, 1024)), (Ticks{254, 254, 254, 254}));
    Set(*none, "weakaccent", 90.0f);
    EXPECT_EQ(Velocities(Render(*none, 512)), (Ticks{90, 90}));
}

std::unique_ptr<PhraseController> MakeToggle(int32 mask)
{
    auto controller = Make(InitializeToggleDivisions);
    Set(*controller, "toggle", float(mask));
    return controller;
}

TEST(ToggleDivisionsTest, FlippedSegmentsBecomeNotes)
{
    // Bits combine by flipping, not by adding notes. Mask 8 gives a note on each whole beat; with
    // 32 as well, the first half of each beat falls silent and the notes start at 128. No bits
    // leave one note over the full length, and 200 ticks, shorter than a beat, give nothing.
    const struct {
        int32 mask;
        int32 length;
        Ticks positions;
        Ticks lengths;
    } cases[] = {
        {8, 1024, {0, 256, 512, 768}, {256, 256, 256, 256}},
        {8 | 32, 1024, {128, 384, 640, 896}, {128, 128, 128, 128}},
        {1, 2048, {0, 1024}, {256, 256}},
        {0, 1024, {0}, {1024}},
        {8, 200, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto controller = MakeToggle(c.mask);
        const PhraseNoteList rhythm = Render(*controller, c.length);
        EXPECT_EQ(Positions(rhythm), c.positions);
        EXPECT_EQ(Lengths(rhythm), c.lengths);
    }
}

// Tracks of a small song for Follow Track: each holds one instance with its own rhythm
// controller, rendered when another track asks for its notes.
class FakeTrack : public InstanceTrack {
public:
    explicit FakeTrack(int32 id) : fId(id) {}
    int32 TrackId() const override { return fId; }
    // This and the following overrides give fixed answers that only complete the interface; the
    // tests depend on GetTrackRenderedNotes.
    int32 TrackKind() const override { return 0; }
    bool IsInSong() const override { return true; }
    SongContext* RenderInstance(PhraseInstance&, int32) override { return nullptr; }
    void InvalidateRendering() override {}
    bool IsRenderedInPass() const override { return false; }
    void AddWaitingInstance(PhraseInstance*) override {}
    bool KeepsChordVoicing() const override { return false; }
    bool GhostTakesFinal() const override { return false; }
    BasicChord* ChordAt(int32) override { return nullptr; }
    Scale* ScaleAt(int32) override { return nullptr; }
    PhraseController* TrackControllerAt(int32) const override { return nullptr; }
    const PhraseController* PhraseEnvelope() const override { return nullptr; }
    int32 FindTrackToFollow() const override { return -1; }
    // Defined after Song(), which its body needs to look up the other track.
    bool GetTrackRenderedNotes(int32 id, int32 start, int32 length, PhraseNoteList& out) override;

    int32 fId;
    std::unique_ptr<PhraseController> rhythm;
    // Counts how often other tracks asked for this track's notes, which shows how deep a cycle
    // went.
    int32 renders = 0;
};

// Holds plain pointers to the fixture's members, so it has to be emptied before they are
// destroyed.
std::map<int32, FakeTrack*>& Song()
{
    static std::map<int32, FakeTrack*> song;
    return song;
}

bool FakeTrack::GetTrackRenderedNotes(int32 id, int32 start, int32 length, PhraseNoteList& out)
{
    auto found = Song().find(id);
    // An unknown id and a track asking for itself are both refused, with out left untouched.
    if (found == Song().end() || found->second == this)
        return false;
    FakeTrack& track = *found->second;
    if (++track.renders > 20)
        return false; // a runaway cycle: the test fails below
    PhraseInstance instance;
    // The inner instance needs its track, or a following controller on it could not ask for notes
    // in turn and a chain would stop here.
    instance.track = &track;
    instance.position = start;
    out = Render(*track.rhythm, length, SongContext::kDefaultSignature, &instance);
    return true;
}

class FollowTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (FakeTrack* track : {&first, &second, &third})
            Song()[track->fId] = track;
        // Only the third track has a rhythm from the start. A test must give the others one before
        // something follows them, because the lookup dereferences it.
        third.rhythm = Make(InitializeSimpleDivisions);
    }
    void TearDown() override
    {
        Song().clear();
    }
    static std::unique_ptr<PhraseController> Following(int32 id)
    {
        auto controller = Make(InitializeFollowTrack);
        // The track id goes into the integer field of the parameter, not into the float that Set
        // writes.
        controller->params[0].intValue = id;
        return controller;
    }
    PhraseNoteList RenderOn(FakeTrack& track, PhraseController& controller)
    {
        PhraseInstance instance;
        instance.track = &track;
        return Render(controller, 1024, SongContext::kDefaultSignature, &instance);
    }
    FakeTrack first{1};
    FakeTrack second{2};
    FakeTrack third{3};
};

TEST_F(FollowTrackTest, CopiesTheOtherTracksRhythm)
{
    auto controller = Following(3);
    EXPECT_EQ(controller->flags & kControllerFollowsTrack, kControllerFollowsTrack);
    const PhraseNoteList rhythm = RenderOn(first, *controller);
    EXPECT_EQ(Positions(rhythm), (Ticks{0, 256, 512, 768}));
    EXPECT_EQ(rhythm.length, 1024);
}

TEST_F(FollowTrackTest, OwnMissingOrNoTrackGiveAnEmptyRhythm)
{
    // Id 1 is the track being rendered and 77 is not in the map. Both give no notes, yet the
    // rhythm keeps the full 1024 ticks.
    for (const int32 id : {1, 77}) {
        auto controller = Following(id);
        const PhraseNoteList rhythm = RenderOn(first, *controller);
        EXPECT_TRUE(rhythm.events.IsEmpty()) << id;
        EXPECT_EQ(rhythm.length, 1024);
    }
    auto controller = Following(3);
    EXPECT_TRUE(Render(*controller, 1024).events.IsEmpty()); // an instance without a track
}

TEST_F(FollowTrackTest, TracksFollowingEachOtherEndWithAnEmptyRhythm)
{
    first.rhythm = Following(2);
    second.rhythm = Following(1);
    const PhraseNoteList rhythm = RenderOn(first, *first.rhythm);
    EXPECT_TRUE(rhythm.events.IsEmpty());
    // First asks second, second asks first, and there it must end: one request each. The
    // controllers have to stop by themselves, long before the limit of 20 in the fake track.
    EXPECT_LE(first.renders + second.renders, 2);
    // A chain without a cycle still reaches the end: 1 follows 2, 2 follows 3.
    second.rhythm = Following(3);
    second.renders = 0;
    // The same first.rhythm is used again, so the broken-off cycle may not leave it blocked. The
    // four notes are the third track's default beats, passed on through the second.
    EXPECT_EQ(RenderOn(first, *first.rhythm).events.Count(), 4);
}

} // namespace
