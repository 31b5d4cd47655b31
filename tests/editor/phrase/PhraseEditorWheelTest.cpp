// The phrase editor's vertical view from the wheel and trackpad, the glide after wheel turns
// (ticked by hand here; PhraseEditorGlideTest runs it on a window's task thread), the
// preferred size, and the scrub preview through a preview output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeWindow.h"
#include "PhraseEditorTestSupport.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "framework/PTime.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "ui/core/UIKeyboard.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/UIScrollState.h"

namespace {

// Records the wheel turns handed to it (a scroll bar of an enclosing view).
class WheelRecorder : public UIElement {
public:
    void MouseWheel(PPoint, float delta, int32 modifiers) override
    {
        // Every delta is kept in order, but only the latest modifiers. The parameter hides the
        // member of the same name, hence this-> below.
        deltas.push_back(delta);
        this->modifiers = modifiers;
    }
    std::vector<float> deltas;
    int32 modifiers = 0;
};

// An editor outside any window (no task runs its glide), rows of 16 pixels from pitch 48.
class PhraseEditorWheelTest : public PhraseEditorTest {
protected:
    void SetUp() override
    {
        PhraseEditorTest::SetUp();
        // From here time moves only when a test advances the clock or code sleeps on it, so the
        // gaps between wheel turns are exact.
        clock.SetAdvanceOnSleep(true);
        editor = MakeMainEditor();
        editor->SetFrame(PRect{0, 0, 800, 400});
        editor->SetTickRange(0, 4096);
        owner.window = &window;
        editor->SetOwnerEditor(&owner);
        instance = MakeInstance(0, 4096);
        editor->AddPhraseInstance(instance.get());
        Fix(48, 16);
    }
    void TearDown() override
    {
        // The instance is declared after the editor and would otherwise be destroyed first, while
        // the editor still refers to it. After a test has released the editor to a view this does
        // nothing.
        editor.reset();
        SetInvertScrolling(0);
        PhraseEditorTest::TearDown();
    }
    void Fix(int16 low, float height)
    {
        // Sets the fixed height and the current height alike and clears the offset, so nothing
        // from an earlier scroll or zoom carries over. The fit comes last because it works from
        // these settings.
        editor->SetFixedLowPitch(low);
        editor->SetFixedRowHeight(height);
        editor->SetRowHeight(height);
        editor->SetVerticalOffset(0);
        editor->FitPitchRangeToNotes();
    }
    // How far the view has moved up since Fix(48, 16), in pixels.
    int32 ScrolledPixels() const
    {
        // Holds only for rows of 16 pixels. The offset counts downwards: low pitch 49 with offset
        // 8 is 16 - 8 = 8 pixels up, and 48 with offset 8 is 8 pixels down.
        return (editor->FixedLowPitch() - 48) * 16 - editor->VerticalOffset();
    }

