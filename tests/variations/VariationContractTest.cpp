// The contract of every built-in variation, on one instance and over a track window: one row
// per variation saying what it may change, run with its own settings, with every setting at
// its middle and at its maximum, over phrases of every origin (a MIDI file's absolute notes,
// notes relative to the chord, chords, generated rhythm notes, some notes locked, no notes).
//
// Against the same song rendered without the variation: every sounding note is a MIDI note,
// and what the row does not own is unchanged note by note (the notes compared in any order
// when the row owns their starts). The velocity a note plays at is its velocity factor, so a
// row that does not own velocities keeps factors too.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "phrase/PhraseController.h"
#include "phrase/PhraseControllerParams.h"
#include "song/Song.h"
#include "song/SongHost.h"
#include "song/Track.h"
#include "tests/song/SongChords.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationDB.h"

using namespace variation_test;

namespace {

enum Owned : uint32 {
    kPitch = 1 << 0,
    kStart = 1 << 1,
    kLength = 1 << 2,
    kVelocity = 1 << 3,
    kCount = 1 << 4,
    // Not a field: at its extreme settings the row writes pitches beyond the MIDI range,
    // which sound nothing (the output sends MIDI notes only).
    kBeyondRange = 1 << 5,
};
constexpr uint32 kTime = kStart | kLength;
constexpr uint32 kEverything = kPitch | kTime | kVelocity | kCount;

struct Row {
    const char* name; // as the variation list shows it
    uint32 owns;
    const char* declared = nullptr; // what it changes beyond its name, and why
};

const Row kRows[] = {
    {"Remove Note", kCount},
    {"Double Note", kTime | kCount},
    {"Join Notes", kTime | kCount},
    {"Swap Chord Notes", kPitch},
    {"Permute Chord Notes", kPitch},
    {"Double Phrase", kTime | kCount},
    {"Triple Phrase", kTime | kCount},
    {"Mirror Horizontally", kTime},
    {"Mirror Vertically", kPitch},
    {"Quantize", kTime},
    {"Humanize", kTime | kVelocity},
    {"Strumming", kTime | kVelocity},
    {"Swing", kStart},
    {"Staccato-Legato", kLength},
    {"Transpose", kPitch | kBeyondRange, "transposed far enough, a note leaves the MIDI range"},
    {"Expression", kVelocity},
    {"Limit Note Range", kPitch | kCount},
    {"Rests", kCount},
    {"Adjust Note Lengths", kLength},
    {"Adjust Note Lengths v2", kLength},
    {"Simplify Phrase", kTime | kCount},
    {"Add Chord Notes", kPitch | kCount | kBeyondRange,
     "up to eleven stacked notes per note, doubling downwards by octaves past the MIDI range"},
    {"Extract Rhythm", kPitch | kTime | kCount},
    {"Apply Rhythm", kTime | kCount},
    {"Rhythm Mapper", kTime | kCount},
    {"Follow Track Rhythm", kTime | kCount},
    {"Apply Melody", kPitch | kVelocity | kCount | kBeyondRange,
     "with its accent option the melody's velocities come along; a chord under a melody note "
     "may lose its higher notes; the melody's transposition may leave the MIDI range"},
    {"Apply Shape", kPitch | kVelocity | kCount | kBeyondRange,
     "the notes become the melody's own (pitch and velocity) on the phrase's rhythm, one per "
     "group of the phrase"},
    {"Add Interval", kPitch | kCount | kBeyondRange,
     "up to eleven stacked notes per note, doubling by octaves past the MIDI range"},
    {"Spread Out Chord Notes", kPitch | kCount | kBeyondRange,
     "chord-relative notes are copied into other octaves: notes are added"},
    {"Delay Notes", kStart | kCount, "a note delayed past the phrase's end is clipped away"},
    {"Rotate Notes", kPitch | kTime},
    {"Slice Phrase", kTime | kCount},
    {"Re-rhythmize Phrase", kTime},
    {"Velocity Generator", kVelocity},
    {"Velocity", kVelocity},
    {"MIDI Echo", kEverything, "echoes are new notes, later, softer and possibly shifted"},
    {"Audio Gain", 0},
    {"Remove Short Notes", kCount},
    {"Make Monophonic", kLength | kCount},
    {"Velocity Range", kVelocity},
    {"Accents 4ths/8ths/16ths", kVelocity},
    {"Show/Hide Non-Existent Chord Notes", kPitch | kCount},
    {"Extract Notes", kCount},
    {"Insert Connecting Notes", kPitch | kLength | kCount},
    {"Insert Connection To Next Phrase", kPitch | kLength | kCount},
};

// ---- phrases ----

constexpr int32 kPhraseLength = 2048;

struct Origin {
    const char* name;
    std::vector<PhraseNoteEvent> notes;
};

PhraseNoteEvent Event(int32 position, int32 length, uint32 flags, int32 index, int16 pitch,
                      uint8 velocity)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.flags = flags;
    event.noteIndex = int8(index);
    event.pitch = pitch;
    event.enteredPitch = pitch;
    event.velocity = velocity;
    return event;
}

