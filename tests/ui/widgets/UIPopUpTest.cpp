// Pop-up menus: command ids, separators, ampersands, live and not-live marks, emptying, and
// Go through a scripted tracker, including a call the application thread drops.
#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

// Answers every menu with one command id and counts the menus shown.
struct ScriptedTracker {
    explicit ScriptedTracker(int32 answer = 0)
    {
        SetPopUpMenuTracker([this](const UINativeMenu& menu, PPoint point, UIWindowBase*) {
            shown++;
            lastPoint = point;
            lastCount = menu.CountItems();
            return this->answer;
        });
        this->answer = answer;
    }
    ~ScriptedTracker() { SetPopUpMenuTracker(nullptr); }
    int32 answer = 0;
    int32 shown = 0;
    int32 lastCount = 0;
    PPoint lastPoint;
};

// What Go handed its callback: with a tracker that answers at once the choice has come by the
// time Go returns. `answers` counts the calls (0: the callback never ran).
struct Answer {
    UIMenuItem* item = nullptr;
    int32 answers = 0;
};
Answer GoNow(UIPopUp& popUp, PPoint point, UIWindowBase* window)
{
    Answer answer;
    popUp.Go(point, window, nullptr, [&answer](UIMenuItem* item) {
        answer.item = item;
        answer.answers++;
    });
    return answer;
}

// A window whose application thread drops every queued call.
class DroppingWindow : public TestPlatformWindow {
public:
    DroppingWindow() : TestPlatformWindow(200, 200) {}
    void RunOnApplicationThread(std::function<void()> function) override { function = nullptr; }
};

TEST(UIPopUpTest, IdsRunOnAcrossPopUpsAndSeparators)
{
    UIPopUp first;
    UIPopUp second;
    const int32 start = UIMenuItem::PeekNextID();
    first.AddItem(new UIMenuItem("One", 'one '));
    second.AddSeparator();
    second.AddItem(new UIMenuItem("Two", 'two '));
    EXPECT_EQ(first.ItemAt(0)->ID(), start);
    EXPECT_EQ(second.ItemAt(0)->ID(), start + 1); // the separator took one
    EXPECT_EQ(second.ItemAt(1)->ID(), start + 2);
}

TEST(UIPopUpTest, OnlyADashAloneIsASeparator)
{
    ScriptedTracker tracker;
    UIPopUp popUp;
    for (const char* label : {"-", "-x", "--"})
        popUp.AddItem(new UIMenuItem(label, 0));
    GoNow(popUp, PPoint{5, 5}, nullptr);
    ASSERT_EQ(popUp.Menu()->CountItems(), 3);
    EXPECT_TRUE(popUp.Menu()->EntryAt(0)->separator);
    EXPECT_FALSE(popUp.Menu()->EntryAt(1)->separator);
    EXPECT_FALSE(popUp.Menu()->EntryAt(2)->separator);
}

TEST(UIPopUpTest, ConstructorsDoubleAmpersandsAndSetLabelDoesNot)
{
    UIMenuItem item("Rock&Roll", 0);
    EXPECT_STREQ(item.DisplayText().String(), "Rock&&Roll");
    EXPECT_STREQ(item.Label().String(), "Rock&Roll");
    item.SetLabel("Rock&Roll");
    EXPECT_STREQ(item.DisplayText().String(), "Rock&Roll");
    UIMenuItem sub("A&B", new UIPopUp);
    EXPECT_STREQ(sub.DisplayText().String(), "A&B");
    item.SetShortcut(' ', 2 | 1);
    EXPECT_STREQ(item.DisplayText().String(), "Rock&Roll\tCtrl-Shift-Space");
}

TEST(UIPopUpTest, MarksLiveInTheMenuOnceShown)
{
    ScriptedTracker tracker;
    UIPopUp popUp;
    UIMenuItem* item = popUp.AddItem(new UIMenuItem("Major", 0));
    auto* submenu = new UIPopUp;
    UIMenuItem* inner = submenu->AddItem(new UIMenuItem("Minor", 0));
    popUp.AddSubmenu("More", submenu);

    UIMenuItem::SetMarked(item, true); // before the first show: the state field
    EXPECT_TRUE(item->IsMarked());
    EXPECT_EQ(item->State() & kMenuStateChecked, kMenuStateChecked);
    GoNow(popUp, PPoint{}, nullptr);
    uint32 state = 0;
    ASSERT_TRUE(popUp.Menu()->GetState(item->ID(), &state));
    EXPECT_EQ(state & kMenuStateChecked, kMenuStateChecked); // copied when built

    UIMenuItem::SetMarked(item, false); // live: the menu only
    EXPECT_FALSE(item->IsMarked());
    EXPECT_EQ(item->State() & kMenuStateChecked, kMenuStateChecked);

    UIMenuItem::SetMarked(inner, true); // a submenu item is never live
    EXPECT_TRUE(inner->IsMarked());
    ASSERT_TRUE(submenu->Menu()->GetState(inner->ID(), &state));
    EXPECT_EQ(state & kMenuStateChecked, 0u);
    EXPECT_EQ(popUp.FindMarkedItem(), inner);
}

TEST(UIPopUpTest, AnItemHoldingASubmenuIsNeverTheMarkedOne)
{
    UIPopUp popUp;
    popUp.AddSubmenu("More", new UIPopUp);
    UIMenuItem* holder = popUp.ItemAt(0);
    holder->SetMarked(holder, true); // not live: marks the holder's own state
    EXPECT_EQ(popUp.FindMarkedItem(), nullptr);
}

