// The on-screen pop-up menu: menu texts, the row layout, drawing, the tracking state driven
// by tables of events, and whole menus tracked over the offscreen kit with a live
// application thread (this file also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIKeyboard.h"
#include "ui/widgets/UIMenuTracker.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

constexpr int32 kRowHeight = 20;
constexpr int32 kSeparatorRowHeight = 6;
constexpr int32 kLevelWidth = 100;

// Rows of fixed sizes, so the state tests do not depend on the fonts.
UIMenuLayout FixedLayout(const UINativeMenu& menu)
{
    UIMenuLayout layout;
    int32 y = 0;
    for (int32 i = 0; i < menu.CountItems(); i++) {
        UIMenuRow row = UIMenuRow::For(*menu.EntryAt(i), i);
        const int32 height = row.separator ? kSeparatorRowHeight : kRowHeight;
        row.rect = PRect{0, float(y), float(kLevelWidth), float(y + height)};
        layout.rows.push_back(row);
        y += height;
    }
    layout.width = kLevelWidth;
    layout.height = y;
    return layout;
}

UINativeMenuEntry Entry(int32 id, const char* text, uint32 state = 0,
                        UINativeMenu* submenu = nullptr)
{
    UINativeMenuEntry entry;
    entry.id = id;
    entry.text = text;
    entry.state = state;
    entry.submenu = submenu;
    return entry;
}

UINativeMenuEntry Separator()
{
    UINativeMenuEntry entry;
    entry.separator = true;
    return entry;
}

// Top:   0 "&Copy" (1)      y 0-20
//        1 separator        y 20-26
//        2 "Paste" disabled y 26-46
//        3 "More" -> sub    y 46-66
//        4 "&Delete" (4)    y 66-86
// Sub:   0 "Alpha" (11), 1 "Beta" (12)
struct TwoLevelMenu {
    TwoLevelMenu()
    {
        sub.Insert(-1, Entry(11, "Alpha"));
        sub.Insert(-1, Entry(12, "Beta"));
        top.Insert(-1, Entry(1, "&Copy"));
        top.Insert(-1, Separator());
        top.Insert(-1, Entry(3, "Paste", kMenuStateGrayed));
        top.Insert(-1, Entry(2, "More", 0, &sub));
        top.Insert(-1, Entry(4, "&Delete"));
    }
    UIMenuTrackingState Open(int32 x = 200, int32 y = 100, int32 screenWidth = 1000,
                             int32 screenHeight = 800) const
    {
        return UIMenuTrackingState(top, x, y, screenWidth, screenHeight, FixedLayout);
    }
    UINativeMenu sub;
    UINativeMenu top;
};

// The middle of a top-level row of a menu opened at (200, 100).
PPoint TopRow(float rowTop)
{
    return PPoint{250, 100 + rowTop + 10};
}

TEST(UIMenuTextTest, AmpersandsTabsAndMnemonics)
{
    struct Case {
        const char* display;
        const char* label;
        const char* shortcut;
        char mnemonic;
    };
    const Case cases[] = {
        {"Save &As", "Save As", "", 'a'},
        {"Rock && Roll", "Rock & Roll", "", 0},
        {"Open\tCtrl-O", "Open", "Ctrl-O", 0},
        {"&First &Second", "First Second", "", 'f'},
        {"End&", "End", "", 0},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        const UIMenuText text = SplitMenuText(PString(c.display));
        EXPECT_STREQ(text.label.String(), c.label) << c.display;
        EXPECT_STREQ(text.shortcut.String(), c.shortcut) << c.display;
        EXPECT_EQ(text.mnemonic, c.mnemonic) << c.display;
    }
}

