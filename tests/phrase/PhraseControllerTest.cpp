// Phrase controllers: copying, applying (the window mode included), and the "lrtc" and
// "GcrP" chunks in their versions, with controllers nobody registered kept as stored.
#include "phrase/PhraseController.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseChunkPrivate.h"
#include "tests/phrase/ChunkImages.h"
#include "tests/phrase/PhraseFakes.h"

using namespace phrase_test;

namespace {

class PhraseControllerTest : public ::testing::Test {
protected:
    void SetUp() override { InstallFakeRegistry(); }
    void TearDown() override { RemoveFakeRegistry(); }
};

std::vector<PhraseInstance*> sApplied;
void RecordApply(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    sApplied.push_back(target.instance);
}

void AppendUInt8(std::vector<uint8>& image, uint8 value)
{
    image.push_back(value);
}

void AppendText(std::vector<uint8>& image, const char* text)
{
    image.insert(image.end(), text, text + std::strlen(text) + 1);
}

void AppendUInt64(std::vector<uint8>& image, uint64 value)
{
    AppendInt32(image, int32(uint32(value)));
    AppendInt32(image, int32(uint32(value >> 32)));
}

void AppendParam(std::vector<uint8>& image, const char* key, float value)
{
    AppendText(image, key);
    PhraseControllerParam param;
    param.flags = kParamConstant;
    param.value = value;
    std::vector<uint8> chunk = SaveImage(param);
    image.insert(image.end(), chunk.begin(), chunk.end());
}

// A controller with every kind of stored state.
std::unique_ptr<PhraseController> MakeBusyController()
{
    auto controller = MakeController("Phrase Container", {"density", "swing"});
    controller->flags = kControllerStoresLists | 0x800 | kControllerPercussionNote | 0x2000;
    controller->defaultLength = 2048;
    controller->length = 1536;
    controller->stretchToLength = 1;
    controller->repeatVariations = 0x01020304;
    controller->repeatOrder = 0x21;
    controller->random = {0x1111, 0x2222};
    controller->random2 = {0x3333, 0x4444};
    controller->params[0].value = 0.25f;
    controller->params[1].value = 3.0f;
    controller->notes = std::make_unique<PhraseNoteList>();
    controller->notes->Clear(0);
    controller->note = 38;
    for (int32 i = 0; i < 4; i++)
        controller->listValues[i] = i * 10;
    controller->phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
    auto definition = std::make_unique<PhraseDef>();
    definition->name = "inner";
    definition->length = 512;
    definition->notes.length = 512;
    definition->notes.AddEvent(FixedNote(0, 128, 60));
    controller->phraseDefs->AddItem(definition.release());
    controller->phraseInstances = std::make_unique<TObjectList<PhraseInstance*>>();
    auto instance = std::make_unique<PhraseInstance>();
    instance->position = 1024;
    instance->extraWord = 0; // id and extraWord are not copied: leave them 0
    controller->phraseInstances->AddItem(instance.release());
    controller->percussionTracks =
        std::make_unique<TObjectList<PhraseController::PercussionTrackInfo*>>();
    auto track = std::make_unique<PhraseController::PercussionTrackInfo>();
    track->switches[0] = 1;
    track->note = 36;
    track->value = 5;
    track->controller = std::make_unique<PhraseController>();
    track->controller->InitManualEditing();
    controller->percussionTracks->AddItem(track.release());
    controller->phraseDef = std::make_unique<PhraseDef>();
    controller->phraseDef->name = "carried";
    controller->melodySettings = MakeStoredChunk(kMelodySettingsTag, 12);
    controller->markov = MakeStoredChunk(kMarkovStateTag, 3);
    controller->rhythmPattern = MakeStoredChunk(kRhythmPatternTag, 0);
    return controller;
}

} // namespace

TEST_F(PhraseControllerTest, SaveLoadSaveGivesTheSameBytes)
{
    const auto source = MakeBusyController();
    const std::vector<uint8> image = SaveImage(*source);
    auto target = MakeController("Phrase Container", {"density", "swing"});
    target->flags = kControllerStoresLists; // from the setup: the chunk keeps few bits
    int32 position = 0;
    PhraseLoadReport report;
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    ASSERT_EQ(target->Load(buffer, &report), kOK);
    position = buffer.Position();
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(SaveImage(*target), image);
    EXPECT_EQ(report.keptChunks, 3);
    EXPECT_EQ(target->params[1].value, 3.0f);
    EXPECT_EQ(target->flags & kControllerStoredFlags, 0x800u | kControllerPercussionNote);
    ASSERT_NE(target->phraseDefs, nullptr);
    EXPECT_EQ(target->phraseDefs->ItemAt(0)->name, "inner");
    EXPECT_EQ(target->phraseInstances->ItemAt(0)->position, 1024);
    EXPECT_EQ(target->percussionTracks->ItemAt(0)->note, 36);
    EXPECT_EQ(target->percussionTracks->ItemAt(0)->controller->name, "Manual Editing");
    EXPECT_EQ(target->phraseDef->name, "carried");
}

