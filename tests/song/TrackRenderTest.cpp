// Track rendering, note routing rules, event windows and rendered notes, on real songs with
// plain (not generated) instances whose notes carry fixed pitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"
#include "tests/song/SongChords.h"

namespace {

// Positions and lengths are in ticks, and a position counts from the start of the instance: a note
// at 0 in an instance placed at 1024 sounds at 1024.
struct PlainNote {
    int32 position;
    int32 length;
    int32 pitch;
};

// Sets noteIndex and pitch to the same value, so the note reads as one fixed pitch whichever field
// is used. The pitch must fit an int8, which 0 to 127 does. The velocity stays at whatever
// AddDefaultEvent gives.
void AddPlainNote(PhraseInstance& instance, const PlainNote& plain)
{
    PhraseNoteEvent& event = AddDefaultEvent(instance.definition.notes.events);
    event.position = plain.position;
    event.length = plain.length;
    event.flags = kNoteFixedPitch;
    event.noteIndex = int8(plain.pitch);
    event.pitch = int16(plain.pitch);
}

// A song with a structure of the given length and no tracks yet. Host tempo and signature live
// outside the song, so the constructor sets both to 0 first; a test that wants a host tempo must
// set it after building this object.
class RenderSong {
public:
    explicit RenderSong(int32 length = 8192)
    {
        SetHostTempo(0.0f);
        SetHostSignature(0);
        song.ResetStructure(length, nullptr);
    }

    Track* AddTrack(int32 kind = kTrackMIDI)
    {
        auto* track = new Track(0, nullptr, &song, false);
        track->kind = kind;
        song.AddTrack(track);
        return track;
    }

    // Gives the instance, its definition and its note list one common length and fills in the
    // notes before PrepareInstance puts it on the track. It is static, so tests that build their
    // own Song can use it too. A failed EXPECT does not stop it: the pointer comes back either
    // way.
    static PhraseInstance* Place(Track* track, int32 position, int32 length,
                                 std::initializer_list<PlainNote> notes)
    {
        auto* instance = new PhraseInstance();
        instance->cachedLength = length;
        instance->definition.length = length;
        instance->definition.notes.length = length;
        for (const PlainNote& plain : notes)
            AddPlainNote(*instance, plain);
        EXPECT_TRUE(track->PrepareInstance(instance, position));
        return instance;
    }

    Song song;
};

// Free entries stay in the event array, so Count() on the array could be too high; only entries in
// use are counted here.
int32 CountNotes(const PhraseNoteList& notes)
{
    int32 count = 0;
    for (const PhraseNoteEvent& event : notes.events)
        count += event.IsFree() ? 0 : 1;
    return count;
}

std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back(event.pitch);
    }
    return out;
}

// Results of RecordConnection, one slot per key. It must hold four elements before a render,
// because the callback writes by index and does not grow it.
std::vector<int32> sConnection;

// Writes a slot only when its key is found. A slot preset to -1 therefore still reads -1
// afterwards if the context is null or lacks the key, which tells a missing value from a stored 0.
void RecordConnection(PhraseController*, const PhraseApplyTarget&, SongContext* context, uint32)
{
    const int32 keys[] = {'Xnot', 'Xflg', 'Xidx', 'Xofs'};
    for (int32 i = 0; i < 4; i++) {
        int32 value = -1;
        if (context != nullptr && context->FindTimedValue(keys[i], value))
            sConnection[size_t(i)] = value;
    }
}

// The ASSERT leaves only this helper when it fails; the calling test records the failure and
// carries on.
void MakeClean(Track* track)
{
    track->RenderIfNeeded();
    ASSERT_EQ(track->dirty, 0);
}

} // namespace

// With beats of 256 ticks, the dirty range 300..700 grows to 256..768. That takes in the instance
// at 250..260, which crosses 256, and the one starting at 760. The instance ending at 250 and the
// one starting exactly at 768 stay out, so the end of the range is exclusive.
TEST(TrackRenderTest, DirtyRangeIsWidenedToBeats)
{
    RenderSong s;
    Track* track = s.AddTrack();
    PhraseInstance* before = RenderSong::Place(track, 0, 250, {{0, 10, 60}});
    PhraseInstance* touching = RenderSong::Place(track, 250, 10, {{0, 10, 62}});
    PhraseInstance* last = RenderSong::Place(track, 760, 100, {{0, 10, 64}});
    PhraseInstance* after = RenderSong::Place(track, 768, 100, {{0, 10, 65}});
    MakeClean(track);
    // Emptying the rendered notes makes a second render visible: a count of 1 below means the
    // instance was rendered again, 0 that it was passed over.
    for (PhraseInstance* instance : {before, touching, last, after})
        instance->renderedNotes.RemoveAll();
    track->dirty = 1;
    track->dirtyFrom = 300;
    track->dirtyTo = 700;
    track->RenderIfNeeded();
    EXPECT_EQ(CountNotes(before->renderedNotes), 0);
    EXPECT_EQ(CountNotes(touching->renderedNotes), 1);
    EXPECT_EQ(CountNotes(last->renderedNotes), 1);
    EXPECT_EQ(CountNotes(after->renderedNotes), 0);
    EXPECT_EQ(track->dirty, 0);
    // The bounds cover only the two instances rendered in this pass, 62 and 64, and not the 60 and
    // 65 outside the range.
    EXPECT_EQ(track->lowestPitch, 62);
    EXPECT_EQ(track->highestPitch, 64);
}

