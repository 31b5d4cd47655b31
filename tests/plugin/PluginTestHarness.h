// PluginTestHarness.h — what this folder's tests share: the built bundles, a block laid out
// as a host lays it out, events, and state streams.
#pragma once

#include <string>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/ProcessContext.h"

class HostEditor;
class PluginSession;

namespace plugin_test {

std::string KestrovaBundle(); // the module as shipped

// A data folder of the test's own for the plug-in objects it makes (XDG_DATA_HOME, put back
// when it goes): an opened editor leaves the user's settings there, where the next plug-in
// object would read them.
class OwnDataHome {
public:
    OwnDataHome();
    ~OwnDataHome();
    OwnDataHome(const OwnDataHome&) = delete;
    OwnDataHome& operator=(const OwnDataHome&) = delete;
    const std::string& Path() const { return fFolder; }

private:
    std::string fFolder;
    std::string fSaved;
};
std::string ProbeBundle(); // the probe module

// A block as a host lays it out: one output bus of `channels` channels filled with a
// non-zero value, so a test sees whether the plug-in cleared it; no inputs, no event lists,
// no context until set.
class TestBlock {
public:
    explicit TestBlock(int32 frames, int32 channels = 2);
    TestBlock(const TestBlock&) = delete;
    TestBlock& operator=(const TestBlock&) = delete;

    vst3::ProcessData& Data() { return fData; }
    void SetInputEvents(vst3::IEventList* events) { fData.inputEvents = events; }
    void SetOutputEvents(vst3::IEventList* events) { fData.outputEvents = events; }
    void SetContext(vst3::ProcessContext* context) { fData.processContext = context; }

    bool IsSilent() const; // every sample of every channel is 0
    uint64 SilenceFlags() const { return fBus.silenceFlags; }

private:
    std::vector<std::vector<float>> fSamples;
    std::vector<float*> fPointers;
    vst3::AudioBusBuffers fBus{};
    vst3::ProcessData fData{};
};

vst3::Event NoteOn(int32 offset, int16 channel, int16 pitch, float velocity);
vst3::Event NoteOff(int32 offset, int16 channel, int16 pitch, float velocity);

// A playing transport at `ppq` quarter notes.
vst3::ProcessContext PlayingContext(double ppq, double tempo = 120.0, double sampleRate = 48000.0);

// The component's state stream; empty when getState failed.
std::vector<uint8> ComponentState(vst3::IComponent* component);
vst3::tresult SetComponentState(vst3::IComponent* component, const std::vector<uint8>& bytes);

// A 'Kvr2' chunk of the given frame and unit state, followed by the bypass int32 when
// `bypass` is 0 or 1 (nothing for -1).
std::vector<uint8> StateStream(int32 width, int32 height, int32 x, int32 y,
                               const std::vector<uint8>& unitState, int32 bypass);

// The unit state of an instance that was given none: a new document's 'KVro' blob.
std::vector<uint8> DefaultDocument();

// The little-endian int32 at `offset`.
int32 Int32At(const std::vector<uint8>& bytes, size_t offset);

// The shipped module loaded into `session` as a workstation loads it, processing started at
// 48 kHz, its editor attached offscreen and a few stopped blocks processed, as a workstation
// keeps sending them while nothing plays. Empty, or what failed.
std::string OpenStoppedWithEditor(PluginSession& session, HostEditor& editor);

} // namespace plugin_test
