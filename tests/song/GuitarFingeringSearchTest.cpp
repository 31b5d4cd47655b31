// The guitar fingering search: chord shapes, exact pitches, the limits and their clamps, the
// orders, the score, the texts, and the hook through which chords reach the search.
#include "song/GuitarFingeringSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "music/BasicChord.h"

namespace {

TArray<int32> Notes(std::initializer_list<int32> values)
{
    TArray<int32> notes;
    for (int32 value : values)
        notes.Add(value);
    return notes;
}

// Sounded MIDI pitches of the played strings, frets counted from the nut.
std::vector<int32> Sounded(const guitar_fingering& fingering, const guitar_tuning& tuning)
{
    // The capo is not added here: stored frets already count from the nut, so open pitch plus fret
    // is the sounding pitch whatever the capo.
    std::vector<int32> pitches;
    for (int32 s = 0; s < fingering.stringCount; s++) {
        if (fingering.strings[s].fret >= 0)
            pitches.push_back(tuning.openStrings[s] + fingering.strings[s].fret);
    }
    return pitches;
}

// Folds pitches to 0..11 and drops octave doublings, so a chord compares equal to its set of
// classes whatever the voicing. The second modulo is for negative pitches, where C++ keeps the
// sign: -5 % 12 is -5, plus 12 is 7.
std::set<int32> PitchClasses(const std::vector<int32>& pitches)
{
    std::set<int32> classes;
    for (int32 pitch : pitches)
        classes.insert(((pitch % 12) + 12) % 12);
    return classes;
}

// Counts the strings that sound. An open string has fret 0 and counts; a muted one has fret -1 and
// does not.
int32 Played(const guitar_fingering& fingering)
{
    int32 played = 0;
    for (int32 s = 0; s < fingering.stringCount; s++)
        played += fingering.strings[s].fret >= 0 ? 1 : 0;
    return played;
}

// Open strings take part, so any shape with one returns 0. With no string played the start value
// 100 comes back, above every fret used here.
int32 LowestFret(const guitar_fingering& fingering)
{
    int32 lowest = 100;
    for (int32 s = 0; s < fingering.stringCount; s++) {
        if (fingering.strings[s].fret >= 0)
            lowest = std::min<int32>(lowest, fingering.strings[s].fret);
    }
    return lowest;
}

// Tells whether a muted string lies between two played ones; muted strings outside the outermost
// played ones are no gap. {-1, 3, 2, 0, 1, 0} has first 1 and last 5 with nothing muted between,
// so it has none, while {0, -1, 2} has one.
bool HasGap(const guitar_fingering& fingering)
{
    int32 first = -1;
    int32 last = -1;
    for (int32 s = 0; s < fingering.stringCount; s++) {
        if (fingering.strings[s].fret >= 0) {
            first = first < 0 ? s : first;
            last = s;
        }
    }
    // With no string played, first is still -1 and the s >= 0 test ends the loop before it can
    // index the array.
    for (int32 s = first; s >= 0 && s <= last; s++) {
        if (fingering.strings[s].fret < 0)
            return true;
    }
    return false;
}

// Muted strings stay in the list as -1, so position in the vector is the string number and two
// shapes are equal only when they mute the same strings.
std::vector<int32> Frets(const guitar_fingering& fingering)
{
    std::vector<int32> frets;
    for (int32 s = 0; s < fingering.stringCount; s++)
        frets.push_back(fingering.strings[s].fret);
    return frets;
}

// The limits of one search, with the defaults most tests run on. Tests also fill it by position in
// braces, as in {12, 5, 3, 4, kFingeringSortByPosition, 3, 2}, so reordering the fields would
// quietly change what those cases ask for.
struct Options {
    int8 fromFret = 0;
    int8 toFret = 24;
    int8 maxSpread = 3;
    int8 maxFingers = 4;
    guitar_fingering_sorting sorting = kFingeringSortByPosition;
    int8 minNotes = 3;
    int8 minInterval = 2;
};

guitar_error_t Search(const TArray<int32>& notes, TArray<guitar_fingering>& out,
                      const guitar_tuning& tuning, const Options& o = Options())
{
    return FindChordFingerings(notes, out, tuning, o.fromFret, o.toFret, o.maxSpread, o.maxFingers,
                               o.sorting, o.minNotes, o.minInterval);
}

// The notes 48, 52 and 55 are only a source of pitch classes 0, 4 and 7; the shapes found may
// sound them in any octave.
TEST(GuitarFingeringSearchTest, CMajorInStandardTuning)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    TArray<guitar_fingering> out;
    ASSERT_EQ(Search(Notes({48, 52, 55}), out, tuning), kFingeringFound);
    ASSERT_GT(out.Count(), 3);
    bool openShape = false;
    for (int32 i = 0; i < out.Count(); i++) {
        SCOPED_TRACE(i);
        const guitar_fingering& f = out[i];
        EXPECT_EQ(f.stringCount, 6);
        // Equality of the sets checks both directions: no chord note is missing and no foreign one
        // sounds.
        EXPECT_EQ(PitchClasses(Sounded(f, tuning)), (std::set<int32>{0, 4, 7}));
        EXPECT_GE(Played(f), 3);
        EXPECT_FALSE(HasGap(f));
        EXPECT_LE(f.fingers, 4);
        EXPECT_EQ(f.status, 0);
        // Runs over the whole fixed array, not just the six strings in use, because the entries
        // past stringCount must hold 255 and -1 rather than leftovers.
        for (int32 s = 0; s < guitar_fingering::kMaxStrings; s++) {
            const guitar_string_entry& e = f.strings[s];
            if (s >= 6) {
                EXPECT_EQ(e.string, 255);
                EXPECT_EQ(e.fret, -1);
            } else {
                EXPECT_EQ(e.string, s);
                EXPECT_EQ(e.extra[0], 255); // no finger assigned
                if (e.fret >= 0) {
                    // In the chord search this slot holds the pitch class, not the pitch: string 0
                    // at fret 3 sounds 43 and stores 7. The search for absolute notes stores the
                    // full pitch instead.
                    EXPECT_EQ(e.extra[1], (tuning.openStrings[s] + e.fret) % 12);
                }
            }
        }
        if (i > 0) {
            // by position: lowest fret up, then more strings, then fewer fingers
            const guitar_fingering& p = out[i - 1];
            // Tuples compare field by field, so later fields only break ties. Played is negated to
            // let more strings come first in an ascending order.
            const auto key = [](const guitar_fingering& g) {
                return std::make_tuple(LowestFret(g), -Played(g), int32(g.fingers));
            };
            // Less or equal, since two different shapes may tie on all three fields.
            EXPECT_LE(key(p), key(f));
        }
        // The familiar open C shape: over open strings 45, 50, 55, 59 and 64 its frets 3, 2, 0, 1,
        // 0 sound 48, 52, 55, 60 and 64.
        openShape = openShape || Frets(f) == std::vector<int32>{-1, 3, 2, 0, 1, 0};
    }
    EXPECT_EQ(LowestFret(out[0]), 0);
    EXPECT_TRUE(openShape);