TEST(UIMenuLayoutTest, RowsStackAndSeparatorsAreThin)
{
    LoadWidgetFonts();
    TwoLevelMenu menus;
    const UIMenuLayout layout = UIMenuLayout::Make(menus.top);
    ASSERT_EQ(layout.rows.size(), 5u);
    EXPECT_EQ(layout.rows[0].rect.top, float(kMenuBorder + kMenuPadding));
    for (size_t i = 1; i < layout.rows.size(); i++)
        EXPECT_EQ(layout.rows[i].rect.top, layout.rows[i - 1].rect.bottom);
    EXPECT_EQ(layout.rows[1].rect.Height(), float(kMenuSeparatorHeight));
    EXPECT_GT(layout.rows[0].rect.Height(), float(kMenuSeparatorHeight));
    EXPECT_FALSE(layout.rows[2].enabled);
    EXPECT_TRUE(layout.rows[3].hasSubmenu);
    EXPECT_GE(layout.width, kMenuMinimumWidth);
    EXPECT_EQ(layout.height, int32(layout.rows.back().rect.bottom) + kMenuPadding + kMenuBorder);
    EXPECT_EQ(layout.RowAt(5, 1), -1); // the padding
    EXPECT_EQ(layout.RowAt(5, layout.rows[4].rect.top + 1), 4);
}

TEST(UIMenuLayoutTest, DrawingShowsHoverOutlineAndSeparator)
{
    LoadWidgetFonts();
    TwoLevelMenu menus;
    const UIMenuLayout layout = UIMenuLayout::Make(menus.top);
    PBitmap image(PRect{0, 0, float(layout.width), float(layout.height)});
    DrawMenuLevel(&image, menus.top, layout, 4);
    const UIMenuRow& hovered = layout.rows[4];
    const UIMenuRow& separator = layout.rows[1];
    const UIMenuRow& plain = layout.rows[0];
    const int32 right = layout.width - 4; // clear of the text
    const uint32 hoverPixel = image.PixelAt(right, int32(hovered.rect.top) + 1);
    const uint32 plainPixel = image.PixelAt(right, int32(plain.rect.top) + 1);
    EXPECT_NE(hoverPixel, plainPixel);
    EXPECT_NE(image.PixelAt(0, 0), plainPixel); // the outline
    const int32 middle = int32((separator.rect.top + separator.rect.bottom) / 2);
    EXPECT_NE(image.PixelAt(layout.width / 2, middle), plainPixel);
    EXPECT_EQ(image.PixelAt(layout.width / 2, int32(separator.rect.top)), plainPixel);
}

TEST(UIMenuTrackingStateTest, HoverOpensAndClosesSubmenus)
{
    TwoLevelMenu menus;
    UIMenuTrackingState state = menus.Open();
    const PPoint more = TopRow(46);
    EXPECT_TRUE(state.PointerMoved(more.x, more.y));
    ASSERT_EQ(state.CountLevels(), 2);
    EXPECT_EQ(state.LevelAt(0).hovered, 3);
    EXPECT_EQ(state.LevelAt(1).x, 200 + kLevelWidth - kMenuSubmenuOverlap);
    EXPECT_EQ(state.LevelAt(1).y, 100 + 46 - kMenuBorder - kMenuPadding);
    // Over the submenu, then outside everything: the open path stays.
    const UIMenuTrackingState::Level& sub = state.LevelAt(1);
    state.PointerMoved(float(sub.x + 50), float(sub.y + 30));
    EXPECT_EQ(state.LevelAt(1).hovered, 1);
    EXPECT_FALSE(state.PointerMoved(900, 700));
    EXPECT_EQ(state.CountLevels(), 2);
    // Another top row closes it; the disabled row is hovered and opens nothing.
    const PPoint paste = TopRow(26);
    state.PointerMoved(paste.x, paste.y);
    EXPECT_EQ(state.CountLevels(), 1);
    EXPECT_EQ(state.LevelAt(0).hovered, 2);
    // A separator takes the hover away.
    const PPoint line = TopRow(20);
    state.PointerMoved(line.x, line.y - 8);
    EXPECT_EQ(state.LevelAt(0).hovered, -1);
    EXPECT_FALSE(state.IsFinished());
}

TEST(UIMenuTrackingStateTest, ReleasesChooseOnlyWhatCanBeChosen)
{
    struct Case {
        const char* what;
        float rowTop;
        bool moveFirst;
        bool finished;
        int32 result;
    };
    const Case cases[] = {
        {"the release of the opening press", 0, false, false, 0},
        {"a plain row after a move", 0, true, true, 1},
        {"the last row", 66, true, true, 4},
        {"a disabled row", 26, true, false, 0},
        {"a submenu row", 46, true, false, 0},
    };
    TwoLevelMenu menus;
    for (const Case& c : cases) {
        UIMenuTrackingState state = menus.Open();
        const PPoint at = c.rowTop == 0 && !c.moveFirst ? PPoint{201, 101} : TopRow(c.rowTop);
        if (c.moveFirst)
            state.PointerMoved(at.x, at.y);
        state.PointerReleased(at.x, at.y);
        EXPECT_EQ(state.IsFinished(), c.finished) << c.what;
        EXPECT_EQ(state.Result(), c.result) << c.what;
    }
}

