// UIMenuTracker.h — the on-screen pop-up menu: a UINativeMenu drawn in pop-up windows of our
// window kit, one window a level, following pointer and keys through the kit's own dispatch
// until an entry is chosen or the menu is dismissed.
//
// Three layers, each usable alone:
//   UIMenuLayout        the rows of one menu level (rectangles, what each row is);
//   UIMenuTrackingState the open levels and the hovered rows, fed screen-coordinate events;
//                       no window, no thread: the tests drive it with tables of events;
//   UIMenuTracker       the windows, as the kit's event filter, on its application thread.
// RegisterPopUpMenuTracker installs the tracker that TrackPopUpMenu uses (start-up wiring).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"
#include "platform/window/WindowKit.h"
#include "ui/core/UIGeometry.h"

class KitWindow;
class PBitmap;
class PFont;
class UINativeMenu;
struct UINativeMenuEntry;
class UIWindowBase;
class WindowBackend;

// Row and panel metrics, in pixels.
constexpr int32 kMenuBorder = 1;     // the panel's outline
constexpr int32 kMenuPadding = 3;    // between the outline and the first and last row
constexpr int32 kMenuRowPadding = 3; // above and below a row's text
constexpr int32 kMenuSeparatorHeight = 7;
constexpr int32 kMenuCheckColumn = 22;   // left of the text: the check mark
constexpr int32 kMenuArrowColumn = 20;   // right of the text: the submenu arrow
constexpr int32 kMenuShortcutGap = 24;   // between the text and its shortcut
constexpr int32 kMenuSubmenuOverlap = 3; // a submenu covers its parent's edge by this much
constexpr int32 kMenuMinimumWidth = 80;
// A release chooses only once the pointer has moved this far from where the button was
// pressed to open the menu, or a press came while it was open; so a plain click on a field
// opens its menu and leaves it open, and a press, a drag onto an entry and a release there
// choose it.
constexpr float kMenuReleaseSlop = 4;
// A level taller than the screen's work area shows a part of its rows: a band at its top and
// bottom edge scrolls it while the pointer rests there (this many pixels a pass of the
// loop), as the wheel and the arrow keys do.
constexpr int32 kMenuScrollBand = 14;
constexpr int32 kMenuScrollStep = 6;

struct UIMenuRow {
    PRect rect; // in the level's window
    int32 position = 0;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    bool hasSubmenu = false;
    bool Selectable() const { return !separator && enabled; }
    // What the entry at `position` makes of a row; the rectangle is left to the layout.
    static UIMenuRow For(const UINativeMenuEntry& entry, int32 position);
};

// The text a menu shows for a display text: "&&" as "&", a single "&" dropped (it marks the
// next letter as the mnemonic), and the part after the first tab split off as the shortcut.
struct UIMenuText {
    PString label;
    PString shortcut;
    char mnemonic = 0; // lower case; 0: none
};
UIMenuText SplitMenuText(const PString& displayText);

class UIMenuLayout {
public:
    // Measures with `font` (null: the interface font); a font manager without faces gives
    // rows of the line height and texts of no width, which still lay out.
    static UIMenuLayout Make(const UINativeMenu& menu, PFont* font = nullptr);

    std::vector<UIMenuRow> rows; // one per entry, in menu order
    int32 width = 0;
    int32 height = 0;
    // The row under a point of the level's window; -1 for none (the padding, outside).
    int32 RowAt(float x, float y) const;
};

// Draws one level: panel, rows, the hovered row highlighted (-1: none).
void DrawMenuLevel(PBitmap* target, const UINativeMenu& menu, const UIMenuLayout& layout,
                   int32 hoveredRow, PFont* font = nullptr);
// The scroll bands of a level that shows `visibleHeight` of its rows from `scroll` on, drawn
// into the level's whole picture (what DrawMenuLevel drew): an arrow where there is more.
void DrawMenuScrollBands(PBitmap* target, const UIMenuLayout& layout, int32 scroll,
                         int32 visibleHeight);

class UIMenuTrackingState {
public:
    struct Level {
        const UINativeMenu* menu = nullptr;
        UIMenuLayout layout;
        int32 x = 0; // the level's top-left corner on the screen
        int32 y = 0;
        int32 hovered = -1; // row index
        // The level's window shows the rows from `scroll` on, `visibleHeight` of them (the
        // layout's height unless the work area is lower).
        int32 visibleHeight = 0;
        int32 scroll = 0;
        bool Scrolls() const { return visibleHeight < layout.height; }
        int32 MaxScroll() const { return std::max(0, layout.height - visibleHeight); }
    };