    // The fingers: a barre for the lowest fret when it is not open, one per string above.
    for (const guitar_fingering& f : out) {
        // Worked out again from the frets alone. {-1, 3, 2, 0, 1, 0} has lowest 0, so no barre,
        // and three frets above it: 3 fingers. {5, 7, 7, -1, -1, -1} has a barre at 5 and two
        // frets above: also 3. Muted strings are -1 and never exceed the lowest.
        const int32 lowest = LowestFret(f);
        int32 fingers = lowest > 0 ? 1 : 0;
        for (int32 fret : Frets(f))
            fingers += fret > lowest ? 1 : 0;
        EXPECT_EQ(f.fingers, fingers);
    }
}

TEST(GuitarFingeringSearchTest, MorePitchClassesThanStrings)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    const TArray<int32> scale = Notes({60, 62, 64, 65, 67, 69, 71});
    TArray<guitar_fingering> out;
    // Six different classes on six strings leave no string to mute or double, so the limits are
    // widened to let such shapes through.
    Options relaxed;
    relaxed.maxSpread = 8;
    relaxed.maxFingers = 5;
    relaxed.sorting = kFingeringSortByScore;
    relaxed.minInterval = 0;
    // This status comes together with usable results, unlike a failure, which leaves the list
    // empty.
    ASSERT_EQ(Search(scale, out, tuning, relaxed), kFingeringTooManyNotes);
    ASSERT_FALSE(out.IsEmpty());
    for (const guitar_fingering& f : out) // the first six pitch classes, B left out
        EXPECT_EQ(PitchClasses(Sounded(f, tuning)), (std::set<int32>{0, 2, 4, 5, 7, 9}));

    // Open strings alone give the classes 4, 9, 2, 7 and 11, so 0 and 5 cannot be reached. The
    // failure then replaces the status for too many notes, and the list filled by the search
    // before must come back empty.
    Options openOnly;
    openOnly.toFret = 0;
    EXPECT_EQ(Search(scale, out, tuning, openOnly), kFingeringSearchFailed);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(GuitarFingeringSearchTest, CapoShiftsEveryFret)
{
    guitar_tuning tuning = DefaultGuitarTuning();
    // A capo raises the lowest playable fret but not the numbering: a string left open at the capo
    // is reported as fret 2, not 0. The open C shape thus becomes {-1, 5, 4, 2, 3, 2}, which
    // sounds D major from 50 up.
    tuning.capo = 2;
    TArray<guitar_fingering> out;
    ASSERT_EQ(Search(Notes({50, 54, 57}), out, tuning), kFingeringFound); // D major
    bool capoOpen = false;
    for (const guitar_fingering& f : out) {
        for (int32 fret : Frets(f)) {
            EXPECT_TRUE(fret < 0 || fret >= 2);
            capoOpen = capoOpen || fret == 2;
        }
        EXPECT_EQ(PitchClasses(Sounded(f, tuning)), (std::set<int32>{2, 6, 9}));
    }
    EXPECT_TRUE(capoOpen);
    // Position order puts shapes using the capo's own fret first, as it puts open shapes first
    // without a capo.
    EXPECT_EQ(LowestFret(out[0]), 2);
}

