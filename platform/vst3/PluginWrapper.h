// PluginWrapper.h — the plug-in side of the VST3 interface: one object that is the host's
// component, audio processor and edit controller, and turns each host call into an operation
// of the plug-in class derived from it.
//
// The derived class describes itself once (PluginConfiguration), declares its buses in
// SetupBuses, and implements the operations the wrapper calls: incoming MIDI, the block,
// outgoing MIDI, reset and the state chunk. The wrapper keeps everything the host sees
// between those calls: buses and their activation, the processing set-up, the transport of
// the current block, the queues of outgoing MIDI, the bypass parameter and the component
// handler.
//
// Threads: the host's UI thread for everything but process, which runs on the host's
// real-time thread (any thread, and not necessarily the same one from call to call). The
// process path never allocates, frees or blocks.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/MidiOutputQueue.h"
#include "platform/vst3/ProcessContext.h"

class PBuffer;

namespace vst3 {

class IEventList;
class IBStream;
class PluginEditor;

// What the plug-in tells the wrapper at construction. Texts are literals.
struct PluginConfiguration {
    const char* pluginName = "";
    const char* productName = "";
    const char* manufacturerName = "";
    uint32 vendorVersion = 0; // 0x00010500 is 1.5.0
    uint32 uniqueID = 0;
    uint32 manufacturerID = 0;
    // Audio configurations, space-separated "inputs-outputs"; each side lists the channels of
    // its buses separated by '.', and "0" is no bus: "0-2" has one stereo output bus.
    const char* channelIO = "0-2";
    int32 parameterCount = 0; // the plug-in's own; the bypass parameter comes on top
    int32 presetCount = 1;
    uint32 latency = 0;
    bool midiInput = false;
    bool midiOutput = false;
    bool mpe = false;
    bool stateChunks = false;
    int32 pluginType = 0; // 0 effect, 1 instrument, 2 MIDI effect
    bool hasEditor = false;
    int32 editorWidth = 0;
    int32 editorHeight = 0;
    int32 minEditorWidth = 0;
    int32 minEditorHeight = 0;
    int32 maxEditorWidth = 0;
    int32 maxEditorHeight = 0;
    bool hostResizesEditor = false;
    bool declareBypass = true; // a host bypass parameter, kept in both states
    // Fixed capacities of the outgoing MIDI queues, allocated at construction.
    int32 midiOutputCapacity = 1024;
    int32 sysExCapacity = 8;
    int32 sysExMaxBytes = 512;
    int32 maxStateBytes = 64 << 20; // longer state streams are refused unread
};

// The audio buses of one channel configuration.
struct ChannelIOConfig {
    static constexpr int32 kMaxBuses = 8;

