// The run's events as a MIDI file. Events arrive in the order of their blocks; within a bus
// they are put in time order (stable, so events of one sample keep the order the plug-in
// gave them) before they are written, since a track's ticks may never go back.
#include "tools/host/MidiExport.h"

#include <algorithm>
#include <cmath>

#include "framework/Status.h"
#include "platform/smf/SmfWriter.h"
#include "tools/host/HostOutputFile.h"

using namespace vst3;

namespace {

// Maps a 0..1 value to 0..127 by scaling and rounding to nearest: 0.5 gives 63.5 + 0.5 = 64. The
// negated comparison sends NaN to 0 along with zero and negatives, and anything above 1 stops at
// 127, so the cast never sees a value outside the byte's range.
uint8 ToDataByte(float normalized)
{
    if (!(normalized > 0.0f))
        return 0;
    const float scaled = normalized * 127.0f + 0.5f;
    return scaled >= 127.0f ? 127 : uint8(scaled);
}

// Clears bit 7, since a set top bit would mark a status byte in MIDI. A negative value wraps
// rather than clamps: -1 becomes 127.
uint8 Low7(int8 value)
{
    return uint8(value) & 0x7F;
}

// The state both callbacks receive through `user`. The tracks hold pointers into the caller's
// event vector, so that vector must stay unchanged until WriteSmf returns.
struct ExportJob {
    const MidiExportSettings* settings;
    std::vector<std::vector<const CollectedEvent*>> tracks; // per bus, in time order
    std::vector<uint8>* bytes;
};

// Fills one track: index 0 is the conductor, and index n takes the name and events of bus n - 1.
int32 WriteTrack(void* user, int32 index, SmfTrackWriter& track)
{
    auto* job = static_cast<ExportJob*>(user);
    const MidiExportSettings& settings = *job->settings;
    // The end of the played time, not the last event, ends every track: a run of eight bars
    // reads as eight bars long however early its last event came.
    track.SetEndTick(SampleToTick(settings.endSample, settings));
    if (index == 0) {
        track.TrackName(0, "Kestrova");
        // Microseconds per quarter note: 120 BPM gives 500000. The tempo event has 24 bits for it,
        // so tempos below about 3.58 BPM are held at 0xFFFFFF.
        const double micros = 60000000.0 / settings.tempo;
        track.Tempo(0, uint32(std::lround(micros > 0xFFFFFF ? 0xFFFFFF : micros)));
        track.TimeSignature(0, uint8(settings.numerator), uint8(settings.denominator));
        return kOK;
    }
    const int32 bus = index - 1;
    track.TrackName(0, settings.busNames[size_t(bus)].c_str());
    for (const CollectedEvent* collected : job->tracks[size_t(bus)]) {
        const uint32 tick = SampleToTick(collected->sampleTime, settings);
        uint8 status = 0;
        uint8 data1 = 0;
        uint8 data2 = 0;
        // System exclusive has no status and data bytes to return, so EventToMidi refuses it and
        // its bytes come from the collected event's sysEx. Other refused events are dropped.
        if (EventToMidi(collected->event, status, data1, data2))
            track.ChannelEvent(tick, status, data1, data2);
        else if (collected->event.type == Event::kDataEvent && !collected->sysEx.empty())
            track.SysExEvent(tick, collected->sysEx.data(), int32(collected->sysEx.size()));
    }
    return kOK;
}

int32 WriteBytes(void* user, const void* bytes, int32 count)
{
    auto* job = static_cast<ExportJob*>(user);
    const auto* first = static_cast<const uint8*>(bytes);
    job->bytes->insert(job->bytes->end(), first, first + count);
    return kOK;
}

} // namespace

