// The tempo map's conversions on the audio thread, and the song's structure upkeep.
//
//   TickToSample / SampleToTick   100 stretches, positions spread over the song, through a
//                                 published snapshot (the audio thread's road, a read scope
//                                 per conversion) and the map's own searches
//   SampleToTickPlayback          consecutive positions, as playback asks: the cursor's case
//   PlainLinearTickToSample       the peer: a linear scan over a plain array of stretches
//   PlainLinearSampleToTick       the same conversion, scanning sample starts
//   InsertPartInto64              a part inserted into a 64-part song, then UpdateStructure
//   (merge, prune, layout, tempo map) and the chord collection renderers read
//   InsertChords/N                N one-bar chords laid over a one-line song of N bars in one
//                                 run (the line's child names kept through the run)
//   InsertChordsOneByOne/N        the peer: the same chords placed one after the other
//                                 through Song::InsertFragment, each naming its segment by
//                                 reading the line's children
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/TObjectList.h"
#include "music/BasicChord.h"

#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"

namespace {

// The song spans 100 * 4096 = 409600 ticks. kPositions is also the factor in the conversions/s
// counters, so the loops and the counters must change together.
constexpr int32 kSegments = 100;
constexpr int32 kSegmentTicks = 4096;
constexpr int32 kPositions = 1024;

// A song of 100 parts, each with its own tempo.
std::unique_ptr<Song> MakeTempoSong()
{
    auto song = std::make_unique<Song>();
    for (int32 i = 0; i < kSegments; i++) {
        auto* part = new SongFragment();
        auto* line = new SongFragment();
        song->Root()->AddChild(part);
        part->AddChild(line);
        song->AddLine(line, kSegmentTicks);
        // Tempos run from 80 to 119 and start over after 40 parts, so neighbours always differ.
        // They are set after AddLine, so the structure is flagged and updated once more below to
        // bring them into the tempo map.
        part->tempo = 80.0f + float(i % 40);
    }
    song->StructureChanged();
    song->UpdateStructure();
    return song;
}

struct PlainSegment {
    int32 start;
    int32 length;
    float tempo;
    int32 rate;
    int64 sampleStart;
    int64 sampleLength;
};

// Copies the published map into an array that the peers can scan without a scope. The scope has to
// last through the loop, since the segments are read by reference from its map; the copied values
// do not depend on it afterwards.
std::vector<PlainSegment> CopyPlain(const Song& song)
{
    std::vector<PlainSegment> plain;
    const TempoMapPublisher::ReadScope scope(song.TempoMaps());
    for (int32 i = 0; i < scope.Map()->Count(); i++) {
        const TempoSegment& s = scope.Map()->SegmentAt(i);
        plain.push_back({s.start, s.length, s.tempo, s.rate, s.sampleStart, s.sampleLength});
    }
    return plain;
}

// Pseudo-random ticks from a fixed seed, so a benchmark and its peer convert the same positions.
// The remainder keeps each tick between 0 and 409599, inside the song.
std::vector<int32> SpreadTicks()
{
    std::vector<int32> ticks;
    uint32 state = 12345;
    for (int32 i = 0; i < kPositions; i++) {
        state = state * 1664525u + 1013904223u;
        ticks.push_back(int32(state % uint32(kSegments * kSegmentTicks)));
    }
    return ticks;
}

void TickToSample(benchmark::State& state)
{
    auto song = MakeTempoSong();
    const std::vector<int32> ticks = SpreadTicks();
    for (auto _ : state) {
        for (int32 tick : ticks)
            benchmark::DoNotOptimize(song->TickToSample(tick));
    }
    // kIsRate divides the total by the elapsed time. One iteration makes kPositions conversions,
    // hence the factor.
    state.counters["conversions/s"] =
        benchmark::Counter(double(state.iterations()) * kPositions, benchmark::Counter::kIsRate);
}

void PlainLinearTickToSample(benchmark::State& state)
{
    auto song = MakeTempoSong();
    const std::vector<PlainSegment> plain = CopyPlain(*song);
    const std::vector<int32> ticks = SpreadTicks();
    for (auto _ : state) {
        for (int32 tick : ticks) {
            for (const PlainSegment& s : plain) {
                // The end is exclusive, so a tick on a border belongs to the later stretch alone.
                if (tick >= s.start && tick < s.start + s.length) {
                    // With 256 ticks a beat, a tick lasts 60 / (256 * tempo) seconds, which gives
                    // the 15 and the 64. At a rate of 44100 and tempo 80, 256 ticks make 44100 *
                    // 256 * 15 / 5120 = 33075 samples, or 0.75 s. The product is taken in 64 bits
                    // because a whole stretch at that rate passes the 32-bit range.
                    benchmark::DoNotOptimize(
                        s.sampleStart +
                        int64(std::trunc(double(int64(s.rate) * (tick - s.start) * 15) /
                                         double(s.tempo * 64.0f))));
                    break;
                }
            }
        }
    }
    state.counters["conversions/s"] =
        benchmark::Counter(double(state.iterations()) * kPositions, benchmark::Counter::kIsRate);
}

void SampleToTick(benchmark::State& state)
{
    auto song = MakeTempoSong();
    // The samples are worked out before the loop from the spread ticks, so only the way back is
    // timed.
    std::vector<int64> samples;
    for (int32 tick : SpreadTicks())
        samples.push_back(song->TickToSample(tick));
    for (auto _ : state) {
        for (int64 sample : samples)
            benchmark::DoNotOptimize(song->SampleToTick(sample));
    }
    state.counters["conversions/s"] =
        benchmark::Counter(double(state.iterations()) * kPositions, benchmark::Counter::kIsRate);
}

void SampleToTickPlayback(benchmark::State& state)
{
    auto song = MakeTempoSong();
    const int64 end = song->TickToSample(kSegments * kSegmentTicks);
    // Evenly spaced rising positions over the whole song. The song must be at least kPositions
    // samples long, or the step would be 0 and the loop below would never advance.
    const int64 step = end / kPositions;
    for (auto _ : state) {
        for (int64 sample = 0; sample < end; sample += step)
            benchmark::DoNotOptimize(song->SampleToTick(sample));
    }
    state.counters["conversions/s"] =
        benchmark::Counter(double(state.iterations()) * kPositions, benchmark::Counter::kIsRate);
}

void PlainLinearSampleToTick(benchmark::State& state)
{
    auto song = MakeTempoSong();
    const std::vector<PlainSegment> plain = CopyPlain(*song);
    std::vector<int64> samples;
    for (int32 tick : SpreadTicks())
        samples.push_back(song->TickToSample(tick));
    for (auto _ : state) {
        for (int64 sample : samples) {
            for (const PlainSegment& s : plain) {
                if (sample >= s.sampleStart && sample < s.sampleStart + s.sampleLength) {
                    // The inverse of the tick formula. Adding a half before cutting rounds to the
                    // nearest tick, which makes up for the samples having been cut down. At 44100
                    // and tempo 80, tick 1 lies at 129.2 samples and is stored as 129; that comes
                    // back as 0.998, which would be cut to 0 without the half.
                    const double offset =
                        double(sample - s.sampleStart) * (64.0 / 15.0 / s.rate) * s.tempo;
                    benchmark::DoNotOptimize(s.start + int32(std::trunc(offset + 0.5)));
                    break;
                }
            }
        }
    }
    state.counters["conversions/s"] =
        benchmark::Counter(double(state.iterations()) * kPositions, benchmark::Counter::kIsRate);
}

void InsertPartInto64(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Inserting changes the song, so each pass needs a new one, built while the clock is
        // paused.
        auto song = std::make_unique<Song>();
        for (int32 i = 0; i < 64; i++) {
            auto* part = new SongFragment();
            auto* line = new SongFragment();
            song->Root()->AddChild(part);
            part->AddChild(line);
            song->AddLine(line, 4096);
        }
        // Read once during the setup, so that whatever the first reading has to build is not
        // timed. The reading after the insertion is.
        song->Chords();
        state.ResumeTiming();
        auto* part = new SongFragment();
        auto* line = new SongFragment();
        part->AddChild(line);
        // The part goes into the middle, with 32 parts on either side. Its line already hangs
        // under it, and AddLine follows once both are in the tree, as in the setup.
        song->Root()->InsertChild(part, 32);
        song->AddLine(line, 4096); // structure flags, invalidation, UpdateStructure
        benchmark::DoNotOptimize(song->Chords().Count());
    }
}