TEST(UIMenuTrackingStateTest, PressesInsideArmAndOutsideDismiss)
{
    TwoLevelMenu menus;
    UIMenuTrackingState state = menus.Open();
    state.PointerPressed(201, 101); // no move: the press alone allows the release to choose
    state.PointerReleased(201, 101);
    EXPECT_EQ(state.Result(), 1);

    UIMenuTrackingState outside = menus.Open();
    EXPECT_TRUE(outside.PointerPressed(10, 10));
    EXPECT_TRUE(outside.IsFinished());
    EXPECT_EQ(outside.Result(), 0);
}

TEST(UIMenuTrackingStateTest, ChoosingInASubmenu)
{
    TwoLevelMenu menus;
    UIMenuTrackingState state = menus.Open();
    const PPoint more = TopRow(46);
    state.PointerMoved(more.x, more.y);
    const UIMenuTrackingState::Level& sub = state.LevelAt(1);
    const float x = float(sub.x + 40), y = float(sub.y + 30);
    state.PointerMoved(x, y);
    state.PointerReleased(x, y);
    EXPECT_EQ(state.Result(), 12);
}

TEST(UIMenuTrackingStateTest, KeysWalkTheMenu)
{
    struct Case {
        const char* what;
        std::vector<int32> keys;
        int32 levels;  // when not finished
        int32 hovered; // in the deepest level, when not finished
        bool finished;
        int32 result;
    };
    const Case cases[] = {
        {"down hovers the first row", {kKeyDown}, 1, 0, false, 0},
        {"separator and disabled row passed over", {kKeyDown, kKeyDown}, 1, 3, false, 0},
        {"down wraps", {kKeyDown, kKeyDown, kKeyDown, kKeyDown}, 1, 0, false, 0},
        {"up from nothing takes the last", {kKeyUp}, 1, 4, false, 0},
        {"right opens the submenu", {kKeyUp, kKeyUp, kKeyRight}, 2, 0, false, 0},
        {"left closes it", {kKeyUp, kKeyUp, kKeyRight, kKeyLeft}, 1, 3, false, 0},
        {"escape closes one level", {kKeyUp, kKeyUp, kKeyReturn, kKeyEscape}, 1, 3, false, 0},
        {"escape on the top dismisses", {kKeyDown, kKeyEscape}, 0, 0, true, 0},
        {"return chooses", {kKeyDown, kKeyReturn}, 0, 0, true, 1},
        {"return in the submenu",
         {kKeyUp, kKeyUp, kKeyRight, kKeyDown, kKeyReturn},
         0,
         0,
         true,
         12},
        {"a mnemonic letter chooses", {'D'}, 0, 0, true, 4},
        {"an unknown letter does nothing", {'Q'}, 1, -1, false, 0},
        {"return without a hover does nothing", {kKeyReturn}, 1, -1, false, 0},
    };
    TwoLevelMenu menus;
    for (const Case& c : cases) {
        UIMenuTrackingState state = menus.Open();
        for (int32 key : c.keys)
            state.KeyPressed(key);
        EXPECT_EQ(state.IsFinished(), c.finished) << c.what;
        EXPECT_EQ(state.Result(), c.result) << c.what;
        if (!c.finished) {
            ASSERT_EQ(state.CountLevels(), c.levels) << c.what;
            EXPECT_EQ(state.LevelAt(c.levels - 1).hovered, c.hovered) << c.what;
        }
    }
}

TEST(UIMenuTrackingStateTest, LevelsStayOnTheScreen)
{
    TwoLevelMenu menus;
    // Near the bottom-right corner: above and left of the point.
    UIMenuTrackingState corner = menus.Open(950, 780, 1000, 800);
    EXPECT_EQ(corner.LevelAt(0).x, 950 - kLevelWidth);
    EXPECT_EQ(corner.LevelAt(0).y, 780 - 86);
    // No room on the right for the submenu: it opens on the left.
    UIMenuTrackingState right = menus.Open(850, 100, 1000, 800);
    right.PointerMoved(860, 100 + 46 + 10);
    ASSERT_EQ(right.CountLevels(), 2);
    EXPECT_EQ(right.LevelAt(1).x, 850 + kMenuSubmenuOverlap - kLevelWidth);
}

