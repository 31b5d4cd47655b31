// The plug-in's buses and its MIDI output: sixteen MIDI output buses of sixteen channels
// each, every outgoing message on the bus its record names.
//
// The conversion keeps the classic mapping of MIDI to VST3 events: notes become note
// events, everything else a legacy controller event whose pseudo controller numbers name
// the message kind. Two guards go beyond a plain table. A note-on with velocity 0 is a
// note-off in MIDI, and a VST3 receiver would take it for a silent note that never ends, so
// it leaves as a note-off. Data bytes above 127 are not MIDI; they are clamped to 127, so a
// velocity never exceeds 1.0 and a controller value never turns negative in its int8 field.
// A bus byte past the sixteenth bus names no bus the host knows and the message is dropped.
#include "plugin/KestrovaPlugin.h"

#include "platform/vst3/Events.h"
#include "plugin/RealTimeLimits.h"

// Bus n carries the channels 16 (n - 1) + 1 .. 16 n of the 256 the plug-in plays on.
const char* const kMidiOutputBusNames[16] = {
    "MIDI Out 1 (1-16)",     "MIDI Out 2 (17-32)",    "MIDI Out 3 (33-48)",
    "MIDI Out 4 (49-64)",    "MIDI Out 5 (65-80)",    "MIDI Out 6 (81-96)",
    "MIDI Out 7 (97-112)",   "MIDI Out 8 (113-128)",  "MIDI Out 9 (129-144)",
    "MIDI Out 10 (145-160)", "MIDI Out 11 (161-176)", "MIDI Out 12 (177-192)",
    "MIDI Out 13 (193-208)", "MIDI Out 14 (209-224)", "MIDI Out 15 (225-240)",
    "MIDI Out 16 (241-256)",
};

namespace {

uint8 DataByte(uint8 value)
{
    return value > 127 ? 127 : value;
}

void SetControllerEvent(vst3::Event& event, uint8 controller, uint8 channel, uint8 value,
                        uint8 value2)
{
    event.type = vst3::Event::kLegacyMIDICCOutEvent;
    event.midiCCOut.controlNumber = controller;
    event.midiCCOut.channel = int8(channel);
    event.midiCCOut.value = int8(value);
    event.midiCCOut.value2 = int8(value2);
}

} // namespace

bool MidiMessageToEvent(const vst3::ShortMidiMessage& message, vst3::Event& event)
{
    if (message.status < 0x80 || message.status >= 0xF0 || message.bus >= kMidiOutputBusCount)
        return false;
    event = vst3::Event{};
    event.busIndex = message.bus;
    event.sampleOffset = message.offset;
    event.ppqPosition = 0.0;
    event.flags = 0;
    const uint8 channel = message.status & 0x0F;
    const uint8 data1 = DataByte(message.data1);
    const uint8 data2 = DataByte(message.data2);
    switch (message.status & 0xF0) {
    case 0x90:
        if (data2 > 0) {
            event.type = vst3::Event::kNoteOnEvent;
            event.noteOn.channel = channel;
            event.noteOn.pitch = data1;
            event.noteOn.tuning = 0.0f;
            event.noteOn.velocity = float(data2) / 127.0f;
            event.noteOn.length = 0;
            event.noteOn.noteId = -1;
            return true;
        }
        [[fallthrough]];
    case 0x80:
        event.type = vst3::Event::kNoteOffEvent;
        event.noteOff.channel = channel;
        event.noteOff.pitch = data1;
        event.noteOff.velocity = float(data2) / 127.0f;
        event.noteOff.noteId = -1;
        event.noteOff.tuning = 0.0f;
        return true;
    case 0xA0:
        SetControllerEvent(event, vst3::LegacyMIDICCOutEvent::kCtrlPolyPressure, channel, data1,
                           data2);
        return true;
    case 0xB0:
        SetControllerEvent(event, data1, channel, data2, 0);
        return true;
    case 0xC0:
        SetControllerEvent(event, vst3::LegacyMIDICCOutEvent::kCtrlProgramChange, channel, data1,
                           0);
        return true;
    case 0xD0:
        SetControllerEvent(event, vst3::LegacyMIDICCOutEvent::kAfterTouch, channel, data1, data2);
        return true;
    default: { // 0xE0, pitch bend: the 14-bit value through the normalised form and back
        const int32 value = int32(data2) * 128 + int32(data1);
        const int32 bend = int32((value - 8192) * 8191.5 / 8192.0 + 8191.5);
        SetControllerEvent(event, vst3::LegacyMIDICCOutEvent::kPitchBend, channel,
                           uint8(bend & 0x7F), uint8((bend >> 7) & 0x7F));
        return true;
    }
    }
}

