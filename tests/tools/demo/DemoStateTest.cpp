// The demo state scripts/run loads (data/demo): its document reads back as the phrase the
// demo tool made, and its frame holds the whole editor, so a host that opens the editor at
// that frame shows it at the size it stores. Damaged copies of its document (every cut, every
// flipped bit) load whole or change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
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

// The demo document, the unit state inside the stream.
std::vector<uint8> DemoDocument()
{
    const std::vector<uint8> bytes = ReadDemoState();
    StateChunk chunk;
    if (ReadStateChunk(bytes.data(), int32(bytes.size()), 0, chunk) <= 0)
        return {};
    return std::vector<uint8>(chunk.unitState, chunk.unitState + chunk.unitStateSize);
}

// Where every sounding note of a list starts, how long it is and how loud.
std::vector<std::array<int32, 3>> Timeline(const PhraseNoteList& notes)
{
    std::vector<std::array<int32, 3>> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back({event.position, event.length, event.velocity});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8> Saved(KestrovaContext& document)
{
    PBuffer buffer;
    document.SaveState(&buffer);
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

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

// Every cut and every single-bit flip of the demo document, loaded as the plug-in applies a
// state over a phrase the user has edited since an earlier load of the demo. A state that is
// refused leaves the edit, its undo step and the saved bytes as they were; one that is taken
// shows the phrase it holds (a new document when it holds none), never the earlier load's.
TEST_F(DemoStateTest, EveryCutAndFlipOfItsDocumentLoadsWhatItHoldsOrChangesNothing)
{
    const std::vector<uint8> demo = DemoDocument();
    ASSERT_GT(demo.size(), 152u);
    auto* document = new KestrovaContext(nullptr, nullptr, nullptr, nullptr,
                                         KestrovaContext::Start::kNewDocument);
    const auto load = [&](const std::vector<uint8>& bytes) {
        PBuffer buffer;
        buffer.SetView(bytes.data(), int32(bytes.size()));
        if (document->LoadWholeState(buffer) != kOK)
            return false;
        document->ReloadPhraseState();
        document->SyncScaleAndChords(true, true);
        return true;
    };
    const auto edit = [&]() {
        ASSERT_TRUE(load(demo));
        document->BeginOperation(30);
        PhraseNoteEvent added; // a G4 the user drew in the last beat
        added.position = 3584;
        added.length = 128;
        added.pitch = 67;
        added.noteIndex = 67;
        added.flags = kNoteFixedPitch;
        added.velocity = 33;
        document->Phrase()->workingNotes.AddEvent(added);
        document->FinishOperation();
        document->CommitToHistory();
        ASSERT_TRUE(document->History().CanUndo());
    };
    edit();
    const std::vector<uint8> edited = Saved(*document);
    const auto editedNotes = Timeline(document->Phrase()->workingNotes);
    ASSERT_NE(document->LoadedNotes(), nullptr);
    ASSERT_NE(editedNotes, Timeline(*document->LoadedNotes()));

    int32 refused = 0;
    int32 taken = 0;
    const auto check = [&](const std::vector<uint8>& bytes, const char* what, size_t at) {
        SCOPED_TRACE(testing::Message() << what << " " << at);
        KestrovaDocumentState state;
        PBuffer reading;
        reading.SetView(bytes.data(), int32(bytes.size()));
        const bool readable = ReadStateBlob(reading, state) == kOK && reading.BytesLeft() == 0;
        if (!load(bytes)) {
            refused++;
            EXPECT_FALSE(readable);
            EXPECT_EQ(Timeline(document->Phrase()->workingNotes), editedNotes);
            EXPECT_TRUE(document->History().CanUndo());
            EXPECT_EQ(Saved(*document), edited);
            return;
        }
        taken++;
        ASSERT_TRUE(readable);
        // A state without a phrase is a new document.
        EXPECT_EQ(Timeline(document->Phrase()->workingNotes),
                  state.hasNotes ? Timeline(state.notes) : decltype(editedNotes)());
        edit();
    };
    for (size_t size = 0; size < demo.size(); size++)
        check(std::vector<uint8>(demo.begin(), demo.begin() + long(size)), "cut to", size);
    for (size_t bit = 0; bit < demo.size() * 8; bit++) {
        std::vector<uint8> flipped = demo;
        flipped[bit / 8] ^= uint8(1u << (bit % 8));
        check(flipped, "flipped bit", bit);
        if (HasFatalFailure())
            break;
    }
    std::printf("%d refused, %d taken\n", refused, taken);
    document->Release();
}
