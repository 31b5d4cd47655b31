// UIPopUp.h — pop-up menus: UIMenuItem, one entry (label, command id, mark, disabled state,
// optional submenu, what choosing it does), and UIPopUp, an ordered list of items that owns
// its menu. The menu is filled the first time the pop-up is shown and then kept in step item
// by item; an item is "live" while that menu holds its mark and disabled state.
//
// Built, changed and shown on the window's thread; the menu is tracked on the application
// thread, and the choice comes back by a callback once the user has made it (OpenPopUp):
// nothing waits for it.
#pragma once

#include <functional>
#include <memory>

#include "framework/DataItem.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class PMessage;
class UIElement;
class UINativeMenu;
class UIPopUp;
class UIWindowBase;
struct PopUpShowing; // one showing of a pop-up's menu (UIPopUp.cpp)

class UIMenuItem {
public:
    using Callback = std::function<void(UIMenuItem* item)>;

    // Each takes the next command id of the process (never reset or reused). The
    // constructors double every "&" of the text handed to the menu (a plain ampersand, not
    // a mnemonic mark); a submenu item keeps its label unchanged.
    UIMenuItem(const char* label, const PMessage* message); // a copy; null: none
    UIMenuItem(const char* label, int32 what);
    UIMenuItem(const char* label, UIPopUp* submenu); // takes ownership
    UIMenuItem(const char* label, Callback callback);
    UIMenuItem(const char* label, const DataItem& data);
    ~UIMenuItem(); // the message and the submenu go with it
    UIMenuItem(const UIMenuItem&) = delete;
    UIMenuItem& operator=(const UIMenuItem&) = delete;

    void SetDisabled(); // no way back
    bool IsMarked() const;
    static void SetMarked(UIMenuItem* item, bool marked); // null: nothing
    void SetLabel(const char* text); // "&" kept as it is (a mnemonic mark)
    void SetShortcut(char key, uint32 modifiers);
    bool IsLive() const;
    // The item's rectangle in its menu as last shown, relative to the menu's first entry;
    // (0, 0, 0, 0) without a menu, before the menu was shown, or when the menu lacks the id.
    PRect GetRect() const;
    bool IsSeparator() const { return fLabel == "-"; }

    const PString& Label() const { return fLabel; }
    const PString& DisplayText() const { return fDisplayText; }
    int32 ID() const { return fID; }
    uint32 State() const { return fState; }
    UIPopUp* Submenu() const { return fSubmenu; }
    UIPopUp* Parent() const { return fParent; }
    PMessage* Message() const { return fMessage; }
    const Callback& GetCallback() const { return fCallback; }
    DataItem& Data() { return fData; }

    // The next id a constructor will take; for tests.
    static int32 PeekNextID();

private:
    friend class UIPopUp;
    explicit UIMenuItem(const char* label, bool doubleAmpersands);
    void AppendShortcut();

    PString fLabel;
    PString fDisplayText;
    UINativeMenu* fMenu = nullptr; // the menu it was added to; null otherwise
    uint32 fState = 0;
    int32 fID;
    char fShortcutKey = 0;
    uint32 fShortcutModifiers = 0;
    UIPopUp* fSubmenu = nullptr; // owned
    UIPopUp* fParent = nullptr;
    Callback fCallback;
    PMessage* fMessage = nullptr; // owned
    DataItem fData{int32('ANYT')};
};

class UIPopUp {
public:
    UIPopUp();
    ~UIPopUp(); // deletes every item
    UIPopUp(const UIPopUp&) = delete;
    UIPopUp& operator=(const UIPopUp&) = delete;

    using Chosen = std::function<void(UIMenuItem* item)>;
    // Destroying a pop-up whose menu shows closes the menu; its `chosen` never runs.
    void BuildMenu(); // fills the menu from the items, submenus first
    // Shows the menu and returns at once. Once the menu closes, the chosen item's callback
    // runs, or else `chosen` with the item (null when nothing was chosen, or when the item's
    // callback ran), on the application thread under the window's lock. Neither runs when
    // the window or `element` (null: none) has gone from the window meanwhile, or the
    // window refuses its lock.
    void Go(PPoint point, UIWindowBase* window, UIElement* element, Chosen chosen = nullptr);
    // The same for a pop-up the showing owns from here on: it goes once the menu closed and
    // `chosen` ran.
    static void Show(std::unique_ptr<UIPopUp> popUp, PPoint point, UIWindowBase* window,
                     UIElement* element, Chosen chosen = nullptr);
    UIMenuItem* AddItem(UIMenuItem* item); // takes ownership; null: null
    UIPopUp* AddSubmenu(const char* label, UIPopUp* submenu);
    void AddSeparator();
    void UnmarkAll();
    void RemoveFirstItem();
    UIMenuItem* FindMarkedItem() const;
    UIMenuItem* ItemAt(int32 index) const { return fItems.ItemAt(index); }
    int32 CountItems() const { return fItems.Count(); }
    // The item of this pop-up or its submenus with the id, an item before its submenu's.
    UIMenuItem* FindItemByID(int32 id) const;

    UINativeMenu* Menu() const { return fMenu.get(); }
    bool IsBuilt() const { return fBuilt; }
    void SetBuilt(bool built) { fBuilt = built; }
    UIPopUp* Parent() const { return fParent; }

private:
    friend class UIMenuItem;
    friend struct PopUpShowing;
    friend void OpenPopUp(UIWindowBase* window, PPoint point, UIPopUp* popUp, UIElement* element,
                          std::function<void(UIMenuItem* item)> chosen);
    void Insert(UIMenuItem* item); // at the end of the menu

    std::unique_ptr<UINativeMenu> fMenu;
    bool fBuilt = false;
    TList<UIMenuItem*> fItems; // owns its items
    UIPopUp* fParent = nullptr;
    std::shared_ptr<PopUpShowing> fShowing; // while its menu shows
};

// Shows the pop-up's menu at a window point through the registered tracker on the
// application thread and returns at once; `chosen` runs as for UIPopUp::Go, and is dropped
// unheard when the application drops the call (the window quit meanwhile).
void OpenPopUp(UIWindowBase* window, PPoint point, UIPopUp* popUp, UIElement* element,
               std::function<void(UIMenuItem* item)> chosen);
