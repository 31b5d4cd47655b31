// Phrase instances: construction and copies, lengths and position, the two renders, the
// default render, upkeep, and the 'phrs' chunk with variations nobody registered.
#include "phrase/PhraseInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "tests/phrase/ChunkImages.h"
#include "tests/phrase/PhraseFakes.h"

using namespace phrase_test;

namespace {

// Tests a phrase instance from construction to storage, with a fake registry installed before each
// test and removed after it. Render fills workingNotes and RenderLinked fills renderedNotes, and
// several tests compare the two on the same definition. Generated phrases run through two
// callbacks: WriteRhythm fills rhythmNotes, then Generate turns these into notes. Both use
// file-level variables that the fixture doesn't reset, so a test that depends on them sets them
// before rendering. The chunk tests save an instance to bytes, load these into a new one and
// compare.
class PhraseInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeRegistry(); }
    void TearDown() override { RemoveFakeRegistry(); }
};

// A rhythm controller that writes four notes over `rhythmLength` ticks.
int32 sRhythmLength = 512;
// With a length of 512 the notes start at 0, 128, 256 and 384 and touch each other. The list is
// cleared first, so running the controller again replaces the rhythm instead of adding to it.
void WriteRhythm(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    PhraseNoteList& rhythm = target.instance->definition.rhythmNotes;
    rhythm.Clear(sRhythmLength);
    for (int32 i = 0; i < 4; i++)
        rhythm.AddEvent(FixedNote(i * sRhythmLength / 4, sRhythmLength / 4, 50));
}

// A generator that copies the rhythm onto chord notes.
int32 sGeneratorRuns = 0;
// Relies on WriteRhythm having filled rhythmNotes before it. The run counter lets a test tell a
// fresh generation from a copy of earlier notes, which would look the same in the lists.
void Generate(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    sGeneratorRuns++;
    PhraseDef& definition = target.instance->definition;
    CopyNoteList(definition.rhythmNotes, definition.notes);
    for (PhraseNoteEvent& event : definition.notes.events)
        event.flags = kNoteChordMode;
}

PhraseDef MakeGeneratedDefinition(const char* name, int32 length)
{
    PhraseDef definition;
    definition.name = name;
    definition.length = length;
    // kDefRegenerate requests the first generation. Rendering clears it, after which later renders
    // copy the notes that are already there.
    definition.flags = kDefGenerated | kDefStoredRhythm | kDefRegenerate;
    definition.generator = MakeController("Melody Generator", {}, Generate);
    definition.rhythmController = MakeController("Retro Rhythm", {}, WriteRhythm);
    return definition;
}

// An instance whose every stored field is away from its default.
std::unique_ptr<PhraseInstance> MakeBusyInstance()
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->position = 2048;
    instance->cachedLength = 768;
    instance->transposeAmount = -3;
    instance->transposeMode = 1;
    instance->id = 12;
    instance->articulationSettings[1] = 5;
    instance->articulation = 0x2400407F;
    instance->settingA = 4;
    instance->magnetMode = 128;
    instance->magnetSetting = 6;
    instance->silenced = 1;
    instance->transposeStyle = 2;
    instance->linkGenerated = 1;
    instance->textSettings[0] = 8;
    instance->globalSetting = 9;
    instance->text = "verse";
    instance->chunkSettings[1] = 10;
    instance->extraWord = 11;
    instance->trailerSettings[0] = 13;
    instance->definition.name = "Line";
    instance->definition.length = 768;
    instance->definition.flags = kDefGenerated;
    instance->definition.generator = MakeController("Dummy", {});
    instance->definition.generator->InitDummy();
    instance->definition.notes.length = 768;
    instance->definition.notes.AddEvent(FixedNote(0, 128, 62));
    instance->extraNotes.AddEvent(FixedNote(64, 64, 70));
    instance->AddControllerCopy(*MakeController("Accents 4ths/8ths/16ths", {"amount"}));
    // Set on the instance's own copy, since the controller passed in above was a temporary that is
    // already gone.
    instance->controllers.ItemAt(0)->params[0].value = 0.4f;
    // The history entry is a copy of the current definition under another name, so a test can tell
    // it from the definition in use. release() gives up ownership as the pointer goes into the
    // list.
    auto old = std::make_unique<PhraseDef>(instance->definition);
    old->name = "earlier";
    instance->history.AddItem(old.release());
    instance->historyIndex = 1;
    return instance;
}

} // namespace