bool EventToMidi(const Event& event, uint8& status, uint8& data1, uint8& data2)
{
    switch (event.type) {
    case Event::kNoteOnEvent: {
        status = uint8(0x90 | (event.noteOn.channel & 0x0F));
        data1 = uint8(event.noteOn.pitch & 0x7F);
        data2 = ToDataByte(event.noteOn.velocity);
        if (data2 == 0)
            data2 = 1; // a note-on it is, however soft: velocity 0 would end the note
        return true;
    }
    case Event::kNoteOffEvent:
        status = uint8(0x80 | (event.noteOff.channel & 0x0F));
        data1 = uint8(event.noteOff.pitch & 0x7F);
        data2 = ToDataByte(event.noteOff.velocity);
        return true;
    case Event::kPolyPressureEvent:
        status = uint8(0xA0 | (event.polyPressure.channel & 0x0F));
        data1 = uint8(event.polyPressure.pitch & 0x7F);
        data2 = ToDataByte(event.polyPressure.pressure);
        return true;
    case Event::kLegacyMIDICCOutEvent: {
        const LegacyMIDICCOutEvent& cc = event.midiCCOut;
        const uint8 channel = uint8(cc.channel) & 0x0F;
        // The default layout suits the kinds that use value first: pitch bend sends its low seven
        // bits, then its high seven, and poly pressure the key, then the pressure.
        data1 = Low7(cc.value);
        data2 = Low7(cc.value2);
        // Below 128 the number is itself the controller, so it moves into data1 and value into
        // data2; the special kinds lie above that range.
        if (cc.controlNumber < 128) {
            status = uint8(0xB0 | channel);
            data1 = cc.controlNumber;
            data2 = Low7(cc.value);
        } else if (cc.controlNumber == LegacyMIDICCOutEvent::kAfterTouch) {
            status = uint8(0xD0 | channel);
        } else if (cc.controlNumber == LegacyMIDICCOutEvent::kPitchBend) {
            status = uint8(0xE0 | channel);
        } else if (cc.controlNumber == LegacyMIDICCOutEvent::kCtrlProgramChange) {
            status = uint8(0xC0 | channel);
        } else if (cc.controlNumber == LegacyMIDICCOutEvent::kCtrlPolyPressure) {
            status = uint8(0xA0 | channel);
        } else {
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

uint32 SampleToTick(int64 sample, const MidiExportSettings& settings)
{
    if (sample <= settings.startSample || !(settings.sampleRate > 0.0))
        return 0;
    // At 120 BPM and 48000 Hz, 24000 samples past the start are one quarter note, or tick 960 at
    // the default division. Each tick is computed from the start sample, so rounding errors do not
    // add up.
    const double quarters =
        double(sample - settings.startSample) * settings.tempo / (60.0 * settings.sampleRate);
    const double tick = std::floor(quarters * settings.division + 0.5);
    // The limit is tested while still a double, because converting an out-of-range double to
    // uint32 is undefined.
    return tick >= double(SmfTrackWriter::kMaxTick) ? SmfTrackWriter::kMaxTick : uint32(tick);
}

int32 BuildMidiExport(const std::vector<CollectedEvent>& events, const MidiExportSettings& settings,
                      std::vector<uint8>& bytes)
{
    bytes.clear();
    ExportJob job{&settings,
                  std::vector<std::vector<const CollectedEvent*>>(settings.busNames.size()),
                  &bytes};
    for (const CollectedEvent& collected : events) {
        // Events of a bus without a name have no track and are left out.
        if (collected.bus >= 0 && size_t(collected.bus) < job.tracks.size())
            job.tracks[size_t(collected.bus)].push_back(&collected);
    }
    for (std::vector<const CollectedEvent*>& track : job.tracks) {
        std::stable_sort(track.begin(), track.end(),
                         [](const CollectedEvent* a, const CollectedEvent* b) {
                             return a->sampleTime < b->sampleTime;
                         });
    }
    SmfWriteCallbacks callbacks;
    callbacks.user = &job;
    callbacks.writeTrack = WriteTrack;
    callbacks.writeBytes = WriteBytes;
    // The extra track is the conductor, so a run without buses still gives a one-track file.
    if (WriteSmf(1, int32(settings.busNames.size()) + 1, settings.division, callbacks) != kOK) {
        // WriteBytes may already have appended part of the file.
        bytes.clear();
        return kFailed;
    }
    return kOK;
}

int32 WriteMidiExport(const std::string& path, const std::vector<CollectedEvent>& events,
                      const MidiExportSettings& settings, std::string& error)
{
    std::vector<uint8> bytes;
    // The whole file is built in memory first, so a failed build returns before the path is
    // opened.
    if (BuildMidiExport(events, settings, bytes) != kOK) {
        error = "cannot write " + path;
        return kFailed;
    }
    HostOutputFile file;
    if (file.Open(path, "MIDI file", error) != kOK)
        return kFailed;
    return file.Write(bytes, error);
}
