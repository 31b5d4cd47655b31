// Note list and track event list building, in events per second. Phrase lists: 10,000 events
// appended in random order and then sorted once (how generators fill a list), beside the same
// events inserted one by one in position order (how the editor adds notes: each insert scans
// the list, so this is the quadratic peer). Track event lists: 100,000 events rendered in
// rising tick order (the renderer's common case, an append each), beside 10,000 random ticks
// (each insert scans back from the end and shifts the tail: quadratic, hence the smaller count),
// and both again through InsertEventHeld and InsertEvents. The _Vector peers do the same
// with a std::vector: push_back, or push_back and one std::stable_sort; _VectorLocked also
// locks a mutex around every push_back, as InsertEvent locks the list for every event.
// InsertEventsRising hands the rising events over in windows of 64, as the renderers' lane
// sinks do.
//
// The locked rows run with one more thread parked in the process, as every host has: glibc's
// mutex drops the bus lock of its atomic instructions while a process has one thread only, so
// without it the mutex peer would measure a lock no plug-in ever gets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"
#include "song/TrackEventList.h"

namespace {

// Positions on a sixteenth grid over 40 bars, in a fixed random order.
std::vector<int32> RandomPositions(int32 count)
{
    rnd_context state{0x1234567890ABCDEFull, 0x0FEDCBA987654321ull};
    std::vector<int32> positions(static_cast<size_t>(count));
    for (int32& position : positions)
        position = int32(RandomStep(state) % 2560) * 64;
    return positions;
}

// A second thread, parked until the row ends.
class ParkedThread {
public:
    ParkedThread()
        : fThread([this] {
              std::unique_lock guard(fMutex);
              fWake.wait(guard, [this] { return fDone; });
          })
    {
    }
    ~ParkedThread()
    {
        {
            std::lock_guard guard(fMutex);
            fDone = true;
        }
        fWake.notify_one();
        fThread.join();
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

private:
    std::mutex fMutex;
    std::condition_variable fWake;
    bool fDone = false;
    std::thread fThread; // last: started once the fields it waits on exist
};

PhraseNoteEvent MakeNote(int32 position)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = 64;
    event.flags = kNoteGeneratedRhythm;
    event.pitch = int16(48 + position % 24);
    event.noteIndex = int8(event.pitch);
    return event;
}

void BM_PhraseListAddRandomThenSort(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> positions = RandomPositions(count);
    for (auto _ : state) {
        PhraseNoteList list;
        list.Clear(163840);
        for (const int32 position : positions)
            list.AddEvent(MakeNote(position));
        list.SortEvents();
        benchmark::DoNotOptimize(list.events.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PhraseListAddRandomThenSort)->Arg(10000);

// The peer: the same events in a std::vector, sorted with the list's own comparator.
void BM_PhraseListAddRandomThenSort_Vector(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> positions = RandomPositions(count);
    for (auto _ : state) {
        std::vector<PhraseNoteEvent> events;
        for (const int32 position : positions)
            events.push_back(MakeNote(position));
        std::sort(events.begin(), events.end(), PhraseNoteList::EventGoesBefore);
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PhraseListAddRandomThenSort_Vector)->Arg(10000);

void BM_PhraseListInsertEventRandom(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> positions = RandomPositions(count);
    for (auto _ : state) {
        PhraseNoteList list;
        list.Clear(163840);
        for (const int32 position : positions)
            list.InsertEvent(MakeNote(position), false);
        benchmark::DoNotOptimize(list.events.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PhraseListInsertEventRandom)->Arg(10000);

void BM_TrackEventListInsertRising(benchmark::State& state)
{
    const ParkedThread other;
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        TrackEventList list;
        for (int32 i = 0; i < count; i++)
            list.InsertEvent(i * 4, 64, kStatusNoteOn, 100, uint8(i & 127), 0, 1);
        benchmark::DoNotOptimize(list.Events());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRising)->Arg(100000);

TrackEvent MakeTrackEvent(int32 tick, int32 i)
{
    TrackEvent event;
    event.status = kStatusNoteOn;
    event.data1 = uint8(i & 127);
    event.data2 = 100;
    event.tick = tick;
    event.length = 64;
    event.trackId = 1;
    event.tag = 0;
    return event;
}

// The peers: a std::vector taking the same events, appended in rising order, or appended in
// random order and stably sorted by tick once (the order the list keeps for these note-ons).
void BM_TrackEventListInsertRising_Vector(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        std::vector<TrackEvent> events;
        for (int32 i = 0; i < count; i++)
            events.push_back(MakeTrackEvent(i * 4, i));
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRising_Vector)->Arg(100000);

// InsertEvent takes the list's lock for every event, which the bare vector never does; this
// peer does the same: one lock and unlock of a std::mutex around every push_back.
void BM_TrackEventListInsertRising_VectorLocked(benchmark::State& state)
{
    const ParkedThread other;
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        std::vector<TrackEvent> events;
        std::mutex lock;
        for (int32 i = 0; i < count; i++) {
            std::lock_guard guard(lock);
            events.push_back(MakeTrackEvent(i * 4, i));
        }
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRising_VectorLocked)->Arg(100000);

void BM_TrackEventListInsertRandom_VectorStableSort(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> ticks = RandomPositions(count);
    for (auto _ : state) {
        std::vector<TrackEvent> events;
        for (int32 i = 0; i < count; i++)
            events.push_back(MakeTrackEvent(ticks[size_t(i)], i));
        std::stable_sort(events.begin(), events.end(),
                         [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
        benchmark::DoNotOptimize(events.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRandom_VectorStableSort)->Arg(10000);

void BM_TrackEventListInsertRandom(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> ticks = RandomPositions(count);
    for (auto _ : state) {
        TrackEventList list;
        for (int32 i = 0; i < count; i++)
            list.InsertEvent(ticks[size_t(i)], 64, kStatusNoteOn, 100, uint8(i & 127), 0, 1);
        benchmark::DoNotOptimize(list.Events());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRandom)->Arg(10000);

// The same work through the calls a renderer that fills whole windows makes: the lock held
// once around rising inserts, and the random window handed over in one InsertEvents.
void BM_TrackEventListInsertRisingHeld(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        TrackEventList list;
        if (!list.Lock().TryLock())
            break;
        for (int32 i = 0; i < count; i++)
            list.InsertEventHeld(i * 4, 64, kStatusNoteOn, 100, uint8(i & 127), 0, 1);
        list.Lock().Unlock();
        benchmark::DoNotOptimize(list.Events());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertRisingHeld)->Arg(100000);

void BM_TrackEventListInsertEventsRising(benchmark::State& state)
{
    const ParkedThread other;
    const int32 count = int32(state.range(0));
    constexpr int32 kWindow = 64;
    TrackEventInput window[kWindow];
    for (auto _ : state) {
        TrackEventList list;
        for (int32 first = 0; first < count; first += kWindow) {
            const int32 used = std::min(kWindow, count - first);
            for (int32 k = 0; k < used; k++) {
                const int32 i = first + k;
                window[k] = TrackEventInput{i * 4, 64, kStatusNoteOn, 100, i & 127, 0, 1};
            }
            list.InsertEvents(window, used);
        }
        benchmark::DoNotOptimize(list.Events());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertEventsRising)->Arg(100000);

void BM_TrackEventListInsertEventsRandom(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    const std::vector<int32> ticks = RandomPositions(count);
    std::vector<TrackEventInput> window(static_cast<size_t>(count));
    for (int32 i = 0; i < count; i++) {
        TrackEventInput& in = window[size_t(i)];
        in.tick = ticks[size_t(i)];
        in.length = 64;
        in.status = kStatusNoteOn;
        in.data2 = 100;
        in.data1 = i & 127;
        in.tag = 0;
        in.trackId = 1;
    }
    for (auto _ : state) {
        TrackEventList list;
        list.InsertEvents(window.data(), count);
        benchmark::DoNotOptimize(list.Events());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TrackEventListInsertEventsRandom)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
