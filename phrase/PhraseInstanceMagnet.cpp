// Automatic transposition of an instance (the magnet modes): continue the pitch level of the
// instance that ends where this one starts (modes 1 and 2), follow a target pitch read from
// the phrase envelope (128, 129), or take the pitches from that envelope (130). Every search
// sets transposeAmount, recomputes the rendered pitches and measures the result, so an
// amount is only ever tried against the notes as they would sound.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "music/Scale.h"
#include "phrase/InstanceTrack.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// Largest transposeAmount tried in each direction by the two magnet searches, by
// TransposeToHighestPitch and by FindTransposeForHighestPitchInRange. Each step recomputes the
// pitches, so these limits also bound the cost: a full magnet search makes up to 1 + 2 * 47 + 1 =
// 96 passes over the notes.
constexpr int32 kMaxMagnetAmount = 47;
constexpr int32 kMaxHighestAmount = 60;
constexpr int32 kMaxRangeAmount = 48;

// A true result also proves that track is set; the searches below dereference track after this
// check without testing it again.
bool IsInSong(const PhraseInstance& instance)
{
    return instance.track != nullptr && instance.track->IsInSong();
}

// The average pitch of the notes with a MIDI pitch; false when there are none.
bool AveragePitch(const PhraseNoteList& list, float& average)
{
    int64 sum = 0;
    int32 count = 0;
    for (const PhraseNoteEvent& event : list.events) {
        if (!event.IsFree() && IsMidiPitch(event.pitch)) {
            sum += event.pitch;
            count++;
        }
    }
    if (count == 0)
        return false;
    average = float(sum) / float(count);
    return true;
}

// The value of the envelope controller's first parameter at a song tick.
float EnvelopeValueAt(const PhraseController& controller, int32 tick)
{
    // A controller without parameters, or with an envelope without points, gives 0. Callers can't
    // tell that from a stored 0 and use it as an ordinary pitch.
    if (controller.params.IsEmpty())
        return 0.0f;
    const PhraseControllerParam& param = controller.params[0];
    if (param.IsConstant())
        return param.value;
    return param.envelope.CountPoints() == 0 ? 0.0f : param.envelope.ValueAt(tick);
}

// Indices of the notes with a MIDI pitch, sorted by pitch; the longer of two such lists
// loses its lowest entries until both are as long.
void SortByPitch(TArray<int32>& indices, const PhraseNoteList& list)
{
    // Filters in place: kept never runs ahead of i, so no index is overwritten before it is read.
    // The stable sort leaves notes of equal pitch in list order.
    int32 kept = 0;
    for (int32 i = 0; i < indices.Count(); i++) {
        if (IsMidiPitch(list.events[indices[i]].pitch))
            indices[kept++] = indices[i];
    }
    indices.SetCount(kept);
    std::stable_sort(indices.begin(), indices.end(),
                     [&](int32 a, int32 b) { return list.events[a].pitch < list.events[b].pitch; });
}

// Expects indices in ascending pitch order, so that the entries cut from the front are the lowest.
// With four entries and a count of 2, the last two move to the front.
void DropLowest(TArray<int32>& indices, int32 count)
{
    const int32 drop = indices.Count() - count;
    if (drop <= 0)
        return;
    for (int32 i = 0; i < count; i++)
        indices[i] = indices[i + drop];
    indices.SetCount(count);
}

} // namespace

// Applies the current transposeAmount and transposeMode to renderedNotes and returns the highest
// pitch. The window is the longer of the root length and the list's own length, so notes past the
// root length are transposed too.
int32 PhraseInstance::ComputeRenderedPitches(const BasicChord* pitchChord, const Scale* pitchScale)
{
    TransposeNotePitches(*this, 0, std::max(GetRootLength(), renderedNotes.length), pitchChord,
                         pitchScale, true, false, false);
    return renderedNotes.GetHighestPitch();
}