    PManualClock clock;
    ScopedClockForTesting useClock{&clock};
    FakeWindow window;
    TestEditorObject owner;
    std::unique_ptr<PhraseEditorElement2> editor;
    std::unique_ptr<PhraseInstance> instance;
};

TEST_F(PhraseEditorWheelTest, ScrollingByPixelsMovesTheFixedLowPitchAndTheOffset)
{
    // The low pitch is rounded up to a whole row and the offset takes back the excess. Eight
    // pixels up from 48 give 49 and 16 - 8 = 8, while eight down leave 48 and offset 8. At a limit
    // the rest is dropped: 64 pixels are four rows, so 95 would reach 99 but stops at 96 with
    // offset 0.
    const struct {
        const char* name;
        int16 fixedLow;
        int32 pixels;
        int16 low;
        int32 offset;
    } cases[] = {
        {"two rows up", 48, 32, 50, 0},
        {"half a row up: the next row, shifted", 48, 8, 49, 8},
        {"half a row down", 48, -8, 48, 8},
        {"past the bottom: pitch 0", 1, -64, 0, 0},
        {"at pitch 0 the offset stays 0", 0, -8, 0, 0},
        {"past the top: 96", 95, 64, 96, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fix(c.fixedLow, 16);
        editor->ScrollPitchBy(c.pixels);
        EXPECT_EQ(editor->FixedLowPitch(), c.low);
        EXPECT_EQ(editor->VerticalOffset(), c.offset);
        EXPECT_EQ(editor->FixedRowHeight(), 16);
    }
    // From the automatic view the rows start at the pitch shown lowest.
    editor->SetFixedLowPitch(-1);
    // The low pitch of -1 selects the automatic view. The rows are still 16 pixels high from the
    // last case, so scrolling 16 pixels moves from 40 to 41.
    editor->SetShownRange(40, 60);
    editor->ScrollPitchBy(16);
    EXPECT_EQ(editor->FixedLowPitch(), 41);
}

TEST_F(PhraseEditorWheelTest, ZoomingStepsTheRowHeightWithinItsLimits)
{
    // From one pixel up a step adds or takes one pixel. Below that the height goes through
    // fractions: three steps down from 1 give 1/2, 1/4 and 1/5, and four steps up from 1/5 come
    // back through 1 to 2. Those cases need a minimum of 0, as 11 would stop them.
    const struct {
        const char* name;
        float from;
        int32 steps;
        int32 minimum, maximum;
        float expected;
    } cases[] = {
        {"one pixel taller", 16, 1, 11, 32, 17},
        {"one pixel smaller", 16, -1, 11, 32, 15},
        {"at the maximum: unchanged", 32, 1, 11, 32, 32},
        {"at the minimum: unchanged", 11, -3, 11, 32, 11},
        {"below a pixel: halves, quarters, fifths", 1, -3, 0, 32, 0.2f},
        {"and back up", 0.2f, 3, 0, 32, 1},
        {"from a fifth to two pixels", 0.2f, 4, 0, 32, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetMinimumRowHeight(c.minimum);
        editor->SetMaximumRowHeight(c.maximum);
        editor->SetFixedRowHeight(c.from);
        editor->SetRowHeight(c.from);
        editor->ZoomRows(c.steps);
        EXPECT_FLOAT_EQ(editor->RowHeight(), c.expected);
        EXPECT_FLOAT_EQ(editor->FixedRowHeight(), c.expected);
    }
    // An automatic height is fixed by the first zoom, even one that changes nothing.
    editor->SetMinimumRowHeight(11);
    // Here -1 means automatic. The maximum is still 32 from the last case, so the step cannot make
    // the rows taller, yet the fixed height changes from -1 to 32.
    editor->SetFixedRowHeight(-1);
    editor->SetRowHeight(32);
    editor->ZoomRows(1);
    EXPECT_FLOAT_EQ(editor->FixedRowHeight(), 32);
}

TEST_F(PhraseEditorWheelTest, WheelKicksCountOncePer12MillisecondsUpTo50)
{
    // A counted turn adds 4 to the velocity. The very first one counts without any waiting.
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 4);
    clock.Advance(5000);
    editor->MouseWheel(PPoint{100, 100}, 1, 0); // too soon: not counted
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 4);
    // The clock counts microseconds. This turn comes 17 milliseconds after the counted one and 12
    // after the ignored one, so it is due whichever of the two the gap is measured from.
    clock.Advance(12000);
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 8);
    // Twenty more kicks of 4 would take 8 to 88, so the cap of 50 is reached on the eleventh and
    // the rest must leave it there. Each is 20 milliseconds after the last, so none is lost to the
    // gap.
    for (int32 i = 0; i < 20; i++) {
        clock.Advance(20000);
        editor->MouseWheel(PPoint{100, 100}, 1, 0);
    }
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 50);
    clock.Advance(20000);
    editor->MouseWheel(PPoint{100, 100}, -1, 0); // the other way slows it down first
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 46);
    EXPECT_FALSE(editor->IsScrollAnimationRunning()); // no window runs a task here
}

