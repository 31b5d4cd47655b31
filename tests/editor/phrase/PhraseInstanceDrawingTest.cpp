// One instance drawn: sub-lanes found and drawn in two passes, outlines mixed by row
// height, labels and their thresholds, the rest bar and the audio envelope.
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PhraseEditorTestSupport.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "music/NoteNames.h"
#include "phrase/PhraseController.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "ui/core/UIColor.h"

namespace {

using namespace test_colors;

// Each test sets up a phrase editor, gives it an instance of a few notes or a track, draws into a
// 400 x 200 surface or has the sub-lanes computed, and then checks exact pixels or the words left
// on the notes. Positions follow from one scale, 4 ticks a pixel and rows counted up from the
// bottom edge, so most expected coordinates can be worked out by hand. Labels are checked by
// counting pixels in colours the block and background do not account for, so no test rests on
// glyph shapes. The envelope tests reuse the same editor over an audio phrase placed on a song's
// track.
constexpr uint32 kBlock = 0xff78c2ff;
constexpr uint32 kBlockShadow = 0xff5386b0;

// Position and length are in ticks from the instance's start. At the zoom Editor() sets, 512 ticks
// are 128 pixels, of which the drawn body covers columns 0 to 125 for a note at 0.
struct NoteSpec {
    int32 position;
    int32 length;
    int16 pitch;
};

// Holds the note shape at a known value for each test and keeps the drawn instances alive. The
// helpers return fresh editors and surfaces, so a loop over cases carries no pixels from one case
// to the next.
class PhraseInstanceDrawingTest : public PhraseEditorTest {
protected:
    void SetUp() override
    {
        PhraseEditorTest::SetUp();
        // Some tests choose shape 1 or 7 and do not set it back themselves. Setting 0 here starts
        // each test from the same shape, whatever ran before it.
        SetNoteShape(0);
    }

    // Frame (0, 0)-(400, 200), 64 pixels a quarter, rows of `rowHeight` from pitch `low`:
    // the row of p starts at floor(200 - floor((p - low + 1) x rowHeight)).
    std::unique_ptr<PhraseEditorElement2> Editor(float rowHeight = 10, int16 low = 50,
                                                 EditingFlags2 flags = 0,
                                                 EditingMode2 mode = kEditingModeMain)
    {
        auto editor = std::make_unique<PhraseEditorElement2>(nullptr, flags, mode);
        editor->SetFrame(PRect{0, 0, 400, 200});
        editor->SetTickRange(0, 1024);
        // 256 ticks make a quarter, so 64 pixels a quarter is 4 ticks a pixel. The horizontal
        // coordinates in the tests rest on this.
        editor->SetHorizontalZoom(64);
        editor->SetRowHeight(rowHeight);
        editor->SetShownRange(low, int16(low + 40));
        editor->SetNoteColorMode(11);
        editor->SetViewHeight(200); // the rows reach from the bottom edge to the top
        return editor;
    }

    // Draws an instance of one note into a fresh 400 x 200 surface; the instance lives as
    // long as the test. `degree` is the note's harmony degree.
    PBitmap DrawNote(PhraseEditorElement2& editor, const NoteSpec& note,
                     uint32 flags = kNoteFixedPitch, uint8 degree = 0)
    {
        // The editor is given a plain pointer below, so the instance is kept in the fixture and
        // not in a local, which would be gone when the function returns. Growth of the vector
        // moves the owning pointers but not the instances, so the reference taken next stays
        // valid.
        fDrawn.push_back(MakeInstance(0, 1024));
        PhraseInstance& instance = *fDrawn.back();
        const int32 index =
            AddNote(instance.workingNotes, note.position, note.length, note.pitch, flags);
        // The degree is written through the index AddNote returned, before the instance is shown
        // and drawn, so that the label is built from it.
        instance.workingNotes.events[index].degree = degree;
        editor.AddPhraseInstance(&instance);
        PBitmap surface = MakeSurface(400, 200);
        editor.Draw(&surface);
        return surface;
    }

    // Notes go into the working list, in the order given. That order matters to the sub-lane
    // tests, which expect lanes by list position.
    static std::unique_ptr<PhraseInstance> Instance(const std::vector<NoteSpec>& notes)
    {
        auto instance = MakeInstance(0, 1024);
        for (const NoteSpec& n : notes)
            AddNote(instance->workingNotes, n.position, n.length, n.pitch);
        return instance;
    }