    int32 inputBuses = 0;
    int32 inputChannels[kMaxBuses] = {};
    int32 outputBuses = 0;
    int32 outputChannels[kMaxBuses] = {};
};

// Parses PluginConfiguration::channelIO into `configs` (at most `capacity`); the number of
// configurations read. A malformed entry ends the list there.
int32 ParseChannelIO(const char* text, ChannelIOConfig* configs, int32 capacity);

// The speaker arrangement of a bus with `channels` channels: mono, stereo, or the first
// `channels` speakers.
SpeakerArrangement ArrangementForChannels(int32 channels);

// The host's transport during one process call. A field the host did not give (no context,
// or its valid flag clear) keeps its fallback: positions -1, tempo 120, 4/4, stopped.
struct HostTimeInfo {
    double samplePosition = -1.0;
    double ppqPosition = -1.0;     // quarter notes
    double tempo = 120.0;          // beats per minute
    double lastBarPosition = -1.0; // quarter notes of the last bar start
    double cycleStart = -1.0;
    double cycleEnd = -1.0;
    int32 numerator = 4;
    int32 denominator = 4;
    bool transportRunning = false;
    bool loopEnabled = false;
};

// The transport of `context` as HostTimeInfo; null gives the fallbacks.
HostTimeInfo TimeInfoFromContext(const ProcessContext* context);

// Reads a host's stream from its position to its end into `bytes`, through short reads. A
// read that fails, or reports a count outside what was asked, ends the stream there (what
// came before is what it holds). False when it holds more than `maxBytes` (or that is
// negative); `bytes` then holds no more than maxBytes plus one read.
bool ReadWholeStream(IBStream* stream, int32 maxBytes, std::vector<uint8>& bytes);

// What one block reads of a host's lists at most: input events, and parameter queues and
// their points. A host's count beyond it is taken as this (a list cannot hold more).
constexpr int32 kMaxBlockInputEvents = 1 << 14;
constexpr int32 kMaxBlockParameterQueues = 1 << 12;

// The host's bypass parameter. Hosts store automation and state by parameter ID, so this
// value is fixed for good.
constexpr ParamID kBypassParamID = 'bpas';

// The controller's own state chunk, which holds only what the controller keeps apart from
// the component. Little-endian:
//   int32   tag 'WrpC' (bytes "CprW")
//   int32   bypass, 0 or 1
constexpr uint32 kControllerStateTag = 'WrpC';

namespace wrapper_detail {

// IComponent and IEditController both declare setState and getState with one signature, so
// a single object would have one body for both. These give each side its own.
template <class Wrapper> class ComponentSide : public IComponent {
public:
    tresult setState(IBStream* state) final
    {
        return static_cast<Wrapper*>(this)->ComponentSetState(state);
    }
    tresult getState(IBStream* state) final
    {
        return static_cast<Wrapper*>(this)->ComponentGetState(state);
    }

protected:
    ~ComponentSide() = default;
};

template <class Wrapper> class ControllerSide : public IEditController {
public:
    tresult setState(IBStream* state) final
    {
        return static_cast<Wrapper*>(this)->ControllerSetState(state);
    }
    tresult getState(IBStream* state) final
    {
        return static_cast<Wrapper*>(this)->ControllerGetState(state);
    }

protected:
    ~ControllerSide() = default;
};

} // namespace wrapper_detail

class PluginWrapper : public wrapper_detail::ComponentSide<PluginWrapper>,
                      public IAudioProcessor,
                      public wrapper_detail::ControllerSide<PluginWrapper>,
                      public IProcessContextRequirements {
public:
    // Channels of one audio bus handed to ProcessBlock at most.
    static constexpr int32 kMaxProcessChannels = 32;

    explicit PluginWrapper(const PluginConfiguration& configuration);
    virtual ~PluginWrapper();
    PluginWrapper(const PluginWrapper&) = delete;
    PluginWrapper& operator=(const PluginWrapper&) = delete;

    // FUnknown. Answers IComponent, IAudioProcessor, IEditController and
    // IProcessContextRequirements (with FUnknown and IPluginBase).
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    // IPluginBase, shared by both sides. Each is idempotent: a second initialize or
    // terminate in a row does nothing and succeeds.
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID classId) override; // none: this object is the controller
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                               SpeakerArrangement* outputs, int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override;

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override;

    // IEditController. setComponentState reads a stream handed on at its end (unrewound
    // after the component's setState) from its start.
    tresult setComponentState(IBStream* state) override;
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    // The "editor" view over Editor(); null for other names, without an editor, or while
    // another view of this plug-in is attached.
    IPlugView* createView(FIDString name) override;

    // The two sides' state calls, reached through setState and getState. The component's
    // stream holds the plug-in's chunk and then the bypass int32; a stream is read whole
    // before any of it is parsed, and one that fails to parse changes nothing.
    tresult ComponentSetState(IBStream* state);
    tresult ComponentGetState(IBStream* state);
    tresult ControllerSetState(IBStream* state);
    tresult ControllerGetState(IBStream* state);

    // Any thread.
    const PluginConfiguration& Configuration() const { return fConfiguration; }
    double SampleRate() const { return fSampleRate.load(std::memory_order_relaxed); }
    int32 MaxBlockSize() const { return fMaxBlockSize.load(std::memory_order_relaxed); }
    // What the host's setupProcessing said: kRealtime, kPrefetch or kOffline (an export or
    // bounce that may wait for the plug-in).
    int32 ProcessMode() const { return fProcessMode.load(std::memory_order_relaxed); }
    bool IsBypassed() const { return fBypassed.load(std::memory_order_relaxed); }
    bool IsActive() const { return fActive.load(std::memory_order_relaxed); }
    int32 OutputChannelCount() const { return fOutputChannels; } // of the first audio output

protected:
    // ---- what the plug-in class implements ----

    // The editor the view shows; null (the default): no view.
    virtual PluginEditor* Editor() { return nullptr; }

