// The plug-in wrapper under a small plug-in of the test's: when it calls the plug-in's
// operations, how it reads and writes host streams that behave as badly as the interface
// allows, the bypass through parameter changes, and the parsing helpers.
#include "platform/vst3/PluginWrapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/Parameters.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "platform/vst3/Stream.h"

using namespace vst3;

namespace {

// A chunk of "FAKE" and one int32 value.
class FakePlugin final : public PluginWrapper {
public:
    explicit FakePlugin(const PluginConfiguration& configuration) : PluginWrapper(configuration) {}

    // Declares one stereo output, one event input and one event output, and no audio input. The
    // counter lets a test tell how often the wrapper asks for the buses over the object's life.
    void SetupBuses() override
    {
        setups++;
        AddAudioBus(kOutput, "Out", kStereoArrangement, kMain, BusInfo::kDefaultActive);
        AddEventBus(kInput, "In", 16, kMain, BusInfo::kDefaultActive);
        AddEventBus(kOutput, "Events", 16, kMain, BusInfo::kDefaultActive);
    }
    void ProcessMidiMsg(const ShortMidiMessage& message) override { messages.push_back(message); }
    // Records the call and the two output pointers, then hands the waiting messages to the
    // wrapper. The pointers are kept for comparing and are not written through, so what a test
    // finds in its sample buffers was put there by the test or the wrapper.
    void ProcessBlock(float** inputs, float** outputs, int32 frames) override
    {
        blocks++;
        lastOutputs[0] = outputs[0];
        lastOutputs[1] = outputs[1];
        for (const ShortMidiMessage& message : toSend)
            SendMidiMsg(message);
        // Emptied after sending, so a message the test queued goes out in one block and is not
        // repeated by the next.
        toSend.clear();
    }
    void ProcessMidiOut(MidiOutputQueue& midiOut, SysExQueue& sysEx, IEventList* events,
                        int32 frames) override
    {
        // Counted ahead of the flush, while the block's messages are still in the queue. With
        // offsets 4 and 100 and a block of 8 frames, the count is 1 and the other message waits.
        sent += midiOut.CountDue(frames);
        midiOut.Flush(frames);
        sysEx.Flush(frames);
    }
    void OnReset() override { resets++; }
    PluginEditor* Editor() override { return editor; }
    // Writes 8 bytes, the tag and then the value. The bypass that follows them in a whole stream
    // is the wrapper's own, so it is not written here.
    bool SerializeState(PBuffer& chunk) override
    {
        chunk.AddData("FAKE", 4);
        chunk.AddInt32(value);
        return true;
    }
    // Measures before it reads, so a chunk that doesn't fit leaves the value as it was. The result
    // is the position just past the chunk, or -1. The call is counted in both cases, which is how
    // a test can tell a refusal before parsing from one during it.
    int32 UnserializeState(PBuffer& chunk, int32 start) override
    {
        const int32 end = MeasureState(chunk, start);
        if (end > 0) {
            // The value starts four bytes in, behind the tag.
            chunk.SetPosition(start + 4);
            value = chunk.ReadInt32();
        }
        unserializeCalls++;
        return end;
    }
    // Answers where the chunk ends without taking anything from it. In a whole stream of 12 bytes
    // with start 0 the answer is 8, which is where the bypass begins; with 3 bytes it is -1.
    int32 MeasureState(PBuffer& chunk, int32 start) override
    {
        // The order matters: the start and the remaining size are tested first, so the comparison
        // of the tag stays within the chunk's bytes.
        if (start < 0 || chunk.Size() - start < 8 ||
            std::memcmp(chunk.Data() + start, "FAKE", 4) != 0)
            return -1;
        return start + 8;
    }