TEST_F(PhraseControllerTest, TagAndVersionBytesArePinned)
{
    const std::vector<uint8> image = SaveImage(PhraseController());
    ASSERT_GE(image.size(), 5u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "lrtc");
    EXPECT_EQ(image[4], 3);
    PhraseController tracks;
    tracks.percussionTracks =
        std::make_unique<TObjectList<PhraseController::PercussionTrackInfo*>>();
    tracks.percussionTracks->AddItem(new PhraseController::PercussionTrackInfo());
    const std::vector<uint8> withTracks = SaveImage(tracks);
    const char tag[] = "GcrP";
    EXPECT_NE(std::search(withTracks.begin(), withTracks.end(), tag, tag + 4), withTracks.end());
}

TEST_F(PhraseControllerTest, VersionOneReadsItsOwnLayout)
{
    // Version 1: no length, repeat fields or random state; the phrase-list block always
    // follows the parameters, without a presence byte. random2 starting with 0x00 or 0x80
    // once sent older readers off the rails.
    for (uint64 firstWord : {0x1122334455667700ull, 0x1122334455667780ull, 0x11ull}) {
        SCOPED_TRACE(firstWord);
        std::vector<uint8> image;
        AppendInt32(image, int32(PhraseController::kChunkTag));
        AppendUInt8(image, 1);
        AppendText(image, "Simple Divisions");
        AppendInt32(image, 0x800);
        AppendInt32(image, 4); // quarter notes
        AppendUInt8(image, 0); // no notes
        AppendUInt8(image, 0);
        AppendInt32(image, 1);
        AppendParam(image, "interval", 2.0f);
        AppendUInt64(image, firstWord);
        AppendUInt64(image, 0x99);
        for (int32 i = 0; i < 4; i++)
            AppendInt32(image, 100 + i);
        AppendInt32(image, 42); // note
        AppendInt32(image, 0);  // no definitions
        AppendUInt8(image, 0);  // no percussion tracks
        AppendUInt8(image, 0);
        AppendUInt8(image, 0);
        image.push_back(0);
        image.push_back(0);

        auto target = MakeController("Simple Divisions", {"division"});
        int32 position = 0;
        ASSERT_EQ(LoadImage(image, *target, &position), kOK);
        EXPECT_EQ(position, int32(image.size()));
        EXPECT_EQ(target->defaultLength, 1024);
        EXPECT_EQ(target->length, 0);
        EXPECT_EQ(target->repeatOrder, 33);
        EXPECT_EQ(target->random.s0, PhraseController::kVersion1Seed0);
        EXPECT_EQ(target->random.s1, PhraseController::kVersion1Seed1);
        EXPECT_EQ(target->random2.s0, firstWord);
        EXPECT_EQ(target->listValues[3], 103);
        EXPECT_EQ(target->note, 42);
        EXPECT_EQ(target->params[0].value, 2.0f); // renamed, not swapped: not Probabilistic
    }
}

TEST_F(PhraseControllerTest, OldIntervalKeyOfProbabilisticRhythm)
{
    const struct {
        float stored;
        float expected;
    } cases[] = {{2.0f, 0.0f}, {0.0f, 2.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto old = MakeController("Probabilistic Rhythm", {"interval"});
        old->params[0].value = c.stored;
        const std::vector<uint8> image = SaveImage(*old);
        auto target = MakeController("Probabilistic Rhythm", {"division", "other"});
        ASSERT_EQ(LoadImage(image, *target), kOK);
        EXPECT_EQ(target->params[0].value, c.expected);
        EXPECT_EQ(target->params[1].value, 0.0f);
    }
}

TEST_F(PhraseControllerTest, EmptyPhraseListSavesOneCount)
{
    auto source = MakeController("Phrase Container", {});
    source->flags = kControllerStoresLists;
    source->phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
    source->phraseInstances = std::make_unique<TObjectList<PhraseInstance*>>();
    source->random2 = {1, 2};
    const std::vector<uint8> image = SaveImage(*source);
    auto withoutLists = MakeController("Phrase Container", {});
    withoutLists->flags = kControllerStoresLists;
    withoutLists->random2 = {1, 2};
    withoutLists->random = source->random;
    EXPECT_EQ(image, SaveImage(*withoutLists));
    auto target = MakeController("Phrase Container", {});
    target->phraseDefs = std::make_unique<TObjectList<PhraseDef*>>();
    ASSERT_EQ(LoadImage(image, *target), kOK);
    EXPECT_EQ(target->phraseDefs, nullptr);
    EXPECT_EQ(target->phraseInstances, nullptr);
    EXPECT_EQ(target->listValues[0], -1);
}

TEST_F(PhraseControllerTest, CopyIsIndependentOfItsSource)
{
    auto source = MakeBusyController();
    source->group = 9;
    PhraseController copy;
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.group, 0);
    EXPECT_EQ(SaveImage(copy), SaveImage(*source));
    copy.params[0].value = 0.9f;
    copy.notes->AddEvent(FixedNote(0, 1, 1));
    copy.phraseDefs->ItemAt(0)->name = "changed";
    copy.percussionTracks->ItemAt(0)->controller->name = "x";
    copy.melodySettings->bytes[8] = 0;
    EXPECT_EQ(source->params[0].value, 0.25f);
    EXPECT_TRUE(source->notes->events.IsEmpty());
    EXPECT_EQ(source->phraseDefs->ItemAt(0)->name, "inner");
    EXPECT_EQ(source->percussionTracks->ItemAt(0)->controller->name, "Manual Editing");
    EXPECT_EQ(source->melodySettings->bytes[8], 1);
}

