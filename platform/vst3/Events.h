// Events.h — the events of an event bus (Event and the records in its union) and the list
// the host hands over for each block (IEventList).
//
// Event is 48 bytes: a 24-byte header, then the union at offset 24, its largest member 24
// bytes. Pointers inside events (data bytes, texts) belong to the list and stay valid only
// for the block.
#pragma once

#include <cstddef>

#include "platform/vst3/Base.h"

namespace vst3 {

struct NoteOnEvent {
    int16 channel;
    int16 pitch;    // 0..127
    float tuning;   // cents
    float velocity; // 0..1
    int32 length;   // samples; 0 when unknown
    int32 noteId;   // -1 when the host gives none
};
static_assert(sizeof(NoteOnEvent) == 20);

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16);

struct DataEvent {
    static constexpr uint32 kMidiSysEx = 0; // type: bytes from F0 to F7

    uint32 size;
    uint32 type;
    const uint8* bytes;
};
static_assert(sizeof(DataEvent) == 16);

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure; // 0..1
    int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12);

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ChordEvent) == 16);

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};
static_assert(sizeof(ScaleEvent) == 16);

struct NoteExpressionValueEvent {
    uint32 typeId;
    int32 noteId;
    double value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16);

struct NoteExpressionIntValueEvent {
    uint32 typeId;
    int32 noteId;
    uint64 value;
};
static_assert(sizeof(NoteExpressionIntValueEvent) == 16);

struct NoteExpressionTextEvent {
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};
static_assert(sizeof(NoteExpressionTextEvent) == 24);

// A MIDI message without a VST3 event of its own, sent by the processor. controlNumber is a
// controller number 0..127 or one of the pseudo controllers below; value and value2 are the
// message's data bytes as that kind defines them.
struct LegacyMIDICCOutEvent {
    static constexpr uint8 kAfterTouch = 128;        // channel pressure: value
    static constexpr uint8 kPitchBend = 129;         // value = low 7 bits, value2 = high 7
    static constexpr uint8 kCtrlProgramChange = 130; // value
    static constexpr uint8 kCtrlPolyPressure = 131;  // value = key, value2 = pressure
    static constexpr uint8 kCtrlQuarterFrame = 132;

    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);

struct Event {
    // flags
    static constexpr uint16 kIsLive = 1 << 0;
    static constexpr uint16 kUserReserved1 = 1 << 14;
    static constexpr uint16 kUserReserved2 = 1 << 15;

    // type
    static constexpr uint16 kNoteOnEvent = 0;
    static constexpr uint16 kNoteOffEvent = 1;
    static constexpr uint16 kDataEvent = 2;
    static constexpr uint16 kPolyPressureEvent = 3;
    static constexpr uint16 kNoteExpressionValueEvent = 4;
    static constexpr uint16 kNoteExpressionTextEvent = 5;
    static constexpr uint16 kChordEvent = 6;
    static constexpr uint16 kScaleEvent = 7;
    static constexpr uint16 kNoteExpressionIntValueEvent = 8;
    static constexpr uint16 kLegacyMIDICCOutEvent = 65535;

    int32 busIndex;
    int32 sampleOffset; // frames from the start of the block
    double ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        NoteExpressionIntValueEvent noteExpressionIntValue;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, midiCCOut) == 24);

class IEventList : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0; // copies event `index` into e
    virtual tresult addEvent(Event& e) = 0;              // copies e into the list

protected:
    ~IEventList() = default;
};

} // namespace vst3
