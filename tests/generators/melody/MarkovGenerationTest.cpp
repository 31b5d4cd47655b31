// The Markov state's next-note choice and generation: likeness measures, scoring, the
// expectedness choice, repetition filters, sections and rendering.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"

namespace {

// The learned melody: a C major scale of quarter notes, up and down.
constexpr int32 kScalePitches[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 62};

// A state that learned the scale melody over the chromatic table (scale mode 0), with a
// pinned random state.
MarkovState ScaleMelodyState()
{
    MarkovState state;
    state.scaleMode = 0;
    PhraseDef phrase;
    phrase.name = "Scale";
    const int32* pitches = kScalePitches;
    phrase.length = 16 * 256;
    phrase.notes.Clear(phrase.length);
    for (int32 i = 0; i < 16; i++) {
        PhraseNoteEvent event;
        event.position = i * 256;
        event.length = 200;
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(pitches[i]);
        event.pitch = int16(pitches[i]);
        event.velocity = 100;
        phrase.notes.AddEvent(event);
    }
    state.LearnFromPhrase(phrase);
    state.random = rnd_context{0x5555AAAA1234ull, 0x9999CCCC5678ull};
    return state;
}

std::vector<int32> History(const MarkovState& state)
{
    return std::vector<int32>(state.history.begin(), state.history.end());
}

std::vector<int32> Pitches(const MarkovState& state, const MarkovState::NoteArray& notes)
{
    std::vector<int32> out;
    for (const MarkovState::MarkovNote& note : notes)
        out.push_back(state.FromDegreePitch(note.pitch, note.accidental));
    return out;
}

// GenerateUntil's loop a choice at a time by FindNextNote, which scores every learned note
// on its own: the reference a generation's choices must match.
MarkovState::NoteArray GenerateStepwise(MarkovState& state, int32 target)
{
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    state.ResetGeneration();
    MarkovState::NoteArray next;
    for (int32 made = 0; state.position < target && made < 4096; made++) {
        if (!state.FindNextNote(generated, next))
            break;
        if (state.position < target && !next.IsEmpty())
            generated.Add(next[0]);
    }
    return generated;
}

} // namespace

TEST(MarkovGenerationTest, RhythmLikenessOfTickCounts)
{
    EXPECT_FLOAT_EQ(RhythmLikeness(256, 256), 1.0f);
    EXPECT_NEAR(RhythmLikeness(256, 300), 0.828f, 0.001f);
    EXPECT_FLOAT_EQ(RhythmLikeness(256, 320), 0.0f);
    EXPECT_FLOAT_EQ(RhythmLikeness(0, 256), 0.0f);
    EXPECT_FLOAT_EQ(RhythmLikeness(-5, 256), 0.0f);
}

