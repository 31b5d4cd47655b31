// The menu model behind the pop-ups, and the registered tracker that shows it.
#include "ui/widgets/UINativeMenu.h"

#include <mutex>

namespace {

// Keeps a menu as a vector of entries and routes requests to show or cancel one to a process-wide
// service. State and text edits look up a command id in one menu only, while FindByID also
// descends into submenus. Showing goes through whichever service was installed last; a tracker
// that answers at once is wrapped to fit the same callback form.
std::mutex sServiceMutex;
UIPopUpMenuService sService; // sServiceMutex

} // namespace

const UINativeMenuEntry* UINativeMenu::EntryAt(int32 position) const
{
    if (position < 0 || position >= CountItems())
        return nullptr;
    return &fEntries[size_t(position)];
}

int32 UINativeMenu::IDAt(int32 position) const
{
    const UINativeMenuEntry* entry = EntryAt(position);
    return entry != nullptr ? entry->id : -1;
}

void UINativeMenu::Insert(int32 position, const UINativeMenuEntry& entry)
{
    // A negative position appends too, so no position is rejected.
    if (position < 0 || position >= CountItems())
        fEntries.push_back(entry);
    else
        fEntries.insert(fEntries.begin() + position, entry);
}

void UINativeMenu::RemoveAt(int32 position)
{
    if (position >= 0 && position < CountItems())
        fEntries.erase(fEntries.begin() + position);
}

UINativeMenuEntry* UINativeMenu::FindLocal(int32 id)
{
    // Separators are passed over by flag, so looking up id 0 cannot land on one.
    for (UINativeMenuEntry& entry : fEntries)
        if (!entry.separator && entry.id == id)
            return &entry;
    return nullptr;
}

bool UINativeMenu::SetState(int32 id, uint32 set, uint32 clear)
{
    UINativeMenuEntry* entry = FindLocal(id);
    if (entry == nullptr)
        return false;
    // Clearing comes first, so a bit in both masks ends up set. State 0x8 with set 0x3 and clear 0
    // becomes 0xB: grayed and still checked.
    entry->state = (entry->state & ~clear) | set;
    return true;
}

bool UINativeMenu::GetState(int32 id, uint32* state) const
{
    UINativeMenuEntry* entry = const_cast<UINativeMenu*>(this)->FindLocal(id);
    if (entry == nullptr)
        return false;
    *state = entry->state;
    return true;
}

bool UINativeMenu::SetText(int32 id, const PString& text)
{
    UINativeMenuEntry* entry = FindLocal(id);
    if (entry == nullptr)
        return false;
    entry->text = text;
    return true;
}

const UINativeMenuEntry* UINativeMenu::FindByID(int32 id) const
{
    for (const UINativeMenuEntry& entry : fEntries) {
        // An entry's own id is tested before its submenu, so with duplicate ids the outer entry
        // wins.
        if (!entry.separator && entry.id == id)
            return &entry;
        if (entry.submenu != nullptr)
            if (const UINativeMenuEntry* found = entry.submenu->FindByID(id))
                return found;
    }
    return nullptr;
}

bool UINativeMenu::ShownRect(int32 position, PRect* rect) const
{
    // Bounded by the noted rectangles, not the entries: Insert and RemoveAt leave fShownRects as
    // it was.
    if (position < 0 || size_t(position) >= fShownRects.size())
        return false;
    *rect = fShownRects[size_t(position)];
    return true;
}

void SetPopUpMenuTracker(UIPopUpMenuTracker tracker)
{
    UIPopUpMenuService service;
    // An empty tracker leaves `track` empty, which uninstalls the current service.
    if (tracker) {
        service.track = [tracker = std::move(tracker)](const UINativeMenu& menu, PPoint point,
                                                       UIWindowBase* window,
                                                       UIPopUpMenuChoice chosen) {
            const int32 id = tracker(menu, point, window);
            if (chosen)
                chosen(id);
        };
    }
    SetPopUpMenuService(std::move(service));
}

void SetPopUpMenuService(UIPopUpMenuService service)
{
    std::lock_guard<std::mutex> guard(sServiceMutex);
    sService = std::move(service);
}

void TrackPopUpMenu(const UINativeMenu& menu, PPoint point, UIWindowBase* window,
                    UIPopUpMenuChoice chosen)
{
    UIPopUpMenuService service;
    {
        // Copied under the lock but called after it is released: the mutex is not recursive, so a
        // callback that shows another menu or installs a service would otherwise deadlock.
        std::lock_guard<std::mutex> guard(sServiceMutex);
        service = sService;
    }
    if (service.track)
        service.track(menu, point, window, std::move(chosen));
    else if (chosen)
        chosen(0);
}

void CancelPopUpMenu(const UINativeMenu* menu, UIWindowBase* window)
{
    UIPopUpMenuService service;
    {
        std::lock_guard<std::mutex> guard(sServiceMutex);
        service = sService;
    }
    // Empty for a service made by SetPopUpMenuTracker, whose menus have been answered by the time
    // `track` returns.
    if (service.cancel)
        service.cancel(menu, window);
}
