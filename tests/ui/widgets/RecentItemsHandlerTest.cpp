// Recent entries: the stored list and its limit, duplicates, the pop-up's order, clearing,
// and the text field's arrow button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/Context.h"
#include "framework/PMessage.h"
#include "ui/widgets/RecentItemsHandler.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UITextControl.h"

namespace {

// A settings node under a parent (shared settings live in the parent), and a tracker that
// answers the menu entry at a position and keeps the texts it was shown.
struct RecentFixture {
    RecentFixture() : root(nullptr, "app"), node(new Context(&root, "field"))
    {
        SetPopUpMenuTracker([this](const UINativeMenu& menu, PPoint, UIWindowBase*) {
            shown.clear();
            for (int32 i = 0; i < menu.CountItems(); i++)
                shown.push_back(menu.EntryAt(i)->separator ? "-" : menu.EntryAt(i)->text.String());
            return choose >= 0 ? menu.IDAt(choose) : 0;
        });
    }
    ~RecentFixture()
    {
        SetPopUpMenuTracker(nullptr);
        node->Release();
    }
    std::vector<std::string> Stored()
    {
        PMessage shared;
        node->LoadSharedSettings(&shared);
        std::vector<std::string> texts;
        for (int32 i = 0; const char* text = shared.FindString("recent", i); i++)
            texts.push_back(text);
        return texts;
    }

    Context root;
    Context* node;
    int32 choose = -1;
    std::vector<std::string> shown;
};

using Texts = std::vector<std::string>;

// The text the handler's menu answered; the fixture's tracker answers at once, so the
// choice has come by the time Go returns.
std::string GoNow(RecentItemsHandler& recent, bool* none = nullptr)
{
    std::string text;
    bool null = true;
    recent.Go(PPoint{}, nullptr, nullptr, [&](const char* chosen) {
        null = chosen == nullptr;
        if (chosen != nullptr)
            text = chosen;
    });
    if (none != nullptr)
        *none = null;
    return text;
}

TEST(RecentItemsHandlerTest, KeepsTheNewestUpToTheLimit)
{
    RecentFixture f;
    RecentItemsHandler recent(f.node, 3);
    for (const char* text : {"A", "B", "C"})
        recent.AddItem(text);
    recent.AddItem("B"); // already there: not moved
    EXPECT_EQ(f.Stored(), (Texts{"A", "B", "C"}));
    recent.AddItem("D");
    EXPECT_EQ(f.Stored(), (Texts{"B", "C", "D"}));
    bool none = false;
    GoNow(recent, &none);
    EXPECT_TRUE(none); // dismissed
    EXPECT_EQ(f.shown,
              (Texts{"Recent entries:", "D", "C", "B", "-", "Clear recent entries"}));
    // A second handler over the same node sees the same list.
    RecentItemsHandler other(f.node, 3);
    f.choose = 2;
    EXPECT_EQ(GoNow(other), "C"); // the second newest
}

TEST(RecentItemsHandlerTest, ClearEmptiesTheStoredList)
{
    RecentFixture f;
    RecentItemsHandler recent(f.node, 5);
    recent.AddItem("x");
    recent.AddItem("y");
    f.choose = 4; // header, y, x, separator, clear
    bool none = false;
    GoNow(recent, &none);
    EXPECT_TRUE(none);
    EXPECT_TRUE(f.Stored().empty());
    f.choose = -1;
    GoNow(recent);
    EXPECT_EQ(f.shown, (Texts{"Recent entries:", "-", "Clear recent entries"}));
}

TEST(RecentItemsHandlerTest, FieldArrowOpensTheListAndEditsAreRecorded)
{
    RecentFixture f;
    WidgetWindowFixture w;
    RecentItemsHandler recent(f.node, 5);
    recent.AddItem("earlier");
    auto* field = new UITextControl(nullptr, 0x83);
    w.AddToRoot(field);
    field->ResizeTo(200, 24, false);
    field->recentItems = &recent;
    int32 chosen = 0;
    field->recentChosenHandler = [&](RecentItemsHandler*) { chosen++; };
    const PRect box = field->Box();
    f.choose = 1;
    field->MouseDown(PPoint{box.right - 11, box.top + 2}, 1, 1, 0); // within 12 px: the list
    EXPECT_STREQ(field->GetText(), "earlier");
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(field->IsEditing());
    field->MouseDown(PPoint{box.right - 13, box.top + 2}, 1, 1, 0); // farther: the editor
    ASSERT_TRUE(field->IsEditing());
    w.window->lastEditor->Type("typed", 0);
    w.window->lastEditor->PressEnter();
    EXPECT_EQ(f.Stored(), (Texts{"earlier", "typed"}));
}

} // namespace
