// The guitar fingering search: for every hand position, every way of choosing one candidate
// fret per string within the hand's spread, then filters, a finger count and an order.
//
// The enumeration is exhaustive and grows as (candidates per string) ^ strings. Every filter
// is a test of one finished fingering, and a duplicate is byte-equal to the fingering it
// repeats, so testing while the fingering is being built drops exactly the shapes the
// filters would drop afterwards, only sooner: a silent string between played ones, two
// strings closer than the minimum interval, more fingers than the hand has (the strings
// above the lowest fret so far can only grow), too few strings left to reach the minimum
// count or to sound every wanted note. On six strings that keeps a chord search within a
// few thousand visits (the widest retry of a six-note chord, spread 12, takes about 230,000);
// on twelve strings with a wide spread the walk could still run into the many millions, so
// it stops after kMaxVisits and keeps what it found.
//
// A string that can sound inside the hand's window is never left out at that position;
// only the lowest strings may be muted wholesale (by the minimum note count for chords, by
// the number of notes for exact pitches).
#include "song/GuitarFingeringSearch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32 kMaxStrings = guitar_fingering::kMaxStrings;
constexpr int64 kMaxVisits = 1000000;
constexpr int32 kMaxWantedNotes = 64;

int32 FloorMod(int32 value, int32 divisor)
{
    const int32 remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

struct Candidate {
    int32 fret;    // counted from the capo while searching
    int32 pitch;   // sounded MIDI pitch
    int32 wanted;  // index of the wanted note it sounds
    int8 noteByte; // what the record keeps: class or pitch
};

struct SearchSetup {
    int32 stringCount = 0;
    int32 capo = 0;
    int32 firstFret = 0; // search frets, counted from the capo
    int32 lastFret = -1;
    int32 spread = 0;
    int32 maxFingers = 4;
    int32 minPlayed = 1;
    int32 minInterval = 0;
    bool needOuterString = false; // chords: the first or last string must sound
    int32 leaveOutFrom = 6;       // mute 1, 2, 3 low strings while count < 6, 5, 4
    int32 wantedCount = 0;        // distinct notes (chords: pitch classes)
    std::vector<Candidate> candidates[kMaxStrings];
};

struct ShapeKey {
    uint64 low;
    uint64 high;
    bool operator==(const ShapeKey& other) const { return low == other.low && high == other.high; }
};

// The shapes recorded so far, by their frets: open addressing, doubled at half load. A key
// of all zeros never occurs (a recorded shape plays a string), so it marks a free slot.
class ShapeSet {
public:
    bool Insert(const ShapeKey& key)
    {
        if ((fCount + 1) * 2 > fSlots.size())
            Rehash(fSlots.empty() ? 256 : fSlots.size() * 2);
        const size_t mask = fSlots.size() - 1;
        for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
            if (fSlots[i] == key)
                return false;
            if (fSlots[i] == ShapeKey{0, 0}) {
                fSlots[i] = key;
                fCount++;
                return true;
            }
        }
    }

private:
    // Every fret byte reaches the low bits the table is indexed by.
    static uint64 Mix(uint64 x)
    {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }

    static size_t Hash(const ShapeKey& key)
    {
        return size_t(Mix(key.low) ^ Mix(key.high + 0x9E3779B97F4A7C15ull));
    }

    void Rehash(size_t size)
    {
        std::vector<ShapeKey> old(size, ShapeKey{0, 0});
        old.swap(fSlots);
        fCount = 0;
        for (const ShapeKey& key : old) {
            if (!(key == ShapeKey{0, 0}))
                Insert(key);
        }
    }

    std::vector<ShapeKey> fSlots;
    size_t fCount = 0;
};

class Explorer {
public:
    explicit Explorer(const SearchSetup& setup) : fSetup(setup) {}

