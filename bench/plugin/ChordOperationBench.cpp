// The option screen's chord and timing operations of the document context, one click each on
// a phrase of 4, 16 and 64 bars (the argument; four three-note chords a bar over C, F, G, C
// repeating; the wide-range voicing and its peer at 256 bars too), through the whole frame: the
// start from the snapshot, the edit, the finish (overlap check, timing offsets, chord detection,
// the preview and host songs rebuilt) and the commit to the undo history. The goal is well under a
// millisecond a click at 16 bars, and a time that grows no faster than the phrase.
//
// Each peer does the same edit the plain way: the phrase model's transform (or, for the
// voicing, a fixed pick of chord tones per chord) on a copy of the notes, and a copy of the
// result pushed onto a bounded history, with no detection and no song.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "database/InstrumentDB.h"
#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"

namespace {

constexpr int32 kRoots[] = {0, 5, 7, 0};
constexpr int32 kMonophonicOperation = 35; // the Chords tab's id for "Make monophonic"

PhraseNoteList BarsOfChords(int32 bars)
{
    PhraseNoteList notes;
    notes.Clear(1024 * bars);
    for (int32 i = 0; i < 4 * bars; i++) {
        const int32 root = 48 + kRoots[(i / 4) % 4];
        for (const int32 interval : {0, 4, 7}) {
            PhraseNoteEvent note;
            note.position = i * 256 + (i % 3) * 5; // a little off the grid
            note.length = 240;
            note.pitch = int16(root + 12 + interval);
            note.noteIndex = int8(note.pitch);
            note.flags = kNoteFixedPitch;
            notes.AddEvent(note);
        }
    }
    return notes;
}

// A context holding the phrase, C major and a chord a bar; owns what it makes.
struct BenchContext {
    InstrumentDB instruments{""};
    KestrovaContext* context = nullptr;

    const int32 bars;