TEST_F(PhraseControllerTest, WindowModeVisitsOverlappingInstancesOnce)
{
    PhraseInstance early;
    early.position = 0;
    early.cachedLength = 512;
    PhraseInstance inside;
    inside.position = 900;
    inside.cachedLength = 512;
    PhraseInstance late;
    late.position = 2048;
    late.cachedLength = 512;
    PhraseInstance beyond;
    beyond.position = 1000; // after the stop: never visited
    TList<PhraseInstance*> list;
    for (PhraseInstance* instance : {&early, &inside, &late, &beyond})
        list.AddItem(instance);
    PhraseRenderWindow window;
    window.instances = &list;
    window.start = 1024;
    window.end = 2048;
    auto controller = MakeController("Expression", {}, RecordApply);
    controller->flags = 2;
    sApplied.clear();
    controller->Apply(window, nullptr);
    EXPECT_EQ(sApplied, std::vector<PhraseInstance*>({&inside}));
    EXPECT_EQ(inside.renderedLength, 512);
    EXPECT_EQ(controller->flags & kControllerApplyMode, 0u);
    sApplied.clear();
    controller->Apply(window, nullptr);
    EXPECT_EQ(sApplied, std::vector<PhraseInstance*>({nullptr}));

    controller->flags = kControllerSkipped | 2;
    sApplied.clear();
    controller->Apply(window, nullptr);
    controller->Apply(&early, nullptr);
    EXPECT_TRUE(sApplied.empty());
}

TEST_F(PhraseControllerTest, UnregisteredControllerIsKeptAsStored)
{
    auto source = MakeBusyController();
    source->name = "Future Rhythm";
    const std::vector<uint8> image = SaveImage(*source);
    PhraseController kept;
    PhraseLoadReport report;
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    ASSERT_EQ(kept.LoadStored(buffer, &report), kOK);
    EXPECT_TRUE(kept.IsStoredOnly());
    EXPECT_EQ(kept.name, "Future Rhythm");
    EXPECT_EQ(kept.apply, nullptr);
    ASSERT_EQ(report.unresolvedNames.Count(), 1);
    EXPECT_EQ(report.unresolvedNames[0], "Future Rhythm");
    EXPECT_EQ(SaveImage(kept), image);
    PhraseController copy(kept);
    EXPECT_EQ(SaveImage(copy), image);
}

TEST_F(PhraseControllerTest, GeneratorChunksNobodyCanMeasureFailCleanly)
{
    const auto source = MakeBusyController();
    const std::vector<uint8> image = SaveImage(*source);
    Registered().measures = false;
    auto target = MakeController("Phrase Container", {"density", "swing"});
    target->params[0].value = 0.5f;
    int32 position = -1;
    EXPECT_EQ(LoadImage(image, *target, &position), kFailed);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(target->params[0].value, 0.5f);
    EXPECT_EQ(target->phraseDefs, nullptr);
}