TEST(GuitarFingeringSearchTest, LimitsOutsideTheirRangeAreClamped)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    const TArray<int32> g7 = Notes({43, 47, 50, 53});
    // Compares index by index, so two lists match only when their order agrees as well as their
    // shapes.
    const auto same = [](const TArray<guitar_fingering>& a, const TArray<guitar_fingering>& b) {
        if (a.Count() != b.Count())
            return false;
        for (int32 i = 0; i < a.Count(); i++) {
            if (Frets(a[i]) != Frets(b[i]))
                return false;
        }
        return true;
    };
    // Each pair differs in one field only, so a mismatch points at the clamp of that field. A
    // minimum of 2 goes up to 6, not to the nearest smaller limit, and finger counts of 0 and 6
    // both fall back to 4.
    const struct {
        const char* what;
        Options clamped;
        Options reference;
    } cases[] = {
        {"min notes 7 is 6",
         {0, 24, 3, 4, kFingeringSortByPosition, 7, 2},
         {0, 24, 3, 4, kFingeringSortByPosition, 6, 2}},
        {"min notes 2 is 6",
         {0, 24, 3, 4, kFingeringSortByPosition, 2, 2},
         {0, 24, 3, 4, kFingeringSortByPosition, 6, 2}},
        {"max fingers 0 is 4",
         {0, 24, 3, 0, kFingeringSortByPosition, 3, 2},
         {0, 24, 3, 4, kFingeringSortByPosition, 3, 2}},
        {"max fingers 6 is 4",
         {0, 24, 3, 6, kFingeringSortByPosition, 3, 2},
         {0, 24, 3, 4, kFingeringSortByPosition, 3, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<guitar_fingering> clamped;
        TArray<guitar_fingering> reference;
        Search(g7, clamped, tuning, c.clamped);
        Search(g7, reference, tuning, c.reference);
        // Two empty lists would also count as the same, so the reference has to contain something.
        EXPECT_FALSE(reference.IsEmpty());
        EXPECT_TRUE(same(clamped, reference));
    }
    // These options equal the clamped side of the first case, so the list is the one compared
    // there. A minimum of six notes on six strings means that none is muted.
    TArray<guitar_fingering> allStrings;
    Options six;
    six.minNotes = 7;
    Search(g7, allStrings, tuning, six);
    for (const guitar_fingering& f : allStrings)
        EXPECT_EQ(Played(f), 6);
}

TEST(GuitarFingeringSearchTest, MinimumIntervalDropsUnisons)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    const TArray<int32> d = Notes({50, 54, 57});
    // Both searches share every limit but the interval, so any difference between the lists comes
    // from it. A unison here is, for example, string 1 at fret 5 and string 2 open, which both
    // sound 50.
    Options loose;
    loose.minInterval = 0;
    loose.maxSpread = 5;
    Options strict = loose;
    strict.minInterval = 2;
    TArray<guitar_fingering> withUnisons;
    TArray<guitar_fingering> without;
    Search(d, withUnisons, tuning, loose);
    Search(d, without, tuning, strict);
    // Looks at all pairs and not just neighbouring strings, because a higher string can sound
    // below a lower one when the frets differ enough.
    const auto closestPair = [&tuning](const guitar_fingering& f) {
        const std::vector<int32> pitches = Sounded(f, tuning);
        int32 closest = 1000;
        for (size_t i = 0; i < pitches.size(); i++) {
            for (size_t j = i + 1; j < pitches.size(); j++)
                closest = std::min(closest, std::abs(pitches[i] - pitches[j]));
        }
        return closest;
    };
    bool unison = false;
    for (const guitar_fingering& f : withUnisons)
        unison = unison || closestPair(f) == 0;
    EXPECT_TRUE(unison);
    ASSERT_FALSE(without.IsEmpty());
    // Proves that the stricter interval really removed shapes; the loop after it would also pass
    // if both searches had returned the same list.
    EXPECT_LT(without.Count(), withUnisons.Count());
    for (const guitar_fingering& f : without)
        EXPECT_GE(closestPair(f), 2);
}

