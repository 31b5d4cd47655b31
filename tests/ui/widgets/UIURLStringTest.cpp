// Link texts: what a click opens, callbacks, and the colours by state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/Status.h"
#include "platform/shell/ShellOpener.h"
#include "ui/core/PBitmap.h"
#include "ui/widgets/UIURLString.h"

namespace {

// Sends mouse events straight to link widgets and watches what comes out of them. OpenRecorder
// replaces the shell launcher with one that keeps the last argument of each launch and reports
// success, so a click starts no real program. The launcher holds a pointer to the recorder, so the
// recorder has to live through its test's clicks, and its destructor resets the launcher. The
// colour test draws a link into a bitmap and compares peak channel values before and after the
// pointer enters.
struct OpenRecorder {
    OpenRecorder()
    {
        SetShellLauncher([this](const std::vector<PString>& argv) {
            opened.push_back(argv.back().String());
            return kOK;
        });
    }
    ~OpenRecorder() { SetShellLauncher(nullptr); }
    std::vector<std::string> opened;
};

TEST(UIURLStringTest, ClicksOpenMailOrWebOrCallBack)
{
    LoadWidgetFonts();
    OpenRecorder recorder;
    UIURLString mail("support@example.org");
    mail.MouseDown(PPoint{1, 1}, 1, 1, 0);
    UIURLString web("Manual");
    web.SetLink("https://example.org/manual");
    web.MouseDown(PPoint{1, 1}, 1, 1, 0);
    UIURLString program("/usr/bin/xterm"); // refused by the opener
    program.MouseDown(PPoint{1, 1}, 1, 1, 0);
    // Three clicks leave two entries: the refused path never reaches the launcher.
    EXPECT_EQ(recorder.opened, (std::vector<std::string>{"mailto:support@example.org?subject=&body=",
                                                         "https://example.org/manual"}));
    int32 clicks = 0;
    UIURLString handled("www.example.org");
    handled.SetClickHandler([&](UIURLString*) { clicks++; });
    handled.MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(recorder.opened.size(), 2u);
    // The press alone marks the link as hovered; no MouseMoved came before it.
    EXPECT_TRUE(handled.IsHovered());
}

TEST(UIURLStringTest, HoverColourEvenWhenDisabled)
{
    LoadWidgetFonts();
    UIURLString link("Manual", nullptr, 0xFF00FF00, false);
    link.ComputePreferredSize();
    link.SetFrame(PRect{0, 0, link.PreferredWidth(), link.PreferredHeight()});
    link.SetEnabled(false);
    // Draws on a new bitmap each time and returns two peaks over its pixels: the channel at the
    // given shift (16 red, 8 green) and the alpha. Peaks are compared because glyph edges are only
    // partly covered.
    auto strongest = [&](int32 shift) {
        PBitmap surface(PRect{0, 0, 80, 30});
        surface.clip = surface.Frame();
        link.Draw(&surface);
        uint32 best = 0, alpha = 0;
        for (int32 y = 0; y < 30; y++)
            for (int32 x = 0; x < 80; x++) {
                best = std::max(best, (surface.PixelAt(x, y) >> shift) & 0xFF);
                alpha = std::max(alpha, surface.PixelAt(x, y) >> 24);
            }
        return std::make_pair(best, alpha);
    };
    EXPECT_LE(strongest(8).second, 128u); // disabled, not hovered: dimmed
    link.MouseMoved(PPoint{1, 1}, kTransitEntered, nullptr);
    EXPECT_GT(strongest(8).second, 200u); // the hover colour at full strength
    EXPECT_EQ(strongest(16).first, 0u);   // and it is green
}

} // namespace