std::vector<Origin> Origins()
{
    std::vector<Origin> origins;
    Origin imported{"imported", {}};
    Origin relative{"chord relative", {}};
    Origin chords{"chords", {}};
    Origin generated{"generated rhythm", {}};
    const int32 pitches[] = {60, 62, 64, 67, 65, 64, 62, 72};
    for (int32 i = 0; i < 8; i++) {
        const uint8 accent = i % 4 == 0 ? 96 : 64;
        imported.notes.push_back(
            Event(i * 256, 200, kNoteImported, pitches[i], int16(pitches[i]), accent));
        relative.notes.push_back(Event(i * 256, 256, kNoteChordMode, i % 3, 60, accent));
        for (int32 k = 0; k < 3; k++)
            chords.notes.push_back(Event(i * 256, 240, kNoteChordMode, k, 60, 80));
        generated.notes.push_back(Event(i * 256, 256, kNoteGeneratedRhythm, 60, 60, 255));
    }
    Origin locked{"some locked", relative.notes};
    for (size_t i = 1; i < locked.notes.size(); i += 3)
        locked.notes[i].flags |= kNoteLocked;
    origins.push_back(imported);
    origins.push_back(relative);
    origins.push_back(chords);
    origins.push_back(generated);
    origins.push_back(locked);
    origins.push_back({"empty", {}});
    return origins;
}

// ---- a song of two bars, C major then F major ----

struct Rendered {
    std::vector<PhraseNoteEvent> notes; // sounding, in list order
};

// Renders `origin` as one instance at 0 of a two-bar song; with a variation on the instance or
// on the track (the track window), set up by `setup` and then `adjust`.
Rendered Render(const Origin& origin, const BuiltInVariation* variation, bool overTrack,
                const std::function<void(PhraseController&)>& adjust)
{
    SetHostTempo(0.0f);
    SetHostSignature(0);
    Song song;
    song.ResetStructure(kPhraseLength, nullptr);
    songtest::LayMajorTriads(song, {0, 5});
    auto* track = new Track(0, nullptr, &song, false);
    song.AddTrack(track);
    auto* instance = new PhraseInstance();
    instance->cachedLength = kPhraseLength;
    instance->definition.length = kPhraseLength;
    instance->definition.notes.length = kPhraseLength;
    for (const PhraseNoteEvent& note : origin.notes)
        instance->definition.notes.AddEvent(note);
    EXPECT_TRUE(track->PrepareInstance(instance, 0));
    if (variation != nullptr) {
        std::unique_ptr<PhraseController> controller = MakeVariation(variation->setup);
        adjust(*controller);
        if (overTrack)
            track->controllers.AddItem(controller.release()); // takes ownership
        else
            instance->controllers.AddItem(controller.release());
    }
    track->InvalidateRendering();
    track->RenderIfNeeded();
    Rendered out;
    for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
        if (!note.IsFree() && note.pitch != kNoPitch && (note.flags & kNoteToRemove) == 0)
            out.notes.push_back(note);
    }
    return out;
}

