// KeyboardFocusHandler.h — the editor's registry of keyboard actions: focus groups, the
// actions in them with their shortcuts, the dispatch of a key press to the action it
// names, the conflict check of a new shortcut and the text a shortcut is shown as; and the
// shortcut files (*.kvKEYS) and the HTML table of the shortcuts (KeyboardShortcutFiles.cpp).
//
// The editor makes one registry with the main screen's group 'kvrt' and its seventeen
// actions. A key press reaches HandleKey through the window's message handler; the action it
// finds goes to the callback, which the editor turns into a command.
//
// Threads: the editor window's looper thread, which holds the window lock while it handles
// key messages and the Settings page's buttons; a shortcut file imported from the file
// dialog's thread is applied only under the window lock.
#pragma once

#include <functional>
#include <string>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class PBuffer;
class PMessage;

// The main screen's focus group and its name.
constexpr uint32 kMainFocusGroup = 'kvrt';
constexpr const char* kMainFocusGroupName = "Kestrova";

// Only these modifier bits take part in shortcuts: 1 Shift, 2 Ctrl, 4 Alt, 8 Option.
constexpr int32 kShortcutModifierMask = 0xF;

struct focus_info {
    uint32 id = 0;
    int32 acceptsGlobal = 0; // the group fires other groups' global actions on equal keys
    PString name;
};

struct action_info {
    uint32 focusID = 0;
    uint32 actionID = 0; // the command code when the action fires
    int32 global = 0;    // 0 or 1; only a shortcut file marks an action global
    PString name;
    int32 key = 0;       // 0: unassigned
    int32 modifiers = 0; // 0: unassigned
    int32 midi = 0;      // carried through shortcut files; used by nothing else
    // Modifier bits the command reads itself when it runs (Ctrl makes the moves chromatic):
    // the shortcut fires with them held too, where no action holds the press exactly. Set at
    // registration; not part of the shortcut, so files neither store nor change it.
    int32 alsoWith = 0;
};

class KeyboardFocusHandler {
public:
    // Answers true when it handled the action.
    using ActionCallback = std::function<bool(uint32 focusID, uint32 actionID, bool global)>;

    // The largest shortcut file read: room for 450 actions (a file of N actions is
    // 16 + 144 N bytes), against a file that would otherwise be read whole whatever its size.
    static constexpr int64 kMaxShortcutFileBytes = 65536;
    // Key codes and modifier bits a shortcut file may hold; anything else makes it corrupt.
    static constexpr int32 kMaxKeyCode = 0xFFFF;

    explicit KeyboardFocusHandler(ActionCallback callback);
    virtual ~KeyboardFocusHandler(); // frees the groups and the actions

    // Registration.
    void AddFocusGroup(uint32 id, const char* name, bool acceptsGlobal);
    // Appends an action to `focusID` (the main group unless said), not global, midi 0.
    void AddAction(uint32 actionID, const char* name, int32 key, int32 modifiers,
                   uint32 focusID = kMainFocusGroup, int32 alsoWith = 0);
    // False when `id` is current already; otherwise it becomes current with the index of the
    // first group of that id (0 when there is none).
    bool SetFocusGroup(uint32 id);
    uint32 FocusGroup() const { return fFocusID; }
    int32 FocusGroupIndex() const { return fFocusIndex; }

    // Dispatch (the character is not used). True when the callback took an action. A press
    // that no action matches exactly is dispatched again with each action's alsoWith bits
    // taken off the press for it.
    bool HandleKey(int32 key, int32 modifiers, int32 character);
    // Whether `action` is fired by the press: equal key and modifiers, or one of the two keys
    // Backspace and the other Delete with equal modifiers (only the low four pressed bits
    // count). `exact` tells which of the two it was. A press of key 0 matches nothing.
    static bool Matches(const action_info& action, int32 key, int32 modifiers, bool* exact);

    // Empty when no action of any rule below holds exactly this key and these modifiers; the
    // conflict message otherwise. Changes nothing: the caller assigns.
    PString AssignShortcut(uint32 focusID, int32 key, int32 modifiers) const;
    // "<Unassigned>", or the modifiers present in the order Option, Ctrl, Alt, Shift and the
    // key's name, joined by "+".
    static PString GetShortcutText(const action_info& action);
    static PString ShortcutText(int32 key, int32 modifiers);

    // The lists, in registration order (the order of the Shortcuts page, the file, the
    // export). The pointers live as long as the registry.
    int32 CountFocusGroups() const { return fGroups.Count(); }
    focus_info* FocusGroupAt(int32 index) const { return fGroups.ItemAt(index); }
    const focus_info* FindFocusGroup(uint32 id) const; // the first of that id; null for none
    int32 CountActions() const { return fActions.Count(); }
    action_info* ActionAt(int32 index) const { return fActions.ItemAt(index); }
    action_info* FindAction(uint32 focusID, uint32 actionID) const;
    // The group name shown for `id`: its name, "Global" when no group has it.
    PString FocusGroupName(uint32 id) const;

    // ---- Shortcut files and the HTML export (KeyboardShortcutFiles.cpp) ----
    // Appends the six fields of every action to `message`.
    void WriteShortcuts(PMessage* message) const;
    // kOK, or kFailed when the file could not be written whole.
    int32 SaveShortcutFile(const char* path) const;
    // The file's bytes as SaveShortcutFile writes them; false when they cannot be made.
    bool ShortcutFileImage(PBuffer& image) const;
    // Reads a file of at most kMaxShortcutFileBytes and applies it: kOK, or kFailed (a file
    // that cannot be read, is too large, is no message image or holds a corrupt entry), and
    // then no shortcut has changed.
    int32 LoadShortcutFile(const char* path);
    // The same for a file's bytes.
    int32 ApplyShortcutImage(const void* bytes, int32 size);
    // Applies a message as the file holds it, all or nothing: kOK, or kFailed for an entry
    // that lacks one of its six 'LONG' fields or holds a value outside its range.
    int32 ReadShortcuts(const PMessage& message);
    // The page, one action per row or two per row; the form with a path writes it to a file,
    // kOK or kFailed.
    std::string ExportHTML(bool twoColumns) const;
    int32 ExportHTML(const char* path, bool twoColumns) const;

private:
    // The three steps over the actions that Matches the press, its modifiers less each
    // action's alsoWith bits when `alsoWith`. `matched`: some action matched, fired or not.
    bool Dispatch(int32 key, int32 modifiers, bool alsoWith, bool* matched);

    TObjectList<focus_info*> fGroups;   // owns its groups
    TObjectList<action_info*> fActions; // owns its actions
    uint32 fFocusID = 0;
    int32 fFocusIndex = 0;
    ActionCallback fCallback;
};