    // Declares the buses through the Add functions below; once, at the first initialize.
    virtual void SetupBuses() = 0;
    // Audio thread: one incoming short message of the block, before ProcessBlock.
    virtual void ProcessMidiMsg(const ShortMidiMessage& message) = 0;
    // Audio thread: one block. `outputs` holds OutputChannelCount() channel pointers, any of
    // which may be null when the host gave fewer; `inputs` is null (no audio input).
    // `frames` may be 0.
    virtual void ProcessBlock(float** inputs, float** outputs, int32 frames) = 0;
    // Audio thread, after ProcessBlock: hands the messages due in this block to `events`
    // (null when the host gave no output list) and flushes both queues by `frames`.
    virtual void ProcessMidiOut(MidiOutputQueue& midiOut, SysExQueue& sysEx, IEventList* events,
                                int32 frames) = 0;
    // Host UI thread: the sample rate or the processing set-up changed.
    virtual void OnReset() {}
    // Host UI thread. Appends the chunk; false writes nothing to the host.
    virtual bool SerializeState(PBuffer& chunk) = 0;
    // Host UI thread. Reads a chunk at `start`: the position after it, 0 when nothing was
    // read, -1 when the chunk is cut short or corrupt; anything but a position changes
    // nothing. MeasureState answers the same without applying anything.
    virtual int32 UnserializeState(PBuffer& chunk, int32 start) = 0;
    virtual int32 MeasureState(PBuffer& chunk, int32 start) = 0;

private:
    // Reads the component stream whole, hands its chunk to UnserializeState (apply) or
    // MeasureState (only measure), then takes the bypass int32 behind it.
    tresult ReadComponentStream(IBStream* state, bool apply);
    tresult TakeComponentBytes(std::vector<uint8> bytes, bool apply); // the same, once read

protected:
    // ---- what the plug-in class calls ----

    // Bus declaration, from SetupBuses only. Names are UTF-8.
    void AddAudioBus(BusDirection direction, const char* name, SpeakerArrangement arrangement,
                     BusType type, uint32 flags);
    void AddEventBus(BusDirection direction, const char* name, int32 channels, BusType type,
                     uint32 flags);

    // Audio thread, from ProcessBlock: queues a message for the output bus it names. False
    // when the queue is full and the message was dropped.
    bool SendMidiMsg(const ShortMidiMessage& message);
    bool SendSysEx(int32 offset, const uint8* bytes, int32 length);

    // Audio thread, during ProcessBlock: the transport of the block.
    const HostTimeInfo& TimeInfo() const { return fTimeInfo; }

private:
    struct Bus {
        BusInfo info;
        SpeakerArrangement arrangement;
        bool active;
    };

    // True when the stream `given` says what `written` (chunk, then the bypass) says: the
    // same chunk, and behind it a bypass that reads back as the current one.
    static bool SaysTheSame(const std::vector<uint8>& given, const PBuffer& written);

    std::vector<Bus>* BusList(MediaType type, BusDirection dir);
    void ReadParameterChanges(IParameterChanges* changes);
    void DeliverInputEvents(IEventList& events, int32 frames);
    void SetBypass(bool bypassed);

    RefCount fReferences;
    const PluginConfiguration fConfiguration;
    FUnknown* fHostContext = nullptr;               // one reference while initialized
    IComponentHandler* fComponentHandler = nullptr; // one reference
    bool fInitialized = false;
    bool fBusesDeclared = false;
    std::vector<Bus> fAudioInputs;
    std::vector<Bus> fAudioOutputs;
    std::vector<Bus> fEventInputs;
    std::vector<Bus> fEventOutputs;
    int32 fOutputChannels = 0;

    std::atomic<double> fSampleRate{44100.0};
    std::atomic<int32> fMaxBlockSize{1024};
    std::atomic<int32> fProcessMode{kRealtime};
    std::atomic<bool> fActive{false};
    std::atomic<bool> fProcessing{false};
    std::atomic<bool> fBypassed{false};
    std::atomic<bool> fQueuesStale{false}; // set by activation; the audio thread clears
    std::atomic<int32> fViews{0};          // views of Editor() that exist: 0 or 1
    // The last stream the component's setState took, handed back by getState while the
    // state it holds stands (so a host's bytes come back as they went in, a cut bypass or
    // bytes behind it too); emptied once the plug-in's state differs.
    std::vector<uint8> fGivenStream;
    std::mutex fGivenStreamLock; // state calls may come from more than one host thread

    // Audio thread only.
    HostTimeInfo fTimeInfo;
    MidiOutputQueue fMidiOutput;
    SysExQueue fSysExOutput;
};

} // namespace vst3
