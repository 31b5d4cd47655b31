// The shortcut registry: matching (Backspace stands for Delete, the moves also fire with
// Ctrl held, which their command reads), the three dispatch steps, the conflict messages of
// a new shortcut, and the texts shortcuts are shown as.
#include "editor/app/KeyboardFocusHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/app/KestrovaEditor.h"

namespace {

constexpr uint32 kOther = 'othr';

struct Fired {
    uint32 focus;
    uint32 action;
    bool global;
    bool operator==(const Fired&) const = default;
};

// A registry whose callback records what fired and answers `answer`.
struct Recorder {
    std::vector<Fired> fired;
    bool answer = true;
    KeyboardFocusHandler registry{[this](uint32 focus, uint32 action, bool global) {
        fired.push_back({focus, action, global});
        return answer;
    }};
};

} // namespace

TEST(KeyboardFocusHandlerTest, TheMainScreensSeventeenActions)
{
    Recorder r;
    AddMainScreenShortcuts(r.registry);
    EXPECT_EQ(r.registry.FocusGroup(), kMainFocusGroup);
    ASSERT_EQ(r.registry.CountFocusGroups(), 1);
    EXPECT_EQ(r.registry.FocusGroupAt(0)->name, "Kestrova");
    EXPECT_EQ(r.registry.FocusGroupAt(0)->acceptsGlobal, 0);
    const struct {
        uint32 id;
        const char* name;
        int32 key;
        int32 modifiers;
        int32 alsoWith = 0; // the moves take Ctrl too: their command moves by semitones
    } expected[] = {
        {'ME>>', "Start/stop playback", 32, 0},
        {'ME2>', "Start/stop playback with composition", 32, 2},
        {'MElo', "Toggle loop playback", 76, 0},
        {'seal', "Select all", 65, 2},
        {'dese', "Deselect all", 68, 2},
        {'remo', "Delete selection", 127, 0},
        {'Lock', "Lock selection", 75, 0},
        {'UnLk', "Unlock selection", 85, 0},
        {'UnLA', "Unlock all notes", 85, 2},
        {'InvH', "Invert selection horizontally", 72, 0},
        {'InvV', "Invert selection vertically", 86, 0},
        {'mvlt', "Move selection left by 'snap'", 28, 0, 2},
        {'mvrt', "Move selection right by 'snap'", 29, 0, 2},
        {'mvup', "Transpose selection up by a scale step", 30, 0, 2},
        {'mvdn', "Transpose selection down by a scale step", 31, 0, 2},
        {'HUnd', "Undo", 90, 2},
        {'HRed', "Redo", 89, 2},
    };
    ASSERT_EQ(r.registry.CountActions(), 17);
    for (int32 i = 0; i < 17; i++) {
        SCOPED_TRACE(expected[i].name);
        const action_info* action = r.registry.ActionAt(i);
        EXPECT_EQ(action->focusID, kMainFocusGroup);
        EXPECT_EQ(action->actionID, expected[i].id);
        EXPECT_EQ(action->name, expected[i].name);
        EXPECT_EQ(action->key, expected[i].key);
        EXPECT_EQ(action->modifiers, expected[i].modifiers);
        EXPECT_EQ(action->alsoWith, expected[i].alsoWith);
        EXPECT_EQ(action->global, 0);
        EXPECT_EQ(action->midi, 0);
    }
}