    // Reads the sub-lane word of each note in list order. `which` picks the mark to read: 0 as a
    // rule, 1 for an editor made with kEditorSecondSubLaneByte.
    static std::vector<uint16> Words(const PhraseInstance& instance, int32 which = 0)
    {
        std::vector<uint16> words;
        for (const PhraseNoteEvent& event : instance.workingNotes.events)
            words.push_back(event.editorMarks[which]);
        return words;
    }

    // Pixels of a rectangle that none of the given colours explain: label ink.
    static int32 Ink(const PBitmap& surface, int32 left, int32 top, int32 right, int32 bottom,
                     std::initializer_list<uint32> known)
    {
        // The right and bottom edges are exclusive. A pixel counts as ink only if it equals none
        // of the known colours, so a caller has to list each colour of body, shadow and background
        // in the rectangle, or those pixels would pass for a label.
        int32 ink = 0;
        for (int32 y = top; y < bottom; y++) {
            for (int32 x = left; x < right; x++) {
                bool explained = false;
                for (const uint32 color : known)
                    explained = explained || surface.PixelAt(x, y) == color;
                ink += explained ? 0 : 1;
            }
        }
        return ink;
    }

    // Owns what DrawNote made. As a member of the fixture it outlives the editors that are local
    // to a test body.
    std::vector<std::unique_ptr<PhraseInstance>> fDrawn;
};

// A word holds the size of the group and the note's lane in it; 0 means no group. Overlap is by
// half-open ranges: 0..257 meets 256..512 at tick 256, while 0..256 does not. Groups are chains:
// in the case of three, 0..300 and 500..800 never meet, but both meet 250..550, so all get a count
// of 3.
TEST_F(PhraseInstanceDrawingTest, OverlapsOnOnePitchGetSubLanes)
{
    const uint16 none = 0;
    const struct {
        const char* name;
        std::vector<NoteSpec> notes;
        std::vector<uint16> words;
    } cases[] = {
        {"one tick of overlap", {{0, 257, 60}, {256, 256, 60}},
         {MakeSubLaneWord(2, 0), MakeSubLaneWord(2, 1)}},
        {"touching only", {{0, 256, 60}, {256, 256, 60}}, {none, none}},
        {"other pitches", {{0, 512, 60}, {0, 512, 61}}, {none, none}},
        {"a chain of three", {{0, 300, 60}, {250, 300, 60}, {500, 300, 60}},
         {MakeSubLaneWord(3, 0), MakeSubLaneWord(3, 1), MakeSubLaneWord(3, 2)}},
        {"laned in list order, not time", {{100, 100, 60}, {0, 512, 60}},
         {MakeSubLaneWord(2, 0), MakeSubLaneWord(2, 1)}},
        {"partners in list order", {{0, 512, 60}, {600, 100, 60}, {100, 100, 60}},
         {MakeSubLaneWord(2, 0), none, MakeSubLaneWord(2, 1)}},
        {"negative pitches are never grouped", {{0, 512, -5}, {0, 512, -5}}, {none, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Editor();
        // Editor() leaves the layout at 0, for which no lanes are computed, so it has to be set
        // before the update.
        editor->SetSubLaneLayout(2);
        auto instance = Instance(c.notes);
        editor->AddPhraseInstance(instance.get());
        editor->UpdateSubLanes();
        EXPECT_EQ(Words(*instance), c.words);
        for (const PhraseNoteEvent& event : instance->workingNotes.events)
            EXPECT_EQ(event.editorRefs[0], nullptr); // no link to a group outlives the update
    }
}

// Note i covers i to i + 512, so even the first and the last of 33 overlap and all notes form one
// group. With 20 notes each gets a lane of 20. With 33 the count stops at 31: notes 0 to 30 get
// lanes 0 to 30 of 31, and notes 31 and 32 keep the word 0.
TEST_F(PhraseInstanceDrawingTest, LargeGroupsKeepTheirLanesUpToThirtyOne)
{
    for (const int32 count : {20, 33}) {
        SCOPED_TRACE(count);
        std::vector<NoteSpec> notes;
        for (int32 i = 0; i < count; i++)
            notes.push_back({i, 512, 60});
        auto editor = Editor();
        editor->SetSubLaneLayout(1);
        auto instance = Instance(notes);
        editor->AddPhraseInstance(instance.get());
        editor->UpdateSubLanes();
        const std::vector<uint16> words = Words(*instance);
        // The expected size of the group, which is also the first index left without a lane.
        const int32 listed = std::min(count, 31);
        for (int32 i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(words[i], i < listed ? MakeSubLaneWord(listed, i) : 0);
        }
    }
}

// The words are a cache: an update rewrites them only after something marked them stale. A direct
// write to a note's position does not do that; NotesChanged() does.
TEST_F(PhraseInstanceDrawingTest, SubLanesAreRecomputedOnlyWhenMarkedStale)
{
    auto editor = Editor();
    auto instance = Instance({{0, 512, 60}, {256, 512, 60}});
    editor->AddPhraseInstance(instance.get());
    editor->UpdateSubLanes(); // layout 0: nothing is computed
    EXPECT_EQ(Words(*instance), (std::vector<uint16>{0, 0}));

    editor->SetSubLaneLayout(2);
    editor->UpdateSubLanes();
    EXPECT_EQ(instance->workingNotes.events[1].editorMarks[0], MakeSubLaneWord(2, 1));
    EXPECT_FALSE(editor->IsSubLaneDirty(0));
    // The note now starts after the first one ends at 512, so the two no longer overlap. The next
    // update still leaves the old word, because the editor was not told of the change.
    instance->workingNotes.events[1].position = 600;
    editor->UpdateSubLanes();
    EXPECT_EQ(instance->workingNotes.events[1].editorMarks[0], MakeSubLaneWord(2, 1));
    editor->NotesChanged();
    editor->UpdateSubLanes();
    // After NotesChanged() the update also clears words, not just writes new ones: both notes fall
    // back to 0.
    EXPECT_EQ(Words(*instance), (std::vector<uint16>{0, 0}));

    // Bit 26 writes the second word and leaves the first alone.
    auto second = Editor(10, 50, kEditorSecondSubLaneByte);
    second->SetSubLaneLayout(2);
    auto other = Instance({{0, 512, 60}, {256, 512, 60}});
    // An arbitrary mark, put there to show that an update for the second word does not overwrite
    // or clear the first.
    other->workingNotes.events[0].editorMarks[0] = 7;
    second->AddPhraseInstance(other.get());
    second->UpdateSubLanes();
    EXPECT_EQ(other->workingNotes.events[0].editorMarks[0], 7);
    EXPECT_EQ(Words(*other, 1), (std::vector<uint16>{MakeSubLaneWord(2, 0), MakeSubLaneWord(2, 1)}));
}

// With several tracks in the preview editor a lane belongs to an instance, not to a note. The two
// notes of `pa` overlap each other as well as pb's note at 100..612, yet both get lane 0 of 2, and
// pb's note gets lane 1. The words land in the definition's notes here, not in the working notes.
TEST_F(PhraseInstanceDrawingTest, TrackInstancesAreLanedByInstance)
{
    Song song;
    Track* first = AddSongTrack(song);
    Track* second = AddSongTrack(song);
    PhraseInstance* pa = PlaceOnTrack(first, MakeInstance(0, 1024));
    AddNote(pa->definition.notes, 0, 512, 60);   // meets b's note
    AddNote(pa->definition.notes, 256, 512, 60); // meets it too, not a's first
    PhraseInstance* pb = PlaceOnTrack(second, MakeInstance(0, 1024));
    AddNote(pb->definition.notes, 100, 512, 60);
    // Its note has position 0 like pa's first, but lies at 2048 in the song. Its word stays 0 only
    // because the instance's own start counts in the comparison.
    PhraseInstance* later = PlaceOnTrack(second, MakeInstance(2048, 1024)); // after a ends
    AddNote(later->definition.notes, 0, 512, 60);

    PhraseEditorElement2 editor(nullptr, 0, kEditingModePreview);
    editor.SetSubLaneLayout(1);
    editor.AddTrack(first);
    editor.AddTrack(second);
    editor.UpdateSubLanes();
    EXPECT_EQ(pa->definition.notes.events[0].editorMarks[0], MakeSubLaneWord(2, 0));
    EXPECT_EQ(pa->definition.notes.events[1].editorMarks[0], MakeSubLaneWord(2, 0));
    EXPECT_EQ(pb->definition.notes.events[0].editorMarks[0], MakeSubLaneWord(2, 1));
    EXPECT_EQ(later->definition.notes.events[0].editorMarks[0], 0);
}

// The track replaces AddPhraseInstance as the source of the notes. Unlike in the preview editor,
// two overlapping notes of one instance get separate lanes here, and the words go to the working
// notes.
TEST_F(PhraseInstanceDrawingTest, TheMainEditorLanesTheTrackItShows)
{
    Song song;
    Track* track = AddSongTrack(song);
    PhraseInstance* shown = PlaceOnTrack(track, Instance({{0, 512, 60}, {256, 512, 60}}));
    auto editor = Editor();
    editor->SetSubLaneLayout(2);
    editor->ShowTrack(track);
    editor->UpdateSubLanes();
    EXPECT_EQ(Words(*shown), (std::vector<uint16>{MakeSubLaneWord(2, 0), MakeSubLaneWord(2, 1)}));
}

// The two notes share columns 32 to 125, and the grey flag gives the second a colour of its own,
// so a pixel there tells which was drawn last.
TEST_F(PhraseInstanceDrawingTest, LowerLanesAreDrawnLastAndWithoutLabels)
{
    auto editor = Editor(16, 50); // pitch 60 spans 24..40
    editor->SetSubLaneLayout(2);
    editor->SetShowNoteInformation(2);
    auto instance = MakeInstance(0, 1024);
    AddNote(instance->workingNotes, 0, 512, 60);                                  // 0..126
    AddNote(instance->workingNotes, 128, 512, 60, kNoteFixedPitch | kNoteShownGrey); // 32..158, lane 1
    editor->AddPhraseInstance(instance.get());
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    // No UpdateSubLanes() was called: Draw() brings the lanes up to date itself. The pixel checks
    // below mean nothing without this lane, hence the assert.
    ASSERT_EQ(instance->workingNotes.events[1].editorMarks[0], MakeSubLaneWord(2, 1));
    // The lower lane starts floor(12 / 3) = 4 pixels down and covers the first note there.
    EXPECT_EQ(surface.PixelAt(100, 32), 0xff808080);
    // The lower lane begins at row 24 + 4 = 28, so at row 26 the first note still shows.
    EXPECT_EQ(surface.PixelAt(100, 26), kBlock);
    EXPECT_EQ(Ink(surface, 34, 30, 150, 38, {0xff808080}), 0); // no label on lane 1
    // Columns 2 to 29 lie left of the second note, which starts at 32, so ink here can only be the
    // first note's label.
    EXPECT_GT(Ink(surface, 2, 25, 30, 39, {kBlock, kBlockShadow, kWorkspace}), 0);
}

// The top edge mixes fill and outline by row height. At height 3 the green is 224 x 96 / 256 = 84
// = 0x54, since the outline's green is 0, and at height 4 it is 224 x 64 / 256 = 56 = 0x38. For
// the black outline the red is 187 x 187 / 256 = 136 = 0x88.
TEST_F(PhraseInstanceDrawingTest, FirstPassOutlinesFollowTheRowHeight)
{
    // A selected note under a half-transparent selection: fill 0xffbbe0ff (block colour
    // halfway to white), outline the selection outline.
    const struct {
        float rowHeight;
        uint32 selectionOutline;
        uint32 topEdge;
    } cases[] = {
        {3, 0xffff00ff, 0xffe554ff},   // 96/256 fill, 160/256 outline
        {4, 0xffff00ff, 0xffee38ff},   // 64/256 fill
        {3.5f, 0xffff00ff, 0xffff00ff}, // not a whole height: the outline itself
        {8, 0xffff00ff, 0xffff00ff},
        {8, 0xff000000, 0xff88a3ba},   // plain black becomes the fill x 187 / 256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        SetThemeColor(kSelectedNoteColor, 0x80ffffff);
        SetThemeColor(kSelectionOutlineColor, c.selectionOutline);
        auto editor = Editor(c.rowHeight, 58);
        const PBitmap surface =
            DrawNote(*editor, {0, 512, 60}, kNoteFixedPitch | kNoteSelected);
        // With 58 as the lowest pitch, 60 is the third row from the bottom. The product is rounded
        // down before the subtraction, as the rows are laid out: at height 3.5 that is 200 -
        // floor(10.5) = 190.
        const int32 top = int32(200 - std::floor(3 * c.rowHeight));
        EXPECT_EQ(surface.PixelAt(10, top), c.topEdge);
        // The row below the edge is the pure fill, so the outline is one pixel thick and the mix
        // does not spread into the body.
        EXPECT_EQ(surface.PixelAt(10, top + 1), 0xffbbe0ffu);
    }
}

// Such rows have no separate edge: each of their pixels takes the mix of fill and outline. The
// expected green is 163 / 2 = 81 = 0x51, which needs an outline with a green of 0; the test does
// not set that colour itself and so relies on the one in force after SetUp().
TEST_F(PhraseInstanceDrawingTest, RowsOfTwoPixelsOrLessAreFilledWithTheMix)
{
    // The block colour is darkened to 3/8 on such rows (0xff2d485f); halfway to white under
    // the selection gives 0xff96a3af, and halfway to the outline 0xffca51d7.
    SetThemeColor(kSelectedNoteColor, 0x80ffffff);
    const struct {
        float rowHeight;
        int32 rows;
    } cases[] = {{2, 2}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        auto editor = Editor(c.rowHeight, 58);
        const PBitmap surface =
            DrawNote(*editor, {0, 512, 60}, kNoteFixedPitch | kNoteSelected);
        const int32 top = int32(200 - 3 * c.rowHeight);
        // The note is 128 pixels long and its body 126 wide, so the count must be exactly 126 x
        // rows. The next check makes sure that the mix ends there.
        EXPECT_EQ(CountPixels(surface, 0, top, 126, top + c.rows, 0xffca51d7), 126 * c.rows);
        EXPECT_NE(surface.PixelAt(126, top), 0xffca51d7u);
    }
}

// The limit is strict: a row of exactly 10 pixels has no label, one of 11 has.
TEST_F(PhraseInstanceDrawingTest, LabelsNeedMoreThanTenPixels)
{
    const struct {
        float rowHeight;
        bool labelled;
    } cases[] = {{10, false}, {11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        auto editor = Editor(c.rowHeight, 50);
        editor->SetShowNoteInformation(2);
        const PBitmap surface = DrawNote(*editor, {0, 512, 60});
        // Pitch 60 is the eleventh row above 50, so its top is at 200 - 110 = 90 for rows of 10
        // and at 200 - 121 = 79 for rows of 11.
        const int32 top = int32(200 - 11 * c.rowHeight);
        EXPECT_EQ(Ink(surface, 0, top, 127, top + int32(c.rowHeight),
                      {kBlock, kBlockShadow, kWorkspace}) > 0,
                  c.labelled);
    }
}

TEST_F(PhraseInstanceDrawingTest, ShapedEndsPullTheLabelsRightEdgeIn)
{
    // A note 20 pixels high and 20 wide in the narrowing shape: its label may reach only
    // 18 - floor(20 x 0.4) = 10 pixels right of its left edge.
    SetNoteShape(1);
    auto editor = Editor(20, 55); // pitch 60 spans 80..100
    editor->SetShowNoteInformation(2);
    const PBitmap surface = DrawNote(*editor, {400, 80, 60}); // 100..120
    const std::initializer_list<uint32> known = {kBlock, kBlockShadow, kWorkspace};
    EXPECT_GT(Ink(surface, 100, 80, 110, 100, known), 0);
    // The rectangle runs on past the note's end at 120, so a label that spilled out of the block
    // would be caught as well.
    EXPECT_EQ(Ink(surface, 110, 80, 130, 100, known), 0);
}

// Compares the text the editor holds after drawing, not pixels. Each case draws a single note, so
// no other label can take its place. The 16 pixel rows keep the label above the height limit,
// below which none is drawn.
TEST_F(PhraseInstanceDrawingTest, LabelTexts)
{
    Scale major;
    major.SetToMajor();
    PString name;
    const PString c4 = GetNoteNameWithOctave(60, &major, true);
    const PString e4 = GetNoteNameWithOctave(64, &major, true);
    const struct {
        const char* name;
        int32 setting;
        uint32 flags;
        int16 pitch;
        uint8 degree;
        PString expected;
    } cases[] = {
        {"note", 2, kNoteFixedPitch, 60, 0, c4},
        {"locked, setting 0", 0, kNoteFixedPitch | kNoteLocked, 60, 0, PString("['lock'] ") += c4},
        {"fixed pitch, setting 3: no triangle", 3, kNoteFixedPitch, 60, 0,
         GetNoteNameInScale(name, 60, true, nullptr, true)},
        {"scale degree", 3, kNoteScaleDegreeMode, 64, 3,
         (FormatScaleDegree(2, 0) += " \u25B8") += e4},
        {"chord tone", 3, kNoteChordMode, 64, 3, (GetChordSymbolText(3, 0) += " \u25B8") += e4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Editor(16, 55);
        editor->SetShowNoteInformation(c.setting);
        DrawNote(*editor, {0, 512, c.pitch}, c.flags, c.degree);
        EXPECT_STREQ(editor->LabelText().Text().String(), c.expected.String());
    }
}

// The note information setting is left as the editor starts with it. Both notes are drawn in one
// pass, so the label on the locked one shows that labels do work here and that the other is bare
// by rule.
TEST_F(PhraseInstanceDrawingTest, UnlockedNotesGoUnlabelledWithoutNoteInformation)
{
    auto editor = Editor(16, 55);
    auto instance = MakeInstance(0, 1024);
    AddNote(instance->workingNotes, 0, 512, 60);
    AddNote(instance->workingNotes, 0, 512, 62, kNoteFixedPitch | kNoteLocked);
    editor->AddPhraseInstance(instance.get());
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    const std::initializer_list<uint32> known = {kBlock, kBlockShadow, kWorkspace};
    // Tops of the rows of pitches 60 and 62, the sixth and the eighth above 55: 104 and 72.
    const int32 c = 200 - 6 * 16;
    const int32 d = 200 - 8 * 16;
    EXPECT_EQ(Ink(surface, 0, c, 127, c + 16, known), 0);
    EXPECT_GT(Ink(surface, 0, d, 127, d + 16, known), 0);
}

// A shape value the drawing does not know skips the body but not the label. Only the background is
// listed as known for the ink count, since no block colour is expected in the row.
TEST_F(PhraseInstanceDrawingTest, UnknownShapesDrawLabelsButNoBodies)
{
    SetNoteShape(7);
    auto editor = Editor(16, 50);
    editor->SetShowNoteInformation(2);
    const PBitmap surface = DrawNote(*editor, {0, 512, 60});
    const int32 top = 200 - 11 * 16;
    EXPECT_EQ(CountPixels(surface, 0, top, 127, top + 16, kBlock), 0);
    EXPECT_GT(Ink(surface, 0, top, 127, top + 16, {kWorkspace}), 0);
}

// The instance has no notes; the rest flag on its generator alone brings up the bar, which spans
// the phrase's 512 ticks.
TEST_F(PhraseInstanceDrawingTest, ARestPhraseShowsAnIBarAtPitch60)
{
    auto editor = Editor(10, 50); // pitch 60 spans 90..100
    auto instance = MakeInstance(0, 512);
    instance->definition.generator = std::make_unique<PhraseController>();
    instance->definition.generator->flags = kControllerRest;
    editor->AddPhraseInstance(instance.get());
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    // The bar: middle row 95, half thickness 2; the ends 2 wide and twice as tall.
    const struct {
        int32 x, y;
        bool bar;
    } probes[] = {
        {60, 93, true}, {60, 97, true}, {60, 92, false}, {60, 98, false}, {1, 91, true},
        {2, 99, true},  {3, 91, false}, {126, 91, true}, {127, 95, false}, {0, 95, false},
        {124, 91, false},
    };
    for (const auto& p : probes) {
        // Packs both coordinates into one number for the failure message: 60093 is x 60, y 93.
        SCOPED_TRACE(p.x * 1000 + p.y);
        EXPECT_EQ(surface.PixelAt(p.x, p.y), p.bar ? kBlock : kWorkspace);
    }
}

// A length of 0 suppresses drawing even though the instance holds a note.
TEST_F(PhraseInstanceDrawingTest, EmptyInstancesDrawNothing)
{
    auto editor = Editor();
    auto instance = MakeInstance(0, 0);
    instance->definition.length = 0;
    AddNote(instance->workingNotes, 0, 512, 60);
    PBitmap surface = MakeSurface(400, 200);
    // Called directly, not through Draw(), so that no background is painted and each pixel must
    // still have the 0 the surface started with.
    editor->DrawPhraseInstance(&surface, instance.get());
    EXPECT_EQ(CountPixels(surface, 0, 0, 400, 200, 0), 400 * 200);
}

// Builds an audio phrase from peaks instead of notes and shows it through its track. At 4 ticks a
// sample, the 2048 samples fill the 8192 ticks exactly.
class EnvelopeTest : public PhraseInstanceDrawingTest {
protected:
    // An audio phrase of 8192 ticks on a track of a song at 120 beats a minute: 128 samples
    // a second are 4 ticks, one pixel at 64 pixels a quarter. The peaks are 0.1, except
    // 0.9 from sample 600 to 699.
    void Draw(int32 startTick, bool selected, PBitmap& surface)
    {
        song.Root()->tempo = 120;
        Track* track = AddSongTrack(song);
        auto instance = MakeInstance(0, 8192);
        instance->definition.flags |= kDefAudioClip;
        instance->marker = selected;
        constexpr int32 kSamples = 2048;
        instance->definition.peakCount = kSamples;
        // The two entries past kSamples start as 0 and stay so; peakCount does not include them.
        instance->definition.peaks = std::make_unique<uint32[]>(kSamples + 2);
        for (int32 i = 0; i < kSamples; i++) {
            const float value = i >= 600 && i < 700 ? 0.9f : 0.1f;
            // The peaks are stored as uint32 words that hold the bits of a float. A plain
            // assignment would convert 0.9 to the integer 0.
            std::memcpy(&instance->definition.peaks[i], &value, sizeof value);
        }
        instance->track = track;
        // Ownership passes to the track here, so the local `instance` is empty afterwards and its
        // fields have to be set before this line.
        PlaceOnTrack(track, std::move(instance));
        editor = Editor();
        // Replaces the 0 to 1024 range Editor() set. The zoom stays at 64 pixels a quarter, which
        // keeps one sample to a pixel column.
        editor->SetTickRange(startTick, startTick + 4096);
        editor->ShowTrack(track);
        editor->Draw(&surface);
    }

    // Declared before the editor, so it is destroyed after it: the editor never outlives the track
    // it shows.
    Song song;
    std::unique_ptr<PhraseEditorElement2> editor;
};

// Selected, so the envelope has the selection's colour and not the track's. A wrong start sample
// would shift the edge between columns 59 and 60: column x must show sample 640 + x.
TEST_F(EnvelopeTest, AnEnvelopeScrolledPastItsStartBeginsAtTheShownSample)
{
    // Ticks from 2560: the first column shows sample 2560 / 4 = 640, a loud one (rows
    // 100 - 90 to 100 + 89); the quiet ones reach 10 rows either side.
    PBitmap surface = MakeSurface(400, 200);
    Draw(2560, true, surface);
    EXPECT_EQ(surface.PixelAt(0, 20), 0xFFA3D8FFu);
    EXPECT_EQ(surface.PixelAt(0, 10), 0xFFA3D8FFu);
    EXPECT_EQ(surface.PixelAt(0, 9), kWorkspace);
    EXPECT_EQ(surface.PixelAt(59, 20), 0xFFA3D8FFu); // sample 699
    EXPECT_EQ(surface.PixelAt(60, 20), kWorkspace);  // sample 700: quiet again
    // The same column is still drawn near the middle, so the background at row 20 means a quiet
    // sample and not the end of the envelope.
    EXPECT_EQ(surface.PixelAt(60, 95), 0xFFA3D8FFu);
}

// Unselected and unscrolled: column x shows sample x, so columns 0 and 150 are both quiet and
// cover rows 90 to 109.
TEST_F(EnvelopeTest, AnEnvelopeFromItsStartTakesTheTrackColour)
{
    PBitmap surface = MakeSurface(400, 200);
    Draw(0, false, surface);
    const uint32 own = ui_hcl_color{song.TrackAt(0)->hue, song.TrackAt(0)->saturation,
                                    song.TrackAt(0)->value, song.TrackAt(0)->alpha}
                           .ToARGB();
    uint32 expected = own & 0xff000000;
    // Each colour channel is scaled to three quarters by itself, rounded down, and the alpha is
    // kept. A channel of 200 becomes 200 x 192 / 256 = 150.
    for (int32 shift = 0; shift <= 16; shift += 8)
        expected |= (((own >> shift) & 0xff) * 192 / 256) << shift;
    EXPECT_EQ(surface.PixelAt(0, 95), expected);
    EXPECT_EQ(surface.PixelAt(0, 20), kWorkspace); // sample 0 is quiet
    EXPECT_EQ(surface.PixelAt(150, 95), expected);
    // One row above the quiet band, which pins its height exactly.
    EXPECT_EQ(surface.PixelAt(150, 89), kWorkspace);
}

} // namespace