TEST(GuitarFingeringSearchTest, EveryOrder)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    const TArray<int32> a = Notes({57, 61, 64});
    Options o;
    o.maxSpread = 5;
    o.maxFingers = 5;
    // Walks the sortings by number and casts them back, so the cases of the key below must follow
    // the enumeration's values.
    for (int32 sorting = 1; sorting <= 4; sorting++) {
        SCOPED_TRACE(sorting);
        o.sorting = guitar_fingering_sorting(sorting);
        TArray<guitar_fingering> out;
        Search(a, out, tuning, o);
        ASSERT_GT(out.Count(), 1);
        // The key restates each order as one ascending tuple. All branches return four integers,
        // padded with 0, because a lambda with a deduced return type needs the same type from
        // every return.
        const auto key = [sorting](const guitar_fingering& g) {
            const int32 lowest = LowestFret(g);
            const int32 fewer = -Played(g);
            const int32 fingers = g.fingers;
            // Dropping the fraction makes scores with equal whole parts tie, and the lowest fret
            // then decides.
            const int32 score = int32(GetFingeringScore(g));
            switch (sorting) {
            case 1:
                return std::make_tuple(lowest, fewer, fingers, 0);
            case 2:
                return std::make_tuple(fingers, fewer, lowest, 0);
            case 3:
                return std::make_tuple(fewer, lowest, fingers, 0);
            default:
                return std::make_tuple(score, lowest, fewer, fingers);
            }
        };
        for (int32 i = 1; i < out.Count(); i++)
            EXPECT_LE(key(out[i - 1]), key(out[i])) << "at " << i;
    }
}

TEST(GuitarFingeringSearchTest, NothingToSearch)
{
    guitar_tuning tuning = DefaultGuitarTuning();
    TArray<guitar_fingering> out;
    // A stale entry put in before the first search, so that finding the list empty shows that a
    // failed search clears its output.
    out.Add(guitar_fingering{});
    const struct {
        const char* what;
        TArray<int32> notes;
        Options options;
        int8 strings;
    } cases[] = {
        {"no notes", Notes({}), Options(), 6},
        {"from fret above to fret",
         Notes({48, 52, 55}),
         {12, 5, 3, 4, kFingeringSortByPosition, 3, 2},
         6},
        {"negative spread", Notes({48, 52, 55}), {0, 24, -1, 4, kFingeringSortByPosition, 3, 2}, 6},
        {"no strings", Notes({48, 52, 55}), Options(), 0},
        {"strings past the array", Notes({48, 52, 55}), Options(), 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, as the tuning is shared by the whole loop.
        tuning.stringCount = c.strings;
        guitar_error_t status = Search(c.notes, out, tuning, c.options);
        if (c.strings > 12) {
            // Held to twelve strings: a search, never a read past the open strings.
            EXPECT_NE(status, 254);
        } else {
            EXPECT_EQ(status, kFingeringSearchFailed);
            EXPECT_TRUE(out.IsEmpty());
        }
    }
}

// -12, -8 and -5 fold to 0, 4 and 7, the classes of 48, 52 and 55, so both searches must give
// equally many shapes and the same first one.
TEST(GuitarFingeringSearchTest, NegativeNotesFoldIntoPitchClasses)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    TArray<guitar_fingering> low;
    TArray<guitar_fingering> usual;
    EXPECT_EQ(Search(Notes({-12, -8, -5}), low, tuning), kFingeringFound);
    Search(Notes({48, 52, 55}), usual, tuning);
    ASSERT_EQ(low.Count(), usual.Count());
    EXPECT_EQ(Frets(low[0]), Frets(usual[0]));
}

