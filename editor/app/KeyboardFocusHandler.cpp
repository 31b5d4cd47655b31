// The shortcut registry: dispatch, conflicts and shortcut texts.
//
// Dispatch goes in three steps over the actions in registration order, G being the current
// focus group:
//   1. the first action of G that is not global and matches: the callback; stop when it
//      answers true, else on to step 2 (no later action of step 1 is tried);
//   2. the same over the global actions of G;
//   3. the first global action of any group that matches: on equal keys only when the
//      current group (by its stored index) accepts global shortcuts, through the
//      Backspace/Delete equivalence in any case; stop either way.
// The editor's callback always answers true, so the first action that one step finds is the
// only one that fires. A press that no action matches goes through the steps once more with
// the modifiers an action's command reads itself (its alsoWith bits) taken off for it: so
// Ctrl+Up, which no action holds, fires the move on Up, whose command reads Ctrl and moves by
// a semitone, while an action the user puts on Ctrl+Up itself still comes first.
#include "editor/app/KeyboardFocusHandler.h"

#include "ui/core/UIKeyboard.h"

namespace {

constexpr const char* kUnassignedText = "<Unassigned>";
constexpr const char* kGlobalGroupName = "Global";

bool IsDeleteKey(int32 key)
{
    return key == kKeyBackspace || key == kKeyDelete;
}

} // namespace

KeyboardFocusHandler::KeyboardFocusHandler(ActionCallback callback) : fCallback(std::move(callback))
{
}

KeyboardFocusHandler::~KeyboardFocusHandler() = default;

void KeyboardFocusHandler::AddFocusGroup(uint32 id, const char* name, bool acceptsGlobal)
{
    auto* group = new focus_info;
    group->id = id;
    group->acceptsGlobal = acceptsGlobal ? 1 : 0;
    group->name = name;
    fGroups.AddItem(group);
}

void KeyboardFocusHandler::AddAction(uint32 actionID, const char* name, int32 key, int32 modifiers,
                                     uint32 focusID, int32 alsoWith)
{
    auto* action = new action_info;
    action->focusID = focusID;
    action->actionID = actionID;
    action->name = name;
    action->key = key;
    action->modifiers = modifiers;
    action->alsoWith = alsoWith & kShortcutModifierMask;
    fActions.AddItem(action);
}

bool KeyboardFocusHandler::SetFocusGroup(uint32 id)
{
    if (id == fFocusID)
        return false;
    fFocusID = id;
    fFocusIndex = 0;
    for (int32 i = 0; i < fGroups.Count(); i++) {
        if (fGroups.ItemAt(i)->id == id) {
            fFocusIndex = i;
            break;
        }
    }
    return true;
}

bool KeyboardFocusHandler::Matches(const action_info& action, int32 key, int32 modifiers,
                                   bool* exact)
{
    modifiers &= kShortcutModifierMask;
    if (key == 0 || action.modifiers != modifiers)
        return false;
    if (action.key == key) {
        if (exact != nullptr)
            *exact = true;
        return true;
    }
    if (IsDeleteKey(action.key) && IsDeleteKey(key)) {
        if (exact != nullptr)
            *exact = false;
        return true;
    }
    return false;
}

bool KeyboardFocusHandler::HandleKey(int32 key, int32 modifiers, int32 character)
{
    (void)character;
    bool matched = false;
    if (Dispatch(key, modifiers, false, &matched))
        return true;
    if (matched)
        return false; // an action holds the press exactly: it alone had the say
    return Dispatch(key, modifiers, true, nullptr);
}

bool KeyboardFocusHandler::Dispatch(int32 key, int32 modifiers, bool alsoWith, bool* matched)
{
    const auto matches = [&](const action_info& action, bool* exact) {
        const int32 held = alsoWith ? modifiers & ~action.alsoWith : modifiers;
        if (alsoWith && held == (modifiers & kShortcutModifierMask))
            return false; // the first pass tried this press on it already
        const bool found = Matches(action, key, held, exact);
        if (found && matched != nullptr)
            *matched = true;
        return found;
    };
    for (const int32 global : {0, 1}) {
        for (const action_info* action : fActions) {
            if (action->focusID != fFocusID || (action->global != 0) != (global != 0) ||
                !matches(*action, nullptr))
                continue;
            if (fCallback && fCallback(action->focusID, action->actionID, global != 0))
                return true;
            break; // later actions of this step are not tried
        }
    }
    const focus_info* current = fGroups.ItemAt(fFocusIndex); // null outside the list
    const bool acceptsGlobal = current != nullptr && current->acceptsGlobal != 0;
    for (const action_info* action : fActions) {
        bool exact = false;
        if (action->global == 0 || !matches(*action, &exact))
            continue;
        if ((acceptsGlobal || !exact) && fCallback)
            return fCallback(action->focusID, action->actionID, true);
        return false;
    }
    return false;
}

PString KeyboardFocusHandler::AssignShortcut(uint32 focusID, int32 key, int32 modifiers) const
{
    const auto holds = [key, modifiers](const action_info* action) {
        return action->key == key && action->modifiers == modifiers;
    };
    for (const action_info* action : fActions) {
        if (action->focusID == focusID && action->global == 0 && holds(action))
            return PString("Shortcut already exists in same focus group!");
    }
    for (const action_info* action : fActions) {
        if (action->focusID == focusID && action->global != 0 && holds(action))
            return PString("Global shortcut already exists in same focus group!");
    }
    for (const action_info* action : fActions) {
        if (action->global != 0 && holds(action))
            return PString::Format("Shortcut already exists globally in '%s'!",
                                   FocusGroupName(action->focusID).String());
    }
    return PString();
}

PString KeyboardFocusHandler::GetShortcutText(const action_info& action)
{
    return ShortcutText(action.key, action.modifiers);
}

PString KeyboardFocusHandler::ShortcutText(int32 key, int32 modifiers)
{
    if (key == 0 && modifiers == 0)
        return PString(kUnassignedText);
    PString text;
    const struct {
        int32 bit;
        const char* name;
    } parts[] = {{kModifierSystem, "Option"},
                 {kModifierControl, "Ctrl"},
                 {kModifierAlt, "Alt"},
                 {kModifierShift, "Shift"}};
    for (const auto& part : parts) {
        if ((modifiers & part.bit) != 0) {
            text += part.name;
            text += '+';
        }
    }
    char name[kKeyNameSize];
    GetKeyName(key, name);
    text += name;
    return text;
}

const focus_info* KeyboardFocusHandler::FindFocusGroup(uint32 id) const
{
    for (const focus_info* group : fGroups) {
        if (group->id == id)
            return group;
    }
    return nullptr;
}

action_info* KeyboardFocusHandler::FindAction(uint32 focusID, uint32 actionID) const
{
    for (action_info* action : fActions) {
        if (action->focusID == focusID && action->actionID == actionID)
            return action;
    }
    return nullptr;
}

PString KeyboardFocusHandler::FocusGroupName(uint32 id) const
{
    const focus_info* group = FindFocusGroup(id);
    return group != nullptr ? group->name : PString(kGlobalGroupName);
}
