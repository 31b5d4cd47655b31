// HostRun.h — one run of kestrova-host: load, describe, play the transport, collect the
// plug-in's MIDI, write the file and the state, unload.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/HostOptions.h"
#include "tools/host/PluginSession.h"

// Blocks processed with the transport stopped before it starts and after it stops, as a
// workstation keeps calling a plug-in while idle.
constexpr int32 kIdleBlocks = 4;

struct HostRunResult {
    std::vector<CollectedEvent> events;
    std::vector<int32> eventsPerBus; // one count per MIDI output bus
    int64 playStartSample = 0;
    int64 playedSamples = 0;
    int64 blocks = 0;
    // The editor in a window (--display): its size once the clicks were handled, whether its
    // window carried the XEmbed information, and the clicks handled.
    bool editorInWindow = false;
    bool editorEmbedded = false;
    int32 editorWidth = 0;
    int32 editorHeight = 0;
    int32 clicksHandled = 0;
};

// Runs as the options say, printing to `out` (may be null). kOK, or kFailed with `error`.
int32 RunHost(const HostOptions& options, FILE* out, HostRunResult& result, std::string& error);

// Checks that a file can be made at each output path of the options (the MIDI file, the
// editor image, the state to save): its folder exists and the path is not a folder itself. A run
// checks them before it loads anything, so a bad path fails at once instead of after the whole run.
// kOK, or kFailed with `error` naming the path.
int32 CheckOutputPaths(const HostOptions& options, std::string& error);

// A number as the user gave it: the shortest text that reads back to the same value
// ("48000", "44100.5"), so a printed rate or tempo is never a rounded one.
std::string FormatNumber(double value);

// Whole files, for the state. kOK or kFailed.
int32 ReadWholeFile(const std::string& path, std::vector<uint8>& bytes);
int32 WriteWholeFile(const std::string& path, const std::vector<uint8>& bytes);
