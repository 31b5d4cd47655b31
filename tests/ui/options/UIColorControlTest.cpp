// The colour token control: the percentage codec, the faces SetColorToken shows, the two
// menus as they are built and chosen from, picks from the layers and the faults they must
// not bring back (a transparent pick turning an entry into a link, a layer outliving its
// control, a loop of links).
#include "ui/options/UIColorControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/options/UISliderControl.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedBackground.h"

namespace {

// Ids keep their top byte and low 16 bits clear. A link is stored as id | code << 8 | amount in
// the same 32 bits as a colour, so low bits in an id would be taken for a modifier, and a set top
// byte would make it a literal colour.
constexpr uint32 kBase = 0x500000;     // "Base", a literal
constexpr uint32 kEdited = 0x510000;   // "Edited", the entry under test
constexpr uint32 kFollower = 0x520000; // follows "Edited" plainly
constexpr uint32 kTinted = 0x530000;   // follows "Edited" lightened
constexpr uint32 kUnnamed = 0x540000;

// A manager holding only the entries of these tests.
std::unique_ptr<UIColorManager> SmallTheme()
{
    auto manager = std::make_unique<UIColorManager>(nullptr);
    // Eight rounds at most, so entries that resist removal cannot hang the tests.
    for (int32 round = 0; round < 8 && manager->CountEntries() > 0; round++)
        manager->RemoveEntries(0, 0xFFFFFFFF);
    manager->SetEntry(kBase, 0xFF336699, "Base");
    manager->SetEntry(kEdited, 0xFF102030, "Edited");
    manager->SetEntry(kFollower, kEdited, "Follower");
    // Code 1 with amount 26 is "Lighten By 10%", since one percent is 2.6 units of amount.
    manager->SetEntry(kTinted, kEdited | 1 << 8 | 26, "Tinted");
    return manager;
}

// Gives the entry's stored value: the link with its modifier bits when it follows another entry,
// otherwise the literal colour. GetColor alone would resolve the link and hide which of the two
// was stored.
uint32 ValueOf(const UIColorManager& manager, uint32 id)
{
    const uint32 link = manager.GetEntryLink(id);
    return link != 0 ? link : manager.GetColor(id);
}

// The buttons make the process-wide font manager; the slider tests of this program expect
// none, so the fixture counts itself in as a unit and the last one out takes it away again.
struct FontManagerScope {
    FontManagerScope() { PFontManager::AddUnitReference(); }
    ~FontManagerScope() { PFontManager::RemoveUnitReference(); }
};

// A control laid out in a 400 x 24 row, with a menu tracker that picks items by label.
struct ColorFixture {
    // The third argument is the swatch size. The fourth allows transparency;
    // PicksWithoutAlphaAreOpaque passes false there.
    ColorFixture()
        : manager(SmallTheme()), control(std::make_unique<UIColorControl>(
                                     manager.get(), 0, 20, true, true, true, "Color", 120))
    {
        // Stands in for the native menu: it looks the label up in openPopUp and returns that
        // item's ID, the first one if labels repeat, or 0 for no choice. The lambda captures this,
        // so the fixture must stay where it was built.
        SetPopUpMenuTracker([this](const UINativeMenu&, PPoint, UIWindowBase*) {
            shown++;
            for (int32 i = 0; i < openPopUp->CountItems(); i++)
                if (openPopUp->ItemAt(i)->Label() == answer.c_str())
                    return openPopUp->ItemAt(i)->ID();
            return 0;
        });
        control->SetFrame(PRect{0, 0, 400, 24});
        control->LayoutNow(400, 24);
        c = control.get();
    }
    // The tracker is global and holds a pointer to this fixture, so it must be gone before the
    // fixture is.
    ~ColorFixture() { SetPopUpMenuTracker(nullptr); }

