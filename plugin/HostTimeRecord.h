// HostTimeRecord.h — the host's transport as the playback step reads it once per block, in
// the layout of the classic time-information record, and the host tempo shared by every
// plug-in object of the process.
#pragma once

#include <cstddef>

#include "framework/Types.h"

namespace vst3 {
struct HostTimeInfo;
}

// 88 bytes:
//   double  sample position
//   double  sample rate
//   double  nanoseconds, 0
//   double  ppq position: quarter notes
//   double  tempo, beats per minute
//   double  bar start position: quarter notes of the last bar start
//   double  cycle start, quarter notes
//   double  cycle end, quarter notes
//   int32   time signature numerator
//   int32   time signature denominator
//   int32   SMPTE offset, 0
//   int32   SMPTE frame rate, 0
//   int32   samples to next clock, 0
//   int32   flags, the kHostTime... bits
struct HostTimeRecord {
    double samplePosition;
    double sampleRate;
    double nanoSeconds;
    double ppqPosition;
    double tempo;
    double barStartPosition;
    double cycleStartPosition;
    double cycleEndPosition;
    int32 timeSignatureNumerator;
    int32 timeSignatureDenominator;
    int32 smpteOffset;
    int32 smpteFrameRate;
    int32 samplesToNextClock;
    int32 flags;
};
static_assert(sizeof(HostTimeRecord) == 88);
static_assert(offsetof(HostTimeRecord, ppqPosition) == 24);
static_assert(offsetof(HostTimeRecord, timeSignatureNumerator) == 64);
static_assert(offsetof(HostTimeRecord, flags) == 84);

constexpr int32 kHostTimeTransportChanged = 0x1; // the running state changed in this block
constexpr int32 kHostTimeTransportPlaying = 0x2;
constexpr int32 kHostTimeCycleActive = 0x4; // the host loop is on
constexpr int32 kHostTimePpqValid = 0x200;
constexpr int32 kHostTimeTempoValid = 0x400;
constexpr int32 kHostTimeBarsValid = 0x800;
constexpr int32 kHostTimeCyclePositionsValid = 0x1000;
constexpr int32 kHostTimeSignatureValid = 0x2000;

// The record of one block: the transport from `info`, the sample rate given, and the
// validity bits computed from the values (a position is valid when it is not negative, the
// tempo and the signature when they are positive). The transport-changed bit is the
// caller's.
HostTimeRecord MakeHostTimeRecord(const vst3::HostTimeInfo& info, double sampleRate);

// The last tempo any host block reported to any plug-in object of the process; 0 before
// the first. Any thread; read and written whole.
float SharedHostTempo();
void SetSharedHostTempo(float tempo);

// The host's time signature as the last block of any plug-in object reported it: numerator 0
// and denominator 4 before the first. Any thread; each read whole.
int32 SharedHostNumerator();
int32 SharedHostDenominator();
void SetSharedHostSignature(int32 numerator, int32 denominator);
