// Menu items and pop-ups. The menu mirrors the items once built: marks, disabled states and
// labels of live items are written to it and read back from it by command id, and only
// there; items not live keep them in their state field. Submenu items are never live (only
// Go builds, and only the top pop-up), so their marks stay in their state fields.
#include "ui/widgets/UIPopUp.h"

#include <atomic>
#include <cstdio>

#include "framework/PMessage.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UINativeMenu.h"

namespace {

// The process-wide command ids: atomic, since pop-ups are built on every window's thread.
std::atomic<int32> sNextID{1};

PString DoubledAmpersands(const char* text)
{
    PString result;
    for (const char* c = text; *c != '\0'; c++) {
        result += *c;
        if (*c == '&')
            result += '&';
    }
    return result;
}

} // namespace

// One showing of a pop-up's menu, shared by the pop-up, the queued call and the callback
// the tracker holds. Application thread, but for Cancel (the pop-up's destructor, the
// window's thread): `ended` is atomic so that a choice and a cancel meet only once.
struct PopUpShowing {
    UIWindowBase* window = nullptr;
    UIPopUp* popUp = nullptr;
    UIElement* element = nullptr;
    std::atomic<bool> ended{false};

    // The pop-up goes while its menu shows: the menu closes unheard.
    void Cancel(const UINativeMenu* menu)
    {
        if (ended.exchange(true))
            return;
        if (window != nullptr)
            window->RunOnApplicationThread(
                [menu, window = window] { CancelPopUpMenu(menu, window); });
        else
            CancelPopUpMenu(menu, nullptr);
    }

    // The menu closed with `id`: the item's callback or `chosen`, under the window's lock.
    void Deliver(int32 id, const std::function<void(UIMenuItem*)>& chosen)
    {
        if (ended.exchange(true))
            return;
        if (popUp->fShowing.get() == this)
            popUp->fShowing.reset(); // the callback that runs this holds another reference
        const bool locked = window != nullptr && window->IsAlive() && window->LockWindow();
        if (window != nullptr && !locked)
            return; // the window is going away: nobody is left to hear
        if (element == nullptr || window == nullptr || window->ContainsElement(element)) {
            UIMenuItem* item = id != 0 ? popUp->FindItemByID(id) : nullptr;
            if (item != nullptr && item->GetCallback()) {
                item->GetCallback()(item);
                item = nullptr;
            }
            if (chosen)
                chosen(item);
        }
        if (locked)
            window->UnlockWindow();
    }
};

// ---- items ----

UIMenuItem::UIMenuItem(const char* label, bool doubleAmpersands)
    : fID(sNextID.fetch_add(1))
{
    fLabel.SetTo(label); // a copy: PString(const char*) would only borrow the caller's text
    fDisplayText = doubleAmpersands ? DoubledAmpersands(fLabel.String()) : fLabel;
}

UIMenuItem::UIMenuItem(const char* label, const PMessage* message) : UIMenuItem(label, true)
{
    if (message != nullptr)
        fMessage = new PMessage(*message);
}

UIMenuItem::UIMenuItem(const char* label, int32 what) : UIMenuItem(label, true)
{
    fMessage = new PMessage(uint32(what));
}

UIMenuItem::UIMenuItem(const char* label, UIPopUp* submenu) : UIMenuItem(label, false)
{
    fSubmenu = submenu;
}

UIMenuItem::UIMenuItem(const char* label, Callback callback) : UIMenuItem(label, true)
{
    fCallback = std::move(callback);
}

UIMenuItem::UIMenuItem(const char* label, const DataItem& data) : UIMenuItem(label, true)
{
    fData = data;
}

UIMenuItem::~UIMenuItem()
{
    delete fMessage;
    delete fSubmenu;
}

int32 UIMenuItem::PeekNextID()
{
    return sNextID.load();
}

bool UIMenuItem::IsLive() const
{
    return fMenu != nullptr && (fParent == nullptr || fParent->IsBuilt());
}

