// The Markov state: defaults, the structure text, learning (scale, snapping, chords, the
// long last note), the degree pitch and the "KRAM" chunk with its damaged forms.

#include "generators/melody/MarkovState.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/melody/MarkovGenerators.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

struct NoteRow {
    int32 position;
    int32 length;
    int32 pitch;
};

// Builds a phrase of fixed-pitch notes, with the pitch in both noteIndex and pitch. The phrase
// length is independent of the rows, so a note may reach past the end. The name "Learned" is what
// later shows up as the state's sourceName.
PhraseDef MakePhrase(std::initializer_list<NoteRow> rows, int32 length)
{
    PhraseDef definition;
    definition.name = "Learned";
    definition.length = length;
    definition.notes.Clear(length);
    for (const NoteRow& row : rows) {
        PhraseNoteEvent event;
        event.position = row.position;
        event.length = row.length;
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(row.pitch);
        event.pitch = int16(row.pitch);
        event.velocity = 100;
        definition.notes.AddEvent(event);
    }
    return definition;
}

// After Save the buffer position marks the end of what was written, so exactly the chunk is copied
// out.
std::vector<uint8> Saved(const MarkovState& state)
{
    PBuffer buffer;
    state.Save(buffer);
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Loads from a view of the caller's bytes and passes on the status of Load. The vector must stay
// unchanged while the buffer reads from it.
int32 LoadBytes(MarkovState& state, const std::vector<uint8>& bytes)
{
    PBuffer buffer;
    buffer.SetView(bytes.data(), int32(bytes.size()));
    return state.Load(buffer);
}

// Overwrites four bytes with the value, lowest byte first: 1000, or 0x3E8, becomes E8 03 00 00.
// Nothing checks the range, so at + 4 must not exceed the size. The cast to unsigned keeps the
// shift well defined for negative values.
void PutInt32(std::vector<uint8>& bytes, size_t at, int32 value)
{
    for (int32 i = 0; i < 4; i++)
        bytes[at + size_t(i)] = uint8(uint32(value) >> (8 * i));
}

// A learned state with a chord, a structure text and a source name.
MarkovState LearnedState()
{
    MarkovState state;
    state.scaleMode = 0;
    state.structure = "A:4/4 B:2/4 A";
    // The notes 60 and 64 start together and fold into one chord with 64 on top and a single
    // member, so the chunk tests cover member records as well as plain notes.
    state.LearnFromPhrase(MakePhrase({{0, 256, 60}, {0, 256, 64}, {256, 256, 62},
                                      {512, 512, 65}},
                                     1024));
    return state;
}

} // namespace

TEST(MarkovStateTest, ConstructorSetsTheDefaults)
{
    MarkovState state;
    EXPECT_EQ(state.longestChain, 4);
    EXPECT_EQ(state.scaleMode, 2);
    EXPECT_EQ(state.chordThreshold, 32);
    EXPECT_EQ(state.lowestNote, 24);
    EXPECT_EQ(state.highestNote, 84);
    EXPECT_EQ(state.biggestLeap, 12);
    EXPECT_FLOAT_EQ(state.expectedness, 0.8f);
    EXPECT_FLOAT_EQ(state.samePitchWeight, 0.0f); // from the same-scale-note weight 0.5
    EXPECT_EQ(state.baseNote, 60);
    EXPECT_EQ(state.firstChoice, -1);
    EXPECT_EQ(state.generationSeed,
              (rnd_context{MarkovState::kInitialSeed0, MarkovState::kInitialSeed1}));
    // The running random state must already differ from the initial seed, while generationSeed
    // still holds it.
    EXPECT_NE(state.random,
              (rnd_context{MarkovState::kInitialSeed0, MarkovState::kInitialSeed1}));
    for (int32 length : state.sectionLengths)
        EXPECT_EQ(length, -1);
}