// Modes 1 and 2 do nothing without a previous instance, and the envelope modes do nothing without
// a phrase envelope; transposeAmount then keeps its value.
void PhraseInstance::ApplyMagnet(PhraseInstance* previous, const BasicChord* magnetChord,
                                 const Scale* magnetScale)
{
    const PhraseController* envelope = track != nullptr ? track->PhraseEnvelope() : nullptr;
    switch (magnetMode) {
    case kMagnetMinimizeDifference:
        if (previous != nullptr)
            AutoTransposeForMagnet_MinimizeNoteDifference(*previous, magnetChord, magnetScale);
        break;
    case kMagnetMatchAverage:
        if (previous != nullptr)
            MatchAveragePitchOf(*previous, magnetChord, magnetScale);
        break;
    case kMagnetHighestPitch:
        // The cast drops the fraction, so an envelope value of 64.9 aims at pitch 64. The average
        // search below takes the float as it is, since an average can lie between two pitches.
        if (envelope != nullptr)
            TransposeToHighestPitch(int32(EnvelopeValueAt(*envelope, position)), -1);
        break;
    case kMagnetAveragePitch:
        if (envelope != nullptr)
            TransposeToAveragePitch(EnvelopeValueAt(*envelope, position), magnetChord, magnetScale);
        break;
    case kMagnetFromEnvelope:
        if (envelope != nullptr)
            SetPitchesFromEnvelope(*envelope);
        break;
    default:
        break;
    }
}

// Pairs the notes that end the previous instance with those that start this one and looks for the
// amount that brings the sum of their pitch differences closest to zero. The previous instance's
// pitches are read as they stand and not recomputed, so it has to be rendered first.
void PhraseInstance::AutoTransposeForMagnet_MinimizeNoteDifference(PhraseInstance& previous,
                                                                   const BasicChord* magnetChord,
                                                                   const Scale* magnetScale)
{
    const int32 previousLength = previous.GetRootLength();
    TArray<int32> ending;
    for (int32 i = 0; i < previous.renderedNotes.events.Count(); i++) {
        const PhraseNoteEvent& event = previous.renderedNotes.events[i];
        // Only a note that ends exactly on the root length counts; one that stops a tick earlier
        // or rings past it does not. The sum is 64-bit so that a late position plus a long length
        // can't overflow.
        if (!event.IsFree() && int64(event.position) + event.length == previousLength)
            ending.Add(i);
    }
    // Reset before the checks, so an instance outside a song, or one without notes to pair, ends
    // with amount 0.
    transposeAmount = 0;
    if (!IsInSong(*this))
        return;
    ComputeRenderedPitches(magnetChord, magnetScale);
    const TArray<PhraseNoteEvent>& events = renderedNotes.events;
    if (events.IsEmpty())
        return;
    TArray<int32> starting;
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].position == 0)
            starting.Add(i);
    }
    // When no note starts exactly at 0, the notes that share the first event's grid start take
    // that role.
    if (starting.IsEmpty()) {
        const int32 firstGrid = events[0].GridStart();
        for (int32 i = 0; i < events.Count(); i++) {
            if (events[i].GridStart() == firstGrid)
                starting.Add(i);
        }
    }
    // Both lists are cut to the same length from the bottom, so the top voices are paired. Ending
    // pitches 48, 60, 64, 67 against starting pitches 62, 65 keep 64 and 67, which gives deltas of
    // -2 and -2. The indices are chosen once at amount 0 and reused for every amount, so
    // recomputing the pitches must not reorder or remove events.
    SortByPitch(ending, previous.renderedNotes);
    SortByPitch(starting, renderedNotes);
    const int32 pairs = std::min(ending.Count(), starting.Count());
    DropLowest(ending, pairs);
    DropLowest(starting, pairs);
    if (pairs == 0)
        return;

    // The signed sum lets opposite moves cancel while the absolute sum does not: deltas of +3 and
    // -3 give 0 and 6. The first ranks the amounts, the second ends a direction.
    const auto measure = [&](int64& difference, int64& absolute) {
        difference = 0;
        absolute = 0;
        for (int32 k = 0; k < pairs; k++) {
            const int32 delta = renderedNotes.events[starting[k]].pitch -
                                previous.renderedNotes.events[ending[k]].pitch;
            difference += delta;
            absolute += std::abs(delta);
        }
    };
    int32 bestAmount = 0;
    int64 bestDifference;
    int64 bestAbsolute;
    measure(bestDifference, bestAbsolute);
    for (int32 direction : {1, -1}) {
        for (int32 step = 1; step <= kMaxMagnetAmount; step++) {
            transposeAmount = step * direction;
            ComputeRenderedPitches(magnetChord, magnetScale);
            int64 difference;
            int64 absolute;
            measure(difference, absolute);
            // The limit is the best result so far, and it carries over from the upward to the
            // downward pass. If each step moves both notes by a semitone, deltas of -2 and -2 give
            // absolute sums 4, 2, 0 and then 2 at amount 3, which ends the upward pass with 2 as
            // best; amount -1 gives 6 and ends the other at once.
            if (absolute > bestAbsolute)
                break;
            // Strictly smaller, so on a tie the amount found first stays: the smaller step, and
            // upward before downward.
            if (std::llabs(difference) < std::llabs(bestDifference)) {
                bestAmount = transposeAmount;
                bestDifference = difference;
                bestAbsolute = absolute;
            }
        }
    }
    // The last amount tried is usually not the best one, so the notes are computed again for the
    // amount that is kept.
    transposeAmount = bestAmount;
    ComputeRenderedPitches(magnetChord, magnetScale);
}