TEST_F(PhraseEditorWheelTest, AfterAKickTheRowsGlideAsTheVelocityDecays)
{
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    std::vector<float> velocities;
    int32 ticks = 0;
    // Calls the tick directly in place of the window's task. It returns false on the tick that
    // ends the glide, so that tick's velocity is not recorded. The bound of 100 keeps a glide that
    // never ends from hanging the test.
    while (editor->AnimationTick() && ticks < 100) {
        velocities.push_back(editor->ScrollVelocity());
        ticks++;
    }
    // 3.5, 3, 2.5, 2, 1.5, 1 carried with their rounding rests: 4 + 3 + 2 + 2 + 2 + 1 pixels;
    // at 0.5 the step rounds to nothing and the glide ends.
    EXPECT_EQ(velocities, (std::vector<float>{3.5f, 3, 2.5f, 2, 1.5f, 1}));
    // The rounding rest is carried from step to step: 3.5 moves 4 and leaves -0.5, then 3 - 0.5 =
    // 2.5 moves 3 and leaves -0.5, then 2.5 - 0.5 moves 2 and leaves nothing. Plain rounding
    // without the carry would give a different total.
    EXPECT_EQ(ScrolledPixels(), 14);
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 0);

    // Against the limits the glide stops at once.
    const struct {
        const char* name;
        int16 low;
        float delta;
        int16 limit;
    } limits[] = {{"the top", 95, 1, 96}, {"the bottom", 1, -1, 0}};
    for (const auto& c : limits) {
        SCOPED_TRACE(c.name);
        Fix(c.low, 16);
        // Ten counted kicks build up a velocity of 40, while only one row of 16 pixels is left
        // before the limit. The first steps must run into it, and the leftover velocity has to be
        // thrown away for the glide to end within two ticks.
        for (int32 i = 0; i < 10; i++) {
            clock.Advance(20000);
            editor->MouseWheel(PPoint{100, 100}, c.delta, 0);
        }
        ticks = 0;
        while (editor->AnimationTick() && ticks < 100)
            ticks++;
        EXPECT_EQ(editor->FixedLowPitch(), c.limit);
        EXPECT_LE(ticks, 2);
        EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 0);
    }
}

TEST_F(PhraseEditorWheelTest, TheInvertPreferenceAndTheModifiersSteerTheWheel)
{
    SetInvertScrolling(1);
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), -4); // towards lower pitches
    // The test does not move the clock between these turns, yet both zooms take effect, so the 12
    // millisecond gap does not hold back zooming. Inversion turns the step round, 16 to 15, and
    // the Alt turn without inversion brings it back to 16.
    editor->MouseWheel(PPoint{100, 100}, 1, kModifierControl);
    EXPECT_FLOAT_EQ(editor->FixedRowHeight(), 15); // smaller rows
    SetInvertScrolling(0);
    editor->MouseWheel(PPoint{100, 100}, 1, kModifierAlt);
    EXPECT_FLOAT_EQ(editor->FixedRowHeight(), 16);

    // Trackpad: pixels at once, and the enclosing view gets the event too.
    Fix(48, 16);
    // The vertical 32.4 pixels move the rows by 32, which is two whole rows, without waiting for a
    // tick.
    editor->Trackpad(PPoint{100, 100}, 3, 32.4f, 0);
    EXPECT_EQ(ScrolledPixels(), 32);
}

TEST_F(PhraseEditorWheelTest, ShiftHandsTheWheelToTheEnclosingView)
{
    auto view = std::make_unique<UIElement>(kLayoutLeaf, "view");
    WheelRecorder bar;
    view->MakeScrollState()->horizontalBar = &bar;
    // The raw pointer stays good as long as the view lives, which is to the end of this test. The
    // fixture's own pointer is empty from here on.
    PhraseEditorElement2* inView = editor.release();
    view->AddChild(inView); // the view owns it now
    inView->MouseWheel(PPoint{100, 100}, -2, kModifierShift);
    // The delta and the modifiers arrive unchanged, and the editor neither gains velocity nor
    // moves its rows.
    EXPECT_EQ(bar.deltas, std::vector<float>{-2});
    EXPECT_EQ(bar.modifiers, kModifierShift);
    EXPECT_FLOAT_EQ(inView->ScrollVelocity(), 0);
    EXPECT_EQ(inView->FixedLowPitch(), 48);
    // The bar is declared after the view and so is destroyed before it. The view must not be left
    // pointing at it.
    view->ScrollState()->horizontalBar = nullptr;
}