    // Opens the field's menu and chooses the item with this label ("" dismisses it).
    void Choose(UIMenuField* field, const char* label)
    {
        // Set before the press, because the tracker reads openPopUp and answer while MouseDown
        // runs.
        openPopUp = field->GetPopUp();
        answer = label;
        const PRect& f = field->Frame();
        field->MouseDown(PPoint{f.right - 2, f.top + f.Height() / 2}, 1, 1, 0);
    }
    std::vector<std::string> Labels(UIMenuField* field)
    {
        // Opens and dismisses the menu first, so the labels read are those it has on opening.
        Choose(field, "");
        std::vector<std::string> labels;
        for (int32 i = 0; i < field->GetPopUp()->CountItems(); i++)
            labels.emplace_back(field->GetPopUp()->ItemAt(i)->Label().String());
        return labels;
    }
    std::string Marked(UIMenuField* field)
    {
        Choose(field, "");
        const UIMenuItem* item = field->GetPopUp()->FindMarkedItem();
        // An empty string means that no item is marked.
        return item != nullptr ? item->Label().String() : "";
    }
    const char* TokenFace() const { return c->TokenField()->Label().String(); }
    const char* ModifierFace() const { return c->ModifierField()->Label().String(); }

    // Declared first, so the font manager's reference is taken before the control makes its
    // buttons and given back after they are destroyed. The control likewise follows the colour
    // manager it points to and goes before it.
    FontManagerScope fonts;
    std::unique_ptr<UIColorManager> manager;
    std::unique_ptr<UIColorControl> control;
    UIColorControl* c = nullptr; // the control under test, wherever it lives
    UIPopUp* openPopUp = nullptr;
    std::string answer;
    int32 shown = 0;
};

// One percent is 2.6 units, cut to a whole number and clamped to 0..255: 50 gives 130, while 100
// would give 260 and becomes 255. Negative percentages count down from 255, so -10 gives 255 - 26
// = 229. The rows of two thousand million check that extreme input is clamped and does not wrap.
TEST(UIColorControlTest, PercentagesAndAmounts)
{
    const struct {
        int32 percent;
        int32 amount;
    } toAmount[] = {
        {5, 13},    {10, 26},   {20, 52},   {50, 130}, {90, 234},        {100, 255},        {0, 0},
        {-10, 229}, {-20, 203}, {-50, 125}, {-100, 0}, {-2000000000, 0}, {2000000000, 255},
    };
    for (const auto& c : toAmount) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(ColorPercentToAmount(c.percent), c.amount);
    }
    // One byte holds both signs: 130 still reads as 50, but 140 already as -40, and 255 is kept
    // for 100. The way back is not exact at the bottom: -100 encodes to 0, which reads as 0, while
    // 1 reads as -100.
    const struct {
        int32 amount;
        int32 percent;
    } toPercent[] = {
        {255, 100}, {1, -100}, {117, 45}, {130, 50}, {229, -10}, {125, -50}, {0, 0}, {140, -40},
    };
    for (const auto& c : toPercent) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(ColorAmountToPercent(c.amount), c.percent);
    }
}

