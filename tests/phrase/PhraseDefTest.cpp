// Phrase definitions: copying, lane warping, audio mixing, and the 'PDef' chunk with its
// renamed generators, older forms and generators nobody registered.
#include "phrase/PhraseDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "tests/phrase/ChunkImages.h"
#include "tests/phrase/PhraseFakes.h"

using namespace phrase_test;

namespace {

// The registry behind these tests is one process-wide object, so each test starts by installing it
// and ends by clearing it. A test registers the names it needs in its own body, after SetUp has
// run; a name it leaves out is unknown to the loader.
class PhraseDefTest : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeRegistry(); }
    void TearDown() override { RemoveFakeRegistry(); }
};

// Does nothing when called. The tests compare its address: MakeGenerated leaves apply null, so
// finding NoApply in a loaded controller shows that the function came from the registry entry.
void NoApply(PhraseController*, const PhraseApplyTarget&, SongContext*, uint32) {}

void AppendText(std::vector<uint8>& image, const char* text)
{
    // The + 1 copies the terminating zero as well, so an empty text still adds one byte to the
    // image.
    image.insert(image.end(), text, text + std::strlen(text) + 1);
}

void AppendBytes(std::vector<uint8>& image, const std::vector<uint8>& bytes)
{
    image.insert(image.end(), bytes.begin(), bytes.end());
}

void AppendInt16(std::vector<uint8>& image, int16 value)
{
    image.push_back(uint8(value));
    // Low byte first, so 1 becomes 01 00. Going through uint16 makes the shift work on an unsigned
    // value when the number is negative.
    image.push_back(uint8(uint16(value) >> 8));
}

// The head of a 'PDef' image up to and including the flags.
std::vector<uint8> DefinitionHead(const char* name, int32 length, uint32 flags)
{
    std::vector<uint8> image;
    AppendInt32(image, int32(PhraseDef::kChunkTag));
    // The version byte sits at index 4, right after the four tag bytes. The version 1 case below
    // builds on this and overwrites that index.
    image.push_back(2);
    AppendText(image, name);
    AppendText(image, "");
    AppendInt32(image, length);
    AppendInt32(image, int32(flags));
    return image;
}

// A generated definition of `generatorName`, with a stored rhythm controller of `rhythmName`
// whose first parameter holds `rhythmValue`.
PhraseDef MakeGenerated(const char* name, const char* generatorName, const char* rhythmName,
                        float rhythmValue)
{
    PhraseDef definition;
    definition.name = name;
    definition.category = "User";
    definition.length = 2048;
    // The extra bit 0x80000 has no named constant here. The round trip compares the flags as a
    // whole, so loading must carry this bit through too.
    definition.flags = kDefGenerated | kDefStoredRhythm | 0x80000;
    // MakeController gets no apply function here, so a definition built by this helper has
    // controllers that only name their generator. What they run is decided when the image is
    // loaded.
    definition.generator = MakeController(generatorName, {"density"});
    definition.generator->params[0].value = 0.75f;
    definition.rhythmController = MakeController(rhythmName, {"division", "swing"});
    definition.rhythmController->params[0].value = rhythmValue;
    definition.notes.length = 2048;
    definition.notes.AddEvent(FixedNote(0, 256, 60));
    definition.notes.AddEvent(FixedNote(512, 256, 64));
    definition.timing.swingAmount = 1.5f;
    definition.properties = "key=value";
    definition.lanes = std::make_unique<CCEnvelopeList>();
    // The lane needs at least one point, because CopyFrom drops lanes that have none and the tests
    // expect the lanes to arrive.
    definition.lanes->AddLane(7)->SetPoint(256, 0.5f);
    return definition;
}

} // namespace

