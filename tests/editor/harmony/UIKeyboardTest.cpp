// The on-screen keyboard: geometry from the key height, the range, key colours and the
// black keys' bevel, and what clicks and the wheel do on a read-only and an editable one.
#include "editor/harmony/UIKeyboard.h"

#include <gtest/gtest.h>

#include "HarmonyTestSupport.h"
#include "ui/core/PBitmap.h"

namespace {

TEST(UIKeyboardTest, GeometryFollowsTheKeyHeight)
{
    const struct {
        int32 lowest, highest, height;
        int32 white, black, blackHit, width;
    } cases[] = {
        {0, 11, 36, 9, 6, 24, 63},   // one octave
        {0, 11, 48, 12, 9, 32, 84},  // W = H / 4, BW = 3 W / 4, BH = 2 H / 3
        {5, 30, 40, 10, 7, 26, 210}, // octaves 0..2 from the C below the lowest note
        {60, 60, 37, 9, 6, 24, 63},  // one note is still a whole octave
        {0, 127, 3, 0, 0, 2, 0},     // keys too thin to have a width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        UIKeyboard keyboard(c.lowest, c.highest, c.height, false);
        EXPECT_EQ(keyboard.WhiteKeyWidth(), c.white);
        EXPECT_EQ(keyboard.BlackKeyWidth(), c.black);
        EXPECT_EQ(keyboard.BlackKeyHitHeight(), c.blackHit);
        keyboard.ComputePreferredSize();
        EXPECT_EQ(keyboard.PreferredWidth(), std::max(c.width, 32)); // within the limits
        EXPECT_EQ(keyboard.Frame().Width(), keyboard.PreferredWidth());
    }
    UIKeyboard keyboard(0, 11, 36, false);
    EXPECT_STREQ(keyboard.Name(), "UIKeyboard");
    keyboard.SetFrame(PRect{10, 5, 11, 41});
    keyboard.SetKeyHeight(48);
    EXPECT_EQ(keyboard.Frame().left, 10);
    EXPECT_EQ(keyboard.Frame().right, 10 + 84);
}

TEST(UIKeyboardTest, RangeIsKeptInsideTheMidiNotes)
{
    const struct {
        int32 lowest, highest, keptLowest, keptHighest;
    } cases[] = {
        {-5, 200, 0, 127},
        {50, 10, 50, 50},
        {130, 140, 127, 127},
    };
    for (const auto& c : cases) {
        UIKeyboard keyboard(c.lowest, c.highest, 36, true);
        EXPECT_EQ(keyboard.Lowest(), c.keptLowest);
        EXPECT_EQ(keyboard.Highest(), c.keptHighest);
        keyboard.SetFrame(PRect{0, 0, 2000, 36});
        // The top key of the range can be hit and toggled without leaving the selection.
        PBitmap target(PRect{0, 0, 2000, 40});
        keyboard.Draw(&target);
        const int32 last = keyboard.NoteAt(PPoint{keyboard.PreferredWidth() - 1, 35});
        EXPECT_LE(last, 127);
    }
}

// A keyboard 0..11 with H = 36 (W 9, BW 6, black keys drawn 23 px high), drawn at (0, 0).
struct DrawnKeyboard {
    explicit DrawnKeyboard(int32 highest = 11) : keyboard(0, highest, 36, false)
    {
        keyboard.SetFrame(PRect{0, 0, 63, 36});
        keyboard.selectedWhiteColor = kSelectedWhite;
        keyboard.selectedBlackColor = kSelectedBlack;
        keyboard.rootWhiteColor = kRootWhite;
        keyboard.rootBlackColor = kRootBlack;
    }
    uint32 At(int32 x, int32 y)
    {
        if (!drawn) {
            target.FillRect(target.Frame(), kDrawStore, kBackground);
            keyboard.Draw(&target);
            drawn = true;
        }
        return target.PixelAt(x, y);
    }
    static constexpr uint32 kSelectedWhite = 0xFF112233;
    static constexpr uint32 kSelectedBlack = 0xFF445566;
    static constexpr uint32 kRootWhite = 0xFF778899;
    static constexpr uint32 kRootBlack = 0xFF102030;
    static constexpr uint32 kBackground = 0xFF00FF00;
    UIKeyboard keyboard;
    PBitmap target{PRect{0, 0, 70, 40}};
    bool drawn = false;
};

TEST(UIKeyboardTest, KeysTakeTheirStateColours)
{
    DrawnKeyboard d;
    d.keyboard.selection[0] = 1; // C
    d.keyboard.selection[1] = 1; // C sharp
    d.keyboard.selection[4] = 1; // E, also the root: the root colour wins
    d.keyboard.rootKey = 4;
    const struct {
        const char* what;
        int32 x, y;
        uint32 color;
    } cases[] = {
        {"selected white key C", 4, 30, DrawnKeyboard::kSelectedWhite},
        {"plain white key D", 13, 30, 0xFFFFFFFF},
        {"root white key E", 22, 30, DrawnKeyboard::kRootWhite},
        {"left edge line of D", 9, 30, UIKeyboard::kKeyLine},
        {"left edge line over the full height", 27, 35, UIKeyboard::kKeyLine},
        {"selected black key C sharp, left of its bevel", 6, 10, DrawnKeyboard::kSelectedBlack},
        {"plain black key D sharp, left of its bevel", 15, 10, 0xFF000000},
        {"plain black key, right of its face", 21, 10, 0xFF000000},
        {"the black keys end at floor(0.66 H)", 10, 23, 0xFFFFFFFF},
        {"the black key C sharp spans the boundary + BW / 2", 12, 5, DrawnKeyboard::kSelectedBlack},
        {"nothing right of the octave", 64, 10, DrawnKeyboard::kBackground},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(d.At(c.x, c.y), c.color);
    }
}

TEST(UIKeyboardTest, BlackKeysCarryABevel)
{
    // D sharp: boundary 18, face 15..21 (BW 6), q = 1: the line at x 16, the face 17..20,
    // both from y 0 to 23 - 2.
    DrawnKeyboard plain;
    const uint32 halfWhite = 0xFF7F7F7F; // (0 + 255) / 2
    const uint32 nearBlack = 0xFF2F2F2F; // 0 + 255 * 48 / 256
    EXPECT_EQ(plain.At(16, 0), halfWhite);
    EXPECT_EQ(plain.At(16, 20), halfWhite);
    EXPECT_EQ(plain.At(18, 0), halfWhite); // the face starts light
    EXPECT_NEAR(int32(plain.At(18, 20) & 0xFF), int32(nearBlack & 0xFF), 12); // and darkens
    EXPECT_EQ(plain.At(18, 21), 0xFF000000); // below the bevel: the key colour
    // On the root key the line is the 48/256 mix and the face its own colour.
    DrawnKeyboard root;
    root.keyboard.rootKey = 3;
    constexpr uint32 c = DrawnKeyboard::kRootBlack;
    const auto mix = [](int32 shift) {
        const uint32 v = (c >> shift) & 0xFF;
        return (v + (255 - v) * 48 / 256) << shift;
    };
    EXPECT_EQ(root.At(16, 10), 0xFF000000 | mix(16) | mix(8) | mix(0));
    EXPECT_EQ(root.At(18, 0), c);
    EXPECT_EQ(root.At(18, 20), c);
}

TEST(UIKeyboardTest, DrawingStopsAfterTheHighestNote)
{
    DrawnKeyboard d(4);                                  // C to E
    EXPECT_EQ(d.At(22, 30), 0xFFFFFFFF);                 // E
    EXPECT_EQ(d.At(31, 30), DrawnKeyboard::kBackground); // no F
    EXPECT_EQ(d.At(15, 10), 0xFF000000);                 // D sharp
    EXPECT_EQ(d.At(34, 10), DrawnKeyboard::kBackground); // no F sharp
}

// A parent that records the wheel steps that reach it.
class WheelParent : public UIElement {
public:
    WheelParent()
        : UIElement(PRect{0, 0, 300, 100}, nullptr, kElementReceivesClicks, 1, 64000, 1, 64000, 0)
    {
    }
    void MouseWheel(PPoint point, float delta, int32 modifiers) override { wheels++; }
    int32 wheels = 0;
};

TEST(UIKeyboardTest, AReadOnlyKeyboardIgnoresClicksAndKeepsTheWheel)
{
    HarmonyWindow f;
    auto* keyboard = f.Place(new UIKeyboard(0, 11, 36, false), PRect{10, 10, 73, 46});
    keyboard->selection[2] = 1;
    f.Click(PPoint{14, 40});
    f.Click(PPoint{23, 40});
    EXPECT_EQ(keyboard->selection[0], 0);
    EXPECT_EQ(keyboard->selection[2], 1);

    KitRoad k;
    auto* parent = k.Place(new WheelParent, PRect{0, 0, 300, 100});
    k.window->LockWindow();
    auto* held = new UIKeyboard(0, 11, 36, false);
    parent->AddChild(held);
    held->SetFrame(PRect{10, 10, 73, 46});
    k.window->UnlockWindow();
    k.Wheel(PPoint{20, 20}, 1);
    k.Wheel(PPoint{200, 50}, 1); // beside the keyboard: the parent's own
    k.window->LockWindow();
    EXPECT_EQ(parent->wheels, 1);
    k.window->UnlockWindow();
}

TEST(UIKeyboardTest, AnEditableKeyboardTogglesTheClickedKey)
{
    HarmonyWindow f;
    auto* keyboard = f.Place(new UIKeyboard(48, 59, 36, true), PRect{10, 10, 73, 46});
    std::vector<int32> toggled;
    keyboard->NoteToggled = [&toggled](UIKeyboard*, int32 note) { toggled.push_back(note); };
    const struct {
        const char* what;
        PPoint point;
        int32 note;
    } cases[] = {
        {"C, below the black keys", {14, 40}, 48},
        {"C sharp, within 2/3 of H", {19, 20}, 49},
        {"D beside C sharp, under its hit height", {20, 44}, 50},
        {"B", {70, 40}, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keyboard->NoteAt(c.point), c.note);
        toggled.clear();
        f.Click(c.point);
        EXPECT_EQ(keyboard->selection[c.note], 1);
        EXPECT_EQ(toggled, std::vector<int32>{c.note});
        f.Click(c.point);
        EXPECT_EQ(keyboard->selection[c.note], 0);
    }
    EXPECT_EQ(keyboard->NoteAt(PPoint{100, 20}), -1); // right of the range
    keyboard->selection[50] = 1;
    keyboard->ClearNotes();
    EXPECT_EQ(keyboard->selection[50], 0);
}

} // namespace