    int32 setups = 0;
    int32 blocks = 0;
    int32 resets = 0;
    int32 sent = 0;
    int32 value = 0;
    int32 unserializeCalls = 0;
    PluginEditor* editor = nullptr; // what Editor() answers
    float* lastOutputs[2] = {};
    std::vector<ShortMidiMessage> messages;
    // Filled by a test before process(). ProcessBlock empties it, so a block that is bypassed
    // leaves its messages here for the next one that runs.
    std::vector<ShortMidiMessage> toSend;
};

// An editor that opens offscreen and keeps no window.
class OffscreenEditor final : public PluginEditor {
public:
    // Succeeds for an offscreen opening and refuses a real window, so the view tests need no
    // display.
    bool OpenEditor(uintptr_t, bool offscreen) override { return offscreen; }
    void CloseEditor() override {}
    void GetEditorSize(int32* width, int32* height) override
    {
        *width = 600;
        *height = 300;
    }
    bool SetEditorSize(int32, int32) override { return true; }
    void ConstrainEditorSize(int32*, int32*) override {}
    bool IsEditorResizable() override { return false; }
    int32 EditorDescriptor() override { return -1; }
    void ServeEditor() override {}
    void UseOwnEventThread(bool) override {}
    void SetResizeRequestHandler(ResizeRequest) override {}
    tresult SaveEditorImage(const char*) override { return kResultFalse; }
};

// The limits are small enough for a test to step over: a state of 65 bytes is already one too
// many.
PluginConfiguration SmallConfiguration()
{
    PluginConfiguration configuration;
    configuration.midiOutputCapacity = 16;
    configuration.maxStateBytes = 64;
    return configuration;
}

// A host stream that hands out at most `step` bytes per call, and may end with an error.
class DribblingStream final : public IBStream {
public:
    DribblingStream(std::vector<uint8> bytes, int32 step, bool errorAtEnd)
        : fBytes(std::move(bytes)), fStep(step), fErrorAtEnd(errorAtEnd)
    {
    }
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is constant because the stream lives on the test's stack; a release by the wrapper
    // must not delete it.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    // Gives the smallest of what is asked for, the step and what is left. Twelve bytes at a step
    // of 3 take four reads, and the fifth reports 0 bytes with the result the test chose for the
    // end.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const int32 left = int32(fBytes.size()) - fPosition;
        int32 count = numBytes < fStep ? numBytes : fStep;
        count = count < left ? count : left;
        // The count is optional for the caller, and it is set before the end is tested, so a
        // failing last read still reports 0.
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        if (count <= 0)
            return fErrorAtEnd ? kResultFalse : kResultOk;
        std::memcpy(buffer, fBytes.data() + fPosition, size_t(count));
        fPosition += count;
        return kResultOk;
    }
    // Takes at most one step of the bytes and still answers kResultOk, so a caller that ignores
    // the reported count loses the rest. When told to fail, it returns before it touches the count
    // or the bytes.
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (fWriteFails)
            return kResultFalse;
        const int32 count = numBytes < fStep ? numBytes : fStep;
        const auto* first = static_cast<const uint8*>(buffer);
        fBytes.insert(fBytes.end(), first, first + count);
        if (numBytesWritten != nullptr)
            *numBytesWritten = count;
        return kResultOk;
    }
    // Without seek and tell the wrapper can't ask for the length or go back; it has to read
    // forward until nothing more comes.
    tresult seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult tell(int64*) override { return kNotImplemented; }

    std::vector<uint8> fBytes;
    bool fWriteFails = false;

private:
    int32 fPosition = 0;
    int32 fStep;
    bool fErrorAtEnd;
};

// Builds the 12 bytes of a whole state: the tag, the value and the bypass as an int32. The write
// tests compare against it as well, so it has to follow the order in which the wrapper writes.
std::vector<uint8> Stream(int32 value, int32 bypass)
{
    PBuffer buffer;
    buffer.AddData("FAKE", 4);
    buffer.AddInt32(value);
    buffer.AddInt32(bypass);
    // After the last addition the position is the number of bytes written, so it marks the end of
    // the copy.
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// One block's parameter changes: a single queue of one point for `id`.
class OneChange final : public IParameterChanges, public IParamValueQueue {
public:
    OneChange(ParamID id, ParamValue value) : fId(id), fValue(value) {}
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return 1; }
    // The object is its own queue: index 0 answers the same object, and another index answers
    // null.
    IParamValueQueue* getParameterData(int32 index) override { return index == 0 ? this : nullptr; }
    IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
    ParamID getParameterId() override { return fId; }
    int32 getPointCount() override { return 1; }
    // The outputs are written even for a bad index; the result tells whether they count.
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        sampleOffset = 0;
        value = fValue;
        return index == 0 ? kResultOk : kInvalidArgument;
    }
    tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

private:
    ParamID fId;
    ParamValue fValue;
};

class PluginWrapperTest : public testing::Test {
protected:
    // Every fixture test starts with an initialized plug-in, so its buses are already declared and
    // the first setup is already counted.
    void SetUp() override
    {
        fPlugin = new FakePlugin(SmallConfiguration());
        ASSERT_EQ(kResultOk, fPlugin->initialize(nullptr));
    }
    // Terminates before giving back the reference the fixture got from new. A test may have
    // terminated the plug-in itself, as a second terminate() is accepted.
    void TearDown() override
    {
        fPlugin->terminate();
        fPlugin->release();
    }

