// The song model's table of services from the layers above, and the host's transport
// values. The values are atomics because the host-processing step writes them on the audio
// thread while the editing thread lays out songs; relaxed order is enough, each is read as
// one value.
#include "song/SongHost.h"

#include <atomic>
#include <cmath>

#include "phrase/PhraseController.h"

namespace {

SongHostServices sServices;
std::atomic<float> sHostTempo{0.0f};
std::atomic<int16> sHostSignature{0};
std::atomic<int32> sOutputSampleRate{48000};

constexpr uint32 kFallbackColour = 0xFF808080;
constexpr int32 kFallbackRowHeight = 10;
constexpr float kFallbackTempo = 120.0f;

} // namespace

void SetSongHostServices(const SongHostServices& services)
{
    sServices = services;
}

const SongHostServices& GetSongHostServices()
{
    return sServices;
}

void SetHostTempo(float beatsPerMinute)
{
    sHostTempo.store(beatsPerMinute, std::memory_order_relaxed);
}

float HostTempo()
{
    return sHostTempo.load(std::memory_order_relaxed);
}

void SetHostSignature(int16 packed)
{
    sHostSignature.store(packed, std::memory_order_relaxed);
}

int16 HostSignature()
{
    return sHostSignature.load(std::memory_order_relaxed);
}

void SetOutputSampleRate(int32 rate)
{
    if (rate >= 1)
        sOutputSampleRate.store(rate, std::memory_order_relaxed);
}

int32 OutputSampleRate()
{
    return sOutputSampleRate.load(std::memory_order_relaxed);
}

float UsableTempo(float tempo)
{
    return std::isfinite(tempo) && tempo >= 1.0f ? tempo : kFallbackTempo;
}

void SetSoundFontChannelGain(int32 channel, float gain)
{
    if (channel < 0 || channel > 63 || sServices.setChannelGain == nullptr)
        return;
    sServices.setChannelGain(channel, gain);
}

uint32 OklchToARGB(float lightness, float chroma, float hue, float alpha)
{
    if (sServices.oklchToARGB == nullptr)
        return kFallbackColour;
    return sServices.oklchToARGB(lightness, chroma, hue, alpha);
}

int32 ScaledFontSize(float factor)
{
    if (sServices.scaledFontSize == nullptr)
        return kFallbackRowHeight;
    return sServices.scaledFontSize(factor);
}

void InitTrackController(const char* name, PhraseController& controller)
{
    if (sServices.initTrackController != nullptr && sServices.initTrackController(name, controller))
        return;
    controller.name = name;
}
