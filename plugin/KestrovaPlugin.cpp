// The plug-in class: construction of the per-instance objects and the block.
//
// The block runs on the host's audio thread and only ever touches what was allocated at
// construction: the event buffer (incoming records on the way in, outgoing ones on the way
// out), the time record on the stack, the wrapper's fixed queues. The editor-ready flag is
// the gate: until the editor is ready a block only clears its outputs and drops the incoming
// records it queued (up to the buffer's capacity), so none reaches the first ready block stale.
//
// One difference from a plain reading of "nothing to do without output buffers": a host
// may deactivate the audio bus of a MIDI effect (or send a block whose channel pointers are
// all null) and still want its MIDI. So a block with frames and no audio buffers still runs
// the playback step; it only has nothing to clear.
#include "plugin/KestrovaPlugin.h"

#include <cstring>

#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "plugin/HostProcessStep.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/PlaybackServices.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UILabelGroup.h"

namespace {

constexpr uint32 kAlertMessage = 'Alrt';
constexpr uint32 kHideWindowMessage = 'QWIT';
constexpr const char* kFontSizeDeltaKey = "font_size_delta";

void SilenceOutputs(float** outputs, int32 channels, int32 frames)
{
    if (outputs == nullptr)
        return;
    for (int32 c = 0; c < channels; c++) {
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * size_t(frames));
    }
}

} // namespace

void RaiseEditorSize(EditorFrame& frame, int32 fontSizeDelta)
{
    // Larger fonts need a larger window.
    float width = 1200.0f;
    float height = 600.0f;
    if (fontSizeDelta > 6) {
        width = 1800.0f;
        height = 900.0f;
    } else if (fontSizeDelta > 2) {
        width = 1440.0f;
        height = 720.0f;
    }
    if (frame.width < width)
        frame.width = width;
    if (frame.height < height)
        frame.height = height;
}

const vst3::PluginConfiguration& KestrovaConfiguration()
{
    static const vst3::PluginConfiguration kConfiguration = [] {
        vst3::PluginConfiguration c;
        c.pluginName = "Kestrova";
        c.productName = "Kestrova";
        c.manufacturerName = "Quenwright";
        c.vendorVersion = 0x00010500;
        c.uniqueID = 'Kvro';
        c.manufacturerID = 'Qnwr';
        c.channelIO = "0-2";
        c.parameterCount = 0;
        c.presetCount = 1;
        c.latency = 0;
        c.midiInput = true;
        c.midiOutput = true;
        c.mpe = true;
        c.stateChunks = true;
        c.pluginType = 2; // MIDI effect
        c.hasEditor = true;
        c.editorWidth = 1200;
        c.editorHeight = 600;
        c.minEditorWidth = 600;
        c.minEditorHeight = 300;
        c.maxEditorWidth = 10000;
        c.maxEditorHeight = 10000;
        c.hostResizesEditor = true;
        c.declareBypass = true;
        c.midiOutputCapacity = kMidiOutputQueueCapacity;
        c.sysExCapacity = kSysExQueueCapacity;
        c.sysExMaxBytes = kSysExMaxBytes;
        c.maxStateBytes = kMaxStateBytes;
        return c;
    }();
    return kConfiguration;
}

bool KestrovaPluginMessageCallback(void* unit, PMessage* message)
{
    if (unit == nullptr || message == nullptr)
        return false;
    switch (message->What()) {
    case kAlertMessage:
        // The alert is shown over the editor window; without one (no editor in this build)
        // there is nothing to show it on, and it is consumed unshown.
        return true;
    case kHideWindowMessage:
        return true; // hides the editor window, when there is one
    default:
        return false;
    }
}

vst3::FUnknown* KestrovaPlugin::Create()
{
    return static_cast<vst3::IComponent*>(new KestrovaPlugin);
}

