// Phrase note events: defaults, copying with the lane rule, pitch texts, the event-array
// helpers, velocity scaling and the 'PhNo' chunk.
#include "phrase/PhraseNoteEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/NoteNames.h"
#include "music/Scale.h"
#include "phrase/ControllerLane.h"
#include "tests/phrase/ChunkImages.h"

using namespace phrase_test;

namespace {

// A stand-in lane list: the event code only ever holds it through the hooks.
struct FakeLanes {
    // The first hook answers with this flag, so a test can turn a list from one that copies and
    // saves carry along into one that they drop.
    bool hasPoints = false;
    // Passes through copy, save and load unchanged, which lets a test tell whose list has arrived.
    int32 payload = 0;
};

// File-wide because the hook lambdas capture nothing and so have no object in which to keep a
// count.
int32 sReleased = 0;
int32 sLanesDeleted = 0;

// Changes the pointer type and nothing else: no CCEnvelopeList stands behind the result, so
// calling one of its members would be undefined. Such a pointer may be stored in an event,
// compared, and cast back.
CCEnvelopeList* AsLanes(FakeLanes* lanes)
{
    return reinterpret_cast<CCEnvelopeList*>(lanes);
}

const FakeLanes* FromLanes(const CCEnvelopeList* lanes)
{
    return reinterpret_cast<const FakeLanes*>(lanes);
}

// The entries are positional: has points, copy, release a list, delete a single lane, write, read.
// The table has static lifetime, so the address given to ScopedLaneHooks cannot dangle.
const PhraseNoteLaneHooks kFakeHooks = {
    [](const CCEnvelopeList* lanes) { return FromLanes(lanes)->hasPoints; },
    [](const CCEnvelopeList* lanes) { return AsLanes(new FakeLanes(*FromLanes(lanes))); },
    [](CCEnvelopeList* lanes) {
        sReleased++;
        // Cast back first, since the object was allocated as a FakeLanes and must be deleted as
        // one.
        delete reinterpret_cast<FakeLanes*>(lanes);
    },
    [](CCEnvelope* lane) {
        // Counted apart from the lists, so that a test can see the event's two owned pointers
        // being released independently.
        sLanesDeleted++;
        delete reinterpret_cast<FakeLanes*>(lane);
    },
    [](const CCEnvelopeList* lanes, PBuffer& buffer) {
        // Tag and payload make 8 bytes, the amount by which the saved chunk grows in the lane test
        // below.
        buffer.AddUInt32('MCCs');
        buffer.AddInt32(FromLanes(lanes)->payload);
    },
    [](PBuffer& buffer) -> CCEnvelopeList* {
        // The length test comes first and short-circuits, so neither read can run past the end. A
        // null result tells the event reader that the list is bad.
        if (buffer.BytesLeft() < 8 || buffer.ReadUInt32() != 'MCCs')
            return nullptr;
        FakeLanes* lanes = new FakeLanes;
        // The flag is not among the written bytes. A list is saved only when it has points, so a
        // loaded one must have them too, or the next copy or save would drop it.
        lanes->hasPoints = true;
        lanes->payload = buffer.ReadInt32();
        return AsLanes(lanes);
    },
};

// Serves one test with other hooks and puts back what served before: the lane code's own
// hooks, when another test of the program has registered them.
class ScopedLaneHooks {
public:
    // The member initializer runs before the body, so the hooks in use are noted before they are
    // replaced. Doing it in the body after the call would note the new ones.
    explicit ScopedLaneHooks(const PhraseNoteLaneHooks* hooks)
        : fPrevious(PhraseNoteLaneHooksInUse())
    {
        SetPhraseNoteLaneHooks(hooks);
    }
    ~ScopedLaneHooks() { SetPhraseNoteLaneHooks(fPrevious); }
    // A copy would put the earlier hooks back a second time, possibly while a later scope still
    // relies on its own.
    ScopedLaneHooks(const ScopedLaneHooks&) = delete;
    ScopedLaneHooks& operator=(const ScopedLaneHooks&) = delete;

private:
    // Borrowed: it is registered again at the end and not deleted.
    const PhraseNoteLaneHooks* fPrevious;
};

// The hooks are a member of the fixture, so they are in force before the test body starts and are
// taken back after its local events are destroyed. Lists made with the fake type are therefore
// also released by the fake hooks.
class PhraseNoteEventLaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counters outlive a single test, and the tests compare them with absolute numbers
        // such as 1 and 2.
        sReleased = 0;
        sLanesDeleted = 0;
    }
    const ScopedLaneHooks fHooks{&kFakeHooks};
};

