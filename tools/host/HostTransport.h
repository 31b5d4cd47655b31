// HostTransport.h — the transport kestrova-host plays: a constant tempo and meter, a start
// bar and an optional loop, turned into the process context of each block.
#pragma once

#include "framework/Types.h"
#include "platform/vst3/ProcessContext.h"

struct TransportSettings {
    double tempo = 120.0;
    int32 numerator = 4;
    int32 denominator = 4;
    int32 startBar = 1;     // from 1
    int32 loopStartBar = 0; // loop from the start of this bar to the start of loopEndBar;
    int32 loopEndBar = 0;   // no loop unless loopStartBar >= 1 and loopEndBar > loopStartBar
    double sampleRate = 48000.0;
    int32 ppqGrid = 0; // the reported musical position rounded to 1/ppqGrid quarter; 0 exact
};

// Like a workstation that does not split blocks at the loop end: a block is reported at the
// position it starts at, and the block after the one that crosses the loop end starts as
// far past the loop start as that one ran past the end.
class HostTransport {
public:
    explicit HostTransport(const TransportSettings& settings);

    double QuartersPerBar() const;
    double SamplesPerQuarter() const;
    bool IsLooping() const;
    double LoopStart() const { return fLoopStart; } // quarter notes
    double LoopEnd() const { return fLoopEnd; }

    // The context of the next block of `frames` frames; then moves on by them when
    // `playing` (a stopped transport keeps its position).
    vst3::ProcessContext NextBlock(int32 frames, bool playing);

    // Moves the position back by `frames` (a pre-roll block that ends where it stood).
    void MoveBack(int32 frames);

    double Position() const { return fPosition; }     // quarter notes
    int64 ElapsedSamples() const { return fElapsed; } // every block, playing or not

private:
    TransportSettings fSettings;
    double fPosition;
    double fLoopStart = 0.0;
    double fLoopEnd = 0.0;
    int64 fElapsed = 0;
};
