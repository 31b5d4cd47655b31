// UIMenuTracker.h — the on-screen pop-up menu: a UINativeMenu drawn in pop-up windows of our
// window kit, one window a level, and the modal loop that follows pointer and keys until an
// entry is chosen or the menu is dismissed.
//
// Three layers, each usable alone:
//   UIMenuLayout        the rows of one menu level (rectangles, what each row is);
//   UIMenuTrackingState the open levels and the hovered rows, fed screen-coordinate events;
//                       no window, no thread: the tests drive it with tables of events;
//   UIMenuTracker       the windows and the loop, on the kit's application thread.
// RegisterPopUpMenuTracker installs the tracker that TrackPopUpMenu uses (start-up wiring).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class KitWindow;
class PBitmap;
class PFont;
class UINativeMenu;
struct UINativeMenuEntry;
class UIWindowBase;
class WindowBackend;
class WindowKit;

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

class UIMenuTracker {
public:
    using BackendFactory = std::function<std::unique_ptr<WindowBackend>()>;

    // The levels' windows come from `factory` and join `kit` while the menu is open.
    UIMenuTracker(WindowKit* kit, BackendFactory factory);

    // Application thread; returns when the menu closes: the chosen command id, 0 for none.
    // `owner` is the kit window the menu belongs to (null: none); (x, y) is on the screen.
    // While the menu is open, presses in any other window of the kit dismiss it and are not
    // passed on, keys go to the menu, and the other windows' remaining events are held back
    // and handed to them in order once the menu has closed. Deferred calls of the application
    // wait until then too: a call queued for the owner's window would otherwise run inside
    // the call that opened the menu. A tracker already tracking answers 0 at once.
    int32 Track(const UINativeMenu& menu, int32 x, int32 y, KitWindow* owner);

    // Asked on every pass of the loop; true dismisses the menu (its owner is going away:
    // the owner's quit waits for the call that opened the menu).
    void SetStopCondition(std::function<bool()> stop) { fStop = std::move(stop); }
    // Runs on the application thread after every pass of the loop, with the state; for tests.
    void SetObserver(std::function<void(const UIMenuTrackingState& state)> observer)
    {
        fObserver = std::move(observer);
    }

private:
    WindowKit* fKit;
    BackendFactory fFactory;
    std::function<bool()> fStop;
    std::function<void(const UIMenuTrackingState&)> fObserver;
};

// Installs, through SetPopUpMenuTracker, the tracker that shows menus over the window kit of
// a UIPlatformWindow's application; other windows, and windows without a kit, show nothing
// (the answer is 0). `factory` null: the application kit's own backends. Start-up wiring
// (RegisterWidgetServices), or a test.
// `observer`, when given, is handed to every tracker made (tests).
void RegisterPopUpMenuTracker(
    UIMenuTracker::BackendFactory factory = nullptr,
    std::function<void(const UIMenuTrackingState& state)> observer = nullptr);