    // Opens the top level at the screen point inside the work area: below and right of the
    // point when it fits, above or left of it otherwise, and on the side with more room,
    // scrolling, when the level is taller than both. A menu with an opening position
    // (UINativeMenu::SetOpeningPosition) opens with that entry at the point instead, moved
    // to stay inside the work area. `layouter` measures each level; null uses
    // UIMenuLayout::Make.
    using Layouter = std::function<UIMenuLayout(const UINativeMenu& menu)>;
    UIMenuTrackingState(const UINativeMenu& menu, int32 x, int32 y, PRect workArea,
                        Layouter layouter = nullptr);
    UIMenuTrackingState(const UINativeMenu& menu, int32 x, int32 y, int32 screenWidth,
                        int32 screenHeight, Layouter layouter = nullptr)
        : UIMenuTrackingState(menu, x, y, PRect{0, 0, float(screenWidth), float(screenHeight)},
                              std::move(layouter))
    {
    }

    // Where the button that opened the menu was pressed, on the screen; until it is set,
    // the opening point. Cleared: the first pointer event's position stands for it.
    void SetPressPoint(float x, float y);
    void ClearPressPoint() { fHavePressPoint = false; }

    // Events, in screen coordinates. Each answers whether the levels or hovers changed.
    //   move over a row          hover it; a submenu row opens its submenu, closing deeper
    //                            levels that are not its own; a disabled row is hovered
    //                            but opens nothing
    //   move outside every level nothing changes (the open path stays)
    //   press outside            dismissed, no choice
    //   release over a selectable
    //     row without submenu    chosen, once the pointer moved kMenuReleaseSlop away from
    //                            the opening point or a press came while open
    //   Escape / Left            closes the deepest level; Escape on the top one dismisses
    //   Up / Down                the previous / next selectable row of the deepest level,
    //                            wrapping; separators and disabled rows are passed over
    //   Right                    opens the hovered row's submenu and hovers its first row
    //   Return / Space           chooses the hovered row, or opens its submenu
    //   a letter                 the first selectable row of the deepest level with that
    //                            mnemonic: chosen, or its submenu opened
    bool PointerMoved(float x, float y);
    bool PointerPressed(float x, float y);
    bool PointerReleased(float x, float y);
    // The wheel over a level scrolls it (positive dy: up), by rows of the line's height.
    bool Wheel(float x, float y, float dy);
    // A pass of the loop: the pointer resting on a scroll band scrolls its level.
    bool Tick();
    bool KeyPressed(int32 systemKey); // the codes of UIKeyboard.h
    void Dismiss() { Finish(0); }

    bool IsFinished() const { return fFinished; }
    int32 Result() const { return fResult; } // the chosen command id; 0: none
    int32 CountLevels() const { return int32(fLevels.size()); }
    const Level& LevelAt(int32 index) const { return fLevels[size_t(index)]; }
    int32 LevelAt(float x, float y) const; // the deepest level under the point; -1: none

private:
    void OpenSubmenu(int32 level, int32 row);
    void CloseLevelsAbove(int32 level);
    void FitVertically(Level& level, int32 top) const;
    int32 RowUnder(const Level& level, float x, float y) const; // -1: none, or a band
    int32 BandUnder(const Level& level, float y) const;         // -1 up, 1 down, 0 none
    bool ScrollBy(Level& level, int32 pixels);
    void ShowRow(Level& level, int32 row);
    void NotePointer(float x, float y);
    bool Activate(int32 level, int32 row);
    int32 NextSelectable(const Level& level, int32 from, int32 step) const;
    void Finish(int32 result);

    std::vector<Level> fLevels;
    Layouter fLayouter;
    PRect fWorkArea;
    float fOpenX;
    float fOpenY;
    bool fHavePressPoint = true;
    float fPointerX = -1; // the last pointer position seen; -1: none yet
    float fPointerY = -1;
    bool fMayChoose = false; // a release may choose (see kMenuReleaseSlop)
    bool fFinished = false;
    int32 fResult = 0;
};