KestrovaPlugin::KestrovaPlugin()
    : PluginWrapper(KestrovaConfiguration()), fApplication(std::make_unique<PApplication>()),
      fEventBuffer(new MidiEventRecord[kEventBufferCapacity]())
{
    RegisterPlaybackServices(); // the first plug-in object of the process registers them
    // The interface layers' start-up wiring, before any window exists.
    RegisterWindowServices();
    RegisterWidgetServices();
    RegisterDesktopServices();
    UnitOptions options;
    options.editorFactory = RegisteredUnitEditorFactory(); // none: the view stays empty
    fUnit = new KestrovaPluginUnit(fApplication.get(), std::move(options));
    EditorFrame frame = fUnit->Frame();
    RaiseEditorSize(frame, fApplication->Settings()->GetInt32(kFontSizeDeltaKey));
    fUnit->SetFrame(frame);
    const vst3::PluginConfiguration& configuration = Configuration();
    fEditor = std::make_unique<KestrovaPluginView>(
        fApplication.get(), fUnit, configuration.minEditorWidth, configuration.minEditorHeight,
        configuration.maxEditorWidth, configuration.maxEditorHeight);
    // AddHandler ignores a registration it already has.
    fApplication->AddHandler(PLooper::kAnyWhat, KestrovaPluginMessageCallback, fUnit);
    fApplication->Run();
}

KestrovaPlugin::~KestrovaPlugin()
{
    fEditor.reset(); // its window quits while the application still serves it
    // The looper goes first: its handler refers to the unit.
    fUnit->Teardown();
    fApplication->Quit();
    fApplication.reset();
    fUnit->ReleaseReference();
    fUnit = nullptr;
}

vst3::PluginEditor* KestrovaPlugin::Editor()
{
    return fEditor.get();
}

bool KestrovaPlugin::IsEditorReady() const
{
    return fUnit->IsEditorReady();
}

int32 KestrovaPlugin::RunPlaybackStep(HostTimeRecord& record, int32 frames, int32 incomingCount,
                                      MidiEventRecord* events)
{
    // Until the editor has given the unit its preview output the step finds none and leaves
    // the block silent.
    HostStepContext context;
    fUnit->FillHostStep(context);
    context.offline = ProcessMode() == vst3::kOffline; // an export: a block may wait
    int32 outCount = 0;
    HostProcessStep(context, record, frames, incomingCount, events, &outCount);
    return outCount;
}

void KestrovaPlugin::ProcessMidiMsg(const vst3::ShortMidiMessage& message)
{
    if (fUnit->IsTornDown() || fEventCount >= kMaxQueuedInputEvents)
        return;
    fEventBuffer[fEventCount] =
        MakeMidiEventRecord(message.offset, message.status, message.data1, message.data2);
    fEventCount++;
}

void KestrovaPlugin::ProcessBlock(float** inputs, float** outputs, int32 frames)
{
    if (fUnit->IsTornDown() || frames < 1)
        return;
    const int32 channels = OutputChannelCount();
    if (!IsEditorReady()) {
        // Nothing plays them yet, and handed over later they would arrive stale.
        fEventCount = 0;
        SilenceOutputs(outputs, channels, frames);
        return;
    }

    HostTimeRecord record = MakeHostTimeRecord(TimeInfo(), SampleRate());

    const uint8 running = (record.flags & kHostTimeTransportPlaying) != 0 ? 1 : 0;
    if (running != fLastTransportState) {
        fUnit->SetHostPlaying(running != 0);
        fLastTransportState = running;
        record.flags |= kHostTimeTransportChanged;
        fTransportNoticePending = true;
    }
    if (fTransportNoticePending) // the editor's pulse sleeps until told
        fTransportNoticePending = !fUnit->NoticeTransportEdge();

    int32 outCount = RunPlaybackStep(record, frames, fEventCount, fEventBuffer.get());
    // Stored only after the step has compared it with what the song follows, so that a tempo
    // change reaches the song; a tempo that is not above 0 changes nothing.
    const float tempo = float(record.tempo);
    if (tempo > 0.0f && tempo != SharedHostTempo())
        SetSharedHostTempo(tempo);
    if (outCount < 0)
        outCount = 0;
    if (outCount > kEventBufferCapacity)
        outCount = kEventBufferCapacity;
    fEventCount = 0;

    for (int32 i = 0; i < outCount; i++) {
        const MidiEventRecord& event = fEventBuffer[i];
        if (event.status == 0)
            continue;
        vst3::ShortMidiMessage message;
        message.offset = event.deltaFrames;
        message.status = event.status;
        message.data1 = event.data1;
        message.data2 = event.data2;
        message.bus = event.bus;
        SendMidiMsg(message); // a full queue drops the message
    }
    SilenceOutputs(outputs, channels, frames);
}

void KestrovaPlugin::OnReset()
{
    if (fUnit->IsTornDown())
        return;
    // The preview output that takes the rate belongs to the editor; until there is one the
    // rate waits in the unit for the first window open.
    if (!IsEditorReady())
        fUnit->SetPendingSampleRate(int32(SampleRate()));
}