void PhraseInstance::MatchAveragePitchOf(PhraseInstance& previous, const BasicChord* magnetChord,
                                         const Scale* magnetScale)
{
    float average;
    // If the previous instance has no note with a MIDI pitch there is no target, and
    // transposeAmount is left alone.
    if (AveragePitch(previous.renderedNotes, average))
        TransposeToAveragePitch(average, magnetChord, magnetScale);
}

void PhraseInstance::TransposeToAveragePitch(float target, const BasicChord* magnetChord,
                                             const Scale* magnetScale)
{
    transposeAmount = 0;
    if (!IsInSong(*this))
        return;
    ComputeRenderedPitches(magnetChord, magnetScale);
    float average;
    if (renderedNotes.events.IsEmpty() || !AveragePitch(renderedNotes, average))
        return;
    int32 bestAmount = 0;
    float bestDistance = std::fabs(average - target);
    // Set when an amount leaves no note with a MIDI pitch; it also keeps the downward pass from
    // starting after the upward one. The best amount found until then is still applied.
    bool ended = false;
    for (int32 direction : {1, -1}) {
        for (int32 step = 1; step <= kMaxMagnetAmount && !ended; step++) {
            transposeAmount = step * direction;
            ComputeRenderedPitches(magnetChord, magnetScale);
            if (!AveragePitch(renderedNotes, average)) {
                ended = true;
                break;
            }
            const float distance = std::fabs(average - target);
            // An equal distance does not end the pass, so a step that leaves the average unchanged
            // can be followed by one that improves it. For target 64.5 and averages 62, 63, 64,
            // 65, 66 the distances are 2.5, 1.5, 0.5, 0.5, 1.5: amount 2 is kept, 3 only ties and
            // 4 ends the pass.
            if (distance > bestDistance)
                break;
            if (distance < bestDistance) {
                bestAmount = transposeAmount;
                bestDistance = distance;
            }
        }
    }
    transposeAmount = bestAmount;
    ComputeRenderedPitches(magnetChord, magnetScale);
}

// A negative mode keeps the current transposeMode; any other is stored even if a later check
// returns early. The result 0 can mean that no shift is needed or that no search was possible.
int32 PhraseInstance::TransposeToHighestPitch(int32 target, int32 mode)
{
    if (renderedNotes.events.IsEmpty())
        return 0;
    transposeAmount = 0;
    if (mode >= 0)
        transposeMode = mode;
    if (track != nullptr)
        track->InvalidateRendering();
    if (!IsInSong(*this))
        return 0;
    BasicChord* fragmentChord = track->ChordAt(position);
    Scale* fragmentScale = track->ScaleAt(position);
    if (fragmentChord == nullptr || fragmentScale == nullptr)
        return 0;
    const auto highestAt = [&](int32 amount) {
        transposeAmount = amount;
        // Such a definition is rendered anew for every amount before its pitches are measured. The
        // tick passed is the last one inside the instance: position 1920 with length 480 gives
        // 2399, and length 0 gives the position itself.
        if ((definition.flags & kDefRegenerate) != 0) {
            const int32 lastTick = ClampTick(int64(position) + std::max(GetRootLength(), 1) - 1);
            RenderLinked(track->RenderInstance(*this, lastTick));
        }
        return int32(ComputeRenderedPitches(fragmentChord, fragmentScale));
    };
    const int32 start = highestAt(0);
    int32 answer = 0;
    if (target <= start) {
        int32 above = 0;
        int32 aboveHighest = start;
        bool found = false;
        for (int32 amount = -1; amount >= -kMaxHighestAmount; amount--) {
            const int32 highest = highestAt(amount);
            // A highest pitch of 0 ends the search as failed, with the notes put back to amount 0.
            if (highest == 0) {
                transposeAmount = 0;
                ComputeRenderedPitches(fragmentChord, fragmentScale);
                return 0;
            }
            if (highest <= target) {
                // The target now lies between two neighbouring results and the nearer one wins, a
                // tie going to the higher pitch. For target 60, results 61 and 58 choose the
                // amount before, 62 and 59 the current one, 61 and 59 the one before.
                answer = target - highest >= aboveHighest - target ? above : amount;
                found = true;
                break;
            }
            above = amount;
            aboveHighest = highest;
        }
        // Still above the target after 60 steps: the lowest result is kept only if it is at least
        // as near to the target as pitch 0 is. With a lowest result of 50, target 30 keeps -60 (30
        // >= 20) and target 20 gives 0 (20 < 30).
        if (!found)
            answer = target - 0 >= aboveHighest - target ? above : 0;
    } else {
        // If 60 steps up never reach the target, the answer stays 0.
        int32 below = 0;
        int32 belowHighest = start;
        for (int32 amount = 1; amount <= kMaxHighestAmount; amount++) {
            const int32 highest = highestAt(amount);
            if (highest == 0) {
                transposeAmount = 0;
                ComputeRenderedPitches(fragmentChord, fragmentScale);
                return 0;
            }
            if (highest >= target) {
                answer = target - belowHighest >= highest - target ? amount : below;
                break;
            }
            below = amount;
            belowHighest = highest;
        }
    }
    highestAt(answer);
    return answer;
}

