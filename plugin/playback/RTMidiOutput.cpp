// The preview output. The process-wide "current" output is a pointer only the editing threads
// follow; the audio thread reads the current sample rate from a copy kept beside it, so an
// editor closing on another thread can never leave it reading a deleted output.
#include "plugin/playback/RTMidiOutput.h"

#include <mutex>

#include "database/InstrumentDB.h"
#include "plugin/playback/RTEventScheduler.h"
#include "plugin/playback/RTSongRendererHandler.h"

namespace {

constexpr uint8 kNoteOn = 0x90;
constexpr uint8 kNoteOff = 0x80;
constexpr uint8 kControlChange = 0xB0;
constexpr uint8 kAllSoundOff = 120;
constexpr uint8 kAllNotesOff = 123;

std::mutex sStandInMutex; // guards sStandIn; taken before sCurrentMutex
std::mutex sCurrentMutex; // guards sCurrent
RTMidiOutput* sCurrent = nullptr;
RTMidiOutput* sStandIn = nullptr; // made when first asked for; deleted by DestroyStandIn
std::atomic<int32> sCurrentSampleRate{RTMidiOutput::kDefaultSampleRate};
// The current output's address for comparison only; never followed.
std::atomic<const RTMidiOutput*> sCurrentIdentity{nullptr};

void MakeCurrentLocked(RTMidiOutput* output)
{
    sCurrent = output;
    sCurrentIdentity.store(output, std::memory_order_relaxed);
    sCurrentSampleRate.store(output != nullptr ? output->SampleRate()
                                               : RTMidiOutput::kDefaultSampleRate,
                             std::memory_order_relaxed);
}

bool PlaysThroughHost(const InstrumentDef* instrument)
{
    return instrument == nullptr ||
           (instrument->kind != kInstrumentVSTi && instrument->kind != kInstrumentSoundFont);
}

} // namespace

int32 PreviewInstrumentTag(const InstrumentDef* instrument)
{
    if (instrument == nullptr || instrument->output == nullptr)
        return -1;
    return *instrument->output;
}

RTMidiOutput::RTMidiOutput(RTSongRendererHandler* holder) : fHolder(holder)
{
    if (fHolder != nullptr) {
        fHolder->Scheduler()->SwitchToSampleClock(&fHolder->SampleCounterClock(), SampleRate());
        fHolder->SetOutput(this);
    }
    std::lock_guard guard(sCurrentMutex);
    MakeCurrentLocked(this);
}

RTMidiOutput::~RTMidiOutput()
{
    if (fHolder != nullptr)
        fHolder->SetOutput(nullptr);
    std::lock_guard guard(sCurrentMutex);
    if (sCurrent == this)
        MakeCurrentLocked(nullptr);
}

void RTMidiOutput::SetSampleRate(int32 rate)
{
    if (rate <= 0)
        return;
    fSampleRate.store(rate, std::memory_order_relaxed);
    // The copy follows the current output. Compared without the mutex (the audio thread calls
    // this); an output made current meanwhile copies its own rate when it becomes current.
    if (sCurrentIdentity.load(std::memory_order_relaxed) == this)
        sCurrentSampleRate.store(rate, std::memory_order_relaxed);
}

int64 RTMidiOutput::SampleCounter() const
{
    return fHolder != nullptr ? fHolder->SampleCounterClock().load(std::memory_order_acquire) : 0;
}

RTEventScheduler* RTMidiOutput::Scheduler() const
{
    return fHolder != nullptr ? fHolder->Scheduler() : nullptr;
}

void RTMidiOutput::SilenceChannel(const InstrumentDef* instrument, int32 channel)
{
    RTEventScheduler* scheduler = Scheduler();
    if (scheduler == nullptr || !PlaysThroughHost(instrument))
        return;
    const int32 tag = PreviewInstrumentTag(instrument);
    const int64 now = scheduler->CurrentTime();
    scheduler->ScheduleEvent(now, kControlChange, uint8(channel), kAllNotesOff, 0, tag);
    scheduler->ScheduleEvent(now, kControlChange, uint8(channel), kAllSoundOff, 0, tag);
}

void RTMidiOutput::PreviewNoteWithLength(float tempo, const InstrumentDef* instrument,
                                         int32 channel, int32 length, int32 note, int32 velocity)
{
    RTEventScheduler* scheduler = Scheduler();
    if (scheduler == nullptr || !PlaysThroughHost(instrument) || !(tempo > 0.0f))
        return;
    if (velocity > 127)
        velocity = 127;
    else if (velocity == 0)
        velocity = 64;
    const int32 tag = PreviewInstrumentTag(instrument);
    const int64 now = SampleCounter();
    const int64 off =
        now + int64((double(SampleRate()) * (double(length) * 15.0)) / (double(tempo) * 64.0));
    scheduler->ScheduleEvent(now, kNoteOn, uint8(channel), uint8(note), uint8(velocity), tag);
    scheduler->ScheduleEvent(off, kNoteOff, uint8(channel), uint8(note), 0, tag);
}

RTMidiOutput* RTMidiOutput::Current()
{
    std::lock_guard guard(sCurrentMutex);
    return sCurrent;
}

int32 RTMidiOutput::CurrentSampleRate()
{
    return sCurrentSampleRate.load(std::memory_order_relaxed);
}

void RTMidiOutput::EnsureCurrent()
{
    std::lock_guard making(sStandInMutex);
    {
        std::lock_guard guard(sCurrentMutex);
        if (sCurrent != nullptr)
            return;
        if (sStandIn != nullptr) {
            MakeCurrentLocked(sStandIn);
            return;
        }
    }
    sStandIn = new RTMidiOutput(nullptr); // becomes current
}

void RTMidiOutput::DestroyStandIn()
{
    std::lock_guard making(sStandInMutex);
    delete sStandIn; // its destructor drops it as the current output
    sStandIn = nullptr;
}
