// TempoMap.h — a song cut into stretches of constant tempo and signature, each with its
// place in samples, and the conversions between song ticks and sample positions.
//
// A TempoMap is an immutable snapshot: the song builds a new one whenever its structure,
// the host tempo or the output rate changes, and publishes it through a TempoMapPublisher.
// The audio thread converts positions through the snapshot it holds inside a ReadScope;
// the publisher frees a replaced snapshot only once no reader can still be inside it, so a
// rebuild on the editing thread never pulls a map from under the audio thread.
//
// Conversion rule: within a stretch of tempo T at rate R, d ticks (256 a beat) last
// R * d * 15 / (T * 64) samples. Tempos below 1 never reach a stretch: a stretch built from
// one takes 120 (UsableTempo, song/SongHost.h).
#pragma once

#include "framework/SingleWriter.h"

#include <atomic>
#include <memory>
#include <vector>

#include "framework/Types.h"

class SongFragment;

struct TempoSegment {
    int32 rate = 0;   // the sample rate the sample positions were computed with
    int32 start = 0;  // first tick of the stretch
    int32 length = 0; // ticks
    float tempo = 120.0f;
    int16 signature = 0x0404;               // numerator in the low byte
    const SongFragment* fragment = nullptr; // borrowed; only for the song's own lookups
    int64 sampleStart = 0;
    int64 sampleLength = 0;
    bool followsHost = false; // the stretch plays at the host's tempo (its fragment says so)
};

// Recomputes rate, sampleStart and sampleLength of `count` segments for `rate`; the first
// starts at the sample of its start tick, every next one where the previous one ends.
void ComputeSamplePositions(TempoSegment* segments, int32 count, int32 rate);

class TempoMap {
public:
    // Takes the segments as they are (in ascending start order, tiling the song).
    explicit TempoMap(std::vector<TempoSegment> segments);
    // A copy of `other` with its sample positions recomputed for `rate`.
    TempoMap(const TempoMap& other, int32 rate);
    TempoMap(const TempoMap&) = delete;
    TempoMap& operator=(const TempoMap&) = delete;

    // A map that a player retimes for itself (Retime): room for `capacity` stretches, made
    // on the editing thread, so that no retime up to that many ever allocates.
    static TempoMap WithCapacity(int32 capacity);
    TempoMap(TempoMap&&) = default;
    TempoMap& operator=(TempoMap&&) = default;
    // Becomes `source` with every host-following stretch at `hostTempo` (not above 0: the
    // tempo each was made with) and the sample positions computed for `rate`. Real-time safe:
    // it copies into the room it has and never allocates; the stretches past its capacity are
    // left out (the last one kept goes on at its tempo) and the count of them is returned.
    int32 Retime(const TempoMap& source, float hostTempo, int32 rate);
    void Clear() { fSegments.clear(); }  // keeps the room
    void Swap(TempoMap& other) noexcept; // exchanges contents and room; never allocates
    // Numbers the publications of one publisher (1 the first); 0 for a map never published.
    uint64 Serial() const { return fSerial; }

    int32 Count() const { return int32(fSegments.size()); }
    const TempoSegment& SegmentAt(int32 index) const { return fSegments[size_t(index)]; }
    bool IsEmpty() const { return fSegments.empty(); }

    // Conversions. Real-time safe: no allocation, no lock. An empty map gives 0. A tick or
    // sample before the first stretch or after the last continues at that stretch's tempo
    // (SampleToTick: before the first gives 0).
    int64 TickToSample(int32 tick) const;
    // `cursor` is the index of the stretch used last (-1: none); consecutive positions in
    // playback order cost one comparison or two. It is corrected when it does not fit.
    int32 SampleToTick(int64 sample, int32& cursor) const;
    // The host's position in quarter notes, scaled by the first stretch's denominator.
    int64 PpqPositionToSample(double quarters) const;

    // What is in force at a tick: before the first stretch the first's, after the last the
    // last's. Empty map: 0 tempo, 4/4, start 0.
    float TempoAt(int32 tick) const;
    int16 SignatureAt(int32 tick) const;
    int32 SignatureStart(int32 tick) const; // the first tick of the run of equal signatures

private:
    friend class TempoMapPublisher;
    int32 FindSegment(int32 tick) const; // -1 before the first, Count() after the last

    std::vector<TempoSegment> fSegments;
    uint64 fSerial = 0;
};

// The hand-over of tempo map snapshots from the thread that builds them to any number of
// readers. One writer at a time: the song's builder on the document's thread, or the
// holder's helper thread following the host's tempo or rate, taking turns under the song's
// lock; Publish checks that no two publish at once (builds with checks), since two writers
// would free a map under a reader's feet.
//
// Reading: a ReadScope counts itself in, then loads the current snapshot; it never waits,
// allocates or frees. Publishing swaps the pointer, keeps the old snapshot on a retired list
// and frees the list as soon as it sees no reader counted in: a reader counted in before the
// swap may hold the old map, one counted in after sees the new one. When readers never
// leave it alone the list grows to kMaxRetired; the publisher then waits (yielding) for a
// moment without readers, which audio-thread lookups give within microseconds.
class TempoMapPublisher {
public:
    static constexpr size_t kMaxRetired = 8;

    TempoMapPublisher() = default;
    ~TempoMapPublisher(); // no reader may be inside any more
    TempoMapPublisher(const TempoMapPublisher&) = delete;
    TempoMapPublisher& operator=(const TempoMapPublisher&) = delete;

    class ReadScope {
    public:
        explicit ReadScope(const TempoMapPublisher& publisher);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        const TempoMap* Map() const { return fMap; } // null before the first publication

    private:
        const TempoMapPublisher& fPublisher;
        const TempoMap* fMap;
    };

    // The writer's side. Publish takes the map over; null publishes "no map".
    void Publish(std::unique_ptr<TempoMap> map);
    const TempoMap* Current() const { return fCurrent.load(std::memory_order_acquire); }
    size_t RetiredCount() const { return fRetired.size(); }

private:
    void FreeRetiredWhenUnread(bool wait);

    std::atomic<const TempoMap*> fCurrent{nullptr}; // owned
    uint64 fPublished = 0;                          // the writer's: serials handed out
    mutable std::atomic<int32> fReaders{0};
    std::vector<const TempoMap*> fRetired; // owned; the writer's only
    SingleWriter fWriter;
};
