// The host process step. The anchor pair (song sample, host sample) is the whole
// synchronisation state: while anchored, a block's song sample is the anchor's song sample
// plus the host's advance since the anchor. It is dropped while the transport stands, set at
// the first playing block, and set again on a backward jump, a tempo change, a ppq jump of
// more than a quarter note (or backwards) and at a host loop end.
//
// What differs from the plain reading, and why:
// - The tempo is compared with the tempo this instance's song last followed before anything
//   stores it, so an ordinary host tempo change does rebuild the song's timing; a tempo of 0
//   (or any that is not above 0) changes nothing. Comparing with the process-wide value would
//   let one plug-in object's store hide the change from every other.
// - A numerator of 0 changes nothing, and the signature is compared as it would be stored (a
//   numerator outside 1..24 as 4), so a host reporting 0 or 31 does not post in every block.
//   A changed denominator alone is passed on too.
// - Nothing here posts a message: the editor is told of a new signature, sample rate or (with
//   use_host_tempo) tempo on the holder's helper thread (a full helper queue tries again in
//   the next block).
// - The song follows a new host tempo from the block that reports it: the clock retimes its
//   own copy of the song's map at once (no allocation), and the step anchors on it. A change
//   of timing made elsewhere (a new song timed otherwise, a new rate) is taken up through
//   TakeTimingChange, and the step anchors again at the host's position. The first anchor is
//   set after the tempo is followed, so that it lies on the timing the blocks play by.
// - While the transport stands, the clock hears where it stands, and while it loops, where
//   the loop lies: what a roll from there or the wrap plays is ready before it.
// - At a host loop end reported past the cycle end, the new anchor's host position is the
//   block's host position (the song sample computed for it would mix the two timelines).
// - A block whose song sample has reached the loop end starts from the loop start even when
//   the host's quarter-note position lies a hair before the loop end (hosts that add up
//   block lengths in quarter notes report it so); otherwise the block would play past the
//   loop end and the next one jump back, losing the loop start's first notes.
// - The host position is rounded toward minus infinity, not toward zero: a pre-roll block
//   that ends exactly at the song start (752 samples at -752, as Ardour splits its first
//   cycle) would otherwise count as -751, anchor at its last frame and render song sample 0
//   there, and the next block, already anchored, would render it again.
// - Hosts round the musical position they report (Ardour to 1/1920 of a quarter note, a few
//   samples). Where it lies within that rounding of the position the sample position gives
//   at the block's tempo, the exact one is taken; and once anchored, the step keeps the
//   host's exact musical position itself (the anchor's position plus the samples since at the
//   anchor's tempo). A change of the song's timing (its tempo map following the host, a new
//   song) and a host tempo change anchor again at that exact position, so the song keeps
//   following the host's sample position exactly; only a real jump takes the host's word.
// - The holder is told when the step wraps at the loop end or takes the host's word for a
//   jump (one off the anchor's course: a block longer than a quarter note is none), so that
//   the renderer ends what sounds there even in the pass of a timing change, whose new
//   anchor puts the block position on another timeline, where the renderer cannot see the
//   jump for itself.
// - A block that starts inside the stretch the previous block played (the same position
//   twice, a step back of less than a block that does not go back past the previous block's
//   start) plays only what lies past it: nothing is struck twice.
#include "plugin/HostProcessStep.h"

#include <bit>
#include <cmath>

#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"

