// The chord value: construction, the three ways of copying, resetting, the harmony value,
// comparisons and pitch tests, and laying a guitar fingering onto a chord.
//
// The three copies differ on purpose. Assignment copies every member. Copy construction
// leaves the valid flag, voice records, saved voicing text, display-name buffer and fingering
// key at their defaults and recomputes the harmony value. CopyDefinition keeps the target's
// place (start, length) and derived voicing state, and rebuilds the voicing from its text.
// Tests that a scale-degree chord must answer in a Scale run on a stack copy turned plain,
// so none of them changes the chord.
#include "music/BasicChord.h"

#include <cstring>
#include <optional>

#include "music/MusicLookup.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

// Consonance of two tones by their distance in semitones, modulo the octave.
constexpr float kPairWeights[12] = {
    1.0f, 0.1f, 0.3f, 0.5f, 0.6f, 0.55f, 0.2f, 0.85f, 0.25f, 0.5f, 0.2f, 0.1f,
};

int32 PitchClass(int32 pitch)
{
    const int32 r = pitch % 12;
    return r < 0 ? r + 12 : r;
}

int32 ClampedCount(int32 count)
{
    return count < 0 ? 0 : (count > BasicChord::kMaxNotes ? BasicChord::kMaxNotes : count);
}

// The chord as a plain chord: itself, or a copy turned plain in the Scale. The copy is made
// only when needed, since the plain tests run in the generators' inner loops.
class PlainChord {
public:
    PlainChord(const BasicChord& chord, const Scale* scale) : fChord(&chord)
    {
        if (chord.fIsScaleDegree && scale != nullptr) {
            fCopy.emplace(chord);
            fCopy->ResolveScaleDegrees(scale, false);
            fChord = &*fCopy;
        }
    }
    const BasicChord& operator*() const { return *fChord; }
    const BasicChord* operator->() const { return fChord; }

private:
    std::optional<BasicChord> fCopy;
    const BasicChord* fChord;
};

}  // namespace

// ---- construction and copying ----

void BasicChord::SetDefaults()
{
    fName.SetTo(nullptr);
    fShortName.SetTo(nullptr);
    fVoicingText.SetTo(nullptr);
    fSavedVoicingText.SetTo(nullptr);
    SetValueDefaults();
}

void BasicChord::SetValueDefaults()
{
    fRoot = 0;
    fBass = -1;
    fRootAlteration = 0;
    fBassAlteration = 0;
    fIsScaleDegree = false;
    fIsValid = true;
    fKind = kKeyboardChord;
    fOctave = -1;
    fStart = 0;
    fLength = 0;
    fHarmony = 0.0f;
    std::memset(fVoicingCode, 0, sizeof(fVoicingCode));
    std::memset(fVoicingAlternatives, 0, sizeof(fVoicingAlternatives));
    fVoicingAlternatives[0] = kVoicingAlternativesEnd;
    std::memset(fVoiceRecords, 0, sizeof(fVoiceRecords));
    fVoiceRecordCount = 0;
    fSavedOctave = kNoSavedOctave;
    std::memset(fSpareVoicingCode, 0, sizeof(fSpareVoicingCode));
    fNoteCount = 0;
    std::memset(fNotes, 0, sizeof(fNotes));
    fResolvedCount = 0;
    std::memset(fResolvedNotes, 0, sizeof(fResolvedNotes));
    fVoicedCount = 0;
    std::memset(fVoicedNotes, 0, sizeof(fVoicedNotes));
    fScaleFitFlags = 0;
    std::memset(fDisplayName, 0, sizeof(fDisplayName));
    std::memset(&fGuitarFingering, 0, sizeof(fGuitarFingering));
    fGuitarFingering.Reset();
    fFingeringKeyCount = 0;
    std::memset(fFingeringKey, 0, sizeof(fFingeringKey));
}

BasicChord::BasicChord()
{
    SetValueDefaults(); // the strings are empty already
}

BasicChord::BasicChord(const BasicChord& other)
{
    CopyConstruct(other);
}

BasicChord::~BasicChord() = default;

