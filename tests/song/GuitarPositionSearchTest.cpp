// The position search over note starts and ends, and the guitar conversion of a track.
#include <gtest/gtest.h>

#include <memory>

#include "song/GuitarFingeringSearch.h"
#include "song/GuitarPositionSearch.h"
#include "song/Song.h"
#include "song/Track.h"

namespace {

// Builds the start or the end of a note. Without an event the node is a bare pitch, and the search
// has no fixed position to honour.
guitar_decision_tree_node Node(int16 pitch, bool off, int32 tick, PhraseNoteEvent* event = nullptr)
{
    guitar_decision_tree_node node;
    node.pitch = pitch;
    node.is_note_off = off;
    node.tick = tick;
    node.event = event;
    return node;
}

// The conversion's own settings of a run.
guitar_conversion_settings RunSettings()
{
    guitar_conversion_settings settings = DefaultGuitarConversionSettings();
    // As large as the widest move between frets 0 and 24, the range these tests play in.
    settings.max_jump = 24;
    return settings;
}

// A track of kind 7 in a song of 8192 ticks with one instance at 0 holding `notes`.
struct GuitarTrack {
    // The instance is linked by hand, both in the track's list and through its own track pointer,
    // and its notes go straight into the rendered list. No rendering is needed before a
    // conversion.
    GuitarTrack()
    {
        song.ResetStructure(8192, nullptr);
        track = new Track(0, nullptr, &song, false);
        track->kind = kTrackGuitar;
        song.AddTrack(track);
        instance = new PhraseInstance();
        instance->cachedLength = 4096;
        track->instances.AddItem(instance);
        instance->track = track;
    }
    PhraseNoteEvent& AddNote(int32 position, int32 length, int16 pitch)
    {
        PhraseNoteEvent& event = AddDefaultEvent(instance->renderedNotes.events);
        event.position = position;
        event.length = length;
        event.pitch = pitch;
        return event;
    }
    Song song;
    Track* track = nullptr;
    PhraseInstance* instance = nullptr;
};

} // namespace

