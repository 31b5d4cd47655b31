// Pitch edits of note lists: resolving by scale and by chords, transposing, mirroring in
// pitch, random steps, new chords and contour flattening.
#include <gtest/gtest.h>

#include <iterator>
#include <tuple>
#include <vector>

#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;

PhraseNoteEvent Degree(int8 degree, int8 octave = 0, uint32 extra = kNoteSelected)
{
    PhraseNoteEvent event;
    event.flags = kNoteScaleDegreeMode | extra;
    event.noteIndex = degree;
    event.octave = octave;
    event.length = 100;
    return event;
}

std::vector<int32> NoteIndexes(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.noteIndex);
    return out;
}

} // namespace

TEST(NoteListPitchEditsTest, ResolvePitchesByScaleGivesDegreesAndOffsets)
{
    Scale major;
    major.InitFromName("Major");
    PhraseNoteList list = MakeNotes({{0, 10, 64, kNoteFixedPitch | kNoteLocked},
                                     {10, 10, 52},
                                     {20, 10, 61, kNoteImported | kNoteSelected}});
    list.ResolvePitchesByScale(&major);
    const struct {
        int8 degree, semitones, octave;
        uint32 flags;
    } expected[] = {
        {2, 0, 0, 0x12u | kNoteLocked},
        {2, 0, -1, 0x12u},
        {0, 1, 0, 0x12u | kNoteSelected},
    };
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.events[i].noteIndex, expected[i].degree);
        EXPECT_EQ(list.events[i].semitones, expected[i].semitones);
        EXPECT_EQ(list.events[i].octave, expected[i].octave);
        EXPECT_EQ(list.events[i].flags, expected[i].flags);
    }
    PhraseNoteList plain = MakeNotes({{0, 10, 64, kNoteScaleDegreeMode | kNoteSelected}});
    plain.events[0].octave = 3;
    plain.ResolvePitchesByScale(nullptr);
    EXPECT_EQ(plain.events[0].flags, kNoteFixedPitch | kNoteSelected);
    EXPECT_EQ(plain.events[0].noteIndex, 64);
    EXPECT_EQ(plain.events[0].octave, 0);
}

TEST(NoteListPitchEditsTest, ResolvePitchesByChordsFindsTheChordOfEachEvent)
{
    Scale major;
    major.InitFromName("Major");
    BasicChord c;
    c.InitFromName("tmp");
    c.fLength = 0; // counts as 512
    BasicChord f;
    f.InitFromName("tmp");
    f.fRoot = 5;
    f.fLength = 256;
    ChordProgression progression;
    progression.InsertChord(c, -1);
    progression.InsertChord(f, -1);

    PhraseNoteList list = MakeNotes({{100, 10}, {600, 10}, {900, 10}, {-5, 10}});
    for (PhraseNoteEvent& event : list.events) {
        event.flags = kNoteChordMode | kNoteSelected;
        event.noteIndex = 0;
        event.velocity = 90;
        event.aux2 = 7;
        event.timingOffset = 3;
    }
    list.ResolvePitchesByChords(&major, &progression);
    const int16 expected[] = {60, 65, 65, 60};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& event = list.events[i];
        EXPECT_EQ(event.pitch, expected[i]);
        EXPECT_EQ(event.enteredPitch, expected[i]);
        EXPECT_EQ(event.noteIndex, expected[i]);
        EXPECT_EQ(event.flags, kNoteImported | kNoteSelected);
        EXPECT_EQ(event.velocity, kVelocityFull);
        EXPECT_EQ(event.aux2, 0);
        EXPECT_EQ(event.timingOffset, 0);
    }
    ChordProgression empty;
    PhraseNoteList none = MakeNotes({{0, 10}});
    none.ResolvePitchesByChords(&major, &empty);
    EXPECT_EQ(none.events[0].pitch, kNoPitch);
}

