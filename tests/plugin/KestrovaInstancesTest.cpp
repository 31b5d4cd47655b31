// Several instances of the built module in one host process, as a workstation runs them: each
// starts from a document of its own (never the phrase another instance left in the shared
// settings), and each one's editor draws from a random state of its own while the host
// changes the tempo of both at once. Under ThreadSanitizer the random state is clean; the file
// joins the thread build once the window's size limits and the pop-up help timer at a view's
// removal are (both race there today).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "platform/vst3/ModuleLoader.h"
#include "plugin/KestrovaContext.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/PluginSession.h"

using namespace plugin_test;

namespace {

// Each test has a data folder of its own: an opened editor writes the user's settings there.
class KestrovaInstancesTest : public testing::Test {
protected:
    OwnDataHome fHome;
};

// The notes of the phrase in the unit state of a component stream ('Kvr2': the unit state
// from byte 24, its length at 20); -1 when the stream holds no readable document.
int32 PhraseNoteCount(const std::vector<uint8>& stream)
{
    if (stream.size() < 24)
        return -1;
    const int32 length = Int32At(stream, 20);
    if (length <= 0 || size_t(length) > stream.size() - 24)
        return -1;
    PBuffer blob;
    blob.SetView(stream.data() + 24, length);
    auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
    int32 count = -1;
    if (document->LoadState(&blob) == kOK) {
        count = 0;
        if (const PhraseNoteList* notes = document->LoadedNotes()) {
            for (const PhraseNoteEvent& event : notes->events)
                count += event.IsFree() ? 0 : 1;
        }
    }
    document->Release();
    return count;
}

std::vector<uint8> ElevenNotes()
{
    PhraseNoteList list;
    list.Clear(4096);
    for (int32 i = 0; i < 11; i++) {
        PhraseNoteEvent event;
        event.position = i * 256;
        event.length = 200;
        event.pitch = int16(60 + i);
        event.noteIndex = int8(60 + i);
        event.velocity = 100;
        event.flags = kNoteFixedPitch;
        list.AddEvent(event);
    }
    return contexttest::DocumentBlob(list);
}

} // namespace

// A session reopened with one instance, then a second and a third inserted with no state for
// them: the first holds its eleven notes, the others what a new document holds, before their
// editors open and after, while the first lives on and after it is gone.
TEST_F(KestrovaInstancesTest, EachNewInstanceStartsFromADocumentOfItsOwn)
{
    const std::vector<uint8> project = StateStream(1200, 600, 0, 0, ElevenNotes(), 0);
    std::string error;
    {
        // An earlier session leaves its instance's document in the user's settings.
        PluginSession earlier;
        ASSERT_EQ(kOK, earlier.Open(KestrovaBundle())) << earlier.Error();
        ASSERT_EQ(kOK, earlier.LoadState(project)) << earlier.Error();
        HostEditor editor;
        ASSERT_EQ(kOK, editor.Open(earlier.Controller(), error)) << error;
        editor.Close();
        earlier.Close();
    }

    PluginSession first;
    ASSERT_EQ(kOK, first.Open(KestrovaBundle())) << first.Error();
    ASSERT_EQ(kOK, first.LoadState(project)) << first.Error();
    HostEditor firstEditor;
    ASSERT_EQ(kOK, firstEditor.Open(first.Controller(), error)) << error;
    std::vector<uint8> state;
    ASSERT_EQ(kOK, first.SaveState(state));
    EXPECT_EQ(PhraseNoteCount(state), 11);

    for (const char* name : {"second", "third"}) {
        SCOPED_TRACE(name);
        PluginSession inserted;
        ASSERT_EQ(kOK, inserted.Open(KestrovaBundle())) << inserted.Error();
        ASSERT_EQ(kOK, inserted.SaveState(state));
        EXPECT_EQ(PhraseNoteCount(state), 0) << "before its editor opened";
        HostEditor editor;
        ASSERT_EQ(kOK, editor.Open(inserted.Controller(), error)) << error;
        ASSERT_EQ(kOK, inserted.SaveState(state));
        EXPECT_EQ(PhraseNoteCount(state), 0) << "with its editor open";
        editor.Close();
        inserted.Close();
    }
    firstEditor.Close();
    ASSERT_EQ(kOK, first.SaveState(state));
    EXPECT_EQ(PhraseNoteCount(state), 11);
    first.Close();
}