// An event with every saved field away from its default.
PhraseNoteEvent MakeBusyEvent()
{
    // Holds no lanes, so its chunk has the fixed size; tests that need a lane list attach one or
    // append its bytes. The factor 0.75 is exact in binary, so it can be compared with plain
    // equality after a round trip.
    PhraseNoteEvent event;
    event.position = 1536;
    event.timingOffset = -12;
    event.length = 333;
    event.velocityFactor = 0.75f;
    event.flags = kNoteScaleDegreeMode | kNoteSelected | kNoteLocked;
    event.pitch = 67;
    event.enteredPitch = 65;
    event.noteIndex = -3;
    event.scaleSteps = 2;
    event.semitones = -1;
    event.octave = -2;
    // Above 127 and so not a plain MIDI velocity: as a stored byte it must come back as 253, not
    // as the 76 it stands for when scaled.
    event.velocity = 253;
    event.SetStartMessage1Word(0x24507F01);
    event.SetStartMessage2Word(0xFFFF4010);
    event.aux1 = 11;
    event.aux2 = -22;
    event.aux3 = 33;
    event.aux4 = 0x7FFFFFFF;
    return event;
}

// Compares what the chunk holds. Lanes, harmony class, degree, accidental and guitar position are
// left out, so a test that cares about them has to check them itself. EXPECT rather than ASSERT
// lets one run report all differing fields.
void ExpectSameSavedFields(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.timingOffset, b.timingOffset);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.velocityFactor, b.velocityFactor);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.enteredPitch, b.enteredPitch);
    EXPECT_EQ(a.noteIndex, b.noteIndex);
    EXPECT_EQ(a.scaleSteps, b.scaleSteps);
    EXPECT_EQ(a.semitones, b.semitones);
    EXPECT_EQ(a.octave, b.octave);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.StartMessage1Word(), b.StartMessage1Word());
    EXPECT_EQ(a.StartMessage2Word(), b.StartMessage2Word());
    EXPECT_EQ(a.aux1, b.aux1);
    EXPECT_EQ(a.aux2, b.aux2);
    EXPECT_EQ(a.aux3, b.aux3);
    EXPECT_EQ(a.aux4, b.aux4);
}

// Writes in the machine's byte order; memcpy is used because the offset need not be aligned. There
// is no range check: offset + 4 must lie within the image.
void PutInt32(std::vector<uint8>& image, size_t offset, int32 value)
{
    std::memcpy(image.data() + offset, &value, 4);
}

} // namespace

TEST(PhraseNoteEventTest, DefaultsMatchTheRecord)
{
    PhraseNoteEvent event;
    EXPECT_EQ(event.position, 0);
    EXPECT_EQ(event.length, 0);
    EXPECT_EQ(event.velocityFactor, 1.0f);
    EXPECT_EQ(event.flags, 0u);
    // 255 is not a MIDI velocity but a symbol that ScaleVelocityByte reads as 127.
    EXPECT_EQ(event.velocity, 255);
    EXPECT_EQ(event.StartMessage1Word(), 0xFFFFFFFFu);
    EXPECT_EQ(event.StartMessage2Word(), 0xFFFFFFFFu);
    EXPECT_EQ(event.GuitarPositionWord(), 0x00FFFFFFu);
    EXPECT_EQ(event.lanes, nullptr);
    EXPECT_EQ(event.lane, nullptr);
    EXPECT_FALSE(event.IsFree());

    // Starting from an event with other values shows that SetDefaults resets each saved field and
    // does not rely on a freshly built object.
    PhraseNoteEvent busy = MakeBusyEvent();
    busy.SetDefaults();
    ExpectSameSavedFields(busy, PhraseNoteEvent());
}