TEST(NoteListPitchEditsTest, TransposeSelectedStepsOverOffsets)
{
    PhraseNoteList list = MakeNotes({});
    list.AddEvent(Degree(2));
    list.events[0].semitones = 1;
    list.AddEvent(Degree(2));
    list.events[1].semitones = 1;
    list.AddEvent(Degree(4, 0, kNoteLocked | kNoteSelected));
    list.AddEvent(Degree(127, 0, 0));
    PhraseNoteList up = list;
    list.TransposeSelected(true, -1);
    EXPECT_EQ(NoteIndexes(list), (std::vector<int32>{2, 2, 4, 127}));
    EXPECT_EQ(list.events[0].semitones, 0);
    up.TransposeSelected(false, 1);
    EXPECT_EQ(NoteIndexes(up), (std::vector<int32>{3, 3, 4, -128}));
}

TEST(NoteListPitchEditsTest, InvertVerticallyMirrorsEachRange)
{
    PhraseNoteList list = MakeNotes({});
    for (const int8 degree : {0, 2, 4})
        list.AddEvent(Degree(degree));
    list.InvertVertically(true);
    EXPECT_EQ(NoteIndexes(list), (std::vector<int32>{4, 2, 0}));
    for (const PhraseNoteEvent& event : list.events)
        EXPECT_EQ(event.octave, 0);

    // A range wholly below zero mirrors onto itself.
    PhraseNoteList low = MakeNotes({});
    for (const int8 degree : {0, 2})
        low.AddEvent(Degree(degree, -1));
    low.InvertVertically(true);
    for (const PhraseNoteEvent& event : low.events)
        EXPECT_EQ(event.octave, -1);

    PhraseNoteList one = MakeNotes({});
    one.AddEvent(Degree(1));
    one.AddEvent(Degree(5, 0, 0));
    one.InvertVertically(true); // a single selected event: nothing
    EXPECT_EQ(NoteIndexes(one), (std::vector<int32>{1, 5}));

    PhraseNoteList chords = MakeNotes({{0, 10, 60, kNoteChordMode},
                                       {0, 10, 60, kNoteChordMode},
                                       {0, 10, 60, kNoteChordMode | kNoteCountFromTop},
                                       {0, 10, 50},
                                       {0, 10, 70}});
    chords.events[0].noteIndex = 0;
    chords.events[1].noteIndex = 2;
    chords.events[2].noteIndex = 0;
    chords.events[3].scaleSteps = 1;
    chords.InvertVertically(false);
    EXPECT_EQ(NoteIndexes(chords), (std::vector<int32>{2, 0, -1, 70, 50}));
    EXPECT_EQ(chords.events[3].scaleSteps, -1);
}

TEST(NoteListPitchEditsTest, RandomPitchStepsChangeExactlyCountNotes)
{
    ResetProcessRandomContext();
    PhraseNoteList list = MakeNotes({{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 10}});
    list.RandomPitchSteps(false, 2, true, 0x1, 0);
    int32 changed = 0;
    for (const PhraseNoteEvent& event : list.events) {
        if (event.pitch != 60) {
            changed++;
            EXPECT_EQ(event.pitch, 61);
            EXPECT_EQ(event.noteIndex, 61);
        }
    }
    EXPECT_EQ(changed, 2);

    PhraseNoteList steps = MakeNotes({{0, 10}, {10, 10}});
    steps.RandomPitchSteps(false, 0, false, 0, 0x4);
    EXPECT_EQ(NoteIndexes(steps), (std::vector<int32>{57, 57}));
    EXPECT_EQ(steps.events[0].pitch, 60);              // scale steps leave the computed pitch
    steps.RandomPitchSteps(false, 0, false, 0x100, 0); // beyond seven steps: nothing
    EXPECT_EQ(NoteIndexes(steps), (std::vector<int32>{57, 57}));
}

TEST(NoteListPitchEditsTest, FormNewChordsOnlyMovesRepeats)
{
    ResetProcessRandomContext();
    PhraseNoteList list = MakeNotes({{0, 100, 60},
                                     {0, 100, 64},
                                     {256, 100, 60},
                                     {256, 100, 64},
                                     {512, 100, 60},
                                     {512, 100, 64}});
    list.FormNewChords(false, 6, 8);
    // The first chord is never a repeat; both later ones are moved as whole chords.
    EXPECT_EQ(list.events[0].noteIndex, 60);
    EXPECT_EQ(list.events[1].noteIndex, 64);
    for (const int32 first : {2, 4}) {
        const int32 shift = list.events[first].noteIndex - 60;
        EXPECT_NE(shift, 0);
        EXPECT_EQ(list.events[first + 1].noteIndex - 64, shift);
    }

    PhraseNoteList different = MakeNotes({{0, 100, 60}, {256, 100, 62}});
    different.FormNewChords(false, 3, 8);
    EXPECT_EQ(NoteIndexes(different), (std::vector<int32>{60, 62}));
}