    void Run()
    {
        for (int32 p = fSetup.firstFret; p <= fSetup.lastFret && !fStopped; p++) {
            fPosition = p;
            const int32 mutedSets = fSetup.leaveOutFrom; // 6: none, 5: one, 4: two...
            for (int32 muted = 0; muted <= 3 && !fStopped; muted++) {
                if (muted > 0 && mutedSets >= 7 - muted)
                    break;
                if (muted >= fSetup.stringCount)
                    break;
                Clear();
                Explore(muted);
            }
        }
    }

    std::vector<guitar_fingering>& Results() { return fResults; }

private:
    void Clear()
    {
        for (int32 s = 0; s < kMaxStrings; s++) {
            fFret[s] = -1;
            fPitch[s] = 0;
            fNote[s] = 0;
        }
        fPlayed = 0;
        fGap = false;
        std::memset(fCoverage, 0, sizeof(fCoverage));
        fCovered = 0;
    }

    bool FingersWithinLimit() const
    {
        int32 lowest = 1 << 30;
        for (int32 s = 0; s < fSetup.stringCount; s++) {
            if (fFret[s] >= 0)
                lowest = std::min(lowest, fFret[s]);
        }
        int32 above = 0;
        for (int32 s = 0; s < fSetup.stringCount; s++)
            above += fFret[s] > lowest ? 1 : 0;
        return above <= fSetup.maxFingers;
    }

    bool IntervalAllowed(int32 string, int32 pitch) const
    {
        if (fSetup.minInterval <= 0)
            return true;
        for (int32 s = 0; s < string; s++) {
            if (fFret[s] < 0)
                continue;
            const int32 distance = pitch > fPitch[s] ? pitch - fPitch[s] : fPitch[s] - pitch;
            if (distance < fSetup.minInterval)
                return false;
        }
        return true;
    }

    void Explore(int32 string)
    {
        if (fStopped)
            return;
        if (++fVisits > kMaxVisits) {
            fStopped = true;
            return;
        }
        if (string == fSetup.stringCount) {
            Record();
            return;
        }
        const int32 remaining = fSetup.stringCount - string;
        if (fPlayed + remaining < fSetup.minPlayed || fSetup.wantedCount - fCovered > remaining)
            return;
        const int32 windowEnd = fPosition + fSetup.spread;
        bool canSound = false;
        // Candidates are in fret order.
        for (const Candidate& candidate : fSetup.candidates[string]) {
            if (candidate.fret < fPosition)
                continue;
            if (candidate.fret > windowEnd)
                break;
            canSound = true;
            if (fGap)
                return; // a played string after a silent one
            if (!IntervalAllowed(string, candidate.pitch))
                continue;
            fFret[string] = candidate.fret;
            fPitch[string] = candidate.pitch;
            fNote[string] = candidate.noteByte;
            fPlayed++;
            if (fCoverage[candidate.wanted]++ == 0)
                fCovered++;
            if (FingersWithinLimit())
                Explore(string + 1);
            if (--fCoverage[candidate.wanted] == 0)
                fCovered--;
            fPlayed--;
            fFret[string] = -1;
            fNote[string] = 0;
        }
        if (canSound)
            return;
        const bool gapBefore = fGap;
        fGap = fPlayed > 0;
        Explore(string + 1);
        fGap = gapBefore;
    }

    void Record()
    {
        const int32 count = fSetup.stringCount;
        if (fPlayed == 0 || fPlayed < fSetup.minPlayed || fCovered < fSetup.wantedCount)
            return;
        if (fSetup.needOuterString && fFret[0] < 0 && fFret[count - 1] < 0)
            return;
        ShapeKey key{0, 0};
        for (int32 s = 0; s < count; s++) {
            const uint64 byte = uint64(uint8(fFret[s] + 1));
            if (s < 8)
                key.low |= byte << (8 * s);
            else
                key.high |= byte << (8 * (s - 8));
        }
        if (!fSeen.Insert(key))
            return;
        guitar_fingering fingering;
        for (int32 s = 0; s < kMaxStrings; s++) {
            guitar_string_entry& entry = fingering.strings[s];
            const bool inTuning = s < count;
            const bool played = inTuning && fFret[s] >= 0;
            entry.string = inTuning ? uint8(s) : 255;
            entry.fret = played ? int8(fFret[s] + fSetup.capo) : int8(-1);
            entry.extra[0] = 255; // finger: not assigned by the search
            entry.extra[1] = played ? uint8(fNote[s]) : 0;
        }
        fingering.stringCount = int8(count);
        int32 lowest = 1 << 30;
        for (int32 s = 0; s < count; s++) {
            if (fingering.strings[s].fret >= 0)
                lowest = std::min<int32>(lowest, fingering.strings[s].fret);
        }
        int32 fingers = lowest > 0 ? 1 : 0;
        for (int32 s = 0; s < count; s++)
            fingers += fingering.strings[s].fret > lowest ? 1 : 0;
        if (fingers > fSetup.maxFingers)
            return;
        fingering.fingers = uint8(fingers);
        fingering.status = 0;
        fResults.push_back(fingering);
    }

