// The plug-in's state through the built module's setState and getState, as a host saves
// and restores a project: the stream's layout, chunks that must be refused without
// touching anything, the state given before the editor ever opened, and the bypass value
// through the component's and the controller's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "framework/Status.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/PluginWrapper.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/PluginSession.h"

using namespace vst3;
using namespace plugin_test;

namespace {

class KestrovaPluginStateTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kOK, fSession.Open(KestrovaBundle())) << fSession.Error(); }

    IComponent* Component() { return fSession.Component(); }
    std::vector<uint8> State() { return ComponentState(Component()); }

    PluginSession fSession;
};

std::vector<uint8> Concat(std::vector<uint8> bytes, const std::vector<uint8>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// The unit state of a document whose phrase is one note of `pitch`.
std::vector<uint8> Document(int32 pitch)
{
    return contexttest::DocumentBlob(contexttest::Notes(1024, {contexttest::Note(0, 256, pitch)}));
}

// Where `tag` (four bytes as they lie in the blob) first lies in `blob`.
size_t Find(const std::vector<uint8>& blob, const char (&tag)[5])
{
    const auto at = std::search(blob.begin(), blob.end(), tag, tag + 4);
    return size_t(at - blob.begin());
}

} // namespace

TEST_F(KestrovaPluginStateTest, FreshInstanceWritesItsFrameBypassAndANewDocument)
{
    // The constructor raises the unit's 1000 x 600 to the editor's default 1200 x 600. An
    // instance saved before its editor ever opened still saves a document, never nothing.
    const std::vector<uint8> document = DefaultDocument();
    ASSERT_GT(document.size(), 152u);
    EXPECT_EQ(StateStream(1200, 600, 30, 30, document, 0), State());
}

TEST_F(KestrovaPluginStateTest, RoundTripKeepsFrameAndUnitState)
{
    const std::vector<uint8> stream = StateStream(1440, 720, -1280, -20, Document(60), 0);
    ASSERT_EQ(kResultOk, SetComponentState(Component(), stream));
    EXPECT_EQ(stream, State());

    // Before the editor opens, a later chunk replaces an earlier one.
    const std::vector<uint8> second = StateStream(900, 450, 5, 6, Document(61), 0);
    ASSERT_EQ(kResultOk, SetComponentState(Component(), second));
    EXPECT_EQ(second, State());
}