TEST(MarkovStateTest, StructureTextsParse)
{
    struct Case {
        const char* text;
        // Each element is letter index, length and denominator; A is 0 and a missing length or
        // denominator reads as 4.
        std::vector<std::vector<int32>> elements;
    };
    // A letter that comes back keeps its first length, so "A:2 A:4" gives 2 twice. A second letter
    // without a space is skipped, as in "AB". Lengths are cut to eight bits: 300 becomes 44.
    const Case cases[] = {
        {"A:2 B:4 A:2 C:4", {{0, 2, 4}, {1, 4, 4}, {0, 2, 4}, {2, 4, 4}}},
        {"A4 A A A", {{0, 4, 4}, {0, 4, 4}, {0, 4, 4}, {0, 4, 4}}},
        {"", {}},
        {"AB", {{0, 4, 4}}},
        {"A:2 A:4", {{0, 2, 4}, {0, 2, 4}}},
        {"b:3/8", {{1, 3, 8}}},
        {"Z4 z", {{15, 4, 4}, {15, 4, 4}}}, // letters after P share the last section
        {"A:300/4", {{0, 300 & 0xFF, 4}}},
    };
    for (const Case& c : cases) {
        MarkovState::StructureElement elements[MarkovState::kMaxStructureElements];
        const int32 count = ParseMarkovStructure(c.text, elements);
        ASSERT_EQ(count, int32(c.elements.size())) << c.text;
        for (int32 i = 0; i < count; i++) {
            EXPECT_EQ(elements[i].letter, c.elements[size_t(i)][0]) << c.text;
            EXPECT_EQ(elements[i].length, c.elements[size_t(i)][1]) << c.text;
            EXPECT_EQ(elements[i].denominator, c.elements[size_t(i)][2]) << c.text;
        }
    }
    // Past sixteen elements the count goes on but nothing more is stored.
    MarkovState::StructureElement elements[MarkovState::kMaxStructureElements];
    // The result can exceed the array, 18 against 16 here, so a caller must limit it to
    // kMaxStructureElements before using it as an index bound.
    EXPECT_EQ(ParseMarkovStructure("A B C D E F G H I J K L M N O P Q R", elements), 18);
}

TEST(MarkovStateTest, DatabaseScaleKeepsTheTriadAndConvertsBack)
{
    // The scope object has to live as long as the test, because the state keeps its default
    // scaleMode of 2 and learns its scale with the database in place.
    melodytest::ScaleDatabaseScope database;
    MarkovState state;
    state.LearnFromPhrase(MakePhrase({{0, 256, 60}, {256, 256, 64}, {512, 256, 67}}, 768));
    ASSERT_EQ(state.notes.Count(), 3);
    ASSERT_GT(state.scaleTable.Count(), 0);
    EXPECT_EQ(state.scaleTable[0], 0);
    EXPECT_EQ(state.learnStatusA, -1);
    EXPECT_EQ(state.learnStatusB, 0);
    EXPECT_EQ(state.sourceName, "Learned");
    for (const MarkovState::MarkovNote& note : state.notes) {
        EXPECT_EQ(note.accidental, 0);
        // Degree and accidental together must lead back to the learned pitch; for the triad the
        // accidental is 0 throughout.
        EXPECT_EQ(state.FromDegreePitch(note.pitch, note.accidental), note.sourcePitch);
    }
    // The base note lies in the octave from 48 to 59, below the learned notes.
    EXPECT_GE(state.baseNote, 48);
    EXPECT_LT(state.baseNote, 60);
}

TEST(MarkovStateTest, NotesStartingTogetherFoldIntoOneChord)
{
    MarkovState state;
    state.scaleMode = 0;
    state.LearnFromPhrase(MakePhrase({{0, 256, 60}, {0, 256, 64}, {0, 256, 67}}, 256));
    ASSERT_EQ(state.notes.Count(), 1);
    const MarkovState::MarkovNote& chord = state.notes[0];
    // The highest note stands for the chord. The others become members, stored from the lowest up
    // as distances to it: 60 - 67 = -7 and 64 - 67 = -3. Members have a step of 0, so only the
    // chord itself advances time.
    EXPECT_EQ(chord.sourcePitch, 67);
    EXPECT_EQ(chord.step, 256);
    ASSERT_NE(chord.members, nullptr);
    ASSERT_EQ(chord.members->Count(), 2);
    EXPECT_EQ((*chord.members)[0].pitch, -7);
    EXPECT_EQ((*chord.members)[1].pitch, -3);
    EXPECT_EQ((*chord.members)[0].step, 0);
    EXPECT_EQ((*chord.members)[1].step, 0);
    EXPECT_EQ(chord.topOffset, 0);
}