    const SearchSetup& fSetup;
    int32 fPosition = 0;
    int32 fFret[kMaxStrings];
    int32 fPitch[kMaxStrings];
    int8 fNote[kMaxStrings];
    int32 fPlayed = 0;
    bool fGap = false;
    int32 fCoverage[kMaxWantedNotes];
    int32 fCovered = 0;
    int64 fVisits = 0;
    bool fStopped = false;
    ShapeSet fSeen;
    std::vector<guitar_fingering> fResults;
};

// Strings, capo and the search frets; false when the range holds no fret.
bool SetUpStrings(const guitar_tuning& tuning, int8 fromFret, int8 toFret, int8 maxSpread,
                  SearchSetup& setup)
{
    setup.stringCount = std::clamp<int32>(tuning.stringCount, 0, kMaxStrings);
    setup.capo = std::max<int32>(tuning.capo, 0);
    const int32 from = std::max<int32>(std::max<int32>(fromFret, 0), setup.capo);
    setup.firstFret = from - setup.capo;
    setup.lastFret = int32(toFret) - setup.capo;
    setup.spread = maxSpread;
    return setup.stringCount > 0 && setup.firstFret <= setup.lastFret && setup.spread >= 0;
}

int32 LowestPlayedFret(const guitar_fingering& fingering)
{
    int32 lowest = 100;
    const int32 count = std::clamp<int32>(fingering.stringCount, 0, kMaxStrings);
    for (int32 s = 0; s < count; s++) {
        if (fingering.strings[s].fret >= 0)
            lowest = std::min<int32>(lowest, fingering.strings[s].fret);
    }
    return lowest;
}

int32 PlayedStrings(const guitar_fingering& fingering)
{
    int32 played = 0;
    const int32 count = std::clamp<int32>(fingering.stringCount, 0, kMaxStrings);
    for (int32 s = 0; s < count; s++)
        played += fingering.strings[s].fret >= 0 ? 1 : 0;
    return played;
}

struct SortKeys {
    float score;
    int32 lowest;
    int32 played;
    int32 fingers;
};

SortKeys KeysOf(const guitar_fingering& fingering)
{
    return {GetFingeringScore(fingering), LowestPlayedFret(fingering), PlayedStrings(fingering),
            int32(fingering.fingers)};
}

// True when a goes before b. Ties keep the search order (the sort is stable).
bool Before(const SortKeys& a, const SortKeys& b, int32 sorting)
{
    switch (sorting) {
    case 1:
        if (a.lowest != b.lowest)
            return a.lowest < b.lowest;
        if (a.played != b.played)
            return a.played > b.played;
        return a.fingers < b.fingers;
    case 2:
        if (a.fingers != b.fingers)
            return a.fingers < b.fingers;
        if (a.played != b.played)
            return a.played > b.played;
        return a.lowest < b.lowest;
    case 3:
        if (a.played != b.played)
            return a.played > b.played;
        if (a.lowest != b.lowest)
            return a.lowest < b.lowest;
        return a.fingers < b.fingers;
    case 4:
        if (a.score != b.score)
            return a.score < b.score;
        if (a.lowest != b.lowest)
            return a.lowest < b.lowest;
        if (a.played != b.played)
            return a.played > b.played;
        return a.fingers < b.fingers;
    default:
        return false;
    }
}