namespace {

constexpr double kDefaultTempo = 120.0;
constexpr double kMaxDefaultTempo = 400.0;
constexpr double kTempoTolerance = 0.001;

int32 StoredNumerator(int32 numerator)
{
    return numerator >= 1 && numerator <= 24 ? numerator : 4;
}

void Notify(const HostStepContext& context, int32 what, int64 first, int64 second, bool* delivered)
{
    *delivered =
        context.notify == nullptr ||
        context.holder->DeferValueCall(context.notify, context.notifyTarget, what, first, second);
}

// The host's numbers are outside input: a position, rate or tempo that no host means (not a
// number, infinite, absurdly large) would make the conversions below undefined. Such a
// sample position counts as 0, a quarter-note position as the previous block's (no news),
// a tempo or rate as 0 (which changes nothing), cycle bounds as no cycle.
void SanitizeRecord(HostTimeRecord& record, double previousPpq)
{
    constexpr double kMaxSamplePosition = 1.0e15; // some six thousand years at 48 kHz
    constexpr double kMaxPpq = 1.0e9;
    constexpr double kMaxRate = 1.0e7;
    constexpr double kMaxTempo = 1.0e5;
    auto within = [](double value, double limit) {
        return std::isfinite(value) && std::fabs(value) <= limit;
    };
    if (!within(record.samplePosition, kMaxSamplePosition))
        record.samplePosition = 0.0;
    if (!within(record.ppqPosition, kMaxPpq))
        record.ppqPosition = within(previousPpq, kMaxPpq) ? previousPpq : 0.0;
    if (!within(record.sampleRate, kMaxRate))
        record.sampleRate = 0.0;
    if (!within(record.tempo, kMaxTempo))
        record.tempo = 0.0;
    if (!within(record.cycleStartPosition, kMaxPpq) || !within(record.cycleEndPosition, kMaxPpq)) {
        record.cycleStartPosition = 0.0;
        record.cycleEndPosition = 0.0;
    }
}

// At a first anchor the song is asked to follow the host's tempo; a tempo that is not above 0
// is no tempo and is only remembered (the next real one is then a change).
void AnchorTempo(HostSongClock& song, HostSyncState& sync, double tempo)
{
    if (!(tempo > 0.0) || song.FollowHostTempo(tempo))
        sync.songTempo = tempo;
}

// The most a host's reported musical position may lie off its exact one by rounding.
constexpr double kHostPpqRounding = 1.0 / 960.0;

// The musical position the block starts at: the one its sample position gives at its tempo
// when the reported one lies within the host's rounding of it, else the reported one.
double BlockMusicalPosition(const HostTimeRecord& record, double samplePosition)
{
    const double reported = record.ppqPosition;
    if (!(record.tempo > 0.0) || !(record.sampleRate > 0.0))
        return reported;
    const double exact = samplePosition * record.tempo / (60.0 * record.sampleRate);
    return std::fabs(exact - reported) <= kHostPpqRounding ? exact : reported;
}

// The musical position at host sample `pos` on the anchor's course: the anchor's plus the
// samples since at the anchor's tempo. Not a number when the anchor has no tempo.
double CourseMusicalPosition(const HostSyncState& sync, const HostTimeRecord& record, int64 pos)
{
    if (!(sync.anchorTempo > 0.0) || !(record.sampleRate > 0.0))
        return std::nan("");
    return sync.anchorPpq +
           double(pos - sync.anchorHostPosition) * sync.anchorTempo / (60.0 * record.sampleRate);
}

// The host's exact musical position at host sample `pos` while anchored: the course's; the
// reported one when that is out of its rounding (the host's tempo ramps, or it moved without
// the step seeing a jump) or there is no course.
double AnchoredMusicalPosition(const HostSyncState& sync, const HostTimeRecord& record, int64 pos)
{
    const double exact = CourseMusicalPosition(sync, record, pos);
    return std::fabs(exact - record.ppqPosition) <= kHostPpqRounding ? exact : record.ppqPosition;
}

// True when the reported position lies off the anchor's course by more than the host's
// rounding: taking the host's word there moves the song. False without a course.
bool LeavesCourse(const HostSyncState& sync, const HostTimeRecord& record, int64 pos)
{
    const double exact = CourseMusicalPosition(sync, record, pos);
    return std::fabs(exact - record.ppqPosition) > kHostPpqRounding;
}

void Anchor(HostSyncState& sync, HostSongClock& song, double ppq, int64 pos, double tempo)
{
    sync.anchorPpq = ppq;
    sync.anchorSongPosition = song.PPQToSample(ppq);
    sync.anchorHostPosition = pos;
    if (tempo > 0.0)
        sync.anchorTempo = tempo;
}

} // namespace

double SnapPpqPosition(double ppq)
{
    const double shifted = ppq + 0.00005;
    if (shifted - std::floor(shifted) < 0.0001)
        return std::floor(ppq + 0.0001);
    return ppq;
}

