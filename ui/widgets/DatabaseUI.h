// DatabaseUI.h — a list view of one database: its records as text rows of a UIList, placed
// in a folder tree by a group template, ordered by a sort template, worded by a row template
// and chosen by a search text and a filter expression (database/ItemTemplates.h).
//
// Attach it to its database (Database2::AttachListView, which takes it over) and the
// database regroups and regenerates it after every stored or deleted record. Rows never
// carry what they show as a bare pointer that could outlive it: a record row's record is
// looked up among the database's live records (RecordOfRow), a folder row keeps its path.
//
// Threads: the thread that edits the database, the window's, while it may take both the
// database lock and the list's window lock (each is taken when it can be, as below).
#pragma once

#include <functional>

#include "database/Database2.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/widgets/UIStringItem.h"

class DatabaseItem;
class PFont;
class UIElement;
class UIList;

// A row that stands for a folder of the tree: its level's name, the whole path ('\' between
// levels) as its data.
class DatabaseFolderRow : public UIStringItem {
public:
    DatabaseFolderRow(const char* name, const char* path, PFont* font);
    PString path;
};

// A row that stands for one record.
class DatabaseRecordRow : public UIStringItem {
public:
    DatabaseRecordRow(const char* text, DatabaseItem* record, PFont* font);
    DatabaseItem* const record; // only compared; RecordOfRow says whether it still lives
};

class DatabaseUI : public DatabaseListView {
public:
    using RowCallback = std::function<void(UIStringItem* row, DatabaseItem* record)>;
    using FolderRowCallback = std::function<void(DatabaseFolderRow* row)>;

    static constexpr uint32 kSecondTextColour = 0xFFAAAAAA; // the row text after its '|'

    // Makes the view's list (single selection). Templates: rows "{name}", no groups, sort
    // "{name}"; no search, no filter.
    explicit DatabaseUI(Database2* database, PFont* font = nullptr);
    // Deletes the list (taking it out of its parent first) unless it has already gone with
    // its window, or SetAttached(false) said it will.
    ~DatabaseUI() override;

    // What the database calls after a stored or deleted record.
    void Regroup() override { SetGroupTemplate(nullptr); }
    void Regenerate() override { RegenerateList(); }

    // Places every record in its folder under the group template (null: the current one),
    // sorts the database's records, then filters again.
    void SetGroupTemplate(const char* groupTemplate);
    // Chooses the shown records anew; a null text keeps the current one, "" clears it.
    void ApplyFilter(const char* search, const char* filter);
    // Rebuilds the rows from the shown records, keeping the row at the view's top in place.
    void RegenerateList();
    // True when a sorts before b under the sort template (keys compared ignoring ASCII case).
    bool CompareItems(DatabaseItem* a, DatabaseItem* b);

    void SetRowTemplate(const char* text) { rowTemplate.SetTo(text); }
    void SetSortTemplate(const char* text) { sortTemplate.SetTo(text); }
    // The next RegenerateList builds a new list instead of refreshing this one; TakeNewList
    // then hands it over (the caller's).
    void BuildNewList() { fBuildNew = true; }
    UIList* TakeNewList();
    // The list is in a window that will delete it: the view must not any more.
    void SetAttached(bool attached) { fAttached = attached; }

    UIList* List() const { return fList; }
    Database2* Database() const { return fDatabase; }
    const TList<DatabaseItem*>& VisibleItems() const { return fVisible; }
    // The live record a row of this view shows; null for folder rows, other rows and records
    // the database no longer holds.
    DatabaseItem* RecordOfRow(const UIListItem* row) const;

    RowCallback rowCallback;             // after every record row is added
    FolderRowCallback folderRowCallback; // after every folder row is added
    UIElement* refreshElement = nullptr; // invalidated after a regeneration; borrowed
    PString rowTemplate;
    PString groupTemplate;
    PString sortTemplate;
    PString filterExpression;
    PString searchText;
    PFont* font = nullptr; // borrowed

private:
    bool LockDatabase();
    void UnlockDatabase(bool locked);
    void SaveFolderExpansion(); // the folder rows' expansion into the database's nodes
    UIListItem* FolderRowFor(UIList* list, int16 node);
    void FillList(UIList* list);

    Database2* fDatabase;          // borrowed; it owns the attached view
    TList<DatabaseItem*> fVisible; // borrowed: the database's records
    UIList* fList;                 // owned unless attached to a window that deletes it
    UIList* fNewList = nullptr;    // owned until TakeNewList
    uint64 fListID = 0;            // the list's registry id: is it still alive?
    bool fBuildNew = false;
    bool fAttached = true;
};
