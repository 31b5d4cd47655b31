// Song rendering, event windows and the guitar position search.
//
//   RenderFromScratch      16 tracks x 16 instances of 4 bars (64 bars, a chord per bar),
//                          every track invalidated, then Song::RenderPhrases2: dependants,
//                          order and waiting passes included
//   PlainRenderEachTrack   the peer: the same tracks rendered one after the other in song
//                          order with Track::RenderIfNeeded, no ordering of any kind
//   RenderAfterOneEdit     one instance edited, RenderPhrases2 (its peer: RenderFromScratch)
//   RenderLongInstance/N   one track holding one instance of N bars under a chord per bar, 16
//                          notes a bar in two voices, rendered again: each chord window passes
//                          its own notes
//   RenderLongInstanceWholeList/N  the peer: the same instance with a controller that runs
//                          over its notes first (and changes nothing), so that every window
//                          copies and passes the whole list
//   FillEventWindow        Song::RenderEventWindow of a new one-bar window for 16 tracks:
//                          the preparing thread's share of playback
//   PlainFillEachTrack     the peer: each track's Track::RenderEventWindow into one list
//   AudioReadsWindow       the audio thread's share: acquire the published window, walk the
//                          16 lists, release
//   MutexReadsWindow       the peer: the same walk under a std::mutex, as a lock-guarded
//                          hand-over would do it
//   GuitarSearch8Chords/0  AssignGuitarPositions over 8 four-note chords (32 notes)
//   GuitarSearch8Chords/1  the same 32 notes one after the other (every string free: the
//                          widest search)
//   GuitarSearchListPeer   the peer: the same candidates and windows with every path
//                          collected into a list and then scored, as a plain implementation
//                          does it
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "song/GuitarFingeringSearch.h"
#include "song/GuitarPositionSearch.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr int32 kTracks = 16;
constexpr int32 kBars = 64;
constexpr int32 kBar = 1024;
constexpr int32 kInstanceBars = 4;
constexpr int32 kNotesPerBar = 8;

// A song of `bars` bars with a major triad a bar, its root `step` semitones above the last.
std::unique_ptr<Song> MakeChordSong(int32 bars, int32 step)
{
    auto song = std::make_unique<Song>();
    song->ResetStructure(bars * kBar, nullptr);
    TObjectList<BasicChord*> chords;
    for (int32 bar = 0; bar < bars; bar++) {
        auto* chord = new BasicChord();
        const int16 triad[3] = {0, 4, 7};
        chord->InitFromNotes("Major", 3, triad, false);
        chord->SetRootNote(int16((bar * step) % 12));
        chord->fLength = kBar;
        chords.AddItem(chord);
    }
    song->InsertChords(0, chords);
    song->StructureChanged();
    song->UpdateStructure();
    return song;
}

// An instance of `bars` bars with a chord note on every eighth (the first of `voices`
// notes; the others one chord note and one octave above each other).
PhraseInstance* MakeEighths(int32 bars, int32 voices, int32 octave)
{
    auto* instance = new PhraseInstance();
    const int32 length = bars * kBar;
    instance->cachedLength = length;
    instance->definition.length = length;
    instance->definition.notes.length = length;
    for (int32 n = 0; n < bars * kNotesPerBar; n++) {
        for (int32 voice = 0; voice < voices; voice++) {
            PhraseNoteEvent& note = AddDefaultEvent(instance->definition.notes.events);
            note.position = n * (kBar / kNotesPerBar);
            note.length = kBar / kNotesPerBar;
            note.flags = kNoteChordMode;
            note.noteIndex = int8((n + voice) % 3);
            note.octave = int8(octave + voice);
        }
    }
    return instance;
}

std::unique_ptr<Song> MakeSong()
{
    auto song = MakeChordSong(kBars, 5);
    for (int32 t = 0; t < kTracks; t++) {
        auto* track = new Track(0, nullptr, song.get(), false);
        song->AddTrack(track);
        for (int32 start = 0; start < kBars; start += kInstanceBars) {
            PhraseInstance* instance = MakeEighths(kInstanceBars, 1, t % 3 - 1);
            track->PrepareInstance(instance, start * kBar);
        }
    }
    song->RenderPhrases2(false);
    return song;
}

// A song of `bars` bars, a chord per bar, and one track with one instance over all of it.
std::unique_ptr<Song> MakeLongInstanceSong(int32 bars, bool wholeList)
{
    auto song = MakeChordSong(bars, 7);
    auto* track = new Track(0, nullptr, song.get(), false);
    song->AddTrack(track);
    PhraseInstance* instance = MakeEighths(bars, 2, 0);
    track->PrepareInstance(instance, 0);
    if (wholeList)
        instance->AddControllerCopy(PhraseController());
    track->RenderIfNeeded();
    return song;
}

void RenderLongInstanceRun(benchmark::State& state, bool wholeList)
{
    auto song = MakeLongInstanceSong(int32(state.range(0)), wholeList);
    Track* track = song->TrackAt(0);
    for (auto _ : state) {
        track->InvalidateRendering();
        track->RenderIfNeeded();
    }
}

