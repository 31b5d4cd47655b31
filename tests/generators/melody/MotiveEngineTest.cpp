/*
 * Tests the motive melody engine at three levels: the search that gives pitches to a note list,
 * the settings object that plans segments and renders them to a phrase, and the controller that
 * stores those settings as bytes. Helpers build evenly spaced notes, derive fixed seeds and turn
 * rendered events into plain vectors that can be compared. Engine tests seed the settings, call
 * Generate to make the plan and then inspect the segments or call RenderToPhrase. Controller tests
 * change or read the stored bytes through ReadMotiveSettings and Save. The checks state bounds,
 * counts and equalities between runs instead of fixed melodies.
 */
#include "generators/melody/MotiveEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "framework/PBuffer.h"
#include "framework/Random.h"
#include "generators/melody/MotiveMelodySearch.h"
#include "music/Scale.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using Settings = MelodyEditorSettings;

// Each note starts where the one before ends, so 16 notes fill 2048 ticks and a count of 0 gives
// an empty list of length 0. Pitches stay at their defaults for the caller or the search to set.
NoteList EvenNotes(int32 count)
{
    NoteList notes;
    notes.length = count * 128;
    for (int32 i = 0; i < count; i++) {
        BasicNote note;
        note.position = i * 128;
        note.length = 128;
        notes.notes.Add(note);
    }
    return notes;
}

// The multiplication wraps modulo 2^64, and the odd factor keeps different inputs different. The
// added constants keep the state from being all zero: seed 0 gives {1, 7}.
Settings::MelodyOptions SeededOptions(uint64 seed)
{
    Settings::MelodyOptions options;
    options.seed = {seed * 0x9E3779B97F4A7C15ull + 1, seed + 7};
    return options;
}

// Sets the generator state inside the settings, which is separate from the seed in MelodyOptions.
// Call it before Generate so that the plan repeats between runs; seed 0 gives {3, 0x5555}.
void Seed(Settings& settings, uint64 seed)
{
    settings.rng = {seed * 0x9E3779B97F4A7C15ull + 3, seed ^ 0x5555};
}

std::vector<int32> SegmentLengths(const Settings& settings)
{
    std::vector<int32> out;
    for (const Settings::MelodySegment* segment : settings.segments)
        out.push_back(segment->length);
    return out;
}

// What a "Motive Generator" renders into a four-bar instance.
PhraseNoteList RenderMotiveNotes(PhraseController& controller)
{
    PhraseInstance instance;
    // Both lengths are set to the same 4096 ticks, four bars of 1024, so the definition and the
    // cached value agree when apply runs.
    instance.definition.length = 4096;
    instance.cachedLength = 4096;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, nullptr, 0);
    return instance.definition.notes;
}

// The same, note by note.
std::vector<std::vector<int32>> RenderMotive(PhraseController& controller)
{
    std::vector<std::vector<int32>> out;
    // Here events is a data member of the returned temporary, so binding the loop to it keeps the
    // whole list alive. Reaching it through a function that returns a reference would leave it
    // dangling before C++23.
    for (const PhraseNoteEvent& note : RenderMotiveNotes(controller).events)
        out.push_back({note.position, note.length, note.noteIndex, note.semitones, note.octave,
                       note.velocity});
    return out;
}

TEST(MotiveMelodySearchTest, StartDegreesAndLeapSizes)
{
    // Forty seeds over five modes run each afterLeapMode from 0 to 4 eight times, each time with a
    // different seed.
    for (uint64 seed = 0; seed < 40; seed++) {
        Settings::MelodyOptions options = SeededOptions(seed);
        // 21 is binary 10101, so bits 0, 2 and 4 allow the start degrees 0, 2 and 4 checked below.
        options.startDegreeMask = 21;
        options.afterLeapMode = int32(seed % 5);
        NoteList notes = EvenNotes(16);
        const PString moves = GenerateMelodyFromSettings(notes, options, 0);
        // The text is two letters shorter than the note list, so 16 notes give 14.
        EXPECT_EQ(moves.Length(), 14);
        EXPECT_TRUE(options.message.IsEmpty());
        const int32 start = notes.notes[0].pitch;
        EXPECT_TRUE(start == 0 || start == 2 || start == 4) << start;
        for (int32 i = 1; i < notes.notes.Count(); i++) {
            const int32 jump = std::abs(notes.notes[i].pitch - notes.notes[i - 1].pitch);
            // Pitches are scale degrees here, not semitones: a third is a jump of 2 and a fifth a
            // jump of 4.
            EXPECT_LE(jump, 4) << "only thirds, fourths and fifths among the leaps";
            EXPECT_GE(notes.notes[i].pitch, options.lowDegree);
            EXPECT_LE(notes.notes[i].pitch, options.highDegree);
        }
    }
}