BasicChord& BasicChord::operator=(const BasicChord& other)
{
    if (this == &other)
        return *this;
    fName = other.fName;
    fShortName = other.fShortName;
    fRoot = other.fRoot;
    fBass = other.fBass;
    fRootAlteration = other.fRootAlteration;
    fBassAlteration = other.fBassAlteration;
    fIsScaleDegree = other.fIsScaleDegree;
    fIsValid = other.fIsValid;
    fKind = other.fKind;
    fOctave = other.fOctave;
    fStart = other.fStart;
    fLength = other.fLength;
    fHarmony = other.fHarmony;
    std::memcpy(fVoicingCode, other.fVoicingCode, sizeof(fVoicingCode));
    std::memcpy(fVoicingAlternatives, other.fVoicingAlternatives, sizeof(fVoicingAlternatives));
    std::memcpy(fVoiceRecords, other.fVoiceRecords, sizeof(fVoiceRecords));
    fVoiceRecordCount = other.fVoiceRecordCount;
    fVoicingText = other.fVoicingText;
    fSavedVoicingText = other.fSavedVoicingText;
    fSavedOctave = other.fSavedOctave;
    std::memcpy(fSpareVoicingCode, other.fSpareVoicingCode, sizeof(fSpareVoicingCode));
    fNoteCount = other.fNoteCount;
    std::memcpy(fNotes, other.fNotes, sizeof(fNotes));
    fResolvedCount = other.fResolvedCount;
    std::memcpy(fResolvedNotes, other.fResolvedNotes, sizeof(fResolvedNotes));
    fVoicedCount = other.fVoicedCount;
    std::memcpy(fVoicedNotes, other.fVoicedNotes, sizeof(fVoicedNotes));
    fScaleFitFlags = other.fScaleFitFlags;
    std::memcpy(fDisplayName, other.fDisplayName, sizeof(fDisplayName));
    fGuitarFingering = other.fGuitarFingering;
    fFingeringKeyCount = other.fFingeringKeyCount;
    std::memcpy(fFingeringKey, other.fFingeringKey, sizeof(fFingeringKey));
    return *this;
}

void BasicChord::CopyConstruct(const BasicChord& other)
{
    if (this == &other) {
        // Copying onto itself keeps the definition; only the defaults it resets change.
        const BasicChord copy(*this);
        *this = copy;
        return;
    }
    // Every member copied, then the ones a copy does not take over put back at their
    // defaults: one pass over the chord's kilobyte, where resetting all of it first and then
    // copying most of it again made two (chords are copied in every song build and render).
    *this = other;
    fIsValid = true;
    std::memset(fVoiceRecords, 0, sizeof(fVoiceRecords));
    fVoiceRecordCount = 0;
    fSavedVoicingText.SetTo(nullptr);
    std::memset(fDisplayName, 0, sizeof(fDisplayName));
    fFingeringKeyCount = 0;
    std::memset(fFingeringKey, 0, sizeof(fFingeringKey));
    ComputeHarmony();
}

void BasicChord::CopyDefinition(const BasicChord& other)
{
    // The voicing text is taken before anything changes: `other` may be this chord.
    const PString voicing(other.fVoicingText);
    if (this != &other) {
        fName = other.fName;
        fShortName = other.fShortName;
        fNoteCount = other.fNoteCount;
        std::memcpy(fNotes, other.fNotes, sizeof(fNotes));
        fKind = other.fKind;
        fBass = other.fBass;
        fRoot = other.fRoot;
        fRootAlteration = other.fRootAlteration;
        fBassAlteration = other.fBassAlteration;
        fIsScaleDegree = other.fIsScaleDegree;
        fResolvedCount = other.fResolvedCount;
        std::memcpy(fResolvedNotes, other.fResolvedNotes, sizeof(fResolvedNotes));
        fOctave = other.fOctave;
        fScaleFitFlags = other.fScaleFitFlags;
        fIsValid = other.fIsValid;
        fGuitarFingering = other.fGuitarFingering;
    }
    fSavedOctave = kNoSavedOctave;
    SetVoicing(voicing);
    ComputeHarmony();
}

void BasicChord::BecomeMajorTriad()
{
    fName = "Major";
    fShortName = ",M,Maj";
    fNoteCount = 3;
    fNotes[0] = 0;
    fNotes[1] = 4;
    fNotes[2] = 7;
    fKind = kKeyboardChord;
    fBass = -1;
}

void BasicChord::InitFromNotes(const char* name, int32 count, const int16* notes,
    bool fromAbsolute)
{
    SetDefaults();
    if (name != nullptr)
        fName = name;
    fNoteCount = ClampedCount(count);
    if (notes != nullptr)
        std::memcpy(fNotes, notes, size_t(fNoteCount) * sizeof(int16));
    if (fromAbsolute && fNoteCount > 0) {
        const int16 first = fNotes[0];
        fOctave = first / 12;
        fRoot = int16(first % 12);
        for (int32 i = 0; i < fNoteCount; i++)
            fNotes[i] = int16(fNotes[i] - first);
    }
    if (name != nullptr && std::strcmp(name, "tmp") == 0)
        BecomeMajorTriad();
    ResetGuitarFingering();
    ComputeHarmony();
}