TEST(GuitarFingeringSearchTest, TwelveStringsAndTwelveNotesStillEnd)
{
    guitar_tuning tuning = DefaultGuitarTuning();
    tuning.stringCount = 12;
    for (int32 s = 0; s < 12; s++)
        tuning.openStrings[s] = int8(40 + 5 * s);
    TArray<int32> cluster;
    for (int32 pitch = 60; pitch < 72; pitch++)
        cluster.Add(pitch);
    TArray<guitar_fingering> out;
    // Twelve classes on twelve strings need a different class on every string, under the widest
    // spread and finger limits tried in this file. What is tested is that the search returns;
    // finding nothing is as acceptable as finding a shape.
    Options wide{0, 23, 12, 5, kFingeringSortByScore, 3, 0};
    const guitar_error_t status = Search(cluster, out, tuning, wide);
    EXPECT_TRUE(status == kFingeringFound || status == kFingeringSearchFailed);
    for (const guitar_fingering& f : out)
        EXPECT_EQ(PitchClasses(Sounded(f, tuning)).size(), 12u);
}

// Here the exact pitches count, each on one string, and octaves are not interchangeable. A count
// of -1 leaves the number of results unchecked, and an empty first shape skips the checks on
// shapes. 52 has three places: string 2 at fret 2, string 1 at fret 7 and string 0 at fret 12.
TEST(GuitarFingeringSearchTest, AbsoluteNotes)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    const struct {
        const char* what;
        TArray<int32> notes;
        int8 capo;
        std::vector<int32> first;
        int32 count;
    } cases[] = {
        {"low E open", Notes({40}), 0, {0, -1, -1, -1, -1, -1}, 1},
        {"E3 on three strings", Notes({52}), 0, {-1, -1, 2, -1, -1, -1}, 3},
        {"open E minor bass", Notes({40, 47, 52}), 0, {0, 2, 2, -1, -1, -1}, -1},
        {"capo at the nut's count", Notes({42}), 2, {2, -1, -1, -1, -1, -1}, -1},
        {"below the capo", Notes({40}), 2, {}, 0},
        {"out of the MIDI range", Notes({200}), 0, {}, 0},
        {"negative", Notes({-5}), 0, {}, 0},
        {"more notes than strings", Notes({40, 45, 50, 55, 59, 64, 69}), 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy for each case keeps one case's capo from reaching the next.
        guitar_tuning t = tuning;
        t.capo = c.capo;
        TArray<guitar_fingering> out;
        FindPossibleFingeringsForAbsoluteNotes(c.notes, out, t, 0, 24, 3, 4, kFingeringSortByScore);
        if (c.count >= 0) {
            EXPECT_EQ(out.Count(), c.count);
        }
        if (c.first.empty())
            continue;
        ASSERT_FALSE(out.IsEmpty());
        EXPECT_EQ(Frets(out[0]), c.first);
        for (const guitar_fingering& f : out) {
            EXPECT_EQ(Played(f), c.notes.Count());
            // Only the sounded pitches are sorted, so the notes of a case must be listed in
            // ascending order.
            std::vector<int32> wanted(c.notes.begin(), c.notes.end());
            std::vector<int32> sounded = Sounded(f, t);
            std::sort(sounded.begin(), sounded.end());
            EXPECT_EQ(sounded, wanted);
            for (int32 s = 0; s < f.stringCount; s++) {
                if (f.strings[s].fret >= 0) {
                    // The full pitch is stored here, where the chord search stores the class.
                    EXPECT_EQ(f.strings[s].extra[1], t.openStrings[s] + f.strings[s].fret);
                }
            }
        }
        // The score order is asked for, yet the lowest frets must also rise from one result to the
        // next.
        for (int32 i = 1; i < out.Count(); i++)
            EXPECT_LE(LowestFret(out[i - 1]), LowestFret(out[i]));
    }
}