TEST(MarkovGenerationTest, MelodyContextsAndTheirLikeness)
{
    auto pack = [](int32 b0, int32 b1, int32 b2, int32 b3) {
        return int32(uint32(uint8(b0)) | uint32(uint8(b1)) << 8 | uint32(uint8(b2)) << 16 |
                     uint32(uint8(b3)) << 24);
    };
    EXPECT_NEAR(MelodyContextSimilarity(pack(1, 2, 3, 127), pack(1, 2, -1, 127)), 1.4f, 1e-5f);
    EXPECT_FLOAT_EQ(MelodyContextSimilarity(pack(127, 0, 0, 0), pack(1, 0, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(MelodyContextSimilarity(pack(-1, 0, 0, 0), pack(1, 0, 0, 0)), 0.0f);
    const MarkovState state = ScaleMelodyState();
    EXPECT_EQ(MarkovMelodyContext(state.notes, 0), 0x7F7F7F7F);
    EXPECT_EQ(MarkovMelodyContext(state.notes, 1) & 0xFF, 2); // C to D over 12 steps
}

TEST(MarkovGenerationTest, ElementDurationsByDenominator)
{
    struct Case {
        uint8 denominator;
        int32 ticks;
    };
    for (const Case& c : {Case{0, 1024}, Case{1, 4096}, Case{2, 2048}, Case{3, 1024},
                          Case{4, 1024}, Case{8, 512}, Case{16, 256}}) {
        EXPECT_EQ(MarkovState::ElementDuration({0, 4, c.denominator}), c.ticks)
            << int32(c.denominator);
    }
}

TEST(MarkovGenerationTest, ALeapBeyondTheLimitIsPenalised)
{
    MarkovState state = ScaleMelodyState();
    MarkovState::NoteArray generated;
    MarkovState::MarkovNote last = state.notes[0];
    generated.Add(last);
    IndexAndGoodness near;
    state.ScoreCandidate(0, generated, near);
    EXPECT_GT(near.penalty, -100.0f);
    state.biggestLeap = 1; // C to D is two semitones
    IndexAndGoodness far;
    state.ScoreCandidate(0, generated, far);
    EXPECT_FLOAT_EQ(far.penalty, near.penalty - 100.0f);
}

TEST(MarkovGenerationTest, FullExpectednessIsReproducibleWithoutDraws)
{
    MarkovState a = ScaleMelodyState();
    a.expectedness = 1.0f;
    MarkovState b = a;
    MarkovState::NoteArray first;
    MarkovState::NoteArray second;
    a.PickStartNote(first);
    b.PickStartNote(second);
    const rnd_context afterStart = a.random;
    a.GenerateUntil(4096, first);
    b.GenerateUntil(4096, second);
    EXPECT_EQ(a.random, afterStart); // no draw per note
    EXPECT_EQ(Pitches(a, first), Pitches(b, second));
    EXPECT_GE(first.Count(), 8);
    // No run follows the learned order for more than the longest chain.
    int32 run = 0;
    for (int32 i = 1; i < a.history.Count(); i++) {
        run = a.history[i] == a.history[i - 1] + 1 ? run + 1 : 0;
        EXPECT_LT(run, a.longestChain);
    }
}

TEST(MarkovGenerationTest, AMelodyTakesItsStepsFromTheLearnedOneAndRepeatsForTheSameSeed)
{
    const auto generate = [] {
        MarkovState state = ScaleMelodyState();
        MarkovState::NoteArray generated;
        state.PickStartNote(generated);
        state.GenerateUntil(2048, generated);
        return std::make_pair(Pitches(state, generated), History(state));
    };
    const auto [pitches, history] = generate();
    // The start note, then one note a quarter until the one that reaches tick 2048, which is
    // chosen (it is in the history) but left out.
    ASSERT_EQ(pitches.size(), 8u);
    ASSERT_EQ(history.size(), 8u);
    // The start is a learned note of the first three quarters of the melody that began on a
    // beat, never the last of them: one of notes 0 to 10.
    EXPECT_NE(std::find(kScalePitches, kScalePitches + 11, pitches[0]), kScalePitches + 11);
    // Each next note moves as the learned melody moves after the note chosen for it.
    for (size_t k = 1; k < pitches.size(); k++) {
        SCOPED_TRACE(k);
        const int32 chosen = history[k - 1];
        ASSERT_GE(chosen, 0);
        ASSERT_LE(chosen, 14);
        EXPECT_EQ(pitches[k] - pitches[k - 1], kScalePitches[chosen + 1] - kScalePitches[chosen]);
    }
    EXPECT_EQ(generate(), std::make_pair(pitches, history)); // the same seed, the same melody
}

TEST(MarkovGenerationTest, ImmediateRepetitionsNeedTheirBit)
{
    MarkovState state = ScaleMelodyState();
    state.expectedness = 0.0f;
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    state.GenerateUntil(8192, generated);
    for (int32 i = 1; i < state.history.Count(); i++)
        EXPECT_NE(state.history[i], state.history[i - 1]) << i;
}

// The same rule over seeded random lines: turns of one to six notes repeated with some notes
// varied, chords, any set of repetition filters, weights, leap limits and note ranges,
// expectedness up to a choice without draws, sometimes sections. The lines are long beside
// their turns, so that most choices rank the later members of their classes by merging the
// classes still in reach of the best ten; with the filters a choice may forbid the same
// candidate twice (a note chosen twice in a row), which must still count once.
TEST(MarkovGenerationTest, SeededGenerationsChooseAsTheScoringOfEveryNote)
{
    for (uint64 seed = 1; seed <= 96; seed++) {
        rnd_context random{0x9E3779B97F4A7C15ull * seed, 0xD1B54A32D192ED03ull + seed};
        auto below = [&random](int32 n) { return int32(RandomFloat(&random) * float(n)); };
        const int32 count = 120 + below(360);
        const int32 period = 1 + below(6);
        int32 motif[6];
        int32 lengths[6];
        for (int32 k = 0; k < period; k++) {
            motif[k] = 55 + below(24);
            lengths[k] = 64 * (1 + below(4));
        }
        PhraseDef phrase;
        phrase.name = "Line";
        phrase.notes.Clear(1 << 22);
        int32 at = 0;
        for (int32 i = 0; i < count; i++) {
            PhraseNoteEvent event;
            event.position = at;
            event.length = lengths[i % period];
            event.flags = kNoteFixedPitch;
            event.pitch = int16(below(20) == 0 ? 50 + below(36) : motif[i % period]);
            event.noteIndex = int8(event.pitch);
            event.velocity = uint8(60 + below(60));
            phrase.notes.AddEvent(event);
            if (below(10) == 0) {
                event.pitch = int16(event.pitch - 3 - below(4));
                event.noteIndex = int8(event.pitch);
                phrase.notes.AddEvent(event);
            }
            at += below(6) == 0 ? 192 : 128;
        }
        phrase.length = at;
        phrase.notes.length = at;
        phrase.notes.SortEvents();
        MarkovState a;
        a.scaleMode = uint8(below(4));
        a.structure = below(4) == 0 ? "A:2/4 B:2/4 A:2/4" : "";
        a.LearnFromPhrase(phrase);
        a.allowedRepetitions = int16(below(16));
        // Small limits and narrow ranges leave few candidates unpenalised.
        a.biggestLeap = int16(below(2) == 0 ? below(3) : below(13));
        a.lowestNote = int16(24 + below(36));
        a.highestNote = int16(a.lowestNote + (below(2) == 0 ? below(6) : 12 + below(36)));
        const float weights[] = {0.0f, 0.1f, 0.5f, 1.0f, 2.0f};
        a.sameScaleNoteWeight = weights[below(5)];
        a.rhythmWeight = weights[below(5)];
        a.melodyWeight = weights[below(5)];
        const float expectations[] = {0.0f, 0.5f, 0.8f, 1.0f};
        a.expectedness = expectations[below(4)];
        a.longestChain = 1 + below(5);
        a.random = rnd_context{random.s0, random.s1 ^ seed};
        MarkovState b = a;
        MarkovState::NoteArray whole;
        a.PickStartNote(whole);
        a.GenerateUntil(16 * 1024, whole);
        const MarkovState::NoteArray stepwise = GenerateStepwise(b, 16 * 1024);
        const std::vector<int32> wholeChoices = History(a);
        const std::vector<int32> stepwiseChoices = History(b);
        const auto differ = std::mismatch(wholeChoices.begin(), wholeChoices.end(),
                                          stepwiseChoices.begin(), stepwiseChoices.end());
        ASSERT_TRUE(wholeChoices == stepwiseChoices)
            << "seed " << seed << ": choice " << (differ.first - wholeChoices.begin())
            << " differs, of " << wholeChoices.size();
        EXPECT_EQ(Pitches(a, whole), Pitches(b, stepwise)) << "seed " << seed;
        EXPECT_EQ(a.random, b.random) << "seed " << seed;
    }
}

TEST(MarkovGenerationTest, SectionsReplayTheFirstOccurrence)
{
    MarkovState state = ScaleMelodyState();
    state.structure = "A:4/4 A:4/4 B:4/4 A:4/4";
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    state.GenerateUntil(4096, generated);
    const std::vector<int32> history = History(state);
    ASSERT_GE(history.size(), 16u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(history[4 + i], history[i]) << i;
        EXPECT_EQ(history[12 + i], history[i]) << i;
    }
}

TEST(MarkovGenerationTest, AStructureOverThreeDoesNotDivideByZero)
{
    MarkovState state = ScaleMelodyState();
    state.structure = "A:4/3 B:4/3";
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    state.GenerateUntil(4096, generated);
    // The sections end somewhere, and the melody still runs to the target: the start note,
    // then a quarter note each until the one that reaches tick 4096.
    EXPECT_EQ(generated.Count(), 16);
}

TEST(MarkovGenerationTest, RenderingRoundsTheLengthAndDropsNotesWithoutLength)
{
    MarkovState state = ScaleMelodyState();
    MarkovState::NoteArray generated;
    for (int32 i = 0; i < 4; i++) {
        MarkovState::MarkovNote note = state.notes[i];
        note.step = 250;
        note.length = 240;
        generated.Add(note);
    }
    PhraseDef definition;
    MarkovState::NoteArray copy = generated;
    state.RenderToPhrase(copy, definition, 0, 0, 0);
    EXPECT_EQ(definition.notes.length, 1024); // 1000 rounded up to a beat
    EXPECT_EQ(definition.length, 1024);
    ASSERT_EQ(definition.notes.events.Count(), 4);
    for (const PhraseNoteEvent& event : definition.notes.events) {
        EXPECT_EQ(event.flags, 0xc000u);
        EXPECT_EQ(event.noteIndex, event.pitch);
    }
    EXPECT_EQ(definition.notes.events.ItemAt(0).pitch, 60);
    // A start at the end leaves the first note nothing: it is dropped, not written with
    // a negative length.
    PhraseDef cut;
    copy = generated;
    state.RenderToPhrase(copy, cut, 500, 0, 500);
    EXPECT_EQ(cut.notes.events.Count(), 0);
    PhraseDef partial;
    copy = generated;
    state.RenderToPhrase(copy, partial, 600, 0, 0);
    ASSERT_EQ(partial.notes.events.Count(), 3);
    EXPECT_EQ(partial.notes.events.ItemAt(2).length, 100);
}

TEST(MarkovGenerationTest, WithoutLearnedNotesNothingIsGenerated)
{
    MarkovState state;
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    EXPECT_EQ(generated.Count(), 0);
    state.GenerateUntil(4096, generated);
    EXPECT_EQ(generated.Count(), 0);
}

TEST(MarkovGenerationTest, ZeroStepsCannotRunForever)
{
    MarkovState state = ScaleMelodyState();
    while (state.notes.Count() > 3)
        state.notes.RemoveAt(state.notes.Count() - 1);
    for (MarkovState::MarkovNote& note : state.notes)
        note.step = 0;
    MarkovState::NoteArray generated;
    state.PickStartNote(generated);
    state.GenerateUntil(4096, generated);
    EXPECT_LE(generated.Count(), MarkovState::kMaxStandingNotes + 1);
}

// A generation works out once what its choices share (classes of learned notes that score
// alike, their contexts, likenesses and pitches); every choice must still be the one that
// scoring each learned note on its own gives, down to the order of equal scores among the
// best ten. The same generation by FindNextNote, one choice at a time, is the reference, over
// lines that repeat (in octaves too), with chords and sections, and with every repetition
// filter on or off.
TEST(MarkovGenerationTest, AGenerationChoosesAsTheScoringOfEveryNote)
{
    const struct {
        const char* name;
        int32 period;
        bool chords;
        int16 repetitions;
        const char* structure;
        uint8 scaleMode;
    } cases[] = {
        {"repeating line", 16, false, 0, "", 1},
        {"varied line", 12, false, 0, "", 0},
        {"chords", 12, true, 3, "", 2},
        {"repeats allowed", 16, false, 15, "", 1},
        {"sections", 12, false, 0, "A:2/4 B:2/4 A:2/4", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseDef phrase;
        phrase.name = "Line";
        phrase.length = 32 * 1024;
        phrase.notes.Clear(phrase.length);
        const int32 shape[16] = {60, 62, 64, 65, 67, 65, 64, 62, 64, 67, 69, 67, 65, 64, 62, 60};
        for (int32 i = 0; i < 256; i++) {
            PhraseNoteEvent event;
            const bool varied = c.period != 16;
            event.position = i * 128 + (varied && i % 5 == 0 ? 20 : 0);
            event.length = i % 3 == 0 ? 128 : (varied ? 90 + (i % 7) * 4 : 100);
            event.flags = kNoteFixedPitch;
            event.pitch = int16(shape[i % c.period] + ((i / 64) % 2) * 2);
            event.noteIndex = int8(event.pitch);
            event.velocity = uint8(80 + i % 20);
            phrase.notes.AddEvent(event);
            if (c.chords && i % 4 == 1) {
                event.pitch = int16(event.pitch - 3 - (i % 8 == 1 ? 1 : 0));
                event.noteIndex = int8(event.pitch);
                phrase.notes.AddEvent(event);
            }
        }
        phrase.notes.SortEvents();
        MarkovState learned;
        learned.scaleMode = c.scaleMode;
        learned.allowedRepetitions = c.repetitions;
        learned.structure = c.structure;
        learned.LearnFromPhrase(phrase);
        for (const float expectedness : {0.0f, 0.5f, 0.8f}) {
            for (uint64 seed = 1; seed <= 3; seed++) {
                MarkovState a = learned;
                a.expectedness = expectedness;
                // The weights as they come, or the pitch terms leading.
                a.sameScaleNoteWeight = seed == 1 ? 0.5f : 0.9f; // same pitch then 0 or 0.8
                if (seed == 3) {
                    a.rhythmWeight = 0.0f;
                    a.melodyWeight = 0.1f;
                }
                a.random = rnd_context{0x1234567ull * seed, 0x89ABCDEFull + seed};
                MarkovState b = a;
                MarkovState::NoteArray whole;
                a.PickStartNote(whole);
                a.GenerateUntil(16 * 1024, whole);
                const MarkovState::NoteArray stepwise = GenerateStepwise(b, 16 * 1024);
                EXPECT_EQ(History(a), History(b));
                EXPECT_EQ(Pitches(a, whole), Pitches(b, stepwise));
                EXPECT_EQ(a.random, b.random);
                EXPECT_GE(a.history.Count(), 40);
            }
        }
    }
}