bool BasicChord::InitFromName(const char* text)
{
    SetDefaults();
    bool understood = true;
    if (text != nullptr && std::strcmp(text, "tmp") == 0) {
        BecomeMajorTriad();
    } else if (!ParseChordNameWithLookup(*this, text)) {
        // No chord vocabulary yet: the parser's own answer to a text it cannot place.
        ResetToMajor();
        understood = false;
    }
    ResetGuitarFingering();
    ComputeHarmony();
    return understood;
}

// ---- resetting ----

void BasicChord::Clear()
{
    fName.SetTo(nullptr);
    fShortName.SetTo(nullptr);
    fVoicingText.SetTo(nullptr);
    fSavedVoicingText.SetTo(nullptr);
    fNoteCount = 0;
    fNotes[0] = 0;
    fKind = kKeyboardChord;
    fHarmony = 0.0f;
    fVoicingCode[0] = kVoicingCodeEnd;
    fVoicingAlternatives[0] = kVoicingAlternativesEnd;
    fSpareVoicingCode[0] = kVoicingCodeEnd;
    fDisplayName[0] = '\0';
    fVoiceRecords[0] = 0;
    fVoiceRecordCount = 0;
    fRoot = 0;
    fBass = -1;
    fRootAlteration = 0;
    fBassAlteration = 0;
    fIsScaleDegree = false;
    fIsValid = true;
    fOctave = -1;
    fStart = 0;
    fLength = 0;
    fSavedOctave = kNoSavedOctave;
    fResolvedCount = 0;
    fResolvedNotes[0] = 0;
    fVoicedCount = 0;
    fVoicedNotes[0] = 0;
    fScaleFitFlags = 0;
    ResetGuitarFingering();
}

void BasicChord::ResetToMajor()
{
    Clear();
    BecomeMajorTriad();
}

// ---- root and pitch tests ----

void BasicChord::SetRootNote(int16 note)
{
    fRoot = note;
    if (note >= 12)
        fRoot = int16(note % 12);
    if (note >= 24)
        fOctave = note / 12;
}

int16 BasicChord::GetLowestNote(const Scale* scale) const
{
    const int32 base = fOctave < 0 ? 60 : fOctave * 12;
    const bool hasBass = fBass >= 0;
    if (fIsScaleDegree && scale != nullptr) {
        const int32 degree = hasBass ? fBass : fRoot;
        const int32 alteration = hasBass ? fBassAlteration : fRootAlteration;
        return int16(base + scale->GetDegreePitchClass(degree, 0) + alteration);
    }
    // A scale-degree chord without its Scale is read as if its degrees were pitch classes.
    return int16(hasBass ? base + fBass % 12 : base + fRoot);
}

