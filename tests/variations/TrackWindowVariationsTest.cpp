// The variations that move notes in time, applied over a track of a real song: every note
// sounds a tone of the chord in force where it ends up, not of the chord it came from.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "phrase/PhraseController.h"
#include "song/Song.h"
#include "song/SongHost.h"
#include "song/Track.h"
#include "tests/song/SongChords.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// Two bars: C major, then F# major. The two triads share no pitch class, so a note resolved
// against the wrong bar's chord cannot pass for a tone of the right one.
constexpr int16 kRoots[] = {0, 6};

class TwoChordSong {
public:
    TwoChordSong()
    {
        SetHostTempo(0.0f);
        SetHostSignature(0);
        song.ResetStructure(2048, nullptr);
        songtest::LayMajorTriads(song, {kRoots[0], kRoots[1]});
        track = new Track(0, nullptr, &song, false);
        song.AddTrack(track);
    }

    // A two-bar instance at 0 whose notes are the three chord tones in turn, one every
    // eighth, each an eighth long.
    PhraseInstance* PlaceArpeggio()
    {
        auto* instance = new PhraseInstance();
        instance->cachedLength = 2048;
        instance->definition.length = 2048;
        instance->definition.notes.length = 2048;
        for (int32 i = 0; i < 16; i++) {
            PhraseNoteEvent& event = AddDefaultEvent(instance->definition.notes.events);
            event.position = i * 128;
            event.length = 128;
            event.flags = kNoteChordMode;
            event.noteIndex = int8(i % 3);
        }
        EXPECT_TRUE(track->PrepareInstance(instance, 0));
        return instance;
    }

    static std::set<int32> ChordTonesAt(int32 tick)
    {
        const int16 root = kRoots[tick < 1024 ? 0 : 1];
        return {root % 12, (root + 4) % 12, (root + 7) % 12};
    }

    Song song;
    Track* track = nullptr; // owned by the song
};

} // namespace

TEST(TrackWindowVariationsTest, MovedNotesSoundTonesOfTheChordWhereTheyLand)
{
    const struct {
        const char* name;
        void (*setup)(PhraseController&);
        const char* key;
        float value;
    } cases[] = {
        {"Double Phrase", InitDoublePhraseVariation, nullptr, 0},
        {"Triple Phrase", InitTriplePhraseVariation, nullptr, 0},
        {"Mirror Horizontally", InitMirrorHorizontallyVariation, nullptr, 0},
        {"Rotate Notes", InitRotateNotesVariation, "amount", 50},
        {"Slice Phrase", InitSlicePhraseVariation, "perm", 8},
        {"Re-rhythmize Phrase", InitReRhythmizePhraseVariation, "count", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoChordSong fixture;
        PhraseInstance* instance = fixture.PlaceArpeggio();
        std::unique_ptr<PhraseController> variation = MakeVariation(c.setup);
        if (c.key != nullptr)
            variation->SetParamValue(c.key, c.value);
        fixture.track->controllers.AddItem(variation.release()); // takes ownership
        fixture.track->InvalidateRendering();
        fixture.track->RenderIfNeeded();

        int32 sounding = 0;
        for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
            if (note.IsFree() || !IsMidiPitch(note.pitch))
                continue;
            sounding++;
            const int32 at = instance->position + note.GridStart();
            EXPECT_EQ(TwoChordSong::ChordTonesAt(at).count(note.pitch % 12), 1u)
                << "pitch " << note.pitch << " at " << at;
        }
        EXPECT_GT(sounding, 0);
    }
}

// Humanizing moves notes in time, never in pitch: pushed a few ticks ahead of the bar line,
// a note of the second bar still sounds what it sounds unhumanized, a tone of the second
// bar's chord, also when the instance is voiced toward its first chord.
TEST(TrackWindowVariationsTest, HumanizedNotesKeepThePitchOfTheirGridStart)
{
    const auto render = [](int32 transposeStyle, const rnd_context* humanizeSeed) {
        TwoChordSong fixture;
        PhraseInstance* instance = fixture.PlaceArpeggio();
        instance->transposeStyle = transposeStyle;
        if (humanizeSeed != nullptr) {
            auto humanize = MakeVariation(InitHumanizeVariation);
            humanize->SetParamValue("amount", 100);
            humanize->params[0].random = *humanizeSeed;
            instance->controllers.AddItem(humanize.release()); // takes ownership
        }
        fixture.track->InvalidateRendering();
        fixture.track->RenderIfNeeded();
        std::map<int32, std::pair<int32, int32>> byGridStart; // to position and pitch
        for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
            if (!note.IsFree() && IsMidiPitch(note.pitch))
                byGridStart[instance->position + note.GridStart()] = {
                    instance->position + note.position, note.pitch};
        }
        return byGridStart;
    };
    int32 pushedAhead = 0;
    for (int32 style : {0, 1}) {
        const auto plain = render(style, nullptr);
        ASSERT_EQ(plain.size(), 16u);
        for (uint64 seed = 1; seed <= 8; seed++) {
            SCOPED_TRACE(testing::Message() << "style " << style << " seed " << seed);
            const rnd_context state = {0x9E3779B97F4A7C15ull * seed, seed};
            const auto humanized = render(style, &state);
            ASSERT_EQ(humanized.size(), plain.size());
            for (const auto& [gridStart, placed] : humanized) {
                const auto& [position, pitch] = placed;
                pushedAhead += gridStart >= 1024 && position < 1024;
                EXPECT_EQ(TwoChordSong::ChordTonesAt(gridStart).count(pitch % 12), 1u)
                    << "pitch " << pitch << " at " << position << ", written at " << gridStart;
                EXPECT_EQ(pitch, plain.at(gridStart).second) << "written at " << gridStart;
            }
        }
    }
    EXPECT_GT(pushedAhead, 0); // the case the test is about did occur
}

// What plays is a note's velocity factor. Humanizing velocities over a track (where the
// factors were already resolved when the track's controllers run) and on one instance
// sound each note near its own velocity, never every note at full velocity.
TEST(TrackWindowVariationsTest, HumanizedVelocitiesPlayNearTheNotesOwn)
{
    for (const bool overTrack : {false, true}) {
        SCOPED_TRACE(overTrack ? "over the track" : "on the instance");
        TwoChordSong fixture;
        PhraseInstance* instance = fixture.PlaceArpeggio();
        for (PhraseNoteEvent& event : instance->definition.notes.events)
            event.velocity = 60;
        auto humanize = MakeVariation(InitHumanizeVariation);
        humanize->SetParamValue("velo", 50);
        if (overTrack)
            fixture.track->controllers.AddItem(humanize.release()); // takes ownership
        else
            instance->controllers.AddItem(humanize.release());
        fixture.track->InvalidateRendering();
        fixture.track->RenderIfNeeded();
        int32 sounding = 0;
        int32 moved = 0;
        for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
            if (note.IsFree() || !IsMidiPitch(note.pitch))
                continue;
            sounding++;
            moved += note.velocity != 60;
            // The factor sounds the byte Humanize wrote, which stays near the note's 60.
            EXPECT_NEAR(note.velocityFactor * 127.0f, float(note.velocity), 1.0f);
            EXPECT_LT(note.velocityFactor, 0.8f) << "velocity " << int32(note.velocity);
        }
        EXPECT_EQ(sounding, 16);
        EXPECT_GT(moved, 0); // the amount did change velocities
    }
}
