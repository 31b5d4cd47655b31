// Drawn rolls probed where the geometry puts things. The view of most tests: frame
// (0, 0)-(400, 200), 64 pixels a quarter over ticks 0..1024 (256 pixels of content), rows of
// 10 pixels for pitches 50..69, so the row of pitch p starts at 200 - (p - 49) x 10 (pitch
// 60 at 90, 64 at 50). Notes are plain rectangles in the block colour unless a test says
// otherwise.
#include <cmath>
#include <cstring>
#include <memory>

#include "FakeWindow.h"
#include "PhraseEditorTestSupport.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"

namespace {

using namespace test_colors;

constexpr uint32 kBlock = 0xff78c2ff;
// Worked for red: 0x78 is 120, 120 x 80 / 256 is 37 with the fraction dropped, and 120 - 37 is 83,
// or 0x53. The probes expect this colour on the left and bottom edges of a plain note, and the
// full block colour inside and on its top and right edges.
constexpr uint32 kBlockShadow = 0xff5386b0; // each channel less c x 80 / 256

// Shared set-up for tests that draw into an in-memory bitmap and compare single pixels with
// computed colours. Editor() fixes the geometry, so an expected position can be worked out by
// hand: x is a quarter of the tick and y follows from the pitch. A test that needs another view
// changes just those settings afterwards.
class PhraseEditorDrawingTest : public PhraseEditorTest {
protected:
    void SetUp() override
    {
        // The override hides the base set-up, so it has to be called by name or the base fixture's
        // preparation would be skipped.
        PhraseEditorTest::SetUp();
        SetNoteShape(0);
    }

    // Returns an editor without phrases, owner or playhead position; tests add what they need
    // before Draw. Changing a default here moves the expected pixels of every test that builds its
    // editor with it.
    std::unique_ptr<PhraseEditorElement2> Editor(EditingFlags2 flags = 0)
    {
        auto editor = std::make_unique<PhraseEditorElement2>(nullptr, flags, kEditingModeMain);
        editor->SetFrame(PRect{0, 0, 400, 200});
        editor->SetTickRange(0, 1024);
        editor->SetHorizontalZoom(64);
        editor->SetRowHeight(10);
        editor->SetShownRange(50, 69);
        editor->SetFittedRange(50, 69);
        editor->SetNoteColorMode(11);
        return editor;
    }
};

// Answers with whatever window a test puts in it. The null default stands for an editor object
// that has no window, which is a case of its own in the grid spacing test.
struct TestOwner : PhraseEditorOwner {
    UIWindowInterface* window = nullptr;
    UIWindowInterface* EditorWindow() override { return window; }
};

// One drawing with all layers on, probed at the spots where two layers meet, so a changed drawing
// order shows up as a wrong colour. The order it pins is workspace and key rows, then grid lines,
// then the playhead, then notes.
TEST_F(PhraseEditorDrawingTest, AKnownPhraseDrawsEveryLayerWhereTheGeometrySays)
{
    auto editor = Editor(kEditorDrawsGrid | kEditorShadesBlackKeys | kEditorShowsPlayhead);
    auto instance = MakeInstance(0, 1024);
    AddNote(instance->workingNotes, 0, 256, 60);                               // 0..62, 90..100
    // The start tick and length give 64 to 192 in pixels. The playhead at tick 512 falls on pixel
    // 128, inside this note, which is what lets a probe tell that notes cover the playhead.
    AddNote(instance->workingNotes, 256, 512, 64);                             // 64..190, 50..60
    AddNote(instance->workingNotes, 768, 128, 55, kNoteFixedPitch | kNoteSelected); // 192..222
    editor->AddPhraseInstance(instance.get());
    editor->SetPlayheadTick(512);
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);

    const uint32 grid = Blended(kWorkspace, kGridBeat); // every line a beat line at 256 ticks
    // The halo is the playhead's colour with its alpha replaced by 0x80, blended over the
    // workspace. The probes expect it one pixel to each side of the solid column at 128.
    const uint32 halo = Blended(kWorkspace, (kPlayhead & 0xffffff) | 0x80000000);
    const struct {
        const char* what;
        int32 x, y;
        uint32 color;
    } probes[] = {
        {"first note inside", 30, 95, kBlock},
        {"first note top edge", 30, 90, kBlock},
        {"first note left edge", 0, 95, kBlockShadow},
        {"first note bottom edge", 30, 99, kBlockShadow},
        {"first note right edge", 62, 95, kBlock},
        {"right of the first note", 63, 95, kWorkspace},
        {"its corner shows the grid", 0, 90, grid},
        {"grid line on a white row", 64, 95, grid},
        {"grid line on a black row", 64, 85, Blended(kShadedKey, kGridBeat)},
        {"black-key row", 100, 85, kShadedKey},
        {"white-key row", 100, 75, kWorkspace},
        {"second note over the playhead", 128, 55, kBlock},
        {"playhead", 128, 20, kPlayhead},
        {"playhead halo left", 127, 20, halo},
        {"playhead halo right", 129, 20, halo},
        {"selected note inside", 200, 145, kSelection},
        {"selected note top edge", 200, 140, kSelectionOutline},
        {"selected note left edge over a grid line", 192, 145, kSelectionOutline},
        {"beyond the content", 300, 100, 0},
        {"below the last note's row", 230, 145, kWorkspace},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(surface.PixelAt(p.x, p.y), p.color);
    }
}

