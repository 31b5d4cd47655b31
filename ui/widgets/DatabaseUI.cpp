// The database list view. What is delicate: the view and its list may outlive each other's
// pieces. Records come and go in the database (not every removal tells the view), so a row
// keeps its record only to compare it with the live ones; the list may be deleted with its
// window, so the view asks the list registry before it deletes it; and a regeneration puts
// the row that was at the top of the view back there, found by record or by folder path,
// since the rows themselves are all new.
#include "ui/widgets/DatabaseUI.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/ItemTemplates.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIList.h"

namespace {

constexpr float kSecondTextGap = 8;

// The folder node with that id, or null.
DatabaseFolderNode* NodeWithID(Database2* database, int16 id)
{
    for (DatabaseFolderNode* node : database->FolderNodes())
        if (node->id == id)
            return node;
    return nullptr;
}

DatabaseFolderNode* NodeWithPath(Database2* database, const char* path)
{
    for (DatabaseFolderNode* node : database->FolderNodes())
        if (node->path == path)
            return node;
    return nullptr;
}

// "a\b" is a level above "a\b\c"; "a\bc" is not.
bool IsFolderPrefix(const PString& prefix, const char* path)
{
    const int32 n = prefix.Length();
    return n > 0 && std::strncmp(prefix.String(), path, size_t(n)) == 0 && path[n] == '\\';
}

} // namespace

DatabaseFolderRow::DatabaseFolderRow(const char* name, const char* folderPath, PFont* font)
    : UIStringItem(name, font)
{
    path.SetTo(folderPath);
}

DatabaseRecordRow::DatabaseRecordRow(const char* text, DatabaseItem* shown, PFont* font)
    : UIStringItem(text, font), record(shown)
{
}

DatabaseUI::DatabaseUI(Database2* database, PFont* rowFont)
    : font(rowFont), fDatabase(database), fList(new UIList())
{
    fListID = fList->ListID();
    rowTemplate.SetTo("{name}");
    sortTemplate.SetTo("{name}");
}

DatabaseUI::~DatabaseUI()
{
    delete fNewList;
    // The registry knows whether the list is still alive; ids are never reused.
    if (fAttached && UIList::WithLiveList(fListID, [](UIList*) {})) {
        if (UIElement* parent = fList->Parent())
            parent->RemoveChild(fList);
        delete fList;
    }
    fList = nullptr;
}

bool DatabaseUI::LockDatabase()
{
    return fDatabase != nullptr && fDatabase->Lock().TryLock();
}

void DatabaseUI::UnlockDatabase(bool locked)
{
    if (locked)
        fDatabase->Lock().Unlock();
}

bool DatabaseUI::CompareItems(DatabaseItem* a, DatabaseItem* b)
{
    char keyA[kItemTemplateBufferSize];
    char keyB[kItemTemplateBufferSize];
    FormatItemSortKey(fDatabase, a, sortTemplate.String(), keyA, sizeof(keyA));
    FormatItemSortKey(fDatabase, b, sortTemplate.String(), keyB, sizeof(keyB));
    return CompareNoCase(keyA, keyB) < 0;
}

void DatabaseUI::SaveFolderExpansion()
{
    if (fDatabase == nullptr || fList == nullptr || !UIList::WithLiveList(fListID, [](UIList*) {}))
        return;
    for (int32 i = 0; i < fList->CountItems(); i++) {
        auto* row = dynamic_cast<DatabaseFolderRow*>(fList->ItemAt(i));
        if (row == nullptr)
            continue;
        if (DatabaseFolderNode* node = NodeWithPath(fDatabase, row->path.String()))
            node->expanded = row->expanded ? 1 : 0;
    }
}

void DatabaseUI::SetGroupTemplate(const char* newTemplate)
{
    if (fDatabase == nullptr)
        return;
    SaveFolderExpansion();
    const bool locked = LockDatabase();
    if (fDatabase->Extension() != "lua")
        fDatabase->RememberExpandedFolders();
    fDatabase->ClearFolderNodes();
    if (newTemplate != nullptr && groupTemplate != newTemplate)
        groupTemplate.SetTo(newTemplate);
    TList<DatabaseItem*>& items = fDatabase->Items();
    // Each key is made once: a comparison would expand two templates every time.
    std::vector<std::pair<std::string, DatabaseItem*>> keyed;
    keyed.reserve(size_t(items.Count()));
    char key[kItemTemplateBufferSize];
    for (DatabaseItem* item : items) {
        AssignItemFolder(fDatabase, item, groupTemplate.String());
        FormatItemSortKey(fDatabase, item, sortTemplate.String(), key, sizeof(key));
        keyed.emplace_back(key, item);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return CompareNoCase(a.first.c_str(), b.first.c_str()) < 0;
    });
    for (int32 i = 0; i < int32(keyed.size()); i++)
        items.ReplaceItemAt(i, keyed[size_t(i)].second);
    UnlockDatabase(locked);
    ApplyFilter(nullptr, nullptr);
}

void DatabaseUI::ApplyFilter(const char* search, const char* filter)
{
    if (fDatabase == nullptr)
        return;
    const bool locked = LockDatabase();
    fVisible.FreeStorage();
    if (search != nullptr && searchText != search)
        searchText.SetTo(search);
    if (filter != nullptr && filterExpression != filter)
        filterExpression.SetTo(filter);
    for (DatabaseItem* item : fDatabase->Items())
        if (ItemPassesFilter(fDatabase, item, searchText.String(), filterExpression.String()))
            fVisible.AddItem(item);
    UnlockDatabase(locked);
}