// Pitches out of reach move by octaves until they fit, and the returned flags tell why. From fret
// 5 the lowest pitch is 45, so 40 becomes 52; 89 lies above 64 + 24 = 88 and becomes 77; 28 lies
// below the lowest string and becomes 40.
TEST(GuitarPositionSearchTest, SingleNotesFoldAndFlag)
{
    const struct {
        int16 pitch;
        int8 fromFret;
        guitar_error_t flags;
        int16 folded;
        int8 string;
        int8 fret;
    } cases[] = {
        {40, 0, 0, 40, 0, 0},
        {40, 5, kGuitarNotesTransposed | kGuitarTooLowForFromFret, 52, -1, -1},
        {88, 0, 0, 88, 5, 24},
        {89, 0, kGuitarNotesTransposed | kGuitarTooHighForTuning, 77, 5, 13},
        {28, 0, kGuitarNotesTransposed | kGuitarTooLowForTuning, 40, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        guitar_conversion_settings settings = RunSettings();
        settings.fromFret = c.fromFret;
        TArray<guitar_decision_tree_node> nodes;
        nodes.Add(Node(c.pitch, false, 0));
        // Every start is paired with an end, which is what releases the string again.
        nodes.Add(Node(c.pitch, true, 100));
        EXPECT_EQ(AssignGuitarPositions(nodes, settings), c.flags);
        // The folded pitch is written back into the node, so callers see the pitch that is really
        // played.
        EXPECT_EQ(nodes[0].pitch, c.folded);
        const guitar_position& p = nodes[0].chosen;
        EXPECT_EQ(settings.tuning.openStrings[p.string] + p.fret, c.folded);
        EXPECT_GE(p.fret, c.fromFret);
        // A string of -1 in the table leaves the place open: 52 from fret 5 up fits string 0 at
        // fret 12 as well as string 1 at fret 7, and either will do.
        if (c.string >= 0) {
            EXPECT_EQ(p.string, c.string);
            EXPECT_EQ(p.fret, c.fret);
        }
    }
    TArray<guitar_decision_tree_node> none;
    guitar_conversion_settings settings = RunSettings();
    // An empty list is no failure; it returns 0, like a run without transposition.
    EXPECT_EQ(AssignGuitarPositions(none, settings), 0);
}

TEST(GuitarPositionSearchTest, SoundingStringsAreNeverShared)
{
    // Three overlapping notes of one string's range, then a fourth after the first ends.
    TArray<guitar_decision_tree_node> nodes;
    nodes.Add(Node(45, false, 0));
    nodes.Add(Node(50, false, 0));
    nodes.Add(Node(55, false, 0));
    // The end comes before the start at the same tick, so the string of 45 is free again when 47
    // looks for one.
    nodes.Add(Node(45, true, 100));
    nodes.Add(Node(47, false, 100));
    nodes.Add(Node(50, true, 200));
    nodes.Add(Node(55, true, 200));
    nodes.Add(Node(47, true, 200));
    guitar_conversion_settings settings = RunSettings();
    ASSERT_EQ(AssignGuitarPositions(nodes, settings), 0);
    const int8 a = nodes[0].chosen.string;
    const int8 b = nodes[1].chosen.string;
    const int8 c = nodes[2].chosen.string;
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    // Only the strings of 50 and 55 are off limits, as both sound until 200. The string of 45 may
    // be taken again, so it is not compared.
    EXPECT_NE(nodes[4].chosen.string, b);
    EXPECT_NE(nodes[4].chosen.string, c);
    // The indices of the note starts; 3, 5, 6 and 7 are ends.
    for (int32 i : {0, 1, 2, 4}) {
        const guitar_position& p = nodes[i].chosen;
        EXPECT_EQ(settings.tuning.openStrings[p.string] + p.fret, nodes[i].pitch) << i;
    }
}

TEST(GuitarPositionSearchTest, FixedPositionsAndFailures)
{
    PhraseNoteEvent fixed;
    fixed.flags = kNoteFixedGuitarPosition;
    // The two entries are string and fret: 45 + 10 is 55, the pitch of the nodes. The same pitch
    // lies open on string 3, so a result of fret 10 can only come from the fixed position.
    fixed.guitarPosition[0] = 1; // A string, fret 10: a worse hand position than the nut
    fixed.guitarPosition[1] = 10;
    TArray<guitar_decision_tree_node> nodes;
    nodes.Add(Node(55, false, 0, &fixed));
    nodes.Add(Node(55, true, 100, &fixed));
    guitar_conversion_settings settings = RunSettings();
    ASSERT_EQ(AssignGuitarPositions(nodes, settings), 0);
    EXPECT_EQ(nodes[0].chosen.string, 1);
    EXPECT_EQ(nodes[0].chosen.fret, 10);

    // Two notes that only the low E string can play, sounding together: no path.
    TArray<guitar_decision_tree_node> clash;
    clash.Add(Node(41, false, 0));
    clash.Add(Node(42, false, 0));
    clash.Add(Node(41, true, 100));
    clash.Add(Node(42, true, 100));
    guitar_conversion_settings narrow = RunSettings();
    narrow.toFret = 4;
    // 41 and 42 are frets 1 and 2 of string 0, and the next string starts at 45. Both begin at
    // tick 0, so no assignment keeps them apart, and the search reports failure rather than moving
    // one by an octave.
    EXPECT_EQ(AssignGuitarPositions(clash, narrow), kFingeringSearchFailed);
}

TEST(GuitarPositionSearchTest, BestPathEqualsScoringEveryPath)
{
    // The list form and the search's own choice agree on the first window.
    TArray<guitar_decision_tree_node> nodes;
    const int16 pitches[] = {52, 57, 62, 64, 59, 55};
    for (int32 i = 0; i < 6; i++) {
        nodes.Add(Node(pitches[i], false, i * 100));
        nodes.Add(Node(pitches[i], true, i * 100 + 100));
    }
    // Ends go before starts at equal ticks, so that a string is released before the next note asks
    // for one. Each tick has at most one of either kind here, so the order is fully determined.
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.is_note_off > b.is_note_off;
    });
    guitar_conversion_settings settings = RunSettings();
    // The search writes its choices into the nodes it is given, so it runs on a copy and the
    // originals stay untouched for the scoring by hand.
    TArray<guitar_decision_tree_node> copy = nodes;
    ASSERT_EQ(AssignGuitarPositions(copy, settings), 0);

    guitar_conversion_settings fresh = RunSettings();
    TArray<int32> pitch;
    TArray<guitar_fingering> found;
    // Gives each start its candidates, one for every place where its pitch can be played. The
    // search gets a single pitch at a time, so each fingering has just one played string and the
    // inner loop can stop at it.
    for (guitar_decision_tree_node& node : nodes) {
        if (node.is_note_off)
            continue;
        pitch.MakeEmpty();
        pitch.Add(node.pitch);
        FindPossibleFingeringsForAbsoluteNotes(pitch, found, fresh.tuning, 0, 24, 3, 4,
                                               kFingeringSortDefault);
        for (const guitar_fingering& f : found) {
            for (int32 s = 0; s < f.stringCount; s++) {
                if (f.strings[s].fret >= 0) {
                    node.candidates.Add(
                        {int8(f.strings[s].string), f.strings[s].fret, -1, int8(node.pitch)});
                    break;
                }
            }
        }
    }
    std::vector<TArray<guitar_position>> paths;
    TArray<guitar_position> path;
    SearchPositionPaths(nodes, 0, fresh.lookahead, paths, path, fresh);
    ASSERT_FALSE(paths.empty());
    size_t best = 0;
    float bestScore = 1e9f;
    for (size_t p = 0; p < paths.size(); p++) {
        int32 movement = 0, same = 0, sameFret = 0, last = -1;
        for (int32 i = 0; i < paths[p].Count(); i++) {
            const guitar_position& e = paths[p][i];
            // Entries without a fret, such as those of note ends, add nothing and leave the last
            // fret as it was.
            if (e.fret < 0)
                continue;
            if (last >= 0)
                movement += std::abs(e.fret - last);
            // A repeated place counts twice, once as the same position and once as the same fret,
            // and so earns 0.6. Frets 2, 2 and 5 with the first two on one string move by 3 and
            // score 10 + 3 - 0.4 - 0.2 = 12.4.
            for (int32 k = 0; k < i; k++) {
                same += paths[p][k].fret == e.fret && paths[p][k].string == e.string;
                sameFret += paths[p][k].fret == e.fret;
            }
            last = e.fret;
        }
        // The first term is 10 for every path, so it shifts all scores alike and does not affect
        // which path wins.
        const float score = 0.1f * 100 + float(movement) - 0.4f * same - 0.2f * sameFret;
        // Strictly less keeps the earliest of equally good paths, so ties depend on the order in
        // which the paths were listed.
        if (score < bestScore) {
            bestScore = score;
            best = p;
        }
    }
    // The first window commits four note starts (with their ends): those agree.
    int32 starts = 0;
    // The loop stops right after the fourth start, at index 6, so its end is not compared.
    for (int32 i = 0; i < paths[best].Count() && starts < 4; i++) {
        if (!nodes[i].is_note_off)
            starts++;
        EXPECT_EQ(copy[i].chosen.Word(), paths[best][i].Word()) << i;
    }
}

