// The registered database lookups with their "nothing found" fallbacks, and the chord
// questions the model asks of the chord vocabulary. The table is a plain copy written once at
// start-up; nothing here locks, and the vocabulary's chords are only read: every answer is a
// copy, so concurrent readers (editing, rendering) see stable records.
#include "music/MusicLookup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "music/BasicChord.h"

namespace {

MusicLookup sLookup;

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// A copy of `type` at `root`.
void CopyAtRoot(const BasicChord& type, int32 root, BasicChord* out)
{
    *out = type;
    out->SetRootNote(int16(root));
}

} // namespace

void SetMusicLookup(const MusicLookup& lookup)
{
    sLookup = lookup;
}

const MusicLookup& GetMusicLookup()
{
    return sLookup;
}

int32 CountDatabaseChords()
{
    return sLookup.CountChords != nullptr ? sLookup.CountChords() : 0;
}

const BasicChord* DatabaseChordAt(int32 index)
{
    return sLookup.ChordAt != nullptr ? sLookup.ChordAt(index) : nullptr;
}

int32 CountDatabaseScales()
{
    return sLookup.CountScales != nullptr ? sLookup.CountScales() : 0;
}

const Scale* DatabaseScaleAt(int32 index)
{
    return sLookup.ScaleAt != nullptr ? sLookup.ScaleAt(index) : nullptr;
}

const Scale* FindDatabaseScale(const char* name)
{
    if (sLookup.FindScale == nullptr || name == nullptr)
        return nullptr;
    return sLookup.FindScale(name);
}

bool ParseChordNameWithLookup(BasicChord& chord, const char* text)
{
    if (sLookup.ParseChordName == nullptr)
        return false;
    sLookup.ParseChordName(chord, text);
    return true;
}

// ---- chord questions ----

int32 ChordMaskAtRoot(const BasicChord& chord, int32 root)
{
    int32 mask = 0;
    for (int32 i = 0; i < chord.fNoteCount && i < BasicChord::kMaxNotes; i++) {
        int32 pitchClass = (root + chord.fNotes[i]) % 12;
        if (pitchClass < 0)
            pitchClass += 12;
        mask |= 1 << (11 - pitchClass);
    }
    return mask;
}

int32 RotateChordMask(int32 mask)
{
    if (mask & 1)
        mask |= 1 << 12;
    return mask >> 1;
}

int32 GetVocabularyChordByName(const char* name, BasicChord* out)
{
    if (name == nullptr)
        return -1;
    const BasicChord* found = nullptr;
    if (sLookup.FindChordByName != nullptr) {
        found = sLookup.FindChordByName(name);
    } else {
        const int32 count = CountDatabaseChords();
        for (int32 i = 0; i < count && found == nullptr; i++) {
            const BasicChord* chord = DatabaseChordAt(i);
            if (chord == nullptr)
                break;
            if (EqualsIgnoringCase(chord->fName.String(), name))
                found = chord;
        }
    }
    if (found == nullptr)
        return -1;
    if (out != nullptr)
        *out = *found;
    return 0;
}

int32 FindVocabularyChordByMask(int32 mask, int32 root, BasicChord* out)
{
    const int32 count = CountDatabaseChords();
    if (root >= 0) {
        const int32 at = root % 12;
        for (int32 i = 0; i < count; i++) {
            const BasicChord* type = DatabaseChordAt(i);
            if (type == nullptr)
                break;
            if (ChordMaskAtRoot(*type, at) == mask) {
                if (out != nullptr)
                    CopyAtRoot(*type, at, out);
                return 0;
            }
        }
    }
    for (int32 i = 0; i < count; i++) {
        const BasicChord* type = DatabaseChordAt(i);
        if (type == nullptr)
            break;
        int32 typeMask = ChordMaskAtRoot(*type, 0);
        for (int32 r = 0; r < 12; r++, typeMask = RotateChordMask(typeMask)) {
            if (typeMask == mask) {
                if (out != nullptr)
                    CopyAtRoot(*type, r, out);
                return 0;
            }
        }
    }
    return -1;
}

int32 FindSimplestVocabularyChordIncludingNotes(int32 mask, int32 root, BasicChord* out)
{
    // Candidates are (type, root) pairs; the copy is made only for the winner.
    struct Candidate {
        const BasicChord* type;
        int32 root;
        int32 simplicity;
    };
    std::vector<Candidate> candidates;
    const int32 count = CountDatabaseChords();
    if (root >= 0) {
        const int32 at = root % 12;
        for (int32 i = 0; i < count; i++) {
            const BasicChord* type = DatabaseChordAt(i);
            if (type == nullptr)
                break;
            if ((ChordMaskAtRoot(*type, at) & mask) == mask)
                candidates.push_back({type, at, type->GetSimplicity()});
        }
    }
    if (candidates.empty()) {
        for (int32 i = 0; i < count; i++) {
            const BasicChord* type = DatabaseChordAt(i);
            if (type == nullptr)
                break;
            int32 typeMask = ChordMaskAtRoot(*type, 0);
            const int32 simplicity = type->GetSimplicity();
            for (int32 r = 0; r < 12; r++, typeMask = RotateChordMask(typeMask)) {
                if ((typeMask & mask) == mask)
                    candidates.push_back({type, r, simplicity});
            }
        }
    }
    if (candidates.empty())
        return -1;
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.simplicity < b.simplicity; });
    if (out != nullptr)
        CopyAtRoot(*candidates.front().type, candidates.front().root, out);
    return 0;
}

void ListVocabularyChordsContainingNotes(int32 mask, TList<BasicChord*>& out)
{
    const int32 count = CountDatabaseChords();
    for (int32 i = 0; i < count; i++) {
        const BasicChord* type = DatabaseChordAt(i);
        if (type == nullptr)
            break;
        if (type->fName == "Major" || type->fName == "Minor" || type->fName == "5th")
            continue;
        int32 typeMask = ChordMaskAtRoot(*type, 0);
        for (int32 r = 0; r < 12; r++, typeMask = RotateChordMask(typeMask)) {
            if ((typeMask & mask) != mask)
                continue;
            auto chord = std::make_unique<BasicChord>(*type);
            chord->SetRootNote(int16(r));
            chord->ResolveNotes(nullptr);
            out.AddItem(chord.release()); // the caller owns it
        }
    }
}