TEST(MotiveMelodySearchTest, EdgeCases)
{
    // No allowed start: the message and a start on I, III or V.
    Settings::MelodyOptions blocked = SeededOptions(3);
    blocked.startDegreeMask = 1 << 11; // degree 11 has weight 0
    NoteList notes = EvenNotes(4);
    GenerateMelodyFromSettings(notes, blocked, 0);
    // The search reports through the options object it was given, so the message is read from
    // there and not from the returned text.
    EXPECT_EQ(blocked.message, "No allowed start note found. Using I, III, V...\n");

    // A one-degree range: only repeats and returns.
    Settings::MelodyOptions narrow = SeededOptions(5);
    narrow.lowDegree = narrow.highDegree = 2;
    // The mask names the one degree the range holds, so the start is fixed as well and every note
    // must be 2.
    narrow.startDegreeMask = 1 << 2;
    NoteList stay = EvenNotes(12);
    const PString moves = GenerateMelodyFromSettings(stay, narrow, 0);
    for (int32 i = 0; i < moves.Length(); i++)
        EXPECT_TRUE(moves.String()[i] == 'r' || moves.String()[i] == 'R');
    for (const BasicNote& note : stay.notes)
        EXPECT_EQ(note.pitch, 2);

    // Two notes give an empty text; no notes too.
    NoteList two = EvenNotes(2);
    EXPECT_TRUE(GenerateMelodyFromSettings(two, narrow, 0).IsEmpty());
    NoteList none = EvenNotes(0);
    EXPECT_TRUE(GenerateMelodyFromSettings(none, narrow, 0).IsEmpty());
}

TEST(MotiveMelodySearchTest, DegreesPerOctaveHeldInsideTheWeights)
{
    // Each count goes in twice, as an option for the full search and as a direct argument to
    // ComputeLeapWeights, so both paths meet negative, zero and very large values.
    for (int32 perOctave : {-5, 0, 1, 12, 13, 1000}) {
        Settings::MelodyOptions options = SeededOptions(9);
        options.degreesPerOctave = perOctave;
        NoteList notes = EvenNotes(32);
        GenerateMelodyFromSettings(notes, options, 0); // no fault under the sanitizers
        // A degree far below zero must still give a usable weight, never a negative one.
        EXPECT_GE(MotiveDegreeWeight(options, -1000), 0.0f) << perOctave;
        // The caller owns this array and ComputeLeapWeights fills it, so its size has to be
        // kLeapWeights.
        float weights[Settings::kLeapWeights];
        ComputeLeapWeights(options, 3, perOctave, true, weights);
        if (perOctave <= 0) {
            EXPECT_EQ(weights[0], 0.0f);
        }
    }
}