// Saves, loads and saves again. Comparing the two images byte for byte also covers the fields that
// are not checked one by one afterwards.
TEST_F(PhraseDefTest, GeneratedDefinitionRoundTrips)
{
    RegisterGenerator("Melody Generator", {"density"}, NoApply);
    RegisterRhythm("Retro Rhythm", {"division", "swing"}, NoApply);
    const PhraseDef source = MakeGenerated("Tune", "Melody Generator", "Retro Rhythm", 3.0f);
    const std::vector<uint8> image = SaveImage(source);
    // The tag is stored with its lowest byte first, so 'PDef' reads backwards in the image.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "feDP");
    EXPECT_EQ(image[4], 2);
    PhraseDef loaded;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    // The loader must stop exactly at the end of the chunk, since whatever follows in a larger
    // file is read from there.
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(SaveImage(loaded), image);
    EXPECT_EQ(loaded.name, "Tune");
    EXPECT_EQ(loaded.category, "User");
    EXPECT_EQ(loaded.flags, source.flags);
    EXPECT_EQ(loaded.generator->apply, NoApply);
    EXPECT_EQ(loaded.rhythmController->apply, NoApply);
    EXPECT_EQ(loaded.timing.swingAmount, 1.5f);
    EXPECT_EQ(loaded.properties, "key=value");
    ASSERT_NE(loaded.lanes, nullptr);
    EXPECT_EQ(loaded.notes.events.Count(), 2);
}

TEST_F(PhraseDefTest, RenamedGeneratorsAndRhythms)
{
    RegisterGenerator("Motive Generator", {"density"}, NoApply);
    RegisterGenerator("MIDI Transformer", {"density"}, NoApply);
    RegisterRhythm("Retro Rhythm", {"division", "swing"});
    RegisterRhythm("Simple Divisions", {"division", "swing"});
    RegisterRhythm("Toggle Divisions", {"division", "swing"});
    // Each row gives the stored names and the first rhythm parameter, then what loading must turn
    // them into. Only the move from "Simple Intervals" to "Simple Divisions" also converts the
    // value: 4 becomes 9, 20 becomes 14 and -3 becomes 19. The other two rhythms keep their 3 and
    // 5.
    const struct {
        const char* generator;
        const char* rhythm;
        float stored;
        const char* expectedGenerator;
        const char* expectedRhythm;
        float expected;
    } cases[] = {
        {"Melody Editor", "Bass Rhythm", 3.0f, "Motive Generator", "Retro Rhythm", 3.0f},
        {"Markov Generator", "Toggle Intervals", 5.0f, "MIDI Transformer", "Toggle Divisions",
         5.0f},
        {"Motive Generator", "Simple Intervals", 4.0f, "Motive Generator", "Simple Divisions",
         9.0f},
        {"Motive Generator", "Simple Intervals", 20.0f, "Motive Generator", "Simple Divisions",
         14.0f},
        {"Motive Generator", "Simple Intervals", -3.0f, "Motive Generator", "Simple Divisions",
         19.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator);
        // The last three rows share one generator name, so the stored value is needed to tell
        // which of them failed.
        SCOPED_TRACE(c.stored);
        const PhraseDef source = MakeGenerated("Mine", c.generator, c.rhythm, c.stored);
        PhraseDef loaded;
        PhraseLoadReport report;
        PBuffer buffer;
        const std::vector<uint8> image = SaveImage(source);
        buffer.SetView(image.data(), int32(image.size()));
        // Load is called directly here because the test wants the report, which its LoadImage
        // calls do not pass.
        ASSERT_EQ(loaded.Load(buffer, &report), kOK);
        // A name that was resolved through a rename does not count as unresolved.
        EXPECT_TRUE(report.IsEmpty());
        EXPECT_EQ(loaded.name, "Mine");
        EXPECT_EQ(loaded.generator->name, c.expectedGenerator);
        EXPECT_EQ(loaded.generator->apply, NoApply);
        EXPECT_EQ(loaded.rhythmController->name, c.expectedRhythm);
        EXPECT_EQ(loaded.rhythmController->params[0].value, c.expected);
        EXPECT_EQ(loaded.generator->params[0].value, 0.75f);
    }
}

// An empty name and "Dummy" both load as "Dummy" with the default render function, even though the
// stored controller is called "Whatever" and nobody registered that.
TEST_F(PhraseDefTest, DummyGenerators)
{
    for (const char* name : {"", "Dummy"}) {
        SCOPED_TRACE(name);
        PhraseDef source;
        source.name = name;
        source.flags = kDefGenerated;
        source.generator = MakeController("Whatever", {});
        PhraseDef loaded;
        ASSERT_EQ(LoadImage(SaveImage(source), loaded), kOK);
        EXPECT_EQ(loaded.name, "Dummy");
        EXPECT_EQ(loaded.generator->name, "Dummy");
        EXPECT_EQ(loaded.generator->apply, DefaultPhraseRender);
    }
    // A named definition whose stored controller is "Dummy" keeps its name.
    PhraseDef source;
    source.name = "Kept";
    // The flag is set but no generator is attached. Saving must cope with the null pointer, and
    // loading still has to produce a usable controller.
    source.flags = kDefGenerated;
    PhraseDef loaded;
    ASSERT_EQ(LoadImage(SaveImage(source), loaded), kOK);
    EXPECT_EQ(loaded.name, "Kept");
    EXPECT_EQ(loaded.generator->apply, DefaultPhraseRender);
}

