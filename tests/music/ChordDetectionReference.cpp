// Chord detection as it stood while every section held a chord of its own and the beat pass
// copied its beats' chords out and back, kept whole as the reference that ChordDetectionTest's
// seeded comparison holds the detection to. Nothing else may call it.
// It calls the two lookups the detection exports (FindChordByNoteMask and
// FindChordForNotesForce, which the change left alone) and the registered vocabulary.
#include "tests/music/ChordDetectionReference.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/Signature.h"

namespace chord_detection_reference {

namespace {

constexpr int32 kBlockTolerance = 24;
constexpr int32 kBlockGrid = 64;
constexpr int32 kStaggerTicks = 12;

struct chordsection {
    int32 start = 0;
    int32 length = 0;
    bool found = false;
    std::vector<notequality> pitchClasses;
    int16 lowestPitch = -1;
    float totalWeight = 0.0f;
    BasicChord chord;
    // Made for one bar that every note sounding in it sounds through, starting before it and
    // ending after it. Two such bars side by side hold the same notes and weigh them alike,
    // so they are the same section but for where it lies. Cleared whenever the section is
    // prepared again.
    bool heldThrough = false;
};

class LiveSections;

// The sections of one detection, in order. Each lives on the heap, so merging (which removes
// sections from the middle) moves pointers, not chords.
class SectionList {
public:
    chordsection& operator[](size_t index) { return *fItems[index]; }
    size_t size() const { return fItems.size(); }
    bool empty() const { return fItems.empty(); }
    chordsection& back() { return *fItems.back(); }
    void push_back(chordsection&& section)
    {
        fItems.push_back(std::make_unique<chordsection>(std::move(section)));
    }
    void erase(size_t index) { fItems.erase(fItems.begin() + ptrdiff_t(index)); }
    // Each section named in `splits` (by index, ascending) replaced by the sections its list
    // holds, in one pass over the list, leaving those lists empty: a phrase whose every bar
    // goes by beats replaces a section per bar, and doing each in place would move the rest
    // of the list each time.
    void Split(std::vector<std::pair<size_t, SectionList>>& splits);

    // Keeps the sections `live` still holds, in order.
    void KeepOnly(const LiveSections& live);

private:
    std::vector<std::unique_ptr<chordsection>> fItems;
};

// Which sections of a list are still in it, as a list linked over their indices: taking one
// out and finding the neighbours of one are constant time.
class LiveSections {
public:
    explicit LiveSections(size_t count) : fPrevious(count), fNext(count)
    {
        for (size_t i = 0; i < count; i++) {
            fPrevious[i] = int32(i) - 1;
            fNext[i] = i + 1 < count ? int32(i + 1) : -1;
        }
        fFirst = count > 0 ? 0 : -1;
    }
    int32 First() const { return fFirst; }
    int32 Previous(int32 index) const { return fPrevious[size_t(index)]; }
    int32 Next(int32 index) const { return fNext[size_t(index)]; }
    bool Holds(int32 index) const { return fPrevious[size_t(index)] != kOut; }
    void Remove(int32 index)
    {
        const int32 previous = fPrevious[size_t(index)];
        const int32 next = fNext[size_t(index)];
        if (previous >= 0)
            fNext[size_t(previous)] = next;
        else
            fFirst = next;
        if (next >= 0)
            fPrevious[size_t(next)] = previous;
        fPrevious[size_t(index)] = kOut;
        fNext[size_t(index)] = kOut;
    }

private:
    static constexpr int32 kOut = -2;
    std::vector<int32> fPrevious;
    std::vector<int32> fNext;
    int32 fFirst = -1;
};

void SectionList::Split(std::vector<std::pair<size_t, SectionList>>& splits)
{
    if (splits.empty())
        return;
    size_t total = fItems.size();
    for (const auto& split : splits)
        total += split.second.size() - 1;
    std::vector<std::unique_ptr<chordsection>> items;
    items.reserve(total);
    size_t next = 0;
    for (auto& [index, pieces] : splits) {
        for (; next < index; next++)
            items.push_back(std::move(fItems[next]));
        next = index + 1; // the split section goes
        for (auto& piece : pieces.fItems)
            items.push_back(std::move(piece));
        pieces.fItems.clear();
    }
    for (; next < fItems.size(); next++)
        items.push_back(std::move(fItems[next]));
    fItems = std::move(items);
}

void SectionList::KeepOnly(const LiveSections& live)
{
    size_t kept = 0;
    for (size_t i = 0; i < fItems.size(); i++) {
        if (live.Holds(int32(i)))
            fItems[kept++] = std::move(fItems[i]);
    }
    fItems.resize(kept);
}

int32 PitchClassOf(int32 value);
int32 MaskOf(const notequality* pitchClasses, int32 count);
bool SamePitchClasses(const chordsection& a, const chordsection& b);

// The vocabulary's answer for each set of pitch classes over a lowest pitch class that one
// detection has asked about. The vocabulary does not change during a detection, and a long
// stretch of bars that hold the same notes (a note held through thousands of bars) asks the
// same question for every bar and every join, so each is looked up once. At most 4096 sets
// times 13 lowest classes, and in practice a handful.
class MaskLookups {
public:
    // FindChordByNoteMask's answer: the chord, or null when the vocabulary has none.
    const BasicChord* Find(const notequality* pitchClasses, int32 count, int16 lowestPitch)
    {
        const int32 mask = MaskOf(pitchClasses, count);
        const int32 key = mask << 4 | (lowestPitch >= 0 ? PitchClassOf(lowestPitch) + 1 : 0);
        auto known = fAnswers.find(key);
        if (known == fAnswers.end()) {
            Answer answer;
            answer.found = FindChordByNoteMask(pitchClasses, count, lowestPitch, &answer.chord);
            known = fAnswers.emplace(key, std::move(answer)).first;
        }
        return known->second.found ? &known->second.chord : nullptr;
    }