TEST(UIMenuTrackingStateTest, APlainClickOpensTheMenuAndLeavesItOpen)
{
    // The field was pressed at (230, 110): inside the first row of the menu that opened at
    // its corner (200, 100). The release there, and a jitter of the hand, choose nothing;
    // a click on an entry or a drag onto it does.
    struct Case {
        const char* what;
        std::vector<std::pair<char, PPoint>> events; // 'm'oved, 'p'ressed, 'r'eleased
        bool finished;
        int32 result;
    };
    const PPoint press{230, 110};
    const PPoint jitter{232, 111};
    const PPoint remove = TopRow(66);
    const Case cases[] = {
        {"the release where the field was pressed", {{'r', press}}, false, 0},
        {"a release after a small jitter", {{'m', jitter}, {'r', jitter}}, false, 0},
        {"then a click on an entry",
         {{'r', press}, {'m', remove}, {'p', remove}, {'r', remove}},
         true,
         4},
        {"a press, a drag onto an entry and a release",
         {{'m', press}, {'m', remove}, {'r', remove}},
         true,
         4},
        {"a click on the entry under the opening press",
         {{'r', press}, {'p', press}, {'r', press}},
         true,
         1},
    };
    TwoLevelMenu menus;
    for (const Case& c : cases) {
        for (const bool known : {true, false}) {
            UIMenuTrackingState state = menus.Open();
            if (known)
                state.SetPressPoint(press.x, press.y);
            else
                state.ClearPressPoint(); // the first event's position stands for it
            for (const auto& [kind, at] : c.events) {
                if (kind == 'm')
                    state.PointerMoved(at.x, at.y);
                else if (kind == 'p')
                    state.PointerPressed(at.x, at.y);
                else
                    state.PointerReleased(at.x, at.y);
            }
            EXPECT_EQ(state.IsFinished(), c.finished) << c.what << (known ? "" : " (unknown)");
            EXPECT_EQ(state.Result(), c.result) << c.what << (known ? "" : " (unknown)");
        }
    }
}

TEST(UIMenuTrackingStateTest, TheOpeningEntryLiesAtThePoint)
{
    struct Case {
        const char* what;
        int32 position; // the opening entry; -1: none
        int32 y;        // the point
        int32 levelY;
        int32 hovered;
    };
    const Case cases[] = {
        {"no opening entry: the corner at the point", -1, 300, 300, -1},
        {"\"Delete\" at the point", 4, 300, 300 - 66, 4},
        {"the first entry", 0, 300, 300, 0},
        {"near the top: moved down into the screen", 4, 20, 0, 4},
        {"near the bottom: moved up", 0, 790, 800 - 86, 0},
        {"a disabled entry is not hovered", 2, 300, 300 - 26, -1},
    };
    for (const Case& c : cases) {
        TwoLevelMenu menus;
        menus.top.SetOpeningPosition(c.position);
        UIMenuTrackingState state = menus.Open(200, c.y);
        EXPECT_EQ(state.LevelAt(0).y, c.levelY) << c.what;
        EXPECT_EQ(state.LevelAt(0).hovered, c.hovered) << c.what;
        EXPECT_FALSE(state.LevelAt(0).Scrolls()) << c.what;
    }
}

// 100 rows of 20 pixels: 2000 pixels, taller than any work area here.
struct TallMenu {
    TallMenu()
    {
        for (int32 i = 0; i < 100; i++)
            menu.Insert(-1, Entry(i + 1, "Row"));
    }
    UINativeMenu menu;
};