void SortAndCopy(std::vector<guitar_fingering>& found, int32 sorting, TArray<guitar_fingering>& out)
{
    if (sorting >= 1 && sorting <= 4) {
        std::vector<std::pair<SortKeys, int32>> keyed;
        keyed.reserve(found.size());
        for (size_t i = 0; i < found.size(); i++)
            keyed.push_back({KeysOf(found[i]), int32(i)});
        std::stable_sort(keyed.begin(), keyed.end(), [sorting](const auto& a, const auto& b) {
            return Before(a.first, b.first, sorting);
        });
        std::vector<guitar_fingering> sorted;
        sorted.reserve(found.size());
        for (const auto& entry : keyed)
            sorted.push_back(found[size_t(entry.second)]);
        found.swap(sorted);
    }
    out.MakeEmpty();
    out.Reserve(int32(found.size()));
    for (const guitar_fingering& fingering : found)
        out.Add(fingering);
}

guitar_error_t SearchFromHook(const TArray<int32>& notes, TArray<guitar_fingering>& out,
                              guitar_tuning tuning, int8 fromFret, int8 toFret, int8 maxSpread,
                              int8 maxFingers, guitar_fingering_sorting sorting, int8 minNotes,
                              int8 minInterval)
{
    return FindChordFingerings(notes, out, tuning, fromFret, toFret, maxSpread, maxFingers, sorting,
                               minNotes, minInterval);
}

} // namespace

guitar_tuning DefaultGuitarTuning()
{
    guitar_tuning tuning;
    std::memset(&tuning, 0, sizeof(tuning));
    std::strncpy(tuning.name, "Standard", sizeof(tuning.name) - 1);
    const int8 standard[] = {40, 45, 50, 55, 59, 64};
    tuning.stringCount = int8(sizeof(standard));
    std::memcpy(tuning.openStrings, standard, sizeof(standard));
    tuning.capo = 0;
    return tuning;
}

guitar_error_t FindChordFingerings(const TArray<int32>& notes, TArray<guitar_fingering>& out,
                                   guitar_tuning tuning, int8 fromFret, int8 toFret, int8 maxSpread,
                                   int8 maxFingers, guitar_fingering_sorting sorting, int8 minNotes,
                                   int8 minInterval)
{
    out.MakeEmpty();
    SearchSetup setup;
    if (!SetUpStrings(tuning, fromFret, toFret, maxSpread, setup))
        return kFingeringSearchFailed;

    // The wanted pitch classes in first-seen order; a negative note folds like any other.
    int32 wanted[12];
    int32 wantedCount = 0;
    for (int32 note : notes) {
        const int32 pitchClass = FloorMod(note, 12);
        if (std::find(wanted, wanted + wantedCount, pitchClass) == wanted + wantedCount)
            wanted[wantedCount++] = pitchClass;
    }
    if (wantedCount == 0)
        return kFingeringSearchFailed;
    guitar_error_t status = kFingeringFound;
    if (wantedCount > setup.stringCount) {
        wantedCount = setup.stringCount;
        status = kFingeringTooManyNotes;
    }
    setup.wantedCount = wantedCount;
    const int32 clampedMinNotes = minNotes >= 3 && minNotes <= 6 ? minNotes : 6;
    setup.minPlayed = clampedMinNotes;
    setup.leaveOutFrom = clampedMinNotes;
    setup.maxFingers = maxFingers >= 1 && maxFingers <= 5 ? maxFingers : 4;
    setup.minInterval = minInterval;
    setup.needOuterString = true;

    for (int32 s = 0; s < setup.stringCount; s++) {
        const int32 open = tuning.openStrings[s] + setup.capo;
        for (int32 fret = setup.firstFret; fret <= setup.lastFret; fret++) {
            const int32 pitchClass = FloorMod(open + fret, 12);
            const int32* at = std::find(wanted, wanted + wantedCount, pitchClass);
            if (at != wanted + wantedCount)
                setup.candidates[s].push_back(
                    {fret, open + fret, int32(at - wanted), int8(pitchClass)});
        }
    }
    Explorer explorer(setup);
    explorer.Run();
    SortAndCopy(explorer.Results(), sorting, out);
    return out.IsEmpty() ? kFingeringSearchFailed : status;
}