// Painting must stay inside the clip the caller set, and the caller's clip must be back in place
// afterwards. The surface starts as zeros, so any painted pixel outside columns 50 to 149 lowers
// one of the two counts.
TEST_F(PhraseEditorDrawingTest, DrawingKeepsToTheClipAndRestoresIt)
{
    auto editor = Editor(kEditorDrawsGrid);
    auto instance = MakeInstance(0, 1024);
    AddNote(instance->workingNotes, 0, 1024, 60);
    editor->AddPhraseInstance(instance.get());
    PBitmap surface = MakeSurface(400, 200);
    const PRect clip{50, 0, 150, 200};
    surface.clip = clip;
    editor->Draw(&surface);
    EXPECT_EQ(surface.clip.left, clip.left);
    EXPECT_EQ(surface.clip.right, clip.right);
    EXPECT_EQ(CountPixels(surface, 0, 0, 50, 200, 0), 50 * 200);
    EXPECT_EQ(CountPixels(surface, 150, 0, 400, 200, 0), 250 * 200);
    EXPECT_EQ(surface.PixelAt(100, 95), kBlock);
    // The ticks under the clip: (50 - 0) x 256 / 64 and 100 pixels more.
    EXPECT_EQ(editor->FirstVisibleTick(), 200);
    // The right clip edge gives 150 x 256 / 64 = 600. The visible ticks therefore follow the clip
    // of the last drawing and not the full 400 pixel frame.
    EXPECT_EQ(editor->LastVisibleTick(), 600);
}

// A range of 100 ticks would be only 25 pixels wide, yet the workspace is painted for a whole
// quarter. In height the explicit view height wins over the 20 rows of 10 pixels.
TEST_F(PhraseEditorDrawingTest, ContentCoversAtLeastAQuarterAndTheViewHeight)
{
    auto editor = Editor();
    editor->SetTickRange(0, 100);
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    EXPECT_EQ(surface.PixelAt(63, 5), kWorkspace); // one quarter at 64 pixels
    EXPECT_EQ(surface.PixelAt(64, 5), 0u);

    auto short_ = Editor();
    short_->SetViewHeight(100); // the rows would need 200
    PBitmap other = MakeSurface(400, 200);
    short_->Draw(&other);
    EXPECT_EQ(other.PixelAt(10, 99), kWorkspace);
    EXPECT_EQ(other.PixelAt(10, 100), 0u);
}

// Refitting happens inside Draw, when the frame has changed or a refit was requested. A zoom or
// row height set by hand therefore lasts until one of those happens.
TEST_F(PhraseEditorDrawingTest, FrameChangesRefitZoomAndRows)
{
    auto editor = Editor(kEditorFitsZoomToWidth | kEditorFitsRowsToHeight);
    editor->SetTickRange(0, 100); // less than a quarter: the width is divided by 1
    editor->SetMaximumZoom(1024);
    editor->SetFittedRange(48, 59);
    editor->SetFrame(PRect{0, 0, 300, 200});
    // A null bitmap still runs the layout part of Draw, so the fitted values can be read without
    // painting anything.
    editor->Draw(nullptr);
    EXPECT_FLOAT_EQ(editor->Zoom(), 300);
    EXPECT_EQ(editor->ViewHeight(), 200);
    EXPECT_FLOAT_EQ(editor->RowHeight(), 16); // 200 / 12 rows, at most 16

    editor->SetHorizontalZoom(50);
    editor->Draw(nullptr); // same frame: nothing refits
    EXPECT_FLOAT_EQ(editor->Zoom(), 50);
    // The frame is unchanged since the last drawing, so without this request the next Draw would
    // leave the zoom at 50. The fit gives 300 again, which the new maximum cuts to 200, and that
    // same Draw clears the request.
    editor->SetRefitPending();
    editor->SetMaximumZoom(200);
    editor->Draw(nullptr);
    EXPECT_FLOAT_EQ(editor->Zoom(), 200); // cut to the maximum
    EXPECT_FALSE(editor->IsRefitPending());

    editor->SetFixedRowHeight(5);
    editor->SetRowHeight(5);
    // The new height would otherwise give 100 / 12, about 8.3 pixels a row, so the 5 that remains
    // shows that the fixed height took precedence over the fit.
    editor->SetFrame(PRect{0, 0, 300, 100});
    editor->Draw(nullptr);
    EXPECT_FLOAT_EQ(editor->RowHeight(), 5); // a fixed row height is kept
}