TEST_F(PhraseInstanceTest, ConstructionFromADefinition)
{
    PhraseDef definition = MakeGeneratedDefinition("Piano Chord Pattern Generator", 1536);
    definition.generator->name = "Rhythm Mapper";
    definition.notes.AddEvent(FixedNote(0, 10, 60));
    PhraseInstance instance(&definition);
    EXPECT_EQ(instance.cachedLength, 1536);
    EXPECT_EQ(instance.transposeStyle, 1);
    EXPECT_EQ(instance.extraNotes.events.Count(), 1);
    // The instance gets its own copy of the generator. Changes to a definition's controllers
    // therefore have to be made before the instance is constructed from it.
    EXPECT_NE(instance.definition.generator.get(), definition.generator.get());
    EXPECT_EQ(instance.transposeMode, 2);

    PhraseDef empty;
    PhraseInstance zero(&empty);
    EXPECT_EQ(zero.GetRootLength(), 0);
    // Without a link the instance is its own root, so the new length must also arrive in its
    // definition.
    zero.SetRootLength(512);
    EXPECT_EQ(zero.GetRootLength(), 512);
    EXPECT_EQ(zero.definition.length, 512);
}

// The two ways of copying differ on purpose-built data: the copy constructor keeps workingNotes
// but leaves the history empty, while CopyValues brings the history and leaves workingNotes empty.
// The constructor also resets id and extraWord, which are 12 and 11 in the source.
TEST_F(PhraseInstanceTest, CopiesKeepWhatTheyShould)
{
    auto source = MakeBusyInstance();
    source->workingNotes.AddEvent(FixedNote(0, 1, 1));
    PhraseInstance copy(*source);
    EXPECT_EQ(copy.id, 0);
    EXPECT_EQ(copy.extraWord, 0);
    EXPECT_EQ(copy.position, 2048);
    EXPECT_EQ(copy.text, "verse");
    EXPECT_EQ(copy.workingNotes.events.Count(), 1);
    EXPECT_TRUE(copy.history.IsEmpty());
    ASSERT_EQ(copy.controllers.Count(), 1);
    EXPECT_NE(copy.controllers.ItemAt(0), source->controllers.ItemAt(0));

    PhraseInstance values;
    values.CopyValues(*source);
    EXPECT_TRUE(values.workingNotes.events.IsEmpty());
    ASSERT_EQ(values.history.Count(), 1);
    EXPECT_EQ(values.history.ItemAt(0)->name, "earlier");
    EXPECT_EQ(values.controllers.Count(), 1);
}

TEST_F(PhraseInstanceTest, ChunkRoundTrips)
{
    // Must come before loading. A variation whose name isn't registered is loaded in a stored-only
    // form, as a later test shows.
    RegisterVariation("Accents 4ths/8ths/16ths", {"amount"});
    const auto source = MakeBusyInstance();
    const std::vector<uint8> image = SaveImage(*source);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "srhp");
    PhraseInstance loaded;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(position, int32(image.size()));
    // Comparing the second image with the first covers every field that is saved. The separate
    // checks below are still needed, because a field that is neither written nor read would leave
    // both images equal.
    EXPECT_EQ(SaveImage(loaded), image);
    EXPECT_EQ(loaded.id, 12);
    EXPECT_EQ(loaded.articulation, 0x2400407F);
    EXPECT_EQ(loaded.text, "verse");
    EXPECT_EQ(loaded.trailerSettings[0], 13);
    // The source has no working notes, only one note in its definition, so this one appears as a
    // result of loading.
    EXPECT_EQ(loaded.workingNotes.events.Count(), 1);
    ASSERT_EQ(loaded.history.Count(), 1);
    EXPECT_EQ(loaded.historyIndex, 1);
    EXPECT_EQ(loaded.controllers.ItemAt(0)->params[0].value, 0.4f);
}

TEST_F(PhraseInstanceTest, LinkedInstanceStoresOnlyTheName)
{
    PhraseInstance root;
    root.id = 4;
    PhraseInstance linkedOne;
    linkedOne.linked = &root;
    linkedOne.definition.name = "Chorus";
    const std::vector<uint8> image = SaveImage(linkedOne);
    PhraseInstance loaded;
    ASSERT_EQ(LoadImage(image, loaded), kOK);
    // The link travels as the id of the root, 4 here, and comes back in linkedId.
    EXPECT_EQ(loaded.linkedId, 4);
    EXPECT_EQ(loaded.definition.name, "Chorus");
    EXPECT_TRUE(loaded.definition.notes.events.IsEmpty());
    // The trailer is 7 and carries the name.
    const char name[] = "Chorus";
    // sizeof(name) includes the closing zero, so seven bytes are searched for and a longer name
    // that starts with "Chorus" would not match.
    auto at = std::search(image.begin(), image.end(), name, name + sizeof(name));
    ASSERT_NE(at, image.end());
    EXPECT_EQ(*(at - 6), 7);
}

