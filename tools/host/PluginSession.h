// PluginSession.h — one plug-in instance in a host of ours, from loading its bundle to
// unloading it, with the steps a workstation takes in between: the factory, the instance,
// initialize, the buses, the processing set-up, activation, blocks and state.
#pragma once

#include <string>
#include <vector>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/ProcessContext.h"
#include "tools/host/HostEventList.h"

struct BusDescription {
    vst3::MediaType type;
    vst3::BusDirection direction;
    int32 index;
    std::string name;
    int32 channels;
    vst3::BusType busType;
    uint32 flags;
};

// An event the plug-in sent, with the bus it went to and the sample it fell on, counted
// from the session's first block. System-exclusive bytes are copied out of the block.
struct CollectedEvent {
    int64 sampleTime;
    int32 bus;
    vst3::Event event;
    std::vector<uint8> sysEx;
};

// Host UI thread for everything but Process, which may run on any one thread at a time.
class PluginSession {
public:
    static constexpr int32 kOutputEventCapacity = 16384; // per block

    PluginSession();
    ~PluginSession(); // Close
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Loads the bundle, creates the first audio module class (or the one named), initializes
    // it with our host object and lists its buses. A damaged library is refused before it is
    // loaded (HostLibraryCheck.h). kOK, or kFailed with Error().
    int32 Open(const std::string& bundlePath, const std::string& className = "");
    // The same over a module loaded already, as a workstation makes its second instance of a
    // plug-in: `module` is borrowed, stays loaded until Close, and is never unloaded here.
    int32 Open(vst3::ModuleLoader& module, const std::string& className = "");
    // Activates every bus, sets the stereo output arrangement, the processing set-up (in
    // `processMode`: vst3::kRealtime, or kOffline as a workstation's export), then activates
    // and starts processing. kOK, or kFailed with Error().
    int32 Start(double sampleRate, int32 maxBlockSize, int32 processMode = vst3::kRealtime);
    // One block of `frames` frames (at most the maximum given to Start) with `context`
    // (may be null). The plug-in's events are appended to `events` when it is not null.
    // The plug-in's process result.
    vst3::tresult Process(int32 frames, const vst3::ProcessContext* context,
                          std::vector<CollectedEvent>* events);
    void Stop();  // stops processing and deactivates
    void Close(); // Stop, terminate, release, unload

    // The component's state stream. kOK, or kFailed with Error().
    int32 SaveState(std::vector<uint8>& bytes);
    // How the controller gets the component's state after the component: a stream of its own
    // from the start, as most hosts give it, or the very stream the component read, left at
    // its end, as some hand it on (Qtractor).
    enum class ControllerStream { kRewound, kUnrewound };
    // Gives the component the stream, then the controller. kOK, or kFailed with Error() when
    // either refuses it.
    int32 LoadState(const std::vector<uint8>& bytes,
                    ControllerStream controller = ControllerStream::kRewound);

    const std::string& Error() const { return fError; }
    const vst3::ModuleLoader& Loader() const { return *fModule; }
    const vst3::ClassDescription* Class() const { return fClass; }
    const std::vector<BusDescription>& Buses() const { return fBuses; }
    std::vector<BusDescription> BusesOf(vst3::MediaType type, vst3::BusDirection dir) const;
    int64 SamplesProcessed() const { return fSamples; }
    bool IsStarted() const { return fStarted; }

    vst3::IComponent* Component() const { return fComponent.Get(); }
    vst3::IAudioProcessor* Processor() const { return fProcessor.Get(); }
    vst3::IEditController* Controller() const { return fController.Get(); }

private:
    int32 Fail(std::string text);
    void ListBuses();

    vst3::ModuleLoader fLoader;
    vst3::ModuleLoader* fModule = &fLoader; // fLoader, or the borrowed module of Open
    vst3::HostApplication* fHost;           // our reference, released by the destructor
    const vst3::ClassDescription* fClass = nullptr;
    vst3::InterfacePtr<vst3::IComponent> fComponent;
    vst3::InterfacePtr<vst3::IAudioProcessor> fProcessor;
    vst3::InterfacePtr<vst3::IEditController> fController;
    bool fSeparateController = false; // initialized and terminated on its own
    std::vector<BusDescription> fBuses;
    bool fStarted = false;
    int32 fMaxBlockSize = 0;
    double fSampleRate = 0.0;
    int32 fProcessMode = vst3::kRealtime;
    int64 fSamples = 0;

    // Per block, allocated by Start.
    std::vector<std::vector<float>> fChannelData;
    std::vector<std::vector<float*>> fChannelPointers;
    std::vector<vst3::AudioBusBuffers> fOutputBuffers;
    HostEventList fInputEvents;
    HostEventList fOutputEvents;
    std::string fError;
};