TEST(MarkovStateTest, AVeryLongLastNoteIsDroppedOnlyFromLongerPhrases)
{
    MarkovState five;
    five.scaleMode = 0;
    // The last note lasts 4096 against 256 for the others and is dropped, leaving four of five.
    // The two-note phrase below has an equally long last note and keeps it, since dropping it
    // would leave a single note.
    five.LearnFromPhrase(MakePhrase(
        {{0, 256, 60}, {256, 256, 62}, {512, 256, 64}, {768, 256, 65}, {1024, 4096, 67}}, 5120));
    EXPECT_EQ(five.notes.Count(), 4);
    MarkovState two;
    two.scaleMode = 0;
    two.LearnFromPhrase(MakePhrase({{0, 256, 60}, {256, 4096, 67}}, 512));
    ASSERT_EQ(two.notes.Count(), 2);
    // The step follows the note's own length, although the phrase is stated to be only 512 long.
    EXPECT_GE(two.notes[1].step, 4096);
}

TEST(MarkovStateTest, SevenMostUsedPitchClassesTakeTheRarerNotes)
{
    MarkovState state;
    state.scaleMode = 1;
    // C C# D D# E F B long; F# G G# A A# short.
    const int32 common[] = {60, 61, 62, 63, 64, 65, 71};
    const int32 rare[] = {66, 67, 68, 69, 70};
    // The nearest kept pitch wins: 67 is 2 above 65 and 4 below 71, so it goes to 65. For 68 both
    // are 3 away, and the tie goes to the upper one, 71.
    const int32 snapped[] = {65, 65, 71, 71, 71};
    // The accidental is the learned pitch minus the snapped one, for example 66 - 65 = 1 and 68 -
    // 71 = -3.
    const int32 accidentals[] = {1, 2, -3, -2, -1};
    PhraseDef phrase = MakePhrase({}, 12 * 256);
    int32 at = 0;
    for (int32 pitch : common) {
        PhraseNoteEvent event;
        event.position = at;
        event.length = 200;
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(pitch);
        phrase.notes.AddEvent(event);
        at += 256;
    }
    for (int32 pitch : rare) {
        PhraseNoteEvent event;
        event.position = at;
        // Every pitch class occurs once, so only the length, 20 against 200, makes these the rarer
        // ones.
        event.length = 20;
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(pitch);
        phrase.notes.AddEvent(event);
        at += 256;
    }
    state.LearnFromPhrase(phrase);
    ASSERT_EQ(state.notes.Count(), 12);
    EXPECT_EQ(state.scaleTable.Count(), 7);
    for (int32 i = 0; i < 5; i++) {
        // The learned notes keep the phrase order, so the rare ones follow the seven common ones.
        const MarkovState::MarkovNote& note = state.notes[7 + i];
        EXPECT_EQ(note.accidental, accidentals[i]) << rare[i];
        EXPECT_EQ(state.FromDegreePitch(note.pitch, 0), snapped[i]) << rare[i];
        EXPECT_EQ(state.FromDegreePitch(note.pitch, note.accidental), rare[i]);
    }
}

TEST(MarkovStateTest, ScaleModeZeroKeepsEveryPitch)
{
    MarkovState state;
    state.scaleMode = 0;
    state.LearnFromPhrase(MakePhrase({{0, 256, 61}, {256, 256, 66}, {512, 256, 70}}, 768));
    // With all twelve semitones in the table every pitch has its own degree, so no accidental is
    // needed.
    EXPECT_EQ(state.scaleTable.Count(), 12);
    for (const MarkovState::MarkovNote& note : state.notes) {
        EXPECT_EQ(note.accidental, 0);
        EXPECT_EQ(state.FromDegreePitch(note.pitch, 0), note.sourcePitch);
    }
}

TEST(MarkovStateTest, APhraseWithoutNotesKeepsTheOldScale)
{
    MarkovState state = LearnedState();
    const int32 entries = state.scaleTable.Count();
    state.LearnFromPhrase(MakePhrase({}, 1024));
    EXPECT_EQ(state.notes.Count(), 0);
    // The status of -1 tells an empty phrase from a learned one, which gives 0. The notes are
    // cleared, but the scale table stays so that conversions go on working.
    EXPECT_EQ(state.learnStatusB, -1);
    EXPECT_EQ(state.scaleTable.Count(), entries);
}

