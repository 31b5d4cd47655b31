// The block's time record and the process-wide host tempo. The tempo is one float that
// every plug-in object's audio thread writes and other threads read; an atomic keeps each
// read whole without a lock, and the last writer wins, as it should.
#include "plugin/HostTimeRecord.h"

#include <atomic>

#include "platform/vst3/PluginWrapper.h"

namespace {

std::atomic<float> sSharedHostTempo{0.0f};
std::atomic<int32> sSharedHostNumerator{0};
std::atomic<int32> sSharedHostDenominator{4};

} // namespace

HostTimeRecord MakeHostTimeRecord(const vst3::HostTimeInfo& info, double sampleRate)
{
    HostTimeRecord record{};
    record.samplePosition = info.samplePosition;
    record.sampleRate = sampleRate;
    record.ppqPosition = info.ppqPosition;
    record.tempo = info.tempo;
    record.barStartPosition = info.lastBarPosition;
    record.cycleStartPosition = info.cycleStart;
    record.cycleEndPosition = info.cycleEnd;
    record.timeSignatureNumerator = info.numerator;
    record.timeSignatureDenominator = info.denominator;
    int32 flags = 0;
    if (info.transportRunning)
        flags |= kHostTimeTransportPlaying;
    if (info.loopEnabled)
        flags |= kHostTimeCycleActive;
    if (info.ppqPosition >= 0.0)
        flags |= kHostTimePpqValid;
    if (info.tempo > 0.0)
        flags |= kHostTimeTempoValid;
    if (info.lastBarPosition >= 0.0)
        flags |= kHostTimeBarsValid;
    if (info.cycleStart >= 0.0 && info.cycleEnd >= 0.0)
        flags |= kHostTimeCyclePositionsValid;
    if (info.numerator > 0 && info.denominator > 0)
        flags |= kHostTimeSignatureValid;
    record.flags = flags;
    return record;
}

float SharedHostTempo()
{
    return sSharedHostTempo.load(std::memory_order_relaxed);
}

void SetSharedHostTempo(float tempo)
{
    sSharedHostTempo.store(tempo, std::memory_order_relaxed);
}

int32 SharedHostNumerator()
{
    return sSharedHostNumerator.load(std::memory_order_relaxed);
}

int32 SharedHostDenominator()
{
    return sSharedHostDenominator.load(std::memory_order_relaxed);
}

void SetSharedHostSignature(int32 numerator, int32 denominator)
{
    sSharedHostNumerator.store(numerator, std::memory_order_relaxed);
    sSharedHostDenominator.store(denominator, std::memory_order_relaxed);
}
