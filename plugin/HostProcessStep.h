// HostProcessStep.h — the per-block playback step: keeps the host's tempo, time signature and
// sample rate current, hands the block's incoming MIDI to the MIDI-input side, maps the host's
// position and loop onto the song that renderer 0 follows, and lets the renderer holder
// render the block (split where the host loop ends inside it).
//
// The song side is reached through HostSongClock, which the song renderer implements; the
// editor's side through the context below. Audio thread only; nothing here allocates, locks
// or posts: the editor hears of a new signature or sample rate through `notify`, which the
// holder's helper thread calls.
#pragma once

#include "framework/Types.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/MidiEventRecord.h"

class RTMidiOutput;
class RTSongRendererHandler;

// What the step needs of the song renderer 0 plays (RTSongRenderer implements it). Audio
// thread; nothing may allocate, block or post.
class HostSongClock {
public:
    virtual ~HostSongClock() = default;
    virtual int64 PPQToSample(double ppq) = 0; // quarter notes to song samples
    virtual int64 TickToSample(int32 tick) = 0;
    // The host plays at `tempo`: the song's timing is to follow it (its tempo map rebuilt off
    // the audio thread). False when the request could not be made now; ask again next block.
    // Asking for the tempo it already follows does nothing and is true.
    virtual bool FollowHostTempo(double tempo) = 0;
    // The host's sample rate, every block; a rate already followed does nothing.
    virtual void FollowSampleRate(int32 rate) { (void)rate; }
    // True once after the song's timing has changed under the step (a new song timed
    // otherwise, a new rate): the step then anchors again at the host's position. A tempo the
    // step asks to follow is followed at once, before its next PPQToSample.
    virtual bool TakeTimingChange() { return false; }
    // The host loops from `startPpq` to `endPpq` (quarter notes; end not above start: it does
    // not loop): what the wrap plays is made ready before the loop's end. Every playing block.
    virtual void FollowHostLoop(double startPpq, double endPpq) { (void)startPpq, (void)endPpq; }
    // The host's transport stands at `ppq`: what a roll from there plays first is made ready
    // before it. Every stopped block.
    virtual void FollowStoppedPosition(double ppq) { (void)ppq; }
};

// What `notify` is told, on the holder's helper thread.
constexpr int32 kHostSignatureNotice = 'sig ';  // first: numerator, second: denominator
constexpr int32 kHostSampleRateNotice = 'srat'; // first: the rate
// With use_host_tempo: the host's tempo changed. first: the tempo's double bits
// (std::bit_cast<double>(first)).
constexpr int32 kHostTempoNotice = 'TMPO';
// The host's transport started or stopped (the plug-in's block step sends it).
constexpr int32 kHostTransportNotice = 'trns';
using HostStepNotify = void (*)(void* target, int32 what, int64 first, int64 second);

struct HostStepContext {
    RTSongRendererHandler* holder = nullptr;
    RTMidiOutput* output = nullptr; // the preview output; null: the holder's (none: nothing)
    HostSongClock* song = nullptr;  // the song of renderer 0; null: the holder's host clock
    int32 playbackStartTick = 0;    // the context's range start when it is enabled, else 0
    bool relativeSync = false;      // playback starts at the context's position, not the host's
    bool useHostTempo = false;      // the document follows the host tempo ('TMPO' notices)
    // The host processes offline (ProcessSetup::processMode kOffline): a block whose events
    // are not ready yet waits for them instead of playing without them.
    bool offline = false;
    HostStepNotify notify = nullptr;
    void* notifyTarget = nullptr;
};

// A position within 0.00005 quarter notes of a whole quarter note becomes that quarter note;
// any other is returned unchanged.
double SnapPpqPosition(double ppq);

// One block. `record` may have its ppq position changed; the outgoing records are written
// from slot 0 of `events` (whose first `incomingCount` records are the block's incoming MIDI),
// `*outCount` (0 on entry) receives their number.
void HostProcessStep(const HostStepContext& context, HostTimeRecord& record, int32 frames,
                     int32 incomingCount, MidiEventRecord* events, int32* outCount);
