// Phrase-block and note rectangles, sub-lane bands, header boxes and the two hit tests.
// The view throughout: frame (0, 0)-(400, 480), 64 pixels a quarter (a tick is a quarter
// pixel), rows of 16 pixels from pitch 48 up, so the row of pitch p starts at
// 480 - (p - 47) x 16: pitch 60 spans 272..288.
#include <memory>

#include "PhraseEditorTestSupport.h"
#include "phrase/PhraseController.h"
#include "song/Song.h"
#include "song/Track.h"

namespace {

// Checks where the editor puts things in pixels, without drawing anything. The tests build a view
// with Editor(), fill an instance's workingNotes by hand, and compare exact rectangles or hit
// results with numbers worked out from the mapping in the file's heading. The rectangle methods
// are handed their instance directly, whereas the hit tests search what AddPhraseInstance or
// AddTrack registered beforehand. Both rest on the same note rectangles, so a change in the
// mapping shows up in the two groups together.
class PhraseEditorGeometryTest : public PhraseEditorTest {
protected:
    // Pitches 48 to 77 are 30 rows, and 30 x 16 fills the frame's 480 pixels exactly, so an
    // unframed view has no spare margin to shift the expected rows. The 4096 ticks are 1024 pixels
    // wide at this zoom, more than the frame's 400, which is why some block edges below lie beyond
    // 400.
    std::unique_ptr<PhraseEditorElement2> Editor(EditingFlags2 flags = 0,
                                                 EditingMode2 mode = kEditingModeMain)
    {
        auto editor = std::make_unique<PhraseEditorElement2>(nullptr, flags, mode);
        editor->SetFrame(PRect{0, 0, 400, 480});
        editor->SetTickRange(0, 4096);
        editor->SetHorizontalZoom(64);
        editor->SetRowHeight(16);
        editor->SetShownRange(48, 77);
        return editor;
    }
};

// Compares the floats exactly, since the expected edges are whole pixels. The checks are
// non-fatal, so one wrong rectangle reports all its differing edges at once.
void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

TEST_F(PhraseEditorGeometryTest, NoteRectanglesFollowTheMapping)
{
    // Halves go up to the next pixel: tick 2 lies at 0.5 and is expected at 1, tick 6 at 1.5 and
    // is expected at 2. With half-pixel rows pitch 60 starts at 480 - 13 x 0.5 = 473.5, hence 474,
    // and the minimum height of one pixel gives 475. The moved instance adds its position to the
    // note's: (512 + 256) / 4 = 192.
    const struct {
        const char* name;
        int32 instancePosition;
        int32 position, length;
        int16 pitch;
        float rowHeight;
        float left, top, right, bottom;
    } cases[] = {
        {"plain", 0, 256, 512, 60, 16, 64, 272, 192, 288},
        {"instance moved", 512, 256, 512, 60, 16, 192, 272, 320, 288},
        {"length 0: one pixel wide", 0, 256, 0, 60, 16, 64, 272, 65, 288},
        {"half-pixel rows: one pixel high", 0, 0, 256, 60, 0.5f, 0, 474, 64, 475},
        {"rounded start", 0, 2, 4, 60, 16, 1, 272, 2, 288},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Editor();
        editor->SetRowHeight(c.rowHeight);
        auto instance = MakeInstance(c.instancePosition);
        AddNote(instance->workingNotes, c.position, c.length, c.pitch);
        ExpectRect(editor->GetNoteRect(*instance, instance->workingNotes.events[0]), c.left, c.top,
                   c.right, c.bottom);
    }
}

TEST_F(PhraseEditorGeometryTest, SubLanesShareOrStackTheRow)
{
    // Layout 1 cuts three quarters of the row into equal bands: 12 of the 16 pixels for two lanes,
    // 6 for each. Layout 2 lets the lanes overlap: both reach the row's bottom at 288, and the
    // second starts 4 pixels lower. A word of 0 leaves the note the whole row even when a layout
    // is set.
    const struct {
        int32 layout;
        uint16 word;
        float top, bottom;
    } cases[] = {
        {1, MakeSubLaneWord(2, 0), 272, 278},
        {1, MakeSubLaneWord(2, 1), 278, 284},
        {2, MakeSubLaneWord(2, 0), 272, 288},
        {2, MakeSubLaneWord(2, 1), 276, 288},
        {0, MakeSubLaneWord(2, 1), 272, 288}, // no sub-lanes: the word plays no part
        {1, 0, 272, 288},
    };
    for (const auto& c : cases) {
        // The word is below 65536, so adding the layout times 100000 gives a number from which
        // both can be read back.
        SCOPED_TRACE(c.word + c.layout * 100000);
        auto editor = Editor();
        editor->SetSubLaneLayout(c.layout);
        auto instance = MakeInstance();
        AddNote(instance->workingNotes, 0, 256, 60);
        // The lane word is written straight into the event, so the test covers how GetNoteRect
        // reads it and not how lanes are assigned.
        instance->workingNotes.events[0].editorMarks[0] = c.word;
        const PRect rect = editor->GetNoteRect(*instance, instance->workingNotes.events[0]);
        EXPECT_EQ(rect.top, c.top);
        EXPECT_EQ(rect.bottom, c.bottom);
    }
}

TEST_F(PhraseEditorGeometryTest, LargeGroupsKeepTheirLanes)
{
    // Twenty lanes in a row of 64 pixels: bands of floor(48 / 20) = 2 pixels; lane 17 lies
    // 34 pixels down, not in some wrapped lane.
    auto editor = Editor();
    editor->SetRowHeight(64);
    editor->SetSubLaneLayout(1);
    auto instance = MakeInstance();
    AddNote(instance->workingNotes, 0, 256, 50);
    // A lane number above 15 is the point here: cut to four bits, 17 would turn into 1 and the
    // band would start 2 pixels down instead of 34.
    instance->workingNotes.events[0].editorMarks[0] = MakeSubLaneWord(20, 17);
    // Pitch 50 is the third row from the bottom, so its row starts at 288 and the band is expected
    // at 322..324.
    const float rowTop = 480 - 3 * 64;
    const PRect rect = editor->GetNoteRect(*instance, instance->workingNotes.events[0]);
    EXPECT_EQ(rect.top, rowTop + 34);
    EXPECT_EQ(rect.bottom, rowTop + 36);
}

TEST_F(PhraseEditorGeometryTest, SingleRowNotesAndBlocksLieInTheTopRow)
{
    // Pitch 90 lies outside the shown 48..77, yet the note is expected in the single row, so its
    // pitch must play no part. The frame moves the origin by one pixel: 256 / 4 + 1 = 65 on the
    // left, and 64 more on the right.
    auto editor = Editor(kEditorSingleRow | kEditorSingleRowLengths | kEditorFramed);
    auto instance = MakeInstance();
    AddNote(instance->workingNotes, 256, 256, 90);
    // The single row is 12 x 1.3 = 16 pixels: 14 of them for the note.
    ExpectRect(editor->GetNoteRect(*instance, instance->workingNotes.events[0]), 65, 1, 129, 15);
    const PRect block = editor->GetPhraseRect(instance.get());
    EXPECT_EQ(block.top, 1);
    EXPECT_EQ(block.bottom, 15);
}

TEST_F(PhraseEditorGeometryTest, PhraseBlocksSpanTheirNotes)
{
    auto editor = Editor();
    // A null instance is allowed and yields a rectangle whose right edge is 0.
    EXPECT_EQ(editor->GetPhraseRect(nullptr).right, 0);

    auto empty = MakeInstance(512);
    // An empty list spans 60..71: top 480 - 24 x 16, bottom 480 - 12 x 16 - 1.
    ExpectRect(editor->GetPhraseRect(empty.get()), 128, 96, 1152, 287);

    auto notes = MakeInstance(512);
    AddNote(notes->workingNotes, 0, 256, 60);
    AddNote(notes->workingNotes, 256, 256, 62);
    AddNote(notes->workingNotes, 512, 256, -100); // below -64: not counted
    notes->preRoll = -256;                        // moves the block, not the notes
    // The pre-roll pulls the left edge to (512 - 256) / 4 = 64 and the width stays 1024 pixels.
    // The counted pitches are 60 and 62: from the top of 62's row, 480 - 15 x 16 = 240, to the
    // bottom of 60's row less one, 287. Had the note at -100 counted, the bottom would lie far
    // lower.
    ExpectRect(editor->GetPhraseRect(notes.get()), 64, 240, 1088, 287);
    EXPECT_EQ(editor->GetNoteRect(*notes, notes->workingNotes.events[0]).left, 128);

    auto audio = MakeInstance(512);
    // The flag alone changes the block: the same empty list spanned 60..71 above, while an audio
    // clip takes the frame's full height, without the one pixel taken off the bottom.
    audio->definition.flags |= kDefAudioClip;
    ExpectRect(editor->GetPhraseRect(audio.get()), 128, 0, 1152, 480);

    auto rest = MakeInstance(512, 2048);
    // The instance has no notes, so without the rest flag it would get the 60..71 of an empty
    // list. The flag sits on the generator, which the definition owns.
    rest->definition.generator = std::make_unique<PhraseController>();
    rest->definition.generator->flags = kControllerRest;
    // Pitches 58..62: from the top of 62's row to the bottom of 58's, less one.
    ExpectRect(editor->GetPhraseRect(rest.get()), 128, 240, 640, 319);
}

TEST_F(PhraseEditorGeometryTest, BlockLengthByMode)
{
    // The three lengths differ on purpose: 4096 ticks for the instance, 1024 for the working list,
    // 2048 rendered. Whichever one a mode picks shows in the width, as 1024, 256 or 512 pixels.
    const struct {
        EditingMode2 mode;
        float right;
    } cases[] = {
        {kEditingModeMain, 256},     // the working list's own length, 1024 ticks
        {kEditingModePreview, 512},  // the rendered length, 2048 ticks
        {kEditingModeSample, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto editor = Editor(kEditorFramed, c.mode);
        auto instance = MakeInstance(0, 4096);
        instance->workingNotes.length = 1024;
        instance->renderedLength = 2048;
        const PRect block = editor->GetPhraseRect(instance.get());
        EXPECT_EQ(block.left, 2); // origin 1 plus the margin
        EXPECT_EQ(block.right, 2 + c.right);
    }
}

TEST_F(PhraseEditorGeometryTest, HeaderBoxesSitAboveTheBlock)
{
    // With a size of 10 the boxes fill the 10 pixels above the block's top at 200. The second box
    // starts two sizes from the left edge, and the top bar starts 2 pixels into that box and runs
    // to the block's right edge. The tab is the exception, as it reaches 3 pixels down into the
    // block.
    const PhraseHeaderBoxes boxes = PhraseEditorElement2::GetHeaderBoxes(PRect{100, 200, 400, 300}, 10);
    ExpectRect(boxes.tab, 100, 191, 108, 203);
    ExpectRect(boxes.firstBox, 100, 190, 110, 200);
    ExpectRect(boxes.secondBox, 120, 190, 130, 200);
    ExpectRect(boxes.topBar, 122, 190, 400, 200);
}

TEST_F(PhraseEditorGeometryTest, FindNoteAtHitsWhereTheNoteIs)
{
    auto editor = Editor();
    auto instance = MakeInstance();
    AddNote(instance->workingNotes, 256, 512, 60);                              // 64..192
    AddNote(instance->workingNotes, 1024, 256, 60, kNoteWrittenByGenerator);    // 256..320
    editor->AddPhraseInstance(instance.get());
    // A note's right and bottom edges are outside, so (192, 280) and (100, 288) miss. The resize
    // zone starts at 192 - 24 = 168, between the probes at 160 and 170. A miss reports index -1.
    const struct {
        PPoint point;
        bool found;
        int32 index;
        bool onRightEdge;
    } cases[] = {
        {{64, 272}, true, 0, false},  // left and top edges are inside
        {{160, 280}, true, 0, false},
        {{170, 280}, true, 0, true},  // the edge zone: 24 pixels (twice the font size)
        {{192, 280}, false, -1, false},
        {{100, 288}, false, -1, false},
        {{300, 280}, false, -1, false}, // a generator's note is not hit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.x * 1000 + c.point.y);
        const NoteHit hit = editor->FindNoteAt(c.point);
        EXPECT_EQ(hit.found, c.found);
        EXPECT_EQ(hit.index, c.index);
        EXPECT_EQ(hit.onRightEdge, c.onRightEdge);
    }
    // The same instance is shown by a second editor that differs in its flag alone. The index is
    // the note's place in the event list, so the generator's note is 1.
    auto hitsAll = Editor(kEditorHitsGeneratedNotes);
    hitsAll->AddPhraseInstance(instance.get());
    EXPECT_EQ(hitsAll->FindNoteAt(PPoint{300, 280}).index, 1);
}

TEST_F(PhraseEditorGeometryTest, TheLowerLaneWinsWhereTwoNotesLie)
{
    auto editor = Editor();
    editor->SetSubLaneLayout(2);
    auto instance = MakeInstance();
    AddNote(instance->workingNotes, 0, 512, 60);
    // The notes cover columns 0..128 and 64..192 and share 64..128. Their lanes are 272..288 and
    // 276..288, so a point at 273 misses the second note and one at 280 lies in both.
    AddNote(instance->workingNotes, 256, 512, 60);
    instance->workingNotes.events[0].editorMarks[0] = MakeSubLaneWord(2, 0);
    instance->workingNotes.events[1].editorMarks[0] = MakeSubLaneWord(2, 1);
    editor->AddPhraseInstance(instance.get());
    EXPECT_EQ(editor->FindNoteAt(PPoint{80, 280}).index, 1);  // both lie here
    EXPECT_EQ(editor->FindNoteAt(PPoint{80, 273}).index, 0);  // above the second lane
    EXPECT_EQ(editor->FindNoteAt(PPoint{20, 280}).index, 0);  // only the first
}

TEST_F(PhraseEditorGeometryTest, NotesAboveTheElementCannotBeHit)
{
    auto editor = Editor();
    // The frame's bottom stays at 480, so the rows keep their places and the point at y 85 is
    // inside the note's own rectangle. The frame's top at 100 is what rules it out.
    editor->SetFrame(PRect{0, 100, 400, 480});
    auto instance = MakeInstance();
    AddNote(instance->workingNotes, 0, 512, 72); // rows 80..96: above the top edge
    editor->AddPhraseInstance(instance.get());
    EXPECT_FALSE(editor->FindNoteAt(PPoint{10, 85}).found);
}

TEST_F(PhraseEditorGeometryTest, FindNoteAtInTracksSkipsOtherKinds)
{
    // Both tracks hold a note at the same place, so position cannot decide between them. The drum
    // track is added first, and its kind must be what makes the search pass over it.
    Song song;
    Track* drums = AddSongTrack(song);
    Track* melody = AddSongTrack(song);
    drums->kind = kTrackPercussion;
    for (Track* track : {drums, melody})
        AddNote(PlaceOnTrack(track, MakeInstance())->workingNotes, 0, 512, 60);
    auto editor = Editor();
    editor->AddTrack(drums);
    editor->AddTrack(melody);
    const NoteHit hit = editor->FindNoteAt(PPoint{10, 280});
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.instance, melody->instances.ItemAt(0));
}

TEST_F(PhraseEditorGeometryTest, FindPhraseAtPrefersHeadersThenTheNearestNote)
{
    auto editor = Editor();
    auto low = MakeInstance(0, 2048); // block rows 112..367
    AddNote(low->workingNotes, 0, 512, 55); // 352..368, columns 0..128
    AddNote(low->workingNotes, 0, 512, 70); // 112..128
    auto high = MakeInstance(0, 2048); // block rows 176..191
    AddNote(high->workingNotes, 0, 512, 66); // 176..192
    auto twin = MakeInstance(0, 2048);
    AddNote(twin->workingNotes, 0, 512, 66);
    editor->AddPhraseInstance(low.get());
    editor->AddPhraseInstance(high.get());
    editor->AddPhraseInstance(twin.get());

    // Blocks are 512 pixels wide, so x 600 misses them all. At (2, 174) the point lies inside
    // low's block but above high's, and high's header still wins. At (200, 180) both blocks
    // contain the point, so the sum of the horizontal and vertical distances to the notes decides:
    // 76 against 140.
    const struct {
        PPoint point;
        const PhraseInstance* excluded;
        const PhraseInstance* expected;
    } cases[] = {
        {{50, 186}, nullptr, high.get()},     // inside high's note (and twin's: the first wins)
        {{200, 180}, nullptr, high.get()},    // 4 + 72 pixels from high's note, 68 + 72 from low's
        {{50, 360}, nullptr, low.get()},      // only low's block
        {{50, 186}, high.get(), twin.get()},
        {{2, 176 - 2}, nullptr, high.get()},  // high's first header box: found at once
        {{600, 186}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.x * 1000 + c.point.y);
        // Starting from null lets the last row check that a miss leaves no instance behind, and
        // the returned flag has to agree with the pointer.
        PhraseInstance* found = nullptr;
        EXPECT_EQ(editor->FindPhraseAt(c.point, c.excluded, &found), c.expected != nullptr);
        EXPECT_EQ(found, c.expected);
    }
}

} // namespace