DatabaseItem* DatabaseUI::RecordOfRow(const UIListItem* row) const
{
    const auto* recordRow = dynamic_cast<const DatabaseRecordRow*>(row);
    if (recordRow == nullptr || fDatabase == nullptr ||
        !fDatabase->Items().HasItem(recordRow->record))
        return nullptr;
    return recordRow->record;
}

UIListItem* DatabaseUI::FolderRowFor(UIList* list, int16 nodeID)
{
    const DatabaseFolderNode* node = NodeWithID(fDatabase, nodeID);
    if (node == nullptr)
        return nullptr;
    const char* path = node->path.String();
    // The deepest folder row already made on the way to the path: searched from the last row
    // backwards, the row of the path itself, else the longest level above it.
    DatabaseFolderRow* deepest = nullptr;
    for (int32 i = list->CountItems() - 1; i >= 0; i--) {
        auto* row = dynamic_cast<DatabaseFolderRow*>(list->ItemAt(i));
        if (row == nullptr)
            continue;
        if (row->path == path)
            return row;
        if (IsFolderPrefix(row->path, path) &&
            (deepest == nullptr || row->path.Length() > deepest->path.Length()))
            deepest = row;
    }
    // The levels still missing, one row each.
    const int32 length = int32(std::strlen(path));
    int32 levelStart = deepest != nullptr ? deepest->path.Length() + 1 : 0;
    UIListItem* parent = deepest;
    while (levelStart < length) {
        int32 levelEnd = levelStart;
        while (levelEnd < length && path[levelEnd] != '\\')
            levelEnd++;
        PString name;
        name.SetTo(path + levelStart, levelEnd - levelStart);
        PString levelPath;
        levelPath.SetTo(path, levelEnd);
        auto* row = new DatabaseFolderRow(name.String(), levelPath.String(), font);
        const DatabaseFolderNode* levelNode = NodeWithPath(fDatabase, levelPath.String());
        row->expanded = levelNode == nullptr || levelNode->expanded != 0;
        list->AddItem(row, -1, parent);
        if (folderRowCallback)
            folderRowCallback(row);
        parent = row;
        levelStart = levelEnd + 1;
    }
    return parent;
}

void DatabaseUI::FillList(UIList* list)
{
    char text[kItemTemplateBufferSize];
    for (DatabaseItem* item : fVisible) {
        FormatItemTemplate(fDatabase, item, rowTemplate.String(), text, false, 0, sizeof(text));
        const char* second = nullptr;
        if (char* bar = std::strchr(text, '|'); bar != nullptr) {
            *bar = '\0';
            second = bar + 1;
        }
        UIListItem* parent = item->folderNode != 0 ? FolderRowFor(list, item->folderNode) : nullptr;
        auto* row = new DatabaseRecordRow(text, item, font);
        if (second != nullptr) {
            row->SetSecondText(second);
            int32 width = 0, height = 0;
            row->RichText()->GetSize(&width, &height);
            row->secondOffset = float(width) + kSecondTextGap;
            row->secondTextColor = row->selectedSecondTextColor = kSecondTextColour;
        }
        if ((item->flags & kItemSelected) != 0)
            row->selected = true;
        list->AddItem(row, -1, parent);
        if (rowCallback)
            rowCallback(row, item);
    }
}

void DatabaseUI::RegenerateList()
{
    if (fDatabase == nullptr)
        return;
    if (fBuildNew) {
        const bool locked = LockDatabase();
        delete fNewList;
        fNewList = new UIList();
        FillList(fNewList);
        fNewList->RefilterAll();
        UnlockDatabase(locked);
        fBuildNew = false;
        return;
    }
    if (!UIList::WithLiveList(fListID, [](UIList*) {}))
        return; // the list went with its window
    SaveFolderExpansion();
    auto* window = dynamic_cast<UIWindowBase*>(fList->Window());
    const bool windowLocked = window != nullptr && window->LockWindow();
    if (window != nullptr)
        window->SuspendPainting();
    const bool locked = LockDatabase();

    // The row at the top of the view, by what it shows.
    const int32 topIndex = fList->IndexAtY(fList->Frame().top);
    const UIListItem* top = fList->ItemAt(topIndex);
    const DatabaseItem* topRecord = RecordOfRow(top);
    PString topFolder;
    if (const auto* folderRow = dynamic_cast<const DatabaseFolderRow*>(top))
        topFolder = folderRow->path;

    fList->RemoveAllItems();
    const bool autoLayout = fList->autoLayout;
    fList->autoLayout = false; // one placing at the end, not one per added row
    FillList(fList);
    fList->autoLayout = autoLayout;
    fList->RefilterAll();
    if (fList->Window() != nullptr)
        fList->LayoutItems(false);

    UIListItem* again = nullptr;
    for (int32 i = 0; i < fList->CountItems() && again == nullptr && topIndex >= 0; i++) {
        UIListItem* row = fList->ItemAt(i);
        if (topRecord != nullptr && RecordOfRow(row) == topRecord)
            again = row;
    }
    for (int32 i = 0; i < fList->CountItems() && again == nullptr && !topFolder.IsEmpty(); i++) {
        auto* row = dynamic_cast<DatabaseFolderRow*>(fList->ItemAt(i));
        if (row != nullptr && row->path == topFolder)
            again = row;
    }
    if (again == nullptr && topIndex >= 0)
        again = fList->ItemAt(topIndex);
    if (again != nullptr && fList->Window() != nullptr)
        fList->ScrollToItem(again);

    UnlockDatabase(locked);
    if (window != nullptr)
        window->ResumePainting();
    if (refreshElement != nullptr && refreshElement->Window() != nullptr)
        refreshElement->Window()->Invalidate(refreshElement->Frame());
    if (windowLocked)
        window->UnlockWindow();
}

UIList* DatabaseUI::TakeNewList()
{
    UIList* list = fNewList;
    fNewList = nullptr;
    return list;
}
