// Button groups: the set-up of their buttons, row wrapping, two columns, enabling, and check
// boxes.
#include <gtest/gtest.h>

#include <memory>

#include "FakeWindow.h"
#include "WidgetTestSupport.h"
#include "ui/widgets/UIButtonGroup.h"

namespace {

// Builds a group that holds freshly allocated buttons, their labels repeating after five. It stops
// before MeasureChildren, where the group sets its buttons up, so a test can still change a button
// first.
std::unique_ptr<UIButtonGroup> GroupOf(int32 count, uint32 mode, bool exclusive)
{
    LoadWidgetFonts();
    auto group = std::make_unique<UIButtonGroup>(mode, exclusive);
    const char* labels[] = {"One", "Two", "Three", "Four", "Five"};
    for (int32 i = 0; i < count; i++)
        group->AddChild(new RecordingButton(labels[i % 5]));
    return group;
}

// The cast is unchecked; it holds because GroupOf adds nothing but RecordingButtons, which are
// UIButtons.
UIButton* At(const UIButtonGroup& group, int32 index)
{
    return static_cast<UIButton*>(group.ChildAt(index));
}

TEST(UIButtonGroupTest, SetupMarksSegmentsAndTheSet)
{
    auto single = GroupOf(1, kGroupOneRow, true);
    // The segment bits and the behaviour come from measuring, so they are read after it. One
    // button alone is both the first and the last segment.
    single->MeasureChildren();
    EXPECT_EQ(At(*single, 0)->behaviour,
              uint64(kButtonSelectOnly | kButtonFirstSegment | kButtonLastSegment));
    EXPECT_NE(At(*single, 0)->Flags() & 0x4, 0u);

    auto row = GroupOf(3, kGroupOneRow, false);
    // Set before measuring on purpose: the set-up has to keep this flag while it adds the toggle
    // and segment bits.
    At(*row, 1)->behaviour |= kButtonKeepsValue;
    row->MeasureChildren();
    EXPECT_EQ(At(*row, 0)->behaviour, uint64(kButtonToggle | kButtonFirstSegment));
    EXPECT_EQ(At(*row, 1)->behaviour,
              uint64(kButtonToggle | kButtonKeepsValue | kButtonMiddleSegment));
    EXPECT_EQ(At(*row, 2)->behaviour, uint64(kButtonToggle | kButtonLastSegment));
    EXPECT_EQ(At(*row, 0)->selectedBackgroundColor, 0xC00000u);

    auto tabs = GroupOf(2, kGroupTabLook, true);
    tabs->MeasureChildren();
    EXPECT_EQ(At(*tabs, 0)->kind, uint32(161));
    EXPECT_TRUE(tabs->keepPadding);
}

TEST(UIButtonGroupTest, ExclusivePressKeepsOneOn)
{
    auto group = GroupOf(3, kGroupOneRow, true);
    group->MeasureChildren();
    group->LayoutChildren(400, 40);
    // The handlers are called directly, without a window to find the button under the pointer, so
    // the same point serves for every button.
    At(*group, 0)->MouseDown(PPoint{1, 1}, 1, 1, 0);
    At(*group, 2)->MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(At(*group, 0)->Value(), 0);
    EXPECT_EQ(At(*group, 2)->Value(), 1);
    At(*group, 2)->MouseDown(PPoint{1, 1}, 1, 1, 0); // the on button reports again
    EXPECT_EQ(At(*group, 2)->Value(), 1);
    // One report from the first press and one from the second, though the second left the value at
    // 1.
    EXPECT_EQ(static_cast<RecordingButton*>(At(*group, 2))->reports.size(), 2u);
}

TEST(UIButtonGroupTest, RowsWrapByMode)
{
    const struct {
        uint32 mode;
        float width;
        int32 rows;
    } cases[] = {
        {kGroupOneRow, 20, 1},     // one row never wraps
        {kGroupWrapWidest, 20, 4}, // narrower than any button: one per row
        {kGroupWrapWidest, 4000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto group = GroupOf(4, c.mode, true);
        // The frame has to be set before measuring, since the number of rows follows from its
        // width.
        group->SetFrame(PRect{0, 0, c.width, 40});
        group->SetPreferredSize(100, 10); // set: the frame width counts
        group->MeasureChildren();
        const float h = At(*group, 0)->PreferredHeight();
        EXPECT_EQ(group->measuredHeight, h * float(c.rows) + 2 * float(c.rows - 1));
        if (c.mode == kGroupOneRow)
            continue; // its minimum width keeps it from being placed narrower
        group->SetFrame(PRect{0, 0, c.width, group->measuredHeight});
        EXPECT_FALSE(group->LayoutChildren(c.width, group->measuredHeight));
        // The fourth button leaves the top row exactly when the buttons wrapped.
        EXPECT_EQ(At(*group, 3)->Frame().top > 0, c.rows > 1);
    }
    auto group = GroupOf(4, kGroupOneRow, true);
    group->MeasureChildren();
    // The group's minimum width is the bare sum of its buttons' minimum widths, so the buttons of
    // a row stand side by side without gaps.
    float sum = 0;
    for (int32 i = 0; i < 4; i++)
        sum += At(*group, i)->MinWidth();
    EXPECT_EQ(group->MinWidth(), sum);
}

TEST(UIButtonGroupTest, TwoColumnsFillTopToBottomWithSeparateButtons)
{
    // Five buttons: three in the first column, two in the second, each as wide as the
    // widest of its column; no segments; the group neither wraps nor narrows.
    auto group = GroupOf(5, kGroupTwoColumns, true);
    group->MeasureChildren();
    float widths[2] = {0, 0};
    for (int32 i = 0; i < 5; i++) {
        // With three rows, i / 3 is the column and i % 3 the row: button 4 is in column 1, row 1.
        widths[i / 3] = std::max(widths[i / 3], At(*group, i)->PreferredWidth());
        EXPECT_EQ(At(*group, i)->behaviour &
                      (kButtonFirstSegment | kButtonMiddleSegment | kButtonLastSegment),
                  0u);
    }
    const float h = At(*group, 0)->PreferredHeight();
    // Three rows with two gaps of 2 between them; the shorter second column doesn't count.
    EXPECT_EQ(group->measuredHeight, 3 * h + 2 * 2);
    EXPECT_EQ(group->MinHeight(), group->measuredHeight);
    EXPECT_GT(group->MinWidth(), widths[0] + widths[1]);
    EXPECT_EQ(group->MinWidth(), group->PreferredWidth());
    // A frame away from the origin shows that the buttons are placed in the group's own coordinate
    // system: button 4 has its top at 20 + h + 2, not at h + 2.
    group->SetFrame(PRect{10, 20, 10 + group->MinWidth(), 20 + group->measuredHeight});
    EXPECT_FALSE(group->LayoutChildren(group->MinWidth(), group->measuredHeight));
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const PRect& f = At(*group, i)->Frame();
        EXPECT_EQ(f.top, 20 + float(i % 3) * (h + 2));
        EXPECT_EQ(f.Width(), widths[i / 3]);
        EXPECT_EQ(f.left == 10, i < 3);
        EXPECT_GE(f.left, i < 3 ? 10 : 10 + widths[0] + 1);
        EXPECT_LE(f.right, group->Frame().right);
    }
    // An exclusive set across both columns.
    At(*group, 4)->SetValue(1);
    At(*group, 0)->MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(At(*group, 0)->Value(), 1);
    EXPECT_EQ(At(*group, 4)->Value(), 0);
}

TEST(UIButtonGroupTest, EnablingRepaintsEachButtonOnce)
{
    FakeWindow window;
    // The raw pointer is taken out of its unique_ptr because the group becomes the window's root;
    // from here the test itself has to detach and delete it.
    auto owned = GroupOf(3, kGroupOneRow, true);
    UIButtonGroup* group = owned.release();
    window.SetRoot(group);
    group->MeasureChildren();
    group->LayoutChildren(400, 40);
    // Set-up and layout may have asked for repaints; clearing leaves those that SetEnabled causes.
    window.invalidated.clear();
    group->SetEnabled(false);
    for (int32 i = 0; i < 3; i++)
        EXPECT_FALSE(At(*group, i)->IsEnabled());
    EXPECT_EQ(window.invalidated.size(), 4u); // three buttons and the group
    window.invalidated.clear();
    // The state is already the one asked for, so not one repaint may follow.
    group->SetEnabled(false);
    EXPECT_TRUE(window.invalidated.empty());
    group->SetEnabled(true);
    EXPECT_EQ(window.invalidated.size(), 4u);
    // The group must leave the window before it is deleted, as the window object lives on to the
    // end of the test.
    UIElement::DetachFromWindow(group);
    delete group;
}

TEST(UIButtonGroupTest, CheckBoxesInOneParentAreRadioMarks)
{
    LoadWidgetFonts();
    // A plain element and not a button group: the check boxes bring the behaviour and flags of an
    // exclusive set with them, and sharing a parent is enough to link them.
    UIElement parent(kLayoutColumn, nullptr);
    auto* first = new UICheckBox("First");
    auto* second = new UICheckBox("Second");
    parent.AddChild(first);
    parent.AddChild(second);
    EXPECT_EQ(first->kind, uint32(kButtonKindRadio));
    EXPECT_EQ(first->behaviour, uint64(kButtonSelectOnly));
    EXPECT_EQ(first->Flags() & 0x300004, 0x300004u);
    EXPECT_EQ(first->Weight(), kWeightFixed);
    first->MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(first->Value(), 1);
    second->MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(first->Value(), 0);
    EXPECT_EQ(second->Value(), 1);
}

} // namespace
