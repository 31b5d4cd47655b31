// KestrovaPlugin.h — the module's one plug-in class: its configuration, the per-instance
// objects (application, unit, event buffer), the block, the MIDI buses and the state chunk.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "platform/vst3/PluginWrapper.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/MidiEventRecord.h"

struct EditorFrame;
class KestrovaPluginUnit;
class KestrovaPluginView;
class PApplication;
class PBuffer;
class PMessage;

namespace vst3 {
struct Event;
}

// What the plug-in tells the wrapper about itself.
const vst3::PluginConfiguration& KestrovaConfiguration();

// The names of the sixteen MIDI output buses, in bus order. They are what hosts show and
// store, so they stay exactly as they are, odd ranges of the later buses included.
extern const char* const kMidiOutputBusNames[16];
constexpr const char* kMidiInputBusName = "MIDI Input";
constexpr const char* kAudioOutputBusName = "Output";
constexpr const char* kDummyOutputBusName = "Dummy Output";

// One outgoing short message as a VST3 event on the output bus it names. False, and
// `event` left undefined, for messages that have no event: status below 0x80 or at 0xF0 and
// above, or a bus past the sixteenth. Audio thread; plain arithmetic.
bool MidiMessageToEvent(const vst3::ShortMidiMessage& message, vst3::Event& event);

// Raises the stored editor size for the setting "font_size_delta": at least 1200 x 600 for
// 2 or less, 1440 x 720 for 3 to 6, 1800 x 900 above; each dimension alone, never lowered.
void RaiseEditorSize(EditorFrame& frame, int32 fontSizeDelta);

// Handles the application looper's messages for `unit` (a KestrovaPluginUnit*): 'Alrt'
// and 'QWIT' are handled, anything else is not. Application looper thread.
bool KestrovaPluginMessageCallback(void* unit, PMessage* message);

class KestrovaPlugin : public vst3::PluginWrapper {
public:
    // A new plug-in object holding one reference (the factory's create function).
    static vst3::FUnknown* Create();

    KestrovaPlugin(); // host UI thread: builds and starts "APP"
    ~KestrovaPlugin() override;

    // Audio thread. Nothing here allocates, frees or blocks.
    void ProcessMidiMsg(const vst3::ShortMidiMessage& message) override;
    void ProcessBlock(float** inputs, float** outputs, int32 frames) override;
    void ProcessMidiOut(vst3::MidiOutputQueue& midiOut, vst3::SysExQueue& sysEx,
                        vst3::IEventList* events, int32 frames) override;

    // Host UI thread.
    void SetupBuses() override;
    void OnReset() override;
    bool SerializeState(PBuffer& chunk) override; // false: the document could not be read
    int32 UnserializeState(PBuffer& chunk, int32 start) override;
    int32 MeasureState(PBuffer& chunk, int32 start) override;

    // Records waiting in the event buffer. Audio thread, or any thread while no block runs.
    int32 QueuedEventCount() const { return fEventCount; }
    KestrovaPluginUnit* Unit() const { return fUnit; }
    PApplication* Application() const { return fApplication.get(); }

protected:
    vst3::PluginEditor* Editor() override; // the view's editor, made with the plug-in

    // The seams between the block and what plays. Audio thread.
    // Whether the editor is ready; until it is, blocks are silent and events wait.
    virtual bool IsEditorReady() const;
    // Runs the playback step over `incomingCount` queued records at the start of `events`;
    // writes the block's outgoing records from slot 0 (at most kEventBufferCapacity) and
    // returns their number. It runs the host process step over the unit's renderer holder;
    // without the editor's preview output that step does nothing, so it returns 0.
    virtual int32 RunPlaybackStep(HostTimeRecord& record, int32 frames, int32 incomingCount,
                                  MidiEventRecord* events);

private:
    std::unique_ptr<PApplication> fApplication;
    std::unique_ptr<KestrovaPluginView> fEditor;     // closed before the application quits
    KestrovaPluginUnit* fUnit = nullptr;             // one reference, released by the destructor
    std::unique_ptr<MidiEventRecord[]> fEventBuffer; // kEventBufferCapacity records
    int32 fEventCount = 0;                           // records queued; audio thread
    uint8 fLastTransportState = 0;                   // the host was playing in the last ready block
    bool fTransportNoticePending = false; // an edge the editor's pulse has not been told of
};
