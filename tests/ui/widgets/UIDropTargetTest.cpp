// Drop targets: the hatch colour by drag state, drops to the message handler, the caption's
// place and the help shown at once on a click.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/widgets/UIDropTarget.h"

namespace {

TEST(UIDropTargetTest, HatchFollowsTheDrag)
{
    LoadWidgetFonts();
    UIDropTarget box;
    PMessage file(UIDropTarget::kFileDrop);
    PMessage other('PRD_');
    box.MouseMoved(PPoint{5, 5}, kTransitEntered, &other);
    EXPECT_EQ(box.State(), UIDropTarget::kRefused);
    EXPECT_EQ(box.HatchColor(), 0xFFFF4444u);
    box.MouseMoved(PPoint{5, 5}, kTransitExited, &other);
    EXPECT_EQ(box.HatchColor(), 0xFF999999u);
    box.MouseMoved(PPoint{5, 5}, kTransitEntered, &file);
    EXPECT_EQ(box.HatchColor(), 0xFF44FF44u);
    box.MouseMoved(PPoint{5, 5}, kTransitInside, nullptr); // no drag: nothing
    box.MessageReceived(PPoint{5, 5}, &file);              // no handler: still reset
    EXPECT_EQ(box.State(), UIDropTarget::kIdle);

    int32 drops = 0;
    box.SetMessageHandler([&](UIElement*, PMessage* message) {
        drops += message->What() == UIDropTarget::kFileDrop ? 1 : 0;
    });
    box.MessageReceived(PPoint{5, 5}, &file);
    EXPECT_EQ(drops, 1);
}

TEST(UIDropTargetTest, CaptionSitsInsideTheHatch)
{
    LoadWidgetFonts();
    UIDropTarget box;
    box.ComputePreferredSize();
    EXPECT_EQ(box.MinWidth(), box.PreferredWidth());
    box.SetFrame(PRect{0, 0, 20, 8}); // narrower and lower than the caption
    PBitmap surface(PRect{0, 0, 40, 20});
    surface.clip = surface.Frame();
    box.Draw(&surface);
    EXPECT_EQ(surface.PixelAt(25, 10), 0u); // nothing outside the frame
    EXPECT_NE(surface.PixelAt(0, 0), 0u);   // the frame's corner
}

TEST(UIDropTargetTest, ClickShowsTheHelpAtOnce)
{
    WidgetWindowFixture f;
    auto* box = new UIDropTarget;
    f.AddToRoot(box);
    box->SetFrame(PRect{10, 10, 110, 40});
    f.window->SetPopUpHelpMode(2);
    box->MouseDown(PPoint{20, 20}, 1, 1, 0);
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
    EXPECT_EQ(f.window->PopUpHelpElement(), box);
}

} // namespace