TEST(NoteListPitchEditsTest, FlattenContourJudgesByThePitchesBefore)
{
    const struct {
        std::vector<int16> pitches;
        int32 middleChange;
    } cases[] = {
        {{60, 64, 60}, -1}, {{64, 60, 64}, 1}, {{60, 60, 60}, 0}, {{60, 60, 64}, 1},
        {{60, 60, 58}, -1}, {{60, 60, 61}, 0}, {{64, 60, 60}, 1}, {{58, 60, 62}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitches[0] * 10000 + c.pitches[1] * 100 + c.pitches[2]);
        PhraseNoteList list =
            MakeNotes({{0, 10, c.pitches[0]}, {10, 10, c.pitches[1]}, {20, 10, c.pitches[2]}});
        bool changed = false;
        const PhraseNoteList::ContourPass pass = {&list, &changed, false};
        for (int32 i = 0; i < 3; i++)
            PhraseNoteList::FlattenContourAt(list.events[i], i, pass);
        EXPECT_EQ(list.events[1].noteIndex - c.pitches[1], c.middleChange);
        EXPECT_EQ(changed, c.middleChange != 0);
        EXPECT_EQ(list.events[0].noteIndex, c.pitches[0]);
    }
}

// What each note sounds is read at its grid start (a note anticipating the next chord sounds
// that chord), with the role it has there; a note to be removed and a note without a pitch
// form keep what they hold, and without chords the chord "tmp" stands in.
TEST(NoteListPitchEditsTest, SoundingPitchesAreReadUnderTheChordAtEachGridStart)
{
    Scale major;
    major.InitFromName("Major");
    BasicChord c;
    c.InitFromName("tmp");
    c.fLength = 512;
    BasicChord g;
    g.InitFromName("tmp");
    g.fRoot = 7;
    g.fLength = 512;
    ChordProgression progression;
    progression.InsertChord(c, -1);
    progression.InsertChord(g, -1);

    const struct {
        const char* name;
        int32 position;
        int32 timingOffset;
        uint32 flags;
        int32 noteIndex;
        int32 scaleSteps;
        int32 expected;
        int32 harmonyClass;
    } cases[] = {
        {"the root under C", 100, 0, kNoteChordMode, 0, 0, 60, 2},
        {"a step above the root under C", 100, 0, kNoteChordMode | kNoteScaleStepEncoding, 0, 1,
         62, 1},
        {"the root under G", 600, 0, kNoteChordMode, 0, 0, 67, 2},
        {"anticipating G from before it", 500, -12, kNoteChordMode, 1, 0, 71, 2},
        {"a fixed pitch anywhere", 600, 0, kNoteFixedPitch, 61, 0, 61, 0},
        {"no pitch form: kept", 600, 0, kNoteMuted, 5, 0, 44, 9},
        {"to be removed: kept", 600, 0, kNoteChordMode | kNoteToRemove, 0, 0, 44, 9},
    };
    PhraseNoteList list = MakeNotes({});
    for (const auto& c : cases) {
        PhraseNoteEvent event;
        event.position = c.position;
        event.timingOffset = c.timingOffset;
        event.length = 64;
        event.flags = c.flags;
        event.noteIndex = int8(c.noteIndex);
        event.scaleSteps = int8(c.scaleSteps);
        event.pitch = 44;
        event.harmonyClass = 9;
        list.events.Add(event);
    }
    list.ComputeSoundingPitches(&major, &progression);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(list.events[int32(i)].pitch, cases[i].expected);
        EXPECT_EQ(list.events[int32(i)].harmonyClass, cases[i].harmonyClass);
    }
    PhraseNoteList alone = MakeNotes({});
    PhraseNoteEvent third;
    third.flags = kNoteChordMode;
    third.noteIndex = 1;
    alone.events.Add(third);
    alone.ComputeSoundingPitches(&major, nullptr);
    EXPECT_EQ(alone.events[0].pitch, 64);
}