TEST(MotiveEngineTest, PlanLengths)
{
    struct Case {
        int32 length;
        int32 melodies;
        int32 rhythms;
        std::vector<int32> segments;
    };
    // The segments in each planned case add up to the requested length: 4 x 1024 is 4096, 8 x 2048
    // is 16384 and 6 x 512 is 3072. A length of 200 is too short for a plan and must leave both
    // segments and ideas empty.
    const Case cases[] = {
        {200, 2, 2, {}},
        {4096, 2, 2, {1024, 1024, 1024, 1024}},
        {16384, 2, 2, {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048}},
        {3072, 4, 4, {512, 512, 512, 512, 512, 512}},
    };
    for (const Case& c : cases) {
        Settings settings;
        Seed(settings, 11);
        settings.signature = Signature(4, 4);
        settings.Generate(c.length, c.melodies, c.rhythms, nullptr);
        EXPECT_EQ(SegmentLengths(settings), c.segments) << c.length;
        if (c.segments.empty()) {
            EXPECT_TRUE(settings.ideas.IsEmpty());
            // The checks below read segment 0, which an empty plan does not have.
            continue;
        }
        // An idea can serve as melody and as rhythm, so the larger of the two counts is enough.
        EXPECT_EQ(settings.ideas.Count(), std::max(c.melodies, c.rhythms));
        EXPECT_EQ(settings.segments.ItemAt(0)->flags, 0);
        EXPECT_EQ(settings.segments.ItemAt(0)->transpose, 0);
    }
    // Three bars of four ideas: the last segment is the silence.
    Settings bars;
    Seed(bars, 11);
    bars.Generate(3072, 4, 4, nullptr);
    // Melody numbers count from 1, which leaves 0 free to mean silence.
    EXPECT_EQ(bars.segments.ItemAt(bars.segments.Count() - 1)->melody, 0);
}

TEST(MotiveEngineTest, OneRhythmServesEveryMelodyAndPlanModeCycles)
{
    // One object is used for all three calls because planMode carries over between them: it is 1
    // after the first call and back at 0 after the third.
    Settings settings;
    Seed(settings, 2);
    settings.Generate(3 * 1024, 3, 1, nullptr);
    for (const Settings::MelodySegment* segment : settings.segments)
        EXPECT_EQ(segment->rhythm, 1);
    EXPECT_EQ(settings.planMode, 1);
    settings.Generate(3 * 1024, 3, 1, nullptr);
    settings.Generate(3 * 1024, 3, 1, nullptr);
    EXPECT_EQ(settings.planMode, 0);
}

TEST(MotiveEngineTest, TenIdeasKeepEightAndMissingIdeasRenderNothing)
{
    Settings settings;
    Seed(settings, 4);
    settings.Generate(10 * 1024, 10, 10, nullptr);
    // Ten ideas are asked for but eight are kept, while the plan may still name numbers 9 and 10.
    // The rendered total must cover all ten bars even so.
    EXPECT_EQ(settings.ideas.Count(), 8);
    PhraseNoteList out;
    const int32 total = settings.RenderToPhrase(out);
    EXPECT_EQ(total, 10 * 1024);
    // Running sum of the segment lengths, giving the phrase position where segment k begins. It
    // has to advance for segments that are not checked too.
    int32 start = 0;
    for (int32 k = 0; k < settings.segments.Count(); k++) {
        const Settings::MelodySegment& segment = *settings.segments.ItemAt(k);
        // Numbers count from 1, so anything above 8 refers to an idea that was not kept, whether
        // for the melody or the rhythm.
        if (segment.melody > 8 || segment.rhythm > 8) {
            EXPECT_TRUE(settings.renderedSegments.ItemAt(k)->notes.IsEmpty()) << k;
            // The last 600 ticks of the segment are left out of the check. For a 1024-tick segment
            // starting at 2048, only positions 2048 to 2471 must be free of notes.
            for (const PhraseNoteEvent& event : out.events)
                EXPECT_FALSE(event.position >= start && event.position < start + segment.length &&
                             event.position < start + segment.length - 600);
        }
        start += segment.length;
    }
}

TEST(MotiveEngineTest, RenderWritesDegreeEventsInsideThePhrase)
{
    for (int32 engine = 0; engine <= 5; engine++) {
        for (int32 feel = 0; feel <= 3; feel++) {
            Settings settings;
            // engine * 4 + feel runs from 0 to 23 without repeats, so each of the 24 combinations
            // has its own seed.
            Seed(settings, uint64(engine * 4 + feel));
            settings.rhythmEngine = engine;
            settings.rhythmFeel = feel;
            settings.octaveOffset = 1;
            // Generate receives a pointer to this scale, so it is declared where it outlives both
            // the planning and the render.
            Scale scale;
            scale.InitFromName("Major");
            settings.Generate(8192, 2, 2, &scale);
            PhraseNoteList out;
            EXPECT_EQ(settings.RenderToPhrase(out), 8192);
            // Engine 5 is allowed to render nothing; its events, if there are any, must still pass
            // the checks below.
            if (engine <= 4) {
                EXPECT_FALSE(out.events.IsEmpty()) << engine << " " << feel;
            }
            for (const PhraseNoteEvent& event : out.events) {
                EXPECT_EQ(event.flags, kNoteScaleDegreeMode);
                EXPECT_GE(event.position, 0);
                // A note may start up to 512 ticks past the phrase end, but never before its
                // beginning.
                EXPECT_LT(event.position, 8192 + 512);
                // The bound moves with octaveOffset: an offset of 1 and up to three octaves down
                // make -2 the lowest accepted octave.
                EXPECT_GE(event.octave, 1 - 3);
            }
        }
    }
}