void RenderLongInstance(benchmark::State& state)
{
    RenderLongInstanceRun(state, false);
}
BENCHMARK(RenderLongInstance)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void RenderLongInstanceWholeList(benchmark::State& state)
{
    RenderLongInstanceRun(state, true);
}
BENCHMARK(RenderLongInstanceWholeList)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void RenderFromScratch(benchmark::State& state)
{
    auto song = MakeSong();
    for (auto _ : state) {
        song->InvalidateAllTracks();
        benchmark::DoNotOptimize(song->RenderPhrases2(false));
    }
}
BENCHMARK(RenderFromScratch)->Unit(benchmark::kMillisecond);

void PlainRenderEachTrack(benchmark::State& state)
{
    auto song = MakeSong();
    for (auto _ : state) {
        song->InvalidateAllTracks();
        for (int32 t = 0; t < song->CountTracks(); t++)
            song->TrackAt(t)->RenderIfNeeded();
    }
}
BENCHMARK(PlainRenderEachTrack)->Unit(benchmark::kMillisecond);

void RenderAfterOneEdit(benchmark::State& state)
{
    auto song = MakeSong();
    Track* track = song->TrackAt(kTracks / 2);
    PhraseInstance* instance = track->instances.ItemAt(5);
    int32 step = 0;
    for (auto _ : state) {
        instance->definition.notes.events[0].noteIndex = int8(step++ % 3);
        track->dirty = 1;
        track->dirtyFrom = instance->position;
        track->dirtyTo = instance->position + instance->GetRootLength();
        benchmark::DoNotOptimize(song->RenderPhrases2(false));
    }
}
BENCHMARK(RenderAfterOneEdit)->Unit(benchmark::kMillisecond);

void FillEventWindow(benchmark::State& state)
{
    auto song = MakeSong();
    int32 bar = 0;
    int64 events = 0;
    for (auto _ : state) {
        const int32 from = (bar++ % kBars) * kBar;
        events += song->RenderEventWindow(from, from + kBar, 0, 0);
    }
    state.counters["events"] =
        benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FillEventWindow)->Unit(benchmark::kMicrosecond);

void PlainFillEachTrack(benchmark::State& state)
{
    auto song = MakeSong();
    TrackEventList list;
    int32 bar = 0;
    for (auto _ : state) {
        const int32 from = (bar++ % kBars) * kBar;
        for (int32 t = 0; t < song->CountTracks(); t++)
            benchmark::DoNotOptimize(
                song->TrackAt(t)->RenderEventWindow(from, from + kBar, &list, true));
    }
}
BENCHMARK(PlainFillEachTrack)->Unit(benchmark::kMicrosecond);

int64 WalkEvents(const Song& song, int32 buffer)
{
    int64 sum = 0;
    for (int32 t = 0; t < song.CountTracks(); t++) {
        const TrackEventList& list = song.TrackAt(t)->events[buffer];
        for (int32 i = 0; i < list.Count(); i++)
            sum += list.EventAt(i).tick + list.EventAt(i).data1;
    }
    return sum;
}

void AudioReadsWindow(benchmark::State& state)
{
    auto song = MakeSong();
    song->RenderEventWindow(0, kBar, 0, 0);
    for (auto _ : state) {
        Song::EventWindow window;
        if (song->AcquireEventWindow(window)) {
            benchmark::DoNotOptimize(WalkEvents(*song, window.buffer));
            song->ReleaseEventWindow(window);
        }
    }
}
BENCHMARK(AudioReadsWindow)->Unit(benchmark::kMicrosecond);

void MutexReadsWindow(benchmark::State& state)
{
    auto song = MakeSong();
    song->RenderEventWindow(0, kBar, 0, 0);
    std::mutex handOver;
    const int32 buffer = song->eventBuffer;
    for (auto _ : state) {
        std::lock_guard guard(handOver);
        benchmark::DoNotOptimize(WalkEvents(*song, buffer));
    }
}
BENCHMARK(MutexReadsWindow)->Unit(benchmark::kMicrosecond);

// Eight four-note chords of 512 ticks, as start and end nodes in time order.
TArray<guitar_decision_tree_node> ChordNodes()
{
    const int16 chords[8][4] = {
        {48, 52, 55, 60}, {45, 52, 57, 60}, {50, 53, 57, 62}, {43, 50, 55, 59},
        {48, 55, 60, 64}, {52, 55, 59, 64}, {45, 53, 57, 60}, {43, 47, 50, 55},
    };
    TArray<guitar_decision_tree_node> nodes;
    for (int32 c = 0; c < 8; c++) {
        for (int32 edge = 1; edge >= 0; edge--) {
            if (edge == 1 && c == 0)
                continue;
            for (int32 n = 0; n < 4; n++) {
                guitar_decision_tree_node node;
                node.is_note_off = edge == 1;
                node.pitch = chords[edge == 1 ? c - 1 : c][n];
                node.tick = c * 512;
                nodes.Add(std::move(node));
            }
        }
    }
    for (int32 n = 0; n < 4; n++) {
        guitar_decision_tree_node node;
        node.is_note_off = true;
        node.pitch = chords[7][n];
        node.tick = 8 * 512;
        nodes.Add(std::move(node));
    }
    return nodes;
}

