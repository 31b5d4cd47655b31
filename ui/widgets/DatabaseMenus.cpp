// Database menus. The tree is built by one recursion over the group paths: each call
// collects the distinct next-level paths below its group in first-seen order, recurses into
// each, then lists the records of its own group. Every call scans all records, so a menu
// costs records x groups comparisons; the databases hold a few thousand records at most.
#include "ui/widgets/DatabaseMenus.h"

#include <cstring>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/ScaleDB.h"
#include "framework/PMessage.h"
#include "music/VoicingCodes.h"
#include "ui/widgets/UIPopUp.h"

namespace {

// Turns database records and voicing texts into pop-up menu entries. BuildRecordMenu adds the
// ungrouped records itself, then starts BuildDatabaseMenu with an empty group, which skips its own
// record pass at that level so they are not listed twice. A single PMessage travels through the
// whole recursion and is refilled by AddRecordEntry for each record, so its fields mean nothing
// between entries. BuildVoicingMenu uses no database and takes its texts from the caller.
const char* GroupOf(const Database2* database, const DatabaseItem* item)
{
    return database->GroupName(item->group); // "" for none
}

void AddRecordEntry(UIPopUp* menu, PMessage& message, DatabaseItem* item)
{
    // Adding to a PMessage name that already exists appends another value, so the previous
    // record's fields have to go first.
    message.MakeEmpty();
    message.AddString("name", item->name.String());
    message.AddPointer("object", item->payload);
    message.AddPointer("record", item);
    menu->AddItem(new UIMenuItem(item->name.String(), &message));
}

} // namespace

void BuildRecordMenu(Database2* database, UIPopUp* menu, uint32 what)
{
    if (database == nullptr || menu == nullptr)
        return;
    PMessage message(what);
    for (int32 i = 0; i < database->CountItems(); i++) {
        DatabaseItem* item = database->ItemAt(i);
        if (item != nullptr && GroupOf(database, item)[0] == '\0')
            AddRecordEntry(menu, message, item);
    }
    BuildDatabaseMenu(database, menu, "", message);
}

void BuildChordMenu(UIPopUp* menu)
{
    BuildRecordMenu(GetChordDB(), menu, 0);
}

void BuildScaleMenu(UIPopUp* menu)
{
    BuildRecordMenu(GetScaleDB(), menu, kScaleMenuWhat);
}

void BuildProgressionMenu(UIPopUp* menu)
{
    BuildRecordMenu(GetChordProgressionDB(), menu, 0);
}

void BuildDatabaseMenu(Database2* database, UIPopUp* menu, const char* group, PMessage& message)
{
    if (database == nullptr || menu == nullptr)
        return;
    const char* base = group != nullptr ? group : "";
    const size_t baseLength = std::strlen(base);

    std::vector<PString> subPaths; // first-seen order, exact comparison
    for (int32 i = 0; i < database->CountItems(); i++) {
        const DatabaseItem* item = database->ItemAt(i);
        if (item == nullptr)
            continue;
        const char* path = GroupOf(database, item);
        const size_t length = std::strlen(path);
        // A path no longer than the base cannot lie below it. This also keeps the later reads at
        // baseLength and baseLength + 1 within the string or on its terminator.
        if (length <= baseLength)
            continue;
        // The separator test keeps apart groups that merely share a beginning: for base "Jazz",
        // "Jazz\Minor" is below it and "Jazzy" is not.
        const bool below =
            baseLength == 0 ? true
                            : std::strncmp(path, base, baseLength) == 0 && path[baseLength] == '\\';
        if (!below)
            continue;
        // Cut at the first '\' from baseLength + 1 on: the next level below the group.
        const char* cut = std::strchr(path + baseLength + 1, '\\');
        PString subPath;
        // For base "Jazz" and path "Jazz\Minor\Slow", the search starts at index 5 and finds the
        // separator at 10, giving "Jazz\Minor". At the root it starts at index 1, so a leading
        // separator stays in the path: "\A\B" gives "\A".
        subPath.SetTo(path, cut != nullptr ? int32(cut - path) : int32(length));
        bool seen = false;
        for (const PString& known : subPaths)
            seen = seen || std::strcmp(known.String(), subPath.String()) == 0;
        if (!seen)
            subPaths.push_back(subPath);
    }

    for (const PString& subPath : subPaths) {
        auto* submenu = new UIPopUp;
        // Each sub path is longer than its base, so the recursion ends. The full path is passed
        // down, not the label, because deeper levels compare whole paths.
        BuildDatabaseMenu(database, submenu, subPath.String(), message);
        const char* label = subPath.String();
        if (baseLength > 0) {
            if (const char* last = std::strrchr(label, '\\'))
                label = last + 1;
        }
        // Strips the leading separator that a top-level path may have kept, so "\A" is shown as
        // "A".
        while (*label == '\\')
            label++;
        menu->AddSubmenu(label, submenu);
    }

    if (baseLength == 0)
        return;
    for (int32 i = 0; i < database->CountItems(); i++) {
        DatabaseItem* item = database->ItemAt(i);
        // Exact equality, so records of deeper groups appear only in their own submenus.
        if (item != nullptr && std::strcmp(GroupOf(database, item), base) == 0)
            AddRecordEntry(menu, message, item);
    }
}

void BuildVoicingMenu(UIPopUp* menu, int32 noteCount, const PString& current)
{
    BuildVoicingMenu(menu, noteCount, current, {});
}

void BuildVoicingMenu(UIPopUp* menu, int32 noteCount, const PString& current,
                      const std::vector<PString>& voicings)
{
    if (menu == nullptr)
        return;
    for (const PString& text : voicings) {
        if (noteCount > 0 && SelectVoicingVariant(text, noteCount).IsEmpty())
            continue;
        const char* at = std::strchr(text.String(), '@');
        PString label;
        // "Open@a$b" gets the label "Open"; a text without "@" leaves the label empty.
        if (at != nullptr)
            label.SetTo(text.String(), int32(at - text.String()));
        DataItem data(DataItem::kOwnedString);
        data.SetOwnedString(text.String());
        UIMenuItem* item = menu->AddItem(new UIMenuItem(label.String(), data));
        // The comparison is case-sensitive and does not stop at the first match, so every voicing
        // with that label is marked.
        if (std::strcmp(label.String(), current.String()) == 0)
            UIMenuItem::SetMarked(item, true);
    }
}
