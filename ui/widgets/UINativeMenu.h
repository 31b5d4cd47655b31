// UINativeMenu.h — the menu the system's pop-ups are kept in: an ordered list of entries
// (command id, text, state bits, submenu) with the few operations a native pop-up menu
// offers, addressed by command id or by position. It stands where a native menu handle
// would; whoever shows the menu (UIPopUpMenuService) reads it and answers a command id.
//
// Not locked: it is built and changed on the window's thread; a tracker on screen copies it
// when it opens the menu, so the menu may change or go while it shows.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class UIWindowBase;

constexpr uint32 kMenuStateGrayed = 0x3;
constexpr uint32 kMenuStateChecked = 0x8;

struct UINativeMenuEntry {
    int32 id = 0; // 0 for a separator
    PString text;
    uint32 state = 0;
    bool separator = false;
    class UINativeMenu* submenu = nullptr; // borrowed: the pop-up of the submenu owns it
};

class UINativeMenu {
public:
    int32 CountItems() const { return int32(fEntries.size()); }
    const UINativeMenuEntry* EntryAt(int32 position) const;      // null outside
    int32 IDAt(int32 position) const;                            // -1 outside
    void Insert(int32 position, const UINativeMenuEntry& entry); // past the end: appended
    void RemoveAt(int32 position);
    // By command id, searching this menu only; false when no entry has the id.
    bool SetState(int32 id, uint32 set, uint32 clear);
    bool GetState(int32 id, uint32* state) const;
    bool SetText(int32 id, const PString& text);
    // The id searched in this menu and its submenus, depth first.
    const UINativeMenuEntry* FindByID(int32 id) const;

    // The entries' rectangles as the menu was last shown, in its window; written by the
    // tracker while it shows the menu (the menu's owner waits for it meanwhile).
    void NoteShownRects(std::vector<PRect> rects) const { fShownRects = std::move(rects); }
    // The rectangle of the entry at a position when last shown; false when never shown.
    bool ShownRect(int32 position, PRect* rect) const;
    // The entry the menu opens with at the opening point (the field's current value lying
    // over the field), by position; -1: the menu's top-left corner is the opening point.
    void SetOpeningPosition(int32 position) { fOpeningPosition = position; }
    int32 OpeningPosition() const { return fOpeningPosition; }

private:
    UINativeMenuEntry* FindLocal(int32 id);
    std::vector<UINativeMenuEntry> fEntries;
    mutable std::vector<PRect> fShownRects; // by position
    int32 fOpeningPosition = -1;
};

// Showing a menu at a window point. The chosen command id (0: none) goes to `chosen` once,
// on the application thread: at once from a tracker that answers by itself (tests), when the
// menu closes from one on screen. The call returns at once and never waits for the user.
// Without a tracker registered no menu can be shown and `chosen` hears 0 at once.
using UIPopUpMenuChoice = std::function<void(int32 id)>;
// A tracker that answers at once, with the chosen command id.
using UIPopUpMenuTracker =
    std::function<int32(const UINativeMenu& menu, PPoint point, UIWindowBase* window)>;
// A tracker that shows the menu and answers later; `cancel` closes the menu shown from a
// menu whose owner goes, without an answer. Both on the application thread.
struct UIPopUpMenuService {
    std::function<void(const UINativeMenu& menu, PPoint point, UIWindowBase* window,
                       UIPopUpMenuChoice chosen)>
        track;
    std::function<void(const UINativeMenu* menu, UIWindowBase* window)> cancel;
};
void SetPopUpMenuTracker(UIPopUpMenuTracker tracker); // empty: none
void SetPopUpMenuService(UIPopUpMenuService service); // empty track: none
void TrackPopUpMenu(const UINativeMenu& menu, PPoint point, UIWindowBase* window,
                    UIPopUpMenuChoice chosen);
void CancelPopUpMenu(const UINativeMenu* menu, UIWindowBase* window);
