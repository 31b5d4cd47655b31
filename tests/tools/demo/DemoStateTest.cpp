// The demo state scripts/run loads (data/demo): its document reads back as the phrase the
// demo tool made, and its frame holds the whole editor, so a host that opens the editor at
// that frame shows it at the size it stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "editor/main/KestrovaEditor.h"
#include "framework/PBuffer.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaFactory.h"
#include "plugin/KestrovaPlugin.h"
#include "plugin/StateChunk.h"

using namespace vst3;

namespace {

std::vector<uint8> ReadDemoState()
{
    std::ifstream file(KESTROVA_DEMO_STATE, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

// A data folder of the test's own: the plug-in makes one at its editor's first open.
class DemoStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kestrova-demo-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        fFolder = folder;
        const char* previous = std::getenv("XDG_DATA_HOME");
        fHadData = previous != nullptr;
        if (fHadData)
            fPreviousData = previous;
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
    }
    void TearDown() override
    {
        if (fHadData)
            setenv("XDG_DATA_HOME", fPreviousData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }

    std::string fFolder;
    std::string fPreviousData;
    bool fHadData = false;
};

} // namespace

TEST_F(DemoStateTest, TheDocumentIsTheDemoPhrase)
{
    const std::vector<uint8> bytes = ReadDemoState();
    ASSERT_FALSE(bytes.empty());
    StateChunk chunk;
    const int32 end = ReadStateChunk(bytes.data(), int32(bytes.size()), 0, chunk);
    ASSERT_GT(end, 0);
    EXPECT_TRUE(chunk.hasFrame);
    EXPECT_EQ(size_t(end) + sizeof(int32), bytes.size()); // then only the bypass word

    PBuffer blob;
    blob.AddData(chunk.unitState, chunk.unitStateSize);
    blob.SetPosition(0);
    KestrovaDocumentState state;
    ASSERT_EQ(ReadStateBlob(blob, state), 0);
    ASSERT_TRUE(state.hasNotes);
    int32 notes = 0;
    for (const PhraseNoteEvent& event : state.notes.events)
        notes += event.IsFree() ? 0 : 1;
    EXPECT_EQ(notes, 16);
    EXPECT_EQ(state.notes.length, 4096); // four bars of 4/4
    EXPECT_EQ(state.signature, (Signature{4, 4}));
}

TEST_F(DemoStateTest, ItsFrameHoldsTheWholeEditor)
{
    const std::vector<uint8> bytes = ReadDemoState();
    StateChunk chunk;
    ASSERT_GT(ReadStateChunk(bytes.data(), int32(bytes.size()), 0, chunk), 0);

    // The plug-in made as the module makes it, given the demo state, its editor opened
    // offscreen at the frame the state holds.
    RegisterKestrovaEditor();
    auto* host = new HostApplication("kestrova-demo-test");
    auto component =
        InterfacePtr<IComponent>::Adopt(static_cast<IComponent*>(KestrovaPlugin::Create()));
    ASSERT_EQ(component->initialize(host), kResultOk);
    auto stream =
        InterfacePtr<MemoryStream>::Adopt(new MemoryStream(bytes.data(), int64(bytes.size())));
    EXPECT_EQ(component->setState(stream.Get()), kResultOk);
    auto controller = QueryInterface<IEditController>(component.Get());
    ASSERT_TRUE(controller);
    auto view = InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->attached(nullptr, kPlatformTypeOffscreen), kResultOk);

    // The stored frame is one the editor can show as it stands; a frame below the editor's
    // minimum (what an older editor stored) is not.
    ViewRect opened{};
    view->getSize(&opened);
    EXPECT_EQ(opened.right - opened.left, chunk.width);
    EXPECT_EQ(opened.bottom - opened.top, chunk.height);
    const struct {
        const char* name;
        int32 width, height;
        bool fits;
    } frames[] = {
        {"the demo's frame", chunk.width, chunk.height, true},
        {"an older editor's 400 x 123", 400, 123, false},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        ViewRect asked{0, 0, f.width, f.height};
        EXPECT_EQ(view->checkSizeConstraint(&asked), kResultOk);
        EXPECT_EQ(asked.right - asked.left == f.width && asked.bottom - asked.top == f.height,
                  f.fits);
    }

    view->removed();
    view.Reset();
    controller.Reset();
    component->terminate();
    stream.Reset();
    component.Reset();
    host->release();
    RegisterUnitEditorFactory(nullptr); // as the module's last exit
    KestrovaModuleLastExit();
}