TEST_F(PhraseEditorDrawingTest, GridLinesCoarsenToEightPixelsAndMarkBeatGroups)
{
    const struct {
        int32 grid;
        float zoom;
        float areaLeft;
        int32 spacing; // pixels between lines
        int32 per;     // lines per beat group
        int32 firstLine;
        int32 firstIndex; // the line index at firstLine
    } cases[] = {
        {64, 6, 0, 12, 1, 0, 0},   // 1.5 px, coarsened three times
        {85, 48, 0, 16, 3, 0, 0},  // a beat line every quarter
        {170, 48, 0, 32, 3, 0, 0},
        {42, 48, 0, 8, 6, 0, 0},
        {256, 4, 0, 8, 1, 0, 0},
        {64, 64, 0, 16, 4, 0, 0},
        {128, 64, 0, 32, 2, 0, 0},
        {85, 48, -1000, 16, 3, 8, 63}, // whole periods left of the bitmap skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid * 1000 + int32(c.zoom));
        PBitmap surface = MakeSurface(200, 4, 0xff000000);
        DrawGridLines(&surface, PRect{c.areaLeft, 0, c.areaLeft + 2000, 4}, c.zoom, c.grid);
        for (int32 x = 0; x < 200; x++) {
            const int32 offset = x - c.firstLine;
            uint32 expected = 0xff000000;
            if (offset >= 0 && offset % c.spacing == 0) {
                const int32 index = c.firstIndex + offset / c.spacing;
                expected = Blended(0xff000000, index % c.per == 0 ? kGridBeat : kGrid);
            }
            ASSERT_EQ(surface.PixelAt(x, 2), expected) << "x " << x;
        }
    }
}

// Zero or negative grid ticks must leave the surface untouched, and the call must return: a step
// of zero could not be doubled up to the 8 pixel minimum.
TEST_F(PhraseEditorDrawingTest, GridLinesNeedAGridAndAZoom)
{
    for (const int32 grid : {0, -64}) {
        PBitmap surface = MakeSurface(50, 4);
        DrawGridLines(&surface, PRect{0, 0, 50, 4}, 64, grid);
        EXPECT_EQ(CountPixels(surface, 0, 0, 50, 4, 0), 200);
    }
}

