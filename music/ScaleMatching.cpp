// Scales and chords meeting: the "Auto" scale a chord implies, a chord that suits a scale,
// the scale-kind filter, and the searches for the database scales and roots that best cover
// a profile of pitch-class weights (the document's and the MIDI import's scale detection).
//
// The databases belong to everyone. Readers on other threads walk the same chord and scale
// records while these run, so nothing here writes to them: a chord tried at a scale's root
// is a copy set to that root, and a scale tried at each root is scored from its notes alone
// and copied only when it makes the result. The searches score with 12-bit pitch-class
// masks, which is what the degree table would have told them, at a fraction of the cost.

#include "music/ScaleMatching.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"

namespace {

struct NamedPattern {
    const char* name;
    int16 notes[7];
};

// The chord modes, in the order ClassifyChordMode tries them.
constexpr NamedPattern kChordModes[kChordModeCount] = {
    {"Major", {0, 2, 4, 5, 7, 9, 11}},          {"Minor", {0, 2, 3, 5, 7, 8, 10}},
    {"Harmonic Major", {0, 2, 4, 5, 7, 8, 11}}, {"Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
    {"Melodic Major", {0, 2, 4, 5, 7, 8, 10}},  {"Melodic Minor", {0, 2, 3, 5, 7, 9, 11}},
    {"Dorian", {0, 2, 3, 5, 7, 9, 10}},         {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
    {"Lydian", {0, 2, 4, 6, 7, 9, 11}},         {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
    {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
};

constexpr int32 kMajorMode = 0;
constexpr int32 kMinorMode = 1;
constexpr int32 kHarmonicModes[] = {2, 3};
constexpr int32 kMelodicModes[] = {4, 5};
// Ionian and Aeolian are the major and minor patterns under their modal names.
constexpr const char* kChurchModeNames[] = {
    "Ionian", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Aeolian", "Locrian",
};
constexpr int32 kChurchModePatterns[] = {0, 6, 7, 8, 9, 1, 10};

// Scores start here: above any sum of realistic weights, and exact in a double.
constexpr int64 kNoScore = int64(1) << 52;

int32 PitchClass(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

int32 ClampCount(int32 count, int32 most)
{
    return count < 0 ? 0 : (count > most ? most : count);
}

bool HasPattern(const Scale& scale, const int16 (&pattern)[7])
{
    if (scale.noteCount != 7)
        return false;
    for (int32 i = 0; i < 7; i++) {
        if (scale.notes[i] != pattern[i])
            return false;
    }
    return true;
}

bool HasModePattern(const Scale& scale, int32 mode)
{
    return HasPattern(scale, kChordModes[mode].notes);
}

bool IsChromaticNotes(const Scale& scale)
{
    if (scale.noteCount != 12)
        return false;
    for (int32 i = 0; i < 12; i++) {
        if (scale.notes[i] != i)
            return false;
    }
    return true;
}

bool NameIs(const Scale& scale, const char* name)
{
    return CompareNoCase(scale.name.String(), name) == 0;
}

// Case-insensitive (a..z) substring test.
bool NameContains(const Scale& scale, const char* part)
{
    const char* text = scale.name.String();
    const int32 partLength = int32(std::strlen(part));
    const int32 textLength = int32(std::strlen(text));
    for (int32 at = 0; at + partLength <= textLength; at++) {
        if (CompareNoCaseN(text + at, part, partLength) == 0)
            return true;
    }
    return false;
}

bool IsNamedChromatic(const Scale& scale)
{
    return IsChromaticNotes(scale) && (NameIs(scale, "Chromatic") || NameIs(scale, "None"));
}

// Bit p set for every pitch class p of the scale at `root` (bit 0 = C).
uint32 PitchClassMask(const Scale& scale, int32 root)
{
    uint32 mask = 0;
    const int32 count = ClampCount(scale.noteCount, Scale::kMaxNotes);
    for (int32 i = 0; i < count; i++)
        mask |= 1u << PitchClass(root + scale.notes[i]);
    return mask;
}

int64 ScoreMask(uint32 mask, const int64 weights[12])
{
    int64 score = 0;
    for (int32 p = 0; p < 12; p++) {
        if ((mask & (1u << p)) == 0)
            score += weights[p];
    }
    return score;
}

// One (database scale, root) of a search.
struct Candidate {
    const Scale* scale;
    int32 root;
};

// Calls visit(scale, root, score) for every database scale that passes the filter, at every
// root, in database order; a walk stops at the first slot without a scale.
template <typename Visit> void ForEachCandidate(const int64 weights[12], uint8 filter, Visit visit)
{
    const int32 count = CountDatabaseScales();
    for (int32 index = 0; index < count; index++) {
        const Scale* scale = DatabaseScaleAt(index);
        if (scale == nullptr)
            break;
        if (!scale->MatchesKindFilter(filter))
            continue;
        for (int32 root = 0; root < 12; root++)
            visit(scale, root, ScoreMask(PitchClassMask(*scale, root), weights));
    }
}

// A copy of the database chord whose name is `name` (ASCII case ignored, as the database
// finds names), in database order; false when there is none.
bool CopyDatabaseChord(const char* name, BasicChord& out)
{
    if (const auto find = GetMusicLookup().FindChordByName; find != nullptr) {
        const BasicChord* chord = find(name);
        if (chord == nullptr)
            return false;
        out = *chord;
        return true;
    }
    const int32 count = CountDatabaseChords();
    for (int32 index = 0; index < count; index++) {
        const BasicChord* chord = DatabaseChordAt(index);
        if (chord == nullptr)
            break;
        if (CompareNoCase(chord->fName.String(), name) == 0) {
            out = *chord;
            return true;
        }
    }
    return false;
}

} // namespace

const char* ChordModeName(int32 mode)
{
    return mode >= 0 && mode < kChordModeCount ? kChordModes[mode].name : "";
}

int32 ClassifyChordMode(int32 count, const int16* intervals)
{
    if (count <= 0 || intervals == nullptr)
        return 0;
    for (int32 mode = 0; mode < kChordModeCount; mode++) {
        bool fits = true;
        for (int32 i = 0; i < count && fits; i++) {
            const int16 interval = intervals[i];
            fits = std::find(std::begin(kChordModes[mode].notes), std::end(kChordModes[mode].notes),
                             interval) != std::end(kChordModes[mode].notes);
        }
        if (fits)
            return mode;
    }
    return 0;
}

int64 ScoreScaleAtRoot(const Scale& scale, int32 root, const int64 weights[12])
{
    return ScoreMask(PitchClassMask(scale, root), weights);
}

void Scale::SetFromChord(const BasicChord* source)
{
    if (source == &chord) {
        // Clearing our own chord's flag below would clear the source's too.
        BasicChord copy;
        copy = *source;
        SetFromChord(&copy);
        return;
    }
    chord.fIsValid = false;
    if (source == nullptr)
        return;
    start = source->fStart;
    length = source->fLength;
    const int32 count = ClampCount(source->fNoteCount, BasicChord::kMaxNotes);
    if (count == 0)
        return;
    const int32 mode = ClassifyChordMode(count, source->fNotes);
    chord = *source;

    if (const Scale* found = FindDatabaseScale(ChordModeName(mode)); found != nullptr) {
        name = found->name;
        noteCount = ClampCount(found->noteCount, kMaxNotes);
        std::memcpy(notes, found->notes, sizeof(notes));
    } else {
        name = "";
        noteCount = 0;
    }
    // Roots are pitch classes; a negative one (a chord moved below C) counts up from B.
    root = int16(PitchClass(source->fRoot));
    UpdateDegreeTable();
}

bool Scale::MatchesKindFilter(uint8 filter) const
{
    if (filter == ScaleKindAll)
        return true;
    if ((filter & ScaleKindMajorMinor) != 0 &&
        (HasModePattern(*this, kMajorMode) || HasModePattern(*this, kMinorMode)) &&
        (NameIs(*this, "Major") || NameIs(*this, "Minor")))
        return true;
    if ((filter & ScaleKindHarmonic) != 0 &&
        (HasModePattern(*this, kHarmonicModes[0]) || HasModePattern(*this, kHarmonicModes[1])) &&
        NameContains(*this, "Harmonic"))
        return true;
    if ((filter & ScaleKindMelodic) != 0 &&
        (HasModePattern(*this, kMelodicModes[0]) || HasModePattern(*this, kMelodicModes[1])) &&
        NameContains(*this, "Melodic"))
        return true;
    if ((filter & ScaleKindChurchModes) != 0) {
        bool pattern = false;
        bool named = false;
        for (int32 i = 0; i < 7; i++) {
            pattern = pattern || HasModePattern(*this, kChurchModePatterns[i]);
            named = named || NameIs(*this, kChurchModeNames[i]);
        }
        if (pattern && named)
            return true;
    }
    if ((filter & ScaleKindChromatic) != 0 && IsNamedChromatic(*this))
        return true;
    if ((filter & ScaleKindOther) != 0 && !IsNamedChromatic(*this))
        return true;
    if ((filter & ScaleKindSevenNotes) != 0 && noteCount == 7)
        return true;
    return false;
}

void Scale::FindFittingChord(BasicChord& out) const
{
    const int32 kind = GetTonicTriadKind();
    if (kind == 0 || kind == 1) {
        const char* name = kind == 0 ? "Major" : "Minor";
        if (!CopyDatabaseChord(name, out) && out.fNoteCount == 0) {
            // Without the chord records the tonic triad is still known from the scale: a
            // chord of no notes would leave every chord-relative note silent. (A chord the
            // caller gave stays, taking the root.)
            const int16 triad[] = {0, int16(kind == 0 ? 4 : 3), 7};
            out = BasicChord();
            out.InitFromNotes(name, 3, triad, false);
        }
        out.SetRootNote(root);
        return;
    }
    // Each chord is tried on a copy: the database's chords keep their root 0 whatever scale
    // asked, and another thread reading them never sees one half moved.
    const int32 count = CountDatabaseChords();
    BasicChord candidate;
    for (int32 index = 0; index < count; index++) {
        const BasicChord* chord = DatabaseChordAt(index);
        if (chord == nullptr)
            break;
        candidate = *chord;
        candidate.SetRootNote(root);
        if (ContainsChord(candidate)) {
            out = candidate;
            out.SetRootNote(root);
            return;
        }
    }
    CopyDatabaseChord("Major", out);
    out.SetRootNote(0);
}

void FindScalesForNotes(const int64 weights[12], TObjectList<Scale*>& out, uint8 filter,
                        const int32* rootCounts)
{
    out.MakeEmpty();
    if (weights == nullptr)
        return;
    int64 best = kNoScore;
    std::vector<Candidate> found;
    ForEachCandidate(weights, filter, [&](const Scale* scale, int32 root, int64 score) {
        if (score < best) {
            found.clear();
            best = score;
        }
        if (score == best)
            found.push_back({scale, root});
    });
    if (rootCounts != nullptr) {
        std::stable_sort(found.begin(), found.end(), [&](const Candidate& a, const Candidate& b) {
            return rootCounts[a.root] > rootCounts[b.root];
        });
    }
    for (const Candidate& candidate : found) {
        auto copy = std::make_unique<Scale>(*candidate.scale);
        copy->root = int16(candidate.root);
        copy->UpdateDegreeTable();
        out.AddItem(copy.release()); // takes ownership
    }
}

void ChooseScaleFromDB(const int64 weights[12], Scale* out, uint8 filter)
{
    if (weights == nullptr)
        return;
    int64 best = kNoScore;
    Candidate chosen = {nullptr, 0};
    ForEachCandidate(weights, filter, [&](const Scale* scale, int32 root, int64 score) {
        if (score <= best) {
            best = score;
            chosen = {scale, root};
        }
    });
    if (out == nullptr)
        return;
    Scale result;
    if (chosen.scale != nullptr) {
        result = *chosen.scale;
        result.root = int16(chosen.root);
        result.UpdateDegreeTable();
    }
    *out = result;
}