// Times both ways of laying the chords. The chords are built once and shared by all passes, while
// every pass starts from an empty song of exactly their total length, since the insertion changes
// it.
void InsertChordsRun(benchmark::State& state, bool oneByOne)
{
    const int32 bars = int32(state.range(0));
    TObjectList<BasicChord*> chords;
    for (int32 bar = 0; bar < bars; bar++) {
        auto* chord = new BasicChord();
        const int16 triad[3] = {0, 4, 7};
        chord->InitFromNotes("Major", 3, triad, false); // as detection gives them
        // Steps of 5 semitones visit all twelve roots before one returns (0, 5, 10, 3, 8, 1 and so
        // on), so no two neighbouring chords are the same.
        chord->SetRootNote(int16((bar * 5) % 12));
        chord->fLength = 1024;
        chords.AddItem(chord);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto song = std::make_unique<Song>();
        song->ResetStructure(bars * 1024, nullptr);
        state.ResumeTiming();
        if (!oneByOne) {
            benchmark::DoNotOptimize(song->InsertChords(0, chords));
            continue;
        }
        song->Root()->ClearMarks();
        int32 tick = 0;
        for (const BasicChord* chord : chords) {
            // Stops when no fragment lies at the tick. The chords fill the song exactly, so the
            // last one starts at (bars - 1) * 1024.
            if (song->GetFragmentAt(tick) == nullptr)
                break;
            auto segment = std::make_unique<SongFragment>();
            segment->length = chord->fLength;
            segment->kind = kFragmentChordSegment;
            segment->song = song.get();
            segment->tempo = kTempoInherit;
            segment->chord = *chord;
            // On success the song keeps the segment, so the pointer must let go of it. If the
            // insertion is refused, the segment is freed at the end of this step.
            if (song->InsertFragment(tick, segment.get()))
                segment.release();
            // Advances even after a refusal, so the later chords keep their own bars.
            tick += chord->fLength;
        }
        // Called once after the last chord, not for each one. The change has to be flagged before
        // UpdateStructure runs.
        song->StructureChanged();
        song->InvalidateAllTracks();
        song->UpdateStructure();
    }
}

void InsertChords(benchmark::State& state)
{
    InsertChordsRun(state, false);
}

void InsertChordsOneByOne(benchmark::State& state)
{
    InsertChordsRun(state, true);
}

} // namespace

BENCHMARK(TickToSample);
BENCHMARK(PlainLinearTickToSample);
BENCHMARK(SampleToTick);
BENCHMARK(SampleToTickPlayback);
BENCHMARK(PlainLinearSampleToTick);
BENCHMARK(InsertPartInto64);
// Each size is four times the one before: work that grows linearly takes about 4 times as long
// from step to step, quadratic work about 16 times.
BENCHMARK(InsertChords)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(InsertChordsOneByOne)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK_MAIN();
