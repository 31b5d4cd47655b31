// The FluidSynth player and the timed SoundFont queue.
//
// Settings: the installed FluidSynth (2.x) names its settings in full ("synth.gain", not
// two-letter keys) and checks ranges: a gain of 0 is allowed, a sample rate of 0 is not (its
// range starts at 8000), the channel and group counts have their own limits. Every value is
// therefore clamped into the range the library reports for it, and a setting the library does
// not know is skipped, so an older or newer FluidSynth never gets a value it refuses.
//
// FluidSynth logs to standard error by default; a plug-in inside a host keeps quiet, so the
// player installs a silent log function for every level when it first makes a synthesizer.
//
// The library is opened when the first player is made, not when the module loads: it brings
// in a large tree of audio and window libraries that a module loaded only to be scanned has
// no use for, and it is kept open for the rest of the process (the player lives as long), so
// unloading the module never unloads it under a running synthesizer. Without the library the
// player has no synthesizer, like one whose settings could not be made.
#include "plugin/playback/FluidSynthPlayer.h"

#include <atomic>
#include <cstring>
#include <fluidsynth.h>
#include <string>
#include <vector>

#include "platform/os/SharedLibrary.h"
#include "plugin/playback/RTMidiOutput.h"

namespace {

// The functions the player calls, looked up by name; the declarations of the installed
// header give their types.
struct FluidSynthLibrary {
#define KESTROVA_FLUID_FUNCTION(name) decltype(&::name) name = nullptr;
#define KESTROVA_FLUID_FUNCTIONS(F)                                                                \
    F(new_fluid_settings)                                                                          \
    F(delete_fluid_settings)                                                                       \
    F(fluid_set_log_function)                                                                      \
    F(fluid_settings_get_type)                                                                     \
    F(fluid_settings_getint_range)                                                                 \
    F(fluid_settings_getnum_range)                                                                 \
    F(fluid_settings_setint)                                                                       \
    F(fluid_settings_setnum)                                                                       \
    F(fluid_settings_setstr)                                                                       \
    F(fluid_settings_getint)                                                                       \
    F(fluid_settings_getnum)                                                                       \
    F(new_fluid_synth)                                                                             \
    F(delete_fluid_synth)                                                                          \
    F(fluid_synth_count_midi_channels)                                                             \
    F(fluid_synth_sfload)                                                                          \
    F(fluid_synth_sfunload)                                                                        \
    F(fluid_synth_get_sfont_by_id)                                                                 \
    F(fluid_synth_get_bank_offset)                                                                 \
    F(fluid_sfont_get_preset)                                                                      \
    F(fluid_synth_program_select)                                                                  \
    F(fluid_synth_get_program)
    KESTROVA_FLUID_FUNCTIONS(KESTROVA_FLUID_FUNCTION)
#undef KESTROVA_FLUID_FUNCTION
    bool loaded = false;
};

// Opens the library once (later calls return the same answer); null when it is missing or
// lacks a function. Callers are the player's constructor, under the accessor's mutex.
const FluidSynthLibrary* OpenFluidSynth()
{
    static std::mutex sMutex;
    static FluidSynthLibrary sLibrary;
    static bool sTried = false;
    std::lock_guard guard(sMutex);
    if (!sTried) {
        sTried = true;
        void* handle = os::OpenSharedLibrary({"libfluidsynth.so.3", "libfluidsynth.so"});
        if (handle != nullptr) {
            bool complete = true;
#define KESTROVA_FLUID_LOOKUP(name)                                                                \
    complete = os::LookUpFunction(handle, #name, sLibrary.name) && complete;
            KESTROVA_FLUID_FUNCTIONS(KESTROVA_FLUID_LOOKUP)
#undef KESTROVA_FLUID_LOOKUP
            sLibrary.loaded = complete;
        }
    }
    return sLibrary.loaded ? &sLibrary : nullptr;
}

std::atomic<FluidSynthPlayer*> sShared{nullptr};
constinit SynthTimedQueue sQueue;

void SilentLog(int, const char*, void*) {}

void SetIntegerClamped(const FluidSynthLibrary& fs, fluid_settings_t* settings, const char* name,
                       int32 value)
{
    if (fs.fluid_settings_get_type(settings, name) != FLUID_INT_TYPE)
        return;
    int low = 0;
    int high = 0;
    if (fs.fluid_settings_getint_range(settings, name, &low, &high) == FLUID_OK) {
        if (value < low)
            value = low;
        if (value > high)
            value = high;
    }
    fs.fluid_settings_setint(settings, name, value);
}

void SetNumberClamped(const FluidSynthLibrary& fs, fluid_settings_t* settings, const char* name,
                      double value)
{
    if (fs.fluid_settings_get_type(settings, name) != FLUID_NUM_TYPE)
        return;
    double low = 0.0;
    double high = 0.0;
    if (fs.fluid_settings_getnum_range(settings, name, &low, &high) == FLUID_OK) {
        if (value < low)
            value = low;
        if (value > high)
            value = high;
    }
    fs.fluid_settings_setnum(settings, name, value);
}

// Reverb and chorus are switched by integer settings in FluidSynth 2 (string "yes"/"no" in
// the oldest builds); either way off.
void SwitchOff(const FluidSynthLibrary& fs, fluid_settings_t* settings, const char* name)
{
    const int type = fs.fluid_settings_get_type(settings, name);
    if (type == FLUID_INT_TYPE)
        fs.fluid_settings_setint(settings, name, 0);
    else if (type == FLUID_STR_TYPE)
        fs.fluid_settings_setstr(settings, name, "no");
}

SoundFontPlayer* MakeFluidSynthPlayer()
{
    FluidSynthPlayer* player = new FluidSynthPlayer(RTMidiOutput::CurrentSampleRate());
    sShared.store(player, std::memory_order_release);
    return player; // the accessor owns it from here on
}

} // namespace

struct FluidSynthPlayer::Entry {
    int32 id;
    std::string path;
    int32 references;
};

struct FluidSynthPlayer::Synth {
    const FluidSynthLibrary* fs = nullptr; // null: the library is missing
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::vector<Entry> fonts; // in loading order
};

FluidSynthPlayer::FluidSynthPlayer(int32 sampleRate) : fSynth(std::make_unique<Synth>())
{
    fSynth->fs = OpenFluidSynth();
    if (fSynth->fs == nullptr)
        return;
    const FluidSynthLibrary& fs = *fSynth->fs;
    fSynth->settings = fs.new_fluid_settings();
    if (fSynth->settings == nullptr)
        return;
    for (int level = 0; level < LAST_LOG_LEVEL; level++)
        fs.fluid_set_log_function(level, SilentLog, nullptr);
    fluid_settings_t* settings = fSynth->settings;
    SwitchOff(fs, settings, "synth.reverb.active");
    SwitchOff(fs, settings, "synth.chorus.active");
    SetNumberClamped(fs, settings, "synth.gain", 0.0);
    SetNumberClamped(fs, settings, "synth.sample-rate",
                     sampleRate > 0 ? double(sampleRate)
                                    : double(RTMidiOutput::kDefaultSampleRate));
    SetIntegerClamped(fs, settings, "synth.midi-channels", kPlayerChannels);
    SetIntegerClamped(fs, settings, "synth.audio-channels", 64);
    SetIntegerClamped(fs, settings, "synth.audio-groups", 64);
    fSynth->synth = fs.new_fluid_synth(settings);
}

FluidSynthPlayer::~FluidSynthPlayer()
{
    if (sShared.load(std::memory_order_acquire) == this)
        sShared.store(nullptr, std::memory_order_release);
    if (fSynth->synth != nullptr)
        fSynth->fs->delete_fluid_synth(fSynth->synth);
    if (fSynth->settings != nullptr)
        fSynth->fs->delete_fluid_settings(fSynth->settings);
}

FluidSynthPlayer* FluidSynthPlayer::Shared()
{
    return sShared.load(std::memory_order_acquire);
}

bool FluidSynthPlayer::HasSynthesizer() const
{
    return fSynth->synth != nullptr;
}

int32 FluidSynthPlayer::MidiChannelCount() const
{
    return fSynth->synth != nullptr ? fSynth->fs->fluid_synth_count_midi_channels(fSynth->synth)
                                    : 0;
}

int32 FluidSynthPlayer::LoadSoundFont(const char* path)
{
    std::lock_guard guard(fMutex);
    if (path != nullptr) {
        for (Entry& entry : fSynth->fonts) {
            if (entry.path == path) {
                entry.references++;
                return entry.id;
            }
        }
    }
    if (path == nullptr || fSynth->synth == nullptr)
        return -1;
    const int id = fSynth->fs->fluid_synth_sfload(fSynth->synth, path, 0);
    if (id == FLUID_FAILED)
        return -1;
    fSynth->fonts.push_back(Entry{int32(id), std::string(path), 1});
    return int32(id);
}

void FluidSynthPlayer::UnloadSoundFont(int32 id)
{
    std::lock_guard guard(fMutex);
    std::vector<Entry>& fonts = fSynth->fonts;
    for (size_t i = 0; i < fonts.size(); i++) {
        if (fonts[i].id != id)
            continue;
        if (--fonts[i].references <= 0) {
            if (fSynth->synth != nullptr)
                fSynth->fs->fluid_synth_sfunload(fSynth->synth, id, 0);
            fonts.erase(fonts.begin() + std::ptrdiff_t(i));
        }
        return;
    }
}

void FluidSynthPlayer::SelectProgram(int32 id, int32 program, int32 bank, int32 channel)
{
    std::lock_guard guard(fMutex);
    fluid_synth_t* synth = fSynth->synth;
    if (synth == nullptr || channel < 0 || channel >= kPlayerChannels ||
        channel >= fSynth->fs->fluid_synth_count_midi_channels(synth))
        return;
    fluid_sfont_t* font = fSynth->fs->fluid_synth_get_sfont_by_id(synth, id);
    if (font == nullptr)
        return;
    const int fontBank = bank - fSynth->fs->fluid_synth_get_bank_offset(synth, id);
    if (fSynth->fs->fluid_sfont_get_preset(font, fontBank, program) == nullptr)
        return;
    fSynth->fs->fluid_synth_program_select(synth, channel, id, bank, program);
}

bool FluidSynthPlayer::ChannelProgram(int32 channel, int32* fontID, int32* bank,
                                      int32* program) const
{
    std::lock_guard guard(fMutex);
    fluid_synth_t* synth = fSynth->synth;
    if (synth == nullptr || channel < 0 ||
        channel >= fSynth->fs->fluid_synth_count_midi_channels(synth))
        return false;
    int font = 0;
    int bankNumber = 0;
    int presetNumber = 0;
    if (fSynth->fs->fluid_synth_get_program(synth, channel, &font, &bankNumber, &presetNumber) !=
        FLUID_OK)
        return false;
    *fontID = font;
    *bank = bankNumber;
    *program = presetNumber;
    return true;
}

bool FluidSynthPlayer::IntegerSetting(const char* name, int32* value) const
{
    int result = 0;
    if (fSynth->settings == nullptr ||
        fSynth->fs->fluid_settings_getint(fSynth->settings, name, &result) != FLUID_OK)
        return false;
    *value = result;
    return true;
}

bool FluidSynthPlayer::NumberSetting(const char* name, double* value) const
{
    double result = 0.0;
    if (fSynth->settings == nullptr ||
        fSynth->fs->fluid_settings_getnum(fSynth->settings, name, &result) != FLUID_OK)
        return false;
    *value = result;
    return true;
}

int32 FluidSynthPlayer::LoadedFontCount() const
{
    std::lock_guard guard(fMutex);
    return int32(fSynth->fonts.size());
}

void RegisterFluidSynthPlayer()
{
    SetSoundFontPlayerFactory(MakeFluidSynthPlayer);
}

// ---- the timed queue ----

bool SynthTimedQueue::Insert(const SynthTimedEvent& event)
{
    std::unique_lock guard(fMutex, std::try_to_lock);
    if (!guard.owns_lock()) {
        fRefused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (fCount == kSynthQueueCapacity) {
        fRead = (fRead + 1) % kSynthQueueCapacity;
        fCount--;
        fDiscarded++;
    }
    // After every event at or before the new time (unsigned), moving the later ones on.
    int32 at = fCount;
    while (at > 0 && fRing[(fRead + at - 1) % kSynthQueueCapacity].time > event.time) {
        fRing[(fRead + at) % kSynthQueueCapacity] = fRing[(fRead + at - 1) % kSynthQueueCapacity];
        at--;
    }
    fRing[(fRead + at) % kSynthQueueCapacity] = event;
    fCount++;
    return true;
}

int32 SynthTimedQueue::Count()
{
    std::lock_guard guard(fMutex);
    return fCount;
}

bool SynthTimedQueue::EventAt(int32 index, SynthTimedEvent* event)
{
    std::lock_guard guard(fMutex);
    if (index < 0 || index >= fCount)
        return false;
    *event = fRing[(fRead + index) % kSynthQueueCapacity];
    return true;
}

int64 SynthTimedQueue::DiscardedCount()
{
    std::lock_guard guard(fMutex);
    return fDiscarded;
}

int64 SynthTimedQueue::RefusedCount()
{
    return fRefused.load(std::memory_order_relaxed);
}

void SynthTimedQueue::Clear()
{
    std::lock_guard guard(fMutex);
    fRead = 0;
    fCount = 0;
    fDiscarded = 0;
    fRefused.store(0, std::memory_order_relaxed);
}

SynthTimedQueue& SharedSynthQueue()
{
    return sQueue;
}

bool SynthQueueTimedEvent(const FluidSynthPlayer* player, uint32 time, uint8 status, uint8 channel,
                          uint8 data1, uint8 data2)
{
    if (player == nullptr || !player->HasSynthesizer())
        return false;
    return sQueue.Insert(SynthTimedEvent{time, status, channel, data1, data2});
}
