// The timing editor: its size and geometry per signature, the handles' hit test and pixels,
// the offset texts, drags and resets through the window's event road, hovering, the presets
// corner with the preset menu, and presets saved, read back and refused.
#include "editor/harmony/UITimingEditor.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "database/GenericPresetDB.h"
#include "framework/PBuffer.h"
#include "framework/PTime.h"
#include "framework/Status.h"
#include "tests/editor/DragEnds.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"

namespace {

using Log = std::vector<std::string>;

// "4/4 0 256 512 768 1024": the signature and the positions it uses.
std::string TimingText(const BeatTiming& timing)
{
    const int32 n = timing.signature.numerator;
    std::string text = std::to_string(n) + "/" + std::to_string(timing.signature.denominator);
    for (int32 i = 0; n >= 1 && n <= 16 && i <= n; i++)
        text += " " + std::to_string(timing.positions[i]);
    return text;
}

BeatTiming Timing(Signature signature, std::vector<int32> moved = {})
{
    BeatTiming timing;
    timing.signature = signature;
    timing.Reset();
    for (size_t i = 0; i < moved.size(); i++)
        timing.positions[i] = moved[i];
    return timing;
}

// A 'Tmng' chunk as a preset file holds it, byte by byte.
std::vector<uint8> Chunk(uint32 signatureWord, const std::vector<int32>& positions,
                         std::vector<uint8> head = {'g', 'n', 'm', 'T', 0x01, 0x00})
{
    std::vector<uint8> bytes = head;
    auto add = [&bytes](uint32 value) {
        for (int32 shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8(value >> shift));
    };
    add(signatureWord);
    for (const int32 position : positions)
        add(uint32(position));
    return bytes;
}

// Preset bytes as the store holds them: exactly these, read from position 0.
PBuffer BufferOf(const std::vector<uint8>& bytes)
{
    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    return PBuffer(view);
}

std::vector<uint8> BytesOf(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

struct PresetFolder {
    PresetFolder()
    {
        char pattern[] = "/tmp/kestrova-timing-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~PresetFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name, const std::vector<uint8>& bytes)
    {
        FILE* file = std::fopen((path + "/" + name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::vector<uint8> Read(const std::string& name)
    {
        std::vector<uint8> bytes;
        FILE* file = std::fopen((path + "/" + name).c_str(), "rb");
        if (file == nullptr)
            return bytes;
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            bytes.push_back(uint8(c));
        std::fclose(file);
        return bytes;
    }
    std::string path;
};

// The layers and menus use the process-wide font manager with the faces start-up loads; each
// test that opens one counts itself in, so the last one out takes the manager away again.
struct FontManagerScope {
    FontManagerScope()
    {
        PFontManager* manager = PFontManager::AddUnitReference();
        manager->LoadEmbeddedFonts();
        manager->RegisterFontFiles("system", "Roboto");
    }
    ~FontManagerScope() { PFontManager::RemoveUnitReference(); }
};

struct ColorManagerScope {
    ColorManagerScope() : manager(UIColorManager::Acquire(nullptr)) {}
    ~ColorManagerScope() { UIColorManager::Release(); }
    uint32 Color(uint32 id) const { return manager->GetColor(id); }
    UIColorManager* manager;
};

// The first element below `element` (itself included) that is a T and satisfies `test`.
template <typename T>
T* FindIn(
    UIElement* element, const std::function<bool(T*)>& test = [](T*) { return true; })
{
    if (element == nullptr)
        return nullptr;
    if (T* found = dynamic_cast<T*>(element); found != nullptr && test(found))
        return found;
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (T* found = FindIn<T>(element->ChildAt(i), test))
            return found;
    return nullptr;
}

// An editor 800 px wide at (10, 20) in a scripted window, every report logged as
// "<callback> <timing>". The clock stands still (the message layers' fades wait).
struct EditorFixture {
    static constexpr float kLeft = 10;
    static constexpr float kTop = 20;
    static constexpr float kWidth = 800;

    explicit EditorFixture(const BeatTiming& timing = Timing(Signature(4, 4)), float tempo = 120,
                           GenericPresetDB* presets = nullptr, float width = kWidth)
        : useClock(&clock), window(new TestPlatformWindow(900, 300))
    {
        window->SetRootElement(new UIElement(kLayoutLeaf, "root"), true, false);
        editor = Adopt(window->RootElement(), new UITimingEditor(timing, tempo, presets));
        editor->ComputePreferredSize();
        editor->SetFrame(PRect{kLeft, kTop, kLeft + width, kTop + editor->PreferredHeight()});
        editor->TimingEditBegins = [this](BeatTiming t) { Note("begins", t); };
        editor->TimingChanged = [this](BeatTiming t) { Note("changed", t); };
        editor->TimingCommitted = [this](BeatTiming t) { Note("committed", t); };
    }
    ~EditorFixture()
    {
        clock.SetAdvanceOnSleep(true);
        window.reset();
    }
    void Note(const char* what, const BeatTiming& timing)
    {
        log.push_back(std::string(what) + " " + TimingText(timing));
        if (onReport)
            onReport();
    }
    void Press(PPoint at, int32 buttons = 1, int32 modifiers = 0)
    {
        MouseButtonEvent press{int32(at.x), int32(at.y), 1, buttons, modifiers};
        window->HandleMouseButton(&press);
        MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    // A press at `from`, a motion event to each x in turn, released at the last; the press
    // returns with the pointer held, and each motion is handled before the next is sent.
    void Drag(PPoint from, const std::vector<float>& xs)
    {
        SendPress(window.get(), from);
        PPoint at = from;
        for (const float x : xs) {
            at.x = x;
            SendMove(window.get(), at);
        }
        SendRelease(window.get(), at);
    }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UITimingEditor* editor = nullptr;
    Log log;
    std::function<void()> onReport;
};

} // namespace

TEST(UITimingEditorTest, RowsAndBarWidthFollowTheSignature)
{
    // The interface font is 12 px: rows are floor(96 / beats) within 12..19 px, and one bar
    // of beats x quarter notes per beat spans the 700 px.
    const struct {
        int8 numerator, denominator;
        int32 beats;
        float rowHeight;
        float pixelsPerQuarter;
    } cases[] = {
        {4, 4, 4, 19, 175},    {7, 8, 7, 13, 200},         {3, 2, 3, 19, 700.0f / 6},
        {16, 16, 16, 12, 175}, {6, 16, 6, 16, 700 / 1.5f}, {2, 1, 2, 19, 87.5f},
        {4, 3, 4, 19, 175},    {1, 4, 1, 19, 700},         {12, 8, 12, 12, 700.0f / 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        EditorFixture f(Timing(Signature(c.numerator, c.denominator)), 120, nullptr, 700);
        EXPECT_EQ(f.editor->BeatCount(), c.beats);
        EXPECT_EQ(f.editor->RowHeight(), c.rowHeight);
        EXPECT_EQ(f.editor->PreferredHeight(), c.beats * c.rowHeight);
        EXPECT_EQ(f.editor->MinHeight(), c.beats * c.rowHeight);
        EXPECT_EQ(f.editor->MaxHeight(), c.beats * c.rowHeight);
        EXPECT_EQ(f.editor->PreferredWidth(), 800);
        EXPECT_FLOAT_EQ(f.editor->PixelsPerQuarter(), c.pixelsPerQuarter);
        EXPECT_EQ(f.editor->TickToX(0), EditorFixture::kLeft);
    }
}

TEST(UITimingEditorTest, HandlesClimbFromTheBottomLeftAndHitOnlyTheirDiamond)
{
    // 4/4 over 800 px: 200 px a beat, rows of 19 px from y 20; beat 1 at x 210 in row 58..76,
    // beat 2 at 410 in row 39..57, beat 3 at 610 in the top row; the bottom row is the bar
    // start's, which has no handle. Half a row (9 px) each side of the line, the left edge
    // inside.
    EditorFixture f;
    const struct {
        float x, y;
        int32 beat;
    } cases[] = {
        {210, 60, 1},  {201, 58, 1},  {218, 76, 1},  {200, 60, -1}, {219, 60, -1}, {210, 77, -1},
        {410, 39, 2},  {410, 57, 2},  {410, 58, -1}, {410, 38, -1}, {610, 20, 3},  {610, 38, 3},
        {610, 39, -1}, {210, 45, -1}, {10, 90, -1},  {809, 20, -1}, {11, 21, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.x)) + "," + std::to_string(int(c.y)));
        EXPECT_EQ(f.editor->HitTestBeat(PPoint{c.x, c.y}), c.beat);
    }
    EXPECT_EQ(f.editor->RowRect(1).top, 58);
    EXPECT_EQ(f.editor->RowRect(3).top, 20);
}

TEST(UITimingEditorTest, NumeratorsOutsideOneToSixteenShowOneBeatWithoutHandles)
{
    // A 0/0 signature comes from a MIDI file with a denominator exponent of 8; numerators past
    // 16 and negative bytes from any outside signature. None may divide by zero or reach past
    // the 17 positions: each shows one column and nothing reacts to the pointer.
    const Signature signatures[] = {Signature(1, 4),  Signature(0, 0),  Signature(0, 4),
                                    Signature(17, 4), Signature(-1, 4), Signature(127, 8)};
    for (const Signature& signature : signatures) {
        SCOPED_TRACE(std::to_string(signature.numerator) + "/" +
                     std::to_string(signature.denominator));
        EditorFixture f(Timing(signature));
        EXPECT_EQ(f.editor->BeatCount(), 1);
        EXPECT_EQ(f.editor->PreferredHeight(), 19);
        EXPECT_GT(f.editor->PixelsPerQuarter(), 0);
        PBitmap target(PRect{0, 0, 900, 300});
        target.clip = PRect{0, 0, 900, 300};
        f.editor->Draw(&target);
        for (float x = 0; x < 900; x += 3) {
            for (float y = 20; y < 40; y += 2) {
                ASSERT_EQ(f.editor->HitTestBeat(PPoint{x, y}), -1);
                f.editor->MouseDown(PPoint{x, y}, 2, 1, 0);
            }
        }
        EXPECT_TRUE(f.log.empty());
        EXPECT_TRUE(f.editor->OffsetLabel(1).IsEmpty());
        f.editor->GetPopUpHelp(PPoint{100, 30});
        EXPECT_STREQ(f.editor->PopUpHelp().String(),
                     "Drag the beats to change timing.\nRight-click to reset head position.\n");
    }
}

TEST(UITimingEditorTest, SetSignatureSpacesTheBeatsAgainWithoutReporting)
{
    EditorFixture f(Timing(Signature(4, 4), {0, 300, 600, 700, 1024}));
    f.editor->SetSignature(Signature(4, 4)); // what a preset's own signature brings back
    EXPECT_EQ(TimingText(f.editor->Timing()), "4/4 0 300 600 700 1024");
    f.editor->SetSignature(Signature(3, 8));
    EXPECT_EQ(TimingText(f.editor->Timing()), "3/8 0 128 256 384");
    EXPECT_EQ(f.editor->BeatCount(), 3);
    EXPECT_EQ(f.editor->RowHeight(), 19);
    f.editor->SetSignature(Signature(0, 0));
    EXPECT_EQ(f.editor->BeatCount(), 1);
    EXPECT_TRUE(f.log.empty());
}

TEST(UITimingEditorTest, HandlesLinesAndPresetsSquareAsDrawn)
{
    // 4/4 over 800 px at (0, 0): rows of 19 px, half 9. Beat 1 on the grid at x 200 (row
    // 38..56), beat 2 moved to tick 576 (x 450, row 19..37), beat 3 hovered (x 600, top row).
    ColorManagerScope colors;
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    BeatTiming timing = Timing(Signature(4, 4), {0, 256, 576, 768, 1024});
    UITimingEditor editor(timing, 120, &store);
    editor.ComputePreferredSize();
    editor.SetFrame(PRect{0, 0, 800, editor.PreferredHeight()});
    editor.MouseMoved(PPoint{600, 5}, kTransitEntered, nullptr);
    ASSERT_TRUE(editor.IsBeatHovered(3));
    PBitmap target(PRect{0, 0, 800, 76});
    target.clip = PRect{0, 0, 800, 76};
    editor.Draw(&target);

    const uint32 background = colors.Color(0xF00218);
    const uint32 grid = colors.Color(0xF0013C);
    const uint32 accent = colors.Color(0xF10000);
    const uint32 handle = colors.Color(0xA00000);
    const uint32 hovered = colors.Color(0xF10000);
    const struct {
        int32 x, y;
        uint32 color;
        const char* what;
    } cases[] = {
        {100, 5, background, "background"},
        {0, 30, grid, "bar start"},
        {400, 5, grid, "grid line of the moved beat"},
        {799, 30, grid, "right edge"},
        {450, 70, accent, "moved beat's line, full height"},
        {201, 38, handle, "tip right of the line"},
        {199, 38, handle, "tip left of the line"},
        {202, 38, background, "beside the tip"},
        {198, 38, background, "beside the tip, left"},
        {209, 46, handle, "widest run, right end"},
        {191, 46, handle, "widest run, left end"},
        {210, 46, background, "past the widest run"},
        {190, 46, background, "before the widest run"},
        {209, 48, handle, "lower half, widest"},
        {201, 56, handle, "bottom tip"},
        {200, 46, grid, "centre column left to the line"},
        {451, 19, handle, "moved handle"},
        {450, 19, accent, "moved handle's centre column"},
        {601, 0, hovered, "hovered handle"},
        {599, 18, hovered, "hovered handle, bottom tip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(target.PixelAt(c.x, c.y), c.color);
    }
    int32 iconPixels = 0;
    const PRect corner = editor.PresetCorner();
    for (int32 y = int32(corner.top); y < int32(corner.bottom); y++)
        for (int32 x = int32(corner.left); x < int32(corner.right) - 1; x++)
            iconPixels += target.PixelAt(x, y) != background ? 1 : 0;
    EXPECT_GT(iconPixels, 0);
}

TEST(UITimingEditorTest, OffsetTextsAndPopUpHelp)
{
    // Beat 2 of 4/4 at x 410 (+ the offset) in the row 39..57. The label gives the signed
    // offset, the help its size and a direction word; milliseconds need a tempo above 0.
    const struct {
        float tempo;
        int32 position;
        const char* label;
        const char* help;
    } cases[] = {
        {120, 576, "+64/1024 (+125 ms)", "Position 2/4: 64/1024th (+125 ms) later"},
        {120, 448, "-64/1024 (-125 ms)", "Position 2/4: 64/1024th (+125 ms) earlier"},
        {0, 576, "+64/1024", "Position 2/4: 64/1024th later"},
        {-5, 448, "-64/1024", "Position 2/4: 64/1024th earlier"},
        {90, 515, "+3/1024 (+8 ms)", "Position 2/4: 3/1024th (+8 ms) later"},
        {120, 512, "", "Position 2/4: exactly on grid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EditorFixture f(Timing(Signature(4, 4), {0, 256, c.position}), c.tempo);
        EXPECT_STREQ(f.editor->OffsetLabel(2).String(), c.label);
        f.editor->GetPopUpHelp(PPoint{f.editor->TickToX(c.position), 45});
        EXPECT_STREQ(f.editor->PopUpHelp().String(), c.help);
    }

    // The help counts beats from 0, so the second beat of 6/8 is position 1.
    EditorFixture eighths(Timing(Signature(6, 8)));
    eighths.editor->GetPopUpHelp(
        PPoint{eighths.editor->TickToX(128), eighths.editor->RowRect(1).top});
    EXPECT_STREQ(eighths.editor->PopUpHelp().String(), "Position 1/8: exactly on grid");

    // Positions from a file may lie anywhere an int32 reaches.
    EditorFixture far(Timing(Signature(4, 4), {0, INT32_MIN, INT32_MAX}), 0);
    EXPECT_STREQ(far.editor->OffsetLabel(1).String(), "-2147483904/1024");
    EXPECT_STREQ(far.editor->OffsetLabel(2).String(), "+2147483135/1024");
    PBitmap target(PRect{0, 0, 900, 300});
    target.clip = PRect{0, 0, 900, 300};
    far.editor->Draw(&target);
}

TEST(UITimingEditorTest, HelpOverThePresetsSquare)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    EditorFixture with(Timing(Signature(4, 4)), 120, &store);
    const PRect corner = with.editor->PresetCorner();
    with.editor->GetPopUpHelp(PPoint{corner.right - 1, corner.bottom - 1});
    EXPECT_STREQ(with.editor->PopUpHelp().String(), "Click to save and load timing presets.\n");
    EXPECT_EQ(corner.right, EditorFixture::kLeft + EditorFixture::kWidth);
    EXPECT_EQ(corner.Width(), with.editor->cornerSize);

    EditorFixture without;
    EXPECT_FALSE(without.editor->PresetCorner().IsValid());
    without.editor->GetPopUpHelp(PPoint{809, 95});
    EXPECT_STREQ(without.editor->PopUpHelp().String(),
                 "Drag the beats to change timing.\nRight-click to reset head position.\n");
}

TEST(UITimingEditorTest, DragsFollowThePointerUpToTheNeighbours)
{
    // 4/4: beat 2 at x 410 between beat 1 (x 210) and beat 3 (x 610); its row is 39..57. The
    // beat lands at (x - 10 - grab) / 200 x 256, the grab being where on the handle the press
    // was. Pointer positions past a neighbour's line are ignored, and the beat never passes
    // a neighbour, even with a grab or where the pixel grid rounds (7/8: 228.57 px a quarter
    // note; beat 2 at x 239, beat 1 at x 124).
    const struct {
        const char* what;
        Signature signature;
        PPoint press;
        std::vector<float> moves;
        Log log;
    } cases[] = {
        {"grabbed 2 px right of the line",
         Signature(4, 4),
         {412, 45},
         {462},
         {"begins 4/4 0 256 512 768 1024", "changed 4/4 0 256 576 768 1024",
          "committed 4/4 0 256 576 768 1024"}},
        {"up to the next beat, not past its line",
         Signature(4, 4),
         {410, 45},
         {610, 611},
         {"begins 4/4 0 256 512 768 1024", "changed 4/4 0 256 768 768 1024",
          "committed 4/4 0 256 768 768 1024"}},
        {"a grab does not carry it past",
         Signature(4, 4),
         {405, 50},
         {610},
         {"begins 4/4 0 256 512 768 1024", "changed 4/4 0 256 768 768 1024",
          "committed 4/4 0 256 768 768 1024"}},
        {"back to the previous beat",
         Signature(4, 4),
         {410, 45},
         {209, 210},
         {"begins 4/4 0 256 512 768 1024", "changed 4/4 0 256 256 768 1024",
          "committed 4/4 0 256 256 768 1024"}},
        {"released where it started",
         Signature(4, 4),
         {410, 45},
         {},
         {"begins 4/4 0 256 512 768 1024", "committed 4/4 0 256 512 768 1024"}},
        {"rounding stops at the previous beat",
         Signature(7, 8),
         {239, 78},
         {124},
         {"begins 7/8 0 128 256 384 512 640 768 896", "changed 7/8 0 128 128 384 512 640 768 896",
          "committed 7/8 0 128 128 384 512 640 768 896"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorFixture f(Timing(c.signature));
        std::vector<int32> dragged;
        f.onReport = [&f, &dragged] { dragged.push_back(f.editor->DraggedBeat()); };
        f.Drag(c.press, c.moves);
        EXPECT_EQ(f.log, c.log);
        EXPECT_EQ(dragged.front(), 2);
        EXPECT_EQ(dragged.back(), -1) << "not dragging once it commits";
        ASSERT_EQ(f.window->cursors.size(), 2u);
        EXPECT_EQ(f.window->cursors.front(), UICursor::ForShape(CursorSizeWE));
        EXPECT_EQ(f.window->cursors.back(), UICursor::ForShape(CursorArrow));
        EXPECT_FALSE(f.window->HasPointerCapture());
    }
}

// The handle's drag as the window holds it: the press returns with the pointer captured, and
// every end of the drag (not the release alone) commits what the last motion left, once.
TEST(UITimingEditorTest, EveryEndOfAHandlesDragCommitsItsLastStepOnce)
{
    for (const DragEndCase& e : DragEnds()) {
        SCOPED_TRACE(e.name);
        EditorFixture f;
        SendPress(f.window.get(), PPoint{412, 45});
        ASSERT_TRUE(f.window->HasPointerCapture());
        EXPECT_EQ(f.editor->DraggedBeat(), 2);
        SendMove(f.window.get(), PPoint{462, 45});
        EXPECT_EQ(f.log.back(), "changed 4/4 0 256 576 768 1024");
        e.end(f.window.get(), PPoint{462, 45});
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(f.log, (Log{"begins 4/4 0 256 512 768 1024", "changed 4/4 0 256 576 768 1024",
                              "committed 4/4 0 256 576 768 1024"}));
        EXPECT_EQ(f.editor->DraggedBeat(), -1);
        EXPECT_EQ(f.window->cursors.back(), UICursor::ForShape(CursorArrow));
        SendMove(f.window.get(), PPoint{500, 45}); // nothing follows the pointer now
        SendRelease(f.window.get(), PPoint{500, 45});
        EXPECT_EQ(f.log.size(), 3u);
    }
}

TEST(UITimingEditorTest, TheDraggedHandleIsDrawnInTheAccentColour)
{
    ColorManagerScope colors;
    EditorFixture f;
    std::vector<uint32> tips;
    f.onReport = [&f, &tips] {
        PBitmap target(PRect{0, 0, 900, 300});
        target.clip = PRect{0, 0, 900, 300};
        f.editor->Draw(&target);
        const PRect row = f.editor->RowRect(2);
        tips.push_back(target.PixelAt(int32(f.editor->TickToX(f.editor->Timing().positions[2])) + 1,
                                      int32(row.top)));
    };
    f.Drag(PPoint{410, 45}, {430});
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(tips[0], colors.Color(0xF10000));
    EXPECT_EQ(tips[1], colors.Color(0xF10000));
    EXPECT_EQ(tips[2], colors.Color(0xA00000)) << "committed: an ordinary handle again";
}

TEST(UITimingEditorTest, OtherButtonsAndCtrlPutTheBeatBackAndCommitAtOnce)
{
    const struct {
        int32 buttons, modifiers;
        int32 position;
    } cases[] = {
        {2, 0, 600},
        {1, kModifierControl, 600},
        {2, kModifierControl, 600},
        {2, 0, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + std::to_string(c.modifiers) + " " +
                     std::to_string(c.position));
        EditorFixture f(Timing(Signature(4, 4), {0, 256, c.position}));
        const PPoint handle{f.editor->TickToX(c.position), 45};
        f.editor->MouseMoved(handle, kTransitEntered, nullptr);
        ASSERT_TRUE(f.editor->IsBeatHovered(2));
        f.Press(handle, c.buttons, c.modifiers);
        const std::string moved = "4/4 0 256 " + std::to_string(c.position) + " 768 1024";
        EXPECT_EQ(f.log, (Log{"begins " + moved, "changed 4/4 0 256 512 768 1024",
                              "committed 4/4 0 256 512 768 1024"}));
        EXPECT_FALSE(f.editor->IsBeatHovered(2));
        EXPECT_TRUE(f.window->cursors.empty());
    }
}

TEST(UITimingEditorTest, HoverFollowsTheHandlesAndThePresetsSquare)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    EditorFixture f(Timing(Signature(4, 4)), 120, &store);
    const PRect corner = f.editor->PresetCorner();
    const struct {
        int32 x, y;
        int32 beat; // the only hovered beat, -1 none
        bool corner;
    } moves[] = {
        {210, 60, 1, false},
        {410, 45, 2, false},
        {411, 46, 2, false},
        {300, 45, -1, false},
        {int32(corner.left), int32(corner.top), -1, true},
        {610, 30, 3, false},
        {850, 200, -1, false}, // off the editor: it is left
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
        f.window->HandleMouseMove(m.x, m.y, nullptr);
        for (int32 beat = 0; beat <= 16; beat++)
            EXPECT_EQ(f.editor->IsBeatHovered(beat), beat == m.beat) << beat;
        EXPECT_EQ(f.editor->IsCornerHovered(), m.corner);
    }
    EXPECT_TRUE(f.log.empty());
}

TEST(UITimingEditorTest, ThePresetsSquareOpensTheMenuWhoseChoiceLoadsThePreset)
{
    FontManagerScope fonts;
    PresetFolder folder;
    folder.Write("Swing.qvTIME", Chunk(0x01000403, {0, 300, 512, 768}));
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    EditorFixture f(Timing(Signature(4, 4)), 120, &store);
    const PRect corner = f.editor->PresetCorner();
    f.Press(PPoint{corner.right - 2, corner.bottom - 2});
    ASSERT_EQ(f.window->CountLayers(), 1);
    EXPECT_TRUE(f.editor->IsPresetPanelOpen());
    EXPECT_TRUE(f.log.empty());
    UIElement* menu = f.window->LayerAt(0)->element;
    EXPECT_NE(FindIn<UIString>(menu,
                               [](UIString* s) {
                                   return std::string(s->Text().String()) == "Saved timing phrases";
                               }),
              nullptr);

    // The preset brings its own signature: three beats now, and the menu stays open.
    UIURLString* swing = FindIn<UIURLString>(
        menu, [](UIURLString* s) { return std::string(s->Caption()->Text().String()) == "Swing"; });
    ASSERT_NE(swing, nullptr);
    swing->MouseDown(PPoint{swing->Frame().left + 1, swing->Frame().top + 1}, 1, 1, 0);
    EXPECT_EQ(f.log, (Log{"begins 4/4 0 256 512 768 1024", "changed 3/4 0 300 512 768",
                          "committed 3/4 0 300 512 768"}));
    EXPECT_EQ(f.editor->BeatCount(), 3);
    EXPECT_EQ(f.editor->RowHeight(), 19);
    EXPECT_EQ(f.window->CountLayers(), 1);

    f.window->CloseTopModalLayer();
    EXPECT_EQ(f.window->CountLayers(), 0);
    EXPECT_FALSE(f.editor->IsPresetPanelOpen());

    // A name the store does not hold does nothing.
    f.log.clear();
    EXPECT_FALSE(f.editor->LoadPreset(PString(""), PString("Gone")));
    EXPECT_TRUE(f.log.empty());
}

TEST(UITimingEditorTest, SavedPresetsReadBackTheSame)
{
    FontManagerScope fonts;
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    EditorFixture f(Timing(Signature(3, 4), {0, 300, 512, 768}), 120, &store);
    const PRect corner = f.editor->PresetCorner();
    f.Press(PPoint{corner.left + 1, corner.top + 1});
    ASSERT_EQ(f.window->CountLayers(), 1);
    UIElement* menu = f.window->LayerAt(0)->element;
    auto* field = FindIn<UITextControl>(menu);
    ASSERT_NE(field, nullptr);
    field->SetText("Groove");
    auto* save = dynamic_cast<UIButton*>(field->Parent()->ChildAt(0));
    ASSERT_NE(save, nullptr);
    save->SetFrame(PRect{0, 0, 40, 20});
    save->MouseDown(PPoint{5, 5}, 1, 1, 0);
    save->MouseUp(PPoint{5, 5});

    // tag "gnmT", version 1, 3 | 4 << 8 | 0x01000000, four positions, little-endian
    const std::vector<uint8> expected = {
        'g',  'n',  'm',  'T',  0x01, 0x00, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
    };
    EXPECT_EQ(folder.Read("Groove.qvTIME"), expected);
    EXPECT_EQ(f.window->CountLayers(), 0) << "saving closes the menu";
    EXPECT_FALSE(f.editor->IsPresetPanelOpen());
    EXPECT_TRUE(f.log.empty());

    GenericPresetDB reread(folder.path.c_str(), "qvTIME");
    EditorFixture other(Timing(Signature(4, 4)), 120, &reread);
    other.editor->LoadPreset(PString(""), PString("Groove"));
    EXPECT_EQ(TimingText(other.editor->Timing()), "3/4 0 300 512 768");
    PBuffer again;
    other.editor->SavePreset(again);
    EXPECT_EQ(BytesOf(again), expected);
    // Loading twice reads the preset from its start again.
    other.log.clear();
    other.editor->LoadPreset(PString(""), PString("Groove"));
    EXPECT_EQ(other.log.back(), "committed 3/4 0 300 512 768");
}

TEST(UITimingEditorTest, RefusedPresetsShowTheMessageAndChangeNothing)
{
    FontManagerScope fonts;
    const std::vector<uint8> even = Chunk(0x01000404, {0, 256, 512, 768, 1024});
    const struct {
        const char* what;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty", {}},
        {"wrong tag", Chunk(0x01000404, {0, 256, 512, 768, 1024}, {'g', 'n', 'm', 'X', 1, 0})},
        {"version 2", Chunk(0x01000404, {0, 256, 512, 768, 1024}, {'g', 'n', 'm', 'T', 2, 0})},
        {"no marker byte", Chunk(0x00000404, {0, 256, 512, 768, 1024})},
        {"marker 2", Chunk(0x02000404, {0, 256, 512, 768, 1024})},
        {"numerator 0", Chunk(0x01000400, {0})},
        {"numerator 0 over 0", Chunk(0x01000000, {0})},
        {"numerator 17", Chunk(0x01000411, std::vector<int32>(18, 0))},
        {"numerator byte 255", Chunk(0x010004FF, std::vector<int32>(256, 0))},
        {"a position short", Chunk(0x01000404, {0, 256, 512, 768})},
        {"header only", std::vector<uint8>(even.begin(), even.begin() + 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BeatTiming start = Timing(Signature(4, 4), {0, 256, 600});
        EditorFixture f(start);
        PBuffer data = BufferOf(c.bytes);
        EXPECT_EQ(f.editor->ApplyPreset(data), kFailed);
        EXPECT_EQ(f.log, (Log{"begins 4/4 0 256 600 768 1024"})) << "no change, no commit";
        EXPECT_EQ(TimingText(f.editor->Timing()), TimingText(start));
        ASSERT_EQ(f.window->CountLayers(), 1) << "the centred message";
        const UIString* text = FindIn<UIString>(f.window->LayerAt(0)->element);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->Text().String(), "Saved timing preset could not be loaded.");
    }

    // Every cut of a good preset is refused and leaves the timing and the read position.
    for (size_t size = 0; size < even.size(); size++) {
        SCOPED_TRACE(size);
        BeatTiming timing = Timing(Signature(3, 8));
        PBuffer data = BufferOf(std::vector<uint8>(even.begin(), even.begin() + long(size)));
        EXPECT_EQ(ReadTimingPreset(data, timing), kFailed);
        EXPECT_EQ(data.Position(), 0);
        EXPECT_EQ(TimingText(timing), "3/8 0 128 256 384");
    }
    // Bytes after a whole chunk are no part of it.
    std::vector<uint8> longer = Chunk(0x01000801, {0, 100});
    longer.push_back(0xEE);
    PBuffer data = BufferOf(longer);
    BeatTiming timing;
    EXPECT_EQ(ReadTimingPreset(data, timing), kOK);
    EXPECT_EQ(TimingText(timing), "1/8 0 100");
    EXPECT_EQ(data.Position(), 18);
}

TEST(UITimingEditorTest, AnOwnerDeletingTheEditorMidEditEndsTheEdit)
{
    // The option panels are rebuilt from the owner's callbacks; the editor must not touch
    // itself once that has deleted it.
    for (const bool drag : {true, false}) {
        SCOPED_TRACE(drag ? "drag" : "preset");
        EditorFixture f;
        f.onReport = [&f] {
            if (f.log.back().rfind("changed", 0) == 0 && f.editor != nullptr) {
                f.window->RootElement()->RemoveChild(f.editor);
                delete f.editor;
                f.editor = nullptr;
            }
        };
        if (drag) {
            f.Drag(PPoint{410, 45}, {430, 450, 470});
        } else {
            PBuffer data = BufferOf(Chunk(0x01000402, {0, 300, 512}));
            UITimingEditor* editor = f.editor;
            EXPECT_EQ(editor->ApplyPreset(data), kOK);
        }
        ASSERT_EQ(f.log.size(), 2u);
        EXPECT_EQ(f.log[0].rfind("begins", 0), 0u);
        EXPECT_EQ(f.log[1].rfind("changed", 0), 0u);
        EXPECT_FALSE(f.window->HasPointerCapture());
    }
}
