// SongHost.h — what the song model needs of the layers above it: the host's tempo and
// signature, the output sample rate, the SoundFont channel gains, the part colours, the row
// height of the track views and the default track controllers.
//
// The plug-in core, the UI core and the variations sit above this folder, so they fill a
// SongHostServices table at start-up (as the databases fill music/MusicLookup.h). Until
// then, and in tests that register nothing, the fallbacks below answer: no host tempo (0),
// no host signature (0), 48000 Hz, no gain table, a grey for every colour, a row height of
// 10 and controllers that carry only their name.
//
// Threads: register once at start-up before any song exists; the host values themselves
// are atomics the host-processing step may write on the audio thread while any thread reads.
#pragma once

#include "framework/Types.h"

class PhraseController;

struct SongHostServices {
    // The SoundFont player's gain of one of its channels (0-63).
    void (*setChannelGain)(int32 channel, float gain) = nullptr;
    // An OKLCH colour (lightness 0-1, chroma, hue in degrees, alpha 0-1) as ARGB.
    uint32 (*oklchToARGB)(float lightness, float chroma, float hue, float alpha) = nullptr;
    // The scaled font size for a factor (the row height of a track).
    int32 (*scaledFontSize)(float factor) = nullptr;
    // Sets `controller` up as the registered variation `name` ("Expression", "Audio Gain");
    // false when there is none.
    bool (*initTrackController)(const char* name, PhraseController& controller) = nullptr;
};

// Replaces the whole table; entries left null fall back as above.
void SetSongHostServices(const SongHostServices& services);
const SongHostServices& GetSongHostServices();

// The host's transport values, written by the host-processing step (any thread, lock-free).
// The signature is packed as the fragments pack it: numerator in the low byte, denominator
// in the high byte; 0 until the host reports one.
void SetHostTempo(float beatsPerMinute);
float HostTempo();
void SetHostSignature(int16 packed);
int16 HostSignature();
void SetOutputSampleRate(int32 rate); // rates below 1 are ignored
int32 OutputSampleRate();             // 48000 until the host reports its own

// The tempo a division may use: `tempo` when it is a number of at least 1 beat per minute,
// else 120. A host that has not sent its first block reports 0.
float UsableTempo(float tempo);

// The service calls with their fallbacks.
void SetSoundFontChannelGain(int32 channel, float gain); // channels outside 0-63: nothing
uint32 OklchToARGB(float lightness, float chroma, float hue, float alpha);
int32 ScaledFontSize(float factor);
void InitTrackController(const char* name, PhraseController& controller);