// The editor's own grid setting counts only when its owner has a window; otherwise lines stand a
// quarter apart, whatever was set. At zoom 64 the default of 64 ticks gives 64 / 256 x 64 = 16
// pixels and four lines a beat.
TEST_F(PhraseEditorDrawingTest, GridSpacingFollowsTheEditorObject)
{
    FakeWindow window;
    TestOwner owner;
    owner.window = &window;
    TestOwner noWindow;
    const struct {
        PhraseEditorOwner* owner;
        int32 grid;
        int32 spacing;
        int32 per;
    } cases[] = {
        {&owner, 0, 16, 4},    // 0 means 64 ticks
        {&owner, -1, 64, 1},   // negative means 256
        {&owner, 128, 32, 2},
        {nullptr, 128, 64, 1}, // outside an editor's window: quarters
        {&noWindow, 128, 64, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        auto editor = Editor();
        editor->SetOwnerEditor(c.owner);
        editor->SetGrid(c.grid);
        PBitmap surface = MakeSurface(200, 4, 0xff000000);
        editor->DrawGrid(&surface, PRect{0, 0, 200, 4});
        for (int32 x = 0; x < 200; x++) {
            uint32 expected = 0xff000000;
            if (x % c.spacing == 0)
                expected = Blended(0xff000000, (x / c.spacing) % c.per == 0 ? kGridBeat : kGrid);
            ASSERT_EQ(surface.PixelAt(x, 1), expected) << "x " << x;
        }
    }
}

// The grid as it was drawn before the line kernel: the same walk, one blended fill a line.
// The new road must give the same bytes on every background and under every clip.
void ReferenceGridLines(PBitmap* target, const PRect& area, float zoom, int32 gridTicks)
{
    // Writing the test as !(zoom > 0) also turns away a zoom that is not a number. With a zoom of
    // zero the step would stay zero and the widening loop below would not end, and an infinite
    // zoom gives no usable positions.
    if (target == nullptr || gridTicks <= 0 || !(zoom > 0) || !std::isfinite(zoom))
        return;
    // Distance between lines in pixels, kept as a double because it is multiplied by large line
    // numbers further down. The triplet grids replace it, since 170, 85 and 42 ticks are thirds
    // and sixths cut to whole ticks: 85 / 256 x 48 is 15.94, where a true third of 48 is 16.
    double step = double(gridTicks) / 256.0 * zoom;
    int32 per;
    if (gridTicks >= 256) {
        per = 1;
    } else if (gridTicks == 170) {
        per = 3;
        step = zoom * 2.0 / 3.0;
    } else if (gridTicks == 85) {
        per = 3;
        step = zoom / 3.0;
    } else if (gridTicks == 42) {
        per = 6;
        step = zoom / 6.0;
    } else {
        // Lines in one quarter, by integer division: 64 ticks give 4 and 16 ticks give 16. A grid
        // above 128 and below 256 gives 1, so each of its lines is a beat line.
        per = 256 / gridTicks;
    }
    // Widens the spacing until lines are at least 8 pixels apart. It ends because the step is
    // positive and grows by a factor of two or more each time round.
    while (step < 8) {
        if (per == 3 || per == 6) {
            // Doubling a triplet grid would put lines off the beat, so the whole group collapses
            // into its first line. At 85 ticks and zoom 12, a step of 4 with three lines a group
            // becomes a step of 12 with one.
            step *= per;
            per = 1;
        } else {
            // Halving the group size while the step doubles keeps beat lines where they were: 4
            // lines of 3 pixels and 2 lines of 6 pixels both make a group of 12.
            step *= 2;
            if (per > 1)
                per /= 2;
        }
    }
    // The stretch that may be skipped in one go. It has to hold a whole number of beat groups,
    // because k starts at 0 after the skip and k % per picks the colour. The triplet grids use 256
    // groups at once, 512 quarters for 170 ticks and 256 quarters for 85 and 42.
    double period = per * step;
    if (gridTicks == 170)
        period = double(zoom) * 512;
    else if (gridTicks == 85 || gridTicks == 42)
        period = double(zoom) * 256;
    // A line is one pixel wide and its position is rounded, so one that starts just left of the
    // clip can still reach into it. The extra pixel of margin keeps such a line from being
    // skipped.
    const double visibleLeft = std::max(0.0, double(target->clip.left)) - 1;
    double s = 0;
    // Skips whole periods that end left of the visible part. With 64 ticks at zoom 6 the period is
    // 12, so an area starting at -1000 skips floor(999 / 12) x 12 = 996 and begins at x -4, with
    // the next line at 8.
    if (area.left < visibleLeft)
        s = std::floor((visibleLeft - area.left) / period) * period;
    const uint32 beatColor = UIColorManager::Resolve(kWorkspaceGridBeatColor, 0x40ffffff);
    const uint32 lineColor = UIColorManager::Resolve(kWorkspaceGridColor, 0x20ffffff);
    for (int64 k = 0;; k++) {
        // Each position is computed from the line number instead of being added up, so rounding
        // errors do not build up along a wide roll.
        const double offset = s + double(k) * step;
        if (offset > area.Width())
            break;
        // Only the offset is rounded, to the nearest whole pixel; a fractional left edge of the
        // area stays in x. Rounding the sum instead would move lines whenever the area starts
        // between pixels.
        const double x = area.left + std::floor(offset + 0.5);
        // Lines come in rising order, so the first one past the clip ends the walk. One that
        // starts exactly on the clip's right edge is still passed on, and the fill's own clipping
        // deals with it.
        if (x > target->clip.right)
            break;
        target->FillRect(PRect{float(x), area.top, float(x + 1), area.bottom}, kDrawBlend,
                         k % per == 0 ? beatColor : lineColor);
    }
}

// Runs DrawGridLines and ReferenceGridLines over the same background and compares the whole
// bitmaps. The parameters are crossed in full, since a fault could depend on one particular mix of
// colour, spacing, clip and origin.
TEST_F(PhraseEditorDrawingTest, GridLinesMatchOneBlendedFillPerLineByteForByte)
{
    constexpr int32 kWidth = 300;
    constexpr int32 kHeight = 120;
    // Two backgrounds: a roll's own layers (workspace, black-key rows, chord rows, scale
    // separator lines), where each column is a few long bands, and seeded noise, where
    // almost no pixel repeats the one above it.
    PBitmap roll = MakeSurface(kWidth, kHeight);
    {
        // The editor lives just for this block; what it drew stays in the bitmap and serves as a
        // background afterwards. The frame is cut to the bitmap's size, and rows of 7 pixels with
        // an offset of 3 put the bands at uneven heights.
        auto editor = Editor(kEditorShadesBlackKeys);
        editor->SetFrame(PRect{0, 0, float(kWidth), float(kHeight)});
        editor->SetRowHeight(7);
        editor->SetVerticalOffset(3);
        editor->SetShadeChordNotes(1);
        Scale major;
        major.SetToMajor();
        BasicChord chord;
        chord.ResetToMajor();
        editor->AddChordRange(256, 512, &chord, major);
        editor->Draw(&roll);
    }
    PBitmap noise = MakeSurface(kWidth, kHeight);
    // A fixed seed gives the same noise on every run, so a mismatch can be reproduced. The
    // unsigned arithmetic wraps around by definition, which the generator counts on.
    uint32 state = 12345;
    for (int32 y = 0; y < kHeight; y++) {
        for (int32 x = 0; x < kWidth; x++) {
            state = state * 1664525u + 1013904223u;
            // Bands of three rows take turns: in one the state is used whole, so its top byte
            // gives varying alpha, and in the next the alpha is forced to opaque. Blending is thus
            // tested over translucent and opaque pixels.
            const uint32 pixel = (y / 3) % 2 == 0 ? state : 0xff000000u | (state >> 8);
            noise.FillRect(PRect{float(x), float(y), float(x + 1), float(y + 1)}, kDrawStore,
                           pixel);
        }
    }
    const struct {
        uint32 line, beat;
    } themes[] = {
        {kGrid, kGridBeat},             // opaque
        {0x20ffffff, 0x40ffffff},       // the defaults: translucent white
        {0x00ff0000, 0xc0000000},       // a line colour of no alpha, a dark beat
        {0xff000000, 0xffffffff},       // black and white
    };
    // Covers plain, whole-note-like wide and triplet grids, with and without widening, and steps
    // that are not whole pixels: 16 ticks at zoom 300 make 18.75 and 85 ticks at 37.3 about 12.43,
    // so rounding has to agree as well.
    const struct {
        int32 grid;
        float zoom;
    } grids[] = {
        {64, 6}, {64, 64}, {128, 64}, {256, 4}, {512, 100.5f}, {16, 300},
        {42, 48}, {85, 48}, {170, 48}, {85, 37.3f},
    };
    const float lefts[] = {0, 13, -1000, -777.25f, 0.5f};
    const PRect clips[] = {
        {0, 0, float(kWidth), float(kHeight)}, // the whole roll
        {50, 0, 150, float(kHeight)},          // a column strip
        {0, 37, float(kWidth), 38},            // one row
        {99.5f, 10.25f, 160.75f, 90.5f},       // fractional edges
        {280, 0, 500, 200},                    // past the bitmap's edge
        {100, 30, 100, 60},                    // empty
        {-50, -50, -10, -10},                  // wholly outside
    };
    const float origins[] = {0, 0.5f};
    PBitmap drawn = MakeSurface(kWidth, kHeight);
    PBitmap expected = MakeSurface(kWidth, kHeight);
    // Counts four bytes a pixel with rows directly after one another. The copies and the
    // comparison cover the full bitmap only as long as MakeSurface lays it out that way.
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    int32 compared = 0;
    for (const auto& theme : themes) {
        // Both drawing functions look the colours up when called, so the theme has to be set
        // before either of them runs.
        SetThemeColor(kWorkspaceGridColor, theme.line);
        SetThemeColor(kWorkspaceGridBeatColor, theme.beat);
        for (const PBitmap* background : {&roll, &noise}) {
            for (const auto& g : grids) {
                for (const float left : lefts) {
                    for (const PRect& clip : clips) {
                        for (const float origin : origins) {
                            SCOPED_TRACE(testing::Message()
                                         << "theme " << std::hex << theme.line << std::dec
                                         << (background == &roll ? " roll" : " noise")
                                         << " grid " << g.grid << " zoom " << g.zoom << " left "
                                         << left << " clip " << clip.left << "," << clip.top
                                         << " origin " << origin);
                            // Drawing blends into what is already there, so both bitmaps go back
                            // to the background before each combination. Otherwise lines would
                            // pile up from one round to the next.
                            std::memcpy(drawn.pixels, background->pixels, bytes);
                            std::memcpy(expected.pixels, background->pixels, bytes);
                            for (PBitmap* surface : {&drawn, &expected}) {
                                surface->x = origin;
                                surface->y = origin;
                                surface->clip = clip;
                            }
                            // The area leaves 5 rows free at the top and 3 at the bottom, so
                            // painting outside its height would show as well. Its right end varies
                            // too: from -1000 it stops at 200, inside the bitmap, while from 0 it
                            // runs far past the edge.
                            const PRect area{left, 5, left + 1200, float(kHeight) - 3};
                            DrawGridLines(&drawn, area, g.zoom, g.grid);
                            ReferenceGridLines(&expected, area, g.zoom, g.grid);
                            // Stops at the first difference, and the trace above then names the
                            // combination. Carrying on could report thousands of failures with one
                            // cause.
                            ASSERT_EQ(0, std::memcmp(drawn.pixels, expected.pixels, bytes));
                            compared++;
                        }
                    }
                }
            }
        }
    }
    // The product of the table sizes, 5600. It guards against a table or loop that ends up empty
    // and would let the test pass without comparing anything, and it has to be changed together
    // with the tables.
    EXPECT_EQ(compared, 4 * 2 * 10 * 5 * 7 * 2);
}

// A playhead on the first tick of a range that does not begin at 0 must sit at the content's left
// edge, right of the frame line and the key column.
TEST_F(PhraseEditorDrawingTest, PlayheadAtTheStartTickLiesOnTheOrigin)
{
    auto editor = Editor(kEditorFramed | kEditorShowsKeys | kEditorShowsPlayhead);
    editor->SetFrame(PRect{10, 0, 410, 200});
    editor->SetKeyColumnWidth(72);
    editor->SetTickRange(256, 1280);
    editor->SetPlayheadTick(256);
    const PRect rect = editor->GetPlayheadRect();
    // The sum is 83, the column of the solid line probed below. The rectangle starts one pixel to
    // the left of it and ends one to the right.
    EXPECT_EQ(rect.left, 82); // origin 10 + 1 + 72
    EXPECT_EQ(rect.right, 84);
    EXPECT_EQ(rect.top, 1);
    EXPECT_EQ(rect.bottom, 201); // twenty rows of 10
    PBitmap surface = MakeSurface(420, 200);
    editor->Draw(&surface);
    EXPECT_EQ(surface.PixelAt(83, 50), kPlayhead);

    // Without kEditorShowsPlayhead there is no rectangle to ask for, so callers have to check
    // IsValid before using it.
    auto hidden = Editor();
    EXPECT_FALSE(hidden->GetPlayheadRect().IsValid());
}

// The corners may come in either order, as a drag can go up or left. The band covers 30 to 69
// across and 20 to 59 down, with the right and bottom edges left out.
TEST_F(PhraseEditorDrawingTest, RubberBandIsTheSameWhicheverWayItWasDragged)
{
    auto forward = Editor();
    forward->SetFrame(PRect{20, 0, 420, 200});
    forward->SetRubberBand(10, 20, 50, 60);
    auto backward = Editor();
    backward->SetFrame(PRect{20, 0, 420, 200});
    backward->SetRubberBand(50, 60, 10, 20);
    PBitmap a = MakeSurface(420, 200);
    PBitmap b = MakeSurface(420, 200);
    forward->Draw(&a);
    backward->Draw(&b);
    EXPECT_EQ(a.PixelAt(30, 20), Blended(kWorkspace, kRubberBand)); // x relative to the frame
    EXPECT_EQ(a.PixelAt(69, 59), Blended(kWorkspace, kRubberBand));
    EXPECT_EQ(a.PixelAt(70, 40), kWorkspace);
    EXPECT_EQ(a.PixelAt(29, 40), kWorkspace);
    for (int32 y = 0; y < 200; y += 3) {
        for (int32 x = 0; x < 420; x += 3)
            ASSERT_EQ(a.PixelAt(x, y), b.PixelAt(x, y));
    }
    forward->ClearRubberBand();
    PBitmap none = MakeSurface(420, 200);
    forward->Draw(&none);
    EXPECT_EQ(none.PixelAt(30, 20), kWorkspace);
}

// The selected instance is added first, so drawing in the order of adding would hide it under the
// other. Layout 0 lifts it to the top and its grey shows; layout 1 keeps the order of adding and
// the block colour wins.
TEST_F(PhraseEditorDrawingTest, SelectedInstancesLieOnTopWithoutSubLanes)
{
    // Two instances with a note on the same spot; the first is selected and shown grey.
    const struct {
        int32 layout;
        uint32 expected;
    } cases[] = {{0, 0xff808080}, {1, kBlock}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        auto editor = Editor(kEditorNoSubLanesOrShading);
        editor->SetSubLaneLayout(c.layout);
        auto selected = MakeInstance(0, 1024);
        selected->marker = true;
        selected->silenced = 1;
        AddNote(selected->workingNotes, 0, 256, 60);
        auto other = MakeInstance(0, 1024);
        AddNote(other->workingNotes, 0, 256, 60);
        editor->AddPhraseInstance(selected.get());
        editor->AddPhraseInstance(other.get());
        PBitmap surface = MakeSurface(400, 200);
        editor->Draw(&surface);
        EXPECT_EQ(surface.PixelAt(30, 95), c.expected);
    }
}

// The badge needs exactly one instance, flagged as edited by hand, no track in the editor and a
// mode other than preview. The first two rows sit on either side of the brightness limit: grey 119
// gets a white pill and grey 120 a black one.
TEST_F(PhraseEditorDrawingTest, TheEditedBadgeShowsOnlyForOneOwnEditedPhrase)
{
    Song song;
    Track* track = AddSongTrack(song);
    const struct {
        const char* name;
        EditingMode2 mode;
        int32 instances;
        bool edited;
        bool track;
        uint32 workspace;
        bool drawn;
        uint32 pill;
    } cases[] = {
        {"edited", kEditingModeMain, 1, true, false, 0xff777777, true, 0x30FFFFFF},
        {"luma 120 is light", kEditingModeMain, 1, true, false, 0xff787878, true, 0x30000000},
        {"not edited", kEditingModeMain, 1, false, false, 0xff777777, false, 0},
        {"two instances", kEditingModeMain, 2, true, false, 0xff777777, false, 0},
        {"a track listed", kEditingModeMain, 1, true, true, 0xff777777, false, 0},
        {"preview", kEditingModePreview, 1, true, false, 0xff777777, false, 0},
        {"sample", kEditingModeSample, 1, true, false, 0xff777777, true, 0x30FFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetThemeColor(kWorkspaceColor, c.workspace);
        // Built directly instead of through Editor() because the mode is a constructor argument
        // and differs from row to row.
        PhraseEditorElement2 editor(nullptr, 0, c.mode);
        editor.SetFrame(PRect{0, 0, 400, 200});
        editor.SetTickRange(0, 1024);
        editor.SetHorizontalZoom(64);
        editor.SetRowHeight(10);
        editor.SetShownRange(50, 69);
        auto first = MakeInstance(0, 1024);
        auto second = MakeInstance(0, 1024);
        if (c.edited)
            first->definition.flags |= kDefEditedByHand;
        editor.AddPhraseInstance(first.get());
        if (c.instances == 2)
            editor.AddPhraseInstance(second.get());
        if (c.track)
            editor.AddTrack(track);
        PBitmap surface = MakeSurface(400, 200);
        editor.Draw(&surface);
        // The pill starts 8 pixels right of the origin and 8 below the top; its left cap
        // holds no text.
        const float lineHeight = PFontManager::Get()->GetLineHeight(nullptr, nullptr);
        // The middle of the text line, so x 12 lies well within the rounded cap whatever the
        // font's height is. The probe at x 6 checks that nothing is painted left of the pill.
        const int32 y = 8 + int32(lineHeight / 2);
        EXPECT_EQ(surface.PixelAt(12, y), c.drawn ? Blended(c.workspace, c.pill) : c.workspace);
        EXPECT_EQ(surface.PixelAt(6, y), c.workspace);
    }
}

// The marker is a two pixel line astride its left position, at 99 and 100, with a wash up to the
// right position. An empty height or a top of 0 draws nothing, and the dashed form leaves out the
// wash.
TEST_F(PhraseEditorDrawingTest, HoverMarker)
{
    const uint32 wash = Blended(kWorkspace, (kHover & 0xffffff) | 0x50000000);
    const struct {
        const char* name;
        float top, bottom;
        bool dashed;
        int32 x, y;
        uint32 color;
    } cases[] = {
        {"marker line", 40, 60, false, 99, 50, kHover},
        {"marker line, right column", 40, 60, false, 100, 50, kHover},
        {"marker wash", 40, 60, false, 110, 50, wash},
        {"below the marker", 40, 60, false, 110, 60, kWorkspace},
        {"top equals bottom", 40, 40, false, 99, 40, kWorkspace},
        {"top 0", 0, 60, false, 99, 30, kWorkspace},
        {"dashes start red", 40, 58, true, 99, 40, 0xFFFF5555},
        {"then white", 40, 58, true, 100, 44, 0xFFFFFFFF},
        {"then red again", 40, 58, true, 99, 51, 0xFFFF5555},
        {"the last dash is cut at the bottom", 40, 58, true, 99, 58, kWorkspace},
        {"no wash with dashes", 40, 58, true, 110, 50, kWorkspace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Editor();
        editor->SetHoverMarker(c.top, c.bottom, 100, 130, c.dashed);
        PBitmap surface = MakeSurface(400, 200);
        editor->Draw(&surface);
        EXPECT_EQ(surface.PixelAt(c.x, c.y), c.color);
    }
}

// The lines lie around the content of 256 x 180 pixels, at 0 and 257 across and at 0 and 181 down.
// The corner probes fix the drawing order: the left line covers the bottom one at (0, 181) and the
// right line covers the top one at (257, 0).
TEST_F(PhraseEditorDrawingTest, TheFrameLinesOfAFramedEditor)
{
    auto editor = Editor(kEditorFramed);
    editor->SetShownRange(50, 67); // 180 pixels of rows
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    const struct {
        int32 x, y;
        uint32 color;
    } probes[] = {
        {100, 0, 0xFF808080},   {100, 181, 0xFFAAAAAA}, {0, 100, 0xFF808080},
        {257, 100, 0xFFAAAAAA}, {0, 181, 0xFF808080},   {257, 0, 0xFFAAAAAA},
        {100, 1, kWorkspace},   {258, 100, kWorkspace}, {259, 100, 0},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.x * 1000 + p.y);
        EXPECT_EQ(surface.PixelAt(p.x, p.y), p.color);
    }
}

// Mode 1 shades the rows whose pitch is in the scale and mode 2 those whose pitch is not. At x 50,
// C in row 90 is shaded in mode 1 and C# in row 80 in mode 2; at x 200, under D major, both turn
// round.
TEST_F(PhraseEditorDrawingTest, ScaleShadingFollowsTheScaleRanges)
{
    const Scale cMajor = MajorScale(0);
    const Scale dMajor = MajorScale(2);
    // C major up to tick 512 (pixel 129), D major after it. C is only in C major, C# only
    // in D major; rows are shaded one pixel in from their edges.
    const struct {
        int32 mode;
        int32 rangeStart;
        int32 x, y;
        bool shaded;
    } cases[] = {
        {1, 0, 50, 95, true},   {1, 0, 50, 90, false}, {1, 0, 50, 99, false},
        {1, 0, 200, 95, false}, {1, 0, 50, 85, false}, {1, 0, 200, 85, true},
        {1, 0, 0, 95, false},   {2, 0, 50, 95, false}, {2, 0, 50, 85, true},
        {2, 0, 200, 95, true},  {1, 100, 50, 95, false}, // no range holds the start tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode * 100000 + c.x * 1000 + c.y);
        auto editor = Editor(kEditorShadesByScale);
        editor->SetBackgroundShadingMode(c.mode);
        // The second argument is a length, so the range ends at tick 512 whatever its start.
        // Starting at 100 leaves tick 0 in no range, and then x 50 stays plain although its tick,
        // 200, lies inside this one.
        editor->AddScaleRange(c.rangeStart, 512 - c.rangeStart, &cMajor);
        editor->AddScaleRange(512, 4096, &dMajor);
        PBitmap surface = MakeSurface(400, 200);
        editor->Draw(&surface);
        EXPECT_EQ(surface.PixelAt(c.x, c.y), c.shaded ? kShadedKey : kWorkspace);
    }
}

// With no shading mode or scale range set, a line in the shaded colour marks the top pixel of each
// row whose upper neighbour is a white key. A black key above needs no line.
TEST_F(PhraseEditorDrawingTest, KeySeparatorLinesWithoutScaleShading)
{
    auto editor = Editor(kEditorShadesByScale);
    PBitmap surface = MakeSurface(400, 200);
    editor->Draw(&surface);
    EXPECT_EQ(surface.PixelAt(100, 50), kShadedKey); // E: F above is white
    EXPECT_EQ(surface.PixelAt(100, 80), kShadedKey); // C#: D above is white
    EXPECT_EQ(surface.PixelAt(100, 90), kWorkspace); // C: C# above is black
    EXPECT_EQ(surface.PixelAt(100, 55), kWorkspace);
}

// Chord tones at their own pitches and the same tones in other octaves get different colours, with
// the root set apart in both. For example 72 is the root an octave up, 55 the G below the chord,
// and 62 is no chord tone and stays plain.
TEST_F(PhraseEditorDrawingTest, ChordRowsColourTheChordTones)
{
    auto editor = Editor();
    editor->SetFrame(PRect{0, 0, 400, 300});
    editor->SetShownRange(50, 79); // the row of p starts at 300 - (p - 49) x 10
    editor->SetShadeChordNotes(1);
    Scale major;
    major.SetToMajor();
    BasicChord chord;
    chord.ResetToMajor(); // C E G from 60
    editor->AddChordRange(0, 1024, &chord, major);
    PBitmap surface = MakeSurface(400, 300);
    editor->Draw(&surface);
    const struct {
        int32 pitch;
        uint32 color;
    } cases[] = {
        {60, kChordRoot},           {64, kChordNote}, {67, kChordNote},
        {72, kChordRootTransposed}, {55, kChordNoteTransposed},
        {76, kChordNoteTransposed}, {62, kWorkspace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        const int32 top = 300 - (c.pitch - 49) * 10;
        EXPECT_EQ(surface.PixelAt(100, top + 5), c.color);
        EXPECT_EQ(surface.PixelAt(100, top), kWorkspace); // one pixel in from the row's edges
    }
}

// Notes on a track are read under the song's lock, which Draw takes and gives back itself. When
// the lock is refused, Draw still paints the background and leaves the notes out instead of
// waiting or failing.
TEST_F(PhraseEditorDrawingTest, TracksAreDrawnUnderTheirSongLock)
{
    Song song;
    Track* track = AddSongTrack(song);
    PhraseInstance* instance = PlaceOnTrack(track, MakeInstance(0, 1024));
    AddNote(instance->workingNotes, 0, 256, 60);
    auto editor = Editor();
    editor->ShowTrack(track);

    PBitmap drawn = MakeSurface(400, 200);
    editor->Draw(&drawn);
    EXPECT_EQ(drawn.PixelAt(30, 95), kBlock);
    EXPECT_FALSE(song.GetLock().IsLockedByCurrentThread());

    song.GetLock().SetGate(0xFFFFFFF0); // torn down by another thread: refused
    PBitmap refused = MakeSurface(400, 200);
    editor->Draw(&refused);
    EXPECT_EQ(refused.PixelAt(30, 95), kWorkspace);
    // Opens the gate again before the song and the editor go out of scope, so that nothing in
    // their destruction meets a refused lock.
    song.GetLock().SetGate(0);
}

// The content starts at -100 + 72 = -28. An unpinned key column has scrolled out of view, so the
// note shows at x 40; a pinned one stays over the first 72 visible pixels and covers it. At x 100,
// right of the column, the note shows either way.
TEST_F(PhraseEditorDrawingTest, APinnedKeyColumnHidesNotesScrolledUnderIt)
{
    const struct {
        EditingFlags2 flags;
        uint32 underColumn;
    } cases[] = {
        {kEditorShowsKeys, kBlock},
        {kEditorShowsKeys | kEditorPinnedKeys, 0xffffffff}, // the white key of C
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        UIElement parent;
        parent.SetFrame(PRect{0, 0, 400, 200});
        auto* editor = new PhraseEditorElement2(nullptr, c.flags, kEditingModeMain);
        parent.AddChild(editor);
        editor->SetFrame(PRect{-100, 0, 400, 200}); // scrolled 100 pixels left
        editor->SetKeyColumnWidth(72);
        editor->SetTickRange(0, 1024);
        editor->SetHorizontalZoom(64);
        editor->SetRowHeight(10);
        editor->SetShownRange(50, 69);
        editor->SetNoteColorMode(11);
        auto instance = MakeInstance(0, 1024);
        AddNote(instance->workingNotes, 0, 1024, 60); // from x -28
        editor->AddPhraseInstance(instance.get());
        PBitmap surface = MakeSurface(400, 200);
        editor->Draw(&surface);
        EXPECT_EQ(surface.PixelAt(40, 95), c.underColumn);
        EXPECT_EQ(surface.PixelAt(100, 95), kBlock);
    }
}

} // namespace
