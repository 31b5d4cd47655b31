// Label rows: the column from the label's need, alignment across a column, narrow modes, a
// tall control, a dimmed label and a group without control.
#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UILabelGroup.h"

namespace {

// Checks how a UILabelGroup splits its width between a label and a control. Control builds a plain
// element with a chosen width range and a fixed height, so the expected sizes follow from its
// numbers and from TextWidth. Single groups are measured, given a frame and then laid out, while
// groups that share a column or a row are driven through a parent element. Fonts are loaded before
// any group is built, because the expected widths come from measured text.
UIElement* Control(float minWidth, float maxWidth, float height)
{
    return new UIElement(PRect{0, 0, minWidth, height}, nullptr, 0, minWidth, maxWidth, height,
                         height, 0);
}

TEST(UILabelGroupTest, ColumnIsTheLabelPlusEight)
{
    LoadWidgetFonts();
    // The second argument sets the label's width: 0 leaves the column to this label's own need,
    // kAligned shares it with the sibling groups, and a positive number such as 200 fixes it.
    UILabelGroup group("Maximum speed:", 0, Control(50, 500, 10));
    group.MeasureChildren();
    EXPECT_EQ(group.labelColumn, TextWidth("Maximum speed:") + 8);
    EXPECT_EQ(group.PreferredWidth(), group.labelColumn + 50);
    group.SetFrame(PRect{10, 20, 310, 40});
    EXPECT_FALSE(group.LayoutChildren(300, 20));
    // Frames of a group and its control share one coordinate space, so the control starts at the
    // group's left edge of 10 plus the column, not at the column alone.
    EXPECT_EQ(group.Control()->Frame().left, 10 + group.labelColumn);
    EXPECT_EQ(group.Control()->Frame().Width(), 300 - group.labelColumn);
}

TEST(UILabelGroupTest, AligningGroupsShareTheWidestColumn)
{
    LoadWidgetFonts();
    RegisterWidgetServices();
    UIElement column(kLayoutColumn, nullptr);
    const char* labels[] = {"UI Font:", "Render driver:", "Maximum speed:"};
    UILabelGroup* groups[4];
    for (int32 i = 0; i < 3; i++)
        groups[i] = Adopt(&column, new UILabelGroup(labels[i], UILabelGroup::kAligned,
                                                    Control(40, 400, 12)));
    column.MeasureChildren();
    const float widest = TextWidth("Maximum speed:") + 8;
    for (int32 i = 0; i < 3; i++)
        EXPECT_EQ(groups[i]->labelWidth, widest);

    // A group of fixed width joins the sharing in one direction only: its 200 can widen the
    // aligned groups, but it stays at 200 itself even if their widest label needs more.
    groups[3] = new UILabelGroup("Key:", 200, Control(40, 400, 12));
    column.AddChild(groups[3]);
    column.MeasureChildren();
    for (int32 i = 0; i < 3; i++)
        EXPECT_EQ(groups[i]->labelWidth, std::max(widest, 200.0f));
    EXPECT_EQ(groups[3]->labelWidth, 200);
}

TEST(UILabelGroupTest, AligningGroupsMeasuredAgainHoldTheSharedColumnAndTheirControl)
{
    // Every later sizing pass of the column (a layer measuring its content once more) keeps
    // each group as wide as the shared column plus its control, so placing never pushes the
    // control out of the group.
    LoadWidgetFonts();
    RegisterWidgetServices();
    UIElement column(kLayoutColumn, nullptr);
    const char* labels[] = {"Key:", "Maximum speed:"};
    // The long label and the wide control sit in different groups on purpose. The parent then
    // needs the shared column plus 300, a sum that neither group reaches from its own label and
    // control.
    const float controls[] = {300, 40};
    UILabelGroup* groups[2];
    for (int32 i = 0; i < 2; i++)
        groups[i] = Adopt(&column, new UILabelGroup(labels[i], UILabelGroup::kAligned,
                                                    Control(controls[i], 400, 12)));
    const float widest = TextWidth("Maximum speed:") + 8;
    // Later passes start with the shared column already set, so a group that fell back to its own
    // label's need would show up from the second pass on.
    for (int32 pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        column.MeasureChildren();
        for (int32 i = 0; i < 2; i++) {
            EXPECT_EQ(groups[i]->MinWidth(), widest + controls[i]) << labels[i];
            EXPECT_GE(groups[i]->PreferredWidth(), widest + controls[i]) << labels[i];
        }
        EXPECT_GE(column.MinWidth(), widest + 300);
        // The parent gets exactly its least width, the tightest case: if "Key:" had been measured
        // with its own short label, its 300 px control would stick out on the right.
        column.SetFrame(PRect{0, 0, column.MinWidth(), 40});
        column.LayoutChildren(column.MinWidth(), 40);
        const PRect& group = groups[0]->Frame();
        const PRect& control = groups[0]->Control()->Frame();
        EXPECT_EQ(control.left, group.left + widest);
        EXPECT_LE(control.right, group.right);
    }
}

TEST(UILabelGroupTest, NarrowModes)
{
    LoadWidgetFonts();
    const float label = TextWidth("Render driver:");
    // The control needs at least 100. At 400 the label and the full gap of 8 fit; at label + 104
    // the gap shrinks to 4 and the text stays whole. At 110 only 10 px remain for the label, so
    // the flags decide: hide it, put it above, or, with neither flag, keep the full column beside
    // the control.
    const struct {
        const char* name;
        uint32 mode;
        float width;
        bool shown, above;
        float column;
    } cases[] = {
        {"wide enough", kLabelUsesWhatIsLeft, 400, true, false, label + 8},
        {"uses what is left", kLabelUsesWhatIsLeft, label + 4 + 100, true, false, label + 4},
        {"hidden", kLabelUsesWhatIsLeft | kLabelHidesWhenCut, 110, false, false, 0},
        {"above", kLabelUsesWhatIsLeft | kLabelGoesAbove, 110, true, true, 0},
        {"stays beside", kLabelUsesWhatIsLeft, 110, true, false, label + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UILabelGroup group("Render driver:", 0, Control(100, 400, 12));
        group.narrowMode = c.mode;
        group.MeasureChildren();
        group.SetFrame(PRect{0, 0, c.width, 60});
        const bool changed = group.LayoutChildren(c.width, 60);
        EXPECT_EQ(group.IsLabelShown(), c.shown);
        EXPECT_EQ(group.IsLabelAbove(), c.above);
        EXPECT_EQ(group.labelColumn, c.column);
        // LayoutChildren returns true only when the label leaves its place beside the control; a
        // gap cut from 8 to 4 does not count as a change.
        EXPECT_EQ(changed, !c.shown || c.above);
        EXPECT_EQ(group.Control()->Frame().top > 0, c.above);
    }
}

TEST(UILabelGroupTest, TallControlSetsTheHeight)
{
    LoadWidgetFonts();
    UILabelGroup group("Notes:", 0, Control(50, 500, 80));
    group.MeasureChildren();
    EXPECT_EQ(group.PreferredHeight(), 80);
    // The control's height cannot shrink, so the least height is 80 as well, not the height of the
    // label's line.
    EXPECT_EQ(group.MinHeight(), 80);
}

TEST(UILabelGroupTest, DisabledLabelIsDimmed)
{
    LoadWidgetFonts();
    UILabelGroup group("Tempo:", 0, nullptr);
    group.MeasureChildren();
    group.SetFrame(PRect{0, 0, 80, 24});
    // Draws into a new surface on each call and returns the greatest alpha found, taken from the
    // top eight bits of a pixel, so the result does not depend on where the glyphs fall. With no
    // control in the group, the label is what gets measured.
    auto strongestAlpha = [&]() {
        PBitmap surface(PRect{0, 0, 80, 24});
        surface.clip = surface.Frame();
        group.Draw(&surface);
        uint32 alpha = 0;
        for (int32 y = 0; y < 24; y++)
            for (int32 x = 0; x < 80; x++)
                alpha = std::max(alpha, surface.PixelAt(x, y) >> 24);
        return alpha;
    };
    EXPECT_GT(strongestAlpha(), 200u);
    group.SetEnabled(false);
    EXPECT_LE(strongestAlpha(), 128u);
}

TEST(UILabelGroupTest, GroupWithoutControlIsItsLabel)
{
    LoadWidgetFonts();
    UILabelGroup group("Alone", 0, nullptr);
    group.MeasureChildren();
    group.MeasureChildren(); // the later sizing
    // The gap of 8 belongs between label and control; without a control it must not be added,
    // neither by the first measuring nor by the second.
    EXPECT_EQ(group.PreferredWidth(), TextWidth("Alone"));
    EXPECT_FALSE(group.LayoutChildren(100, 20));
}

TEST(UILabelGroupTest, ARowLaysAGroupOutAlikeHoweverOftenItWasMeasured)
{
    // A group measured once is bounded as a group measured again: the label beside a control
    // of fixed width, so a wider row leaves the rest of its width unused, not given to it.
    LoadWidgetFonts();
    UIElement row(kLayoutRow, nullptr);
    UILabelGroup* group =
        Adopt(&row, new UILabelGroup("Mode:", UILabelGroup::kAligned, Control(40, 40, 12)));
    // The neighbour makes a shift visible: if the group took a different width the second time,
    // this element's left edge would move too.
    UIElement* next = Adopt(&row, Control(60, 60, 12));
    row.LayoutNow(400, 12);
    // These are copies, because the second LayoutNow writes the elements' frames again and a
    // reference would compare the new frame with itself.
    const PRect once = group->Frame();
    const PRect nextOnce = next->Frame();
    EXPECT_EQ(group->MaxWidth(), group->labelColumn + 40);
    row.LayoutNow(400, 12);
    EXPECT_EQ(group->MaxWidth(), group->labelColumn + 40);
    for (const auto& [measuredOnce, measuredTwice] :
         {std::pair<PRect, PRect>{once, group->Frame()}, {nextOnce, next->Frame()}}) {
        EXPECT_EQ(measuredOnce.left, measuredTwice.left);
        EXPECT_EQ(measuredOnce.right, measuredTwice.right);
    }
    EXPECT_EQ(group->Frame().Width(), group->labelColumn + 40);
}

} // namespace