// Same search as TransposeToHighestPitch, but measured only on the notes from start over length
// and always in transposeMode 2. The answer is only returned, not applied: transposeAmount and the
// pitches stay at the last amount tried.
int32 PhraseInstance::FindTransposeForHighestPitchInRange(int32 start, int32 length, int32 target)
{
    if (renderedNotes.events.IsEmpty() || !IsInSong(*this))
        return 0;
    BasicChord* fragmentChord = track->ChordAt(position);
    Scale* fragmentScale = track->ScaleAt(position);
    if (fragmentChord == nullptr || fragmentScale == nullptr)
        return 0;
    const auto highestAt = [&](int32 amount) {
        transposeAmount = amount;
        transposeMode = 2;
        track->InvalidateRendering();
        TransposeNotePitches(*this, start, length, fragmentChord, fragmentScale, true, false,
                             false);
        return int32(renderedNotes.GetHighestPitchIn(start, length));
    };
    const int32 first = highestAt(0);
    const int32 step = target <= first ? -1 : 1;
    int32 previous = 0;
    int32 previousHighest = first;
    for (int32 amount = step; std::abs(amount) <= kMaxRangeAmount; amount += step) {
        const int32 highest = highestAt(amount);
        if (highest == 0)
            return 0;
        if (step < 0 && highest <= target)
            return target - highest >= previousHighest - target ? previous : amount;
        if (step > 0 && highest >= target)
            return target - previousHighest >= highest - target ? amount : previous;
        previous = amount;
        previousHighest = highest;
    }
    return step < 0 && target >= previousHighest - target ? previous : 0;
}

void PhraseInstance::SetPitchesFromEnvelope(const PhraseController& envelopeController)
{
    constexpr int32 kRunTolerance = 16; // one note for each run of starts
    renderedNotes.SortEvents();
    PhraseNoteList rhythm;
    renderedNotes.ExtractRhythm(rhythm, kRunTolerance);
    for (PhraseNoteEvent& event : rhythm.events) {
        const int32 tick = ClampTick(int64(position) + event.position);
        const float value = EnvelopeValueAt(envelopeController, tick);
        // Floor takes -0.5 to -1 where a plain cast would give 0. The value is clamped first
        // because converting a float beyond the int range is undefined, and NaN or infinity
        // becomes 0.
        int32 pitch =
            std::isfinite(value) ? int32(std::floor(std::clamp(value, -128.0f, 255.0f))) : 0;
        const Scale* tickScale = track != nullptr ? track->ScaleAt(std::max(tick, 0)) : nullptr;
        if (tickScale != nullptr) {
            int8 offset = 0;
            int8 octave = 0;
            tickScale->FindNearestDegree(int16(pitch), offset, octave);
            pitch -= offset;
        }
        // Needed before the casts: noteIndex is 8 bits wide, and an envelope value such as 200
        // would wrap to a negative index instead of stopping at 127.
        pitch = std::clamp(pitch, -128, 127);
        event.noteIndex = int8(pitch);
        event.pitch = int16(pitch);
        event.scaleSteps = 0;
        event.semitones = 0;
        event.octave = 0;
        event.flags = 0x4800;
    }
    // The rendered notes are replaced, so a chord becomes a single note. The amount returns to 0
    // because the pitches already come from the envelope.
    renderedNotes = std::move(rhythm);
    transposeAmount = 0;
}