TEST(UIMenuTrackingStateTest, ALevelTallerThanTheWorkAreaStaysInsideItAndScrolls)
{
    const PRect area{0, 30, 1000, 830}; // a panel of 30 pixels above
    struct Case {
        const char* what;
        int32 y;
        int32 levelY;
        int32 visible;
    };
    const Case cases[] = {
        {"more room below: under the point", 100, 100, 730},
        {"more room above: over the point", 700, 30, 670},
        {"a point above the work area", 5, 30, 800},
    };
    for (const Case& c : cases) {
        TallMenu tall;
        UIMenuTrackingState state(tall.menu, 200, c.y, area, FixedLayout);
        const UIMenuTrackingState::Level& level = state.LevelAt(0);
        EXPECT_EQ(level.y, c.levelY) << c.what;
        EXPECT_EQ(level.visibleHeight, c.visible) << c.what;
        EXPECT_TRUE(level.Scrolls()) << c.what;
        EXPECT_GE(level.y, int32(area.top)) << c.what;
        EXPECT_LE(level.y + level.visibleHeight, int32(area.bottom)) << c.what;
    }

    TallMenu tall;
    UIMenuTrackingState state(tall.menu, 200, 100, area, FixedLayout);
    // Nothing above the first row: the top edge is a row, the bottom edge a band.
    EXPECT_FALSE(state.Tick());
    state.PointerMoved(250, 100 + 730 - 5); // on the bottom band
    EXPECT_EQ(state.LevelAt(0).hovered, -1);
    int32 passes = 0;
    while (state.Tick())
        passes++;
    EXPECT_EQ(state.LevelAt(0).scroll, state.LevelAt(0).MaxScroll());
    EXPECT_GT(passes, 1); // a step at a time
    // Scrolled to the end the band goes: the last row shows at the bottom edge, and a click
    // on it chooses it.
    const float last = float(100 + 730 - 5);
    state.PointerMoved(250, last);
    state.PointerPressed(250, last);
    state.PointerReleased(250, last);
    EXPECT_EQ(state.Result(), 100);

    // The wheel scrolls by rows; Down walks into the rows that do not show.
    UIMenuTrackingState wheel(tall.menu, 200, 100, area, FixedLayout);
    EXPECT_TRUE(wheel.Wheel(250, 300, -1));
    EXPECT_EQ(wheel.LevelAt(0).scroll, 3 * kRowHeight);
    EXPECT_TRUE(wheel.Wheel(250, 300, 5));
    EXPECT_EQ(wheel.LevelAt(0).scroll, 0);
    UIMenuTrackingState keys(tall.menu, 200, 100, area, FixedLayout);
    for (int32 i = 0; i < 60; i++)
        keys.KeyPressed(kKeyDown);
    const UIMenuTrackingState::Level& level = keys.LevelAt(0);
    EXPECT_EQ(level.hovered, 59);
    const PRect& row = level.layout.rows[59].rect;
    EXPECT_GE(row.top, float(level.scroll));
    EXPECT_LE(row.bottom, float(level.scroll + level.visibleHeight));
}

TEST(UIMenuTrackingStateTest, EmptyAndSelfContainingMenus)
{
    UINativeMenu empty;
    UIMenuTrackingState none(empty, 0, 0, 100, 100, FixedLayout);
    EXPECT_TRUE(none.IsFinished());
    EXPECT_EQ(none.Result(), 0);

    UINativeMenu loop;
    loop.Insert(-1, Entry(7, "Again", 0, &loop));
    UIMenuTrackingState state(loop, 0, 0, 1000, 1000, FixedLayout);
    state.PointerMoved(10, 10);
    EXPECT_EQ(state.CountLevels(), 1); // it never opens itself again
}

// ---- whole menus over the offscreen kit ----

// Hands out the menu windows' backends and tells the test about them and the state.
struct MenuScript {
    MenuScript()
    {
        LoadWidgetFonts();
        RegisterPopUpMenuTracker(
            [this] {
                auto backend = std::make_unique<OffscreenBackend>();
                std::lock_guard<std::mutex> guard(mutex);
                backends.push_back(backend.get());
                changed.notify_all();
                return backend;
            },
            [this](const UIMenuTrackingState& state) {
                std::lock_guard<std::mutex> guard(mutex);
                levels = state.CountLevels();
                finished = state.IsFinished();
                changed.notify_all();
            });
    }
    ~MenuScript() { SetPopUpMenuTracker(nullptr); }