TEST(GuitarConversionTest, PolyphonyOverlapsAndRange)
{
    {
        GuitarTrack guitar;
        for (int16 pitch : {40, 45, 50, 55, 59, 64, 69})
            guitar.AddNote(0, 200, pitch);
        const PString message = guitar.track->ConvertPhrasesToGuitar();
        EXPECT_STREQ(message.String(), "Some notes were shortened because the\npolyphony was "
                                       "bigger than the number of strings");
        int32 zero = 0;
        // Seven notes start together on six strings. One of them is cut to length 0 instead of
        // being removed from the list, and the message reports it.
        for (const PhraseNoteEvent& event : guitar.instance->renderedNotes.events)
            zero += event.length == 0;
        EXPECT_EQ(zero, 1);
    }
    {
        GuitarTrack guitar;
        PhraseNoteEvent& first = guitar.AddNote(0, 200, 64);
        PhraseNoteEvent& second = guitar.AddNote(100, 200, 64);
        (void)first;
        (void)second;
        EXPECT_TRUE(guitar.track->ConvertPhrasesToGuitar().IsEmpty());
        const auto& events = guitar.instance->renderedNotes.events;
        EXPECT_GE(events[0].guitarPosition[0], 0);
        // The same pitch starts again while the first still sounds. The second note gets no
        // position, but both keep their length and no message is returned.
        EXPECT_EQ(events[1].guitarPosition[0], -1);
        EXPECT_EQ(events[0].length, 200);
        EXPECT_EQ(events[1].length, 200);
    }
    {
        GuitarTrack guitar;
        guitar.AddNote(0, 100, 121);
        guitar.AddNote(0, 100, 76);
        guitar.AddNote(100, 100, kNoPitch);
        EXPECT_TRUE(guitar.track->ConvertPhrasesToGuitar().IsEmpty());
        const auto& events = guitar.instance->renderedNotes.events;
        // 121 is left without a position here, whereas the position search itself folds a pitch
        // such as 89 down an octave. The note without a pitch is passed over too, and neither
        // keeps 76 from being placed.
        EXPECT_EQ(events[0].guitarPosition[0], -1);
        EXPECT_GE(events[1].guitarPosition[0], 0);
        EXPECT_EQ(events[2].guitarPosition[0], -1);
    }
    {
        GuitarTrack empty;
        EXPECT_TRUE(empty.track->ConvertPhrasesToGuitar().IsEmpty());
    }
}

TEST(GuitarConversionTest, EachTrackUsesItsOwnTuning)
{
    GuitarTrack low;
    GuitarTrack high;
    // Raises each string by five semitones, so string 0 of the second track opens at 45. There 45
    // can only be that open string, while the first track can play it at fret 5 of string 0 or
    // open on string 1.
    for (int32 i = 0; i < 6; i++)
        high.track->tuning.openStrings[i] = int8(low.track->tuning.openStrings[i] + 5);
    low.AddNote(0, 100, 45);
    high.AddNote(0, 100, 45);
    low.track->ConvertPhrasesToGuitar();
    high.track->ConvertPhrasesToGuitar();
    const int8* a = low.instance->renderedNotes.events[0].guitarPosition;
    const int8* b = high.instance->renderedNotes.events[0].guitarPosition;
    EXPECT_EQ(low.track->tuning.openStrings[a[0]] + a[1], 45);
    EXPECT_EQ(high.track->tuning.openStrings[b[0]] + b[1], 45);
    // After the conversion each song's own tuning agrees with that of its track, and the two songs
    // do not influence each other.
    EXPECT_EQ(high.song.guitarTuning.openStrings[0], 45);
    EXPECT_EQ(low.song.guitarTuning.openStrings[0], 40);
}
