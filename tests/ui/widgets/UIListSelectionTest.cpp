// List selection: the rules, ctrl, shift and alt clicks through the rows' presses, the
// reported events and published codes, tokens and the rubber band.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"

namespace {

using Events = std::vector<std::pair<int32, int32>>;
// The event and release callbacks capture nothing, so they reach a test's records through these
// pointers. Each new SelectionFixture points sEvents at its own list, so with two fixtures alive
// the events of both go to the newer one.
Events* sEvents = nullptr;
std::vector<int32>* sReleased = nullptr;

// A list without a window, its rows pressed by direct calls. It keeps two records: events holds
// what eventCallback reports, published what subscribers receive, and the two can differ for the
// same click.
struct SelectionFixture {
    // The comma expression loads the fonts before the list is constructed, which a call in the
    // constructor's body would be too late for.
    explicit SelectionFixture(bool multiple = true, int32 rows = 5)
        : list((LoadWidgetFonts(), multiple ? new UIList(true) : new UIList()))
    {
        list->SetFrame(PRect{0, 0, 200, 300});
        // With no margin and no gap, row i covers y from 20 * i to 20 * i + 20. Click and the
        // fixed points in the tests rely on this.
        list->margin = 0;
        list->rowGap = 0;
        for (int32 i = 0; i < rows; i++) {
            auto* element = new UIElement(PRect{0, 0, 50, 20}, nullptr, 0, 1, 64000, 20, 20, 0);
            list->AddElement(element);
        }
        list->LayoutItems(true);
        sEvents = &events;
        list->eventCallback = [](UIList*, int32 event, int32 index) {
            sEvents->push_back({event, index});
        };
        list->Subscribe(0xFFFF, [this](Publisher*, uint32 code, void*, int32 value) {
            published.push_back({int32(code), value});
        });
    }
    UIListItem* Row(int32 i) { return list->ItemAt(i); }
    // Presses row i 5 px below its top, so row 2 gets y = 45. In modifiers, 0x1 is shift, 0x2 is
    // ctrl and 0x4 is alt.
    void Click(int32 i, int32 modifiers = 0, int32 buttons = 1)
    {
        Row(i)->MouseDown(PPoint{100, float(i) * 20 + 5}, buttons, 1, modifiers);
    }
    // One character for each row, in list order: "10100" means that rows 0 and 2 are selected.
    std::string Selection() const
    {
        std::string marks;
        for (int32 i = 0; i < list->CountItems(); i++)
            marks += list->ItemAt(i)->selected ? '1' : '0';
        return marks;
    }
    std::unique_ptr<UIList> list;
    Events events;
    Events published;
};

TEST(UIListSelectionTest, CtrlClicksAddInMultiAndReplaceInSingle)
{
    SelectionFixture multi(true);
    multi.Click(0);
    multi.Click(2, 0x2);
    EXPECT_EQ(multi.Selection(), "10100");
    SelectionFixture single(false);
    single.Click(0);
    single.Click(2, 0x2);
    EXPECT_EQ(single.Selection(), "00100");
}

TEST(UIListSelectionTest, CtrlClickOnASelectedRowDeselectsIt)
{
    SelectionFixture f;
    f.Click(0);
    f.Click(1, 0x2);
    // Both records are emptied so that the exact comparisons below see the last click alone.
    f.events.clear();
    f.published.clear();
    f.Click(1, 0x2);
    EXPECT_EQ(f.Selection(), "10000");
    EXPECT_EQ(f.events, (Events{{Deselected, 1}}));
    EXPECT_EQ(f.published, (Events{{4, 1}}));
}

TEST(UIListSelectionTest, ClickOnASelectedRowReselectsAndAltKeepsTheOthers)
{
    SelectionFixture f;
    f.Click(0);
    f.Click(1, 0x2);
    f.Click(2, 0x2);
    f.events.clear();
    f.published.clear();
    f.Click(1, 0x4); // alt: the others stay
    EXPECT_EQ(f.Selection(), "11100");
    EXPECT_EQ(f.events, (Events{{Reselected, 1}}));
    f.events.clear();
    f.published.clear();
    f.Click(1);
    EXPECT_EQ(f.Selection(), "01000");
    // Rows that lose their selection are reported first, one event each, and the clicked row comes
    // last.
    EXPECT_EQ(f.events, (Events{{Deselected, 0}, {Deselected, 2}, {Reselected, 1}}));
    // Subscribers hear one code for the whole deselection. Its value is -1 because two rows were
    // involved; a single deselected row is published with its own index, as in the ctrl click
    // test.
    EXPECT_EQ(f.published, (Events{{4, -1}, {16, 1}}));
}

TEST(UIListSelectionTest, ShiftExtendsOverVisibleRowsOnly)
{
    SelectionFixture f;
    f.Click(3, 0x1); // nothing selected: only the clicked row
    EXPECT_EQ(f.Selection(), "00010");
    f.Row(1)->visible = false;
    // The range runs from the selected row 3 up to row 0 and takes rows 0, 2 and 3; the hidden row
    // 1 lies inside it but is passed over.
    f.Click(0, 0x1);
    EXPECT_EQ(f.Selection(), "10110");
}

TEST(UIListSelectionTest, RulesChooseWhatIsDeselected)
{
    const struct {
        const char* name;
        int32 rule;
        std::string expected;
    } cases[] = {
        {"rule 1: all", 1, "00001"},
        {"rule 2: same tag", 2, "01011"}, // rows 0, 2 and 4 have tag 1
        {"rule 3: other tags", 3, "10101"},
        {"rule 5: same parent", 5, "00001"},
        {"rule -2: reports without selecting", -2, "11110"},
        {"rule -1: nothing", -1, "11110"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionFixture f;
        // Rows 0 to 3 start selected, with tags 1, 2, 1, 2, and row 4 with tag 1 is clicked. Rule
        // 2 thus clears rows 0 and 2 and leaves "01011", while rule 3 clears rows 1 and 3 and
        // leaves "10101". All rows are at the top level, so rule 5 clears the same rows as rule 1.
        for (int32 i = 0; i < 5; i++) {
            f.Row(i)->tag = i % 2 == 0 ? 1 : 2;
            if (i < 4)
                f.Row(i)->selected = true;
        }
        f.Row(4)->selectionRule = int8(c.rule);
        f.events.clear();
        f.Click(4);
        EXPECT_EQ(f.Selection(), c.expected);
        if (c.rule == -2) {
            EXPECT_EQ(f.events.back(), (std::pair<int32, int32>{Selected, 4}));
        }
        if (c.rule == -1) {
            EXPECT_TRUE(f.events.empty());
        }
    }
    SelectionFixture unselectable;
    unselectable.Click(0);
    unselectable.Row(3)->SetUnselectable();
    // Row 0 loses its selection through the clicked row's rule, but row 3 cannot take it, so
    // nothing is left selected.
    unselectable.Click(3); // its rule still runs
    EXPECT_EQ(unselectable.Selection(), "00000");
}

TEST(UIListSelectionTest, TokensAreGivenBack)
{
    SelectionFixture f;
    std::vector<int32> released;
    sReleased = &released;
    f.list->selectHook = [](UIList*, UIListItem*) { return 7; };
    f.list->releaseHook = [](UIList*, int32 token) { sReleased->push_back(token); };
    f.Click(0); // no window: rule 0 gets no token
    EXPECT_EQ(f.list->PendingToken(), 0);
    // Unlike rule 0, rule 1 takes a token from selectHook without a window; the list then holds
    // the 7 until it is released.
    f.Row(1)->selectionRule = 1;
    f.Click(1);
    EXPECT_EQ(f.list->PendingToken(), 7);
    f.list->SetExpanded(f.Row(1), false); // any change of the view gives it back
    // The comparison covers the whole record: the token goes back exactly once, and a pending
    // token of 0 then means that none is held.
    EXPECT_EQ(released, std::vector<int32>{7});
    EXPECT_EQ(f.list->PendingToken(), 0);
}

TEST(UIListSelectionTest, BackgroundPressDeselects)
{
    SelectionFixture f;
    f.Click(0);
    f.events.clear();
    f.published.clear();
    // Five rows of 20 px end at y = 100, so 250 is still inside the list's 300 px frame but on no
    // row.
    f.list->MouseDown(PPoint{100, 250}, 1, 1, 0);
    EXPECT_EQ(f.Selection(), "00000");
    EXPECT_EQ(f.events.back(), (std::pair<int32, int32>{BackgroundClicked, 0}));
    EXPECT_EQ(f.published.back(), (std::pair<int32, int32>{128, 0}));
}

TEST(UIListSelectionTest, RubberBandSelectsUpToItsAnchor)
{
    SelectionFixture f(true, 6);
    f.list->listFlags |= RubberBand;
    // Rows are 20 px high; the band starts on row 4 and moves up to row 1, then back to 3.
    f.list->MouseDown(PPoint{10, 85}, 1, 1, 0); // no window: no tracking loop
    // The anchor at y = 85 is in row 4 and y = 25 is in row 1, so rows 1 to 4 are selected.
    f.list->BandStep(PPoint{20, 25});
    EXPECT_EQ(f.Selection(), "011110");
    // Each step computes the selection anew from the anchor: y = 65 is in row 3, so rows 1 and 2
    // are dropped again.
    f.list->BandStep(PPoint{20, 65});
    EXPECT_EQ(f.Selection(), "000110");
    // The point lies outside the list on both axes, yet the step still counts. The range now runs
    // from row 4 to the last row, 5, and row 3 above the anchor is let go.
    f.list->BandStep(PPoint{300, 400}); // below the rows: down from the anchor to the last
    EXPECT_EQ(f.Selection(), "000011");
}

// The band in a window: the press captures the pointer and returns, each motion event is a
// step, drawn as it is handled, and every way the drag ends keeps the last step's selection
// and takes the band away.
TEST(UIListSelectionTest, TheRubberBandFollowsMotionEvents)
{
    for (const DragEnding& ending : kEveryDragEnding) {
        SCOPED_TRACE(ending.name);
        WidgetWindowFixture w;
        auto* list = new UIList(true);
        list->margin = 0;
        list->rowGap = 0;
        list->listFlags |= RubberBand;
        w.AddToRoot(list);
        list->SetFrame(PRect{0, 0, 200, 300});
        for (int32 i = 0; i < 6; i++)
            list->AddElement(new UIElement(PRect{0, 0, 50, 20}, nullptr, 0, 1, 64000, 20, 20, 0));
        list->LayoutItems(true);
        auto selection = [list] {
            std::string marks;
            for (int32 i = 0; i < list->CountItems(); i++)
                marks += list->ItemAt(i)->selected ? '1' : '0';
            return marks;
        };
        SendPress(w.window.get(), PPoint{10, 85});
        EXPECT_TRUE(w.window->HasPointerCapture());
        EXPECT_TRUE(list->IsBandActive());
        // Taken after the press, so the higher count below can only come from handling the motion
        // event.
        const int32 redraws = w.window->RedrawCount();
        SendMove(w.window.get(), PPoint{20, 25});
        EXPECT_EQ(selection(), "011110");
        EXPECT_GT(w.window->RedrawCount(), redraws);
        SendMove(w.window.get(), PPoint{20, 65});
        EXPECT_EQ(selection(), "000110");
        // The drag ends at the point of the last move, so the selection expected afterwards is the
        // one that step left.
        ending.end(w.window.get(), PPoint{20, 65});
        EXPECT_FALSE(w.window->HasPointerCapture());
        EXPECT_FALSE(list->IsBandActive());
        EXPECT_EQ(selection(), "000110");
    }
}

} // namespace