TEST(MarkovStateTest, AnEmptyScaleTableConvertsChromatically)
{
    MarkovState state;
    state.scaleTable.MakeEmpty();
    state.baseNote = 48;
    EXPECT_EQ(state.ScaleSize(), 12);
    // Without a table a degree is simply a semitone above the base note: 48 + 14 = 62, and -1
    // gives 47.
    EXPECT_EQ(state.FromDegreePitch(14, 0), 62);
    EXPECT_EQ(state.FromDegreePitch(-1, 0), 47);
    EXPECT_EQ(state.ToDegreePitch(62), 14);
    // Starts at a value that can't be right, so the check below proves that the call writes the
    // accidental even when it is 0.
    int8 accidental = 5;
    EXPECT_EQ(state.PitchToScaleDegree(61, accidental), 13);
    EXPECT_EQ(accidental, 0);
}

TEST(MarkovStateTest, PitchToScaleDegreeTriesTheSemitoneAboveFirst)
{
    MarkovState state;
    state.scaleMode = 0;
    state.scaleTable.MakeEmpty();
    for (int16 entry : {0, 2, 4, 5, 7, 9, 11})
        state.scaleTable.Add(entry);
    state.baseNote = 48;
    int8 accidental = 0;
    // 61 lies 13 above the base note, an octave and a semitone, which the table lacks. Both 60 and
    // 62 are one semitone away; 62 is tried first, so the result is 62 with -1 and not 60 with +1.
    const int16 degree = state.PitchToScaleDegree(61, accidental); // C#: D above first
    EXPECT_EQ(accidental, -1);
    EXPECT_EQ(state.FromDegreePitch(degree, 0), 62);
}

TEST(MarkovStateChunkTest, SaveLoadSaveGivesTheSameBytes)
{
    const MarkovState state = LearnedState();
    const std::vector<uint8> first = Saved(state);
    // For a complete chunk the measured size equals the bytes saved.
    EXPECT_EQ(MarkovState::MeasureChunk(first.data(), int32(first.size())), int32(first.size()));
    MarkovState loaded;
    ASSERT_EQ(LoadBytes(loaded, first), kOK);
    EXPECT_EQ(Saved(loaded), first);
    ASSERT_EQ(loaded.notes.Count(), state.notes.Count());
    ASSERT_NE(loaded.notes[0].members, nullptr);
    EXPECT_EQ(loaded.notes[0].members->Count(), 1);
    EXPECT_EQ(loaded.structure, "A:4/4 B:2/4 A");
    EXPECT_EQ(loaded.elementCount, 3);
    EXPECT_EQ(loaded.sourceName, "Learned");
    EXPECT_EQ(loaded.baseNote, state.baseNote);
    // The source position isn't part of the chunk, so it comes back as 0.
    for (const MarkovState::MarkovNote& note : loaded.notes)
        EXPECT_EQ(note.sourcePosition, 0);
    // Through a controller's stored bytes.
    PhraseController controller;
    state.StoreInto(controller);
    MarkovState fromController;
    ASSERT_EQ(MarkovState::FromController(controller, fromController), kOK);
    EXPECT_EQ(Saved(fromController), first);
}

TEST(MarkovStateChunkTest, VersionOneHasNoLeapOrRepetitions)
{
    MarkovState state = LearnedState();
    // Both values differ from what the load should give, so old values that slipped through would
    // be noticed.
    state.biggestLeap = 5;
    state.allowedRepetitions = 3;
    std::vector<uint8> bytes = Saved(state);
    // The version byte follows the four-byte tag. Removing the four bytes at offset 47, which hold
    // the leap and the repetitions, gives the shorter layout of version 1. A load then uses 12 and
    // 0 for them.
    bytes[4] = 1;
    bytes.erase(bytes.begin() + 47, bytes.begin() + 51);
    EXPECT_EQ(MarkovState::MeasureChunk(bytes.data(), int32(bytes.size())), int32(bytes.size()));
    MarkovState loaded;
    ASSERT_EQ(LoadBytes(loaded, bytes), kOK);
    EXPECT_EQ(loaded.biggestLeap, 12);
    EXPECT_EQ(loaded.allowedRepetitions, 0);
    EXPECT_EQ(loaded.notes.Count(), state.notes.Count());
}