TEST(UIPopUpTest, EmptyingRecreatesTheMenu)
{
    ScriptedTracker tracker;
    UIPopUp popUp;
    popUp.RemoveFirstItem(); // empty: nothing
    popUp.AddItem(new UIMenuItem("a", 0));
    popUp.AddItem(new UIMenuItem("b", 0));
    GoNow(popUp, PPoint{}, nullptr);
    popUp.RemoveFirstItem();
    EXPECT_EQ(popUp.Menu()->CountItems(), 1);
    popUp.RemoveFirstItem();
    EXPECT_EQ(popUp.CountItems(), 0);
    EXPECT_EQ(popUp.Menu()->CountItems(), 0);
    popUp.SetBuilt(false);
    popUp.AddItem(new UIMenuItem("c", 0));
    GoNow(popUp, PPoint{}, nullptr);
    EXPECT_EQ(tracker.lastCount, 1);
}

TEST(UIPopUpTest, GoAnswersTheChosenItem)
{
    ScriptedTracker tracker;
    UIPopUp popUp;
    popUp.AddItem(new UIMenuItem("Plain", 'plai'));
    auto* submenu = new UIPopUp;
    UIMenuItem* deep = submenu->AddItem(new UIMenuItem("Deep", 'deep'));
    popUp.AddSubmenu("Sub", submenu);
    int32 called = 0;
    UIMenuItem* withCallback =
        popUp.AddItem(new UIMenuItem("Call", [&](UIMenuItem*) { called++; }));

    tracker.answer = 0;
    EXPECT_EQ(GoNow(popUp, PPoint{10.7f, 20.2f}, nullptr).item, nullptr); // dismissed
    EXPECT_EQ(tracker.lastPoint.x, 10);
    tracker.answer = deep->ID();
    EXPECT_EQ(GoNow(popUp, PPoint{}, nullptr).item, deep);
    tracker.answer = withCallback->ID();
    const Answer called1 = GoNow(popUp, PPoint{}, nullptr);
    EXPECT_EQ(called1.item, nullptr);
    EXPECT_EQ(called1.answers, 1);
    EXPECT_EQ(called, 1);
    tracker.answer = 999999; // no such item
    EXPECT_EQ(GoNow(popUp, PPoint{}, nullptr).item, nullptr);
}

TEST(UIPopUpTest, DroppedCallAnswersNothing)
{
    ScriptedTracker tracker(1);
    UIPopUp popUp;
    tracker.answer = popUp.AddItem(new UIMenuItem("Only", 0))->ID();
    TestWindowPtr window(new DroppingWindow);
    EXPECT_EQ(GoNow(popUp, PPoint{}, window.get()).answers, 0); // returns; nothing comes
    EXPECT_EQ(tracker.shown, 0);
    TestWindowPtr plain(new TestPlatformWindow(200, 200));
    EXPECT_EQ(GoNow(popUp, PPoint{}, plain.get()).item, popUp.ItemAt(0));
}

// A tracker that keeps the menu open until the test answers, as one on screen does.
struct HeldTracker {
    HeldTracker()
    {
        UIPopUpMenuService service;
        service.track = [this](const UINativeMenu& menu, PPoint, UIWindowBase*,
                               UIPopUpMenuChoice chosen) {
            open = &menu;
            pending = std::move(chosen);
        };
        service.cancel = [this](const UINativeMenu* menu, UIWindowBase*) {
            cancelled = menu;
            if (menu == open)
                pending = nullptr;
        };
        SetPopUpMenuService(std::move(service));
    }
    ~HeldTracker() { SetPopUpMenuTracker(nullptr); }
    const UINativeMenu* open = nullptr;
    const UINativeMenu* cancelled = nullptr;
    UIPopUpMenuChoice pending;
};

TEST(UIPopUpTest, TheChoiceComesWhenMadeAndAPopUpThatGoesFirstClosesItsMenuUnheard)
{
    HeldTracker tracker;
    auto popUp = std::make_unique<UIPopUp>();
    UIMenuItem* item = popUp->AddItem(new UIMenuItem("Only", 0));
    int32 answers = 0;
    UIMenuItem* chosen = nullptr;
    popUp->Go(PPoint{}, nullptr, nullptr, [&](UIMenuItem* got) {
        answers++;
        chosen = got;
    });
    ASSERT_TRUE(tracker.pending); // Go returned with the menu open
    EXPECT_EQ(answers, 0);
    UIPopUpMenuChoice pending = tracker.pending;
    pending(item->ID());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, item);
    pending(item->ID()); // a second answer is no answer
    EXPECT_EQ(answers, 1);

    // Open again, then the pop-up goes: the tracker closes the menu and the callback never runs.
    popUp->Go(PPoint{}, nullptr, nullptr, [&](UIMenuItem*) { answers++; });
    pending = tracker.pending;
    const UINativeMenu* menu = popUp->Menu();
    popUp.reset();
    EXPECT_EQ(tracker.cancelled, menu);
    pending(0); // a late answer finds nobody
    EXPECT_EQ(answers, 1);

    // A pop-up the showing owns lives until its menu has answered.
    auto owned = std::make_unique<UIPopUp>();
    UIMenuItem* ownItem = owned->AddItem(new UIMenuItem("Mine", 0));
    const int32 id = ownItem->ID();
    UIPopUp::Show(std::move(owned), PPoint{}, nullptr, nullptr,
                  [&](UIMenuItem* got) { chosen = got; });
    pending = std::move(tracker.pending);
    tracker.pending = nullptr;
    pending(id);
    EXPECT_EQ(chosen->ID(), id); // still alive while its callback runs
}

} // namespace