bool BasicChord::ContainsNote(int16 pitch, const Scale* scale, int32* index) const
{
    const PlainChord plain(*this, scale);
    const int32 target = PitchClass(pitch);
    const int32 count = ClampedCount(plain->fNoteCount);
    for (int32 i = 0; i < count; i++) {
        if (PitchClass(plain->fRoot + plain->fNotes[i]) == target) {
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

int16 BasicChord::SnapToChordTone(int16 pitch, const Scale* scale) const
{
    const PlainChord plain(*this, scale);
    const int32 count = ClampedCount(plain->fNoteCount);
    auto isChordTone = [&plain, count](int32 candidate) {
        const int32 target = PitchClass(candidate);
        for (int32 k = 0; k < count; k++) {
            if (PitchClass(plain->fRoot + plain->fNotes[k]) == target)
                return true;
        }
        return false;
    };
    for (int32 i = 0; i <= 7; i++) {
        if (isChordTone(pitch + i))
            return int16(pitch + i);
        if (i > 0 && isChordTone(pitch - i))
            return int16(pitch - i);
    }
    return -1;
}

// ---- comparisons ----

bool BasicChord::HasSameNotes(const BasicChord* other, const Scale* scale) const
{
    if (other == nullptr)
        return false;
    const PlainChord mine(*this, scale);
    const PlainChord theirs(*other, scale);
    if (mine->fNoteCount != theirs->fNoteCount || mine->fRoot != theirs->fRoot)
        return false;
    const int32 count = ClampedCount(mine->fNoteCount);
    return std::memcmp(mine->fNotes, theirs->fNotes, size_t(count) * sizeof(int16)) == 0;
}

bool BasicChord::Includes(const BasicChord* other, const Scale* scale) const
{
    if (other == nullptr)
        return false;
    if (HasSameNotes(other, scale))
        return true;
    if (fNoteCount < other->fNoteCount)
        return false;
    BasicChord mine(*this);
    BasicChord theirs(*other);
    if (mine.fIsScaleDegree && scale != nullptr)
        mine.ResolveScaleDegrees(scale, false);
    if (theirs.fIsScaleDegree && scale != nullptr)
        theirs.ResolveScaleDegrees(scale, false);
    mine.ResolveNotes(scale);
    theirs.ResolveNotes(scale);
    for (int32 i = 0; i < theirs.fResolvedCount; i++) {
        bool found = false;
        for (int32 j = 0; j < mine.fResolvedCount && !found; j++)
            found = PitchClass(mine.fResolvedNotes[j]) == PitchClass(theirs.fResolvedNotes[i]);
        if (!found)
            return false;
    }
    return true;
}

bool BasicChord::IsSameAs(BasicChord* other)
{
    if (other == nullptr)
        return false;
    const bool mineEmpty = fName.IsEmpty() || fNoteCount == 0;
    const bool theirsEmpty = other->fName.IsEmpty() || other->fNoteCount == 0;
    if (mineEmpty)
        return theirsEmpty;
    if (theirsEmpty)
        return false;
    if (fNoteCount != other->fNoteCount)
        return false;
    const int32 count = ClampedCount(fNoteCount);
    if (std::memcmp(fNotes, other->fNotes, size_t(count) * sizeof(int16)) != 0)
        return false;
    if (fBass != other->fBass || fBassAlteration != other->fBassAlteration ||
        fRoot != other->fRoot || fRootAlteration != other->fRootAlteration ||
        fKind != other->fKind || fIsScaleDegree != other->fIsScaleDegree)
        return false;
    return GetVoicingText() == other->GetVoicingText();
}

uint8 BasicChord::GetTriadKind() const
{
    if (fNoteCount < 3)
        return kTriadOther;
    const int32 a = fNotes[1] - fNotes[0];
    const int32 b = fNotes[2] - fNotes[0];
    if (a == 4 && b == 7)
        return kTriadMajor;
    if (a == 4 && b == 8)
        return kTriadAugmented;
    if (a == 3 && b == 7)
        return kTriadMinor;
    if (a == 3 && b == 6)
        return kTriadDiminished;
    return kTriadOther;
}

// ---- values and shapes ----

void BasicChord::ComputeHarmony()
{
    const int32 count = ClampedCount(fNoteCount);
    // A single tone or none has no pairs to average; 0 keeps the value a number.
    if (count < 2) {
        fHarmony = 0.0f;
        return;
    }
    float sum = 0.0f;
    int32 pairs = 0;
    for (int32 i = 0; i < count; i++) {
        for (int32 j = i + 1; j < count; j++) {
            int32 d = fNotes[i] - fNotes[j];
            d = (d < 0 ? -d : d) % 12;
            sum += kPairWeights[d];
            pairs++;
        }
    }
    fHarmony = sum / float(pairs);
}

void BasicChord::ApplyGuitarShape(BasicChord* target)
{
    UpdateGuitarShape();
    if (target == nullptr)
        target = this;
    if (fGuitarFingering.stringCount == 0) {
        if (target != this)
            *target = *this;
        return;
    }
    // Copied first: the target may be this chord, whose notes are about to be rebuilt.
    const guitar_fingering fingering = fGuitarFingering;
    const guitar_tuning& tuning = GuitarSettings().tuning;
    const int32 strings = fingering.stringCount < 0 ? 0
        : (fingering.stringCount > guitar_fingering::kMaxStrings ? guitar_fingering::kMaxStrings
                                                                 : fingering.stringCount);
    const int32 openStrings = tuning.stringCount < 0 ? 0
        : (tuning.stringCount > guitar_fingering::kMaxStrings ? guitar_fingering::kMaxStrings
                                                              : tuning.stringCount);
    target->fKind = kGuitarChord;
    int32 count = 0;
    for (int32 i = 0; i < strings; i++) {
        const guitar_string_entry& entry = fingering.strings[i];
        // A string the tuning does not have cannot sound.
        if (entry.fret < 0 || entry.string >= openStrings)
            continue;
        target->fNotes[count++] = int16(int8(tuning.openStrings[entry.string] + entry.fret));
    }
    target->fNoteCount = count;
}

// ---- comparators ----

int CompareInt16(const void* a, const void* b)
{
    int16 x;
    int16 y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareLowUInt16(const void* a, const void* b)
{
    uint16 x;
    uint16 y;
    std::memcpy(&x, a, sizeof(x));
    std::memcpy(&y, b, sizeof(y));
    return x < y ? -1 : (x > y ? 1 : 0);
}