    explicit BenchContext(int32 barCount) : bars(barCount)
    {
        SetInstrumentDB(&instruments);
        ResetProcessRandomContext();
        context = new KestrovaContext(nullptr, nullptr, nullptr);
        context->CurrentScale().InitFromName("Major");
        context->SetPhrase(BarsOfChords(bars));
        context->Chords().Assign(nullptr);
        for (int32 bar = 0; bar < bars; bar++) {
            BasicChord chord;
            const int16 triad[] = {0, 4, 7};
            chord.InitFromNotes("Test", 3, triad, false);
            chord.fRoot = int16(kRoots[bar % 4]);
            chord.fStart = bar * 1024;
            chord.fLength = 1024;
            context->Chords().InsertChord(chord, -1);
        }
        context->Options().voicing_lowest_note = 40;
        context->Options().voicing_highest_note = 84;
        context->quantize_division = 2;
        context->SetMidiRestNotes(BarsOfChords(bars));
        context->rest_order_random = {0x1234, 0x5678};
        context->RhythmSeeds().offsetAmount = 0.3f;
    }
    ~BenchContext()
    {
        context->Release();
        SetInstrumentDB(nullptr);
    }
    // The phrase as it was before the first click, for operations that build on the notes.
    void Reinstall() { context->Phrase()->workingNotes = BarsOfChords(bars); }
};

void RunClicks(benchmark::State& state, const std::function<void(KestrovaContext&)>& click,
               bool reinstall)
{
    BenchContext bench(int32(state.range(0)));
    click(*bench.context); // the first click takes the snapshot the repeats go back to
    for (auto _ : state) {
        if (reinstall) {
            state.PauseTiming();
            bench.Reinstall();
            state.ResumeTiming();
        }
        click(*bench.context);
    }
    benchmark::DoNotOptimize(bench.context->History().Count());
    state.counters["chords"] = double(bench.context->Chords().CountChords());
}

// The plain peer: a copy of the notes, the edit, a copy onto a history of 32.
void RunPlain(benchmark::State& state, const std::function<void(PhraseNoteList&)>& edit)
{
    ResetProcessRandomContext();
    const PhraseNoteList start = BarsOfChords(int32(state.range(0)));
    PhraseDef definition;
    std::deque<std::unique_ptr<PhraseDef>> history;
    for (auto _ : state) {
        CopyNoteList(start, definition.notes);
        edit(definition.notes);
        definition.notes.SortEvents();
        history.push_back(std::make_unique<PhraseDef>(definition));
        if (history.size() > 32)
            history.pop_front();
    }
    benchmark::DoNotOptimize(history.size());
}

// Re-voices each bar's chord from fixed chord tones: every other tone of the range.
void PlainVoicing(PhraseNoteList& notes)
{
    TArray<PhraseNoteEvent> voiced;
    for (const PhraseNoteEvent& event : notes.events) {
        const int32 root = kRoots[(event.position / 1024) % 4];
        if (event.pitch % 12 != root % 12)
            continue; // one source note per chord: its root
        const int16 triad[] = {0, 4, 7};
        int32 taken = 0;
        for (int32 pitch = 84; pitch >= 40 && taken < 5; pitch--) {
            const int32 interval = ((pitch - root) % 12 + 12) % 12;
            if (interval == triad[0] || interval == triad[1] || interval == triad[2]) {
                if ((pitch & 1) == 0 || taken == 0) {
                    PhraseNoteEvent copy(event);
                    copy.pitch = int16(pitch);
                    copy.noteIndex = int8(pitch);
                    voiced.Add(copy);
                    taken++;
                }
            }
        }
    }
    notes.RemoveAll();
    notes.AppendEvents(voiced);
}

void BM_RandomizeVoicing(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplyVoicing(0); }, true);
}
BENCHMARK(BM_RandomizeVoicing)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_WidenVoicing(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplyVoicing(1); }, true);
}
BENCHMARK(BM_WidenVoicing)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_WideRangeVoicing(benchmark::State& state)
{
    RunClicks(
        state,
        [](KestrovaContext& c) {
            c.Options().voicing_lowest_note = 0;
            c.Options().voicing_highest_note = 127;
            c.Options().voicing_note_range = 1.0f;
            c.Options().voicing_min_distance = 1;
            c.ApplyVoicing(0);
        },
        true);
}
BENCHMARK(BM_WideRangeVoicing)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_VoicingPlain(benchmark::State& state)
{
    RunPlain(state, PlainVoicing);
}
BENCHMARK(BM_VoicingPlain)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ExtendVoicingDown(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ExtendVoicingDown(); }, true);
}
BENCHMARK(BM_ExtendVoicingDown)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_FormNewChords(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.FormNewChords(true, false); }, false);
}
BENCHMARK(BM_FormNewChords)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_FormNewChordsPlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) { notes.FormNewChords(false, 1, 8); });
}
BENCHMARK(BM_FormNewChordsPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_AddThirdAbove(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.AddChordIntervalNotes(3); }, true);
}
BENCHMARK(BM_AddThirdAbove)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RemoveLowest(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.RemoveOuterNotes(-1); }, true);
}
BENCHMARK(BM_RemoveLowest)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_OuterNotesPlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) {
        // The top note of each chord gets a third above it, the plain way.
        TArray<PhraseNoteEvent> added;
        for (int32 i = 2; i < notes.events.Count(); i += 3) {
            PhraseNoteEvent copy(notes.events[i]);
            copy.pitch = int16(copy.pitch + 4);
            copy.noteIndex = int8(copy.pitch);
            added.Add(copy);
        }
        MergePhraseNoteEvents(notes, added, 0, -1);
    });
}
BENCHMARK(BM_OuterNotesPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// The other chord-note buttons: the second argument is the interval (-7, -5, -3 below the
// lowest notes; 5, 7 above the highest), 0 the highest notes removed.
void BM_ChordNoteButtons(benchmark::State& state)
{
    const int32 interval = int32(state.range(1));
    RunClicks(
        state,
        [interval](KestrovaContext& c) {
            if (interval != 0)
                c.AddChordIntervalNotes(interval);
            else
                c.RemoveOuterNotes(1);
        },
        true);
}
BENCHMARK(BM_ChordNoteButtons)
    ->ArgsProduct({{4, 16, 64}, {-7, -5, -3, 5, 7, 0}})
    ->Unit(benchmark::kMicrosecond);

// "Make monophonic" as the Chords tab runs it: the parallel notes go, one undo step.
void BM_MakeMonophonic(benchmark::State& state)
{
    RunClicks(
        state,
        [](KestrovaContext& c) {
            c.TakeSnapshot(kMonophonicOperation, 1, 1);
            c.Phrase()->workingNotes.RemoveParallelNotes(false, c.NoteOnTolerance());
            c.FinishOperation();
            c.CommitToHistory();
        },
        true);
}
BENCHMARK(BM_MakeMonophonic)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_MakeMonophonicPlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) { notes.RemoveParallelNotes(false, 8); });
}
BENCHMARK(BM_MakeMonophonicPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_Quantize(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.QuantizeNotes(); }, false);
}
BENCHMARK(BM_Quantize)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_QuantizePlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) {
        notes.Quantize(2, 1.0f, false);
        notes.TrimLengths();
    });
}
BENCHMARK(BM_QuantizePlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RestsFromMidi(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplyRestsFromMIDI(); }, true);
}
BENCHMARK(BM_RestsFromMidi)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RestsFromMidiPlain(benchmark::State& state)
{
    const PhraseNoteList pattern = BarsOfChords(int32(state.range(0)));
    RunPlain(state, [&pattern](PhraseNoteList& notes) {
        rnd_context order = {0x1234, 0x5678};
        PhraseNoteList result;
        PhraseNoteList::ApplyRestPattern(notes, result, pattern, &order);
        notes = std::move(result);
    });
}
BENCHMARK(BM_RestsFromMidiPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_Displacement(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplyRhythmDisplacement(true, false); }, false);
}
BENCHMARK(BM_Displacement)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_DisplacementPlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) {
        NoteList light;
        notes.ToNoteList(light);
        light.DoRhythmDisplacement(0, 0, 0, nullptr);
        notes.FromNoteList(light);
    });
}
BENCHMARK(BM_DisplacementPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_Slicing(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplySlicing(true, false); }, false);
}
BENCHMARK(BM_Slicing)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_SlicingPlain(benchmark::State& state)
{
    RunPlain(state, [](PhraseNoteList& notes) {
        PhraseNoteList result;
        notes.SliceAndShuffle(8, 512, 4, 1, notes.length, result);
        notes = std::move(result);
        notes.TrimLengths();
    });
}
BENCHMARK(BM_SlicingPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RhythmTab(benchmark::State& state)
{
    RunClicks(
        state, [](KestrovaContext& c) { c.ApplyNewRhythm(); }, false);
}
BENCHMARK(BM_RhythmTab)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_RhythmTabPlain(benchmark::State& state)
{
    TimingTransform seeds;
    seeds.offsetAmount = 0.3f;
    RunPlain(state, [&seeds](PhraseNoteList& notes) { seeds.Apply(notes); });
}
BENCHMARK(BM_RhythmTabPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// A data folder of its own: two chord types and a few scale formulas of each mode.
struct FormulaDatabases {
    std::filesystem::path folder;
    FormulaDatabases()
    {
        namespace fs = std::filesystem;
        folder = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "DB" / "Chords");
        fs::create_directories(folder / "DB" / "Progressions");
        std::ofstream(folder / "DB" / "Chords" / "Chords.qvCHRD")
            << "# Chord Database\r\n"
               "name=\"Major\"; shortname=\",M\"; notes=0,4,7; group2=\"Triads\"; \r\n"
               "name=\"Minor\"; shortname=\"m,min\"; notes=0,3,7; group2=\"Triads\"; \r\n";
        std::ofstream(folder / "DB" / "Progressions" / "Formulas.qvCHPR")
            << "# Chord Progression Database\r\n"
               "name=\"A\"; chords=\"C\",\"Am\",\"F\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"B\"; chords=\"C\",\"F\",\"Dm\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"D\"; chords=\"C\",\"Em\",\"Am\",\"F\",\"Dm\",\"G\"; "
               "group2=\"Major Scale Formulas\"; \r\n"
               "name=\"C\"; chords=\"Am\",\"Dm\",\"E\",\"Am\"; group2=\"Minor Scale Formulas\"; "
               "\r\n";
        AcquireDatabases(folder.c_str(), nullptr);
    }
    ~FormulaDatabases()
    {
        ReleaseDatabases();
        std::filesystem::remove_all(folder);
    }
};

void BM_RandomizeProgression(benchmark::State& state)
{
    FormulaDatabases databases;
    RunClicks(
        state, [](KestrovaContext& c) { c.RandomizeProgression(); }, false);
}
BENCHMARK(BM_RandomizeProgression)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// The second way of choosing: a chord count of five or more takes the formulas of at least
// five chords (here the one of six).
void BM_RandomizeProgressionAtLeastFive(benchmark::State& state)
{
    FormulaDatabases databases;
    RunClicks(
        state,
        [](KestrovaContext& c) {
            c.Options().progression_chord_count = 6;
            c.RandomizeProgression();
        },
        false);
}
BENCHMARK(BM_RandomizeProgressionAtLeastFive)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond);

// The plain way: the chord track takes a progression fitted to the phrase, the notes a copy.
void BM_RandomizeProgressionPlain(benchmark::State& state)
{
    ChordProgression progression;
    for (const int32 root : kRoots) {
        BasicChord chord;
        const int16 triad[] = {0, 4, 7};
        chord.InitFromNotes("Test", 3, triad, false);
        chord.fRoot = int16(root);
        progression.InsertChord(chord, -1);
    }
    ChordProgression track;
    RunPlain(state, [&](PhraseNoteList& notes) {
        track.Assign(&progression);
        track.RecalcPositions(notes.length);
    });
}
BENCHMARK(BM_RandomizeProgressionPlain)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