TEST_F(PhraseEditorWheelTest, ThePreferredSizeFollowsTheRangeZoomAndRows)
{
    // Each width includes a gap of 6 pixels. At zoom 128 the 1024 ticks take 512 pixels, which
    // makes 518. A range of 100 ticks is widened to a quarter note of 256, so 128 + 6 = 134. A
    // height of -1 stands for the height of the rows.
    const struct {
        const char* name;
        float fitWidth;
        int32 end;
        float viewHeight;
        float width, height;
    } cases[] = {
        {"a fitted width, plus the gap", 500, 1024, 300, 506, 300},
        {"the range at the zoom", 0, 1024, 300, 518, 300},
        {"at least a quarter note", 0, 100, 300, 134, 300},
        {"the rows when there is no view height", 0, 1024, 0, 518, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetTickRange(0, c.end);
        if (c.fitWidth > 0)
            editor->ZoomToWidth(c.fitWidth);
        else
            editor->SetHorizontalZoom(128);
        // The first case leaves its fit of 500 behind, and setting the zoom does not clear it.
        // Without this the later cases would still get the fitted width.
        if (c.fitWidth == 0 && editor->FitWidth() != 0)
            editor->ZoomToWidth(0); // forgets the fit
        editor->SetHorizontalZoom(128);
        editor->SetViewHeight(c.viewHeight);
        editor->ComputePreferredSize();
        EXPECT_FLOAT_EQ(editor->PreferredWidth(), c.width);
        // Both ends of the shown range count, hence the + 1: pitches 48 to 59 would be 12 rows and
        // 192 pixels.
        const float rows = float(editor->ShownHighPitch() - editor->ShownLowPitch() + 1) * 16;
        EXPECT_FLOAT_EQ(editor->PreferredHeight(), c.height < 0 ? rows : c.height);
    }
}

// ---- scrub preview ----

class PhraseEditorScrubTest : public PhraseEditorWheelTest {
protected:
    void SetUp() override
    {
        PhraseEditorWheelTest::SetUp();
        output = std::make_unique<RTMidiOutput>(&holder);
        owner.output = output.get();
    }
    void TearDown() override
    {
        // The editor is still alive until the base TearDown and reaches the output through the
        // owner, so the pointer is cleared before the output is destroyed.
        owner.output = nullptr;
        output.reset();
        PhraseEditorWheelTest::TearDown();
    }
    struct Sounded {
        int32 pitch, velocity, channel;
    };
    std::vector<Sounded> Collect()
    {
        std::vector<Sounded> out;
        ScheduledEvent events[64];
        // The far-off time makes everything scheduled due at once. Collecting also takes the
        // events out, so each call returns only what was previewed since the last one. At most 64
        // events are fetched, and those that are not note-ons count towards that number.
        const int32 count = holder.Scheduler()->CollectDue(INT64_MAX / 2, events, 64);
        for (int32 i = 0; i < count; i++) {
            if (events[i].status == 0x90)
                out.push_back({events[i].data1, events[i].data2, events[i].channel});
        }
        return out;
    }
    static std::vector<int32> Pitches(const std::vector<Sounded>& sounded)
    {
        std::vector<int32> out;
        for (const Sounded& s : sounded)
            out.push_back(s.pitch);
        return out;
    }

    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    std::unique_ptr<RTMidiOutput> output;
};

TEST_F(PhraseEditorScrubTest, AScrubSoundsTheNotesStartingInItsRangeEitherWay)
{
    PhraseNoteList& notes = instance->workingNotes;
    AddNote(notes, 100, 64, 60);
    AddNote(notes, 256, 64, 62);
    AddNote(notes, 300, 64, 64);
    AddNote(notes, 511, 64, 65);
    AddNote(notes, 512, 64, 67); // at the upper tick: silent
    // The range takes in its lower tick and leaves out its upper one, whichever is passed first.
    // The note at 100 starts too early, 511 is the last tick that sounds and 512 is already
    // outside.
    for (const auto& range : {std::pair{512, 256}, std::pair{256, 512}}) {
        SCOPED_TRACE(range.first);
        editor->PreviewNotesBetween(range.first, range.second);
        EXPECT_EQ(Pitches(Collect()), (std::vector<int32>{62, 64, 65}));
    }

    // An instance later in the song counts from its own start.
    instance->position = 1000;
    // Less the instance's start of 1000 this is 250 to 400, which takes in the notes at 256 and
    // 300 but not the one at 511.
    editor->PreviewNotesBetween(1250, 1400);
    EXPECT_EQ(Pitches(Collect()), (std::vector<int32>{62, 64}));

    // Without an editor object nothing sounds.
    editor->SetOwnerEditor(nullptr);
    editor->PreviewNotesBetween(0, 4096);
    EXPECT_TRUE(Collect().empty());
}

TEST_F(PhraseEditorScrubTest, AScrubOverTracksSoundsEveryTrackInstanceInRange)
{
    Song song;
    Track* first = AddSongTrack(song);
    Track* second = AddSongTrack(song);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    PhraseInstance* early = PlaceOnTrack(first, MakeInstance(0, 512));
    PhraseInstance* late = PlaceOnTrack(first, MakeInstance(2048, 512)); // starts after the range
    PhraseInstance* other = PlaceOnTrack(second, MakeInstance(256, 512));
    AddNote(early->workingNotes, 300, 64, 60);
    AddNote(late->workingNotes, 0, 64, 72);
    AddNote(other->workingNotes, 100, 64, 64); // at 356
    AddNote(other->workingNotes, 400, 64, 65); // at 656: past the range
    // Takes out the fixture's own instance, so that only the instances on the tracks can sound.
    editor->ClearPhraseInstances();
    editor->AddTrack(first);
    editor->AddTrack(second);
    // Given backwards, this covers 200 up to 600. The note at 300 and the one at 256 + 100 = 356
    // fall inside.
    editor->PreviewNotesBetween(600, 200);
    EXPECT_EQ(Pitches(Collect()), (std::vector<int32>{60, 64}));
    // The song and its tracks go at the end of this test, before TearDown destroys the editor, so
    // the editor has to let go of them here.
    editor->ClearTracks();
}

TEST_F(PhraseEditorScrubTest, ScrubbedNotesTakeTheirVelocityAndTheInstrumentsChannel)
{
    PhraseNoteList& notes = instance->workingNotes;
    // Stored velocities above 127 do not sound as they stand: 200 comes out as 100 and 253 as 76.
    // A value such as 90 passes through unchanged.
    const struct {
        uint8 stored;
        int32 sounded;
    } velocities[] = {{255, 127}, {253, 76}, {200, 100}, {90, 90}};
    int32 position = 0;
    // Puts the notes at 16, 32, 48 and 64, so they sound in table order and index i below matches
    // its table row.
    for (const auto& v : velocities)
        AddNote(notes, position += 16, 64, 60, kNoteFixedPitch, v.stored);
    editor->SetPreviewInstrumentCallback([](InstrumentDef** instrument, int32* channel, float* tempo) {
        *instrument = nullptr;
        *channel = 3;
        *tempo = 90;
    });
    editor->PreviewNotesBetween(0, 1024);
    const std::vector<Sounded> sounded = Collect();
    // Fatal, because the loop below uses the same index for the table of four.
    ASSERT_EQ(sounded.size(), 4u);
    for (size_t i = 0; i < sounded.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sounded[i].velocity, velocities[i].sounded);
        EXPECT_EQ(sounded[i].channel, 3);
    }
}

TEST_F(PhraseEditorScrubTest, NotesWhosePitchCannotBeComputedStaySilent)
{
    PhraseNoteEvent degree;
    degree.position = 10;
    degree.length = 64;
    EncodedPitch encoded;
    // The note is encoded against the editor's own chord and scale, so the preview, working back
    // from the same two, arrives at 64 again.
    BasicChord chord(editor->GetChord());
    EncodeNotePitch(0, 64, &editor->GetScale(), &chord, encoded);
    ApplyEncodedPitch(encoded, degree);
    degree.pitch = 64;
    instance->workingNotes.AddEvent(degree);
    editor->PreviewNotesBetween(0, 100);
    EXPECT_EQ(Pitches(Collect()), std::vector<int32>{64});
    // The same note against a chord without notes: nothing to compute it from.
    editor->SetChord(BasicChord());
    // The note's pitch field was filled with 64 above, so silence here shows that the stored
    // number is not used in place of one that cannot be computed.
    editor->PreviewNotesBetween(0, 100);
    EXPECT_TRUE(Collect().empty());
}

} // namespace