TEST_F(KestrovaPluginStateTest, RefusedChunksChangeNothing)
{
    const std::vector<uint8> good = StateStream(1300, 650, 40, 50, Document(62), 0);
    ASSERT_EQ(kResultOk, SetComponentState(Component(), good));

    std::vector<uint8> kvr2Width = {'2', 'r', 'v', 'K', 0x84, 0x03, 0, 0}; // {'Kvr2', 900}
    std::vector<uint8> unknown = StateStream(1, 2, 3, 4, {}, 0);
    unknown[0] = '3';
    std::vector<uint8> longN = StateStream(1, 2, 3, 4, {'q'}, -1);
    longN[20] = 9; // n = 9 with one byte after it
    std::vector<uint8> negativeN = StateStream(1, 2, 3, 4, {}, 0);
    negativeN[20] = 0xFF, negativeN[21] = 0xFF, negativeN[22] = 0xFF, negativeN[23] = 0xFF;
    // Whole chunks whose unit state the document refuses, before the editor ever opened: the
    // host hears so at once, not at the first open.
    const std::vector<uint8> document = Document(63);
    const size_t notes = Find(document, "tsln");
    ASSERT_LT(notes, document.size());
    std::vector<uint8> flippedNotesTag = document;
    flippedNotesTag[notes] ^= 0x20;
    const std::vector<uint8> cutAfterPhraseFlag(document.begin(),
                                                document.begin() + long(notes) + 1);
    const std::vector<uint8> cutInNotes(document.begin(), document.begin() + long(notes) + 40);
    const std::vector<uint8> cutInRhythmSettings(
        document.begin(), document.begin() + long(Find(document, "yhr!")) + 8);
    const struct {
        const char* name;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty stream", {}},
        {"three bytes", {'2', 'r', 'v'}},
        {"Kvr2 cut after the width", kvr2Width},
        {"unknown tag", unknown},
        {"n past the end", longN},
        {"negative n", negativeN},
        {"Kvra cut in n", {'a', 'r', 'v', 'K', 0, 0}},
        {"no document", StateStream(1, 2, 3, 4, {'K', 'V', 'r', 'o', 1, 2, 3}, 0)},
        {"the notes chunk's tag flipped", StateStream(1, 2, 3, 4, flippedNotesTag, 0)},
        {"cut one byte after the phrase flag", StateStream(1, 2, 3, 4, cutAfterPhraseFlag, 0)},
        {"cut inside the notes", StateStream(1, 2, 3, 4, cutInNotes, 0)},
        {"cut inside the rhythm settings", StateStream(1, 2, 3, 4, cutInRhythmSettings, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kResultFalse, SetComponentState(Component(), c.bytes));
        EXPECT_EQ(good, State());
    }
}

TEST_F(KestrovaPluginStateTest, EveryTruncationOfAGoodStream)
{
    const std::vector<uint8> before = StateStream(1250, 625, 11, 12, Document(64), 0);
    ASSERT_EQ(kResultOk, SetComponentState(Component(), before));
    const std::vector<uint8> good = StateStream(1700, 850, -1280, 99, Document(65), 1);
    const size_t chunkSize = good.size() - 4;
    for (size_t size = 0; size < good.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(good.begin(), good.begin() + long(size));
        if (size < chunkSize) {
            EXPECT_EQ(kResultFalse, SetComponentState(Component(), cut));
            EXPECT_EQ(before, State());
        } else {
            // The chunk is whole; a cut bypass value keeps the bypass as it was, and the
            // stream saves as it came.
            EXPECT_EQ(kResultOk, SetComponentState(Component(), cut));
            EXPECT_EQ(cut, State());
            ASSERT_EQ(kResultOk, SetComponentState(Component(), before));
        }
    }
}

TEST_F(KestrovaPluginStateTest, OldChunkKeepsTheFrame)
{
    ASSERT_EQ(kResultOk, SetComponentState(Component(), StateStream(1500, 700, 1, 2, {}, 0)));
    // 'Kvra' with n = 0: read to byte 8, nothing loaded, the frame untouched; the instance
    // still saves its (new) document.
    std::vector<uint8> old = {'a', 'r', 'v', 'K', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kResultOk, SetComponentState(Component(), old));
    EXPECT_EQ(StateStream(1500, 700, 1, 2, DefaultDocument(), 0), State());
    // 'Kvra' with a unit state hands it on.
    const std::vector<uint8> document = Document(66);
    std::vector<uint8> withState = {'a', 'r', 'v', 'K', 0, 0, 0, 0};
    withState[4] = uint8(document.size()), withState[5] = uint8(document.size() >> 8);
    withState = Concat(Concat(withState, document), {1, 0, 0, 0});
    EXPECT_EQ(kResultOk, SetComponentState(Component(), withState));
    EXPECT_EQ(StateStream(1500, 700, 1, 2, document, 1), State());
}

// A stream the plug-in took comes back byte for byte while what it says stands: bytes behind
// the bypass, a cut bypass. Once the state moves on (the bypass changed), the plug-in's own.
TEST_F(KestrovaPluginStateTest, ATakenStreamSavesAsItCameUntilTheStateChanges)
{
    IEditController* controller = fSession.Controller();
    const std::vector<uint8> document = Document(67);
    const std::vector<uint8> chunk = StateStream(1300, 650, 40, 50, document, 0);
    const std::vector<uint8> bare(chunk.begin(), chunk.end() - 4);
    const struct {
        const char* name;
        std::vector<uint8> stream;
        double bypass; // the bypass the stream leaves
    } cases[] = {
        {"bypass on, then more bytes", Concat(StateStream(1300, 650, 40, 50, document, 1), {9, 9}),
         1.0},
        {"bypass 7", Concat(bare, {7, 0, 0, 0}), 1.0},
        {"cut in the bypass", Concat(bare, {0, 0}), 0.0},
        {"no bypass", bare, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, 0.0));
        ASSERT_EQ(kResultOk, SetComponentState(Component(), c.stream));
        EXPECT_EQ(c.bypass, controller->getParamNormalized(kBypassParamID));
        EXPECT_EQ(c.stream, State());
        EXPECT_EQ(c.stream, State());
        ASSERT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, 1.0 - c.bypass));
        EXPECT_EQ(StateStream(1300, 650, 40, 50, document, c.bypass == 0.0 ? 1 : 0), State());
        ASSERT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, c.bypass));
        EXPECT_EQ(StateStream(1300, 650, 40, 50, document, c.bypass == 0.0 ? 0 : 1), State());
    }
}

TEST_F(KestrovaPluginStateTest, ChunkFollowedByMoreBytes)
{
    std::vector<uint8> stream = Concat(StateStream(1200, 600, 0, 0, {}, 1), {7, 7, 7, 7});
    EXPECT_EQ(kResultOk, SetComponentState(Component(), stream));
    EXPECT_EQ(StateStream(1200, 600, 0, 0, DefaultDocument(), 1), State());
}

