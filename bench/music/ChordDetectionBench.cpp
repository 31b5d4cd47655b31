// Chord detection and chord text parsing against a registered vocabulary of 24 chord types,
// in items per second: detection over a 1,000-bar note list on the bar road (staggered
// arpeggios with passing notes, some bars beat by beat) and on the block road (block chords
// with a short grace note now and then), the bar road over a long silence and under a note
// held for 16,384 bars (each beside the plain work of as many notes or bars), and parsing a
// mix of note-name, numeral and degree texts with basses, voicings and texts that need the
// shortening retries.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/ChordDetection.h"
#include "music/MusicLookup.h"
#include "music/Signature.h"

namespace {

struct ChordType {
    const char* name;
    const char* shortName;
    std::vector<int16> notes;
};

const ChordType kTypes[] = {
    {"Major", ",M,Maj", {0, 4, 7}},           {"Minor", "m,min", {0, 3, 7}},
    {"Diminished", "dim", {0, 3, 6}},         {"Augmented", "aug,+", {0, 4, 8}},
    {"5th", "5", {0, 7}},                     {"Flat 5th", "-5", {0, 4, 6}},
    {"Sus 2", "sus2", {0, 2, 7}},             {"Sus 4", "sus4,sus", {0, 5, 7}},
    {"Sus 2 b5", "sus2b5", {0, 2, 6}},        {"Sus 4 b5", "sus4b5", {0, 5, 6}},
    {"Minor Add 4th", "madd4", {0, 3, 5, 7}}, {"Major 6th", "6", {0, 4, 7, 9}},
    {"Minor 6th", "m6", {0, 3, 7, 9}},        {"Dominant 7th", "7", {0, 4, 7, 10}},
    {"Major 7th", "maj7,M7", {0, 4, 7, 11}},  {"Minor 7th", "m7", {0, 3, 7, 10}},
    {"Half Diminished", "m7b5", {0, 3, 6, 10}}, {"Diminished 7th", "dim7", {0, 3, 6, 9}},
    {"Dominant 9th", "9", {0, 4, 7, 10, 14}}, {"Major 9th", "maj9", {0, 4, 7, 11, 14}},
    {"Minor 9th", "m9", {0, 3, 7, 10, 14}},   {"Add 9", "add9", {0, 4, 7, 14}},
    {"Dominant 7th b9", "7b9", {0, 4, 7, 10, 13}}, {"Dominant 13th", "13", {0, 4, 7, 10, 14, 21}},
};

std::vector<BasicChord>& Vocabulary()
{
    static std::vector<BasicChord> chords = [] {
        std::vector<BasicChord> list(sizeof(kTypes) / sizeof(kTypes[0]));
        for (size_t i = 0; i < list.size(); i++) {
            list[i].InitFromNotes(kTypes[i].name, int32(kTypes[i].notes.size()),
                                  kTypes[i].notes.data(), false);
            list[i].fShortName = kTypes[i].shortName;
        }
        return list;
    }();
    return chords;
}

void RegisterVocabulary()
{
    MusicLookup lookup;
    lookup.CountChords = [] { return int32(Vocabulary().size()); };
    lookup.ChordAt = [](int32 index) -> const BasicChord* {
        return index >= 0 && index < int32(Vocabulary().size()) ? &Vocabulary()[size_t(index)]
                                                                : nullptr;
    };
    SetMusicLookup(lookup);
}

constexpr int32 kBars = 1000;
constexpr int32 kBar = 1024;
// I - vi - IV - V7 - ii7 - iii - IV - V, as chord tones above C3.
const std::vector<int32> kChords[] = {
    {48, 52, 55}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62, 65},
    {50, 53, 57, 60}, {52, 55, 59}, {53, 57, 60}, {55, 59, 62},
};