// The menu on screen, with no loop of its own: the kit's event filter, so its level windows
// are served by the kit's Dispatch like every other window, and the owner's window goes on
// hearing what does not belong to the menu (resizes, exposures, close requests) while it is
// open. One a kit (UIMenuTracker::ForKit); everything runs on the kit's application thread.
//
//   event                                   outcome
//   pointer and keys in a level             the tracking state's (move, press, release, wheel,
//                                           keys); a choice closes the menu
//   a press in any other window of the kit  dismisses the menu; the window hears nothing
//   keys, moves, releases elsewhere         the menu's; the window hears nothing
//   the owner resized, unmapped, hidden,    dismisses the menu; the window hears the event
//     asked to close, closed or removed
//   the stop condition true at an event     dismisses the menu
// A closed menu's windows close at once and are deleted outside the dispatch that closed them.
class UIMenuTracker : public KitEventFilter {
public:
    using BackendFactory = std::function<std::unique_ptr<WindowBackend>()>;
    using Choice = std::function<void(int32 id)>;
    // Runs `call` on the application thread `delay` microseconds from now, outside any
    // window's dispatch (the application's deferred calls).
    using Scheduler = std::function<void(int64 delay, std::function<void()> call)>;
    using Observer = std::function<void(const UIMenuTrackingState& state)>;

    // The levels' windows come from `factory` and join `kit` while the menu is open.
    UIMenuTracker(WindowKit* kit, BackendFactory factory);
    ~UIMenuTracker() override; // an open menu closes; its choice hears nothing

    // The kit's tracker, installed as its filter on first use. Application thread.
    static UIMenuTracker* ForKit(WindowKit* kit);

    // Opens the menu at (x, y) on the screen and returns at once: true while it shows. The
    // menu is copied, so the caller's may go at any time. `chosen` hears the chosen command
    // id, or 0 when the menu was dismissed, once, when the menu closes; not after Cancel or
    // the tracker's end. False (a menu is open already, or none could be shown): `chosen`
    // never runs. `owner` is the kit window the menu belongs to (null: none).
    bool Open(const UINativeMenu& menu, int32 x, int32 y, KitWindow* owner, Choice chosen);
    void Dismiss();                        // as Escape: the choice hears 0
    void Cancel(const UINativeMenu* menu); // the menu opened from `menu` closes, unheard
    bool IsOpen() const { return fState != nullptr; }
    int32 CountLevelWindows() const { return int32(fWindows.size()); } // for tests

    void SetFactory(BackendFactory factory) { fFactory = std::move(factory); }
    void SetScheduler(Scheduler later) { fLater = std::move(later); } // null: no scrolling
    // Asked at every event while the menu is open; true dismisses it.
    void SetStopCondition(std::function<bool()> stop) { fStop = std::move(stop); }
    // Runs after every event the menu took, and once as it closes; for tests.
    void SetObserver(Observer observer) { fObserver = std::move(observer); }

    bool FilterEvent(KitWindow* window, const WindowEvent& event) override;
    void WindowGone(KitWindow* window) override;
    // A level's events go through the door of the window that opened the menu: the choice
    // they make runs what that window's tree runs, under its lock.
    KitWindow* DoorFor(KitWindow* window) override;

private:
    class LevelWindow;
    struct MenuCopy;

    int32 LevelOf(const KitWindow* window) const; // -1: not a level's
    void SyncWindows();
    void AfterChange();
    void Finish(bool tell);
    void TellPointerLeft(KitWindow* owner);
    void Retire(std::unique_ptr<LevelWindow> window);
    void DeleteRetired();
    void ScheduleTick();
    void Tick();

    WindowKit* fKit;
    BackendFactory fFactory;
    Scheduler fLater;
    std::function<bool()> fStop;
    Observer fObserver;
    // The open menu; all empty while none is.
    std::unique_ptr<MenuCopy> fMenus;
    const UINativeMenu* fSource = nullptr; // the caller's menu: compared by Cancel, never read
    std::unique_ptr<UIMenuTrackingState> fState;
    std::unique_ptr<WindowBackend> fFirstBackend;       // until the first level's window takes it
    std::vector<std::unique_ptr<LevelWindow>> fWindows; // one per open level
    KitWindow* fOwner = nullptr; // compared, and told the pointer left (TellPointerLeft)
    Choice fChosen;
    bool fGrabbed = false; // the first level holds the screen's pointer and keys
    bool fTickPending = false;
    int32 fFilterDepth = 0; // inside FilterEvent: a retired window may be dispatching
    std::vector<std::unique_ptr<LevelWindow>> fRetired; // closed, awaiting deletion
    std::shared_ptr<UIMenuTracker*> fSelf;              // scheduled calls find the tracker here
};

// Installs, through SetPopUpMenuTracker, the tracker that shows menus over the window kit of
// a UIPlatformWindow's application; other windows, and windows without a kit, show nothing
// (the answer is 0). `factory` null: the application kit's own backends. Start-up wiring
// (RegisterWidgetServices), or a test.
// `observer`, when given, is handed to every tracker made (tests).
void RegisterPopUpMenuTracker(
    UIMenuTracker::BackendFactory factory = nullptr,
    std::function<void(const UIMenuTrackingState& state)> observer = nullptr);