// The relation is not an equality: an event with flag 0x8, or with no mode at all, does not match
// even an identical one. Chord and degree notes compare index and offsets, while a fixed pitch
// compares its index alone, so 60 with three scale steps still matches 60 without.
TEST(PhraseNoteEventTest, HasSamePitchFollowsThisEventsMode)
{
    const auto make = [](uint32 flags, int8 index, int8 steps = 0, int8 semis = 0, int8 oct = 0) {
        PhraseNoteEvent event;
        event.flags = flags;
        event.noteIndex = index;
        event.scaleSteps = steps;
        event.semitones = semis;
        event.octave = oct;
        return event;
    };
    // The flags are raw bits, which ties the cases to the stored values: giving a mode constant
    // another bit would fail here although the names still compile.
    const struct {
        const char* name;
        PhraseNoteEvent a;
        PhraseNoteEvent b;
        bool expected;
    } cases[] = {
        {"chord notes alike", make(0x201, 2), make(0x1, 2), true},
        {"chord octave differs", make(0x1, 2, 0, 0, 1), make(0x1, 2), false},
        {"chord against degree", make(0x1, 2), make(0x2, 2), false},
        {"degrees alike", make(0x2, 4, 1, -1), make(0x2, 4, 1, -1), true},
        {"degree steps differ", make(0x2, 4, 1), make(0x2, 4, 2), false},
        {"bass alike", make(0x80, -1), make(0x80, -1), true},
        {"fixed ignores offsets", make(0x4000, 60, 3), make(0x4010, 60), true},
        {"fixed against chord", make(0x4000, 60), make(0x1, 60), false},
        {"absolute never matches", make(0x8, 60), make(0x8, 60), false},
        {"no mode never matches", make(0, 0), make(0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.HasSamePitch(c.b), c.expected);
    }
}

// With null chord and scale the text comes from the numbers alone. Flag 0x200 makes negative
// indexes count from the top, so -1 gives "#TOP" and -2 "#TOP-1"; without it -2 stays "#-2".
// Indexes 0 to 11 print one higher, but 12 prints as "#+12".
TEST(PhraseNoteEventTest, PitchTextWithoutChordOrScale)
{
    // Scale steps follow as Roman numerals, at least up to 23; the cases at 30 and -24 use digits
    // and the word "Steps". Semitones come after the steps, as in "#1+I+3 semi".
    const struct {
        uint32 flags;
        int8 index;
        int8 steps;
        int8 semitones;
        int8 octave;
        const char* expected;
    } cases[] = {
        {0x201, -1, 0, 0, 0, "#TOP"},
        {0x201, -2, 0, 0, 0, "#TOP-1"},
        {0x201, 0, 0, 0, 0, "#1"},
        {0x1, 11, 0, 0, 0, "#12"},
        {0x1, 12, 0, 0, 0, "#+12"},
        {0x1, -2, 0, 0, 0, "#-2"},
        {0x0, 1, 0, 0, 0, "#2"}, // no mode reads as a chord note
        {0x8, 60, 0, 0, 0, "Semitone(60)"},
        {0x80, -1, 0, 0, 0, "Bass"},
        {0x2, 0, 0, 0, 0, "Error"}, // a degree without a scale
        {0x1, 0, -3, 0, 0, "#1-III"},
        {0x1, 0, 2, 0, 0, "#1+II"},
        {0x1, 0, 23, 0, 0, "#1+XXIII"},
        {0x1, 0, 30, 0, 0, "#1+30 Steps"},
        {0x1, 0, -24, 0, 0, "#1-24 Steps"},
        {0x1, 0, 0, -2, 0, "#1-2 semi"},
        {0x1, 0, 1, 3, 0, "#1+I+3 semi"},
        {0x1, 0, 0, 0, 2, "#1"}, // the octave is not part of the text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PhraseNoteEvent event;
        event.flags = c.flags;
        event.noteIndex = c.index;
        event.scaleSteps = c.steps;
        event.semitones = c.semitones;
        event.octave = c.octave;
        // The returned text is a temporary, so its character pointer is valid only within this
        // statement.
        EXPECT_STREQ(event.GetPitchText(nullptr, nullptr).String(), c.expected);
    }
}

// The notes 57, 60 and 64 lie 0, 3 and 7 semitones above the first, which gives 1, ♭3 and 5.
// Indexes outside the chord wrap around its three notes: 3 is "1" again, 4 is "♭3", and -1 is "5"
// with or without flag 0x200.
TEST(PhraseNoteEventTest, PitchTextNamesChordTonesByInterval)
{
    BasicChord minor;
    minor.fName = "Minor";
    minor.fNoteCount = 3;
    minor.fResolvedCount = 3;
    minor.fResolvedNotes[0] = 57;
    minor.fResolvedNotes[1] = 60;
    minor.fResolvedNotes[2] = 64;
    const struct {
        uint32 flags;
        int8 index;
        const char* expected;
    } cases[] = {
        {0x1, 0, "1"},    {0x1, 1, "♭3"},   {0x1, 2, "5"},  {0x1, 3, "1"},
        {0x201, -1, "5"}, {0x201, -3, "1"}, {0x1, -1, "5"}, {0x0, 4, "♭3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PhraseNoteEvent event;
        event.flags = c.flags;
        event.noteIndex = c.index;
        EXPECT_STREQ(event.GetPitchText(nullptr, &minor).String(), c.expected);
    }

    // A chord without resolved notes is named by index, as with no chord.
    BasicChord unresolved = minor;
    // Only the resolved count is cleared; fNoteCount stays 3 and the old notes remain in the
    // array. The text must go by the resolved count, or it would name stale notes.
    unresolved.fResolvedCount = 0;
    PhraseNoteEvent event;
    event.flags = kNoteChordMode;
    event.noteIndex = 1;
    EXPECT_STREQ(event.GetPitchText(nullptr, &unresolved).String(), "#2");
}

// A degree index folds into the seven notes of the scale with a result that is never negative: -1
// and -8 both give 6, and 127 gives 127 - 126 = 1. The plain C++ remainder of -8 by 7 would be -1,
// so negative indexes need a correction.
TEST(PhraseNoteEventTest, PitchTextOfDegreesAndFixedPitches)
{
    Scale major;
    major.InitFromName("Major");
    const struct {
        int8 index;
        int32 degree;
    } cases[] = {{0, 0}, {4, 4}, {7, 0}, {-1, 6}, {-8, 6}, {127, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PhraseNoteEvent event;
        event.flags = kNoteScaleDegreeMode;
        event.noteIndex = c.index;
        EXPECT_STREQ(event.GetPitchText(&major, nullptr).String(),
                     FormatScaleDegree(c.degree, 0).String());
    }

    PhraseNoteEvent fixed;
    fixed.flags = kNoteFixedPitch;
    fixed.noteIndex = 62;
    // Differs from the index on purpose: when both are usable, the computed pitch 64 is named and
    // not the entered 62.
    fixed.pitch = 64;
    EXPECT_STREQ(fixed.GetPitchText(&major, nullptr).String(),
                 GetNoteNameWithOctave(64, &major, true).String());
    // A pitch not computed yet names the entered note, never an index from -1000.
    fixed.pitch = kNoPitch;
    EXPECT_STREQ(fixed.GetPitchText(nullptr, nullptr).String(),
                 GetNoteNameWithOctave(62, nullptr, true).String());
    // Now neither the pitch nor the index is a usable note number, so no name is left to fall back
    // on.
    fixed.noteIndex = -5;
    EXPECT_STREQ(fixed.GetPitchText(nullptr, nullptr).String(), "Error");
}

// Bytes above 127 are symbols, resolved before scaling: 253 is 76, 254 is 100 and 255 is 127. The
// product is then held to 1..127, so 64 x 0.5 gives 32 and 255 x 1.5 gives 127. The floor is 1
// because a MIDI note-on with velocity 0 means note-off. NaN fails every ordered comparison and so
// needs a path that ends at 1.
TEST(PhraseNoteEventTest, ScaleVelocityByteStaysAMidiVelocity)
{
    const struct {
        uint8 velocity;
        float factor;
        uint8 expected;
    } cases[] = {
        {100, 1.0f, 100},
        {64, 0.5f, 32},
        {255, 1.0f, 127},
        {253, 1.0f, 76},
        {254, 1.0f, 100},
        {100, 2.0f, 127},
        {255, 1.5f, 127},
        {127, 1.0001f, 127},
        {64, 0.0f, 1},
        {64, -1.0f, 1},
        {64, std::numeric_limits<float>::quiet_NaN(), 1},
        {64, std::numeric_limits<float>::infinity(), 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.velocity) << " x " << c.factor);
        EXPECT_EQ(ScaleVelocityByte(c.velocity, c.factor), c.expected);
    }
    EXPECT_EQ(ClampMidiDataByte(300), 127);
    // A plain data byte may be 0, unlike a scaled velocity, whose floor is 1.
    EXPECT_EQ(ClampMidiDataByte(-5), 0);
    // The two pitch markers lie outside 0..127, so the range test alone keeps them from being
    // played as notes.
    EXPECT_FALSE(IsMidiPitch(kNoPitch));
    EXPECT_FALSE(IsMidiPitch(kCutPitch));
    EXPECT_TRUE(IsMidiPitch(127));
}

TEST(PhraseNoteEventTest, EventArraysKeepOrderAndStorageRules)
{
    TArray<PhraseNoteEvent> events;
    // The returned reference is used at once, because a later addition may move the storage.
    for (int32 i = 0; i < 4; i++)
        AddDefaultEvent(events).position = i * 100;
    PhraseNoteEvent inserted;
    inserted.position = 150;
    // The second argument is the index to insert before: the events from index 2 on move up by one
    // and keep their order.
    events.Add(inserted, 2);
    ASSERT_EQ(events.Count(), 5);
    const int32 expected[] = {0, 100, 150, 200, 300};
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(events[i].position, expected[i]);

    SwapEvents(events, 0, 4);
    EXPECT_EQ(events[0].position, 300);
    EXPECT_EQ(events[4].position, 0);
    SwapEvents(events, 0, 5); // out of range: nothing
    SwapEvents(events, -1, 2);
    SwapEvents(events, 3, 3);
    EXPECT_EQ(events[0].position, 300);
    EXPECT_EQ(events[3].position, 200);

    // SetCapacity keeps a small store when shrinking and replaces a large one.
    TArray<PhraseNoteEvent> small;
    small.SetCapacity(100);
    const PhraseNoteEvent* smallStore = small.Data();
    small.SetCapacity(50);
    EXPECT_EQ(small.Data(), smallStore);
    EXPECT_EQ(small.Capacity(), 100);
    TArray<PhraseNoteEvent> large;
    large.SetCapacity(200);
    large.SetCapacity(50);
    EXPECT_EQ(large.Capacity(), 50);

    // Growth from 1024 goes to 2560.
    TArray<PhraseNoteEvent> grown;
    grown.SetGrowth(1024);
    grown.Reserve(1024);
    // The 1025th event is the one that exceeds the reserved 1024 and forces the growth.
    for (int32 i = 0; i < 1025; i++)
        AddDefaultEvent(grown);
    EXPECT_EQ(grown.Capacity(), 2560);

    TArray<PhraseNoteEvent> copy = events;
    ASSERT_EQ(copy.Count(), 5);
    EXPECT_EQ(copy[1].position, 100);
}

// A copy takes a list only if it has points and does not take the single lane pointer, while a
// move takes both whatever they hold. The counters then show that each owned object is released
// once.
TEST_F(PhraseNoteEventLaneTest, CopyKeepsOnlyLaneListsWithPoints)
{
    PhraseNoteEvent empty;
    // Allocated with new because the event owns the list and releases it through a hook that calls
    // delete.
    empty.lanes = AsLanes(new FakeLanes{false, 1});
    empty.lane = reinterpret_cast<CCEnvelope*>(new FakeLanes);
    PhraseNoteEvent copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.lanes, nullptr);
    EXPECT_EQ(copyOfEmpty.lane, nullptr);
    EXPECT_FALSE(empty.HasLanePoints());

    PhraseNoteEvent withPoints;
    withPoints.lanes = AsLanes(new FakeLanes{true, 7});
    PhraseNoteEvent copy;
    copy = withPoints;
    ASSERT_NE(copy.lanes, nullptr);
    // A shared pointer value would be released twice, once by each event.
    EXPECT_NE(copy.lanes, withPoints.lanes);
    EXPECT_EQ(FromLanes(copy.lanes)->payload, 7);

    // Assigning over an event releases what it owned; moving hands both pointers over.
    copy = empty;
    EXPECT_EQ(sReleased, 1);
    EXPECT_EQ(copy.lanes, nullptr);
    PhraseNoteEvent moved(std::move(empty));
    EXPECT_NE(moved.lanes, nullptr);
    EXPECT_NE(moved.lane, nullptr);
    EXPECT_EQ(empty.lanes, nullptr);
    // Clears the pointers as well as releasing them, so the destructor at the end of the test
    // finds nothing to release again.
    moved.Destroy();
    EXPECT_EQ(sReleased, 2);
    EXPECT_EQ(sLanesDeleted, 1);
    EXPECT_EQ(moved.lanes, nullptr);
}

TEST_F(PhraseNoteEventLaneTest, LaneListsTravelWithTheChunkOnlyWithPoints)
{
    PhraseNoteEvent event = MakeBusyEvent();
    event.lanes = AsLanes(new FakeLanes{false, 5});
    // A list without points is saved as if there were none: the chunk keeps its fixed size.
    EXPECT_EQ(SaveImage(event).size(), size_t(PhraseNoteEvent::kChunkSizeWithoutLanes));

    reinterpret_cast<FakeLanes*>(event.lanes)->hasPoints = true;
    const std::vector<uint8> image = SaveImage(event);
    ASSERT_EQ(image.size(), size_t(PhraseNoteEvent::kChunkSizeWithoutLanes + 8));
    // Byte 80 says whether a lane list follows the fixed part of 82 bytes.
    EXPECT_EQ(image[80], 1);

    PhraseNoteEvent loaded;
    ASSERT_EQ(LoadImage(image, loaded), kOK);
    ExpectSameSavedFields(loaded, event);
    ASSERT_NE(loaded.lanes, nullptr);
    EXPECT_EQ(FromLanes(loaded.lanes)->payload, 5);

    // Loading over an event with lanes releases the old list.
    const int32 releasedBefore = sReleased;
    ASSERT_EQ(LoadImage(SaveImage(PhraseNoteEvent()), loaded), kOK);
    EXPECT_EQ(sReleased, releasedBefore + 1);
    EXPECT_EQ(loaded.lanes, nullptr);
}

// Pins the layout by offset. The tag 'PhNo' is written as a 32-bit number, low byte first, and so
// reads "oNhP" in memory. The fixed part ends with the lane flag at 80 and one more byte at 81.
TEST(PhraseNoteEventTest, DefaultEventChunkBytes)
{
    const std::vector<uint8> image = SaveImage(PhraseNoteEvent());
    ASSERT_EQ(image.size(), 82u);
    EXPECT_EQ(std::memcmp(image.data(), "oNhP", 4), 0);
    int32 version = 0;
    int32 velocity = 0;
    float factor = 0.0f;
    int32 startMessage = 0;
    std::memcpy(&version, image.data() + 4, 4);
    std::memcpy(&velocity, image.data() + 28, 4);
    std::memcpy(&factor, image.data() + 32, 4);
    std::memcpy(&startMessage, image.data() + 68, 4);
    EXPECT_EQ(version, 1);
    // The velocity byte 255 is widened with its sign and stored as -1; loading takes it back to
    // 255.
    EXPECT_EQ(velocity, -1);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(startMessage, -1);
    EXPECT_EQ(image[80], 0);
    EXPECT_EQ(image[81], 0);

    // The target starts with other values, so a field that the reader skipped would show up in the
    // comparison.
    PhraseNoteEvent loaded = MakeBusyEvent();
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(position, 82);
    EXPECT_EQ(loaded.velocity, 255);
    ExpectSameSavedFields(loaded, PhraseNoteEvent());
}

TEST(PhraseNoteEventTest, ChunkRoundTripKeepsWhatItDoesNotHold)
{
    const PhraseNoteEvent original = MakeBusyEvent();
    PhraseNoteEvent loaded;
    // These fields are not in the chunk, so loading leaves them as they were. Whoever reuses an
    // event for another note has to reset them separately.
    loaded.harmonyClass = 2;
    loaded.degree = 5;
    loaded.accidental = 255;
    loaded.guitarPosition[0] = 3;
    loaded.guitarPosition[1] = 7;
    ASSERT_EQ(LoadImage(SaveImage(original), loaded), kOK);
    ExpectSameSavedFields(loaded, original);
    EXPECT_EQ(loaded.harmonyClass, 2);
    EXPECT_EQ(loaded.degree, 5);
    EXPECT_EQ(loaded.accidental, 255);
    EXPECT_EQ(loaded.guitarPosition[0], 3);
    EXPECT_EQ(loaded.guitarPosition[1], 7);
    EXPECT_EQ(loaded.lanes, nullptr);
}

// A chunk with lanes read before the lane code registered its hooks is refused, not read
// without its lanes (which the next save would lose); with the hooks it loads whole.
TEST(PhraseNoteEventTest, WithoutLaneHooksAChunkWithLanesIsRefused)
{
    // Restores the earlier hooks at the end even though the body registers others. It is declared
    // first and so destroyed last: the loaded event below releases its list while the hooks that
    // made it are still in use.
    const ScopedLaneHooks fallback(nullptr);
    std::vector<uint8> image = SaveImage(MakeBusyEvent());
    // The busy event has no lanes, so the flag is set by hand and the list is appended where the
    // reader expects it, at byte 82.
    image[80] = 1;
    // "sCCM" with two lanes: one of two points, one empty.
    AppendInt32(image, 'MCCs');
    AppendInt32(image, 1);
    AppendInt32(image, 2);
    const int32 pointCounts[] = {2, 0};
    for (const int32 points : pointCounts) {
        AppendInt32(image, 'Mcrv');
        AppendInt32(image, 1);
        AppendInt32(image, 0x01100007);
        AppendInt32(image, 0);
        AppendInt32(image, 100);
        AppendInt32(image, points);
        // After six words, a lane holds 13 bytes for each point and 2 closing bytes: 24 + 26 + 2 =
        // 52 for two points, 26 for none. With the 12 bytes of list header the chunk ends at 82 +
        // 12 + 78 = 172.
        image.resize(image.size() + size_t(points) * 13 + 2, 0);
    }
    const size_t chunkEnd = image.size();
    image.push_back(0xAB); // the next chunk's first byte

    SetPhraseNoteLaneHooks(nullptr);
    PhraseNoteEvent target;
    target.position = 42;
    int32 position = -1;
    // A status of its own, apart from kFailed: the bytes are good and the same image loads further
    // down.
    EXPECT_EQ(LoadImage(image, target, &position), PhraseNoteEvent::kNoLaneHooks);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(target.position, 42);
    EXPECT_EQ(target.lanes, nullptr);

    RegisterControllerLaneHooks();
    PhraseNoteEvent loaded;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(size_t(position), chunkEnd);
    ASSERT_NE(loaded.lanes, nullptr);
    // The lane without points counts too; loading does not drop it.
    EXPECT_EQ(loaded.lanes->CountLanes(), 2);
    ExpectSameSavedFields(loaded, MakeBusyEvent());
}

TEST(PhraseNoteEventTest, BadChunksFailAndLeaveTheEventUntouched)
{
    // Without hooks the flagged images would end in kNoLaneHooks before their damage was looked
    // at.
    RegisterControllerLaneHooks(); // the damaged lane lists reach the lane reader
    const std::vector<uint8> good = SaveImage(MakeBusyEvent());
    // Works on a fresh copy of the good image, so the cases do not influence one another. An empty
    // word list leaves the flag set with nothing after it.
    const auto withLanes = [&](std::vector<int32> words) {
        std::vector<uint8> image = good;
        image[80] = 1;
        for (const int32 word : words)
            AppendInt32(image, word);
        return image;
    };
    const auto patched = [&](size_t offset, int32 value) {
        std::vector<uint8> image = good;
        PutInt32(image, offset, value);
        return image;
    };
    // The huge counts must be checked against the bytes left before memory is taken for them: a
    // million points of 13 bytes would need 13,000,000 bytes. Negative counts must fail too, not
    // pass as an empty list.
    const struct {
        const char* name;
        std::vector<uint8> image;
    } cases[] = {
        {"empty", {}},
        {"wrong tag", patched(0, 'PhNO')},
        {"version 2", patched(4, 2)},
        {"version 0", patched(4, 0)},
        {"lane flag without a list", withLanes({})},
        {"lane list with a wrong tag", withLanes({'MCCS', 1, 0})},
        {"lane list of version 2", withLanes({'MCCs', 2, 0})},
        {"lane count beyond the bytes", withLanes({'MCCs', 1, 0x7FFFFFFF})},
        {"negative lane count", withLanes({'MCCs', 1, -1})},
        {"lane with a wrong tag", withLanes({'MCCs', 1, 1, 'Mcrw', 1, 0, 0, 100, 0, 0})},
        {"point count beyond the bytes",
         withLanes({'MCCs', 1, 1, 'Mcrv', 1, 0, 0, 100, 1000000, 0})},
        {"negative point count", withLanes({'MCCs', 1, 1, 'Mcrv', 1, 0, 0, 100, -3, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteEvent target;
        target.position = 42;
        target.velocity = 17;
        // Starts at -1, so the 0 expected below proves that the position was reported and lies at
        // the chunk's start.
        int32 position = -1;
        EXPECT_EQ(LoadImage(c.image, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.position, 42);
        EXPECT_EQ(target.velocity, 17);
    }
}

TEST(PhraseNoteEventTest, EveryTruncationFails)
{
    RegisterControllerLaneHooks();
    std::vector<uint8> image = SaveImage(MakeBusyEvent());
    image[80] = 1;
    AppendInt32(image, 'MCCs');
    AppendInt32(image, 1);
    AppendInt32(image, 1);
    AppendInt32(image, 'Mcrv');
    AppendInt32(image, 1);
    AppendInt32(image, 0);
    AppendInt32(image, 0);
    AppendInt32(image, 100);
    AppendInt32(image, 1);
    // One point of 13 bytes and the 2 closing bytes complete an image of 82 + 12 + 24 + 15 = 133
    // bytes.
    image.resize(image.size() + 13 + 2, 0);
    {
        // The uncut image has to load, or the failures below might come from a malformed image and
        // not from the cut.
        PhraseNoteEvent whole;
        ASSERT_EQ(LoadImage(image, whole), kOK);
    }
    // Among the cuts is 82 bytes, where the fixed part is complete and only the announced lane
    // list is absent.
    for (size_t size = 0; size < image.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(image.begin(), image.begin() + std::ptrdiff_t(size));
        PhraseNoteEvent target;
        target.aux1 = 99;
        int32 position = -1;
        EXPECT_EQ(LoadImage(cut, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.aux1, 99);
        EXPECT_EQ(target.position, 0);
    }
}