// Arpeggios overlapping each other, a passing note every bar, and every fourth bar changing
// chord halfway so the beat pass runs.
TArray<noteinfo> ArpeggioNotes()
{
    TArray<noteinfo> notes;
    for (int32 bar = 0; bar < kBars; bar++) {
        const std::vector<int32>& chord = kChords[bar % 8];
        const std::vector<int32>& next = kChords[(bar + 1) % 8];
        const int32 start = bar * kBar;
        const bool split = bar % 4 == 3;
        for (size_t i = 0; i < chord.size(); i++) {
            const int32 at = start + int32(i) * 96;
            notes.Add(noteinfo{at, start + (split ? 511 : 1023), chord[i] + 12});
        }
        notes.Add(noteinfo{start + 400, start + 440, chord[0] + 14});
        if (split) {
            for (size_t i = 0; i < next.size(); i++) {
                const int32 at = start + 512 + int32(i) * 96;
                notes.Add(noteinfo{at, start + 1023, next[i] + 12});
            }
        }
    }
    notes.Sort([](const noteinfo& a, const noteinfo& b) { return a.start < b.start; });
    return notes;
}

TArray<noteinfo> BlockNotes()
{
    TArray<noteinfo> notes;
    for (int32 bar = 0; bar < kBars; bar++) {
        const int32 start = bar * kBar;
        for (int32 pitch : kChords[bar % 8])
            notes.Add(noteinfo{start, start + 1023, pitch});
    }
    return notes;
}

void RunDetection(benchmark::State& state, const TArray<noteinfo>& notes, int32 options,
                  Signature signature = Signature(4, 4), int64 bars = kBars)
{
    RegisterVocabulary();
    int64 histogram[12] = {};
    for (const noteinfo& note : notes)
        histogram[note.pitch % 12] += note.last - note.start + 1;
    int64 chords = 0;
    for (auto _ : state) {
        TObjectList<BasicChord*> output;
        BasicChord::DetectChords(notes, 0, 0, output, signature, options, histogram);
        chords += output.Count();
        benchmark::DoNotOptimize(output.ItemAt(0));
    }
    state.SetItemsProcessed(state.iterations() * bars);
    state.counters["chords"] = double(chords) / double(state.iterations());
    SetMusicLookup(MusicLookup());
}

void BM_DetectChordsBarRoad(benchmark::State& state)
{
    static const TArray<noteinfo> notes = ArpeggioNotes();
    RunDetection(state, notes, kDetectPhraseOptions);
}
BENCHMARK(BM_DetectChordsBarRoad)->Unit(benchmark::kMillisecond);

void BM_DetectChordsBlockRoad(benchmark::State& state)
{
    static const TArray<noteinfo> notes = BlockNotes();
    RunDetection(state, notes, kDetectImportOptions);
}
BENCHMARK(BM_DetectChordsBlockRoad)->Unit(benchmark::kMillisecond);

// A MIDI file's far-off notes in a short meter (2/8, 256 ticks a bar): twelve bars of
// arpeggios, 16,000 silent bars, twelve more; beside it the same 24 bars back to back. The
// silence should cost next to nothing.
constexpr int32 kShortBar = 256;

void AddShortArpeggio(TArray<noteinfo>& notes, int32 start, const std::vector<int32>& chord)
{
    for (size_t i = 0; i < chord.size(); i++)
        notes.Add(noteinfo{start + int32(i) * 20, start + 250, chord[i] + 12});
}

TArray<noteinfo> ArpeggiosAround(int32 silentBars)
{
    TArray<noteinfo> notes;
    for (int32 bar = 0; bar < 24; bar++) {
        const int32 at = (bar < 12 ? bar : bar + silentBars) * kShortBar;
        AddShortArpeggio(notes, at, kChords[bar % 8]);
    }
    return notes;
}

void BM_DetectChordsAcrossSilence(benchmark::State& state)
{
    static const TArray<noteinfo> notes = ArpeggiosAround(16000);
    RunDetection(state, notes, kDetectImportOptions, Signature(2, 8), 24);
}
BENCHMARK(BM_DetectChordsAcrossSilence)->Unit(benchmark::kMicrosecond);

void BM_DetectChordsWithoutSilence(benchmark::State& state)
{
    static const TArray<noteinfo> notes = ArpeggiosAround(0);
    RunDetection(state, notes, kDetectImportOptions, Signature(2, 8), 24);
}
BENCHMARK(BM_DetectChordsWithoutSilence)->Unit(benchmark::kMicrosecond);