TEST_F(PhraseInstanceTest, RenamedAndUnregisteredVariations)
{
    RegisterVariation("Accents 4ths/8ths/16ths", {"amount"});
    PhraseInstance source;
    source.AddControllerCopy(*MakeController("Drum Accents 8ths&16ths", {"amount"}));
    source.controllers.ItemAt(0)->params[0].value = 0.3f;
    source.AddControllerCopy(*MakeController("Future Variation", {"depth"}));
    const std::vector<uint8> image = SaveImage(source);
    PhraseInstance loaded;
    PhraseLoadReport report;
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    ASSERT_EQ(loaded.Load(buffer, &report), kOK);
    ASSERT_EQ(loaded.controllers.Count(), 2);
    EXPECT_EQ(loaded.controllers.ItemAt(0)->name, "Accents 4ths/8ths/16ths");
    EXPECT_EQ(loaded.controllers.ItemAt(0)->params[0].value, 0.3f);
    EXPECT_TRUE(loaded.controllers.ItemAt(1)->IsStoredOnly());
    // The first variation is stored under a name that isn't registered either, but loading maps it
    // to a registered one, so only the second is reported.
    ASSERT_EQ(report.unresolvedNames.Count(), 1);
    EXPECT_EQ(report.unresolvedNames[0], "Future Variation");
    // Saved again, the kept variation is byte for byte what was read.
    const std::vector<uint8> kept = SaveImage(*source.controllers.ItemAt(1));
    const std::vector<uint8> again = SaveImage(loaded);
    EXPECT_NE(std::search(again.begin(), again.end(), kept.begin(), kept.end()), again.end());
}

TEST_F(PhraseInstanceTest, ShortAndBadChunks)
{
    RegisterVariation("Accents 4ths/8ths/16ths", {"amount"});
    const std::vector<uint8> good = SaveImage(*MakeBusyInstance());
    // Cut right after the history's version byte: loads with an empty history.
    const uint8 hist[] = {'t', 's', 'i', 'h', 1};
    auto at = std::search(good.begin(), good.end(), hist, hist + 5);
    ASSERT_NE(at, good.end());
    // Keeps the four tag bytes and the version byte of the history. The source's extraWord of 11
    // lies behind the cut, which is why 0 is expected after loading.
    const std::vector<uint8> cut(good.begin(), at + 5);
    PhraseInstance shortOne;
    ASSERT_EQ(LoadImage(cut, shortOne), kOK);
    EXPECT_TRUE(shortOne.history.IsEmpty());
    EXPECT_EQ(shortOne.extraWord, 0);

    std::vector<uint8> wrongHistory = good;
    wrongHistory[size_t(at - good.begin()) + 4] = 2;
    std::vector<uint8> wrongVersion = good;
    wrongVersion[4] = 2;
    for (const std::vector<uint8>& image : {wrongHistory, wrongVersion}) {
        PhraseInstance target;
        target.position = 99;
        // Starts at -1 so that the 0 expected below must have been written by the failed load: on
        // failure the read position goes back to where the chunk began.
        int32 position = -1;
        EXPECT_EQ(LoadImage(image, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.position, 99);
    }
    // Tries every possible cut. Some shortened images load, like the one above, so only failures
    // are checked: a load that fails must leave the target as it was, with position 99 and no
    // controllers half added.
    for (size_t size = 0; size < good.size(); size++) {
        const std::vector<uint8> part(good.begin(), good.begin() + long(size));
        PhraseInstance target;
        target.position = 99;
        if (LoadImage(part, target) != kOK) {
            EXPECT_EQ(target.position, 99);
            EXPECT_TRUE(target.controllers.IsEmpty());
        }
    }
}

TEST_F(PhraseInstanceTest, PlainDefinitionClosesOpenLengths)
{
    PhraseInstance instance;
    instance.definition.notes.length = 1024;
    // A length of -1 marks an open note, which rendering closes at the next note or at the end of
    // the list. The first becomes 512 - 0 = 512 and the second 1024 - 512 = 512.
    PhraseNoteEvent first = FixedNote(0, -1, 60);
    PhraseNoteEvent second = FixedNote(512, -1, 62);
    instance.definition.notes.AddEvent(first);
    instance.definition.notes.AddEvent(second);
    instance.definition.notes.AddEvent(FixedNote(1024, 10, 64)); // at the end: dropped
    instance.Render(nullptr);
    ASSERT_EQ(instance.workingNotes.events.Count(), 2);
    EXPECT_EQ(instance.workingNotes.events[0].length, 512);
    EXPECT_EQ(instance.workingNotes.events[1].length, 512);
    EXPECT_EQ(instance.workingNotes.events[0].pitch, kNoPitch);
}

TEST_F(PhraseInstanceTest, GeneratedRenderRunsOnceAndCutsTheRhythm)
{
    PhraseDef definition = MakeGeneratedDefinition("Melody Generator", 1024);
    PhraseInstance instance(&definition);
    // Twice the definition's length: the notes start at 0, 512, 1024 and 1536, and the cut to 1024
    // leaves the first two. The rhythm controller still records its own full length of 2048.
    sRhythmLength = 2048;
    sGeneratorRuns = 0;
    instance.RenderLinked(nullptr);
    EXPECT_EQ(sGeneratorRuns, 1);
    EXPECT_EQ(instance.definition.rhythmNotes.length, 1024);
    EXPECT_EQ(instance.definition.rhythmNotes.events.Count(), 2);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 2);
    EXPECT_EQ(instance.definition.rhythmController->length, 2048);
    EXPECT_EQ(instance.definition.flags & kDefRegenerate, 0u);
    instance.Render(nullptr);
    EXPECT_EQ(sGeneratorRuns, 1); // the second render copies
    EXPECT_EQ(instance.workingNotes.events.Count(), 2);
    // Restored because later tests count on 512. With 2048 left in place, a definition of 512
    // ticks would keep only the note at 0 instead of four.
    sRhythmLength = 512;
}