// What a note sounds as, with the fields the row owns left out.
std::vector<int64> Kept(const PhraseNoteEvent& note, uint32 owns)
{
    std::vector<int64> out;
    if ((owns & kPitch) == 0)
        out.push_back(note.pitch);
    if ((owns & kStart) == 0)
        out.push_back(note.position);
    if ((owns & kLength) == 0)
        out.push_back(note.length);
    if ((owns & kVelocity) == 0) {
        out.push_back(note.velocity);
        out.push_back(int64(note.velocityFactor * 127.0f + 0.5f));
    }
    out.push_back(note.IsLocked());
    return out;
}

std::multiset<std::vector<int64>> KeptSet(const Rendered& rendered, uint32 owns)
{
    std::multiset<std::vector<int64>> out;
    for (const PhraseNoteEvent& note : rendered.notes)
        out.insert(Kept(note, owns));
    return out;
}

const BuiltInVariation* Find(const char* name)
{
    for (const BuiltInVariation& variation : kBuiltInVariations) {
        if (std::string(variation.name) == name)
            return &variation;
    }
    return nullptr;
}

// The settings each row runs with: its own, every parameter at its middle, at its maximum.
const struct {
    const char* name;
    std::function<void(PhraseController&)> adjust;
} kSettings[] = {
    {"defaults", [](PhraseController&) {}},
    {"middle",
     [](PhraseController& c) {
         for (PhraseControllerParam& p : c.params) {
             p.value = (p.minimum + p.maximum) / 2;
             p.value2 = p.value;
         }
     }},
    {"maximum",
     [](PhraseController& c) {
         for (PhraseControllerParam& p : c.params) {
             p.value = p.maximum;
             p.value2 = p.maximum;
         }
     }},
};

} // namespace

TEST(VariationContractTest, EveryVariationHasARow)
{
    std::set<std::string> rows;
    for (const Row& row : kRows)
        rows.insert(row.name);
    for (const BuiltInVariation& variation : kBuiltInVariations)
        EXPECT_EQ(rows.count(variation.name), 1u) << "no row for " << variation.name;
    EXPECT_EQ(std::size(kRows), size_t(kBuiltInVariationCount));
}

TEST(VariationContractTest, EveryVariationKeepsWhatItDoesNotOwn)
{
    for (const Row& row : kRows) {
        const BuiltInVariation* variation = Find(row.name);
        ASSERT_NE(variation, nullptr) << row.name;
        for (const Origin& origin : Origins()) {
            const Rendered plain = Render(origin, nullptr, false, nullptr);
            // A note relative to the chord sounds the chord where it lands: what moves such
            // notes in time moves their pitches with them.
            uint32 owns = row.owns;
            for (const PhraseNoteEvent& note : origin.notes) {
                if ((owns & kStart) != 0 &&
                    (note.flags & (kNoteFixedPitch | kNoteAbsoluteMode)) == 0)
                    owns |= kPitch;
            }
            for (const bool overTrack : {false, true}) {
                for (const auto& setting : kSettings) {
                    SCOPED_TRACE(std::string(row.name) + " over " + origin.name + ", " +
                                 (overTrack ? "track window" : "one instance") + ", " +
                                 setting.name);
                    const Rendered varied = Render(origin, variation, overTrack, setting.adjust);
                    for (const PhraseNoteEvent& note : varied.notes) {
                        if ((row.owns & kBeyondRange) == 0) {
                            EXPECT_TRUE(IsMidiPitch(note.pitch)) << "pitch " << note.pitch;
                        }
                        EXPECT_GE(note.velocityFactor, 0.0f);
                        EXPECT_LE(note.velocityFactor * 127.0f, 127.5f);
                    }
                    if ((owns & kCount) != 0)
                        continue;
                    EXPECT_EQ(varied.notes.size(), plain.notes.size()) << "note count";
                    EXPECT_TRUE(KeptSet(varied, owns) == KeptSet(plain, owns))
                        << "a note changed in what the row does not own";
                }
            }
        }
    }
}