TEST_F(KestrovaPluginStateTest, BypassSurvivesComponentAndControllerState)
{
    IEditController* controller = fSession.Controller();
    ASSERT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, 1.0));
    const std::vector<uint8> component = State();
    ASSERT_GE(component.size(), 4u);
    EXPECT_EQ(1, Int32At(component, component.size() - 4)); // getState appends the bypass
    MemoryStream controllerStream;
    ASSERT_EQ(kResultOk, controller->getState(&controllerStream));
    EXPECT_EQ((std::vector<uint8>{'C', 'p', 'r', 'W', 1, 0, 0, 0}), controllerStream.Bytes());

    // A second instance, restored the way hosts restore one.
    PluginSession other;
    ASSERT_EQ(kOK, other.Open(KestrovaBundle()));
    IEditController* otherController = other.Controller();
    EXPECT_EQ(0.0, otherController->getParamNormalized(kBypassParamID));
    ASSERT_EQ(kResultOk, SetComponentState(other.Component(), component));
    EXPECT_EQ(1.0, otherController->getParamNormalized(kBypassParamID));

    ASSERT_EQ(kResultOk, otherController->setParamNormalized(kBypassParamID, 0.0));
    MemoryStream again(component.data(), int64(component.size()));
    EXPECT_EQ(kResultOk, otherController->setComponentState(&again));
    EXPECT_EQ(1.0, otherController->getParamNormalized(kBypassParamID));

    ASSERT_EQ(kResultOk, otherController->setParamNormalized(kBypassParamID, 0.0));
    controllerStream.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(kResultOk, otherController->setState(&controllerStream));
    EXPECT_EQ(1.0, otherController->getParamNormalized(kBypassParamID));

    MemoryStream bad;
    EXPECT_EQ(kResultFalse, otherController->setState(&bad));
    MemoryStream badComponent(component.data(), 7);
    EXPECT_EQ(kResultFalse, otherController->setComponentState(&badComponent));
    EXPECT_EQ(1.0, otherController->getParamNormalized(kBypassParamID));
}

namespace {

// A host's stream that cannot go back: reads and tell as a memory stream's, every seek
// refused.
class ForwardOnlyStream final : public IBStream {
public:
    ForwardOnlyStream(MemoryStream& inner) : fInner(inner) {}
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        return fInner.read(buffer, numBytes, numBytesRead);
    }
    tresult write(void*, int32, int32*) override { return kResultFalse; }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64* pos) override { return fInner.tell(pos); }

private:
    MemoryStream& fInner;
};

} // namespace

// How hosts hand the component's state to the controller after the component's setState,
// one row each; every road answers as the component did and leaves the bypass the stream
// holds. A stream handed on unrewound, at its end, is read again from its start; one that
// cannot go back leaves the component's state standing.
TEST_F(KestrovaPluginStateTest, TheControllerTakesTheComponentsStateHoweverTheHostHandsItOn)
{
    const std::vector<uint8> stream = StateStream(1300, 650, 40, 50, Document(68), 1);
    const std::vector<uint8> prefix = {'p', 'r', 'e', 'f', 'i', 'x'};
    const struct {
        const char* name;
        // Calls the controller after the component has read `component`; its answer.
        std::function<tresult(IEditController*, MemoryStream& component)> handOn;
    } rows[] = {
        {"a stream of its own from the start",
         [&](IEditController* controller, MemoryStream&) {
             MemoryStream own(stream.data(), int64(stream.size()));
             return controller->setComponentState(&own);
         }},
        {"the component's stream, unrewound (Qtractor)",
         [&](IEditController* controller, MemoryStream& component) {
             return controller->setComponentState(&component);
         }},
        {"the component's stream, unrewound, unable to go back",
         [&](IEditController* controller, MemoryStream& component) {
             ForwardOnlyStream forward(component);
             return controller->setComponentState(&forward);
         }},
        {"a stream whose state starts behind bytes of the host's own",
         [&](IEditController* controller, MemoryStream&) {
             const std::vector<uint8> larger = Concat(prefix, stream);
             MemoryStream own(larger.data(), int64(larger.size()));
             own.seek(int64(prefix.size()), IBStream::kIBSeekSet, nullptr);
             return controller->setComponentState(&own);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PluginSession host;
        ASSERT_EQ(kOK, host.Open(KestrovaBundle())) << host.Error();
        MemoryStream component(stream.data(), int64(stream.size()));
        ASSERT_EQ(kResultOk, host.Component()->setState(&component));
        ASSERT_EQ(component.Position(), component.Size()); // read to its end
        IEditController* controller = host.Controller();
        ASSERT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, 0.0));
        EXPECT_EQ(kResultOk, row.handOn(controller, component));
        EXPECT_EQ(1.0, controller->getParamNormalized(kBypassParamID));
        EXPECT_EQ(stream, ComponentState(host.Component()));
    }
}

TEST_F(KestrovaPluginStateTest, NullStreamsAreRefused)
{
    EXPECT_EQ(kInvalidArgument, Component()->setState(nullptr));
    EXPECT_EQ(kInvalidArgument, Component()->getState(nullptr));
    EXPECT_EQ(kInvalidArgument, fSession.Controller()->setState(nullptr));
    EXPECT_EQ(kInvalidArgument, fSession.Controller()->getState(nullptr));
    EXPECT_EQ(kInvalidArgument, fSession.Controller()->setComponentState(nullptr));
}