// The chord in force at a tick is the one whose span holds it, the chords lying end to end
// from tick 0 (a chord without a length spans 512 ticks); a tick before 0 is under the first,
// a tick past the end under the last. A chord of negative length spans nothing and pulls the
// chords after it back. The root of a chord-mode note sounds the root of that chord.
TEST(NoteListPitchEditsTest, SoundingPitchesTakeTheChordWhoseSpanHoldsTheTick)
{
    Scale major;
    major.InitFromName("Major");
    const struct {
        const char* name;
        std::vector<std::pair<int32, int32>> chords; // root, length
        std::vector<std::pair<int32, int32>> ticks;  // grid start, root sounded
    } cases[] = {
        {"end to end, one without a length",
         {{0, 256}, {2, 0}, {4, 128}, {5, 1024}},
         {{-10, 0},
          {0, 0},
          {255, 0},
          {256, 2},
          {767, 2},
          {768, 4},
          {895, 4},
          {896, 5},
          {1919, 5},
          {1920, 5},
          {5000, 5}}},
        {"one of negative length",
         {{0, 256}, {2, -64}, {7, 512}},
         {{100, 0}, {255, 0}, {256, 7}, {703, 7}, {800, 7}}},
        {"a single chord", {{4, 1024}}, {{-1, 4}, {0, 4}, {1023, 4}, {4096, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChordProgression progression;
        for (const auto& [root, length] : c.chords) {
            BasicChord chord;
            chord.InitFromName("tmp");
            chord.fRoot = int16(root);
            chord.fLength = length;
            progression.InsertChord(chord, -1);
        }
        PhraseNoteList list = MakeNotes({});
        for (const auto& tick : c.ticks) {
            PhraseNoteEvent event;
            event.position = tick.first;
            event.length = 8;
            event.flags = kNoteChordMode;
            list.events.Add(event);
        }
        list.ComputeSoundingPitches(&major, &progression);
        for (size_t i = 0; i < c.ticks.size(); i++) {
            SCOPED_TRACE(c.ticks[i].first);
            EXPECT_EQ(list.events[int32(i)].pitch, 60 + c.ticks[i].second);
        }
    }
}

namespace {

// A random chord of one of a few shapes, sometimes on a scale degree, with a bass or an octave.
BasicChord RandomChord(rnd_context& dice)
{
    auto below = [&](int32 n) { return int32(RandomStep(dice) % uint64(n)); };
    static const std::vector<std::vector<int16>> shapes = {
        {0, 4, 7}, {0, 3, 7}, {0, 4, 7, 10}, {0, 3, 7, 10}, {0, 5, 7}, {0, 4, 7, 11, 14}, {0}};
    const std::vector<int16>& shape = shapes[size_t(below(int32(shapes.size())))];
    BasicChord chord;
    chord.InitFromNotes("random", int32(shape.size()), shape.data(), false);
    if (below(4) == 0) {
        chord.fIsScaleDegree = true;
        chord.fRoot = int16(below(7));
    } else {
        chord.SetRootNote(int16(below(12)));
    }
    if (below(4) == 0)
        chord.fBass = int16(below(12));
    if (below(4) == 0)
        chord.fOctave = 3 + below(3);
    chord.fLength = below(8) == 0 ? 0 : 128 * (1 + below(8));
    return chord;
}

// What ComputeSoundingPitches writes and reads of a note.
auto SoundingFields(const PhraseNoteEvent& event)
{
    return std::make_tuple(event.position, event.flags, event.pitch, event.noteIndex,
                           event.scaleSteps, event.semitones, event.octave, event.harmonyClass,
                           event.harmonyIndex, event.degree, event.accidental);
}

// Random notes of every pitch form under a random progression of up to `maxChords` chords and
// a major scale on a random root. Tame notes mostly index what the chord or scale holds and
// stay near the MIDI range; wild ones also carry no form or a muted one, far indexes and
// offsets, stored pitches outside the range and random stored roles.
struct RandomReading {
    Scale scale;
    ChordProgression progression;
    PhraseNoteList notes;
};

void MakeRandomReading(rnd_context& dice, int32 maxChords, bool wild, RandomReading& reading)
{
    static const uint32 kForms[] = {kNoteChordMode,
                                    kNoteChordMode | kNoteScaleStepEncoding,
                                    kNoteChordMode | kNoteCountFromTop,
                                    kNoteChordMode | kNoteMayWrap,
                                    kNoteScaleDegreeMode,
                                    kNoteScaleDegreeMode | kNoteSnapRule,
                                    kNoteScaleDegreeMode | kNoteSnapRule | kNoteSnapUp,
                                    kNoteBassMode,
                                    kNoteBassMode | kNoteScaleStepEncoding,
                                    kNoteFixedPitch,
                                    kNoteAbsoluteMode,
                                    kNoteChordMode | kNoteFixedPitch,
                                    kNoteMuted,
                                    0};
    auto below = [&](int32 n) { return int32(RandomStep(dice) % uint64(n)); };
    reading.scale.InitFromName("Major");
    reading.scale.root = int16(below(12));
    const int32 chordCount = below(maxChords + 1);
    for (int32 i = 0; i < chordCount; i++)
        reading.progression.InsertChord(RandomChord(dice), -1);
    reading.notes.Clear(4096);
    const int32 forms = int32(std::size(kForms)) - (wild ? 0 : 2);
    const int32 noteCount = 1 + below(wild ? 30 : 24);
    for (int32 i = 0; i < noteCount; i++) {
        PhraseNoteEvent event;
        event.position = below(4096);
        event.length = 1 + below(300);
        event.flags = kForms[below(forms)];
        if (wild) {
            event.noteIndex = int8(below(100) - 20);
            event.semitones = int8(below(9) - 4);
            event.octave = int8(below(9) - 4);
            event.pitch = int16(below(300) - 60);
            event.harmonyIndex = uint8(below(256));
            event.degree = uint8(below(256));
            event.accidental = uint8(below(256));
        } else {
            // One past what the chord or scale holds sounds nothing, which keeps the
            // document reading again.
            if ((event.flags & (kNoteFixedPitch | kNoteAbsoluteMode)) != 0)
                event.noteIndex = int8(40 + below(50));
            else if ((event.flags & kNoteScaleDegreeMode) != 0)
                event.noteIndex = int8(below(9) - 1);
            else
                event.noteIndex = int8(below(8) == 0 ? below(8) - 3 : below(3));
            event.semitones = int8(below(5) - 2);
            event.octave = int8(below(3) - 1);
            event.pitch = int16(below(128));
            event.harmonyIndex = uint8(below(7));
        }
        event.scaleSteps = int8(below(5) - 2);
        event.harmonyClass = uint8(below(3));
        reading.notes.AddEvent(event);
    }
}

} // namespace

// Pitches read under one progression and read again under another that sounds alike come out
// as they were: the document skips the second reading on that promise. Each seed reads random
// notes under a random progression, then under a copy changed in one of several ways (none,
// names only, a chord's root, its octave, a length, a chord split in two); wherever the two
// sound alike and every pitch is in the MIDI range, the second reading changes nothing.
TEST(NoteListPitchEditsTest, ReadingAgainUnderChordsThatSoundAlikeChangesNothing)
{
    int32 alikeRead = 0;
    int32 differentChanged = 0;
    for (uint64 seed = 1; seed <= 500; seed++) {
        rnd_context dice{seed * 0x9E3779B97F4A7C15ull, seed + 11};
        auto below = [&](int32 n) { return int32(RandomStep(dice) % uint64(n)); };
        RandomReading reading;
        MakeRandomReading(dice, 5, false, reading);
        const Scale& scale = reading.scale;
        const ChordProgression& first = reading.progression;
        const PhraseNoteList& notes = reading.notes;
        ChordProgression second;
        second.Assign(&first);
        const int32 change = below(6);
        const int32 count = second.CountChords();
        BasicChord* target = count > 0 ? second.ChordAt(below(count)) : nullptr;
        if (change == 1) {
            second.SetName("renamed");
            if (target != nullptr)
                target->fName = "renamed";
        } else if (change == 2 && target != nullptr) {
            target->SetRootNote(int16((target->fRoot + 1 + below(11)) % 12));
        } else if (change == 3 && target != nullptr) {
            target->fOctave = target->fOctave < 0 ? 4 : -1;
        } else if (change == 4 && target != nullptr) {
            target->fLength += 64;
        } else if (change == 5 && target != nullptr && target->fLength >= 256) {
            BasicChord half(*target);
            half.fLength = target->fLength / 2;
            target->fLength -= half.fLength;
            second.InsertChord(half, -1);
        }

        PhraseNoteList once = notes;
        once.ComputeSoundingPitches(&scale, &first);
        PhraseNoteList twice = once;
        twice.ComputeSoundingPitches(&scale, &second);
        bool inRange = true;
        for (const PhraseNoteEvent& event : once.events)
            inRange = inRange && IsMidiPitch(event.pitch);
        const bool alike = ChordsSoundAlike(first, second, &scale);
        EXPECT_TRUE(ChordsSoundAlike(first, first, &scale)) << "seed " << seed;
        bool changed = false;
        for (int32 i = 0; i < once.events.Count(); i++)
            changed = changed || SoundingFields(once.events[i]) != SoundingFields(twice.events[i]);
        if (alike && inRange) {
            alikeRead++;
            for (int32 i = 0; i < once.events.Count(); i++) {
                EXPECT_EQ(SoundingFields(once.events[i]), SoundingFields(twice.events[i]))
                    << "seed " << seed << ", change " << change << ", note " << i;
            }
        } else if (!alike && changed) {
            differentChanged++;
        }
    }
    // Both sides of the promise were reached: alike progressions read again, and different
    // ones that moved notes.
    EXPECT_GT(alikeRead, 60);
    EXPECT_GT(differentChanged, 30);
}

// The sounding pitches read with one reading of each note's role equal the reading of the plain
// road: ComputePitch (which reads the role from the pitch stored before) and then, for a pitch
// in the MIDI range, the role of the new pitch. Random notes of every form, with random stored
// roles, under random progressions (slash chords among them, whose bass is voiced but may name
// no chord-tone slot) and without one.
TEST(NoteListPitchEditsTest, SoundingPitchesReadEachRoleAsThePlainRoadDoes)
{
    constexpr uint32 kModeBits =
        kNoteChordMode | kNoteScaleDegreeMode | kNoteAbsoluteMode | kNoteBassMode | kNoteFixedPitch;
    for (uint64 seed = 1; seed <= 200; seed++) {
        rnd_context dice{seed * 0x2545F4914F6CDD1Dull, seed + 3};
        RandomReading reading;
        MakeRandomReading(dice, 4, true, reading);
        const Scale& scale = reading.scale;
        const ChordProgression* chords =
            RandomStep(dice) % 4 == 0 ? nullptr : &reading.progression;

        PhraseNoteList plain = reading.notes;
        BasicChord placeholder;
        placeholder.InitFromName("tmp");
        for (PhraseNoteEvent& event : plain.events) {
            if (event.IsFree() || (event.flags & kNoteToRemove) != 0)
                continue;
            if ((event.flags & ~kNoteWrapped) != 0 && (event.flags & kModeBits) == 0)
                continue;
            const BasicChord* inForce = chords != nullptr && chords->CountChords() > 0
                                            ? ChordInForceAt(*chords, event.GridStart())
                                            : &placeholder;
            BasicChord chord(*inForce);
            chord.ResolveNotes(&scale);
            if (chord.fVoicedCount <= 0)
                continue;
            event.pitch = event.ComputePitch(&chord, &scale, false, false, 0, 0, false);
            if (IsMidiPitch(event.pitch))
                event.UpdateHarmonyInfo(&chord, &scale);
        }
        PhraseNoteList read = reading.notes;
        read.ComputeSoundingPitches(&scale, chords);
        for (int32 i = 0; i < plain.events.Count(); i++) {
            EXPECT_EQ(SoundingFields(plain.events[i]), SoundingFields(read.events[i]))
                << "seed " << seed << ", note " << i;
        }
    }
}