void HostProcessStep(const HostStepContext& context, HostTimeRecord& record, int32 frames,
                     int32 incomingCount, MidiEventRecord* events, int32* outCount)
{
    RTSongRendererHandler* holder = context.holder;
    if (holder == nullptr)
        return;
    // One attempt at the holder's lock for the whole block: the output, renderer 0 and its
    // song cannot change under the step (they are swapped under that lock), and the render
    // calls take it again. Refused, the block goes on with what the caller passed.
    RTSongRendererHandler::PassLock pass(*holder);
    RTMidiOutput* output = context.output;
    if (output == nullptr && pass.IsHeld())
        output = holder->Output();
    if (output == nullptr)
        return;
    HostSongClock* song = context.song;
    if (song == nullptr && pass.IsHeld())
        song = holder->HostClockLocked();

    SanitizeRecord(record, holder->HostSync().previousPpq);
    int64 pos = int64(std::floor(record.samplePosition + 0.4));
    double samplePosition = record.samplePosition;
    if (pos >= 1 && pos <= 4) { // taken as the song start
        frames += int32(pos);
        pos = 0;
        samplePosition = 0.0;
        record.ppqPosition = 0.0;
    }

    // Compared with what this instance last handed on, before anything stores it.
    HostSyncState& sync = holder->HostSync();
    if (context.useHostTempo && record.tempo > 0.0 && record.tempo != sync.postedTempo) {
        bool delivered = false;
        Notify(context, kHostTempoNotice, std::bit_cast<int64>(record.tempo), 0, &delivered);
        if (delivered)
            sync.postedTempo = record.tempo;
    }

    if (!(SharedHostTempo() > 0.0f)) {
        double tempo = record.tempo;
        if (!(tempo > 0.0) || tempo > kMaxDefaultTempo)
            tempo = kDefaultTempo;
        SetSharedHostTempo(float(tempo));
    }

    if (record.timeSignatureNumerator != 0) {
        const int32 numerator = StoredNumerator(record.timeSignatureNumerator);
        const int32 denominator =
            record.timeSignatureDenominator > 0 ? record.timeSignatureDenominator : 4;
        if (numerator != SharedHostNumerator() || denominator != SharedHostDenominator()) {
            bool delivered = false;
            Notify(context, kHostSignatureNotice, numerator, denominator, &delivered);
            if (delivered)
                SetSharedHostSignature(numerator, denominator);
        }
    }

    const int32 rate = record.sampleRate >= 1.0 ? int32(record.sampleRate + 0.4) : 0;
    if (rate > 0 && rate != output->SampleRate()) {
        bool delivered = false;
        Notify(context, kHostSampleRateNotice, rate, 0, &delivered);
        if (delivered)
            output->SetSampleRate(rate);
    }
    if (rate > 0 && song != nullptr)
        song->FollowSampleRate(rate);

    for (int32 i = 0; i < incomingCount; i++) {
        const MidiEventRecord& event = events[i];
        if (event.status >= 0x80 && event.status < 0xF0)
            RTMidiEventHandler::HandleMIDIIn(uint32(event.status) | uint32(event.data1) << 8 |
                                             uint32(event.data2) << 16);
    }

    holder->SetOffline(context.offline);
    // Positioning.
    const bool playing = (record.flags & kHostTimeTransportPlaying) != 0;
    // What the next block may need is made ready before it: the wrap of the host's loop, and
    // a roll from where the stopped transport stands (a locate while stopped).
    if (song != nullptr) {
        const bool cycle = (record.flags & kHostTimeCycleActive) != 0 &&
                           record.cycleStartPosition < record.cycleEndPosition;
        if (!playing)
            song->FollowStoppedPosition(record.ppqPosition);
        else if (cycle)
            song->FollowHostLoop(record.cycleStartPosition > 0.0 ? record.cycleStartPosition : 0.0,
                                 record.cycleEndPosition);
        else
            song->FollowHostLoop(0.0, 0.0);
    }
    int32 offset = 0;
    int32 count = frames;
    bool render = true;
    bool continued = false; // anchored before and not moved: the overlap rule applies
    if (!playing) {
        sync.anchorSongPosition = 0;
        sync.anchorHostPosition = -1;
        sync.renderStart = 0;
    } else if (song == nullptr) {
        // Nothing to follow: the render start stays.
    } else if (sync.anchorHostPosition < 0 && pos < 0) {
        if (pos + frames <= 0) {
            render = false;
        } else {
            AnchorTempo(*song, sync, record.tempo); // first: the anchor lies on its timing
            sync.anchorSongPosition =
                context.relativeSync ? song->TickToSample(context.playbackStartTick) : 0;
            sync.anchorHostPosition = 0;
            sync.anchorPpq = 0.0;
            sync.anchorTempo = record.tempo;
            sync.renderStart = 0;
            offset = int32(-pos);
            count = int32(frames + pos);
        }
    } else if (sync.anchorHostPosition < 0) {
        AnchorTempo(*song, sync, record.tempo); // first: the anchor lies on its timing
        record.ppqPosition = SnapPpqPosition(BlockMusicalPosition(record, samplePosition));
        Anchor(sync, *song, record.ppqPosition, pos, record.tempo);
        if (context.relativeSync)
            sync.anchorSongPosition = song->TickToSample(context.playbackStartTick);
        sync.renderStart = sync.anchorSongPosition;
    } else if (pos < sync.previousHostPosition) {
        record.ppqPosition = SnapPpqPosition(BlockMusicalPosition(record, samplePosition));
        Anchor(sync, *song, record.ppqPosition, pos, record.tempo);
        sync.renderStart = sync.anchorSongPosition;
    } else {
        continued = true;
        // Before any new anchor: whether the host's word, should the step take it, is a jump
        // (a block longer than a quarter note is on the course all the same).
        const bool leavesCourse = LeavesCourse(sync, record, pos);
        // A new anchor at the host's exact position, then on as in any block: a loop end
        // inside this block still cuts it in two.
        if (record.tempo > 0.0 && std::fabs(sync.songTempo - record.tempo) > kTempoTolerance) {
            SetSharedHostTempo(float(record.tempo));
            if (song->FollowHostTempo(record.tempo)) // else asked again in the next block
                sync.songTempo = record.tempo;
            holder->SetTempoChanged();
            Anchor(sync, *song, AnchoredMusicalPosition(sync, record, pos), pos, record.tempo);
        } else if (song->TakeTimingChange()) {
            // The song's tempo map followed a change made off this thread, or it is a new
            // song: the same host position now lies elsewhere on its sample timeline.
            holder->SetTempoChanged();
            Anchor(sync, *song, AnchoredMusicalPosition(sync, record, pos), pos, 0.0);
        }
        sync.renderStart = sync.anchorSongPosition - sync.anchorHostPosition + pos;
        bool looped = false;
        const bool cycle = (record.flags & kHostTimeCycleActive) != 0 &&
                           record.cycleStartPosition < record.cycleEndPosition;
        if (cycle) {
            const double cycleStart =
                record.cycleStartPosition > 0.0 ? record.cycleStartPosition : 0.0;
            // A host that adds up its block lengths in quarter notes may report the block
            // that starts at the loop end a hair before it: on the song's timeline it has
            // reached the loop end all the same.
            const int64 end = song->PPQToSample(record.cycleEndPosition);
            if (record.ppqPosition >= record.cycleEndPosition || sync.renderStart >= end) {
                Anchor(sync, *song, cycleStart, pos, 0.0);
                record.ppqPosition = cycleStart;
                sync.renderStart = sync.anchorSongPosition;
                looped = true;
            } else if (end < sync.renderStart + frames) { // the loop end falls inside
                const int32 first = int32(end - sync.renderStart);
                holder->ProcessBlock(true, sync.renderStart, 0, first, outCount, events);
                // The loop start lies at the loop end's host sample.
                Anchor(sync, *song, cycleStart, pos + first, 0.0);
                sync.renderStart = sync.anchorSongPosition;
                record.ppqPosition = cycleStart;
                offset = first;
                count = frames - first;
                looped = true;
            }
            // The renderer is told: in the pass of a timing change its block positions, on
            // the new timeline, cannot show the wrap.
            if (looped)
                holder->SetHostJumped();
        }
        if (!looped) {
            const double ppq = record.ppqPosition;
            const double previous = sync.previousPpq;
            if (std::isnan(ppq) || std::isnan(previous) || ppq < previous || ppq > previous + 1.0) {
                Anchor(sync, *song, ppq, pos, record.tempo); // the host's word
                sync.renderStart = sync.anchorSongPosition;
                continued = false;
                if (leavesCourse)
                    holder->SetHostJumped();
            }
        }
        continued = continued && !looped;
    }

    // What the previous block played is not played again: a block starting inside it renders
    // from where it ended (nothing when it lies wholly inside).
    if (continued && pos < sync.playedTo) {
        const int64 skip = sync.playedTo - pos;
        offset = skip < frames ? int32(skip) : frames;
        count = frames - offset;
        sync.renderStart += offset;
    }
    if (playing && render)
        sync.playedTo = continued && sync.playedTo > pos + frames ? sync.playedTo : pos + frames;

    sync.previousHostPosition = pos;
    sync.previousPpq = record.ppqPosition;
    sync.previousFlags = record.flags;

    if (render)
        holder->ProcessBlock(playing, sync.renderStart, offset, count, outCount, events);
}