TEST(MarkovStateChunkTest, ForeignTagsAndVersionsAreRefusedUntouched)
{
    const std::vector<uint8> good = Saved(LearnedState());
    for (size_t at : {size_t(0), size_t(4)}) {
        std::vector<uint8> bytes = good;
        // Damages either the tag or the version. In both cases Load must leave the buffer position
        // and the state alone, so the caller can still read the bytes as something else.
        bytes[at] = at == 4 ? 3 : 'X';
        MarkovState state;
        state.structure = "keep";
        PBuffer buffer;
        buffer.SetView(bytes.data(), int32(bytes.size()));
        EXPECT_EQ(state.Load(buffer), kFailed);
        EXPECT_EQ(buffer.Position(), 0);
        EXPECT_EQ(state.structure, "keep");
        EXPECT_EQ(MarkovState::MeasureChunk(bytes.data(), int32(bytes.size())), -1);
    }
}

TEST(MarkovStateChunkTest, AChunkCutAfterTheWeightsKeepsTheStructureAndReseeds)
{
    const std::vector<uint8> good = Saved(LearnedState());
    // The cut falls right after the weights, where the leap would begin. Load accepts this and
    // clears the learned notes, while MeasureChunk reports -1: a load that returns kOK doesn't
    // prove the chunk was complete.
    const std::vector<uint8> cut(good.begin(), good.begin() + 47);
    MarkovState state = LearnedState();
    state.structure = "B:2";
    ASSERT_EQ(LoadBytes(state, cut), kOK);
    EXPECT_EQ(state.structure, "B:2");
    EXPECT_EQ(state.notes.Count(), 0);
    EXPECT_EQ(state.firstChoice, -1);
    EXPECT_NE(state.generationSeed,
              (rnd_context{MarkovState::kInitialSeed0, MarkovState::kInitialSeed1}));
    EXPECT_EQ(MarkovState::MeasureChunk(cut.data(), int32(cut.size())), -1);
}

TEST(MarkovStateChunkTest, CountsAreBoundedByTheBytesPresent)
{
    const MarkovState source = LearnedState();
    std::vector<uint8> bytes = Saved(source);
    // The note count sits right after the learn statuses; find it from the end.
    const size_t tail = 2 + 4 + 2 * size_t(source.scaleTable.Count());
    size_t notesAt = bytes.size() - tail;
    for (const MarkovState::MarkovNote& note : source.notes)
        notesAt -= 30 + (note.members != nullptr ? 18 * size_t(note.members->Count()) : 0);
    const size_t countAt = notesAt - 4;
    PutInt32(bytes, countAt, 0x7FFFFFFF);
    MarkovState loaded;
    ASSERT_EQ(LoadBytes(loaded, bytes), kOK);
    // A note needs at least 30 bytes, so the bytes present limit how many can be read whatever the
    // count claims.
    EXPECT_LE(loaded.notes.Count(), int32(bytes.size() / 30));
    EXPECT_EQ(MarkovState::MeasureChunk(bytes.data(), int32(bytes.size())), -1);

    // A scale table of 1000 entries keeps twelve.
    std::vector<uint8> table = Saved(source);
    PutInt32(table, table.size() - 2 * size_t(source.scaleTable.Count()) - 4, 1000);
    // The added entries make sure the bytes really cover a count of 1000, so the limit of twelve
    // is what stops the read and not the end of the data.
    for (int32 i = 0; i < 1000; i++) {
        table.push_back(uint8(i % 12));
        table.push_back(0);
    }
    MarkovState wide;
    ASSERT_EQ(LoadBytes(wide, table), kOK);
    EXPECT_EQ(wide.scaleTable.Count(), 12);
}

// The Markov state keeps the seed every render starts from inside its stored chunk; a
// reseed of its controller gives it a new one.
TEST(MarkovStateChunkTest, ReseedOfTheControllerReseedsTheStoredState)
{
    melodytest::RegisteredMelodyGenerators registered;
    PhraseController controller;
    InitializeMarkovGenerator(controller);
    MarkovState state;
    ASSERT_EQ(MarkovState::FromController(controller, state), 0);
    // A known seed is stored first, so the comparison after the reseed has a fixed value to differ
    // from.
    state.generationSeed = {0x1111, 0x2222};
    state.StoreInto(controller);
    controller.Reseed();
    MarkovState reseeded;
    ASSERT_EQ(MarkovState::FromController(controller, reseeded), 0);
    EXPECT_NE(reseeded.generationSeed, (rnd_context{0x1111, 0x2222}));
    // Only the seed may change; the options in the stored chunk have to survive the reseed.
    EXPECT_EQ(reseeded.longestChain, state.longestChain);
}