void FindPossibleFingeringsForAbsoluteNotes(const TArray<int32>& notes,
                                            TArray<guitar_fingering>& out, guitar_tuning tuning,
                                            int8 fromFret, int8 toFret, int8 maxSpread,
                                            int8 maxFingers, guitar_fingering_sorting)
{
    out.MakeEmpty();
    SearchSetup setup;
    if (notes.IsEmpty() || !SetUpStrings(tuning, fromFret, toFret, maxSpread, setup))
        return;
    // More notes than strings can never all sound; nor can a pitch no MIDI note reaches.
    if (notes.Count() > setup.stringCount)
        return;
    int32 wanted[kMaxStrings];
    int32 wantedCount = 0;
    for (int32 note : notes) {
        if (note < 0 || note > 127)
            return;
        if (std::find(wanted, wanted + wantedCount, note) == wanted + wantedCount)
            wanted[wantedCount++] = note;
    }
    setup.wantedCount = wantedCount;
    setup.minPlayed = notes.Count();
    setup.leaveOutFrom = notes.Count() < 6 ? notes.Count() : 6;
    setup.maxFingers = maxFingers >= 1 && maxFingers <= 4 ? maxFingers : 4;
    setup.minInterval = 0;
    setup.needOuterString = false;

    for (int32 s = 0; s < setup.stringCount; s++) {
        const int32 open = tuning.openStrings[s] + setup.capo;
        for (int32 fret = setup.firstFret; fret <= setup.lastFret; fret++) {
            const int32* at = std::find(wanted, wanted + wantedCount, open + fret);
            if (at != wanted + wantedCount)
                setup.candidates[s].push_back(
                    {fret, open + fret, int32(at - wanted), int8(open + fret)});
        }
    }
    Explorer explorer(setup);
    explorer.Run();
    SortAndCopy(explorer.Results(), kFingeringSortByPosition, out);
}

float GetFingeringScore(const guitar_fingering& fingering)
{
    int32 highest = -1;
    int32 lowest = 100;
    int32 played = 0;
    const int32 count = std::clamp<int32>(fingering.stringCount, 0, kMaxStrings);
    for (int32 s = 0; s < count; s++) {
        const int32 fret = fingering.strings[s].fret;
        if (fret < 0)
            continue;
        played++;
        highest = std::max(highest, fret);
        lowest = std::min(lowest, fret);
    }
    return float(highest - lowest + int32(fingering.fingers) + (6 - played));
}

PString GetGuitarErrorText(guitar_error_t code)
{
    PString text;
    switch (code) {
    case kFingeringFound:
        return text;
    case kFingeringFoundRelaxed:
        text = "The guitar notes/chord is found, but the constraints are not met";
        return text;
    case kFingeringTooManyNotes:
        text = "Too many chord notes";
        return text;
    case kFingeringSearchFailed:
        text = "No fingering found for these constraints!";
        return text;
    default:
        break;
    }
    if ((code & kGuitarNotesTransposed) == 0)
        return text;
    if ((code & kGuitarTooLowForTuning) != 0)
        text += "Some notes were too low for the tuning (notes were transposed up)";
    if ((code & kGuitarTooLowForFromFret) != 0) {
        text += "Some notes were too low for the 'from fret' option (notes were transposed "
                "up). Decrease the 'from fret' setting.";
    }
    if ((code & kGuitarTooHighForTuning) != 0)
        text += "Some notes were too high for the tuning (notes were transposed down)";
    if ((code & kGuitarTooHighForToFret) != 0) {
        text += "Some notes were too high for the 'to fret' option (notes were transposed "
                "down). Increase the 'to fret' setting.";
    }
    return text;
}

void RegisterGuitarFingeringSearch()
{
    SetFingeringSearch(SearchFromHook);
}