PRect UIMenuItem::GetRect() const
{
    const PRect none{0, 0, 0, 0};
    if (fMenu == nullptr)
        return none;
    for (int32 position = 0; position < fMenu->CountItems(); position++) {
        if (fMenu->IDAt(position) != fID || fMenu->EntryAt(position)->separator)
            continue;
        PRect rect, first;
        if (!fMenu->ShownRect(position, &rect) || !fMenu->ShownRect(0, &first))
            return none;
        return PRect{rect.left - first.left, rect.top - first.top, rect.right - first.left,
                     rect.bottom - first.top};
    }
    return none;
}

void UIMenuItem::SetDisabled()
{
    if (IsLive())
        fMenu->SetState(fID, kMenuStateGrayed, 0);
    else
        fState |= kMenuStateGrayed;
}

bool UIMenuItem::IsMarked() const
{
    if (IsLive()) {
        uint32 state = 0;
        return fMenu->GetState(fID, &state) && (state & kMenuStateChecked) != 0;
    }
    return (fState & kMenuStateChecked) != 0;
}

void UIMenuItem::SetMarked(UIMenuItem* item, bool marked)
{
    if (item == nullptr)
        return;
    if (!item->IsLive()) {
        if (marked)
            item->fState |= kMenuStateChecked;
        else
            item->fState &= ~kMenuStateChecked;
        return;
    }
    if (item->fSubmenu != nullptr) {
        for (int32 i = 0; i < item->fSubmenu->CountItems(); i++)
            SetMarked(item->fSubmenu->ItemAt(i), marked);
        return;
    }
    item->fMenu->SetState(item->fID, marked ? kMenuStateChecked : 0,
                          marked ? 0 : kMenuStateChecked);
}

void UIMenuItem::AppendShortcut()
{
    if (fShortcutKey == 0)
        return;
    const char* key = nullptr;
    char single[2] = {fShortcutKey, 0};
    if (fShortcutKey == ' ')
        key = "Space";
    else if (fShortcutKey == '\r')
        key = "Enter";
    else
        key = single;
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "\t%s%s%s%s%s", (fShortcutModifiers & 2) ? "Ctrl-" : "",
                  (fShortcutModifiers & 4) ? "Alt-" : "", (fShortcutModifiers & 1) ? "Shift-" : "",
                  (fShortcutModifiers & 8) ? "Option-" : "", key);
    fDisplayText += suffix;
}

void UIMenuItem::SetShortcut(char key, uint32 modifiers)
{
    fShortcutKey = key;
    fShortcutModifiers = modifiers;
    SetLabel(fLabel.String());
}

void UIMenuItem::SetLabel(const char* text)
{
    fLabel = text != nullptr ? text : "";
    fDisplayText = fLabel;
    AppendShortcut();
    if (IsLive())
        fMenu->SetText(fID, fDisplayText);
}

// ---- pop-ups ----

UIPopUp::UIPopUp() : fMenu(std::make_unique<UINativeMenu>()) {}

UIPopUp::~UIPopUp()
{
    if (std::shared_ptr<PopUpShowing> showing = std::move(fShowing))
        showing->Cancel(fMenu.get());
    for (int32 i = 0; i < fItems.Count(); i++)
        delete fItems.ItemAt(i);
}

void UIPopUp::Insert(UIMenuItem* item)
{
    UINativeMenuEntry entry;
    entry.separator = item->IsSeparator();
    if (!entry.separator) {
        entry.id = item->fID;
        entry.text = item->fDisplayText;
        entry.state = item->fState;
    }
    entry.submenu = item->fSubmenu != nullptr ? item->fSubmenu->Menu() : nullptr;
    fMenu->Insert(fMenu->CountItems(), entry);
}

void UIPopUp::BuildMenu()
{
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (item->fSubmenu != nullptr)
            item->fSubmenu->BuildMenu();
        Insert(item);
    }
}

UIMenuItem* UIPopUp::AddItem(UIMenuItem* item)
{
    if (item == nullptr)
        return nullptr;
    fItems.AddItem(item);
    if (fBuilt)
        Insert(item);
    item->fMenu = fMenu.get();
    item->fParent = this;
    return item;
}

UIPopUp* UIPopUp::AddSubmenu(const char* label, UIPopUp* submenu)
{
    auto* item = new UIMenuItem(label, submenu);
    if (submenu != nullptr)
        submenu->fParent = this;
    AddItem(item);
    return this;
}