    // FindSimplestVocabularyChordIncludingNotes's answer for a mask over a lowest pitch:
    // the chord, or null when it failed.
    const BasicChord* Simplest(int32 mask, int16 lowestPitch)
    {
        const int64 key = int64(mask) << 20 | (int64(lowestPitch) + 0x8000);
        auto known = fSimplest.find(key);
        if (known == fSimplest.end()) {
            Answer answer;
            answer.found =
                FindSimplestVocabularyChordIncludingNotes(mask, lowestPitch, &answer.chord) == 0;
            known = fSimplest.emplace(key, std::move(answer)).first;
        }
        return known->second.found ? &known->second.chord : nullptr;
    }

private:
    struct Answer {
        bool found = false;
        BasicChord chord;
    };
    std::unordered_map<int32, Answer> fAnswers;
    std::unordered_map<int64, Answer> fSimplest;
};

// The notes and what makes scanning them fast.
struct NoteView {
    const TArray<noteinfo>& notes;
    bool sorted = true;
    int32 longest = 0;           // the largest last - start
    mutable MaskLookups lookups; // a cache: answers do not depend on what asks first
    mutable std::vector<notequality> trialPitchClasses; // JoinsInto's, kept for its capacity
    mutable size_t trialClassesBeforeDrop = 0;          // of JoinsInto's last trial

    explicit NoteView(const TArray<noteinfo>& list) : notes(list)
    {
        for (int32 i = 0; i < notes.Count(); i++) {
            if (i > 0 && notes[i].start < notes[i - 1].start)
                sorted = false;
            longest = std::max(longest, notes[i].last - notes[i].start);
        }
    }