TEST(KeyboardFocusHandlerTest, KeysMatchWithBackspaceStandingForDelete)
{
    Recorder r;
    AddMainScreenShortcuts(r.registry);
    const struct {
        int32 key;
        int32 modifiers;
        uint32 fires; // 0: nothing
    } cases[] = {
        {127, 0, 'remo'},       // Delete
        {8, 0, 'remo'},         // Backspace fires the action on Delete
        {8, 1, 0},              // Shift+Backspace does not
        {65, 2, 'seal'},        // Ctrl+A
        {65, 0, 0},             // plain A is no action
        {65, 2 | 0x80, 'seal'}, // a left-Shift bit beyond the low four is not compared
        {90, 2, 'HUnd'},        // Ctrl+Z
        {90, 3, 0},             // Ctrl+Shift+Z is another shortcut
        {32, 0, 'ME>>'},        // Space
        {32, 2, 'ME2>'},        // Ctrl+Space
        {30, 0, 'mvup'},        // Up
        {30, 2, 'mvup'},        // Ctrl+Up: the move, which reads Ctrl and moves by a semitone
        {31, 2, 'mvdn'},        // Ctrl+Down
        {28, 2, 'mvlt'},        // Ctrl+Left
        {29, 2, 'mvrt'},        // Ctrl+Right
        {30, 1, 0},             // Shift+Up is no action
        {30, 3, 0},             // nor Ctrl+Shift+Up
        {76, 2, 0},             // Ctrl+L: 'MElo' does not read Ctrl
        {0, 0, 0},              // no key matches nothing, not even an unassigned action
    };
    r.registry.ActionAt(2)->key = 0; // 'MElo' unassigned
    r.registry.ActionAt(2)->modifiers = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(c.modifiers);
        r.fired.clear();
        EXPECT_EQ(r.registry.HandleKey(c.key, c.modifiers, 0), c.fires != 0);
        if (c.fires == 0) {
            EXPECT_TRUE(r.fired.empty());
        } else {
            ASSERT_EQ(r.fired.size(), 1u);
            EXPECT_EQ(r.fired[0], (Fired{kMainFocusGroup, c.fires, false}));
        }
    }
}