    // The default step is far above the size of the states used here, so a test that names no step
    // has its bytes handed over in one read.
    tresult SetState(std::vector<uint8> bytes, int32 step = 1 << 20, bool errorAtEnd = false)
    {
        DribblingStream stream(std::move(bytes), step, errorAtEnd);
        // The cast picks the component's state call, since the edit controller interface of the
        // same object has state calls under the same names.
        return static_cast<IComponent*>(fPlugin)->setState(&stream);
    }

    FakePlugin* fPlugin = nullptr;
};

} // namespace

// The interesting rows are the odd ones. "2.2-2" is one configuration with two input buses, "0-0"
// is a configuration without buses, and "1-1 bad" keeps what was read before the bad word. An
// unfinished or too large count, as in "2-" and "999-2", yields nothing.
TEST(PluginWrapperHelpersTest, ParseChannelIO)
{
    const struct {
        const char* text;
        int32 count;
        int32 inputBuses;
        int32 outputBuses;
        int32 firstOutputChannels;
    } cases[] = {
        {"0-2", 1, 0, 1, 2},     {"2-2 1-1", 2, 1, 1, 2}, {"2.2-2", 1, 2, 1, 2},
        {"0-2.1.1", 1, 0, 3, 2}, {"", 0, 0, 0, 0},        {"x", 0, 0, 0, 0},
        {"2-", 0, 0, 0, 0},      {"1-1 bad", 1, 1, 1, 1}, {"0-0", 1, 0, 0, 0},
        {"999-2", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ChannelIOConfig configs[4];
        ASSERT_EQ(c.count, ParseChannelIO(c.text, configs, 4));
        // With nothing parsed, the first configuration holds no result to compare.
        if (c.count == 0)
            continue;
        EXPECT_EQ(c.inputBuses, configs[0].inputBuses);
        EXPECT_EQ(c.outputBuses, configs[0].outputBuses);
        // The row "0-0" looks at this entry too, so a configuration without output buses must
        // leave 0 in it.
        EXPECT_EQ(c.firstOutputChannels, configs[0].outputChannels[0]);
    }
    EXPECT_EQ(0, ParseChannelIO(nullptr, nullptr, 4));
}

TEST(PluginWrapperHelpersTest, ArrangementsAndTimeInfo)
{
    EXPECT_EQ(kEmptyArrangement, ArrangementForChannels(0));
    EXPECT_EQ(kMonoArrangement, ArrangementForChannels(1));
    EXPECT_EQ(kStereoArrangement, ArrangementForChannels(2));
    // 0x3F has its six lowest bits set, one speaker for each of the six channels.
    EXPECT_EQ(SpeakerArrangement(0x3F), ArrangementForChannels(6));

    // Without a context the positions read as -1, which can't be mistaken for a song's start at 0,
    // and the tempo and meter fall back to 120 and 4.
    const HostTimeInfo fallback = TimeInfoFromContext(nullptr);
    EXPECT_EQ(-1.0, fallback.samplePosition);
    EXPECT_EQ(-1.0, fallback.ppqPosition);
    EXPECT_EQ(120.0, fallback.tempo);
    EXPECT_EQ(4, fallback.numerator);
    EXPECT_FALSE(fallback.transportRunning);

    // Fields count only with their flags.
    ProcessContext context{};
    // Just the playing flag is set. The sample position is taken without a flag of its own, while
    // the tempo of 300, the musical position and the meter must still read as their fallbacks.
    context.state = ProcessContext::kPlaying;
    context.projectTimeSamples = 99;
    context.tempo = 300.0;
    context.projectTimeMusic = 7.0;
    context.timeSigNumerator = 7;
    HostTimeInfo info = TimeInfoFromContext(&context);
    EXPECT_EQ(99.0, info.samplePosition);
    EXPECT_TRUE(info.transportRunning);
    EXPECT_EQ(120.0, info.tempo);
    EXPECT_EQ(-1.0, info.ppqPosition);
    EXPECT_EQ(4, info.numerator);
    // The same values now carry their flags, so the second reading shows that it was the flags,
    // and not the values, that held them back.
    context.state |= ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                     ProcessContext::kTimeSigValid | ProcessContext::kCycleActive;
    context.timeSigDenominator = 8;
    info = TimeInfoFromContext(&context);
    EXPECT_EQ(300.0, info.tempo);
    EXPECT_EQ(7.0, info.ppqPosition);
    EXPECT_EQ(7, info.numerator);
    EXPECT_EQ(8, info.denominator);
    EXPECT_TRUE(info.loopEnabled);
}

// SetUp made the first initialize() call, so the two here are the second and third. The counter
// staying at 1 and the output staying at two channels show that no later call added buses again.
TEST_F(PluginWrapperTest, BusesAreDeclaredOnceForTheObjectsLife)
{
    EXPECT_EQ(kResultOk, fPlugin->initialize(nullptr));
    EXPECT_EQ(kResultOk, fPlugin->terminate());
    EXPECT_EQ(kResultOk, fPlugin->terminate());
    EXPECT_EQ(kResultOk, fPlugin->initialize(nullptr));
    EXPECT_EQ(1, fPlugin->setups);
    EXPECT_EQ(1, fPlugin->getBusCount(kEvent, kOutput));
    EXPECT_EQ(2, fPlugin->OutputChannelCount());
    // 3 is neither the audio nor the event type, and an unknown type has no buses.
    EXPECT_EQ(0, fPlugin->getBusCount(3, kOutput));
}

TEST_F(PluginWrapperTest, ResetFollowsSetUpAndActivation)
{
    ProcessSetup setup{kRealtime, kSample32, 256, 96000.0};
    EXPECT_EQ(kResultOk, fPlugin->setupProcessing(setup));
    EXPECT_EQ(96000.0, fPlugin->SampleRate());
    EXPECT_EQ(256, fPlugin->MaxBlockSize());
    // The counts tell who resets: one for the accepted setup, a second for the first activation,
    // and none for repeating an activation that already holds.
    EXPECT_EQ(1, fPlugin->resets);
    EXPECT_EQ(kResultOk, fPlugin->setActive(1));
    EXPECT_EQ(kResultOk, fPlugin->setActive(1));
    EXPECT_EQ(2, fPlugin->resets);
    // The two refusals differ: double samples are a format the plug-in declines, and a negative
    // rate is a bad argument. Neither may disturb the setup accepted earlier, which the last check
    // reads back.
    ProcessSetup doubles{kRealtime, kSample64, 256, 96000.0};
    EXPECT_EQ(kResultFalse, fPlugin->setupProcessing(doubles));
    ProcessSetup noRate{kRealtime, kSample32, 256, -1.0};
    EXPECT_EQ(kInvalidArgument, fPlugin->setupProcessing(noRate));
    EXPECT_EQ(96000.0, fPlugin->SampleRate());
}

TEST_F(PluginWrapperTest, ActivationDropsDeferredMessages)
{
    fPlugin->setActive(1);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 8;
    // The first field is the offset. In a block of 8 frames the message at 4 is due and the one at
    // 100 has to wait for a later block.
    fPlugin->toSend = {{4, 0x90, 1, 1, 0}, {100, 0x90, 2, 1, 0}};
    fPlugin->process(data);
    EXPECT_EQ(1, fPlugin->sent);
    fPlugin->setActive(0);
    fPlugin->setActive(1);
    // Long enough to reach the waiting message if it were still queued, so a count that stays at 1
    // means the restart dropped it.
    data.numSamples = 200;
    fPlugin->process(data);
    EXPECT_EQ(1, fPlugin->sent);
}

TEST_F(PluginWrapperTest, BypassFromTheBlocksParameterChanges)
{
    // The buffers start at 1.0 so that silence in them can only come from the wrapper's clearing.
    std::vector<float> left(16, 1.0f), right(16, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 16;
    data.numOutputs = 1;
    data.outputs = &bus;
    OneChange on(kBypassParamID, 1.0);
    data.inputParameterChanges = &on;
    fPlugin->toSend = {{20, 0x90, 1, 1, 0}}; // not sent: the block is bypassed
    fPlugin->process(data);
    EXPECT_TRUE(fPlugin->IsBypassed());
    EXPECT_EQ(0, fPlugin->blocks);
    EXPECT_EQ(0.0f, left[3]);
    EXPECT_EQ(0.0f, right[15]);
    // One bit per channel: bits 0 and 1 set for the two channels make 3.
    EXPECT_EQ(3u, bus.silenceFlags);

    // A value of 0.0 for a different parameter must not lift the bypass, and the bypass must last
    // through a block that doesn't mention it.
    OneChange other(kBypassParamID + 1, 0.0);
    data.inputParameterChanges = &other;
    fPlugin->process(data);
    EXPECT_TRUE(fPlugin->IsBypassed());
    // 0.2 is not zero but still reads as off, so a test for any nonzero value would fail here.
    OneChange off(kBypassParamID, 0.2);
    data.inputParameterChanges = &off;
    fPlugin->process(data);
    EXPECT_FALSE(fPlugin->IsBypassed());
    EXPECT_EQ(1, fPlugin->blocks);
    // The plug-in is given the host's own buffer, not a copy of it.
    EXPECT_EQ(left.data(), fPlugin->lastOutputs[0]);
}

// A host whose lists claim far more than they hold (a count of two thousand million, a
// queue count as large) costs a block no more than its limits: the calls stop there, the
// events within them arrive clamped into the block, and the bypass still follows.
TEST_F(PluginWrapperTest, ListsThatClaimMoreThanTheyHoldAreReadToTheLimits)
{
    class Lying final : public IEventList, public IParameterChanges, public IParamValueQueue {
    public:
        tresult queryInterface(const TUID, void** obj) override
        {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 addRef() override { return 1; }
        uint32 release() override { return 1; }
        int32 getEventCount() override { return 0x7FFFFFFF; }
        tresult getEvent(int32 index, Event& e) override
        {
            // Counted before the index is tested, so refused calls count towards the limit as
            // well.
            eventCalls++;
            if (index > 1)
                return kResultFalse;
            // Cleared first, so the fields not set below, such as the channel, are zero and not
            // left over from the wrapper's event.
            std::memset(&e, 0, sizeof e);
            e.type = Event::kNoteOnEvent;
            // One offset lies before the block and one far behind it, to try both ends of the
            // clamping.
            e.sampleOffset = index == 0 ? -40 : 1 << 30;
            e.noteOn.pitch = 60;
            e.noteOn.velocity = 2.0f;
            return kResultOk;
        }
        tresult addEvent(Event&) override { return kResultFalse; }
        int32 getParameterCount() override { return 0x7FFFFFFF; }
        IParamValueQueue* getParameterData(int32 index) override
        {
            queueCalls++;
            // The three queues before this one are null, so a wrapper that stopped at the first
            // missing queue would miss the bypass.
            return index == 3 ? this : nullptr;
        }
        IParamValueQueue* addParameterData(const ParamID&, int32&) override { return nullptr; }
        ParamID getParameterId() override { return kBypassParamID; }
        int32 getPointCount() override { return 1; }
        tresult getPoint(int32 index, int32& offset, ParamValue& value) override
        {
            offset = 0;
            value = bypass;
            return index == 0 ? kResultOk : kInvalidArgument;
        }
        tresult addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

        int64 eventCalls = 0;
        int64 queueCalls = 0;
        double bypass = 0.0;
    };
    Lying host;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 32;
    data.inputEvents = &host;
    data.inputParameterChanges = &host;
    ASSERT_EQ(kResultOk, fPlugin->process(data));
    // Equality checks both sides: the walk doesn't end at the first refused event, and it doesn't
    // go past the limit.
    EXPECT_EQ(host.eventCalls, kMaxBlockInputEvents);
    EXPECT_EQ(host.queueCalls, kMaxBlockParameterQueues);
    ASSERT_EQ(fPlugin->messages.size(), 2u);
    EXPECT_EQ(fPlugin->messages[0].offset, 0);
    // A block of 32 frames ends at frame 31, so the offset of 1 << 30 lands there and -40 lands at
    // 0. The velocity of 2.0 is held to 127 in the same way.
    EXPECT_EQ(fPlugin->messages[1].offset, 31);
    EXPECT_EQ(fPlugin->messages[0].data2, 127);
    host.bypass = 1.0;
    ASSERT_EQ(kResultOk, fPlugin->process(data));
    EXPECT_TRUE(fPlugin->IsBypassed());
}

TEST_F(PluginWrapperTest, DoubleSamplesAreClearedAndTheBlockStillRuns)
{
    std::vector<double> left(8, 1.0);
    double* channels[1] = {left.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 1;
    bus.channelBuffers64 = channels;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = 8;
    data.numOutputs = 1;
    data.outputs = &bus;
    EXPECT_EQ(kResultOk, fPlugin->process(data));
    // This gives the next check its meaning, as the recorded pointer is null before a block has
    // run as well.
    EXPECT_EQ(1, fPlugin->blocks);
    // The plug-in works in floats, so in a block of doubles it gets no output buffer, and the
    // wrapper silences the host's channel.
    EXPECT_EQ(nullptr, fPlugin->lastOutputs[0]);
    EXPECT_EQ(0.0, left[7]);
}

TEST_F(PluginWrapperTest, StateStreamsAreReadWholeHoweverTheyArrive)
{
    // The 12 bytes come in one read, in four, or in twelve. In the last row the end is reported as
    // an error with 0 bytes, which must still count as the end of a good stream.
    const struct {
        const char* name;
        int32 step;
        bool errorAtEnd;
    } streams[] = {{"all at once", 1 << 20, false},
                   {"three bytes a read", 3, false},
                   {"one byte a read, error at the end", 1, true}};
    for (const auto& s : streams) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(kResultOk, SetState(Stream(42, 1), s.step, s.errorAtEnd));
        EXPECT_EQ(42, fPlugin->value);
        EXPECT_TRUE(fPlugin->IsBypassed());
        // A second state turns the bypass off again, so the next row can't pass on what the row
        // before left behind.
        EXPECT_EQ(kResultOk, SetState(Stream(7, 0), s.step, s.errorAtEnd));
        EXPECT_FALSE(fPlugin->IsBypassed());
    }
}

TEST_F(PluginWrapperTest, OversizedOrBadStreamsAreRefusedUntouched)
{
    ASSERT_EQ(kResultOk, SetState(Stream(5, 1)));
    const int32 calls = fPlugin->unserializeCalls;
    std::vector<uint8> huge = Stream(9, 0);
    huge.resize(65, 0); // one byte past the configured limit
    // At 7 bytes a read, nine reads bring 63 bytes and the tenth brings the 65th, so the limit has
    // to hold for the total and not for a single read.
    EXPECT_EQ(kResultFalse, SetState(huge, 7));
    EXPECT_EQ(calls, fPlugin->unserializeCalls); // refused before any parsing
    // Three bytes are within the limit but too short for the plug-in's chunk, so this refusal
    // comes from measuring. The value and the bypass must both keep the earlier state.
    EXPECT_EQ(kResultFalse, SetState({'F', 'A', 'K'}));
    EXPECT_EQ(5, fPlugin->value);
    EXPECT_TRUE(fPlugin->IsBypassed());
}

TEST_F(PluginWrapperTest, StateWritesSurviveShortWrites)
{
    fPlugin->value = 77;
    DribblingStream stream({}, 3, false);
    ASSERT_EQ(kResultOk, static_cast<IComponent*>(fPlugin)->getState(&stream));
    // The 12 bytes need four writes of 3. A wrapper that took the first kResultOk as the whole
    // would leave 3 bytes here.
    EXPECT_EQ(Stream(77, 0), stream.fBytes);
    DribblingStream failing({}, 3, false);
    failing.fWriteFails = true;
    EXPECT_EQ(kResultFalse, static_cast<IComponent*>(fPlugin)->getState(&failing));
    // The controller's state goes through a call of its own, so its handling of a failed write is
    // checked separately.
    EXPECT_EQ(kResultFalse, static_cast<IEditController*>(fPlugin)->getState(&failing));
}

TEST(PluginWrapperViewTest, ASecondViewIsRefusedWhileOneExists)
{
    // A host that makes two views before it attaches either (the SDK's editorhost with
    // --secondWindow) hears at the second that there is none, rather than at its attach.
    PluginConfiguration configuration = SmallConfiguration();
    configuration.hasEditor = true;
    auto* plugin = new FakePlugin(configuration);
    // On the stack and not owned by the plug-in, so it has to outlive the release at the end of
    // the test.
    OffscreenEditor editor;
    plugin->editor = &editor;
    auto* controller = static_cast<IEditController*>(plugin);
    IPlugView* first = controller->createView(kEditor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller->createView(kEditor), nullptr); // made, not attached
    ASSERT_EQ(kResultOk, first->attached(nullptr, kPlatformTypeOffscreen));
    EXPECT_EQ(controller->createView(kEditor), nullptr); // attached
    EXPECT_EQ(kResultOk, first->removed());
    EXPECT_EQ(controller->createView(kEditor), nullptr); // removed, still held
    first->release();
    IPlugView* next = controller->createView(kEditor); // free again once released
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(kResultOk, next->attached(nullptr, kPlatformTypeOffscreen));
    next->release(); // released while attached: the view removes itself
    IPlugView* last = controller->createView(kEditor);
    // Not an assertion that ends the test, so the plug-in is still released when the view is
    // missing.
    EXPECT_NE(last, nullptr);
    if (last != nullptr)
        last->release();
    plugin->release();
}