// A generated definition may be stored without its notes. Loading then succeeds with an empty note
// list and adds kDefRegenerate, which the stored flags did not contain, so the notes can be made
// later.
TEST_F(PhraseDefTest, GeneratedWithoutNotesIsMadeAgain)
{
    PhraseController dummy;
    dummy.InitDummy();
    std::vector<uint8> image = DefinitionHead("Gen", 1024, kDefGenerated);
    AppendBytes(image, SaveImage(dummy));
    AppendInt16(image, 0); // neither notes nor timing
    AppendInt16(image, 1);
    AppendText(image, "");
    PhraseDef loaded;
    ASSERT_EQ(LoadImage(image, loaded), kOK);
    EXPECT_EQ(loaded.flags, kDefGenerated | kDefRegenerate);
    EXPECT_TRUE(loaded.notes.events.IsEmpty());
}

TEST_F(PhraseDefTest, OlderFormsOfPlainDefinitions)
{
    // An event count and that many 'PhNo' chunks instead of a "tsln" chunk.
    std::vector<uint8> image = DefinitionHead("Old", 512, 0);
    AppendInt32(image, 2);
    AppendBytes(image, SaveImage(FixedNote(0, 128, 60)));
    AppendBytes(image, SaveImage(FixedNote(256, 128, 62)));
    PhraseDef loaded;
    ASSERT_EQ(LoadImage(image, loaded), kOK); // a tail cut off: no lanes, still read
    EXPECT_EQ(loaded.notes.events.Count(), 2);
    EXPECT_EQ(loaded.notes.events[1].position, 256);
    // The older form has no length for its note list. The 512 comes from the head of the
    // definition, not from the last note, which ends at 256 + 128 = 384.
    EXPECT_EQ(loaded.notes.length, 512);
    EXPECT_EQ(loaded.lanes, nullptr);

    // A count the bytes cannot hold.
    std::vector<uint8> huge = DefinitionHead("Old", 512, 0);
    // The image ends right after this count of about a billion events, so loading has to fail on
    // the count rather than try to make room for it.
    AppendInt32(huge, 0x40000000);
    EXPECT_EQ(LoadImage(huge, loaded), kFailed);
    EXPECT_EQ(loaded.name, "Old");

    // Version 1 of a generated definition skips 20 words before the body flags.
    PhraseController dummy;
    dummy.InitDummy();
    std::vector<uint8> version1 = DefinitionHead("Gen", 1024, kDefGenerated);
    version1[4] = 1;
    AppendBytes(version1, SaveImage(dummy));
    // The 20 words are filled with -1 instead of zero, so a loader that failed to skip them would
    // take its body flags from the filler.
    for (int32 i = 0; i < 20; i++)
        AppendInt32(version1, -1);
    // Body flags of 1 announce a note chunk and no timing, unlike the 0 used for a definition with
    // neither.
    AppendInt16(version1, 1);
    PhraseNoteList notes;
    notes.Clear(0);
    AppendBytes(version1, SaveImage(notes));
    PhraseDef generated;
    ASSERT_EQ(LoadImage(version1, generated), kOK);
    EXPECT_EQ(generated.notes.length, 1024);
    // Notes were present, so kDefRegenerate must not be added here.
    EXPECT_EQ(generated.flags, kDefGenerated);
}

TEST_F(PhraseDefTest, AudioClipDefinition)
{
    PhraseDef source;
    source.flags = kDefAudioClip;
    source.tempo = 96.0f;
    source.audioFile = "loops/drums.wav";
    PhraseDef loaded;
    const std::vector<uint8> image = SaveImage(source);
    ASSERT_EQ(LoadImage(image, loaded), kOK);
    EXPECT_EQ(loaded.tempo, 96.0f);
    EXPECT_EQ(loaded.audioFile, "loops/drums.wav");
    EXPECT_EQ(SaveImage(loaded), image);
}