TEST(MotiveEngineTest, VariationsPlannedOncePerKind)
{
    Settings settings;
    Seed(settings, 8);
    // A probability of 1 makes each kind certain, so the count of six below does not depend on the
    // seed.
    for (float& p : settings.variationProbability)
        p = 1.0f;
    settings.Generate(8192, 2, 2, nullptr);
    for (const Settings::MelodySegment* segment : settings.segments) {
        ASSERT_EQ(segment->variations.variations.Count(), 6);
        // Strictly rising types prove two things at once: the list is in order and no kind appears
        // twice.
        for (int32 i = 1; i < 6; i++)
            EXPECT_LT(segment->variations.variations[i - 1].type,
                      segment->variations.variations[i].type);
        EXPECT_EQ(segment->variations.variations[0].enabled, 1);
    }
    // Adding a kind that is already present changes nothing: the first entry stays, with a = 2 and
    // not 3.
    Settings::MelodySegment segment;
    segment.AddVariation(kMelodySplitStep, 2, 0, 0);
    segment.AddVariation(kMelodySplitStep, 3, 0, 0);
    ASSERT_EQ(segment.variations.variations.Count(), 1);
    EXPECT_EQ(segment.variations.variations[0].a, 2);
}

TEST(MotiveGeneratorTest, SetupStoresSettingsAndApplyRenders)
{
    PhraseController controller;
    InitializeMotiveGenerator(controller);
    EXPECT_EQ(controller.name, "Motive Generator");
    ASSERT_NE(controller.melodySettings, nullptr);
    std::unique_ptr<MelodyEditorSettings> settings = ReadMotiveSettings(controller);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->segments.Count(), 4);
    EXPECT_EQ(settings->degreesPerOctave, 7);

    const PhraseNoteList notes = RenderMotiveNotes(controller);
    EXPECT_FALSE(notes.events.IsEmpty());
    EXPECT_EQ(notes.length, 4096);

    PhraseController bare;
    InitializeMotiveGenerator(bare);
    // Without stored settings apply has nothing to render and must return without touching the
    // instance. The single event added below is the marker that shows its notes were not cleared.
    bare.melodySettings.reset();
    PhraseInstance untouched;
    untouched.definition.notes.AddEvent(PhraseNoteEvent());
    PhraseApplyTarget target;
    target.instance = &untouched;
    bare.apply(&bare, target, nullptr, 0);
    EXPECT_EQ(untouched.definition.notes.events.Count(), 1);
}

} // namespace

namespace {

TEST(MotiveEngineTest, StoredVariationCountsAreBounded)
{
    MelodyEditorSettings::MelodySegment segment;
    // 0x7FFFFFFF is the largest int32, so a loop that took the stored count as it stands would run
    // about two billion times.
    segment.AddVariation(kMelodyPitchStep, 0x7FFFFFFF, 1, 1);
    segment.AddVariation(kMelodySplitStep, 0x7FFFFFFF, 0, 0);
    NoteList notes = EvenNotes(8);
    segment.Apply(notes, nullptr, true, false); // returns promptly
    // Splitting adds notes, so the limit shows in the list size: at most 16 new ones on top of the
    // 8.
    EXPECT_LE(notes.notes.Count(), 8 + 16);
    EXPECT_EQ(segment.variations.variations[0].a, 0x7FFFFFFF); // the stored value is kept
}

} // namespace

