/*
 * Tests controllers that build a phrase out of other material: percussion tracks that each carry a
 * rhythm controller, and a container that lays stored phrases end to end in a letter pattern.
 * Helpers assemble such a controller, ApplyToNotes runs its apply on a fresh instance, and the
 * tests read the notes that come back. Container phrases hold one note whose index is the phrase's
 * number, so the order of the phrases can be read straight from the result. The last test covers a
 * controller whose apply leaves the notes alone.
 */
#include "generators/rhythm/CompositeGenerators.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "generators/rhythm/Subdivision.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using rhythmtest::Make;
using rhythmtest::Set;

// The length is set both on the definition and as the cached length. As the instance is new for
// each call, whatever carries over between two calls lives in the controller.
PhraseNoteList ApplyToNotes(PhraseController& controller, int32 length)
{
    PhraseInstance instance;
    instance.definition.length = length;
    instance.cachedLength = length;
    SongContext context;
    context.Reset();
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, &context, 0);
    return instance.definition.notes;
}

// A Subdivision track over its own 1024 ticks.
std::unique_ptr<PhraseController::PercussionTrackInfo> SubdivisionTrack(int16 pitch, int32 offset)
{
    auto track = std::make_unique<PhraseController::PercussionTrackInfo>();
    track->note = pitch;
    // The track's value is the shift in ticks that its rhythm gets inside the phrase.
    track->value = offset;
    track->controller = Make(InitializeSubdivision);
    Set(*track->controller, "mode", 1.0f);
    Set(*track->controller, "numsub", 3.0f);
    rhythmtest::Seed(*track->controller);
    // The rhythm covers 1024 ticks whatever the phrase length, so a phrase of 2048 has to hold it
    // twice.
    track->controller->defaultLength = 1024;
    return track;
}

std::unique_ptr<PhraseController>
PercussionWith(std::vector<std::unique_ptr<PhraseController::PercussionTrackInfo>> tracks)
{
    auto controller = Make(InitializePercussionGenerator);
    controller->percussionTracks =
        std::make_unique<TObjectList<PhraseController::PercussionTrackInfo*>>();
    for (auto& track : tracks)
        controller->percussionTracks->AddItem(track.release());
    return controller;
}

// A one-note phrase whose note index names it.
PhraseDef* NamedPhrase(int8 name, int32 length)
{
    auto* phrase = new PhraseDef();
    phrase->length = length;
    // A length of 0 is kept on the phrase itself, for the test of that case, while its note list
    // still gets 1024 ticks to hold the note.
    phrase->notes.Clear(length > 0 ? length : 1024);
    PhraseNoteEvent event;
    event.position = 0;
    event.length = 128;
    event.flags = kNoteFixedPitch;
    event.noteIndex = name;
    phrase->notes.AddEvent(event);
    return phrase;
}

std::unique_ptr<PhraseController> ContainerWith(int32 phraseCount, int32 length)
{
    auto controller = Make(InitializePhraseContainer);
    rhythmtest::Seed(*controller);
    controller->phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
    for (int32 i = 0; i < phraseCount; i++)
        controller->phraseDefs->AddItem(NamedPhrase(int8(i + 1), length));
    return controller;
}

std::vector<int32> NoteNames(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events)
        out.push_back(event.noteIndex);
    return out;
}

TEST(PhraseContainerPatternTest, TableByPhraseCountAndArrangement)
{
    struct Case {
        int32 phrases;
        int32 arrangement;
        const char* pattern;
    };
    // The place of "random" depends on the phrase count: 10 for two phrases, 7 for three, 6 for
    // four. Numbers outside a count's table, such as 11 for two phrases, 12 for three or -1, fall
    // back to "A", and a single phrase gives "A" as well.
    const Case cases[] = {{1, 0, "A"},      {1, 5, "A"},          {2, 0, "AB"},
                          {2, 2, "AABA"},   {2, 10, "random"},    {2, 11, "A"},
                          {3, 7, "random"}, {3, 11, "ABCBAB"},    {3, 12, "A"},
                          {4, 6, "random"}, {4, 11, "AABAACAAD"}, {4, -1, "A"}};
    for (const Case& c : cases)
        EXPECT_STREQ(PhraseContainerPattern(c.phrases, c.arrangement), c.pattern)
            << c.phrases << " " << c.arrangement;
}

