// HostOptions.h — kestrova-host's command line.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"

// A pointer click of --click, in the editor's coordinates (pixels from its top-left corner).
struct HostClick {
    int32 x;
    int32 y;
};

// The largest coordinate a click may name: an X window is at most 32767 pixels wide.
constexpr int32 kLargestClickCoordinate = 32766;

struct HostOptions {
    std::string bundle;   // the .vst3 folder to load
    double tempo = 120.0; // beats per minute
    int32 numerator = 4;
    int32 denominator = 4;
    int32 startBar = 1;     // bars count from 1
    int32 loopStartBar = 0; // the loop runs from the start of this bar...
    int32 loopEndBar = 0;   // ...to the start of this one; 0 0: no loop
    int32 blockSize = 512;
    // The host's first playing cycle split as some workstations split it: one block of this
    // many frames ending at the start, then the rest of that cycle from the start, then whole
    // blocks. 0: none.
    int32 preroll = 0;
    int32 ppqGrid = 0; // the musical position is reported rounded to 1/ppqGrid quarter; 0 exact
    double sampleRate = 48000.0;
    int32 bars = 8; // bars of playing time to run
    std::string midiFile = "kestrova-host.mid";
    std::string saveState;         // empty: not saved
    std::string loadState;         // empty: not loaded
    std::string screenshot;        // empty: none; else the editor's image as a PNG file
    bool noEditor = false;         // play without ever opening the editor (it then sends nothing)
    bool display = false;          // the editor in an X11 window on $DISPLAY instead of offscreen
    std::vector<HostClick> clicks; // in the order given; only with display
    // With display: after the clicks, the editor served for up to this many seconds or until
    // the host's window is asked to close, for a program outside to drive it. 0: no hold.
    int32 holdSeconds = 0;
    // With loadState: the controller is handed the stream the component read, at its end, as
    // some workstations hand it on (Qtractor), instead of a stream of its own.
    bool unrewoundState = false;
    bool listEvents = false;
    bool help = false;
};

// Reads argv[1..argc-1] into `options` (which keeps its defaults for what is not given).
// kOK, or kFailed with `error` naming the bad argument. "--help" sets help and ends parsing.
// Numbers are plain decimals: no blanks, no hexadecimal, no exponent. Options that take no
// value refuse one ("--display=1"); --click and --hold need --display, and none of them goes
// with --no-editor.
int32 ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// kOK when a MIDI file can hold `tempo` (from about 3.58 beats per minute up), else kFailed
// with `error` saying so.
int32 CheckHostTempo(double tempo, std::string& error);

// The usage text.
const char* HostUsage();