// One note held through 16,384 bars of 2/8 with an arpeggio in the first: every bar holds a
// note, none a chord of its own, and all of them join the first bar's chord. Beside it the
// same number of bars each holding an arpeggio of its own.
constexpr int32 kHeldBars = 16384;

void BM_DetectChordsUnderAHeldNote(benchmark::State& state)
{
    static const TArray<noteinfo> notes = [] {
        TArray<noteinfo> list;
        list.Add(noteinfo{0, kHeldBars * kShortBar - 1, 48});
        AddShortArpeggio(list, 10, kChords[0]);
        return list;
    }();
    RunDetection(state, notes, kDetectImportOptions, Signature(2, 8), kHeldBars);
}
BENCHMARK(BM_DetectChordsUnderAHeldNote)->Unit(benchmark::kMillisecond);

void BM_DetectChordsOfArpeggioBars(benchmark::State& state)
{
    static const TArray<noteinfo> notes = [] {
        TArray<noteinfo> list;
        for (int32 bar = 0; bar < kHeldBars; bar++)
            AddShortArpeggio(list, bar * kShortBar, kChords[bar % 8]);
        return list;
    }();
    RunDetection(state, notes, kDetectImportOptions, Signature(2, 8), kHeldBars);
}
BENCHMARK(BM_DetectChordsOfArpeggioBars)->Unit(benchmark::kMillisecond);

// The editor's long phrase after a quantize to quarters, at 64 and 256 bars: eighths through
// the bar (pitches stepping by fourths over two octaves) pulled in pairs onto each quarter, so
// that every bar holds eight pitch classes and goes beat by beat, as every edit of such a
// phrase detects it again. Beside it the plain work of as many notes: the array built again.
TArray<noteinfo> QuantizedEighths(int32 bars)
{
    TArray<noteinfo> notes;
    for (int32 i = 0; i < 8 * bars; i++) {
        const int32 start = (i * 128 + 128) / 256 * 256;
        notes.Add(noteinfo{start, start + 119, 48 + (i * 5) % 24});
    }
    notes.Sort([](const noteinfo& a, const noteinfo& b) { return a.start < b.start; });
    return notes;
}

void BM_DetectChordsOfQuantizedEighths(benchmark::State& state)
{
    const int32 bars = int32(state.range(0));
    const TArray<noteinfo> notes = QuantizedEighths(bars);
    RunDetection(state, notes, kDetectPhraseOptions, Signature(4, 4), bars);
}
BENCHMARK(BM_DetectChordsOfQuantizedEighths)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_CopyQuantizedEighths(benchmark::State& state)
{
    const int32 bars = int32(state.range(0));
    const TArray<noteinfo> notes = QuantizedEighths(bars);
    for (auto _ : state) {
        TArray<noteinfo> copy;
        for (const noteinfo& note : notes)
            copy.Add(note);
        benchmark::DoNotOptimize(copy.begin());
    }
    state.SetItemsProcessed(state.iterations() * bars);
}
BENCHMARK(BM_CopyQuantizedEighths)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ParseChordText(benchmark::State& state)
{
    RegisterVocabulary();
    static const char* const kTexts[] = {
        "C",        "F#m7",     "Bbmaj7/D", "G7b9",      "V7",    "ii",          "bVII",
        "IV/vi",    "5sus4",    "Ebm9",     "C3",        "Am[1;0;0]", "C7 foo", "Dm7b5",
        "( F# m )", "Xyz",      "Gsus4",    "A13",       "1/12",  "Cadd9/E",
    };
    constexpr int32 kCount = int32(sizeof(kTexts) / sizeof(kTexts[0]));
    BasicChord chord;
    for (auto _ : state) {
        for (const char* text : kTexts) {
            chord.ParseName(text);
            benchmark::DoNotOptimize(chord.fRoot);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    SetMusicLookup(MusicLookup());
}
BENCHMARK(BM_ParseChordText);

}  // namespace

BENCHMARK_MAIN();
