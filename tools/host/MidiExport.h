// MidiExport.h — what a plug-in sent during a run, as a Standard MIDI File: format 1, a
// conductor track with the tempo and meter, then one track per MIDI output bus.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/PluginSession.h"

struct MidiExportSettings {
    double tempo = 120.0;
    int32 numerator = 4;
    int32 denominator = 4;
    double sampleRate = 48000.0;
    int64 startSample = 0;             // the sample that becomes tick 0
    int64 endSample = 0;               // every track lasts to here (the end of the played time)
    int32 division = 960;              // ticks per quarter note
    std::vector<std::string> busNames; // one track per name, in bus order
};

// The MIDI bytes of one event: a channel message into `status`, `data1`, `data2`; false for
// events without one (system exclusive travels separately, unknown kinds are skipped).
bool EventToMidi(const vst3::Event& event, uint8& status, uint8& data1, uint8& data2);

// The tick of a sample time: counted at the constant tempo from `startSample`; earlier
// samples give tick 0.
uint32 SampleToTick(int64 sample, const MidiExportSettings& settings);

// The file's bytes into `bytes` (replaced). kOK, or kFailed with `bytes` empty.
int32 BuildMidiExport(const std::vector<CollectedEvent>& events, const MidiExportSettings& settings,
                      std::vector<uint8>& bytes);
// Writes the file. kOK, or kFailed with `error` naming the file.
int32 WriteMidiExport(const std::string& path, const std::vector<CollectedEvent>& events,
                      const MidiExportSettings& settings, std::string& error);
