// What the plug-in tests share.
#include "tests/plugin/PluginTestHarness.h"

#include <cstdlib>
#include <filesystem>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "platform/vst3/MemoryStream.h"
#include "plugin/KestrovaContext.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostTransport.h"
#include "tools/host/PluginSession.h"

using namespace vst3;

namespace {

// Every plug-in object of this program finds (and makes) its data folder in a temporary
// folder of the program's own, never in the home of whoever runs the tests; a module the
// program loads reads the same environment. Set before any test runs, removed at exit.
std::string sDataHome;

void RemoveDataHome()
{
    std::error_code error;
    std::filesystem::remove_all(sDataHome, error);
}

const bool sDataHomeSet = [] {
    char pattern[] = "/tmp/kestrova-plugin-tests-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    sDataHome = pattern;
    setenv("XDG_DATA_HOME", pattern, 1);
    std::atexit(RemoveDataHome);
    return true;
}();

} // namespace

namespace plugin_test {

OwnDataHome::OwnDataHome()
{
    char folder[] = "/tmp/kestrova-home-XXXXXX";
    if (mkdtemp(folder) != nullptr)
        fFolder = folder;
    const char* home = std::getenv("XDG_DATA_HOME");
    fSaved = home != nullptr ? home : "";
    setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
}

OwnDataHome::~OwnDataHome()
{
    setenv("XDG_DATA_HOME", fSaved.c_str(), 1);
    std::error_code error;
    std::filesystem::remove_all(fFolder, error);
}

std::string KestrovaBundle()
{
    return KESTROVA_BUNDLE;
}

std::string ProbeBundle()
{
    return KESTROVA_PROBE_BUNDLE;
}

TestBlock::TestBlock(int32 frames, int32 channels)
{
    for (int32 c = 0; c < channels; c++)
        fSamples.emplace_back(size_t(frames > 0 ? frames : 1), 0.25f);
    for (std::vector<float>& samples : fSamples)
        fPointers.push_back(samples.data());
    fBus.numChannels = channels;
    fBus.channelBuffers32 = fPointers.empty() ? nullptr : fPointers.data();
    fData.processMode = kRealtime;
    fData.symbolicSampleSize = kSample32;
    fData.numSamples = frames;
    fData.numOutputs = 1;
    fData.outputs = &fBus;
}

bool TestBlock::IsSilent() const
{
    for (const std::vector<float>& samples : fSamples) {
        for (size_t i = 0; i < size_t(fData.numSamples) && i < samples.size(); i++) {
            if (samples[i] != 0.0f)
                return false;
        }
    }
    return true;
}

Event NoteOn(int32 offset, int16 channel, int16 pitch, float velocity)
{
    Event event{};
    event.sampleOffset = offset;
    event.type = Event::kNoteOnEvent;
    event.noteOn.channel = channel;
    event.noteOn.pitch = pitch;
    event.noteOn.velocity = velocity;
    event.noteOn.noteId = -1;
    return event;
}

Event NoteOff(int32 offset, int16 channel, int16 pitch, float velocity)
{
    Event event{};
    event.sampleOffset = offset;
    event.type = Event::kNoteOffEvent;
    event.noteOff.channel = channel;
    event.noteOff.pitch = pitch;
    event.noteOff.velocity = velocity;
    event.noteOff.noteId = -1;
    return event;
}

ProcessContext PlayingContext(double ppq, double tempo, double sampleRate)
{
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                    ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kBarPositionValid;
    context.sampleRate = sampleRate;
    context.projectTimeMusic = ppq;
    context.projectTimeSamples = int64(ppq * 60.0 / tempo * sampleRate);
    context.barPositionMusic = 0.0;
    context.tempo = tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    return context;
}

std::vector<uint8> ComponentState(IComponent* component)
{
    MemoryStream stream;
    if (component->getState(&stream) != kResultOk)
        return {};
    return stream.Bytes();
}

tresult SetComponentState(IComponent* component, const std::vector<uint8>& bytes)
{
    MemoryStream stream(bytes.data(), int64(bytes.size()));
    return component->setState(&stream);
}

namespace {

void AddInt32(std::vector<uint8>& bytes, int32 value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(uint8(uint32(value) >> (8 * i)));
}

} // namespace

std::vector<uint8> DefaultDocument()
{
    auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
    PBuffer blob;
    document->SaveState(&blob);
    document->Release();
    return std::vector<uint8>(blob.Data(), blob.Data() + blob.Position());
}

std::vector<uint8> StateStream(int32 width, int32 height, int32 x, int32 y,
                               const std::vector<uint8>& unitState, int32 bypass)
{
    std::vector<uint8> bytes = {'2', 'r', 'v', 'K'};
    AddInt32(bytes, width);
    AddInt32(bytes, height);
    AddInt32(bytes, x);
    AddInt32(bytes, y);
    AddInt32(bytes, int32(unitState.size()));
    bytes.insert(bytes.end(), unitState.begin(), unitState.end());
    if (bypass >= 0)
        AddInt32(bytes, bypass);
    return bytes;
}

int32 Int32At(const std::vector<uint8>& bytes, size_t offset)
{
    if (offset + 4 > bytes.size())
        return 0;
    return int32(uint32(bytes[offset]) | uint32(bytes[offset + 1]) << 8 |
                 uint32(bytes[offset + 2]) << 16 | uint32(bytes[offset + 3]) << 24);
}

std::string OpenStoppedWithEditor(PluginSession& session, HostEditor& editor)
{
    if (session.Open(KestrovaBundle()) != kOK || session.Start(48000.0, 512) != kOK)
        return session.Error();
    std::string error;
    if (editor.Open(session.Controller(), error) != kOK)
        return error.empty() ? "the editor did not open" : error;
    TransportSettings settings;
    HostTransport transport(settings);
    for (int32 block = 0; block < 8; block++) {
        const vst3::ProcessContext context = transport.NextBlock(512, false);
        session.Process(512, &context, nullptr);
    }
    editor.Settle();
    return "";
}

} // namespace plugin_test