TEST(PercussionGeneratorTest, SetupAndNoTracksLeavesInstance)
{
    auto controller = Make(InitializePercussionGenerator);
    EXPECT_EQ(controller->name, "Percussion Generator");
    EXPECT_EQ(controller->flags & 0x1020000u, 0x1020000u);
    ASSERT_EQ(controller->params.Count(), 1);
    EXPECT_EQ(controller->params[0].key, "complexui");
    PhraseInstance instance;
    // One default event serves as a marker: with no tracks added, the apply must return without
    // clearing it, even when the context is null.
    instance.definition.notes.AddEvent(PhraseNoteEvent());
    PhraseApplyTarget target;
    target.instance = &instance;
    controller->apply(controller.get(), target, nullptr, 0);
    EXPECT_EQ(instance.definition.notes.events.Count(), 1);
}

TEST(PercussionGeneratorTest, TrackRepeatedShiftedAndCut)
{
    std::vector<std::unique_ptr<PhraseController::PercussionTrackInfo>> tracks;
    tracks.push_back(SubdivisionTrack(38, 128));
    auto controller = PercussionWith(std::move(tracks));
    const PhraseNoteList notes = ApplyToNotes(*controller, 2048);
    ASSERT_FALSE(notes.events.IsEmpty());
    EXPECT_EQ(notes.length, 2048);
    // The first note of the rhythm starts at 0 and is moved by the offset of 128. The copy at 1024
    // moves as well and would run past the end, so notes have to be dropped or shortened at 2048.
    EXPECT_EQ(notes.events[0].position, 128);
    std::set<int32> positions;
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_LT(event.position, 2048);
        EXPECT_LE(event.End(), 2048);
        EXPECT_EQ(event.noteIndex, 38);
        EXPECT_EQ(event.pitch, 38);
        EXPECT_EQ(event.flags, 0x4800u);
        positions.insert(event.position);
    }
    EXPECT_TRUE(positions.count(1024 + 128) == 1); // the second copy of the rhythm
}

TEST(PercussionGeneratorTest, PitchEncodingAndMutedTrack)
{
    std::vector<std::unique_ptr<PhraseController::PercussionTrackInfo>> tracks;
    // Negative track notes are not fixed pitches. Here -3 must give note index 2 with flags 0x801,
    // and -12 must give index 0 in octave -3 with flags 0x880.
    tracks.push_back(SubdivisionTrack(-3, 0));
    tracks.push_back(SubdivisionTrack(-12, 0));
    auto muted = SubdivisionTrack(50, 0);
    // A nonzero first switch mutes the track, so pitch 50 may not appear.
    muted->switches[0] = 1;
    tracks.push_back(std::move(muted));
    auto controller = PercussionWith(std::move(tracks));
    const PhraseNoteList notes = ApplyToNotes(*controller, 1024);
    int32 chordCount = 0;
    int32 bassCount = 0;
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_NE(event.pitch, 50);
        if (event.flags == 0x801u) {
            chordCount++;
            EXPECT_EQ(event.noteIndex, 2);
            EXPECT_EQ(event.pitch, -3);
        } else {
            bassCount++;
            EXPECT_EQ(event.flags, 0x880u);
            EXPECT_EQ(event.noteIndex, 0);
            EXPECT_EQ(event.octave, -3);
        }
    }
    EXPECT_GT(chordCount, 0);
    // Both sounding tracks have the same settings and seed and thus the same rhythm, so each
    // contributes equally many notes.
    EXPECT_EQ(chordCount, bassCount);
}