void UIPopUp::AddSeparator()
{
    if (fBuilt) {
        UINativeMenuEntry entry;
        entry.separator = true;
        fMenu->Insert(fMenu->CountItems(), entry);
    }
    fItems.AddItem(new UIMenuItem("-", static_cast<const PMessage*>(nullptr)));
}

void UIPopUp::UnmarkAll()
{
    for (int32 i = 0; i < fItems.Count(); i++)
        UIMenuItem::SetMarked(fItems.ItemAt(i), false);
}

void UIPopUp::RemoveFirstItem()
{
    if (fItems.Count() == 0)
        return;
    delete fItems.DetachItemAt(0);
    if (fBuilt)
        fMenu->RemoveAt(0);
    if (fItems.Count() == 0) {
        // A fresh, empty menu; items still holding the old one are gone with it.
        fMenu = std::make_unique<UINativeMenu>();
    }
}

UIMenuItem* UIPopUp::FindMarkedItem() const
{
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (item->fSubmenu != nullptr) {
            UIMenuItem* inner = item->fSubmenu->FindMarkedItem();
            if (inner != nullptr && inner->IsMarked())
                return inner;
        } else if (item->IsMarked()) {
            return item;
        }
    }
    return nullptr;
}

UIMenuItem* UIPopUp::FindItemByID(int32 id) const
{
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIMenuItem* item = fItems.ItemAt(i);
        if (!item->IsSeparator() && item->fID == id)
            return item;
        if (item->fSubmenu != nullptr)
            if (UIMenuItem* found = item->fSubmenu->FindItemByID(id))
                return found;
    }
    return nullptr;
}

void UIPopUp::Go(PPoint point, UIWindowBase* window, UIElement* element, Chosen chosen)
{
    if (!fBuilt) {
        BuildMenu();
        fBuilt = true;
    }
    OpenPopUp(window, point, this, element, std::move(chosen));
}

void UIPopUp::Show(std::unique_ptr<UIPopUp> popUp, PPoint point, UIWindowBase* window,
                   UIElement* element, Chosen chosen)
{
    if (popUp == nullptr)
        return;
    UIPopUp* shown = popUp.get();
    std::shared_ptr<UIPopUp> owned(std::move(popUp));
    // The callback holds the pop-up: it goes when the tracker lets go of the callback.
    shown->Go(point, window, element, [owned, chosen = std::move(chosen)](UIMenuItem* item) {
        if (chosen)
            chosen(item);
    });
}

// ---- showing ----

namespace {

// Ends the showing unheard when the queued call is destroyed without having run (the
// window quit first), so the pop-up's destructor has nothing left to cancel.
struct EndOnDrop {
    std::shared_ptr<PopUpShowing> showing;
    bool ran = false;
    ~EndOnDrop()
    {
        if (showing != nullptr && !ran)
            showing->ended.store(true);
    }
};

} // namespace

void OpenPopUp(UIWindowBase* window, PPoint point, UIPopUp* popUp, UIElement* element,
               std::function<void(UIMenuItem* item)> chosen)
{
    if (popUp == nullptr)
        return;
    if (std::shared_ptr<PopUpShowing> previous = std::move(popUp->fShowing))
        previous->Cancel(popUp->Menu());
    auto showing = std::make_shared<PopUpShowing>();
    showing->window = window;
    showing->popUp = popUp;
    showing->element = element;
    popUp->fShowing = showing;
    const PPoint at{float(int32(point.x)), float(int32(point.y))};
    const UINativeMenu* menu = popUp->Menu();
    auto guard = std::make_shared<EndOnDrop>();
    guard->showing = showing;
    auto track = [guard, menu, at, window, chosen = std::move(chosen)]() mutable {
        guard->ran = true;
        std::shared_ptr<PopUpShowing> showing = guard->showing;
        if (showing->ended.load())
            return; // cancelled before the call ran
        TrackPopUpMenu(*menu, at, window, [showing, chosen = std::move(chosen)](int32 id) {
            showing->Deliver(id, chosen);
        });
    };
    if (window != nullptr)
        window->RunOnApplicationThread(std::move(track));
    else
        track();
}