namespace {

TEST(MotiveEngineTest, StoredStretchIsHeldToARange)
{
    // Converting a float that is NaN or outside the int32 range to an integer is undefined in C++,
    // so the value has to be limited first. NaN needs its own care because every ordered
    // comparison with it is false.
    for (float stretch : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        MelodyEditorSettings::MelodySegment segment;
        segment.stretch = stretch;
        NoteList notes = EvenNotes(4);
        // Pitches 0 to 3 make 3 the largest value to be stretched, so a factor held to 16 gives at
        // most 48, the bound tested below.
        for (int32 i = 0; i < 4; i++)
            notes.notes[i].pitch = i;
        segment.Apply(notes, nullptr, true, false);
        for (const BasicNote& note : notes.notes)
            EXPECT_LE(std::abs(note.pitch), 16 * 3);
    }
}

// Replaces only the rng: the settings are decoded, changed and encoded again, so the planned
// segments stay as they were. It returns void because ASSERT_NE leaves the function with a bare
// return, which ends this helper but not the calling test.
void StoreMotiveSeed(PhraseController& controller, const rnd_context& seed)
{
    std::unique_ptr<MelodyEditorSettings> settings = ReadMotiveSettings(controller);
    ASSERT_NE(settings, nullptr);
    settings->rng = seed;
    PBuffer buffer;
    settings->Save(buffer);
    // Position() marks the end of what Save wrote, so exactly the saved bytes are copied.
    controller.melodySettings->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
}

} // namespace

// The notes come from the seeds the controller stores and from nothing else: rendering again,
// after other code drew from the process-wide state, or from a copy gives the same notes, and
// other stored seeds give other notes.
TEST(MotiveGeneratorTest, TheStoredSeedsDecideTheNotes)
{
    PhraseController controller;
    InitializeMotiveGenerator(controller);
    StoreMotiveSeed(controller, {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull});
    const auto first = RenderMotive(controller);
    ASSERT_FALSE(first.empty());
    for (int32 i = 0; i < 17; i++)
        RandomStep(nullptr);
    EXPECT_EQ(RenderMotive(controller), first);
    PhraseController copy(controller);
    EXPECT_EQ(RenderMotive(copy), first);

    // A set drops duplicates, so a size of 4 means the first render and the three reseeded ones
    // all differ from each other.
    std::set<std::vector<std::vector<int32>>> outputs = {first};
    for (uint64 seed = 1; seed <= 3; seed++) {
        StoreMotiveSeed(controller, {seed * 0x9E3779B97F4A7C15ull, seed});
        outputs.insert(RenderMotive(controller));
    }
    EXPECT_EQ(outputs.size(), 4u);
}

// A reseed reaches the seeds inside the stored settings: the rng and every planned
// variation's seed change, and so do the notes.
TEST(MotiveGeneratorTest, ReseedGivesTheStoredSettingsNewSeeds)
{
    // Declared before the controller so that the registrations outlast it, since locals are
    // destroyed in reverse order.
    melodytest::RegisteredMelodyGenerators registered;
    PhraseController controller;
    InitializeMotiveGenerator(controller);
    const auto before = RenderMotive(controller);
    // Decoded before Reseed into an object of its own, which keeps the old seeds for the
    // comparison.
    std::unique_ptr<MelodyEditorSettings> old = ReadMotiveSettings(controller);
    ASSERT_NE(old, nullptr);
    controller.Reseed();
    std::unique_ptr<MelodyEditorSettings> now = ReadMotiveSettings(controller);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->rng, old->rng);
    // Reseeding must keep the shape of the plan. Equal segment and variation counts also make the
    // index-by-index comparison below valid.
    ASSERT_EQ(now->segments.Count(), old->segments.Count());
    for (int32 k = 0; k < now->segments.Count(); k++) {
        const auto& was = old->segments.ItemAt(k)->variations.variations;
        const auto& is = now->segments.ItemAt(k)->variations.variations;
        ASSERT_EQ(is.Count(), was.Count());
        for (int32 v = 0; v < is.Count(); v++)
            EXPECT_NE(is[v].seed, was[v].seed);
    }
    EXPECT_NE(RenderMotive(controller), before);
}
