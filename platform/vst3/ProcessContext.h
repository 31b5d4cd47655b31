// ProcessContext.h — the host's transport for one block (ProcessContext), and the interface
// through which a processor says which of its fields it reads (IProcessContextRequirements).
//
// Only `state`, `sampleRate` and `projectTimeSamples` are always valid; every other field
// counts only while its flag in `state` is set.
#pragma once

#include <cstddef>

#include "platform/vst3/Base.h"

namespace vst3 {

struct FrameRate {
    // flags
    static constexpr uint32 kPullDownRate = 1 << 0;
    static constexpr uint32 kDropRate = 1 << 1;

    uint32 framesPerSecond;
    uint32 flags;
};
static_assert(sizeof(FrameRate) == 8);

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask; // bit 0 the root, bit 1 the minor second, ...
};
static_assert(sizeof(Chord) == 4);

struct ProcessContext {
    // state
    static constexpr uint32 kPlaying = 1 << 1;
    static constexpr uint32 kCycleActive = 1 << 2;
    static constexpr uint32 kRecording = 1 << 3;
    static constexpr uint32 kSystemTimeValid = 1 << 8;
    static constexpr uint32 kProjectTimeMusicValid = 1 << 9;
    static constexpr uint32 kTempoValid = 1 << 10;
    static constexpr uint32 kBarPositionValid = 1 << 11;
    static constexpr uint32 kCycleValid = 1 << 12;
    static constexpr uint32 kTimeSigValid = 1 << 13;
    static constexpr uint32 kSmpteValid = 1 << 14;
    static constexpr uint32 kClockValid = 1 << 15;
    static constexpr uint32 kContTimeValid = 1 << 17;
    static constexpr uint32 kChordValid = 1 << 18;

    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;           // nanoseconds
    int64 continousTimeSamples; // (sic) project time without loops
    double projectTimeMusic;    // quarter notes
    double barPositionMusic;    // quarter notes of the last bar start
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo; // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock; // MIDI clock, 24 per quarter note
};
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    // getProcessContextRequirements flags
    static constexpr uint32 kNeedSystemTime = 1 << 0;
    static constexpr uint32 kNeedContinousTimeSamples = 1 << 1;
    static constexpr uint32 kNeedProjectTimeMusic = 1 << 2;
    static constexpr uint32 kNeedBarPositionMusic = 1 << 3;
    static constexpr uint32 kNeedCycleMusic = 1 << 4;
    static constexpr uint32 kNeedSamplesToNextClock = 1 << 5;
    static constexpr uint32 kNeedTempo = 1 << 6;
    static constexpr uint32 kNeedTimeSignature = 1 << 7;
    static constexpr uint32 kNeedChord = 1 << 8;
    static constexpr uint32 kNeedFrameRate = 1 << 9;
    static constexpr uint32 kNeedTransportState = 1 << 10;

    virtual uint32 getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};

} // namespace vst3