TEST_F(PhraseInstanceTest, PercussionTracksUseTheDefaultRender)
{
    FakeTrack track;
    track.kind = InstanceTrack::kPercussionKind;
    PhraseDef definition = MakeGeneratedDefinition("Melody Generator", 512);
    PhraseInstance instance(&definition);
    instance.track = &track;
    sGeneratorRuns = 0;
    instance.RenderLinked(nullptr);
    EXPECT_EQ(sGeneratorRuns, 0);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 4);
    for (const PhraseNoteEvent& event : instance.renderedNotes.events) {
        EXPECT_EQ(event.flags, kNoteGeneratedRhythm);
        EXPECT_EQ(event.noteIndex, 60);
    }
    // The definition's name is the only difference from the one above, and it decides whether the
    // generator runs on a percussion track. Otherwise the rhythm itself is rendered, with every
    // note on index 60.
    PhraseDef own = MakeGeneratedDefinition("Percussion Generator", 512);
    PhraseInstance drums(&own);
    drums.track = &track;
    drums.RenderLinked(nullptr);
    EXPECT_EQ(sGeneratorRuns, 1);
}

TEST_F(PhraseInstanceTest, LinkedInstancesCopy)
{
    PhraseDef definition = MakeGeneratedDefinition("Melody Generator", 512);
    PhraseInstance root(&definition);
    root.position = 1024;
    PhraseInstance follower;
    follower.linked = &root;
    follower.position = 0;
    sGeneratorRuns = 0;
    follower.Render(nullptr); // the root lies after it: rendered first
    EXPECT_EQ(sGeneratorRuns, 1);
    EXPECT_EQ(follower.workingNotes.events.Count(), 4);

    root.RenderLinked(nullptr);
    follower.SetPosition(2048); // after the root: its rendered notes are taken as they are
    // The flagged note is left out of the follower, so three of four remain and the root's second
    // note becomes the follower's first. That is the note given a factor of 0.5 here, and the
    // follower must show 1.0 instead.
    root.renderedNotes.events[0].flags |= kNoteNotLinked;
    root.renderedNotes.events[1].velocityFactor = 0.5f;
    follower.RenderLinked(nullptr);
    EXPECT_EQ(follower.renderedNotes.events.Count(), 3);
    EXPECT_EQ(follower.renderedNotes.events[0].velocityFactor, 1.0f);

    FakeTrack mine;
    FakeTrack other;
    // The root's track has not been rendered, so its notes can't be taken yet. The follower is put
    // on the waiting list of its own track.
    other.rendered = false;
    follower.track = &mine;
    root.track = &other;
    follower.RenderLinked(nullptr);
    EXPECT_EQ(mine.waiting, std::vector<PhraseInstance*>({&follower}));
}

