// Tempo map snapshots, their conversions and their publication to the audio thread.
//
// The arithmetic follows one rule everywhere: tick differences times 15 in integers, the
// product with the rate in 64 bits, tempo times 64 in single precision, the division in
// double precision, and truncation toward zero. The stretches tile the song, so the lookups
// binary-search their starts (ticks or samples); a stretch of no samples holds no position.
//
// Publication is a single reader count beside the current pointer (see TempoMap.h). Both
// the count and the pointer use sequentially consistent operations: a reader's count-in
// comes before its load of the pointer, and the writer's swap before its look at the count,
// in one total order, which is what makes "no reader counted in" mean "no reader holds a
// retired map".
#include "song/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// One quarter is 256 ticks, and 60 / 256 equals 15 / 64, which keeps the tick side in integers. At
// tempo 120 and rate 48000, 256 ticks give 184320000 / 7680 = 24000 samples. The tempo must not be
// 0.
int64 TicksToSamples(int64 ticks, int32 rate, float tempo)
{
    const int64 scaled = int64(rate) * (ticks * 15);
    const float divisor = tempo * 64.0f;
    return int64(std::trunc(double(scaled) / double(divisor)));
}

// Turns quarters into beats of the signature's denominator, held in the high byte, and returns
// them as ticks of 256 per beat. With denominator 8, 1.5 quarters are 3 beats or 768 ticks. Other
// denominators, 4 included, leave the quarters as they are.
int32 ScaleQuartersByDenominator(int16 signature, double quarters, double& beats)
{
    switch ((signature >> 8) & 0xFF) {
    case 1:
        beats = quarters * 0.25;
        break;
    case 2:
        beats = quarters * 0.5;
        break;
    case 8:
        beats = quarters * 2.0;
        break;
    case 16:
        beats = quarters * 4.0;
        break;
    case 32:
        beats = quarters * 8.0;
        break;
    default:
        beats = quarters;
        break;
    }
    const double ticks = std::trunc(beats * 256.0);
    // Converting a double outside the int32 range is undefined, hence the clamp before the cast.
    return int32(std::clamp(ticks, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

void ComputeSamplePositions(TempoSegment* segments, int32 count, int32 rate)
{
    if (count <= 0)
        return;
    // The first stretch is placed as if its tempo had held since tick 0.
    segments[0].sampleStart = TicksToSamples(segments[0].start, rate, segments[0].tempo);
    for (int32 i = 0; i < count; i++) {
        TempoSegment& segment = segments[i];
        segment.rate = rate;
        segment.sampleLength = TicksToSamples(segment.length, rate, segment.tempo);
        // Each start is the sum of the truncated lengths before it, not a conversion of its own,
        // so that no gap or overlap of a sample can arise between stretches.
        if (i + 1 < count)
            segments[i + 1].sampleStart = segment.sampleStart + segment.sampleLength;
    }
}

TempoMap::TempoMap(std::vector<TempoSegment> segments) : fSegments(std::move(segments)) {}

// Takes the stretches of the other map but not its serial, and works out the sample positions anew
// for the rate.
TempoMap::TempoMap(const TempoMap& other, int32 rate) : fSegments(other.fSegments)
{
    ComputeSamplePositions(fSegments.data(), Count(), rate);
}

// An empty map with room for Retime to fill. Pass it on by move or Swap, as copying a vector need
// not preserve reserved room.
TempoMap TempoMap::WithCapacity(int32 capacity)
{
    std::vector<TempoSegment> room;
    room.reserve(size_t(capacity > 0 ? capacity : 1));
    return TempoMap(std::move(room));
}

// Exchanges the buffers themselves, so nothing is allocated or freed and the reserved room goes
// along with the contents.
void TempoMap::Swap(TempoMap& other) noexcept
{
    fSegments.swap(other.fSegments);
    std::swap(fSerial, other.fSerial);
}

// Refills this map from source within its own room and returns how many stretches did not fit: 10
// stretches into room for 8 return 2. Source must be another map, because assign may not read from
// the vector it fills. A host tempo of 0 or less keeps the tempos of the source.
int32 TempoMap::Retime(const TempoMap& source, float hostTempo, int32 rate)
{
    // assign within the capacity never reallocates.
    const size_t kept = std::min(source.fSegments.size(), fSegments.capacity());
    fSegments.assign(source.fSegments.begin(), source.fSegments.begin() + ptrdiff_t(kept));
    if (hostTempo > 0.0f) {
        for (TempoSegment& segment : fSegments) {
            if (segment.followsHost)
                segment.tempo = hostTempo;
        }
    }
    // Sample positions depend on the tempos, so they are computed after the replacement.
    ComputeSamplePositions(fSegments.data(), Count(), rate);
    fSerial = 0;
    return int32(source.fSegments.size() - kept);
}

// Returns the stretch holding tick, -1 before the first one or for an empty map, and Count() past
// the end. Callers must test both outer values before indexing.
int32 TempoMap::FindSegment(int32 tick) const
{
    if (fSegments.empty() || tick < fSegments.front().start)
        return -1;
    auto after = std::upper_bound(fSegments.begin(), fSegments.end(), tick,
                                  [](int32 t, const TempoSegment& s) { return t < s.start; });
    // One before the first stretch that starts later. The front test above guarantees that this is
    // at least 0.
    const int32 index = int32(after - fSegments.begin()) - 1;
    const TempoSegment& segment = fSegments[size_t(index)];
    if (int64(tick) < int64(segment.start) + segment.length)
        return index;
    return Count();
}

// Outside the stretches the position continues at the tempo of the nearest one, backwards from the
// first and onwards from the last.
int64 TempoMap::TickToSample(int32 tick) const
{
    if (fSegments.empty())
        return 0;
    const int32 index = FindSegment(tick);
    if (index < 0) {
        const TempoSegment& first = fSegments.front();
        return first.sampleStart -
               TicksToSamples(int64(first.start) - tick, first.rate, first.tempo);
    }
    if (index >= Count()) {
        const TempoSegment& last = fSegments.back();
        return last.sampleStart + last.sampleLength +
               TicksToSamples(int64(tick) - last.start - last.length, last.rate, last.tempo);
    }
    const TempoSegment& segment = fSegments[size_t(index)];
    return segment.sampleStart +
           TicksToSamples(int64(tick) - segment.start, segment.rate, segment.tempo);
}

// The cursor is the caller's memory of the stretch used last. It is tried first, then its
// neighbour in the direction of the sample, and a binary search follows if both fail, so steady
// playback rarely searches. An invalid cursor merely leads to the search.
int32 TempoMap::SampleToTick(int64 sample, int32& cursor) const
{
    const int32 count = Count();
    if (count == 0)
        return 0;
    auto holds = [&](int32 index) {
        const TempoSegment& s = fSegments[size_t(index)];
        return sample >= s.sampleStart && sample < s.sampleStart + s.sampleLength;
    };

    int32 found = -1;
    if (cursor >= 0 && cursor < count) {
        const TempoSegment& current = fSegments[size_t(cursor)];
        if (sample < current.sampleStart) {
            if (cursor > 0 && holds(cursor - 1))
                found = cursor - 1;
        } else if (sample >= current.sampleStart + current.sampleLength) {
            if (cursor + 1 < count && holds(cursor + 1))
                found = cursor + 1;
        } else {
            found = cursor;
        }
    }
    if (found < 0) {
        auto after = std::upper_bound(
            fSegments.begin(), fSegments.end(), sample,
            [](int64 s, const TempoSegment& segment) { return s < segment.sampleStart; });
        for (int32 index = int32(after - fSegments.begin()) - 1; index >= 0; index--) {
            if (holds(index)) {
                found = index;
                break;
            }
            if (index > 0 &&
                fSegments[size_t(index - 1)].sampleStart != fSegments[size_t(index)].sampleStart)
                break;
        }
    }
    if (found >= 0) {
        cursor = found;
        const TempoSegment& s = fSegments[size_t(found)];
        // The inverse of TicksToSamples: 24000 samples at rate 48000 and tempo 120 give 256 ticks.
        // Adding 0.5 before truncating rounds to the nearest tick, which makes up for the fraction
        // of a sample cut off in the other direction.
        const double offset = double(sample - s.sampleStart) * (64.0 / 15.0 / s.rate) * s.tempo;
        return int32(int64(s.start) + int64(std::trunc(offset + 0.5)));
    }

    const TempoSegment& last = fSegments.back();
    // Not found and yet before the end means before the first stretch: the answer is tick 0, and
    // the cursor is invalidated.
    if (sample < last.sampleStart + last.sampleLength) {
        cursor = -1;
        return 0;
    }
    cursor = count - 1;
    // Past the end the last tempo runs on. The distance is measured from the start of the last
    // stretch, so its own length is already included.
    const double offset =
        double(sample - last.sampleStart) * 64.0 * last.tempo * (1.0 / 15.0 / last.rate);
    const int64 tick = int64(last.start) + int64(std::trunc(offset + 0.5));
    return int32(std::min<int64>(tick, INT32_MAX));
}

// The signature of the first stretch sets the beat for the whole position. The whole tick serves
// to pick the stretch, while the sample comes from the fractional beats, so no part of a tick is
// lost.
int64 TempoMap::PpqPositionToSample(double quarters) const
{
    if (fSegments.empty())
        return 0;
    double beats = 0.0;
    const int32 tick = ScaleQuartersByDenominator(fSegments.front().signature, quarters, beats);
    const int32 index = FindSegment(tick);
    if (index < 0) {
        const TempoSegment& first = fSegments.front();
        return first.sampleStart -
               int64(std::trunc((first.start / 256.0 - beats) * first.rate * (60.0 / first.tempo)));
    }
    if (index >= Count()) {
        const TempoSegment& last = fSegments.back();
        const double end = (double(last.start) + last.length) / 256.0;
        return last.sampleStart + last.sampleLength +
               int64(std::trunc((beats - end) * last.rate * 60.0 / last.tempo));
    }
    const TempoSegment& s = fSegments[size_t(index)];
    return s.sampleStart + int64(std::trunc(s.rate * (beats - s.start / 256.0) * 60.0 / s.tempo));
}

float TempoMap::TempoAt(int32 tick) const
{
    if (fSegments.empty())
        return 0.0f;
    // The clamp turns -1 into the first stretch and Count() into the last, so a tick outside the
    // map gets the nearest tempo.
    const int32 index = std::clamp(FindSegment(tick), 0, Count() - 1);
    return fSegments[size_t(index)].tempo;
}

int16 TempoMap::SignatureAt(int32 tick) const
{
    if (fSegments.empty())
        return 0x0404;
    const int32 index = std::clamp(FindSegment(tick), 0, Count() - 1);
    return fSegments[size_t(index)].signature;
}

// Start of the run of equal signatures around tick, which may begin several stretches earlier.
// With changes of tempo at 1024 and of signature at 2048, tick 1500 gives 0 and tick 2500 gives
// 2048. Past the end the last run answers.
int32 TempoMap::SignatureStart(int32 tick) const
{
    if (fSegments.empty() || tick < fSegments.front().start)
        return 0;
    int32 runStart = fSegments.front().start;
    for (int32 i = 0; i < Count(); i++) {
        const TempoSegment& s = fSegments[size_t(i)];
        if (i > 0 && s.signature != fSegments[size_t(i - 1)].signature)
            runStart = s.start;
        if (int64(tick) < int64(s.start) + s.length)
            break;
    }
    return runStart;
}

// ---- publication ----

TempoMapPublisher::ReadScope::ReadScope(const TempoMapPublisher& publisher) : fPublisher(publisher)
{
    // The map may be used only while the scope lives, and it can be null when none is published.
    fPublisher.fReaders.fetch_add(1, std::memory_order_seq_cst);
    fMap = fPublisher.fCurrent.load(std::memory_order_seq_cst);
}

TempoMapPublisher::ReadScope::~ReadScope()
{
    // The release order places the reads of the map before the count-out that lets the writer
    // delete it.
    fPublisher.fReaders.fetch_sub(1, std::memory_order_release);
}

// Does not look at the reader count, so no ReadScope may be open any more.
TempoMapPublisher::~TempoMapPublisher()
{
    for (const TempoMap* map : fRetired)
        delete map;
    delete fCurrent.load(std::memory_order_relaxed);
}

// Takes ownership of the map; null withdraws the current one. The old map is retired instead of
// deleted, because a reader may still be using it. Once kMaxRetired maps have gathered, the call
// waits for the readers so that the list stays bounded.
void TempoMapPublisher::Publish(std::unique_ptr<TempoMap> map)
{
    SingleWriter::Scope writing(fWriter);
    // Numbered before the exchange, since readers may see the map from that moment on.
    if (map != nullptr)
        map->fSerial = ++fPublished;
    const TempoMap* old = fCurrent.exchange(map.release(), std::memory_order_seq_cst);
    if (old != nullptr)
        fRetired.push_back(old);
    FreeRetiredWhenUnread(fRetired.size() >= kMaxRetired);
}

// Retired maps can no longer be reached through fCurrent, so a single moment without readers is
// enough to delete them; later readers get a newer map. With wait set, the calling thread must not
// have a ReadScope open, or the count would never reach 0.
void TempoMapPublisher::FreeRetiredWhenUnread(bool wait)
{
    if (fRetired.empty())
        return;
    while (fReaders.load(std::memory_order_seq_cst) != 0) {
        // The maps stay in the list, and the next Publish tries again.
        if (!wait)
            return;
        std::this_thread::yield();
    }
    for (const TempoMap* map : fRetired)
        delete map;
    fRetired.clear();
}
