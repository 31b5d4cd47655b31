// Recent entries.
#include "ui/widgets/RecentItemsHandler.h"

#include "framework/Context.h"
#include "framework/DataItem.h"
#include "framework/PMessage.h"
#include "ui/widgets/UIPopUp.h"

namespace {

// Keeps a capped list of texts in a settings node and offers it in a pop-up. Adding a text and
// opening the pop-up both start by reloading the stored list. Go builds the menu in a fixed order
// and TextOf turns the chosen item's position back into a list index, so the two must change
// together. TextOf also relies on entries still holding what Go loaded.
constexpr const char* kRecentField = "recent";

// An owned copy (PString(const char*) only borrows).
PString* CopyOf(const char* text)
{
    auto* copy = new PString;
    copy->SetTo(text);
    return copy;
}

} // namespace

RecentItemsHandler::RecentItemsHandler(Context* settings, int32 limit)
    : fSettings(settings), maxEntries(limit)
{
}

void RecentItemsHandler::Load()
{
    entries.MakeEmpty();
    if (fSettings == nullptr)
        return;
    PMessage shared;
    fSettings->LoadSharedSettings(&shared);
    for (int32 i = 0; const char* text = shared.FindString(kRecentField, i); i++)
        entries.AddItem(CopyOf(text));
}

void RecentItemsHandler::AddItem(const char* text)
{
    if (text == nullptr || fSettings == nullptr)
        return;
    Load();
    for (int32 i = 0; i < entries.Count(); i++)
        if (*entries.ItemAt(i) == text)
            return;
    entries.AddItem(CopyOf(text));
    // Entries leave from the oldest end: with a limit of 3, a fourth text pushes out index 0. The
    // second test ends the loop when the limit is negative.
    while (entries.Count() > maxEntries && entries.Count() > 0)
        entries.RemoveItemAt(0);
    PMessage shared;
    fSettings->LoadSharedSettings(&shared);
    shared.RemoveName(kRecentField);
    for (int32 i = 0; i < entries.Count(); i++)
        shared.AddString(kRecentField, entries.ItemAt(i)->String());
    fSettings->StoreSharedSettings(&shared);
}

void RecentItemsHandler::Go(PPoint point, UIWindowBase* window, UIElement* element,
                            std::function<void(const char* chosen)> chosen)
{
    auto popUp = std::make_unique<UIPopUp>();
    popUp->AddItem(new UIMenuItem("Recent entries:", 0))->SetDisabled();
    Load();
    for (int32 i = entries.Count() - 1; i >= 0; i--)
        popUp->AddItem(new UIMenuItem(entries.ItemAt(i)->String(), 0));
    popUp->AddSeparator();
    DataItem clear;
    clear.SetValue<int32>('LONG', kClearCode);
    popUp->AddItem(new UIMenuItem("Clear recent entries", clear));
    // Taken before the move below, which leaves popUp null while the callback still needs the menu
    // to find the item's position.
    const UIPopUp* shown = popUp.get();
    UIPopUp::Show(std::move(popUp), point, window, element,
                  [this, shown, chosen = std::move(chosen)](UIMenuItem* item) {
                      const char* text = TextOf(shown, item);
                      if (chosen)
                          chosen(text);
                  });
}

const char* RecentItemsHandler::TextOf(const UIPopUp* popUp, UIMenuItem* item)
{
    if (item == nullptr)
        return nullptr;
    if (item->Data().Kind() == 'LONG' && item->Data().Value<int32>() == kClearCode) {
        PMessage shared;
        fSettings->LoadSharedSettings(&shared);
        shared.RemoveName(kRecentField);
        fSettings->StoreSharedSettings(&shared);
        return nullptr;
    }
    int32 position = -1;
    for (int32 i = 0; i < popUp->CountItems(); i++)
        if (popUp->ItemAt(i) == item)
            position = i;
    // The heading sits at position 0 and the newest entry at 1. With three entries, position 1
    // gives index 2 and position 3 gives index 0.
    const int32 index = entries.Count() - position;
    const PString* entry = entries.ItemAt(index);
    return position > 0 && entry != nullptr ? entry->String() : nullptr;
}