TEST(KeyboardFocusHandlerTest, DispatchGoesThroughItsThreeSteps)
{
    // Group G (current) and another group; actions in registration order.
    const struct {
        const char* what;
        bool acceptsGlobal; // of the current group
        bool answer;        // the callback's
        std::vector<Fired> fired;
    } cases[] = {
        // Step 1 finds G's own action on F1 first, though a global one of G comes earlier.
        {"own action first", false, true, {{kMainFocusGroup, 'own1', false}}},
        // A refusing callback: step 1's first match only, then step 2's; step 3 finds the
        // same global action among all globals, and calls it on equal keys only when the
        // current group takes global shortcuts.
        {"refused goes on",
         false,
         false,
         {{kMainFocusGroup, 'own1', false}, {kMainFocusGroup, 'glbG', true}}},
        {"refused goes on to every global",
         true,
         false,
         {{kMainFocusGroup, 'own1', false},
          {kMainFocusGroup, 'glbG', true},
          {kMainFocusGroup, 'glbG', true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        r.answer = c.answer;
        r.registry.AddFocusGroup(kMainFocusGroup, "G", c.acceptsGlobal);
        r.registry.AddFocusGroup(kOther, "Other", false);
        r.registry.SetFocusGroup(kMainFocusGroup);
        r.registry.AddAction('glbG', "global of G", 0x1001, 0);
        r.registry.ActionAt(0)->global = 1;
        r.registry.AddAction('own1', "own", 0x1001, 0);
        r.registry.AddAction('own2', "own too", 0x1001, 0);
        r.registry.HandleKey(0x1001, 0, 0);
        EXPECT_EQ(r.fired, c.fired);
    }

    // Step 3: another group's global action fires on equal keys only when the current group
    // takes global shortcuts, through the Backspace/Delete equivalence always.
    const struct {
        bool acceptsGlobal;
        int32 key;
        bool fires;
    } globals[] = {
        {false, 127, false},
        {true, 127, true},
        {false, 8, true},
        {true, 8, true},
    };
    for (const auto& g : globals) {
        SCOPED_TRACE(g.acceptsGlobal);
        SCOPED_TRACE(g.key);
        Recorder r;
        r.registry.AddFocusGroup(kMainFocusGroup, "G", g.acceptsGlobal);
        r.registry.AddFocusGroup(kOther, "Other", false);
        r.registry.SetFocusGroup(kMainFocusGroup);
        r.registry.AddAction('glbO', "global of the other", 127, 0, kOther);
        r.registry.ActionAt(0)->global = 1;
        r.registry.HandleKey(g.key, 0, 0);
        EXPECT_EQ(r.fired.size(), g.fires ? 1u : 0u);
        if (g.fires) {
            EXPECT_EQ(r.fired[0], (Fired{kOther, 'glbO', true}));
        }
    }
}

TEST(KeyboardFocusHandlerTest, AnActionOnThePressItselfComesBeforeOneThatAlsoTakesItsModifiers)
{
    // The user puts another action on Ctrl+Up: it fires, not the move. When its callback
    // refuses it, the move does not fire in its place either.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        Recorder r;
        AddMainScreenShortcuts(r.registry);
        r.registry.ActionAt(2)->key = 30; // 'MElo' on Ctrl+Up
        r.registry.ActionAt(2)->modifiers = 2;
        r.answer = answer;
        EXPECT_EQ(r.registry.HandleKey(30, 2, 0), answer);
        EXPECT_EQ(r.fired, (std::vector<Fired>{{kMainFocusGroup, 'MElo', false}}));
    }
    // An action that also takes Ctrl, moved to Ctrl+M by the user, does not fire on plain M.
    Recorder r;
    AddMainScreenShortcuts(r.registry);
    r.registry.ActionAt(13)->key = 'M'; // 'mvup'
    r.registry.ActionAt(13)->modifiers = 2;
    EXPECT_FALSE(r.registry.HandleKey('M', 0, 0));
    EXPECT_TRUE(r.registry.HandleKey('M', 2, 0));
    EXPECT_FALSE(r.registry.HandleKey(30, 2, 0)); // nor on Ctrl+Up any more
    EXPECT_EQ(r.fired, (std::vector<Fired>{{kMainFocusGroup, 'mvup', false}}));
}

TEST(KeyboardFocusHandlerTest, FocusGroupIsFoundByItsFirstEntry)
{
    Recorder r;
    r.registry.AddFocusGroup('aaaa', "A", false);
    r.registry.AddFocusGroup('bbbb', "B", true);
    r.registry.AddFocusGroup('bbbb', "B again", false);
    EXPECT_TRUE(r.registry.SetFocusGroup('bbbb'));
    EXPECT_EQ(r.registry.FocusGroupIndex(), 1);
    EXPECT_FALSE(r.registry.SetFocusGroup('bbbb')); // current already
    EXPECT_TRUE(r.registry.SetFocusGroup('none'));
    EXPECT_EQ(r.registry.FocusGroupIndex(), 0);
    EXPECT_EQ(r.registry.FocusGroupName('none'), "Global");
    EXPECT_EQ(r.registry.FocusGroupName('bbbb'), "B");
}

TEST(KeyboardFocusHandlerTest, AssignShortcutNamesTheFirstConflict)
{
    Recorder r;
    AddMainScreenShortcuts(r.registry);
    r.registry.AddFocusGroup(kOther, "Other", false);
    r.registry.AddAction('glbK', "global of Kestrova", 0x1002, 0);
    r.registry.ActionAt(17)->global = 1;
    r.registry.AddAction('glbO', "global of the other", 0x1003, 0, kOther);
    r.registry.ActionAt(18)->global = 1;
    r.registry.AddAction('glbX', "global of no group", 0x1004, 0, 'gone');
    r.registry.ActionAt(19)->global = 1;
    const struct {
        int32 key;
        int32 modifiers;
        const char* message;
    } cases[] = {
        {90, 2, "Shortcut already exists in same focus group!"}, // Ctrl+Z, also for itself
        {0x1002, 0, "Global shortcut already exists in same focus group!"},
        {0x1003, 0, "Shortcut already exists globally in 'Other'!"},
        {0x1004, 0, "Shortcut already exists globally in 'Global'!"},
        {8, 0, ""},  // Backspace: Delete's equivalence does not count here
        {90, 0, ""}, // plain Z is free
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(r.registry.AssignShortcut(kMainFocusGroup, c.key, c.modifiers), c.message);
    }
    EXPECT_EQ(r.registry.ActionAt(15)->key, 90); // nothing was assigned
}

TEST(KeyboardFocusHandlerTest, ShortcutTexts)
{
    const struct {
        int32 key;
        int32 modifiers;
        const char* text;
    } cases[] = {
        {90, 2, "Ctrl+Z"},
        {29, 3, "Ctrl+Shift+Right"},
        {0, 0, "<Unassigned>"},
        {0, 2, "Ctrl+Unknown"},
        {4097, 15, "Option+Ctrl+Alt+Shift+F1"},
        {127, 4, "Alt+Delete"},
        {8, 0, "Backspace"},
        {32, 0, "Space"},
        {188, 0, ","},
        {300, 0, "[300]"},
    };
    for (const auto& c : cases) {
        action_info action;
        action.key = c.key;
        action.modifiers = c.modifiers;
        EXPECT_EQ(KeyboardFocusHandler::GetShortcutText(action), c.text) << c.key;
    }
}
