// The plug-in's view through the built module, as a host without a run loop drives it: the
// kit's own event thread lays the editor's window out and draws it while the host's thread
// opens the view and asks it for its size and limits. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tests/tools/host/HostTestFolder.h"
#include "tools/host/PluginSession.h"

using namespace plugin_test;

namespace {

// The editor's first open makes its data folder: in the test's folder, not the user's.
class KestrovaPluginViewTest : public HostTestFolder {
protected:
    void SetUp() override
    {
        HostTestFolder::SetUp();
        SetVariable("XDG_DATA_HOME", fFolder.c_str());
    }
};

} // namespace

TEST_F(KestrovaPluginViewTest, TheHostAsksForSizesWhileTheKitLaysTheWindowOut)
{
    PluginSession session;
    ASSERT_EQ(kOK, session.Open(KestrovaBundle())) << session.Error();
    for (int32 open = 0; open < 6; open++) {
        SCOPED_TRACE(open);
        vst3::IPlugView* view = session.Controller()->createView(vst3::kEditor);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(vst3::kResultOk, view->attached(nullptr, vst3::kPlatformTypeOffscreen));
        vst3::ViewRect opened{};
        ASSERT_EQ(vst3::kResultOk, view->getSize(&opened));
        // Each answer keeps to the smallest size the editor can show, which the window's
        // layout on the kit's thread keeps up to date meanwhile.
        for (int32 ask = 0; ask < 50; ask++) {
            vst3::ViewRect tiny{0, 0, 10 + ask, 10};
            ASSERT_EQ(vst3::kResultOk, view->checkSizeConstraint(&tiny));
            EXPECT_GT(tiny.right - tiny.left, 10 + ask);
            EXPECT_GT(tiny.bottom - tiny.top, 10);
            vst3::ViewRect size{};
            ASSERT_EQ(vst3::kResultOk, view->getSize(&size));
            EXPECT_GE(size.right - size.left, tiny.right - tiny.left);
        }
        vst3::ViewRect larger{0, 0, opened.right + 40, opened.bottom + 20};
        EXPECT_EQ(vst3::kResultOk, view->onSize(&larger));
        EXPECT_EQ(vst3::kResultOk, view->removed());
        view->release();
    }
    session.Close();
}