    // The first index whose note can still sound at `tick`.
    int32 FirstSoundingAt(int32 tick) const
    {
        if (!sorted)
            return 0;
        const int64 earliest = int64(tick) - longest;
        const noteinfo* begin = notes.begin();
        const noteinfo* found =
            std::lower_bound(begin, notes.end(), earliest,
                             [](const noteinfo& note, int64 value) { return note.start < value; });
        return int32(found - begin);
    }
    // Whether nothing from index i on can start before `tick`.
    bool PastStart(int32 i, int32 tick) const { return sorted && notes[i].start >= tick; }
};

int32 PitchClassOf(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

int32 BarTicks(Signature signature)
{
    if (signature.numerator < 1 || signature.numerator > 16)
        return 256;
    switch (signature.denominator) {
    case 1:
        return signature.numerator * 1024;
    case 2:
        return signature.numerator * 512;
    case 4:
        return signature.numerator * 256;
    case 8:
        return signature.numerator * 128;
    case 16:
        return signature.numerator * 64;
    default:
        return 256;
    }
}

int32 LastTick(const TArray<noteinfo>& notes, int32 to)
{
    int32 end = 0;
    for (const noteinfo& note : notes)
        end = std::max(end, note.last);
    if (to > 0 && to < end)
        end = to;
    return end;
}

int32 MaskOf(const notequality* pitchClasses, int32 count)
{
    int32 mask = 0;
    for (int32 i = 0; i < count; i++)
        mask |= 1 << (11 - PitchClassOf(pitchClasses[i].pitchClass));
    return mask;
}

// Heaviest first, equal weights in the order they came. At most twelve entries: an insertion
// sort, which is stable and, unlike std::stable_sort, takes no buffer from the heap.
void SortByWeight(std::vector<notequality>& entries)
{
    for (size_t i = 1; i < entries.size(); i++) {
        const notequality entry = entries[i];
        size_t j = i;
        for (; j > 0 && entries[j - 1].weight < entry.weight; j--)
            entries[j] = entries[j - 1];
        entries[j] = entry;
    }
}

float TotalWeight(const std::vector<notequality>& entries)
{
    float total = 0.0f;
    for (const notequality& entry : entries)
        total += entry.weight;
    return total;
}

// Drops entries from the last down to the fourth while lighter than `share` of the total.
void DropWeakest(std::vector<notequality>& entries, float total, float share)
{
    while (entries.size() > 3 && entries.back().weight < share * total)
        entries.pop_back();
}

// The pitch classes that sound in [start, start + length), each weighted by how long it
// sounds there (half for a note that reaches past either end), heaviest first, the weakest
// dropped; and the lowest pitch (-1: none sounds).
// `through`, when given, is set to whether every note found starts before the range and ends
// after it; `before`, when given, receives the number of pitch classes before the drop.
void CollectPitchClasses(const NoteView& view, int32 start, int32 length,
                         std::vector<notequality>& pitchClasses, int16& lowestPitch,
                         float& totalWeight, bool* through = nullptr, size_t* before = nullptr)
{
    lowestPitch = -1;
    pitchClasses.clear();
    if (through != nullptr)
        *through = true;
    const int32 end = start + length;
    const TArray<noteinfo>& notes = view.notes;
    for (int32 i = view.FirstSoundingAt(start); i < notes.Count(); i++) {
        if (view.PastStart(i, end))
            break;
        const noteinfo& note = notes[i];
        if (note.last < start || note.start >= end)
            continue;
        if (through != nullptr && !(note.start < start && note.last > end))
            *through = false;
        float weight;
        if (note.start >= start && note.last <= end)
            weight = float(note.last - note.start);
        else if (note.start >= start)
            weight = float(end - note.start) * 0.5f;
        else if (note.last <= end)
            weight = float(note.last - start) * 0.5f;
        else
            weight = float(length) * 0.5f;
        const int32 pitchClass = PitchClassOf(note.pitch);
        auto entry =
            std::find_if(pitchClasses.begin(), pitchClasses.end(),
                         [pitchClass](const notequality& e) { return e.pitchClass == pitchClass; });
        if (entry == pitchClasses.end())
            pitchClasses.push_back({pitchClass, weight});
        else
            entry->weight += weight;
        if (lowestPitch < 0 || note.pitch < lowestPitch)
            lowestPitch = int16(note.pitch);
    }
    SortByWeight(pitchClasses);
    totalWeight = TotalWeight(pitchClasses);
    if (before != nullptr)
        *before = pitchClasses.size();
    DropWeakest(pitchClasses, totalWeight, 0.01f);
}

// `heldThrough`, when given, receives whether the section is one bar every note sounds
// through; the section's own flag is cleared (only the bar road's first cut sets it).
void PrepareChordSection(const NoteView& view, chordsection& section, int32 start, int32 length,
                         bool* heldThrough = nullptr)
{
    section.start = start;
    section.length = length;
    section.found = false;
    section.heldThrough = false;
    section.chord.ResetToMajor();
    CollectPitchClasses(view, start, length, section.pitchClasses, section.lowestPitch,
                        section.totalWeight, heldThrough);
}

// Whether `later`, right after `earlier`, is the same held bar again (see heldThrough), and
// neither has found a chord.
bool IsHeldCopy(const chordsection& earlier, const chordsection& later)
{
    return earlier.heldThrough && later.heldThrough && !earlier.found && !later.found &&
           later.start == earlier.start + earlier.length && later.length == earlier.length &&
           later.lowestPitch == earlier.lowestPitch && SamePitchClasses(earlier, later);
}

bool SamePitchClasses(const chordsection& a, const chordsection& b)
{
    if (a.pitchClasses.size() != b.pitchClasses.size())
        return false;
    return MaskOf(a.pitchClasses.data(), int32(a.pitchClasses.size())) ==
           MaskOf(b.pitchClasses.data(), int32(b.pitchClasses.size()));
}

bool LookUpSection(const NoteView& view, chordsection& section)
{
    const BasicChord* chord = view.lookups.Find(
        section.pitchClasses.data(), int32(section.pitchClasses.size()), section.lowestPitch);
    section.found = chord != nullptr;
    if (chord != nullptr)
        section.chord = *chord;
    return section.found;
}

bool HasEntry(const int64* histogram, int32 pitchClass)
{
    return histogram != nullptr && histogram[PitchClassOf(pitchClass)] != 0;
}

// Whether the notes of [start, end) form a chord of the vocabulary, of `noteCount` notes when
// that is not negative.
bool JoinsInto(const NoteView& view, int32 start, int32 end, int32 noteCount)
{
    std::vector<notequality>& pitchClasses = view.trialPitchClasses;
    int16 lowestPitch = -1;
    float totalWeight = 0.0f;
    CollectPitchClasses(view, start, end - start, pitchClasses, lowestPitch, totalWeight, nullptr,
                        &view.trialClassesBeforeDrop);
    const BasicChord* chord =
        view.lookups.Find(pitchClasses.data(), int32(pitchClasses.size()), lowestPitch);
    return chord != nullptr && (noteCount < 0 || chord->fNoteCount == noteCount);
}

// The start of the first note that starts at or after `tick`; INT64_MAX when none does.
int64 NextStartFrom(const NoteView& view, int64 tick)
{
    const TArray<noteinfo>& notes = view.notes;
    if (view.sorted) {
        const noteinfo* found =
            std::lower_bound(notes.begin(), notes.end(), tick,
                             [](const noteinfo& note, int64 value) { return note.start < value; });
        return found != notes.end() ? found->start : INT64_MAX;
    }
    int64 next = INT64_MAX;
    for (const noteinfo& note : notes) {
        if (note.start >= tick)
            next = std::min<int64>(next, note.start);
    }
    return next;
}

// Appends a copy of every section's chord with the section's place.
void EmitSections(SectionList& sections, TList<BasicChord*>& output)
{
    output.SetCapacity(output.Count() + int32(sections.size()));
    for (size_t k = 0; k < sections.size(); k++) {
        chordsection& section = sections[k];
        section.chord.fStart = section.start;
        section.chord.fLength = section.length;
        output.AddItem(new BasicChord(section.chord)); // the list's owner deletes it
    }
}

// ---- the block road ----

// Tolerant membership: every pitch class once, with weight 1.
void FillBlockSection(const NoteView& view, chordsection& section, int32 start, int32 end)
{
    section.pitchClasses.clear();
    section.lowestPitch = -1;
    const TArray<noteinfo>& notes = view.notes;
    for (int32 i = view.FirstSoundingAt(start - kBlockTolerance); i < notes.Count(); i++) {
        const noteinfo& note = notes[i];
        if (view.PastStart(i, end - kBlockTolerance))
            break;
        if (note.start < start - kBlockTolerance || note.start >= end - kBlockTolerance ||
            note.last > end + kBlockTolerance)
            continue;
        const int32 pitchClass = PitchClassOf(note.pitch);
        const bool known =
            std::any_of(section.pitchClasses.begin(), section.pitchClasses.end(),
                        [pitchClass](const notequality& e) { return e.pitchClass == pitchClass; });
        if (!known)
            section.pitchClasses.push_back({pitchClass, 1.0f});
        if (section.lowestPitch < 0 || note.pitch < section.lowestPitch)
            section.lowestPitch = int16(note.pitch);
    }
}

// The index of the first note (array order) starting more than the tolerance after `a`.
int32 NextChange(const NoteView& view, int32 a)
{
    const TArray<noteinfo>& notes = view.notes;
    int32 i = 0;
    if (view.sorted) {
        const int64 after = int64(a) + kBlockTolerance;
        i = int32(
            std::upper_bound(notes.begin(), notes.end(), after,
                             [](int64 value, const noteinfo& note) { return value < note.start; }) -
            notes.begin());
        return i < notes.Count() ? i : -1;
    }
    for (; i < notes.Count(); i++) {
        if (int64(notes[i].start) > int64(a) + kBlockTolerance)
            return i;
    }
    return -1;
}

void DetectBlockChords(const NoteView& view, int32 from, int32 to, TList<BasicChord*>& output,
                       const int64* histogram)
{
    const int32 end = LastTick(view.notes, to);
    SectionList sections;
    int32 a = from;
    while (true) {
        const int32 changeIndex = NextChange(view, a);
        int32 change;
        if (changeIndex < 0) {
            if (a >= end)
                break;
            change = end;
        } else {
            change = view.notes[changeIndex].start;
        }
        chordsection section;
        section.start = a;
        section.length = change - a;
        FillBlockSection(view, section, a, change);
        if (section.pitchClasses.empty()) {
            if (changeIndex < 0)
                break;
            section.length = view.notes[changeIndex].last - a;
            FillBlockSection(view, section, a, a + section.length);
            if (section.pitchClasses.empty()) {
                if (!sections.empty())
                    sections.back().length += section.length;
                a += section.length;
                continue;
            }
        }
        if (a >= end)
            break;
        const int32 unrounded = section.length;
        section.start = (section.start + kBlockGrid / 2) / kBlockGrid * kBlockGrid;
        section.length = (section.length + kBlockGrid / 2) / kBlockGrid * kBlockGrid;
        if (section.length == 0) {
            // Too short to hold a chord of its own on the grid: the cutting goes on behind it.
            a += unrounded;
            continue;
        }
        a += section.length;
        sections.push_back(std::move(section));
    }

    for (size_t k = 0; k < sections.size(); k++) {
        chordsection& section = sections[k];
        if (!FindChordForNotesForce(section.pitchClasses.data(), int32(section.pitchClasses.size()),
                                    section.lowestPitch, histogram, &section.chord))
            section.chord.ResetToMajor();
    }
    for (size_t k = 0; k + 1 < sections.size();) {
        if (sections[k].chord.IsSameAs(&sections[k + 1].chord)) {
            sections[k].length += sections[k + 1].length;
            sections.erase(k + 1);
        } else {
            k++;
        }
    }
    EmitSections(sections, output);
}

// ---- the bar road ----

void DetectByBars(const NoteView& view, int32 from, int32 to, TList<BasicChord*>& output,
                  Signature signature, int32 options, const int64* histogram);

void DetectByBars(const NoteView& view, int32 from, int32 to, TList<BasicChord*>& output,
                  Signature signature, int32 options, const int64* histogram)
{
    const int32 end = LastTick(view.notes, to);
    const int32 bar = BarTicks(signature);
    const bool twoNotes = (options & (kDetectTwoNoteChords | kDetectTwoNoteThirds)) != 0;
    const size_t fewest = twoNotes ? 2 : 3;

    // Nine hours of 4/4 at 120 BPM: a note stamped at a far-off time (a corrupt MIDI file can
    // hold one) must not make millions of sections; past this the bars are left undetected.
    constexpr int32 kMostBars = 16384;
    SectionList sections;
    for (int64 start = from;;) {
        if (int32(sections.size()) >= kMostBars)
            break;
        chordsection section;
        bool heldThrough = false;
        PrepareChordSection(view, section, int32(start), bar, &heldThrough);
        section.heldThrough = heldThrough && !section.pitchClasses.empty();
        if (section.pitchClasses.empty()) {
            // Silence: every bar up to the one where a note sounds next (or to the end) is as
            // empty as this one, and they make one section at once instead of one each.
            const int64 next = NextStartFrom(view, start + bar);
            const int64 bars = next < end ? (next - start) / bar : (end - start + bar - 1) / bar;
            section.length = int32(std::clamp<int64>(bars, 1, INT32_MAX / 2 / bar) * bar);
        }
        if (signature.numerator == 1 && !sections.empty() &&
            SamePitchClasses(sections.back(), section))
            sections.back().length += section.length;
        else
            sections.push_back(std::move(section));
        start += section.length;
        if (start >= end)
            break;
    }

    // The bars that go by beats, each with its beats' sections, put in after the pass.
    std::vector<std::pair<size_t, SectionList>> splits;
    for (size_t k = 0; k < sections.size(); k++) {
        chordsection& section = sections[k];
        SortByWeight(section.pitchClasses);
        section.totalWeight = TotalWeight(section.pitchClasses);
        size_t count = section.pitchClasses.size();
        if (count < fewest)
            continue;
        if (count == 3 || (count == 2 && twoNotes)) {
            if (LookUpSection(view, section) && (options & kDetectTwoNoteThirds) &&
                section.chord.fName == "5th" && section.chord.fNoteCount == 2) {
                const int16 root = section.chord.fRoot;
                const char* name = HasEntry(histogram, root + 4)   ? "Major"
                                   : HasEntry(histogram, root + 3) ? "Minor"
                                                                   : nullptr;
                if (name != nullptr && GetVocabularyChordByName(name, &section.chord) == 0)
                    section.chord.SetRootNote(root);
            }
            continue;
        }
        static constexpr float kShares[] = {0.0f, 0.02f, 0.05f, 0.20f};
        if (const int32 threshold = options & kDetectDropBelowMask; threshold != 0) {
            DropWeakest(section.pitchClasses, section.totalWeight, kShares[threshold]);
            count = section.pitchClasses.size();
            if (count == 3) {
                LookUpSection(view, section);
                continue;
            }
        }
        if ((options & kDetectByBeats) && signature.numerator > 1) {
            int8 denominator = signature.denominator;
            if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
                denominator != 16)
                denominator = 4;
            // The same notes take the same road again, so the bar road is called directly.
            TObjectList<BasicChord*> beats;
            DetectByBars(view, section.start, section.start + section.length, beats,
                         Signature(1, denominator), options, histogram);
            bool richBeat = beats.IsEmpty();
            for (const BasicChord* beat : beats)
                richBeat = richBeat || beat->fNoteCount >= int32(count);
            if (richBeat) {
                LookUpSection(view, section);
                continue;
            }
            SectionList inserted;
            for (const BasicChord* beat : beats) {
                if (!inserted.empty() && beat->HasSameNotes(&inserted.back().chord, nullptr)) {
                    inserted.back().length += beat->fLength;
                    continue;
                }
                chordsection piece;
                piece.start = beat->fStart;
                piece.length = beat->fLength;
                piece.found = true;
                piece.lowestPitch = 0;
                piece.chord = *beat;
                inserted.push_back(std::move(piece));
            }
            splits.emplace_back(k, std::move(inserted));
            continue;
        }
        LookUpSection(view, section);
    }
    sections.Split(splits);

    // Unfound sections join a found neighbour when together they form a chord of its size.
    // The live sections are a list linked over the array, so a join takes a section out at
    // once; after a join the pass steps back to the neighbours of the section that grew,
    // which may join it in turn. A run of unfound bars beside a found one thus joins in one
    // pass, where going on from the next index only would take a pass per bar of the run.
    LiveSections live(sections.size());
    for (bool changed = true; changed;) {
        changed = false;
        for (int32 k = live.First(); k >= 0;) {
            chordsection& section = sections[size_t(k)];
            if (section.found) {
                k = live.Next(k);
                continue;
            }
            const int32 p = live.Previous(k);
            const int32 q = live.Next(k);
            const int32 end = section.start + section.length;
            if (p >= 0 && sections[size_t(p)].found &&
                JoinsInto(view, sections[size_t(p)].start, end,
                          sections[size_t(p)].chord.fNoteCount)) {
                chordsection& previous = sections[size_t(p)];
                // The same held bar again and again after this one would join one at a time,
                // each join asking about the same pitch classes over the same lowest pitch:
                // when the joined notes hold three pitch classes at most (so none is dropped
                // by weight however long the run), the chord stays and every one of them
                // joins. They join at once when nothing before `previous` would step in
                // between (a section that is not found would try the grown one first).
                int32 last = k;
                const int32 before = live.Previous(p);
                if (view.trialClassesBeforeDrop <= 3 &&
                    (before < 0 || sections[size_t(before)].found)) {
                    for (int32 n = live.Next(last);
                         n >= 0 && IsHeldCopy(sections[size_t(last)], sections[size_t(n)]);
                         n = live.Next(n))
                        last = n;
                }
                const int32 joinedEnd =
                    sections[size_t(last)].start + sections[size_t(last)].length;
                PrepareChordSection(view, previous, previous.start, joinedEnd - previous.start);
                for (int32 gone = k; gone >= 0;) {
                    const int32 after = live.Next(gone);
                    live.Remove(gone);
                    gone = gone == last ? -1 : after;
                }
                LookUpSection(view, previous);
                changed = true;
                k = live.Previous(p) >= 0 ? live.Previous(p) : p;
                continue;
            }
            if (q >= 0 && sections[size_t(q)].found) {
                const chordsection& next = sections[size_t(q)];
                const int32 joinedEnd = next.start + next.length;
                if (JoinsInto(view, section.start, joinedEnd, next.chord.fNoteCount)) {
                    PrepareChordSection(view, section, section.start, joinedEnd - section.start);
                    live.Remove(q);
                    LookUpSection(view, section);
                    changed = true;
                    k = p >= 0 ? p : k;
                    continue;
                }
            }
            k = q;
        }
    }
    // Two unfound neighbours join when together they form a chord.
    for (bool changed = true; changed;) {
        changed = false;
        for (int32 k = live.First(); k >= 0 && live.Next(k) >= 0;) {
            const int32 q = live.Next(k);
            chordsection& section = sections[size_t(k)];
            const chordsection& next = sections[size_t(q)];
            const int32 length = next.start + next.length - section.start;
            if (section.found || next.found ||
                !JoinsInto(view, section.start, section.start + length, -1)) {
                // Two of the same held bar that form no chord: no two of the bars of that
                // run do (they hold the same notes, weighed alike), so the pass goes on from
                // the run's last.
                int32 last = q;
                if (IsHeldCopy(section, next)) {
                    for (int32 n = live.Next(last);
                         n >= 0 && IsHeldCopy(sections[size_t(last)], sections[size_t(n)]);
                         n = live.Next(n))
                        last = n;
                }
                k = last;
                continue;
            }
            PrepareChordSection(view, section, section.start, length);
            live.Remove(q);
            LookUpSection(view, section);
            changed = true;
            k = live.Next(k);
        }
    }
    sections.KeepOnly(live);
    for (size_t k = 0; k < sections.size(); k++) {
        chordsection& section = sections[k];
        if (section.found)
            continue;
        const int32 mask = MaskOf(section.pitchClasses.data(), int32(section.pitchClasses.size()));
        if (const BasicChord* simplest = view.lookups.Simplest(mask, section.lowestPitch))
            section.chord = *simplest;
        else
            section.chord.ResetToMajor();
    }
    EmitSections(sections, output);
}

bool IsStaggered(const NoteView& view)
{
    const TArray<noteinfo>& notes = view.notes;
    for (int32 i = 0; i < notes.Count(); i++) {
        for (int32 j = i + 1; j < notes.Count(); j++) {
            if (view.PastStart(j, notes[i].last))
                break;
            const noteinfo& a = notes[i];
            const noteinfo& b = notes[j];
            if (b.start < a.last && std::abs(b.start - a.start) > kStaggerTicks &&
                a.last - b.start > kStaggerTicks)
                return true;
        }
    }
    return false;
}

int32 MostSoundingTogether(const NoteView& view)
{
    const TArray<noteinfo>& notes = view.notes;
    int32 most = 0;
    for (int32 i = 0; i < notes.Count(); i++) {
        int32 together = 1;
        for (int32 j = i + 1; j < notes.Count(); j++) {
            if (view.PastStart(j, notes[i].last))
                break;
            if (notes[j].start < notes[i].last)
                together++;
        }
        most = std::max(most, together);
    }
    return most;
}

} // namespace

void DetectChords(const TArray<noteinfo>& notes, int32 from, int32 to,
                  TList<BasicChord*>& output, Signature signature, int32 options,
                  const int64* histogram)
{
    const NoteView view(notes);
    if (!IsStaggered(view) && MostSoundingTogether(view) >= 3)
        DetectBlockChords(view, from, to, output, histogram);
    else
        DetectByBars(view, from, to, output, signature, options, histogram);
}

} // namespace chord_detection_reference