TEST_F(PhraseControllerTest, BadImagesFailAndLeaveTheControllerAlone)
{
    const std::vector<uint8> good = SaveImage(*MakeBusyController());
    std::vector<uint8> wrongTag = good;
    wrongTag[0] = 'x';
    std::vector<uint8> wrongVersion = good;
    wrongVersion[4] = 4;
    std::vector<uint8> hugeCount;
    AppendInt32(hugeCount, int32(PhraseController::kChunkTag));
    AppendUInt8(hugeCount, 3);
    AppendText(hugeCount, "x");
    for (int32 i = 0; i < 3; i++)
        AppendInt32(hugeCount, 0); // flags, defaultLength, length
    AppendUInt8(hugeCount, 0);
    AppendInt32(hugeCount, 0);
    AppendInt32(hugeCount, 33);
    AppendUInt64(hugeCount, 1);
    AppendUInt64(hugeCount, 2);
    AppendUInt8(hugeCount, 0); // no notes
    AppendUInt8(hugeCount, 0);
    AppendInt32(hugeCount, 0x7FFFFFFF); // parameters
    for (const std::vector<uint8>& image : {wrongTag, wrongVersion, hugeCount}) {
        auto target = MakeController("Phrase Container", {"density"});
        target->params[0].value = 0.5f;
        int32 position = -1;
        EXPECT_EQ(LoadImage(image, *target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target->params[0].value, 0.5f);
    }
    // Every truncation either fails leaving the controller alone, or reads zeros for what
    // is missing; none reads past the end.
    for (size_t size = 0; size < good.size(); size++) {
        const std::vector<uint8> cut(good.begin(), good.begin() + long(size));
        auto target = MakeController("Phrase Container", {"density", "swing"});
        target->flags = kControllerStoresLists;
        target->params[1].value = 7.0f;
        if (LoadImage(cut, *target) != kOK) {
            EXPECT_EQ(target->params[1].value, 7.0f);
            EXPECT_EQ(target->phraseDefs, nullptr);
        }
    }
}

TEST_F(PhraseControllerTest, NestingIsBounded)
{
    const auto nested = [](int32 depth) {
        auto top = std::make_unique<PhraseController>();
        PhraseController* at = top.get();
        for (int32 i = 0; i < depth; i++) {
            at->phraseDef = std::make_unique<PhraseDef>();
            at->phraseDef->flags = kDefGenerated;
            at->phraseDef->name = "Dummy";
            at->phraseDef->generator = std::make_unique<PhraseController>();
            at = at->phraseDef->generator.get();
        }
        return SaveImage(*top);
    };
    PhraseController shallow;
    EXPECT_EQ(LoadImage(nested(8), shallow), kOK);
    PhraseController deep;
    EXPECT_EQ(LoadImage(nested(kMaxChunkNesting), deep), kFailed);
    EXPECT_EQ(deep.phraseDef, nullptr);
}

TEST_F(PhraseControllerTest, ParametersAndEnvelopes)
{
    auto controller = MakeController("x", {"a", "b"});
    controller->SetParamValue("b", 0.5f);
    controller->SetParamValue("missing", 1.0f);
    EXPECT_EQ(controller->params[1].value, 0.5f);
    controller->params[0].envelope.SetPoint(0, 1.0f);
    controller->ClearParamEnvelope(-3);
    EXPECT_EQ(controller->params[0].envelope.CountPoints(), 0);
    controller->ClearParamEnvelope(5);
    for (int32 i = 0; i < 40; i++)
        controller->AddParam();
    EXPECT_EQ(controller->params.Count(), 42);
    EXPECT_EQ(controller->params[1].key, "b");
}

TEST_F(PhraseControllerTest, VersionTwoAndTheLegacyTag)
{
    // Version 2 under the old tag "prtc": every field of version 3 up to the parameters,
    // then no phrase-list block at all.
    std::vector<uint8> image;
    AppendInt32(image, int32(PhraseController::kLegacyChunkTag));
    AppendUInt8(image, 2);
    AppendText(image, "Retro Rhythm");
    AppendInt32(image, 0);
    AppendInt32(image, 512);  // defaultLength
    AppendInt32(image, 1024); // length
    AppendUInt8(image, 1);
    AppendInt32(image, 7);
    AppendInt32(image, 0x21);
    AppendUInt64(image, 5);
    AppendUInt64(image, 6);
    AppendUInt8(image, 0);
    AppendUInt8(image, 0);
    AppendInt32(image, 0);
    AppendUInt8(image, 0); // percussion tracks
    AppendUInt8(image, 0);
    AppendUInt8(image, 0);
    auto target = MakeController("Retro Rhythm", {});
    target->flags = kControllerStoresLists;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, *target, &position), kOK);
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(target->defaultLength, 512);
    EXPECT_EQ(target->length, 1024);
    EXPECT_EQ(target->stretchToLength, 1);
    EXPECT_EQ(target->repeatVariations, 7);
    EXPECT_EQ(target->random, (rnd_context{5, 6}));
    EXPECT_EQ(target->listValues[0], -1);
    EXPECT_EQ(target->flags, kControllerStoresLists); // kept: not a stored bit
}