TEST_F(PhraseInstanceTest, SetPositionAsksTrackFollowingRhythmsAgain)
{
    FakeTrack track;
    PhraseDef definition = MakeGeneratedDefinition("Melody Generator", 512);
    definition.rhythmController->flags |= kControllerFollowsTrack;
    PhraseInstance instance(&definition);
    instance.track = &track;
    // Position 0 is where the instance already stands, so nothing is invalidated. Only a real
    // move, as to 256 below, makes a rhythm that follows another track ask to be made again.
    instance.SetPosition(0);
    EXPECT_EQ(track.invalidations, 0);
    instance.SetPosition(256);
    EXPECT_EQ(track.invalidations, 1);
    EXPECT_NE(instance.definition.rhythmController->flags & kControllerRemakeRhythm, 0u);
    EXPECT_EQ(instance.position, 256);
}

TEST_F(PhraseInstanceTest, FitToNotes)
{
    PhraseInstance instance;
    instance.position = 1000;
    instance.workingNotes.length = 1024;
    instance.workingNotes.AddEvent(FixedNote(300, 200, 60));
    instance.workingNotes.AddEvent(FixedNote(500, 200, 60));
    // The notes span 300 to 700, which is widened to 256 to 768, a length of 512. The instance
    // moves on by 256 to 1256 and the notes move back by the same amount, 300 to 44, so they keep
    // their place in the song.
    instance.FitToNotes(false);
    EXPECT_EQ(instance.position, 1256);
    EXPECT_EQ(instance.cachedLength, 512);
    EXPECT_EQ(instance.workingNotes.length, 512);
    EXPECT_EQ(instance.workingNotes.events[0].position, 44);
    instance.FitToNotes(true);
    EXPECT_EQ(instance.definition.length, 512);
}

TEST_F(PhraseInstanceTest, FixPitchOverflowBringsTransposedNotesBackIntoRange)
{
    struct Case {
        int32 note, semitones, octave;  // as stored (the note as a byte)
        int32 wantNote, wantOctave;
    };
    const Case cases[] = {
        {60, 0, 0, 60, 0},     // in range: untouched
        {120, 0, 1, 120, 0},   // the octave offset goes first
        {127, 5, 0, 115, 0},   // then the note itself
        {200, 0, 0, 116, 0},   // a byte above 127, as a broken import leaves it
        {100, 0, 3, 100, 2},   // only as far as needed
        {127, 0, 0, 127, 0},   // the top note stays
    };
    for (const Case& c : cases) {
        PhraseInstance instance;
        PhraseNoteEvent note = FixedNote(0, 100, 60);
        // The index is a signed byte, so 200 is stored as -56. It has to be read back through
        // uint8, or the sum would look far too low and the overflow would go unnoticed.
        note.noteIndex = int8(uint8(c.note));
        note.semitones = int8(c.semitones);
        note.octave = int8(c.octave);
        instance.workingNotes.AddEvent(note);
        instance.definition.notes.AddEvent(note);
        const bool overflowing = c.note + c.semitones + 12 * c.octave > 127;
        // The same note is in both lists and each fix is counted, hence 2. Octaves come off until
        // the sum fits: 200 takes seven steps of 12 to reach 116, since 128 after six is still one
        // too high.
        EXPECT_EQ(instance.FixPitchOverflow(), overflowing ? 2 : 0) << c.note;
        for (PhraseNoteList* list : {&instance.workingNotes, &instance.definition.notes}) {
            const PhraseNoteEvent& fixed = list->events[0];
            EXPECT_EQ(int32(uint8(fixed.noteIndex)), c.wantNote) << c.note;
            EXPECT_EQ(fixed.octave, c.wantOctave) << c.note;
            EXPECT_LE(uint8(fixed.noteIndex) + fixed.semitones + 12 * fixed.octave, 127);
        }
    }
}

