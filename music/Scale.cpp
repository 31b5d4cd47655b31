// The Scale value: construction and copying, the degree table with its sharp/flat rule, the
// membership tests and the 'scal' chunk.
//
// The delicate part is the degree table. Every pitch class gets a name even when it is not
// in the scale: the nearest reference note below it raised (sharp keys) or above it lowered
// (flat keys). Which way a scale spells is decided by its name, and a name without a rule
// spells with flats. Pitch classes are always taken non-negative here, so a negative pitch or
// an odd root read from a chunk cannot index outside the table.

#include "music/Scale.h"

#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/MusicLookup.h"

namespace {

constexpr int16 kMajorNotes[] = {0, 2, 4, 5, 7, 9, 11};
constexpr int16 kMinorNotes[] = {0, 2, 3, 5, 7, 8, 10};
constexpr int16 kChromaticNotes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr const char* kChurchModes[] = {
    "Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Minor", "Locrian",
};
constexpr int32 kChurchModeCount = int32(sizeof(kChurchModes) / sizeof(kChurchModes[0]));

// Extension flag of the 'scal' chunk: the naming list follows.
constexpr int16 kHasNamingList = 0x0001;

int32 PitchClass(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

int32 ClampCount(int32 count)
{
    return count < 0 ? 0 : (count > Scale::kMaxNotes ? Scale::kMaxNotes : count);
}

bool IsSharpKey(int32 key, const int32 (&sharpKeys)[7])
{
    for (const int32 sharpKey : sharpKeys) {
        if (key == sharpKey)
            return true;
    }
    return false;
}

// Back to the state of a new scale. Assignment alone would keep the old degree table, since a
// scale without reference notes keeps its table.
void ResetToNew(Scale& scale)
{
    scale = Scale();
    for (ScaleDegreeEntry& entry : scale.degreeTable)
        entry = ScaleDegreeEntry();
    std::memset(scale.namingNotes, 0, sizeof(scale.namingNotes));
    std::memset(scale.noChordBase, 0, sizeof(scale.noChordBase));
}

void SetNotes(Scale& scale, const int16* notes, int32 count)
{
    scale.noteCount = count;
    std::memset(scale.notes, 0, sizeof(scale.notes));
    std::memcpy(scale.notes, notes, size_t(count) * sizeof(int16));
}

}  // namespace

Scale::Scale()
{
    // A new scale carries no usable chord: a default chord is valid, this one must not be.
    chord.fIsValid = false;
}

Scale::Scale(const Scale& other) : Scale()
{
    name = other.name;
    noteCount = other.noteCount;
    std::memcpy(notes, other.notes, sizeof(notes));
    root = other.root;
    start = other.start;
    length = other.length;
    namingNoteCount = other.namingNoteCount;
    if (namingNoteCount > 0)
        std::memcpy(namingNotes, other.namingNotes, sizeof(namingNotes));
    UpdateDegreeTable();
    noChordBaseCount = other.noChordBaseCount;
    if (noChordBaseCount > 0)
        std::memcpy(noChordBase, other.noChordBase, sizeof(noChordBase));
    chord = other.chord;
}

Scale& Scale::operator=(const Scale& other)
{
    if (this == &other)
        return *this;
    name = other.name;
    noteCount = other.noteCount;
    std::memcpy(notes, other.notes, sizeof(notes));
    root = other.root;
    start = other.start;
    length = other.length;
    inForce = other.inForce;
    namingNoteCount = other.namingNoteCount;
    if (namingNoteCount > 0)
        std::memcpy(namingNotes, other.namingNotes, sizeof(namingNotes));
    UpdateDegreeTable();
    noChordBaseCount = other.noChordBaseCount;
    if (noChordBaseCount > 0)
        std::memcpy(noChordBase, other.noChordBase, sizeof(noChordBase));
    chord = other.chord;
    return *this;
}

Scale::~Scale() = default;

void Scale::InitFromName(const char* text)
{
    ResetToNew(*this);
    if (text == nullptr)
        return;
    name = text;
    root = 0;
    if (std::strcmp(text, "Major") == 0)
        SetNotes(*this, kMajorNotes, 7);
    else if (std::strcmp(text, "Minor") == 0)
        SetNotes(*this, kMinorNotes, 7);
    else if (std::strcmp(text, "tmp") == 0 || std::strcmp(text, "Chromatic") == 0)
        SetNotes(*this, kChromaticNotes, 12);
    namingNoteCount = 0;
    UpdateDegreeTable();
}

void Scale::InitFromChurchMode(int32 mode)
{
    ResetToNew(*this);
    if (mode < 0)
        mode = 0;
    if (mode >= kChurchModeCount)
        mode = kChurchModeCount - 1;
    if (const Scale* found = FindDatabaseScale(kChurchModes[mode]); found != nullptr) {
        *this = *found;
    } else {
        name = "Major";
        root = 0;
        SetNotes(*this, kMajorNotes, 7);
        namingNoteCount = 0;
    }
    UpdateDegreeTable();
    chord.fIsValid = false;
}

void Scale::SetToMajor()
{
    name = "Major";
    root = 0;
    SetNotes(*this, kMajorNotes, 7);
    inForce = 1;
    start = 0;
    length = 0;
    namingNoteCount = 0;
    UpdateDegreeTable();
}

bool Scale::IsUnset() const
{
    return name.IsEmpty() || noteCount == 0 || inForce == 0;
}

bool Scale::ContainsChord(const BasicChord& chord) const
{
    BasicChord resolved(chord);
    resolved.ResolveNotes(this);
    int32 count = resolved.fVoicedCount;
    if (count > BasicChord::kMaxVoicedNotes)
        count = BasicChord::kMaxVoicedNotes;
    for (int32 i = 0; i < count; i++) {
        if (!ContainsNote(resolved.fVoicedNotes[i]))
            return false;
    }
    return true;
}

int32 Scale::GetTonicTriadKind() const
{
    if (!ContainsNote(root) || !ContainsNote(int16(root + 7)))
        return -1;
    if (ContainsNote(int16(root + 4)))
        return 0;
    if (ContainsNote(int16(root + 3)))
        return 1;
    return -1;
}

bool Scale::IsSameAs(const Scale* other) const
{
    if (other == nullptr)
        return false;
    if (IsUnset() && other->IsUnset())
        return true;
    if (root != other->root || noteCount != other->noteCount || name != other->name)
        return false;
    const int32 count = ClampCount(noteCount);
    for (int32 i = 0; i < count; i++) {
        if (notes[i] != other->notes[i])
            return false;
    }
    return true;
}

int32 Scale::UsesFlats() const
{
    static constexpr int32 kMajorSharpRoots[7] = {0, 2, 4, 6, 7, 9, 11};
    static constexpr int32 kMinorSharpRoots[7] = {1, 3, 4, 6, 8, 9, 11};
    static constexpr struct {
        const char* name;
        int32 offset;
    } kModes[] = {
        // The offsets are the ones the stored spelling has always used (Dorian 2, not 10);
        // changing them would respell every saved modal scale.
        {"Dorian", 2}, {"Phrygian", 4}, {"Lydian", 7}, {"Mixolydian", 1}, {"Locrian", 5},
    };
    static constexpr const char* kMajorNames[] = {
        "Major", "major", "Harmonic Major", "Melodic Major", "Ionian",
    };
    static constexpr const char* kMinorNames[] = {
        "Minor", "minor", "Harmonic Minor", "Melodic Minor", "Aeolian",
    };

    const char* text = name.String();
    for (const char* majorName : kMajorNames) {
        if (std::strcmp(text, majorName) == 0)
            return IsSharpKey(root, kMajorSharpRoots) ? 0 : 1;
    }
    for (const char* minorName : kMinorNames) {
        if (std::strcmp(text, minorName) == 0)
            return IsSharpKey(root, kMinorSharpRoots) ? 0 : 1;
    }
    for (const auto& mode : kModes) {
        if (std::strcmp(text, mode.name) == 0) {
            const int32 key = (root + mode.offset) % 12;   // negative keys spell with flats
            return IsSharpKey(key, kMajorSharpRoots) ? 0 : 1;
        }
    }
    return -1;
}

void Scale::UpdateDegreeTable()
{
    // The membership mask follows the notes themselves, whichever list names the degrees.
    fNoteMask = 0;
    for (int32 i = 0, notesInUse = ClampCount(noteCount); i < notesInUse; i++)
        fNoteMask = uint16(fNoteMask | 1u << PitchClass(root + notes[i]));

    const bool useNamingList = namingNoteCount > 0;
    const int16* reference = useNamingList ? namingNotes : notes;
    const int32 count = ClampCount(useNamingList ? namingNoteCount : noteCount);
    if (count == 0)
        return;
    const bool flats = UsesFlats() != 0;

    auto findReference = [&](int32 pitchClass) {
        for (int32 i = 0; i < count; i++) {
            if (PitchClass(root + reference[i]) == pitchClass)
                return i;
        }
        return -1;
    };

    for (int32 pitchClass = 0; pitchClass < 12; pitchClass++) {
        ScaleDegreeEntry& entry = degreeTable[pitchClass];
        if (const int32 index = findReference(pitchClass); index >= 0) {
            entry = {uint8(index), 0};
            continue;
        }
        entry = {kNoDegree, int8(flats ? -6 : 6)};
        for (int32 distance = 1; distance <= 6; distance++) {
            const int32 alteration = flats ? -distance : distance;
            if (const int32 index = findReference(PitchClass(pitchClass - alteration));
                index >= 0) {
                entry = {uint8(index), int8(alteration)};
                break;
            }
        }
    }
}

// The 'scal' chunk. Little-endian, no padding.
//   int32   tag 'scal' (bytes "lacs")
//   uint8   version, 1
//   string  name, UTF-8 with a closing zero
//   uint8   inForce, 0 or 1
//   int16   root
//   int32   noteCount, 0..12
//   int16   notes[noteCount]
//   int16   extension flags; bit 0: the naming list follows (always written)
//   int32   namingNoteCount, 0..12        (bit 0)
//   int16   namingNotes[namingNoteCount]  (bit 0)
// Not stored: noChordBase, start, length, chord. The reader accepts two short forms older
// writers left: a chunk that ends right after the name (an unset scale, root 0, no notes)
// and one that ends right after the notes (no naming list). A chunk cut anywhere else, or
// with a count above 12, is refused.
int32 Scale::Write(PBuffer& buffer) const
{
    if (noteCount < 0 || noteCount > kMaxNotes || namingNoteCount < 0 ||
        namingNoteCount > kMaxNotes)
        return kFailed;
    buffer.AddInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddString(name);
    buffer.AddUInt8(inForce != 0 ? 1 : 0);
    buffer.AddInt16(root);
    buffer.AddInt32(noteCount);
    for (int32 i = 0; i < noteCount; i++)
        buffer.AddInt16(notes[i]);
    buffer.AddInt16(kHasNamingList);
    buffer.AddInt32(namingNoteCount);
    for (int32 i = 0; i < namingNoteCount; i++)
        buffer.AddInt16(namingNotes[i]);
    return kOK;
}

int32 Scale::Read(PBuffer& buffer)
{
    if (buffer.BytesLeft() <= 0)
        return kFailed;
    if (buffer.ReadInt32() != kChunkTag)
        return kFailed;
    if (buffer.BytesLeft() <= 0)
        return kFailed;
    if (buffer.ReadUInt8() != kChunkVersion)
        return kFailed;

    // The name must end inside the data; a name the end cuts off is a damaged chunk.
    const int32 left = buffer.BytesLeft();
    const uint8* text = buffer.Data() + buffer.Position();
    if (left <= 0 || std::memchr(text, 0, size_t(left)) == nullptr)
        return kFailed;
    PString parsedName;
    buffer.ReadString(parsedName);

    uint8 parsedInForce = 0;
    int16 parsedRoot = 0;
    int32 parsedNoteCount = 0;
    int16 parsedNotes[kMaxNotes] = {};
    int32 parsedNamingCount = 0;
    int16 parsedNamingNotes[kMaxNotes] = {};

    if (buffer.BytesLeft() > 0) {
        if (buffer.BytesLeft() < 1 + 2 + 4)
            return kFailed;
        parsedInForce = buffer.ReadUInt8() != 0 ? 1 : 0;
        parsedRoot = buffer.ReadInt16();
        parsedNoteCount = buffer.ReadInt32();
        if (parsedNoteCount < 0 || parsedNoteCount > kMaxNotes ||
            buffer.BytesLeft() < 2 * parsedNoteCount)
            return kFailed;
        for (int32 i = 0; i < parsedNoteCount; i++)
            parsedNotes[i] = buffer.ReadInt16();

        if (buffer.BytesLeft() > 0) {
            if (buffer.BytesLeft() < 2)
                return kFailed;
            const int16 flags = buffer.ReadInt16();
            if ((flags & kHasNamingList) != 0) {
                if (buffer.BytesLeft() < 4)
                    return kFailed;
                parsedNamingCount = buffer.ReadInt32();
                if (parsedNamingCount < 0 || parsedNamingCount > kMaxNotes ||
                    buffer.BytesLeft() < 2 * parsedNamingCount)
                    return kFailed;
                for (int32 i = 0; i < parsedNamingCount; i++)
                    parsedNamingNotes[i] = buffer.ReadInt16();
            }
        }
    }

    name = parsedName;
    inForce = parsedInForce;
    root = parsedRoot;
    noteCount = parsedNoteCount;
    std::memcpy(notes, parsedNotes, sizeof(notes));
    namingNoteCount = parsedNamingCount;
    std::memcpy(namingNotes, parsedNamingNotes, sizeof(namingNotes));
    UpdateDegreeTable();
    return kOK;
}