// Of two notes with the same pitch and start, the shorter one sounds, and with equal lengths the
// second. If the second starts inside the first, the first is cut to end there: 0..200 against a
// start at 100 leaves a length of 100.
TEST(TrackRenderTest, SamePitchCleanup)
{
    const struct {
        const char* name;
        PlainNote a, b;
        int32 pitchA, pitchB, lengthA;
    } cases[] = {
        {"longer silenced", {0, 100, 60}, {0, 200, 60}, 60, kNoPitch, 100},
        {"equal: first silenced", {0, 100, 60}, {0, 100, 60}, kNoPitch, 60, 100},
        {"overlap cut", {0, 200, 60}, {100, 200, 60}, 60, 60, 100},
        {"other pitch kept", {0, 200, 60}, {100, 200, 61}, 60, 61, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSong s;
        Track* track = s.AddTrack();
        PhraseInstance* instance = RenderSong::Place(track, 0, 1024, {c.a, c.b});
        track->RenderIfNeeded();
        const auto& events = instance->renderedNotes.events;
        // A silenced note keeps its place in the list with kNoPitch as its pitch, so both entries
        // can still be read by index.
        ASSERT_EQ(events.Count(), 2);
        EXPECT_EQ(events[0].pitch, c.pitchA);
        EXPECT_EQ(events[1].pitch, c.pitchB);
        EXPECT_EQ(events[0].length, c.lengthA);
    }
}

// The same rule over many notes of few pitches, in position order and out of it: each note
// is checked against every later one.
TEST(TrackRenderTest, SamePitchCleanupOverManyNotes)
{
    for (uint32 seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        uint32 state = seed;
        // A linear congruential step whose unsigned overflow wraps by definition, so a seed gives
        // the same notes on each run. The low eight bits are dropped because they repeat after
        // short periods. The limit must be above zero, since it is a divisor.
        const auto below = [&state](int32 limit) {
            state = state * 1664525u + 1013904223u;
            return int32((state >> 8) % uint32(limit));
        };
        std::vector<PlainNote> notes;
        // Positions run from 0 to 15 * 256 + 255 = 4095, and the below(2) factor puts at least
        // about half the notes exactly on a multiple of 256. With four pitches and lengths up to
        // 900, equal starts and overlaps are frequent.
        for (int32 i = 0; i < 300; i++)
            notes.push_back(
                {below(16) * 256 + below(2) * below(256), 1 + below(900), 60 + below(4)});
        // Even seeds are sorted by position, odd ones keep their random order. std::sort may
        // reorder notes with equal starts, which does no harm because both the expectation and the
        // instance are built from the list after sorting.
        if (seed % 2 == 0) {
            std::sort(notes.begin(), notes.end(), [](const PlainNote& a, const PlainNote& b) {
                return a.position < b.position;
            });
        }
        std::vector<PlainNote> expected = notes;
        // A plain pairwise model of the rule. Changes take effect at once: a note cut from 200 to
        // 100 ticks is compared with the following ones at its new length, and a later note
        // already silenced no longer matches by pitch.
        for (size_t i = 0; i < expected.size(); i++) {
            // The pitch is tested again on each step because the body may silence the note itself,
            // and a silenced note must not cut or silence others.
            for (size_t j = i + 1; j < expected.size() && expected[i].pitch != kNoPitch; j++) {
                PlainNote& note = expected[i];
                PlainNote& later = expected[j];
                // A later entry can start earlier in time when the list is unsorted; such a pair
                // is left alone here. The end is exclusive, so a note starting exactly where this
                // one stops does not touch it.
                if (later.pitch != note.pitch || later.position < note.position ||
                    later.position >= note.position + note.length)
                    continue;
                // Different starts mean a cut, and the new length is at least 1 because the later
                // note starts strictly after this one. Equal starts go on to the length
                // comparison, where a tie silences the earlier entry.
                if (later.position != note.position)
                    note.length = later.position - note.position;
                else if (later.length <= note.length)
                    note.pitch = kNoPitch;
                else
                    later.pitch = kNoPitch;
            }
        }
        RenderSong s(16 * 1024);
        Track* track = s.AddTrack();
        // Place takes an initializer list, which a vector cannot supply, so the instance is placed
        // empty and the notes are added afterwards.
        PhraseInstance* instance = RenderSong::Place(track, 0, 16 * 1024, {});
        for (const PlainNote& plain : notes)
            AddPlainNote(*instance, plain);
        // The notes were added after the instance was prepared, so the track is told explicitly
        // that its rendering is out of date.
        track->InvalidateRendering();
        track->RenderIfNeeded();
        const auto& events = instance->renderedNotes.events;
        ASSERT_EQ(events.Count(), int32(expected.size()));
        for (int32 i = 0; i < events.Count(); i++) {
            EXPECT_EQ(events[i].position, expected[size_t(i)].position) << i;
            EXPECT_EQ(events[i].pitch, expected[size_t(i)].pitch) << i;
            // The length of a silenced note is not compared, as only its missing pitch matters.
            if (expected[size_t(i)].pitch != kNoPitch) {
                EXPECT_EQ(events[i].length, expected[size_t(i)].length) << i;
            }
        }
    }
}

// Builds a part holding two lines of 1024 ticks each. The instance ends at 1024, where the first
// line ends but the part runs on to 2048, so the context holds LEnd and not VEnd.
TEST(TrackRenderTest, ContextValuesAtLineEndsAndConnections)
{
    Song song;
    auto* part = new SongFragment();
    song.Root()->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    song.AddLine(line, 1024);
    auto* second = new SongFragment();
    part->AddChild(second);
    song.AddLine(second, 1024);
    // The structure is marked as changed and then updated before End() is read, since the ends
    // asserted below depend on the lines just added.
    song.StructureChanged();
    song.UpdateStructure();
    ASSERT_EQ(line->End(), 1024);
    ASSERT_EQ(part->End(), 2048);
    auto* track = new Track(0, nullptr, &song, false);
    song.AddTrack(track);

    PhraseInstance* instance = RenderSong::Place(track, 0, line->End(), {{0, 10, 60}});
    SongFragment* fragment = song.GetFragmentAt(0);
    SongContext* context = track->RenderInstance(fragment, instance);
    ASSERT_NE(context, nullptr);
    int32 value = 0;
    EXPECT_TRUE(context->FindTimedValue('LEnd', value));
    EXPECT_FALSE(context->FindTimedValue('VEnd', value));
    EXPECT_TRUE(context->FindTimedValue('Guit', value));
    EXPECT_EQ(value, 0);
    EXPECT_FLOAT_EQ(context->tempo, 120.0f);

    // A connecting instance sees its next instance's first note while its controllers run:
    // 60, 0, 0, 0 when that instance has no notes; nothing without a next instance.
    instance->definition.flags |= kDefConnectsNext | kDefGenerated;
    auto controller = std::make_unique<PhraseController>();
    controller->apply = RecordConnection;
    instance->controllers.AddItem(controller.release()); // takes ownership
    // The slots are preset to -1, a value that neither expected result of a found key uses.
    sConnection = {-1, -1, -1, -1};
    track->InvalidateRendering();
    track->RenderIfNeeded();
    EXPECT_EQ(sConnection, (std::vector<int32>{-1, -1, -1, -1}));
    RenderSong::Place(track, line->End(), 512, {});
    track->InvalidateRendering();
    track->RenderIfNeeded();
    // The zeros matter as much as the 60: they replaced the preset -1, so the three keys were
    // found even though the next instance has no notes.
    EXPECT_EQ(sConnection, (std::vector<int32>{60, 0, 0, 0}));
}

// The root's own tempo decides: kTempoFromHost takes the host's 93, a plain 100 is used as it is,
// and kTempoInherit on the root, with nothing above it and no host tempo, ends at 120.
TEST(TrackRenderTest, HostTempoAndFallback)
{
    const struct {
        float own;
        float host;
        float expected;
    } cases[] = {
        {kTempoFromHost, 93.0f, 93.0f}, {kTempoInherit, 0.0f, 120.0f}, {100.0f, 0.0f, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        RenderSong s;
        // This must follow the construction of RenderSong, whose constructor sets the host tempo
        // back to 0.
        SetHostTempo(c.host);
        s.song.Root()->tempo = c.own;
        s.song.StructureChanged();
        Track* track = s.AddTrack();
        PhraseInstance* instance = RenderSong::Place(track, 0, 512, {});
        // Rendering without a fragment still yields a context, here with the tempo worked out from
        // the root.
        SongContext* context = track->RenderInstance(nullptr, instance);
        ASSERT_NE(context, nullptr);
        EXPECT_FLOAT_EQ(context->tempo, c.expected);
        // The host tempo outlives the song, so it is cleared for tests that build a Song directly
        // and expect the 120 fallback.
        SetHostTempo(0.0f);
    }
}

TEST(TrackRenderTest, MagnetChoosesTheNearestHighestPitch)
{
    RenderSong s;
    Track* track = s.AddTrack();
    // Three predecessors that all end at 1024, with highest pitches 60, 67 and 72.
    RenderSong::Place(track, 0, 1024, {{0, 10, 60}});
    RenderSong::Place(track, 512, 512, {{0, 10, 67}});
    PhraseInstance* high = RenderSong::Place(track, 768, 256, {{0, 10, 72}});
    PhraseInstance* instance = RenderSong::Place(track, 1024, 512, {{0, 10, 70}});
    track->RenderIfNeeded();
    // The instance's only note is 70, which lies 10, 3 and 2 semitones from the three
    // predecessors' highest pitches, so the one with 72 is expected. The first instance has
    // nothing before it and gets null.
    const int32 index = track->instances.IndexOf(instance);
    EXPECT_EQ(track->FindMagnetNeighbour(index), high);
    EXPECT_EQ(track->FindMagnetNeighbour(0), nullptr);
}

TEST(TrackRulesTest, FoldsAndForwardingConditions)
{
    // Folding moves a note by whole octaves until it is within the limit in value1, which itself
    // counts as inside. Up to 60, 47 needs two octaves and becomes 71; down to 60, 73 passes 61
    // and becomes 49.
    const struct {
        uint8 kind;
        // Kind 5 takes both ends of its range, so 36 and 47 go and 48 stays behind. Kinds 3 and 4
        // exclude the limit: with 50, only 49 or only 51 is forwarded. Kind 16 reads value1 as a
        // mask of pitch classes: 0x91 has bits 0, 4 and 7 set, which lets 60, 64, 67 and 72
        // through but not 62 (bit 2) or 71 (bit 11).
        int32 value1, value2;
        std::vector<int32> pitches;
        std::vector<int32> kept;      // pitches on the source afterwards (fold kinds)
        std::vector<int32> forwarded; // pitches forwarded
    } cases[] = {
        {kRuleFoldUp, 60, 0, {48, 47, 60, 50}, {60, 71, 60, 62}, {}},
        {kRuleFoldDown, 60, 0, {72, 73, 60}, {60, 49, 60}, {}},
        {5, 36, 47, {36, 47, 48}, {36, 47, 48}, {36, 47}},
        {16, 0x91, 0, {60, 62, 64, 67, 72, 71}, {60, 62, 64, 67, 72, 71}, {60, 64, 67, 72}},
        {3, 50, 0, {49, 50}, {49, 50}, {49}},
        {4, 50, 0, {50, 51}, {50, 51}, {51}},
        {9, 0, 0, {50}, {50}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int32(c.kind));
        RenderSong s;
        Track* source = s.AddTrack();
        Track* target = s.AddTrack();
        std::vector<PlainNote> plainNotes;
        // Notes of 50 ticks placed 100 apart never overlap, so two notes folded onto one pitch are
        // not cut or silenced by the same-pitch cleanup.
        for (size_t i = 0; i < c.pitches.size(); i++)
            plainNotes.push_back({int32(i) * 100, 50, c.pitches[i]});
        auto* instance = new PhraseInstance();
        instance->cachedLength = 1024;
        instance->definition.length = 1024;
        instance->definition.notes.length = 1024;
        for (const PlainNote& plain : plainNotes) {
            PhraseNoteEvent& event = AddDefaultEvent(instance->definition.notes.events);
            event.position = plain.position;
            event.length = plain.length;
            event.flags = kNoteFixedPitch;
            // Only noteIndex is set, unlike in AddPlainNote, so the pitches compared below have to
            // come from the render.
            event.noteIndex = int8(plain.pitch);
        }
        ASSERT_TRUE(source->PrepareInstance(instance, 0));
        TrackNoteRule rule;
        rule.kind = c.kind;
        rule.value1 = c.value1;
        rule.value2 = c.value2;
        rule.targetId = target->id;
        source->rules.Add(rule);
        source->RenderIfNeeded();
        EXPECT_EQ(Pitches(instance->renderedNotes), c.kept);
        // The target gets a forwarded instance from this source even when no note passed the rule,
        // as the cases with an empty forwarded list show.
        PhraseInstance* forwarded = target->GetForwardedInstance(source);
        ASSERT_NE(forwarded, nullptr);
        std::vector<int32> sent;
        for (const PhraseNoteEvent& event : forwarded->definition.notes.events)
            sent.push_back(event.pitch);
        EXPECT_EQ(sent, c.forwarded);
        EXPECT_STREQ(forwarded->definition.name.String(), "Forwarded");
    }
}

// In 3/4 a bar is 3 * 256 = 768 ticks, so the note at 768 opens the second bar and goes to the
// beat rule's target. The note at 256 is on a weaker beat, and the one at 1041 is 17 ticks past a
// beat and has no neighbour close by, so neither is forwarded.
TEST(TrackRulesTest, ChordNotesBeatsAndForwardingOnce)
{
    RenderSong s;
    s.song.Root()->signature = 0x0403; // 3/4
    s.song.StructureChanged();
    Track* source = s.AddTrack();
    Track* chords = s.AddTrack();
    Track* beats = s.AddTrack();
    PhraseInstance* instance = RenderSong::Place(
        source, 0, 2048, {{0, 10, 60}, {10, 10, 64}, {256, 10, 67}, {768, 10, 72}, {1041, 10, 74}});
    TrackNoteRule chordRule;
    chordRule.kind = 17;
    chordRule.targetId = chords->id;
    TrackNoteRule beatRule;
    beatRule.kind = 19;
    beatRule.targetId = beats->id;
    // Both rules would accept the 60 at tick 0. The chord rule stands first, and the note is
    // expected on its target only.
    source->rules.Add(chordRule);
    source->rules.Add(beatRule);
    source->RenderIfNeeded();
    std::vector<int32> chordPitches;
    for (const PhraseNoteEvent& e : chords->GetForwardedInstance(source)->definition.notes.events)
        chordPitches.push_back(e.pitch);
    std::vector<int32> beatPitches;
    for (const PhraseNoteEvent& e : beats->GetForwardedInstance(source)->definition.notes.events)
        beatPitches.push_back(e.pitch);
    // 60 and 64 start 10 ticks apart; 60 lies on the downbeat too but is forwarded once.
    EXPECT_EQ(chordPitches, (std::vector<int32>{60, 64}));
    EXPECT_EQ(beatPitches, (std::vector<int32>{72}));
    EXPECT_EQ(CountNotes(instance->renderedNotes), 5); // the source keeps its notes

    EXPECT_TRUE(source->IsOnStrongBeat(768));
    EXPECT_FALSE(source->IsOnStrongBeat(256));
    // The same ticks change their weight with the signature: in 4/4, 512 is the third beat and
    // strong, while 768 is now the fourth beat instead of a bar start.
    s.song.Root()->signature = kSignatureFourFour;
    s.song.StructureChanged();
    s.song.UpdateStructure();
    EXPECT_TRUE(source->IsOnStrongBeat(512));
    EXPECT_FALSE(source->IsOnStrongBeat(768));

    // A rule without a target forwards nothing; removal takes the instances away.
    TrackNoteRule lost;
    lost.kind = 3;
    lost.value1 = 127;
    lost.targetId = 999;
    source->rules.Add(lost);
    // No track has the id 999, so the rule added third, at index 2, resolves to null.
    EXPECT_EQ(source->ResolveRuleTarget(source->rules[2]), nullptr);
    source->RemoveForwardedInstances();
    for (PhraseInstance* left : chords->instances)
        EXPECT_FALSE(IsForwardedFrom(*left, source->id));
}

// The track's program and articulation are sent as setup events at the start of the song. A window
// that starts later, at 100, must hold neither the program change nor the key switch.
TEST(TrackEventsTest, ProgramArticulationAndWindows)
{
    RenderSong s;
    Track* track = s.AddTrack();
    // Programs count from 1 on the track and from 0 in the MIDI message, hence the data byte 0
    // expected below.
    track->program = 1;
    // The four values come out as two things: entry 0 is the value for the controller named in
    // entry 1, and entry 2 is the velocity of the key switch named in entry 3. Here that is
    // controller 1 at 64, and key 36 at velocity 90 held from tick 0 to 32.
    track->articulation[0] = 64;
    track->articulation[1] = 1;
    track->articulation[2] = 90;
    track->articulation[3] = 36;
    PhraseInstance* placed = RenderSong::Place(track, 0, 1024, {{0, 100, 60}, {512, 100, 62}});
    TrackEventList list;
    track->RenderEventWindow(0, 1024, &list, false);
    ASSERT_GE(list.Count(), 4);
    EXPECT_EQ(list.EventAt(0).status, kStatusProgram);
    EXPECT_EQ(list.EventAt(0).data1, 0);
    // The flags are gathered over the whole list, so the test does not depend on the order of
    // events sharing a tick.
    bool keySwitchOn = false, keySwitchOff = false, controller = false;
    for (int32 i = 0; i < list.Count(); i++) {
        const TrackEvent& e = list.EventAt(i);
        keySwitchOn |= e.status == kStatusNoteOn && e.data1 == 36 && e.data2 == 90 && e.tick == 0;
        keySwitchOff |= e.status == kStatusNoteOff && e.data1 == 36 && e.tick == 32;
        controller |= e.status == kStatusController && e.data1 == 1 && e.data2 == 64;
    }
    EXPECT_TRUE(keySwitchOn);
    EXPECT_TRUE(keySwitchOff);
    EXPECT_TRUE(controller);

    // The same list is passed again, and the loop below looks at each entry in it, so the events
    // of the previous window must be gone.
    track->RenderEventWindow(100, 1024, &list, false);
    for (int32 i = 0; i < list.Count(); i++) {
        EXPECT_NE(list.EventAt(i).status, kStatusProgram);
        EXPECT_NE(list.EventAt(i).data1, 36);
    }

    // A dirty range wholly before the window does not render.
    MakeClean(track);
    track->dirty = 1;
    track->dirtyFrom = 0;
    track->dirtyTo = 100;
    track->RenderEventWindow(512, 1024, &list, false);
    EXPECT_EQ(track->dirty, 1);
    // This window reaches the dirty range, so the pending render happens now. It also leaves the
    // track clean, which the velocity check below relies on.
    track->RenderEventWindow(0, 512, &list, false);
    EXPECT_EQ(track->dirty, 0);

    // A rendered note with velocity factor 0.5 comes back with velocity 63 (the track is
    // clean: nothing renders the factor again from the velocity byte).
    placed->renderedNotes.events[0].velocityFactor = 0.5f;
    PhraseNoteList rhythm;
    EXPECT_EQ(track->GetRenderedNotes(0, 1024, rhythm), 0);
    ASSERT_EQ(CountNotes(rhythm), 2);
    // 0.5 * 127 is 63.5, and the fraction is dropped.
    EXPECT_EQ(rhythm.events[0].velocity, 63);
    EXPECT_EQ(rhythm.events[0].pitch, 60);
    EXPECT_EQ(rhythm.events[0].flags, kNoteImported);
    EXPECT_EQ(rhythm.events[1].position, 512);
}

// The result code is 0 for a track that delivers its notes and 1 for an excluded one.
TEST(TrackEventsTest, RenderedNotesOfCollectorAndExcludedTracks)
{
    RenderSong s;
    Track* collector = s.AddTrack(kTrackCollector);
    RenderSong::Place(collector, 0, 512, {{0, 100, 60}});
    PhraseNoteList rhythm;
    EXPECT_EQ(collector->GetRenderedNotes(0, 2048, rhythm), 0);
    std::vector<int32> positions;
    for (const PhraseNoteEvent& e : rhythm.events)
        positions.push_back(e.position);
    // The collector's single instance of 512 ticks is repeated to fill the requested 2048, so its
    // one note appears four times.
    EXPECT_EQ(positions, (std::vector<int32>{0, 512, 1024, 1536}));

    Track* excluded = s.AddTrack(kTrackExcluded);
    RenderSong::Place(excluded, 0, 512, {{0, 100, 60}});
    EXPECT_EQ(excluded->GetRenderedNotes(0, 2048, rhythm), 1);
    // The list still held the collector's four notes. The excluded track clears them and sets the
    // length to the requested range, so a caller gets silence of the right length and no
    // leftovers.
    EXPECT_EQ(CountNotes(rhythm), 0);
    EXPECT_EQ(rhythm.length, 2048);

    // Returns how many lanes were marked dirty: 0 while no lanes have been created, then 2 once
    // two exist.
    EXPECT_EQ(collector->InvalidateEnvelopeLanes(), 0);
    collector->lanes = std::make_unique<CCEnvelopeList>();
    collector->lanes->AddLane(7);
    collector->lanes->AddLane(10);
    EXPECT_EQ(collector->InvalidateEnvelopeLanes(), 2);
    EXPECT_NE(collector->lanes->LaneAt(1)->flags & kLaneDirty, 0);
}

namespace {

// A song of two one-bar chord segments, C major then G major.
void LayTwoChords(Song& song)
{
    songtest::LayMajorTriads(song, {0, 7});
}

// Place would give the notes fixed pitches, so the instance is built by hand with notes that are
// resolved against the chord beneath them.
PhraseInstance* PlaceRoots(Track* track)
{
    // Chord-note 0 (the root) at the start of each bar.
    auto* instance = new PhraseInstance();
    instance->cachedLength = 2048;
    instance->definition.length = 2048;
    instance->definition.notes.length = 2048;
    for (int32 position : {0, 1024}) {
        PhraseNoteEvent& event = AddDefaultEvent(instance->definition.notes.events);
        event.position = position;
        event.length = 100;
        event.flags = kNoteChordMode;
        event.noteIndex = 0;
    }
    EXPECT_TRUE(track->PrepareInstance(instance, 0));
    return instance;
}

} // namespace

TEST(TrackRenderTest, EachFragmentWindowTakesItsOwnChord)
{
    RenderSong s(2048);
    LayTwoChords(s.song);
    // If both bars lay in one fragment, the two notes would share a render window and the test
    // would not exercise the change of chord.
    ASSERT_NE(s.song.GetFragmentAt(1024), s.song.GetFragmentAt(0));
    Track* track = s.AddTrack();
    PhraseInstance* instance = PlaceRoots(track);
    track->RenderIfNeeded();
    const std::vector<int32> pitches = Pitches(instance->renderedNotes);
    ASSERT_EQ(pitches.size(), 2u);
    // Both notes have the same index, so the difference comes from the chords alone: the roots of
    // C and G are 7 semitones apart.
    EXPECT_EQ(pitches[1] - pitches[0], 7);
    EXPECT_EQ(pitches[0] % 12, 0);

    // The editor's pass and the re-pitching agree with the main pass.
    instance->renderedNotes.events[1].pitch = 0;
    track->RetransposeAll();
    EXPECT_EQ(Pitches(instance->renderedNotes), pitches);
    // RenderPhrases is called directly here, so the range it should work on is set by hand to the
    // whole song.
    track->dirtyFrom = 0;
    track->dirtyTo = 2048;
    // 254 lies above the MIDI range and is not scaled like a velocity: dividing by 127 would give
    // 2.0, but 0.8 is expected. 127 gives the full 1.0.
    instance->renderedNotes.events[0].velocity = 254; // an accent symbol
    instance->renderedNotes.events[1].velocity = 127;
    track->RenderPhrases(false);
    EXPECT_EQ(Pitches(instance->renderedNotes), pitches);
    EXPECT_FLOAT_EQ(instance->renderedNotes.events[0].velocityFactor, 0.8f);
    EXPECT_FLOAT_EQ(instance->renderedNotes.events[1].velocityFactor, 1.0f);
    EXPECT_EQ(CountNotes(instance->workingNotes), 2);
}

// Fixed notes are turned into notes relative to their chords: 64 lies over C major and 71 over G
// major. The instance's transposition is reset as part of this, and the track is marked dirty so
// that the next render picks up the new form.
TEST(TrackRenderTest, NotesBecomeChordRelative)
{
    RenderSong s(2048);
    LayTwoChords(s.song);
    Track* track = s.AddTrack();
    PhraseInstance* instance = RenderSong::Place(track, 0, 2048, {{0, 100, 64}, {1024, 100, 71}});
    instance->transposeAmount = 3;
    instance->transposeMode = 1;
    MakeClean(track);
    track->MakeNotesChordRelative(0, instance);
    EXPECT_EQ(instance->transposeAmount, 0);
    EXPECT_EQ(instance->transposeMode, 2);
    EXPECT_EQ(track->dirty, 1);
    for (const PhraseNoteEvent& event : instance->definition.notes.events) {
        // A converted note carries the kNoteMuted bit and still gets a pitch in the render below,
        // so in this place the bit does not mean silence.
        EXPECT_NE(event.flags & kNoteMuted, 0u);
        EXPECT_EQ(event.flags & kNoteFixedPitch, 0u);
    }
    // Rendered again against the same chords, the notes sound where they did.
    const int16 first = instance->definition.notes.events[0].pitch;
    const int16 second = instance->definition.notes.events[1].pitch;
    track->RenderIfNeeded();
    EXPECT_EQ(Pitches(instance->renderedNotes), (std::vector<int32>{first, second}));

    // A generated instance is left as it is.
    instance->definition.flags |= kDefGenerated;
    // A nonzero amount makes the early exit visible: a conversion would have set it to 0, as it
    // did above.
    instance->transposeAmount = 5;
    track->MakeNotesChordRelative(0, instance);
    EXPECT_EQ(instance->transposeAmount, 5);
}

// Magnet mode is switched on for a lone instance, which has no predecessor to be drawn to. One
// render must still settle the track, with the song's next RenderPhrases2 pass returning false.
TEST(TrackRenderTest, MagnetStepsLeaveTheTrackClean)
{
    RenderSong s;
    Track* track = s.AddTrack();
    PhraseInstance* instance = RenderSong::Place(track, 0, 1024, {{0, 100, 60}});
    instance->magnetMode = kMagnetHighestPitch;
    track->RenderIfNeeded();
    EXPECT_EQ(track->dirty, 0);
    EXPECT_FALSE(s.song.RenderPhrases2(false));
}

// What phrase-side code (Follow Track, the track variations) asks of a track about its song.
TEST(TrackRenderTest, TracksAnswerForTheirSongsOtherTracksAndFragments)
{
    RenderSong fixture;
    Track* source = fixture.AddTrack();
    Track* follower = fixture.AddTrack();
    RenderSong::Place(source, 0, 1024, {{0, 256, 60}, {512, 256, 64}});
    PhraseNoteList notes;
    ASSERT_TRUE(follower->GetTrackRenderedNotes(source->id, 0, 1024, notes));
    std::vector<int32> starts; // a rhythm: the source's starts, every pitch 60
    for (const PhraseNoteEvent& event : notes.events)
        starts.push_back(event.position);
    EXPECT_EQ(starts, (std::vector<int32>{0, 512}));
    EXPECT_EQ(notes.length, 1024);
    // A track may not follow itself, and an id that no track has is refused in the same way, by
    // returning false. The sum of both ids plus 100 makes a number neither of these tracks uses.
    EXPECT_FALSE(follower->GetTrackRenderedNotes(follower->id, 0, 1024, notes));
    EXPECT_FALSE(follower->GetTrackRenderedNotes(source->id + follower->id + 100, 0, 1024, notes));

    EXPECT_TRUE(follower->FragmentStartsAt(kFragmentLine, 0));
    EXPECT_FALSE(follower->FragmentStartsAt(kFragmentLine, 100));
    // A track created without a song has no other tracks or fragments to ask about, and both
    // queries answer false instead of failing.
    Track outside(7, nullptr, nullptr, false);
    EXPECT_FALSE(outside.FragmentStartsAt(kFragmentLine, 0));
    EXPECT_FALSE(outside.GetTrackRenderedNotes(source->id, 0, 1024, notes));
}

namespace {

// A small deterministic generator for the random phrases below.
class Draws {
public:
    explicit Draws(uint32 seed) : fState(seed) {}
    // Returns 0 to limit - 1, so the limit must be above zero. The low eight bits of the state are
    // left out because they repeat after short periods.
    int32 Below(int32 limit)
    {
        fState = fState * 1664525u + 1013904223u;
        return int32((fState >> 8) % uint32(limit));
    }
    // Both ends are included: Between(1, 8) is 1 + Below(8), which gives 1 to 8. High must not be
    // below low.
    int32 Between(int32 low, int32 high) { return low + Below(high - low + 1); }

private:
    // Unsigned, so that the multiplication wraps around by definition and a seed always gives the
    // same sequence.
    uint32 fState;
};

// Everything an instance's render leaves behind, byte for byte.
std::vector<uint8> RenderedBytes(const PhraseInstance& instance)
{
    std::vector<uint8> bytes;
    const auto take = [&bytes](const void* data, size_t size) {
        const auto* from = static_cast<const uint8*>(data);
        bytes.insert(bytes.end(), from, from + size);
    };
    for (const PhraseNoteList* list : {&instance.renderedNotes, &instance.finalCopyNotes}) {
        take(&list->length, sizeof list->length);
        for (const PhraseNoteEvent& event : list->events)
            take(&event, sizeof event);
    }
    take(&instance.renderedRange, sizeof instance.renderedRange);
    return bytes;
}

} // namespace

// An instance spanning many chords resolves each note against the chord its grid start lies
// under, whatever the instance's controllers: a render whose notes a controller reads first
// (here one that changes nothing) gives the same bytes as one without.
TEST(TrackRenderTest, ManyChordWindowsResolveEachNoteOnce)
{
    for (uint32 seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        Draws draw(seed);
        RenderSong s(64 * 1024);
        TObjectList<BasicChord*> chords;
        // Chords of 256 to 2048 ticks are laid end to end until 64 * 1024 is covered; the last one
        // may run past that.
        for (int32 at = 0; at < 64 * 1024;) {
            auto* chord = new BasicChord();
            // The middle note decides the chord: 4 semitones above the root makes it major, 3
            // minor, and the name passed below is chosen from the same value.
            const int16 triad[3] = {0, int16(draw.Below(2) == 0 ? 4 : 3), 7};
            chord->InitFromNotes(triad[1] == 4 ? "Major" : "Minor", 3, triad, false);
            chord->SetRootNote(int16(draw.Below(12)));
            chord->fLength = 256 * draw.Between(1, 8);
            at += chord->fLength;
            chords.AddItem(chord);
        }
        s.song.InsertChords(0, chords);
        s.song.StructureChanged();
        s.song.UpdateStructure();
        Track* track = s.AddTrack();
        std::vector<PhraseInstance*> placed;
        // Half the seeds can start 50 ticks off the beat, so that instance edges and chord edges
        // need not line up. An instance starts before 60 * 1024 but can be up to 12800 ticks long,
        // so the last one may reach beyond the chords.
        for (int32 position = 256 * draw.Below(8) + 50 * draw.Below(2); position < 60 * 1024;) {
            const int32 length = 1024 * draw.Between(1, 12) + draw.Below(3) * 256;
            auto* instance = new PhraseInstance();
            instance->cachedLength = length;
            instance->definition.length = length;
            instance->definition.notes.length = length;
            instance->transposeStyle = draw.Below(3);
            const int32 count = draw.Between(0, 60);
            for (int32 i = 0; i < count; i++) {
                PhraseNoteEvent& event = AddDefaultEvent(instance->definition.notes.events);
                // Half on the beat grid, where windows meet.
                event.position =
                    draw.Below(2) == 0 ? 256 * draw.Below(length / 256) : draw.Below(length);
                event.length = draw.Between(1, 900);
                // About a quarter of the notes are shifted by up to 200 ticks either way, so some
                // sound on the other side of a chord change from their grid start.
                event.timingOffset = draw.Below(4) == 0 ? draw.Between(-200, 200) : 0;
                event.octave = int8(draw.Between(-1, 1));
                // Mixes the three ways of giving a pitch. Only the fixed one stores a pitch; the
                // chord and scale notes depend on the chord they are resolved against, and would
                // show a wrong window.
                switch (draw.Below(3)) {
                case 0:
                    event.flags = kNoteFixedPitch;
                    event.noteIndex = int8(draw.Between(36, 90));
                    event.pitch = event.noteIndex;
                    break;
                case 1:
                    event.flags = kNoteChordMode;
                    event.noteIndex = int8(draw.Between(-3, 6));
                    break;
                default:
                    event.flags = kNoteScaleDegreeMode;
                    event.noteIndex = int8(draw.Between(0, 9));
                    break;
                }
            }
            instance->definition.notes.SortEvents();
            ASSERT_TRUE(track->PrepareInstance(instance, position));
            placed.push_back(instance);
            // The gap is 0, 512 or 1024 ticks, so instances may touch but never overlap.
            position += length + draw.Below(3) * 512;
        }
        // Guards the comparison at the end, which would pass without checking anything if no
        // instance had been placed.
        ASSERT_FALSE(placed.empty());

        // The first render runs with a default controller on each instance and serves as the
        // reference for the render without any.
        for (PhraseInstance* instance : placed)
            instance->AddControllerCopy(PhraseController());
        track->InvalidateRendering();
        track->RenderIfNeeded();
        std::vector<std::vector<uint8>> reference;
        for (PhraseInstance* instance : placed)
            reference.push_back(RenderedBytes(*instance));

        for (PhraseInstance* instance : placed)
            instance->ClearControllers();
        // Without this the second RenderIfNeeded could find the track clean, and the old notes
        // would be compared with themselves.
        track->InvalidateRendering();
        track->RenderIfNeeded();
        for (size_t i = 0; i < placed.size(); i++)
            EXPECT_EQ(RenderedBytes(*placed[i]), reference[i]) << "instance " << i;
    }
}
