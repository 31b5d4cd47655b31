// RecentItemsHandler.h — a short list of recently entered texts kept in a settings node's
// shared settings, offered in a pop-up menu. A text field with a handler attached shows an
// arrow at the right end of its box that opens the pop-up, and records every accepted text.
//
// Stored form: in the node's shared settings message, one 'CSTR' field "recent" per entry,
// oldest first; the message's other fields are left alone. The list is reloaded by every
// call, so handlers over one node see each other's entries. Window looper thread.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class Context;
class UIElement;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

class RecentItemsHandler {
public:
    static constexpr int32 kClearCode = 'Clr!';

    // The node is borrowed and must outlive the handler.
    RecentItemsHandler(Context* settings, int32 maxEntries);

    // Records a text; a text already in the list changes nothing (it is not moved).
    void AddItem(const char* text);
    // Shows the pop-up (newest first) and returns at once; `chosen` hears the chosen text
    // (valid during the call) once the menu has closed, or null when nothing was chosen or
    // the list was cleared, as UIPopUp::Go tells. The handler must outlive the menu.
    void Go(PPoint point, UIWindowBase* window, UIElement* element,
            std::function<void(const char* chosen)> chosen);
    int32 CountEntries() const { return entries.Count(); } // as last loaded
    const PString* EntryAt(int32 index) const { return entries.ItemAt(index); }

private:
    void Load();
    // The text of the chosen item of the pop-up Go showed; Clear empties the stored list.
    const char* TextOf(const UIPopUp* popUp, UIMenuItem* item);

    Context* fSettings;
    TObjectList<PString*> entries; // owns its texts; oldest first
    int32 maxEntries;
};