TEST(PhraseContainerTest, InOrderArrangementAABA)
{
    auto controller = ContainerWith(2, 1024);
    // The value counts from zero, so 1 means two phrases. Arrangement 2 is then AABA, and four
    // phrases of 1024 ticks fill the 4096.
    Set(*controller, "numphr", 1.0f);
    Set(*controller, "arrangement", 2.0f);
    Set(*controller, "phrcont_inorder", 1.0f);
    const PhraseNoteList notes = ApplyToNotes(*controller, 4096);
    EXPECT_EQ(NoteNames(notes), (std::vector<int32>{1, 1, 2, 1}));
    EXPECT_EQ(rhythmtest::Positions(notes), (std::vector<int32>{0, 1024, 2048, 3072}));
    // A second render with the same seed replays the cache.
    EXPECT_EQ(NoteNames(ApplyToNotes(*controller, 4096)), (std::vector<int32>{1, 1, 2, 1}));
    // Still four after two renders: the second one reused the stored instances and added none.
    EXPECT_EQ(controller->phraseInstances->Count(), 4);
}

TEST(PhraseContainerTest, OnePhraseServesEveryLetterAndEmptyListWritesNothing)
{
    auto single = ContainerWith(1, 1024);
    // Four phrases are asked for but one exists, so each letter of the pattern must resolve to
    // that one.
    Set(*single, "numphr", 3.0f);
    EXPECT_EQ(NoteNames(ApplyToNotes(*single, 4096)), (std::vector<int32>{1, 1, 1, 1}));

    auto empty = ContainerWith(0, 1024);
    EXPECT_TRUE(ApplyToNotes(*empty, 4096).events.IsEmpty());
}

TEST(PhraseContainerTest, RandomArrangementDrawsAmongTheChosenPhrases)
{
    for (uint64 seed = 1; seed < 20; seed++) {
        auto controller = ContainerWith(10, 256);
        // Replaces the fixed seed from ContainerWith, so the 19 rounds draw differently.
        rhythmtest::Seed(*controller, seed * 0x9E3779B97F4A7C15ull, seed);
        Set(*controller, "numphr", 1.0f);       // two phrases in use
        Set(*controller, "arrangement", 10.0f); // random
        const std::vector<int32> names = NoteNames(ApplyToNotes(*controller, 8192));
        // 8192 ticks hold 32 phrases of 256. Ten phrases are stored, but only two are in use; a
        // round may happen to draw just one of them, hence at most two names.
        EXPECT_EQ(names.size(), 32u);
        EXPECT_LE(std::set<int32>(names.begin(), names.end()).size(), 2u);
    }
}

TEST(PhraseContainerTest, PhraseCountAboveFourIsClampedAndZeroLengthBecomes1024)
{
    auto controller = ContainerWith(6, 0);
    Set(*controller, "numphr", 9.0f);
    Set(*controller, "phrcont_inorder", 1.0f);
    const PhraseNoteList notes = ApplyToNotes(*controller, 8192);
    // The 9 is cut down to four phrases, so names 5 and 6 stay out. Eight slots in 8192 ticks show
    // that each phrase counts as 1024 long, and the check below shows that this length is written
    // back to the stored phrase.
    EXPECT_EQ(NoteNames(notes), (std::vector<int32>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(controller->phraseDefs->ItemAt(0)->length, 1024);
}

TEST(PhraseMorpherTest, ParametersOnly)
{
    auto controller = Make(InitializePhraseMorpher);
    ASSERT_EQ(controller->params.Count(), 6);
    EXPECT_EQ(controller->params[0].key, "src");
    EXPECT_EQ(controller->params[0].flags, 0x40);
    EXPECT_EQ(controller->params[0].envelope.CountPoints(), 1);
    EXPECT_EQ(controller->params[5].key, "xpose");
    PhraseInstance instance;
    instance.definition.notes.AddEvent(PhraseNoteEvent());
    PhraseApplyTarget target;
    target.instance = &instance;
    controller->apply(controller.get(), target, nullptr, 0);
    // The marker event survives the apply, which here gets a null context.
    EXPECT_EQ(instance.definition.notes.events.Count(), 1);
}

} // namespace