TEST_F(PhraseInstanceTest, FollowingControllersTakeTheTrackToFollow)
{
    FakeTrack track;
    track.followed = 21;
    PhraseInstance instance;
    instance.track = &track;
    auto follower = MakeController("Follow Track Rhythm", {"track"});
    follower->flags = kControllerFollowsTrack;
    // The track and the follow flag must be set before this call, because the number of the
    // followed track is filled in while copying. It goes into both forms of the parameter, integer
    // and float.
    PhraseController* copy = instance.AddControllerCopy(*follower);
    EXPECT_EQ(copy->params[0].intValue, 21);
    EXPECT_EQ(copy->params[0].value, 21.0f);
}

TEST_F(PhraseInstanceTest, RenderedLengthAndCopyRendered)
{
    PhraseInstance instance;
    instance.cachedLength = 512;
    instance.renderedNotes.AddEvent(FixedNote(-64, 32, 60));
    instance.renderedNotes.AddEvent(FixedNote(400, 400, 60));
    // Ends at 1400 but has no pitch, so it doesn't count. The rendered length is 400 + 400 = 800,
    // past the cached length of 512, and the note at -64 sets the pre-roll.
    instance.renderedNotes.AddEvent(FixedNote(500, 900, kNoPitch));
    instance.UpdateRenderedLength();
    EXPECT_EQ(instance.renderedLength, 800);
    EXPECT_EQ(instance.preRoll, -64);

    instance.preCopyNotes.AddEvent(FixedNote(0, 1, 1));
    instance.definition.flags = kDefGenerated | kDefStoredRhythm | 0x4;
    PhraseInstance ghost;
    ghost.CopyRenderedFrom(instance);
    // The generated and stored-rhythm bits are removed, since the copy holds finished notes, and
    // the other flag bit survives. The single note comes from preCopyNotes, not from the three
    // rendered ones.
    EXPECT_EQ(ghost.definition.flags, 0x4u);
    EXPECT_EQ(ghost.definition.notes.events.Count(), 1);
    instance.silenced = 1;
    ghost.CopyRenderedFrom(instance);
    EXPECT_TRUE(ghost.definition.notes.events.IsEmpty());
}

TEST_F(PhraseInstanceTest, EventsPastTheEndAreDropped)
{
    PhraseInstance instance;
    instance.definition.notes.length = 512;
    instance.definition.notes.AddEvent(FixedNote(0, 10, 60));
    instance.definition.notes.AddEvent(FixedNote(600, 10, 60)); // out of range
    instance.definition.notes.AddEvent(FixedNote(100, 10, 60)); // inside, after it
    instance.definition.notes.AddEvent(FixedNote(512, 10, 60)); // trailing
    // RenderLinked trims from the back of the list and stops at the first event inside the range.
    // The list order is 0, 600, 100, 512: 512 goes, 100 stops the trimming, and 600 survives
    // behind it. Render tests each event and also removes 600.
    instance.RenderLinked(nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 3); // only trailing events go
    EXPECT_EQ(instance.renderedNotes.events[2].position, 100);
    instance.Render(nullptr);
    ASSERT_EQ(instance.workingNotes.events.Count(), 2); // every event past the end goes
    EXPECT_EQ(instance.workingNotes.events[1].position, 100);
}

TEST_F(PhraseInstanceTest, ShortRhythmRepeatsOrStretches)
{
    const struct {
        uint8 stretch;
        int32 expectedCount;
        int32 secondPosition;
        int32 firstLength;
    } cases[] = {{0, 16, 128, 128}, {1, 4, 512, 512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stretch);
        PhraseDef definition = MakeGeneratedDefinition("Melody Generator", 2048);
        // Repeating the 512-tick rhythm over 2048 ticks gives four rounds of four notes, 16 in
        // all, the last at 2048 - 128 = 1920. Stretching keeps four notes and multiplies starts
        // and lengths by four, so the last is at 1536.
        definition.rhythmController->stretchToLength = c.stretch;
        PhraseInstance instance(&definition);
        sRhythmLength = 512;
        instance.RenderLinked(nullptr);
        const TArray<PhraseNoteEvent>& rhythm = instance.definition.rhythmNotes.events;
        ASSERT_EQ(rhythm.Count(), c.expectedCount);
        EXPECT_EQ(rhythm[1].position, c.secondPosition);
        EXPECT_EQ(rhythm[0].length, c.firstLength);
        EXPECT_EQ(rhythm[rhythm.Count() - 1].position, 2048 - c.firstLength);
        EXPECT_EQ(instance.definition.rhythmNotes.length, 2048);
    }
}