// A value whose top byte is 0 is taken for a link, so such a pick gets top byte 1, the least alpha
// a literal can have. The last row shows why: 0x00510000 is the id of "Edited" and stored
// unchanged would follow that entry. Other alphas pass through.
TEST(UIColorControlTest, StoredPicksStayLiteral)
{
    const struct {
        uint32 picked;
        uint32 stored;
    } cases[] = {
        {0x00000000, 0x01000000}, {0x00123456, 0x01123456}, {0x01123456, 0x01123456},
        {0x80FFFFFF, 0x80FFFFFF}, {0x00510000, 0x01510000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        EXPECT_EQ(StoredLiteralColor(c.picked), c.stored);
    }
}

// Without a token the control holds its own colour, opaque white, and the manager's entries are
// not involved. The third child is the swatch, kept at the 20 given to the constructor.
TEST(UIColorControlTest, NewControlEditsItsOwnWhite)
{
    ColorFixture f;
    EXPECT_FALSE(f.control->IsTokenMode());
    EXPECT_EQ(f.control->Token(), 0xFFFFFFFFu);
    EXPECT_EQ(f.control->CountChildren(), 3);
    EXPECT_EQ(f.control->ChildAt(2)->MinWidth(), 20);
    EXPECT_EQ(f.control->ChildAt(2)->MaxHeight(), 20);
    EXPECT_STREQ(f.control->TokenField()->SubLabel().String(), "Color");
    EXPECT_STREQ(f.ModifierFace(), "+");
    EXPECT_EQ(f.control->TokenField()->GetPopUp()->CountItems(), 1);
    EXPECT_EQ(f.control->TokenField()->GetPopUp()->FindMarkedItem(), nullptr);
}

// The value is split into id, code and amount: kBase | 11 << 8 | 125 is the hue change with (255 -
// 125) / 2.6 = 50, negative because it counts down from 255. Code 8 shows no percentage, whatever
// its amount. A literal has nothing to modify, so the modifier field is disabled.
TEST(UIColorControlTest, FacesFromTheEntry)
{
    const struct {
        uint32 value;
        const char* token;
        const char* modifier;
        bool enabled;
    } cases[] = {
        {0xFF102030, "Custom", "+", false},
        {kBase, "Same As 'Base'", "+", true},
        {kBase | 11 << 8 | 125, "Same As 'Base'", "Change Hue By -50%", true},
        {kBase | 1 << 8 | 117, "Same As 'Base'", "Lighten By 45%", true},
        {kBase | 1 << 8 | 229, "Same As 'Base'", "Lighten By -10%", true},
        {kBase | 8 << 8 | 140, "Same As 'Base'", "Auto Black Or White", true},
        {kBase | 3 << 8 | 255, "Same As 'Base'", "Set Opacity To 100%", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ColorFixture f;
        // The entry is written before SetColorToken, so the faces are taken from the value under
        // test.
        f.manager->SetEntryValue(kEdited, c.value);
        f.control->SetColorToken(kEdited);
        EXPECT_TRUE(f.control->IsTokenMode());
        EXPECT_STREQ(f.control->TokenField()->SubLabel().String(), "Edited");
        EXPECT_STREQ(f.TokenFace(), c.token);
        EXPECT_STREQ(f.ModifierFace(), c.modifier);
        EXPECT_EQ(f.control->ModifierField()->IsEnabled(), c.enabled);
    }
}

TEST(UIColorControlTest, MissingAndUnnamedEntries)
{
    ColorFixture f;
    f.manager->SetEntry(kUnnamed, kEdited, "");
    f.control->SetColorToken(kUnnamed);
    EXPECT_STREQ(f.control->TokenField()->SubLabel().String(), "(Unnamed)");
    EXPECT_STREQ(f.TokenFace(), "Same As 'Edited'");

    // This second fixture installs its own menu tracker in place of the first one's, so f must not
    // open a menu from here on.
    ColorFixture missing;
    missing.control->SetColorToken(0x770000); // no such entry
    EXPECT_STREQ(missing.control->TokenField()->SubLabel().String(), "Color");
    EXPECT_STREQ(missing.TokenFace(), "Custom");
    EXPECT_FALSE(missing.control->ModifierField()->IsEnabled());
    missing.control->OpenHSVColorSelectorLayer(0xFF000000, nullptr, PPoint{0, 0}, true, true,
                                               [](UIColorControl*, uint32) {});
    // Four is what SmallTheme makes: neither showing a missing token nor asking for a layer
    // without a window may create the entry.
    EXPECT_EQ(missing.manager->CountEntries(), 4); // nothing was added
}

TEST(UIColorControlTest, TokenMenuListsWhatTheEntryMayFollow)
{
    ColorFixture f;
    f.manager->SetEntry(kUnnamed, 0xFF000000, "");
    f.control->SetColorToken(kEdited);
    // "Edited" itself is left out, and so is "Follower", which follows it plainly. "Tinted" is
    // offered although it follows "Edited" too, because its link carries a modifier.
    const std::vector<std::string> expected = {"Custom:", "Same As 'Base'", "Same As 'Tinted'",
                                               "Same As '(Unnamed)'"};
    EXPECT_EQ(f.Labels(f.control->TokenField()), expected);
    EXPECT_EQ(f.Marked(f.control->TokenField()), "Custom:");

    f.Choose(f.control->TokenField(), "Same As 'Base'");
    // Exactly the id: a newly chosen link starts without a modifier.
    EXPECT_EQ(ValueOf(*f.manager, kEdited), kBase);
    EXPECT_TRUE(f.control->ModifierField()->IsEnabled());
    EXPECT_EQ(f.Marked(f.control->TokenField()), "Same As 'Base'");
    EXPECT_STREQ(f.TokenFace(), "Same As 'Base'");
}

TEST(UIColorControlTest, FollowedEntryMissingMarksNothing)
{
    ColorFixture f;
    // No entry has the id 0x780000. The value is still a link, so the face is neither "Custom" nor
    // a name.
    f.manager->SetEntryValue(kEdited, 0x780000 | 2 << 8 | 26);
    f.control->SetColorToken(kEdited);
    EXPECT_EQ(f.Marked(f.control->TokenField()), "");
    EXPECT_STREQ(f.TokenFace(), "Select");
}

// Each choice must replace both the code and the amount, so the entry starts with a modifier that
// no row expects. Amounts follow the percentage codec, 30 * 2.6 = 78, except "Auto Black Or
// White", which stores a fixed 140. "No Change" leaves the bare link.
TEST(UIColorControlTest, ModifierChoicesWriteCodeAndAmount)
{
    const struct {
        const char* item;
        uint32 stored;
        const char* face;
    } cases[] = {
        {"Change Hue By -50%", kBase | 11 << 8 | 125, "Change Hue By -50%"},
        {"Change Hue By -10%", kBase | 11 << 8 | 229, "Change Hue By -10%"},
        {"Set Opacity To 100%", kBase | 3 << 8 | 255, "Set Opacity To 100%"},
        {"Lighten By 50%", kBase | 1 << 8 | 130, "Lighten By 50%"},
        {"Auto Black Or White", kBase | 8 << 8 | 140, "Auto Black Or White"},
        {"Desaturate By 30%", kBase | 5 << 8 | 78, "Desaturate By 30%"},
        {"No Change", kBase, "+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ColorFixture f;
        f.manager->SetEntryValue(kEdited, kBase | 2 << 8 | 52);
        f.control->SetColorToken(kEdited);
        f.Choose(f.control->ModifierField(), c.item);
        EXPECT_EQ(ValueOf(*f.manager, kEdited), c.stored);
        // Loaded again, so the face checked comes from the stored entry and not from the menu
        // choice just made.
        f.control->SetColorToken(kEdited);
        EXPECT_STREQ(f.ModifierFace(), c.face);
        EXPECT_EQ(f.Marked(f.control->ModifierField()), c.item);
    }
}

TEST(UIColorControlTest, ModifierMenuOrder)
{
    ColorFixture f;
    f.manager->SetEntryValue(kEdited, kBase);
    f.control->SetColorToken(kEdited);
    const std::vector<std::string> labels = f.Labels(f.control->ModifierField());
    // The sum lists the menu's groups in order, 50 items in all; the "-" row counts as an item, so
    // adding a step to a group moves all later indices.
    ASSERT_EQ(labels.size(), 1 + 1 + 6 + 6 + 5 + 5 + 9 + 10 + 7u);
    EXPECT_EQ(labels[0], "No Change");
    EXPECT_EQ(labels[1], "-");
    EXPECT_EQ(labels[2], "Auto Black Or White");
    EXPECT_EQ(labels[4], "Lighten By 5%");
    EXPECT_EQ(labels.back(), "Change Hue By 50%");
    EXPECT_EQ(f.Marked(f.control->ModifierField()), "No Change");
}

TEST(UIColorControlTest, CustomFreezesTheResolvedColour)
{
    ColorFixture f;
    f.manager->SetEntryValue(kEdited, kBase | 1 << 8 | 130);
    // Resolved before the choice, because choosing "Custom:" replaces the link it comes from.
    const uint32 resolved = f.manager->GetColor(kEdited);
    f.control->SetColorToken(kEdited);
    f.Choose(f.control->TokenField(), "Custom:");
    EXPECT_EQ(f.manager->GetEntryLink(kEdited), 0u);
    EXPECT_EQ(f.manager->GetColor(kEdited), resolved);
    EXPECT_FALSE(f.control->ModifierField()->IsEnabled());

    // An entry following a missing one resolves to the bare id: frozen, it must stay literal.
    f.manager->SetEntryValue(kEdited, 0x790000);
    f.control->SetColorToken(kEdited);
    f.Choose(f.control->TokenField(), "Custom:");
    // The missing id has top byte 0, so writing it back as it is would make the entry a link
    // again.
    EXPECT_EQ(f.manager->GetEntryLink(kEdited), 0u);
    EXPECT_GE(f.manager->GetColor(kEdited), kLiteralColorFirst);
}

TEST(UIColorControlTest, LoopOfLinksStillResolves)
{
    ColorFixture f;
    f.control->SetColorToken(kBase);
    // No loop exists yet at this point. The next line closes it by writing to the manager
    // directly, past the menu.
    f.Choose(f.control->TokenField(), "Same As 'Tinted'");  // Base -> Tinted -> Edited
    f.manager->SetEntryValue(kEdited, kBase | 2 << 8 | 26); // ... -> Base: a loop
    EXPECT_EQ(f.manager->GetColor(kBase), UIColorManager::kLinkLoopColor);
    PBitmap surface(PRect{0, 0, 400, 24});
    f.control->Draw(&surface); // resolves without end otherwise
    EXPECT_EQ(f.Marked(f.control->TokenField()), "Same As 'Tinted'");
}

// The layers on a scripted window.
struct LayerFixture : ColorFixture {
    LayerFixture() : useClock(&clock), window(new TestPlatformWindow(600, 300))
    {
        clock.SetAdvanceOnSleep(true);
        root = new UIElement(kLayoutLeaf, "root");
        window->SetRootElement(root, true, false);
        root->SetFrame(PRect{0, 0, 600, 300});
        // Ownership passes to the root element, so the control is not deleted twice. c is pointed
        // at it again, which keeps the base fixture's face helpers working.
        UIColorControl* made = control.release();
        root->AddChild(made);
        control.reset(); // the root owns it now
        live = made;
        c = made;
        live->SetFrame(PRect{0, 0, 400, 24});
        live->LayoutNow(400, 24);
    }
    // The body runs before the members are destroyed, so the window is torn down with a clock that
    // advances on sleep, whatever a test set.
    ~LayerFixture() { clock.SetAdvanceOnSleep(true); }
    // The element of the topmost layer, or null when none is open.
    UIElement* Bubble() const
    {
        return window->CountLayers() > 0 ? window->LayerAt(window->CountLayers() - 1)->element
                                         : nullptr;
    }
    UISliderControl* Slider(int32 index) const
    {
        // The cast is unchecked and Bubble() may be null, so tests first assert that a layer is
        // open or how many children it has.
        return static_cast<UISliderControl*>(Bubble()->ChildAt(index));
    }
    std::vector<std::string> SliderLabels() const
    {
        std::vector<std::string> labels;
        for (int32 i = 0; Bubble() != nullptr && i < Bubble()->CountChildren(); i++) {
            std::string format = Slider(i)->DisplayFormat().String();
            // Keeps the part before the colon, or the whole format when there is none.
            labels.push_back(format.substr(0, format.find(':')));
        }
        return labels;
    }
    // SetValue alone reports nothing, as the count of two changes after two moves in
    // LiteralModePicksChangeOnlyTheControl shows. The callback is therefore called here, once per
    // move, with no pointer events.
    static void Move(UISliderControl* slider, float value)
    {
        slider->SetValue(value);
        slider->onChange(slider, 0);
    }

    // The order matters: the window is destroyed first, then the clock override, then the clock
    // itself.
    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UIElement* root = nullptr;
    UIColorControl* live = nullptr;
    std::vector<uint32> hsvPicks;
    std::vector<ui_hcl_color> hclPicks;
};

TEST(UIColorControlTest, HSVLayerSlidersFollowTheFlags)
{
    const struct {
        bool full, transparency;
        std::vector<std::string> labels;
    } cases[] = {
        {false, false, {"Hue"}},
        {false, true, {"Hue", "Transparency"}},
        {true, false, {"Hue", "Saturation", "Brightness"}},
        {true, true, {"Hue", "Saturation", "Brightness", "Transparency"}},
    };
    for (const auto& c : cases) {
        // The number of labels, 1 to 4, differs in each row and so identifies it in a failure.
        SCOPED_TRACE(c.labels.size());
        LayerFixture f;
        f.live->OpenHSVColorSelectorLayer(0xFF000000, f.window.get(), PPoint{100, 10}, c.full,
                                          c.transparency, [](UIColorControl*, uint32) {});
        ASSERT_EQ(f.window->CountLayers(), 1);
        EXPECT_EQ(f.window->LayerAt(0)->flags, 0x584u);
        EXPECT_EQ(f.SliderLabels(), c.labels);
    }
}

TEST(UIColorControlTest, HSVSliderReportsTheWholeValue)
{
    LayerFixture f;
    // The value packs alpha, hue, saturation and brightness from the top byte down: 0x80, 0xFF,
    // 0x40, 0x20. The sliders put transparency last, which gives 255, 64, 32, 128.
    f.live->OpenHSVColorSelectorLayer(0x80FF4020, f.window.get(), PPoint{100, 10}, true, true,
                                      [&f](UIColorControl* control, uint32 value) {
                                          EXPECT_EQ(control, f.live);
                                          f.hsvPicks.push_back(value);
                                      });
    ASSERT_EQ(f.Bubble()->CountChildren(), 4);
    const float opened[] = {255, 64, 32, 128};
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(f.Slider(i)->GetValue(), opened[i]) << i;
    f.Move(f.Slider(1), 100);
    f.Move(f.Slider(3), 0);
    // Each report carries all four channels and builds on the move before it: 100 is 0x64, and it
    // is still there when alpha goes to 0. The layer reports that zero alpha as it is; the literal
    // marker is added when the control stores the pick.
    EXPECT_EQ(f.hsvPicks, (std::vector<uint32>{0x80FF6420, 0x00FF6420}));
    EXPECT_EQ(f.live->HSVWorkingValue(), 0x00FF6420u);
}

TEST(UIColorControlTest, HCLSliderReportsTheWholeColour)
{
    LayerFixture f;
    ui_hcl_color color;
    color.hue = 120;
    color.chroma = 0.25f;
    color.lightness = 0.5f;
    color.alpha = 1;
    f.live->OpenHCLColorSelectorLayer(
        color, f.window.get(), PPoint{100, 10}, true, true,
        [&f](UIColorControl*, ui_hcl_color picked) { f.hclPicks.push_back(picked); });
    EXPECT_EQ(f.SliderLabels(),
              (std::vector<std::string>{"Hue", "Chroma", "Lightness", "Transparency"}));
    // Hue is shown as it is, while the other three are shown as percentages: chroma 0.25 opens at
    // 25 and alpha 1 at 100.
    const float opened[] = {120, 25, 50, 100};
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(f.Slider(i)->GetValue(), opened[i]) << i;
    f.Move(f.Slider(2), 60);
    ASSERT_EQ(f.hclPicks.size(), 1u);
    EXPECT_EQ(f.hclPicks[0].hue, 120);
    EXPECT_FLOAT_EQ(f.hclPicks[0].chroma, 0.25f);
    EXPECT_FLOAT_EQ(f.hclPicks[0].lightness, 0.6f);
    EXPECT_EQ(f.hclPicks[0].alpha, 1);
}

TEST(UIColorControlTest, BubbleStaysAboveTheWindowBottom)
{
    LayerFixture f;
    // At y = 290 in a window 300 high the bubble cannot hang down from the point, so it has to be
    // moved up.
    f.live->OpenHSVColorSelectorLayer(0xFF000000, f.window.get(), PPoint{100, 290}, true, true,
                                      [](UIColorControl*, uint32) {});
    // Checked with dynamic_cast, since the fields read below exist only in the bubble type.
    auto* bubble = dynamic_cast<UIBubbleLayer*>(f.Bubble());
    ASSERT_NE(bubble, nullptr);
    const PRect frame = bubble->Frame();
    const float r = float(bubble->cornerRadius);
    EXPECT_EQ(bubble->pointerSide, kSideLeft);
    // The small theme has none of the pop-up entries: their defaults stand in.
    EXPECT_EQ(bubble->color, 0xFF888888u);
    EXPECT_EQ(bubble->cornerRadius, RadiusFromFont(8));
    EXPECT_EQ(bubble->borderWidth, 2);
    EXPECT_EQ(frame.left, 100);
    EXPECT_FLOAT_EQ(frame.top, 300 - frame.Height() - r - 12);
    // Together with the check above, this puts the pointer's origin cornerRadius + 12 below the
    // top of the frame.
    EXPECT_FLOAT_EQ(frame.top + bubble->GetPointerOrigin().y, 300 - frame.Height());
}

TEST(UIColorControlTest, TransparentPickStaysACustomColour)
{
    LayerFixture f;
    f.manager->SetEntryValue(kEdited, kBase | 1 << 8 | 26);
    f.live->SetColorToken(kEdited);
    const PRect swatch = f.live->SwatchRect();
    // Button 2 on the swatch opens the layer just as button 1 does in the other tests.
    f.live->MouseDown(PPoint{swatch.left + 2, swatch.top + 2}, 2, 1, 0);
    ASSERT_EQ(f.window->CountLayers(), 1);
    ASSERT_EQ(f.Bubble()->CountChildren(), 4);
    f.Move(f.Slider(3), 0); // transparency all the way down
    EXPECT_EQ(f.manager->GetEntryLink(kEdited), 0u);
    // The slider reports alpha 0, which would read as a link; the stored top byte is 1 instead.
    EXPECT_EQ(ValueOf(*f.manager, kEdited) >> 24, 1u);
    // After a pick the face carries the menu item's label, with its colon; SetColorToken writes
    // "Custom" without one.
    EXPECT_STREQ(f.TokenFace(), "Custom:");
    EXPECT_STREQ(f.ModifierFace(), "+");
    EXPECT_FALSE(f.live->ModifierField()->IsEnabled());
}

TEST(UIColorControlTest, PicksWithoutAlphaAreOpaque)
{
    LayerFixture f;
    auto* opaque = new UIColorControl(f.manager.get(), 0, 20, false, true, true, "Color", 120);
    f.root->AddChild(opaque);
    opaque->SetFrame(PRect{0, 30, 400, 54});
    opaque->LayoutNow(400, 24);
    // The entry starts half transparent, so the check for 0xFF shows that a pick replaces the
    // alpha and does not carry it over.
    f.manager->SetEntryValue(kEdited, 0x80102030);
    opaque->SetColorToken(kEdited);
    const PRect swatch = opaque->SwatchRect();
    opaque->MouseDown(PPoint{swatch.left + 1, swatch.top + 1}, 1, 1, 0);
    ASSERT_EQ(f.window->CountLayers(), 1);
    EXPECT_EQ(f.SliderLabels(), (std::vector<std::string>{"Hue", "Saturation", "Brightness"}));
    f.Move(f.Slider(0), 100);
    EXPECT_EQ(ValueOf(*f.manager, kEdited) >> 24, 0xFFu);
}

TEST(UIColorControlTest, HCLModeOpensTheStoredColourAndKeepsIt)
{
    LayerFixture f;
    f.live->hclMode = true;
    // Values unlike the entry's own colour, so the sliders show that the layer opens from
    // storedHCL and not from the token.
    f.live->storedHCL.hue = 200;
    f.live->storedHCL.chroma = 0.1f;
    f.live->storedHCL.lightness = 0.7f;
    f.live->storedHCL.alpha = 0.5f;
    f.live->SetColorToken(kEdited);
    const PRect swatch = f.live->SwatchRect();
    f.live->MouseDown(PPoint{swatch.left + 2, swatch.top + 2}, 1, 1, 0);
    ASSERT_EQ(f.Bubble()->CountChildren(), 4);
    const float opened[] = {200, 10, 70, 50};
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(f.Slider(i)->GetValue(), opened[i]) << i;
    f.Move(f.Slider(3), 0); // a transparent pick in token mode
    // In token mode a pick goes to the manager's entry, and the control's own stored colour keeps
    // its alpha.
    EXPECT_EQ(f.live->storedHCL.alpha, 0.5f);
    EXPECT_EQ(f.manager->GetEntryLink(kEdited), 0u);
    EXPECT_EQ(ValueOf(*f.manager, kEdited) >> 24, 1u);

    // Hue only: the fixed chroma and lightness, and no other slider.
    f.live->hueOnly = true;
    f.live->fixedChroma = 0.2f;
    f.live->fixedLightness = 0.4f;
    // Closed first, so the topmost layer that SliderLabels reads is the one the next press opens.
    f.window->CloseTopModalLayer();
    f.live->MouseDown(PPoint{swatch.left + 2, swatch.top + 2}, 1, 1, 0);
    EXPECT_EQ(f.SliderLabels(), (std::vector<std::string>{"Hue", "Transparency"}));
    EXPECT_FLOAT_EQ(f.live->HCLWorkingValue().chroma, 0.2f);
    EXPECT_FLOAT_EQ(f.live->HCLWorkingValue().lightness, 0.4f);
}

TEST(UIColorControlTest, HueOnlyHSVUsesTheFixedBytes)
{
    LayerFixture f;
    f.live->hueOnly = true;
    f.live->fixedSaturation = 200;
    f.live->fixedBrightness = 100;
    const PRect swatch = f.live->SwatchRect();
    f.live->MouseDown(PPoint{swatch.left + 2, swatch.top + 2}, 1, 1, 0);
    EXPECT_EQ(f.SliderLabels(), (std::vector<std::string>{"Hue", "Transparency"}));
    // The low 16 bits hold saturation above brightness, here 200 << 8 | 100 = 0xC864, although no
    // slider shows either.
    EXPECT_EQ(f.live->HSVWorkingValue() & 0xFFFF, 200u << 8 | 100u);
}

TEST(UIColorControlTest, PressOutsideTheSwatchOpensNothing)
{
    LayerFixture f;
    const PRect swatch = f.live->SwatchRect();
    // Five units to the right of the swatch is still inside the control, but opens nothing. The
    // second press sits in the swatch's top right corner: its top edge counts as inside.
    f.live->MouseDown(PPoint{swatch.right + 5, swatch.top + 2}, 1, 1, 0);
    EXPECT_EQ(f.window->CountLayers(), 0);
    f.live->MouseDown(PPoint{swatch.right - 1, swatch.top}, 1, 1, 0);
    EXPECT_EQ(f.window->CountLayers(), 1);
}

TEST(UIColorControlTest, LiteralModePicksChangeOnlyTheControl)
{
    LayerFixture f;
    int32 changes = 0;
    f.live->onChange = [&changes](UIColorControl*) { changes++; };
    const PRect swatch = f.live->SwatchRect();
    f.live->MouseDown(PPoint{swatch.left + 2, swatch.top + 2}, 1, 1, 0);
    ASSERT_EQ(f.Bubble()->CountChildren(), 4);
    EXPECT_EQ(f.Slider(0)->GetValue(), 0);   // white: hue 0
    EXPECT_EQ(f.Slider(1)->GetValue(), 0);   // saturation 0
    EXPECT_EQ(f.Slider(2)->GetValue(), 255); // brightness 255
    f.Move(f.Slider(3), 0);
    // The working value is 0x00FFFFFF, and the token gets top byte 1 so that it stays a literal.
    EXPECT_EQ(f.live->Token(), 0x01FFFFFFu);
    f.Move(f.Slider(1), 255);
    // Hue 0 with full saturation and brightness is pure red. The alpha is still the 0 of the move
    // before, stored as 1 again.
    EXPECT_EQ(f.live->Token(), 0x01FF0000u);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ValueOf(*f.manager, kEdited), 0xFF102030u);
}

TEST(UIColorControlTest, LayerOutlivingItsControlCallsNothing)
{
    LayerFixture f;
    int32 picks = 0;
    f.live->OpenHSVColorSelectorLayer(0xFF000000, f.window.get(), PPoint{100, 10}, true, true,
                                      [&picks](UIColorControl*, uint32) { picks++; });
    // Taken while the layer is open. The slider belongs to the layer and not to the control, so it
    // stays usable after the control is deleted.
    UISliderControl* hue = f.Slider(0);
    f.Move(hue, 10);
    // The base fixture's c still points at the deleted control, so the face helpers must not be
    // called after this.
    f.root->DeleteChild(f.live, false); // the panel is rebuilt while the layer is open
    f.live = nullptr;
    f.Move(hue, 20);
    // The first move counted, which shows the callback was connected; the second must find its
    // control gone and leave the callback uncalled.
    EXPECT_EQ(picks, 1);
}

} // namespace
