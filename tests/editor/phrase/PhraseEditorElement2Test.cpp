// The element's model and view: construction, the zoom and row-height fits, the pitch fit,
// the horizontal mapping, the chord and scale rows and the selection.
#include <cmath>
#include <limits>

#include "PhraseEditorTestSupport.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "song/Song.h"
#include "song/Track.h"

namespace {

using PhraseEditorElementTest = PhraseEditorTest;

// The mode, not the caller's flags, settles the second-list bit: the main mode has it with flags
// of 0, and the other two modes lack it even when it is passed in. The margin of 1 comes with the
// framed cases.
TEST_F(PhraseEditorElementTest, ConstructionFixesTheSecondListBitAndTheMargin)
{
    const struct {
        EditingFlags2 flags;
        EditingMode2 mode;
        bool secondList;
        float margin;
    } cases[] = {
        {0, kEditingModeMain, true, 0},
        {kEditorSecondList | kEditorFramed, kEditingModePreview, false, 1},
        {kRhythmPreviewFlags, kEditingModePreview, false, 1},
        {kVelocitySampleFlags | kEditorSecondList, kEditingModeSample, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PhraseEditorElement2 editor(nullptr, c.flags, c.mode);
        EXPECT_EQ(editor.HasFlag(kEditorSecondList), c.secondList);
        EXPECT_EQ(editor.Margin(), c.margin);
        EXPECT_STREQ(editor.Name(), "phraseeditorelement");
        EXPECT_TRUE(editor.AcceptsDropType('_DRP'));
        EXPECT_EQ(editor.MinWidth(), 64);
        EXPECT_EQ(editor.MinHeight(), 16);
    }
}

// The zoom is held between 0.0001 and the smaller of the editor's maximum and 1024, so a maximum
// of 5000 still yields 1024. NaN compares false with everything, so a plain pair of range tests
// would let it through; it has to end at the lower bound.
TEST_F(PhraseEditorElementTest, HorizontalZoomIsClamped)
{
    const struct {
        float requested;
        int32 maximum;
        float expected;
    } cases[] = {
        {0, 1024, 0.0001f},
        {-3, 1024, 0.0001f},
        {std::numeric_limits<float>::quiet_NaN(), 1024, 0.0001f},
        {2000, 800, 800},
        {2000, 1024, 1024},
        {2000, 5000, 1024},
        {300, 800, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        auto editor = MakePlainEditor();
        editor->SetMaximumZoom(c.maximum);
        editor->SetHorizontalZoom(c.requested);
        EXPECT_FLOAT_EQ(editor->Zoom(), c.expected);
    }
}

// The zoom is pixels per quarter of 256 ticks: the width less both margins, divided by the range
// in quarters, and by 1 when the range is shorter than that. The framed case gives (1000 - 2) / 4
// = 249.5, and 640 ticks are 2.5 quarters, so 500 / 2.5 = 200.
TEST_F(PhraseEditorElementTest, ZoomToWidthDividesByWholeQuartersOrOne)
{
    const struct {
        EditingFlags2 flags;
        int32 start;
        int32 end;
        float width;
        float expected;
    } cases[] = {
        {0, 0, 100, 500, 500},                  // shorter than a quarter: divided by 1
        {0, 0, 1024, 1000, 250},                // four quarters
        {kEditorFramed, 0, 1024, 1000, 249.5f}, // less the margin on both sides
        {0, 512, 1152, 500, 200},               // 2.5 quarters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto editor = MakePlainEditor(c.flags);
        editor->SetTickRange(c.start, c.end);
        editor->ZoomToWidth(c.width);
        EXPECT_FLOAT_EQ(editor->Zoom(), c.expected);
        // The width is remembered as it was asked for, before the margins come off.
        EXPECT_EQ(editor->FitWidth(), c.width);
    }
}

// Heights below one pixel become 1/4, 1/5 or 1/2, so that a whole number of rows fills each pixel,
// with 0.2 as the floor; larger ones drop to whole pixels. The low pitch then moves by half the
// spare rows: at 7 pixels the view holds 17 rows, five more than the twelve fitted, so it goes
// from 48 down to 46.
TEST_F(PhraseEditorElementTest, NoteHeightBecomesAUsableHeightAndCentresTheRows)
{
    // Twelve fitted rows (48..59) in a view of 120 pixels, at most 16 pixels a row.
    const struct {
        float requested;
        float rowHeight;
        int16 shownLow;
    } cases[] = {
        {0.3f, 0.25f, 48 - (480 - 12) / 2},
        {0.1f, 0.2f, 48 - (600 - 12) / 2},
        {0.7f, 0.5f, 48 - (240 - 12) / 2},
        {7.8f, 7, 48 - (17 - 12) / 2},
        {10, 10, 48}, // exactly the view: nothing to centre
        {40, 16, 48 - (7 - 12 - 1) / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        auto editor = MakePlainEditor();
        editor->SetFittedRange(48, 59);
        // Clears the shown range, so that both ends checked below must come from SetNoteHeight.
        // Centring moves only the low end; the high end is the fitted 59.
        editor->SetShownRange(0, 0);
        editor->SetViewHeight(120);
        editor->SetNoteHeight(c.requested);
        EXPECT_FLOAT_EQ(editor->RowHeight(), c.rowHeight);
        EXPECT_EQ(editor->ShownLowPitch(), c.shownLow);
        EXPECT_EQ(editor->ShownHighPitch(), 59);
    }
}

// Half the spare height goes to each side; whole rows of it widen the shown pitches and the rest
// becomes the offset. In a view of 170 pixels that makes 16 rows from 46 to 61 with 5 pixels on
// either side: 5 + 160 + 5.
TEST_F(PhraseEditorElementTest, FillingTheHeightTurnsSpareRowsIntoPitchesAndAnOffset)
{
    const struct {
        float viewHeight;
        int16 low;
        int16 high;
        int32 offset;
    } cases[] = {
        {130, 48, 59, 5}, // 10 spare pixels: 5 above and below, less than a row
        {170, 46, 61, 5}, // 25 on each side: two rows and 5 pixels
        {120, 48, 59, 0},
        {100, 48, 59, -10}, // too little room: the offset goes negative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewHeight);
        auto editor = MakePlainEditor(kEditorFillsHeight);
        editor->SetFittedRange(48, 59);
        editor->SetViewHeight(c.viewHeight);
        // Comes last because it works from the fitted range and the view height set above.
        editor->SetNoteHeight(10);
        EXPECT_EQ(editor->ShownLowPitch(), c.low);
        EXPECT_EQ(editor->ShownHighPitch(), c.high);
        EXPECT_EQ(editor->VerticalOffset(), c.offset);
    }
}

// The requested height of 3 has no effect here, and the shown range stays at what was set: the
// fitted 48 is not copied into it as it is for editors with many rows.
TEST_F(PhraseEditorElementTest, SingleRowEditorsTakeTheFontRowHeight)
{
    auto editor = MakePlainEditor(kEditorSingleRow);
    editor->SetFittedRange(48, 59);
    editor->SetShownRange(30, 40);
    editor->SetNoteHeight(3);
    EXPECT_FLOAT_EQ(editor->RowHeight(), 16); // 12 x 1.3 rounded
    EXPECT_EQ(editor->ShownLowPitch(), 30);
}

// One pitch fit: the notes' pitches and the headroom go in, and the shown and fitted ends are
// expected back. The fitted pair also sets the height of the view in the test.
struct FitCase {
    const char* name;
    std::vector<int16> pitches;
    int32 headroom;
    int16 shownLow, shownHigh, fittedLow, fittedHigh;
};

// The fit takes the lowest and highest pitch, adds the headroom at both ends, widens a narrow span
// evenly and keeps the result within -12 to 140. Pitches 60 and 64 span 4 semitones and gain 4 on
// each side, giving 56 to 68; 60 and 79 with a headroom of 2 give 58 to 81.
TEST_F(PhraseEditorElementTest, PitchFitFollowsTheNotesInView)
{
    const FitCase cases[] = {
        {"no notes: the octave from middle C", {}, 0, 60, 72, 60, 72},
        {"no notes, headroom", {}, 4, 56, 76, 56, 76},
        {"narrow: minimum rows", {60, 64}, 0, 56, 68, 56, 68},
        {"headroom", {60, 79}, 2, 58, 81, 58, 81},
        {"below -12", {-20, 50}, 0, -12, 50, -12, 50},
        {"above 140", {60, 150}, 0, 60, 140, 60, 140},
        {"both ends out", {-30, 150}, 0, -12, 140, -12, 140},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = MakePlainEditor();
        auto instance = MakeInstance(0, 4096);
        for (const int16 pitch : c.pitches)
            AddNote(instance->workingNotes, 0, 256, pitch);
        editor->AddPhraseInstance(instance.get());
        editor->SetTickRange(0, 4096);
        editor->SetPitchHeadroom(c.headroom);
        // Lifts the cap on the row height, so that the rows follow from the height of the view
        // alone.
        editor->SetMaximumRowHeight(100000);
        // A view that holds the fitted rows at exactly 10 pixels each leaves them as they are.
        editor->SetViewHeight(float(10 * (c.fittedHigh - c.fittedLow + 1)));
        editor->FitPitchRangeToNotes();
        EXPECT_EQ(editor->FittedLowPitch(), c.fittedLow);
        EXPECT_EQ(editor->FittedHighPitch(), c.fittedHigh);
        EXPECT_EQ(editor->ShownLowPitch(), c.shownLow);
        EXPECT_EQ(editor->ShownHighPitch(), c.shownHigh);
        EXPECT_FLOAT_EQ(editor->RowHeight(), 10);
    }
}

// With no notes the fit starts from 60 to 72, and four of headroom make it 56 to 76. Those 21 rows
// get about 9.5 pixels each out of 200, which is where a C label must still be legible.
TEST_F(PhraseEditorElementTest, AnEmptyPhraseFitsRowsThatCanBeLabelled)
{
    // The main screen's roll: twelve rows at least, four of headroom, about 200 pixels high.
    auto editor = MakePlainEditor();
    auto instance = MakeInstance(0, 4096);
    editor->AddPhraseInstance(instance.get());
    editor->SetTickRange(0, 4096);
    editor->SetMinimumRows(12);
    editor->SetPitchHeadroom(4);
    editor->SetMaximumRowHeight(32);
    editor->SetViewHeight(200);
    editor->FitPitchRangeToNotes();
    // Its C keys carry legible names, on rows of their own height or over their neighbours.
    EXPECT_GE(PhraseEditorElement2::KeyLabelSize(editor->RowHeight(), 60, false),
              PhraseEditorElement2::kLegibleLabelSize);
    // Only bounds are checked: the octave from 60 to 72 must be inside, while the headroom may
    // reach past it.
    EXPECT_LE(editor->FittedLowPitch(), 60);
    EXPECT_GE(editor->FittedHighPitch(), 72);
}

// A size of 0 means no label. Every C is labelled, the other keys only when all names are asked
// for. On a row too thin for its text a C may spread over its neighbours, as long as an octave has
// room: 12 rows of 5 pixels make 60, but 12 of 0.5 make only 6.
TEST(PhraseEditorKeyLabelTest, KeysAreLabelledOnlyWithLegibleText)
{
    const int32 legible = PhraseEditorElement2::kLegibleLabelSize;
    const struct {
        const char* name;
        float rowHeight;
        int32 pitch;
        bool allNames;
        int32 size;
    } cases[] = {
        {"a tall row: a C", 16, 60, false, 16},
        {"a tall row: not a C without all names", 16, 62, false, 0},
        {"a tall row: every name", 16, 62, true, 16},
        {"just legible", float(legible), 61, true, legible},
        {"a thin row: the C at the legible size", 5, 48, true, legible},
        {"a thin row: no other name", 5, 49, true, 0},
        {"a C below 0", 5, -12, false, legible},
        {"rows too thin for an octave to hold the text", 0.5f, 60, true, 0},
        {"very tall rows take the largest font", 300, 60, false,
         PhraseEditorElement2::kLabelFontCount - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.size, PhraseEditorElement2::KeyLabelSize(c.rowHeight, c.pitch, c.allNames))
            << c.name;
}

// Each list holds a 60 and a top note of its own, so the fitted high pitch tells which list was
// read. An instance that only touches the range at either end is out of view, and the fit then
// falls back to the 60 to 72 of an empty phrase, hence 72.
TEST_F(PhraseEditorElementTest, PitchFitReadsTheListOfTheModeAndOnlyInstancesInView)
{
    const struct {
        EditingMode2 mode;
        int32 position;
        int16 expectedHigh;
    } cases[] = {
        {kEditingModeMain, 0, 70},     // the working notes
        {kEditingModePreview, 0, 80},  // the definition's notes
        {kEditingModeSample, 0, 90},   // the rendered notes
        {kEditingModeMain, 4096, 72},  // starts at the end tick: out of view
        {kEditingModeMain, -4096, 72}, // ends at the start tick: out of view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PhraseEditorElement2 editor(nullptr, 0, c.mode);
        auto instance = MakeInstance(c.position, 4096);
        AddNote(instance->workingNotes, 0, 256, 60);
        AddNote(instance->workingNotes, 0, 256, 70);
        AddNote(instance->definition.notes, 0, 256, 60);
        AddNote(instance->definition.notes, 0, 256, 80);
        AddNote(instance->renderedNotes, 0, 256, 60);
        AddNote(instance->renderedNotes, 0, 256, 90);
        editor.AddPhraseInstance(instance.get());
        editor.SetTickRange(0, 4096);
        // A larger minimum could widen the fit beyond the top note and hide which list it came
        // from.
        editor.SetMinimumRows(1);
        editor.SetViewHeight(300);
        editor.FitPitchRangeToNotes();
        EXPECT_EQ(editor.FittedHighPitch(), c.expectedHigh);
    }
}

// The fixed low pitch shifts the whole range and keeps its size: the notes span 64 - 60 = 4, the
// headroom adds 2 at each end, and 40 + 8 = 48. The notes themselves then lie above the shown
// rows, so the fixed values win over keeping notes in view.
TEST_F(PhraseEditorElementTest, FixedLowPitchAndRowHeightHoldTheView)
{
    auto editor = MakePlainEditor();
    auto instance = MakeInstance(0, 4096);
    AddNote(instance->workingNotes, 0, 256, 60);
    AddNote(instance->workingNotes, 0, 256, 64);
    editor->AddPhraseInstance(instance.get());
    editor->SetTickRange(0, 4096);
    editor->SetPitchHeadroom(2);
    editor->SetMinimumRows(1);
    editor->SetFixedLowPitch(40);
    editor->SetFixedRowHeight(8);
    editor->FitPitchRangeToNotes();
    EXPECT_EQ(editor->FittedLowPitch(), 40);
    EXPECT_EQ(editor->FittedHighPitch(), 40 + 4 + 2 * 2);
    EXPECT_EQ(editor->ShownLowPitch(), 40);
    EXPECT_EQ(editor->ShownHighPitch(), 48);
    EXPECT_FLOAT_EQ(editor->RowHeight(), 8);
}

// At 64 pixels per 256 ticks a pixel is 4 ticks, so x 150 is 512 + 50 * 4 = 712. The two
// directions treat the edges differently: TickToX goes on past the frame, putting tick 0 at -28,
// while XToTick stops at the start and end of the tick range.
TEST_F(PhraseEditorElementTest, TicksAndPixelsMapBothWays)
{
    auto editor = MakePlainEditor();
    editor->SetFrame(PRect{100, 0, 900, 200});
    editor->SetTickRange(512, 4096);
    editor->SetHorizontalZoom(64); // a quarter is 64 pixels
    EXPECT_EQ(editor->TickToX(512), 100);
    EXPECT_EQ(editor->TickToX(768), 164);
    EXPECT_EQ(editor->TickToX(514), 101); // half a pixel rounds up
    EXPECT_EQ(editor->TickToX(0), 100 - 128);
    const struct {
        float x;
        int32 snap;
        bool down;
        int32 tick;
    } cases[] = {
        {99, 0, false, 512}, // left of the origin: the start tick
        {100, 0, false, 512},   {164, 0, false, 768},
        {150, 0, false, 712},   {190, 64, false, 896}, // 872 snaps to the nearer grid point
        {190, 64, true, 832},                          // or down
        {2000, 0, false, 4096},                        // beyond the end: the end tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(editor->XToTick(c.x, c.snap, c.down), c.tick);
    }
}

// The origin is the frame's left edge plus the margin, the key column and the gap, as far as the
// flags ask for them: 100 + 1 + 6 = 107. In a single-row editor the keys take 14 pixels whatever
// column width was set.
TEST_F(PhraseEditorElementTest, TheOriginMovesWithMarginKeysAndGap)
{
    const struct {
        EditingFlags2 flags;
        float origin;
    } cases[] = {
        {0, 100},
        {kEditorFramed, 101},
        {kEditorFramed | kEditorNoteAreaGap, 107},
        {kEditorShowsKeys, 172},
        {kEditorShowsKeys | kEditorSingleRow, 114},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        auto editor = MakePlainEditor(c.flags);
        editor->SetFrame(PRect{100, 0, 900, 200});
        editor->SetKeyColumnWidth(72);
        editor->SetTickRange(0, 4096);
        editor->SetHorizontalZoom(64);
        EXPECT_EQ(editor->NoteAreaOrigin(), c.origin);
        // TickToX counts from the origin alone, whereas XToTick starts one margin later. In the
        // framed case tick 256 is drawn at 165, and x 166 reads back as 256.
        EXPECT_EQ(editor->TickToX(256), c.origin + 64);
        // Below the origin plus the margin every x is the start tick.
        EXPECT_EQ(editor->XToTick(c.origin + editor->Margin() - 0.5f, 0, false), 0);
        EXPECT_EQ(editor->XToTick(c.origin + editor->Margin() + 64, 0, false), 256);
    }
}

// The chord's intervals are resolved upward from 60. A pitch class is marked 1 when its notes lie
// within 12 of the lowest and 2 when one lies higher: E has both 64 and 76 and ends at 2, while C
// has 60 and 72 and stays at 1.
TEST_F(PhraseEditorElementTest, ChordRangesResolveTheChordAndMarkItsPitchClasses)
{
    Scale major;
    major.SetToMajor();
    BasicChord chord;
    const int16 intervals[] = {0, 4, 7, 12, 16}; // C E G, C and E an octave up
    chord.InitFromNotes("test", 5, intervals, false);
    auto editor = MakePlainEditor();
    editor->AddChordRange(0, 1024, &chord, major);
    editor->AddChordRange(1024, 512, nullptr, major);
    ASSERT_EQ(editor->CountChordRanges(), 2);

    const ChordRange* range = editor->ChordRangeAt(0);
    EXPECT_EQ(range->start, 0);
    EXPECT_EQ(range->length, 1024);
    ASSERT_EQ(range->noteCount, 5);
    EXPECT_EQ(range->notes[0], 60);
    EXPECT_EQ(range->notes[4], 76);
    EXPECT_EQ(range->firstNote, 60);
    EXPECT_EQ(range->lowestNote, 60);
    const uint8 marks[12] = {1, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0};
    for (int32 c = 0; c < 12; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(range->marks[c], marks[c]); // 72 is not more than 12 above 60; 76 is
    }

    // A null chord still makes a range, so its span is kept; -1 stands for the notes it lacks.
    const ChordRange* empty = editor->ChordRangeAt(1);
    EXPECT_EQ(empty->noteCount, 0);
    EXPECT_EQ(empty->lowestNote, -1);
    EXPECT_EQ(empty->firstNote, -1);
    for (const uint8 mark : empty->marks)
        EXPECT_EQ(mark, 0);

    editor->ClearChordAndScaleRanges();
    EXPECT_EQ(editor->CountChordRanges(), 0);
}

// The notes run from 60 to 85, and the range stores them up to 83. Class 0 shows that the marking
// goes on past the stored ones: 60 and 72 are within 12 of the lowest, so its 2 can come only from
// 84.
TEST_F(PhraseEditorElementTest, AChordOfMoreThan24NotesKeeps24ButMarksAll)
{
    int16 intervals[26];
    for (int32 i = 0; i < 26; i++)
        intervals[i] = int16(i);
    BasicChord chord;
    chord.InitFromNotes("cluster", 26, intervals, false);
    Scale major;
    major.SetToMajor();
    auto editor = MakePlainEditor();
    editor->AddChordRange(0, 1024, &chord, major);
    const ChordRange* range = editor->ChordRangeAt(0);
    EXPECT_EQ(range->noteCount, 24);
    EXPECT_EQ(range->notes[23], 60 + 23);
    EXPECT_EQ(range->marks[0], 2); // 84, the 25th note, lies more than 12 above 60
    EXPECT_EQ(range->marks[1], 2); // 85, the 26th
}

// The ranges cover ticks 0 to 1023, 512 to 2047 and 4096 to 5119, so the first two overlap. Within
// the overlap the range added first answers: C sharp at tick 600 belongs to D major but not to C
// major, and the result is false.
TEST_F(PhraseEditorElementTest, ScaleRangesAndTheScaleAtATick)
{
    const Scale cMajor = MajorScale(0);
    const Scale dMajor = MajorScale(2);
    auto editor = MakePlainEditor();
    editor->AddScaleRange(0, 1024, &cMajor);
    editor->AddScaleRange(512, 1536, &dMajor);
    editor->AddScaleRange(4096, 1024, nullptr);

    const ScaleRange* d = editor->ScaleRangeAt(1);
    ASSERT_EQ(d->degreeCount, 7);
    // The classes stand in the order of the degrees from the root, not sorted, so the seventh, C
    // sharp, wraps round to 1 at the end.
    const int16 classes[7] = {2, 4, 6, 7, 9, 11, 1};
    for (int32 i = 0; i < 7; i++)
        EXPECT_EQ(d->pitchClasses[i], classes[i]);
    EXPECT_EQ(d->root, 2);
    EXPECT_EQ(editor->ScaleRangeAt(2)->root, -1);
    EXPECT_EQ(editor->ScaleRangeAt(2)->degreeCount, 0);

    const struct {
        int32 tick;
        int32 pitch;
        bool inScale;
    } cases[] = {
        {0, 60, true},     {600, 61, false}, // the first range that holds the tick decides, not the
                                             // second
        {1500, 61, true},  {1500, 60, false}, {1023, 73, false},
        {3000, 62, false}, // no range holds the tick
        {4500, 60, false}, // a range without a scale
        {-1, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(editor->IsInScaleAt(c.tick, c.pitch), c.inScale);
    }
}

// One instance has two notes and a free slot, the other a single locked note, so one pass covers
// plain, free and locked entries.
TEST_F(PhraseEditorElementTest, SelectionCoversTheEditedInstancesAndLeavesFreeSlots)
{
    auto editor = MakePlainEditor();
    auto first = MakeInstance(0, 1024);
    auto second = MakeInstance(1024, 1024);
    AddNote(first->workingNotes, 0, 128, 60);
    AddNote(first->workingNotes, 128, 128, 62);
    PhraseNoteEvent freeSlot;
    freeSlot.flags = kNoteFreeSlot;
    first->workingNotes.AddEvent(freeSlot);
    AddNote(second->workingNotes, 0, 128, 64, kNoteFixedPitch | kNoteLocked);
    editor->AddPhraseInstance(first.get());
    editor->AddPhraseInstance(second.get());

    editor->SelectAllNotes();
    EXPECT_TRUE(first->marker);
    EXPECT_TRUE(second->marker);
    EXPECT_TRUE(first->workingNotes.events[1].IsSelected());
    // The whole flags value is compared, because a selected bit added to a free slot would make it
    // look like a note in use.
    EXPECT_EQ(first->workingNotes.events[2].flags, kNoteFreeSlot);

    TArray<SelectedNoteRecord> records;
    EXPECT_EQ(editor->CollectSelectedNotes(records), 2); // the locked note is left out
    EXPECT_EQ(records[1].instance, first.get());
    EXPECT_EQ(records[1].index, 1);
    EXPECT_EQ(records[1].notes, &first->workingNotes);

    // The result says whether anything was selected, so the second call below, with nothing left
    // to clear, returns false.
    EXPECT_TRUE(editor->DeselectAllNotes());
    EXPECT_FALSE(first->marker);
    EXPECT_FALSE(second->workingNotes.events[0].IsSelected());
    EXPECT_EQ(first->workingNotes.events[2].flags, kNoteFreeSlot);
    EXPECT_FALSE(editor->DeselectAllNotes());

    // A locked note can be selected by index even though CollectSelectedNotes leaves it out.
    editor->SelectNote(second.get(), 0);
    editor->SelectNote(second.get(), 5); // out of range: nothing
    EXPECT_TRUE(second->workingNotes.events[0].IsSelected());
}

// The editor shows either loose instances or tracks, and ShowTrack drops the former. The loose
// instance has no notes and would fit up to 72, so a high pitch of 67 proves that the track's
// notes are the ones read.
TEST_F(PhraseEditorElementTest, ShowingATrackReplacesWhatIsEdited)
{
    Song song;
    Track* track = AddSongTrack(song);
    auto own = MakeInstance(0, 1024);
    AddNote(PlaceOnTrack(track, MakeInstance(0, 1024))->workingNotes, 0, 256, 67);

    auto editor = MakePlainEditor();
    editor->AddPhraseInstance(own.get());
    editor->ShowTrack(track);
    EXPECT_EQ(editor->PhraseInstances().Count(), 0);
    ASSERT_EQ(editor->Tracks().Count(), 1);
    EXPECT_EQ(editor->FirstEditedInstance(), track->instances.ItemAt(0));
    editor->SetTickRange(0, 1024);
    // Lets the fit close in on the single note, so that the top is exactly 67.
    editor->SetMinimumRows(1);
    editor->FitPitchRangeToNotes();
    EXPECT_EQ(editor->FittedHighPitch(), 67);

    editor->ShowTrack(nullptr);
    EXPECT_EQ(editor->Tracks().Count(), 0);
}

// Calling an empty std::function throws, so each of these wrappers must check for a callback
// first; the preview one reports its absence by returning false.
TEST_F(PhraseEditorElementTest, CallbacksAreSkippedUntilInstalled)
{
    auto editor = MakePlainEditor();
    editor->CallEditFinished();
    editor->CallSectionCallback(3);
    editor->CallPlayheadMoved();
    EXPECT_FALSE(editor->CallPreviewInstrument(nullptr, nullptr, nullptr));

    int32 section = 0;
    int32 moved = -1;
    editor->SetSectionCallback([&](int32 index) { section = index; });
    // The playhead callback receives the editor itself and reads the tick when it is called, so
    // the new position must be set before CallPlayheadMoved.
    editor->SetPlayheadMovedCallback([&](PhraseEditorElement2* e) { moved = e->PlayheadTick(); });
    editor->CallSectionCallback(-1);
    editor->SetPlayheadTick(768);
    editor->CallPlayheadMoved();
    EXPECT_EQ(section, -1);
    EXPECT_EQ(moved, 768);
}

} // namespace