// Registers nothing, so both controllers stay unresolved. That is no failure: the notes load, the
// controllers are kept as stored only, and the report lists the generator's name before the
// rhythm's.
TEST_F(PhraseDefTest, UnregisteredGeneratorKeepsThePhrase)
{
    const PhraseDef source = MakeGenerated("User tune", "Future Generator", "Future Rhythm", 2.0f);
    const std::vector<uint8> image = SaveImage(source);
    PhraseDef loaded;
    PhraseLoadReport report;
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    ASSERT_EQ(loaded.Load(buffer, &report), kOK);
    EXPECT_EQ(loaded.name, "User tune");
    EXPECT_EQ(loaded.notes.events.Count(), 2);
    EXPECT_TRUE(loaded.generator->IsStoredOnly());
    EXPECT_TRUE(loaded.rhythmController->IsStoredOnly());
    ASSERT_EQ(report.unresolvedNames.Count(), 2);
    EXPECT_EQ(report.unresolvedNames[0], "Future Generator");
    EXPECT_EQ(report.unresolvedNames[1], "Future Rhythm");
    // Saving again must give the same bytes, so opening and saving a phrase loses nothing of a
    // generator this program does not know.
    EXPECT_EQ(SaveImage(loaded), image);
}

TEST_F(PhraseDefTest, BadImagesFailAndLeaveTheDefinitionAlone)
{
    RegisterGenerator("Melody Generator", {"density"});
    RegisterRhythm("Retro Rhythm", {"division", "swing"});
    const std::vector<uint8> good =
        SaveImage(MakeGenerated("Tune", "Melody Generator", "Retro Rhythm", 3.0f));
    std::vector<uint8> wrongTag = good;
    wrongTag[1] = 'x';
    std::vector<uint8> wrongVersion = good;
    // Versions 1 and 2 are both accepted in the tests above; 3 must be refused.
    wrongVersion[4] = 3;
    for (const std::vector<uint8>& image : {wrongTag, wrongVersion}) {
        PhraseDef target;
        target.name = "before";
        // Starts at -1 so that the 0 expected after a failed load cannot be a leftover.
        int32 position = -1;
        EXPECT_EQ(LoadImage(image, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.name, "before");
    }
    // Tries every shorter length, from no bytes up to one byte missing. Some cuts may still load,
    // because a missing tail is allowed, so the checks apply to the failing ones: a failed load
    // must leave the target as it was, with no half-read fields.
    for (size_t size = 0; size < good.size(); size++) {
        const std::vector<uint8> cut(good.begin(), good.begin() + long(size));
        PhraseDef target;
        target.name = "before";
        target.length = 77;
        if (LoadImage(cut, target) != kOK) {
            EXPECT_EQ(target.name, "before");
            EXPECT_EQ(target.length, 77);
            EXPECT_EQ(target.generator, nullptr);
        }
    }
}

TEST_F(PhraseDefTest, CopyFromKeepsTempoPropertiesAndControllersByChoice)
{
    PhraseDef source = MakeGenerated("Tune", "Melody Generator", "Retro Rhythm", 3.0f);
    source.tempo = 90.0f;
    PhraseDef target;
    target.tempo = 140.0f;
    target.properties = "mine";
    // Without controllers the copy takes notes and lanes but leaves the target's generator null.
    // The target's own tempo and properties stay.
    target.CopyFrom(source, false);
    EXPECT_EQ(target.tempo, 140.0f);
    EXPECT_EQ(target.properties, "mine");
    EXPECT_EQ(target.generator, nullptr);
    EXPECT_EQ(target.notes.events.Count(), 2);
    ASSERT_NE(target.lanes, nullptr);
    target.CopyFrom(source, true);
    ASSERT_NE(target.generator, nullptr);
    // Changing the copy must not reach the source, which shows that the controller was duplicated
    // and not shared.
    target.generator->params[0].value = 0.0f;
    EXPECT_EQ(source.generator->params[0].value, 0.75f);
    // The source still has its lane, only without points. The target held lanes from the previous
    // copy, so the null below also shows that copying replaces them.
    source.lanes->LaneAt(0)->RemoveAllPoints();
    target.CopyFrom(source, true);
    EXPECT_EQ(target.lanes, nullptr); // lanes without points are not copied
}

TEST_F(PhraseDefTest, ReseedMarksForRegeneration)
{
    PhraseDef definition = MakeGenerated("Tune", "Melody Generator", "Retro Rhythm", 3.0f);
    // Both controllers start from the same known state, so a change in either one is visible.
    // Reseed(false) must touch the generator alone, and Reseed(true) the rhythm as well.
    definition.generator->params[0].random = {1, 1};
    definition.rhythmController->params[0].random = {1, 1};
    definition.Reseed(false);
    EXPECT_NE(definition.flags & kDefRegenerate, 0u);
    EXPECT_NE(definition.generator->params[0].random, (rnd_context{1, 1}));
    EXPECT_EQ(definition.rhythmController->params[0].random, (rnd_context{1, 1}));
    definition.Reseed(true);
    EXPECT_NE(definition.rhythmController->params[0].random, (rnd_context{1, 1}));
}

TEST_F(PhraseDefTest, WarpLanesThinsTheMap)
{
    PhraseDef definition;
    definition.lanes = std::make_unique<CCEnvelopeList>();
    CCEnvelope* volume = definition.lanes->AddLane(7);
    volume->SetPoint(0, 0.0f);
    volume->SetPoint(500, 0.5f);
    volume->SetPoint(1000, 1.0f);
    // Lane 129 lies above the MIDI controller numbers 0 to 127. Its point stays at 500 although
    // the map sends 500 to 700, so warping must leave this lane out.
    CCEnvelope* velocity = definition.lanes->AddLane(129);
    velocity->SetPoint(500, 0.5f);
    // The first two numbers of an entry are the old and the new tick: 500 goes to 700, while 0 and
    // 1000 stay in place.
    const TimeMapEntry map[] = {{0, 0, 10}, {100, 300, 10}, {500, 700, 10}, {1000, 1000, 10}};
    definition.WarpLanes(map, 4);
    EXPECT_EQ(volume->points[1].tick, 700); // the entry at 100 was thinned away
    EXPECT_EQ(volume->points[2].tick, 1000);
    EXPECT_EQ(velocity->points[0].tick, 500);
}

TEST_F(PhraseDefTest, MixAudio)
{
    PhraseDef clip;
    clip.channels = 2;
    clip.frames = 4;
    clip.samples = std::make_unique<float[]>(8);
    for (int32 i = 0; i < 8; i++)
        clip.samples[i] = float(i + 1) * 0.1f;
    // Samples are interleaved, left then right, with values 0.1 to 0.8. At gain 0.5 the loudest
    // left sample gives 0.7 * 0.5 = 0.35 and the loudest right one 0.8 * 0.5 = 0.4, so peaks are
    // taken after the gain.
    float output[16] = {};
    float peaks[2] = {-1, -1};
    clip.MixAudio(0, 4, output, 0.5f, 0.5f, peaks);
    EXPECT_FLOAT_EQ(output[0], 0.05f);
    EXPECT_FLOAT_EQ(output[7], 0.4f);
    EXPECT_FLOAT_EQ(peaks[0], 0.35f);
    EXPECT_FLOAT_EQ(peaks[1], 0.4f);

    float shifted[32] = {};
    // A negative start delays the clip: its frame 0 lands on output frame 10, index 20. Its four
    // frames fill indices 20 to 27, and what lies before them stays silent.
    clip.MixAudio(-10, 16, shifted, 1.0f, 1.0f, peaks);
    EXPECT_EQ(shifted[19], 0.0f);
    EXPECT_FLOAT_EQ(shifted[20], 0.1f); // frame 10, left
    EXPECT_FLOAT_EQ(shifted[27], 0.8f);

    PhraseDef mono;
    mono.channels = 1;
    mono.frames = 2;
    mono.samples = std::make_unique<float[]>(2);
    mono.samples[0] = 0.25f;
    mono.samples[1] = 0.5f;
    float both[4] = {};
    // The gain ramps from 0 towards 1 across the block: frame 0 gets 0 and frame 1 gets 0.5, so
    // 0.5 * 0.5 = 0.25. The end gain itself is not reached within the block. The mono sample goes
    // to both sides, which makes the peaks equal.
    mono.MixAudio(0, 2, both, 0.0f, 1.0f, peaks);
    EXPECT_FLOAT_EQ(both[0], 0.0f);
    EXPECT_FLOAT_EQ(both[3], 0.25f); // gain 0.5 on the second frame
    EXPECT_FLOAT_EQ(peaks[1], peaks[0]);
}