void KestrovaPlugin::SetupBuses()
{
    const vst3::PluginConfiguration& configuration = Configuration();
    vst3::ChannelIOConfig configs[8];
    const int32 configCount = vst3::ParseChannelIO(configuration.channelIO, configs, 8);
    const vst3::ChannelIOConfig* mostInputs = nullptr;
    const vst3::ChannelIOConfig* mostOutputs = nullptr;
    for (int32 i = 0; i < configCount; i++) {
        if (mostInputs == nullptr || configs[i].inputBuses > mostInputs->inputBuses)
            mostInputs = &configs[i];
        if (mostOutputs == nullptr || configs[i].outputBuses > mostOutputs->outputBuses)
            mostOutputs = &configs[i];
    }
    using vst3::BusInfo;
    for (int32 bus = 0; mostInputs != nullptr && bus < mostInputs->inputBuses; bus++) {
        AddAudioBus(vst3::kInput, bus == 0 ? "Input" : "Aux Input",
                    vst3::ArrangementForChannels(mostInputs->inputChannels[bus]),
                    bus == 0 ? vst3::kMain : vst3::kAux, bus == 0 ? BusInfo::kDefaultActive : 0);
    }
    const int32 outputBuses = mostOutputs != nullptr ? mostOutputs->outputBuses : 0;
    for (int32 bus = 0; bus < outputBuses; bus++) {
        AddAudioBus(vst3::kOutput, bus == 0 ? kAudioOutputBusName : "Aux Output",
                    vst3::ArrangementForChannels(mostOutputs->outputChannels[bus]),
                    bus == 0 ? vst3::kMain : vst3::kAux, bus == 0 ? BusInfo::kDefaultActive : 0);
    }
    if (configuration.pluginType == 2 && outputBuses == 0)
        AddAudioBus(vst3::kOutput, kDummyOutputBusName, vst3::kEmptyArrangement, vst3::kMain, 0);

    if (configuration.midiInput) {
        AddEventBus(vst3::kInput, kMidiInputBusName, kMidiChannelsPerBus, vst3::kMain,
                    BusInfo::kDefaultActive);
    }
    for (int32 bus = 0; bus < kMidiOutputBusCount; bus++) {
        if (bus == 0 && !configuration.midiOutput)
            continue;
        AddEventBus(vst3::kOutput, kMidiOutputBusNames[bus], kMidiChannelsPerBus, vst3::kMain,
                    BusInfo::kDefaultActive);
    }
}

void KestrovaPlugin::ProcessMidiOut(vst3::MidiOutputQueue& midiOut, vst3::SysExQueue& sysEx,
                                    vst3::IEventList* events, int32 frames)
{
    if (events != nullptr) {
        const int32 due = midiOut.CountDue(frames);
        for (int32 i = 0; i < due; i++) {
            vst3::Event event;
            if (MidiMessageToEvent(midiOut.At(i), event))
                events->addEvent(event); // a full host list drops it
        }
        const int32 dueSysEx = sysEx.CountDue(frames);
        for (int32 i = 0; i < dueSysEx; i++) {
            const vst3::SysExQueue::Message message = sysEx.At(i);
            vst3::Event event{};
            event.busIndex = 0;
            event.sampleOffset = message.offset;
            event.type = vst3::Event::kDataEvent;
            event.data.type = vst3::DataEvent::kMidiSysEx;
            event.data.size = uint32(message.length);
            event.data.bytes = message.bytes;
            events->addEvent(event);
        }
    }
    midiOut.Flush(frames);
    sysEx.Flush(frames);
}