// Instances made from one module a host loaded once, as a workstation makes one per track:
// each holds the state it was given, one closed leaves the module loaded and the other
// working, and a session that borrows the module refuses a second open.
TEST_F(KestrovaInstancesTest, InstancesOfOneLoadedModuleKeepTheirOwnStates)
{
    vst3::ModuleLoader module;
    ASSERT_EQ(kOK, module.Load(KestrovaBundle())) << module.ErrorText();
    const std::vector<uint8> project = StateStream(1200, 600, 0, 0, ElevenNotes(), 0);
    PluginSession first;
    PluginSession second;
    ASSERT_EQ(kOK, first.Open(module)) << first.Error();
    ASSERT_EQ(kOK, second.Open(module)) << second.Error();
    EXPECT_EQ(kFailed, second.Open(module));
    EXPECT_EQ(kFailed, second.Open(KestrovaBundle()));
    ASSERT_EQ(kOK, first.LoadState(project)) << first.Error();
    ASSERT_EQ(kOK, first.Start(48000.0, 512));
    ASSERT_EQ(kOK, second.Start(48000.0, 512));
    std::vector<uint8> state;
    ASSERT_EQ(kOK, second.SaveState(state));
    EXPECT_EQ(PhraseNoteCount(state), 0);
    first.Close();
    EXPECT_TRUE(module.IsLoaded());
    EXPECT_EQ(vst3::kResultOk, second.Process(512, nullptr, nullptr));
    ASSERT_EQ(kOK, second.LoadState(project)) << second.Error();
    ASSERT_EQ(kOK, second.SaveState(state));
    EXPECT_EQ(PhraseNoteCount(state), 11);
    second.Close();
    EXPECT_TRUE(module.IsLoaded());
    module.Unload();
}

// Two instances with open editors while the host plays both and changes the tempo of each
// from its own audio thread: each editor's window thread follows the tempo and makes the
// host song anew, drawing from its own document's random state. Under ThreadSanitizer the
// run is clean; each instance still plays and saves its own document.
TEST_F(KestrovaInstancesTest, TwoInstancesFollowingTheHostTempoShareNoRandomState)
{
    constexpr int32 kInstances = 2;
    PluginSession sessions[kInstances];
    HostEditor editors[kInstances];
    std::string error;
    for (int32 i = 0; i < kInstances; i++) {
        ASSERT_EQ(kOK, sessions[i].Open(KestrovaBundle())) << sessions[i].Error();
        ASSERT_EQ(kOK, sessions[i].LoadState(StateStream(1200, 600, 0, 0, ElevenNotes(), 0)));
        ASSERT_EQ(kOK, editors[i].Open(sessions[i].Controller(), error)) << error;
        ASSERT_EQ(kOK, sessions[i].Start(48000.0, 512)) << sessions[i].Error();
    }
    std::atomic<bool> failed{false};
    std::vector<std::thread> audio;
    for (int32 i = 0; i < kInstances; i++) {
        audio.emplace_back([&, i] {
            std::vector<CollectedEvent> events;
            for (int32 block = 0; block < 60; block++) {
                // A new tempo every other block: each window pass (about 20 ms) sees one.
                vst3::ProcessContext context =
                    PlayingContext(block * 0.5, 100.0 + (block / 2) % 40 + i * 0.5);
                if (sessions[i].Process(512, &context, &events) != vst3::kResultOk)
                    failed.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    for (std::thread& thread : audio)
        thread.join();
    EXPECT_FALSE(failed.load());
    for (int32 i = 0; i < kInstances; i++) {
        sessions[i].Stop();
        std::vector<uint8> state;
        ASSERT_EQ(kOK, sessions[i].SaveState(state));
        EXPECT_EQ(PhraseNoteCount(state), 11);
        editors[i].Close();
        sessions[i].Close();
    }
}
