// The host's transport. Positions are kept in quarter notes and turned into samples for
// each block, so a loop returns to exactly the same sample position every time round.
#include "tools/host/HostTransport.h"

#include <cmath>

// Unusable settings are replaced first, because the bar and sample arithmetic below divides by the
// denominator and the tempo.
HostTransport::HostTransport(const TransportSettings& settings) : fSettings(settings)
{
    // Written as a negated comparison so that NaN also falls back to the default.
    if (!(fSettings.tempo > 0.0))
        fSettings.tempo = 120.0;
    if (fSettings.numerator < 1)
        fSettings.numerator = 4;
    if (fSettings.denominator < 1)
        fSettings.denominator = 4;
    if (fSettings.startBar < 1)
        fSettings.startBar = 1;
    if (!(fSettings.sampleRate > 0.0))
        fSettings.sampleRate = 48000.0;
    // Bars count from 1: bar 3 in 6/8 starts at (3 - 1) * 3 = 6 quarters.
    fPosition = (fSettings.startBar - 1) * QuartersPerBar();
    // Otherwise both loop ends stay 0 and IsLooping is false.
    if (fSettings.loopStartBar >= 1 && fSettings.loopEndBar > fSettings.loopStartBar) {
        fLoopStart = (fSettings.loopStartBar - 1) * QuartersPerBar();
        fLoopEnd = (fSettings.loopEndBar - 1) * QuartersPerBar();
    }
}

double HostTransport::QuartersPerBar() const
{
    return fSettings.numerator * 4.0 / fSettings.denominator;
}

double HostTransport::SamplesPerQuarter() const
{
    // At 48000 Hz and tempo 120 this is 24000.
    return fSettings.sampleRate * 60.0 / fSettings.tempo;
}

bool HostTransport::IsLooping() const
{
    return fLoopEnd > fLoopStart;
}

vst3::ProcessContext HostTransport::NextBlock(int32 frames, bool playing)
{
    using vst3::ProcessContext;
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                    ProcessContext::kContTimeValid;
    if (playing)
        context.state |= ProcessContext::kPlaying;
    if (IsLooping())
        context.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
    context.sampleRate = fSettings.sampleRate;
    // Follows the musical position, so it jumps back with a loop, while the continuous time below
    // only grows.
    context.projectTimeSamples = int64(std::llround(fPosition * SamplesPerQuarter()));
    context.continousTimeSamples = fElapsed;
    // Some hosts round what they report; the sample position stays exact.
    const double reported = fSettings.ppqGrid > 0
                                ? std::round(fPosition * fSettings.ppqGrid) / fSettings.ppqGrid
                                : fPosition;
    context.projectTimeMusic = reported;
    // Taken from the reported position so the two agree. The small addend keeps a position a
    // rounding error short of a bar line, such as 3.9999999999 in 4/4, from landing in the
    // previous bar.
    context.barPositionMusic = std::floor(reported / QuartersPerBar() + 1e-9) * QuartersPerBar();
    context.cycleStartMusic = fLoopStart;
    context.cycleEndMusic = fLoopEnd;
    context.tempo = fSettings.tempo;
    context.timeSigNumerator = fSettings.numerator;
    context.timeSigDenominator = fSettings.denominator;

    fElapsed += frames > 0 ? frames : 0;
    if (playing && frames > 0) {
        fPosition += frames / SamplesPerQuarter();
        // With a loop from 4 to 8, position 8.5 becomes 4.5. The remainder also covers a block
        // longer than the loop: 13 becomes 5.
        if (IsLooping() && fPosition >= fLoopEnd) {
            const double length = fLoopEnd - fLoopStart;
            fPosition = fLoopStart + std::fmod(fPosition - fLoopEnd, length);
        }
    }
    return context;
}

void HostTransport::MoveBack(int32 frames)
{
    // Neither wraps at the loop start nor changes the elapsed count, and from bar 1 the position
    // goes negative.
    if (frames > 0)
        fPosition -= frames / SamplesPerQuarter();
}