    // Waits until `count` levels are open and drawn; the backend of the last of them.
    OffscreenBackend* WaitForLevels(int32 count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
            return levels == count && int32(backends.size()) >= count &&
                   backends[size_t(count - 1)]->PresentCount() > 0;
        });
        return backends[size_t(count - 1)];
    }
    void Inject(OffscreenBackend* backend, WindowEvent::Type type, float x, float y)
    {
        WindowEvent event;
        event.type = type;
        event.x = x;
        event.y = y;
        event.button = 1;
        event.clicks = 1;
        backend->Inject(event);
    }
    void Click(OffscreenBackend* backend, float x, float y)
    {
        Inject(backend, WindowEvent::Type::kPointerMoved, x, y);
        Inject(backend, WindowEvent::Type::kPointerPressed, x, y);
        Inject(backend, WindowEvent::Type::kPointerReleased, x, y);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<OffscreenBackend*> backends; // borrowed: alive while their level is open
    int32 levels = 0;
    bool finished = false;
};

// The first row's middle, in a level's window.
float FirstRowY()
{
    return float(kMenuBorder + kMenuPadding) + 5;
}

struct PopUpOnKit {
    PopUpOnKit()
    {
        window = fixture.OpenWindow(300, 200);
        first = popUp.AddItem(new UIMenuItem("First", 'frst'));
        auto* sub = new UIPopUp;
        inner = sub->AddItem(new UIMenuItem("Inner", 'innr'));
        popUp.AddSubmenu("Submenu", sub);
    }
    // Opens the pop-up from another thread, as a looper would; the call returns at once and
    // the choice comes later, on the application thread. Result waits for it.
    void Open()
    {
        std::thread([this] {
            popUp.Go(PPoint{40, 30}, window, nullptr, [this](UIMenuItem* item) {
                std::lock_guard<std::mutex> guard(mutex);
                chosen = item;
                answers++;
                answered.notify_all();
            });
        }).join();
    }
    UIMenuItem* Result()
    {
        std::unique_lock<std::mutex> lock(mutex);
        answered.wait(lock, [&] { return answers > 0; });
        return chosen;
    }
    int32 Answers()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return answers;
    }

    KitFixture fixture;
    MenuScript script;
    UIPlatformWindow* window = nullptr;
    UIPopUp popUp;
    UIMenuItem* first = nullptr;
    UIMenuItem* inner = nullptr;
    std::mutex mutex;
    std::condition_variable answered;
    UIMenuItem* chosen = nullptr; // mutex
    int32 answers = 0;            // mutex
};

TEST(UIMenuTrackerTest, ClickingAnEntryChoosesIt)
{
    PopUpOnKit test;
    EXPECT_FALSE(test.first->GetRect().Differs(PRect{0, 0, 0, 0})); // never shown
    test.Open();
    OffscreenBackend* menu = test.script.WaitForLevels(1);
    int32 x = 0, y = 0;
    menu->ScreenOrigin(&x, &y);
    EXPECT_EQ(x, 10 + 40); // the owner's origin plus the point
    EXPECT_EQ(y, 20 + 30);
    test.script.Click(menu, 30, FirstRowY());
    EXPECT_EQ(test.Result(), test.first);
    // The rectangles as shown, relative to the first entry.
    const UIMenuLayout layout = UIMenuLayout::Make(*test.popUp.Menu());
    const PRect second = test.popUp.ItemAt(1)->GetRect();
    EXPECT_EQ(second.left, 0);
    EXPECT_EQ(second.top, layout.rows[1].rect.top - layout.rows[0].rect.top);
    EXPECT_EQ(second.bottom, layout.rows[1].rect.bottom - layout.rows[0].rect.top);
    test.fixture.Settle();
    EXPECT_EQ(test.fixture.kit->Kit().CountWindows(), 1); // the menu's window has gone
}

TEST(UIMenuTrackerTest, ChoosingInsideASubmenu)
{
    PopUpOnKit test;
    test.Open();
    OffscreenBackend* top = test.script.WaitForLevels(1);
    const UIMenuLayout layout = UIMenuLayout::Make(*test.popUp.Menu());
    const float subRowY = (layout.rows[1].rect.top + layout.rows[1].rect.bottom) / 2;
    test.script.Inject(top, WindowEvent::Type::kPointerMoved, 30, subRowY);
    OffscreenBackend* sub = test.script.WaitForLevels(2);
    test.script.Click(sub, 30, FirstRowY());
    EXPECT_EQ(test.Result(), test.inner);
}