guitar_conversion_settings ConversionSettings()
{
    guitar_conversion_settings settings = DefaultGuitarConversionSettings();
    settings.max_jump = 24;
    return settings;
}

// The same 32 notes one after the other: every string free, the widest search.
TArray<guitar_decision_tree_node> ArpeggioNodes()
{
    const TArray<guitar_decision_tree_node> chords = ChordNodes();
    TArray<guitar_decision_tree_node> nodes;
    int32 tick = 0;
    for (const guitar_decision_tree_node& chordNode : chords) {
        if (chordNode.is_note_off)
            continue;
        guitar_decision_tree_node start;
        start.pitch = chordNode.pitch;
        start.tick = tick;
        guitar_decision_tree_node end = start;
        end.is_note_off = true;
        end.tick = tick + 128;
        nodes.Add(std::move(start));
        nodes.Add(std::move(end));
        tick += 128;
    }
    return nodes;
}

void GuitarSearch8Chords(benchmark::State& state)
{
    const TArray<guitar_decision_tree_node> source =
        state.range(0) != 0 ? ArpeggioNodes() : ChordNodes();
    for (auto _ : state) {
        TArray<guitar_decision_tree_node> nodes = source;
        guitar_conversion_settings settings = ConversionSettings();
        benchmark::DoNotOptimize(AssignGuitarPositions(nodes, settings));
    }
}
BENCHMARK(GuitarSearch8Chords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

float ScorePath(const TArray<guitar_position>& path)
{
    int32 movement = 0, same = 0, sameFret = 0, last = -1;
    for (int32 i = 0; i < path.Count(); i++) {
        if (path[i].fret < 0)
            continue;
        if (last >= 0)
            movement += std::abs(path[i].fret - last);
        for (int32 k = 0; k < i; k++) {
            sameFret += path[k].fret == path[i].fret;
            same += path[k].fret == path[i].fret && path[k].string == path[i].string;
        }
        last = path[i].fret;
    }
    return float(movement) - 0.4f * float(same) - 0.2f * float(sameFret);
}

// The candidates as the search lists them: the first played string of every fingering of
// the one pitch.
void CollectCandidates(TArray<guitar_decision_tree_node>& nodes,
                       const guitar_conversion_settings& settings)
{
    TArray<int32> pitch;
    TArray<guitar_fingering> found;
    for (guitar_decision_tree_node& node : nodes) {
        node.candidates.MakeEmpty();
        if (node.is_note_off)
            continue;
        pitch.MakeEmpty();
        pitch.Add(node.pitch);
        FindPossibleFingeringsForAbsoluteNotes(pitch, found, settings.tuning, settings.fromFret,
                                               settings.toFret, settings.maxSpread,
                                               settings.maxFingers, kFingeringSortDefault);
        for (const guitar_fingering& f : found) {
            for (int32 s = 0; s < f.stringCount; s++) {
                if (f.strings[s].fret >= 0) {
                    node.candidates.Add(
                        {int8(f.strings[s].string), f.strings[s].fret, -1, int8(node.pitch)});
                    break;
                }
            }
        }
    }
}

void GuitarSearchListPeer(benchmark::State& state)
{
    const TArray<guitar_decision_tree_node> source =
        state.range(0) != 0 ? ArpeggioNodes() : ChordNodes();
    for (auto _ : state) {
        TArray<guitar_decision_tree_node> prepared = source;
        guitar_conversion_settings settings = ConversionSettings();
        CollectCandidates(prepared, settings);
        std::vector<TArray<guitar_position>> paths;
        TArray<guitar_position> path;
        int32 i = 0;
        while (i < prepared.Count()) {
            paths.clear();
            const int32 back = std::min<int32>(i, settings.lookback);
            SearchPositionPaths(prepared, i, settings.lookahead - back, paths, path, settings);
            if (paths.empty())
                break;
            size_t best = 0;
            for (size_t p = 1; p < paths.size(); p++) {
                if (ScorePath(paths[p]) < ScorePath(paths[best]))
                    best = p;
            }
            int32 commit = settings.lookahead - settings.open_tail - back;
            int32 passed = 0;
            for (; passed < paths[best].Count(); passed++) {
                const guitar_position& p = paths[best][passed];
                if (prepared[i + passed].is_note_off) {
                    for (guitar_position& s : settings.hand) {
                        if (s.note == p.note)
                            s = {s.string, -1, -1, -1};
                    }
                    continue;
                }
                if (commit-- == 0)
                    break;
                settings.hand[p.string] = p;
            }
            i += std::max(passed, 1);
        }
        benchmark::DoNotOptimize(paths.size());
    }
}
BENCHMARK(GuitarSearchListPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