TEST(GuitarFingeringSearchTest, Score)
{
    // The finger count is passed in and not derived from the frets, so a case can fix it
    // independently of the shape.
    const auto make = [](std::vector<int32> frets, int32 fingers) {
        guitar_fingering f{};
        f.stringCount = int8(frets.size());
        for (size_t s = 0; s < frets.size(); s++) {
            f.strings[s].string = uint8(s);
            f.strings[s].fret = int8(frets[s]);
        }
        f.fingers = uint8(fingers);
        return f;
    };
    // A lower score is better. The expected sums are fret span, fingers and muted strings: {5, 7,
    // 7, -1, -1, -1} spans 2, takes 3 fingers and mutes 3 strings, which makes 8. With nothing
    // played, -101 stands in place of the span and the six muted strings bring it to -95.
    const struct {
        std::vector<int32> frets;
        int32 fingers;
        float expected;
    } cases[] = {
        {{0, 2, 2, 1, 0, 0}, 3, 5.0f},
        {{-1, 3, 2, 0, 1, 0}, 3, 3.0f + 3.0f + 1.0f},
        {{5, 7, 7, -1, -1, -1}, 3, 2.0f + 3.0f + 3.0f},
        {{-1, -1, -1, -1, -1, -1}, 0, -101.0f + 6.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(GetFingeringScore(make(c.frets, c.fingers)), c.expected);
}

TEST(GuitarFingeringSearchTest, ErrorTexts)
{
    // 0, 1, 254 and 255 are read as whole codes, the others as bits added to 1: 5 is 1 + 4 and 17
    // is 1 + 16. With several bits set the texts are joined without a separator, as 19 = 1 + 2 +
    // 16 shows; 2 without the 1 gives no text.
    const struct {
        guitar_error_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "The guitar notes/chord is found, but the constraints are not met"},
        {254, "Too many chord notes"},
        {255, "No fingering found for these constraints!"},
        {3, "Some notes were too low for the tuning (notes were transposed up)"},
        {5, "Some notes were too low for the 'from fret' option (notes were transposed up). "
            "Decrease the 'from fret' setting."},
        {9, "Some notes were too high for the tuning (notes were transposed down)"},
        {17, "Some notes were too high for the 'to fret' option (notes were transposed down). "
             "Increase the 'to fret' setting."},
        {3 | 16, "Some notes were too low for the tuning (notes were transposed up)"
                 "Some notes were too high for the 'to fret' option (notes were transposed "
                 "down). Increase the 'to fret' setting."},
        {2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int32(c.code));
        EXPECT_STREQ(GetGuitarErrorText(c.code).String(), c.text);
    }
}

TEST(GuitarFingeringSearchTest, ChordsFindTheirShapeOnceRegistered)
{
    // Has to come before the chord asks for its shape, since the chord reaches the search only
    // through this hook.
    RegisterGuitarFingeringSearch();
    BasicChord chord;
    chord.InitFromName("tmp");
    chord.ResolveNotes(nullptr);
    const guitar_fingering* shape = chord.UpdateGuitarShape();
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(shape->IsPresent());
    EXPECT_EQ(shape->status, kFingeringFound);
    // The chord is handed no tuning, so its shape is checked against the one in the global guitar
    // settings.
    EXPECT_EQ(PitchClasses(Sounded(*shape, GuitarSettings().tuning)), (std::set<int32>{0, 4, 7}));
    EXPECT_EQ(LowestFret(*shape), 0);

    // Through the hook the result is the search's own.
    TArray<guitar_fingering> direct;
    TArray<guitar_fingering> hooked;
    const guitar_tuning tuning = DefaultGuitarTuning();
    Search(Notes({48, 52, 55}), direct, tuning);
    // The literal limits repeat the defaults of Options and must change along with them, or the
    // two lists would no longer be comparable.
    FindPossibleFingerings2(Notes({48, 52, 55}), hooked, tuning, 0, 24, 3, 4,
                            kFingeringSortByPosition, 3, 2);
    ASSERT_EQ(direct.Count(), hooked.Count());
    EXPECT_EQ(Frets(direct[0]), Frets(hooked[0]));
    // The hook outlives the test, so it is taken out again for tests that run later in the same
    // process.
    SetFingeringSearch(nullptr);
}

} // namespace