TEST(UIMenuTrackerTest, EscapeAndOutsideClicksChooseNothing)
{
    for (const bool escape : {true, false}) {
        PopUpOnKit test;
        test.Open();
        test.script.WaitForLevels(1);
        OffscreenBackend* owner = test.fixture.Backend(test.window);
        if (escape) {
            WindowEvent key;
            key.type = WindowEvent::Type::kKeyPressed;
            key.key = 27;
            owner->Inject(key); // keys reach the menu through the owner
        } else {
            test.script.Inject(owner, WindowEvent::Type::kPointerPressed, 280, 190);
        }
        EXPECT_EQ(test.Result(), nullptr) << (escape ? "escape" : "outside");
    }
}

TEST(UIMenuTrackerTest, QuittingTheOwnerDismissesTheMenuUnheard)
{
    PopUpOnKit test;
    test.Open();
    test.script.WaitForLevels(1);
    test.window->Quit(); // nothing waits for the menu: the quit goes through at once
    test.fixture.window = nullptr;
    test.fixture.Settle();
    {
        std::lock_guard<std::mutex> guard(test.script.mutex);
        EXPECT_TRUE(test.script.finished);
    }
    EXPECT_EQ(test.Answers(), 0); // a window that has gone hears no choice
    EXPECT_EQ(test.fixture.kit->Kit().CountWindows(), 0);
}

TEST(UIMenuTrackerTest, TheOwnerIsServedWhileTheMenuIsOpenAndItsChangesCloseTheMenu)
{
    const struct {
        const char* name;
        WindowEvent::Type type; // kNone: the window is hidden through its own call
        bool resizes;
    } cases[] = {
        {"the host resizes the window", WindowEvent::Type::kResized, true},
        {"the host unmaps the window", WindowEvent::Type::kUnmapped, false},
        {"the window is hidden", WindowEvent::Type::kNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopUpOnKit test;
        test.Open();
        test.script.WaitForLevels(1);
        // The application thread is not held by the menu: a call queued for the window runs.
        std::atomic<bool> ran{false};
        test.window->RunOnApplicationThread([&] { ran = true; });
        test.fixture.Settle();
        EXPECT_TRUE(ran.load());
        EXPECT_EQ(test.Answers(), 0);

        if (c.type == WindowEvent::Type::kNone) {
            test.window->Hide();
        } else {
            WindowEvent event;
            event.type = c.type;
            event.width = 320;
            event.height = 240;
            test.fixture.Backend(test.window)->Inject(event);
        }
        EXPECT_EQ(test.Result(), nullptr);
        test.fixture.Settle();
        EXPECT_EQ(test.Answers(), 1);
        EXPECT_EQ(test.fixture.kit->Kit().CountWindows(), 1); // the menu's window has gone
        if (c.resizes) {
            const PRect bounds = test.window->Bounds();
            EXPECT_EQ(bounds.Width(), 320) << "the window heard its resize";
            EXPECT_EQ(bounds.Height(), 240);
        }
    }
}

// A screen that refuses every window.
class RefusingBackend : public OffscreenBackend {
public:
    int32 Open(int32, int32, int32, int32, uintptr_t) override { return -1; }
};

TEST(UIMenuTrackerTest, AMenuThatCannotBeShownChoosesNothing)
{
    PopUpOnKit test;
    RegisterPopUpMenuTracker([] { return std::make_unique<RefusingBackend>(); });
    test.Open();
    EXPECT_EQ(test.Result(), nullptr);
    test.fixture.Settle();
    EXPECT_EQ(test.fixture.kit->Kit().CountWindows(), 1);
}

TEST(UIMenuTrackerTest, WindowsWithoutAKitShowNothing)
{
    MenuScript script;
    UIPopUp popUp;
    popUp.AddItem(new UIMenuItem("Only", 'only'));
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    for (UIWindowBase* owner :
         {static_cast<UIWindowBase*>(window.get()), static_cast<UIWindowBase*>(nullptr)}) {
        int32 answers = 0;
        UIMenuItem* chosen = &*popUp.ItemAt(0);
        popUp.Go(PPoint{5, 5}, owner, nullptr, [&](UIMenuItem* item) {
            answers++;
            chosen = item;
        });
        EXPECT_EQ(answers, 1); // at once: nothing to wait for
        EXPECT_EQ(chosen, nullptr);
    }
    EXPECT_TRUE(script.backends.empty());
}

} // namespace
