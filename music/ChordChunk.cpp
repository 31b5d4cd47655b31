// The 'chrd' chunk: a chord inside a progression's or a phrase's chunk.
//
// Little-endian; strings are UTF-8 with a closing zero. No length prefix: the reader finds
// the end by reading.
//   int32   tag 'chrd' (the file holds the bytes "drhc")
//   uint8   version, 1
//   string  name
//   string  short names, comma-separated
//   int8    kind: 0 keyboard, 1 guitar
//   uint8   scale-degree flag, 0 or 1
//   int16   bass, -1 none
//   int16   root
//   int8    root alteration
//   int8    bass alteration
//   int32   octave, -1 default
//   int32   start, ticks
//   int32   length, ticks
//   uint8   valid flag, 0 or 1
//   uint8   reserved, 0
//   string  voicing text, may be empty
//   int32   note count n, 0..32
//   int16×n intervals
//   int32   voicing code length L1, its closing 0 included (an empty code: 1)
//   L1      voicing code
//   int32   saved octave, -10 none
//   int32   spare code length L2
//   L2      spare voicing code
//   int16   extension flags, written as 1; bit 0: a 'gnfg' chunk follows
//   ...     'gnfg' chunk of the guitar fingering (GuitarFingering.cpp)
//
// Resolved and voiced notes, voice records, the harmony value and the fingering key are not
// stored; reading leaves them as they were.
//
// The reader takes a chunk only whole: a foreign tag, another version, a note count above
// 32, a negative code length, a string without its zero or any field the data cuts short
// gives -1 with the chord and the read position as they were. A code length of 0 or above
// 64 stores no code but is still skipped, as older writers expect. The voicing text is set
// once the notes are known, so the voicing alternatives (the doubled tones) are built for
// the chord's own note count; the stored code then replaces the one that built.
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/VoicingCodes.h"

namespace {

constexpr uint32 kChordChunkTag = 'chrd';      // bytes "drhc"
constexpr uint8 kChordChunkVersion = 1;
constexpr int16 kHasFingering = 0x0001;

// A string with its zero inside the data; false (nothing read) otherwise.
bool ReadWholeString(PBuffer& buffer, PString& out)
{
    const int32 left = buffer.BytesLeft();
    if (left <= 0)
        return false;
    const uint8* at = buffer.Data() + buffer.Position();
    const void* zero = std::memchr(at, 0, size_t(left));
    if (zero == nullptr)
        return false;
    buffer.ReadString(out);
    return true;
}

// One stored code into a zeroed 64-byte code: empty unless 1 <= length <= 64, skipped
// whole either way. False when the length is negative or more than the bytes left.
bool ReadCode(PBuffer& buffer, uint8* code)
{
    std::memset(code, 0, BasicChord::kCodeSize);
    if (buffer.BytesLeft() < 4)
        return false;
    const int32 length = buffer.ReadInt32();
    if (length < 0 || length > buffer.BytesLeft())
        return false;
    if (length >= 1 && length <= BasicChord::kCodeSize) {
        buffer.ReadData(code, length);
        return true;
    }
    buffer.SetPosition(buffer.Position() + length);
    return true;
}

void WriteCode(PBuffer& buffer, const uint8* code)
{
    const int32 length = VoicingCodeLength(code);
    buffer.AddInt32(length);
    buffer.AddData(code, length);
}

// Everything after the version, into `chord`; false at the first thing wrong.
bool ReadFields(PBuffer& buffer, BasicChord& chord)
{
    PString name;
    PString shortName;
    if (!ReadWholeString(buffer, name) || !ReadWholeString(buffer, shortName))
        return false;
    // Fields kind .. valid flag, and the reserved byte.
    constexpr int32 kFixedBytes = 1 + 1 + 2 + 2 + 1 + 1 + 4 + 4 + 4 + 1 + 1;
    if (buffer.BytesLeft() < kFixedBytes)
        return false;
    chord.fName = name;
    chord.fShortName = shortName;
    chord.fKind = buffer.ReadInt8();
    chord.fIsScaleDegree = buffer.ReadUInt8() != 0;
    chord.fBass = buffer.ReadInt16();
    chord.fRoot = buffer.ReadInt16();
    chord.fRootAlteration = buffer.ReadInt8();
    chord.fBassAlteration = buffer.ReadInt8();
    chord.fOctave = buffer.ReadInt32();
    chord.fStart = buffer.ReadInt32();
    chord.fLength = buffer.ReadInt32();
    chord.fIsValid = buffer.ReadUInt8() != 0;
    buffer.ReadUInt8();

    PString voicing;
    if (!ReadWholeString(buffer, voicing))
        return false;
    if (buffer.BytesLeft() < 4)
        return false;
    const int32 count = buffer.ReadInt32();
    if (count < 0 || count > BasicChord::kMaxNotes || buffer.BytesLeft() < 2 * count)
        return false;
    int16 notes[BasicChord::kMaxNotes] = {};
    for (int32 i = 0; i < count; i++)
        notes[i] = buffer.ReadInt16();
    chord.fNoteCount = count;
    std::memcpy(chord.fNotes, notes, sizeof(notes));
    chord.SetVoicing(voicing);

    if (!ReadCode(buffer, chord.fVoicingCode))
        return false;
    if (buffer.BytesLeft() < 4)
        return false;
    chord.fSavedOctave = buffer.ReadInt32();
    if (!ReadCode(buffer, chord.fSpareVoicingCode))
        return false;
    if (buffer.BytesLeft() < 2)
        return false;
    const int16 flags = buffer.ReadInt16();
    if ((flags & kHasFingering) != 0 && chord.fGuitarFingering.Load(buffer) != kOK)
        return false;
    return true;
}

}  // namespace

int32 BasicChord::Write(PBuffer& buffer) const
{
    const int32 count = fNoteCount < 0 ? 0 : (fNoteCount > kMaxNotes ? kMaxNotes : fNoteCount);
    buffer.AddUInt32(kChordChunkTag);
    buffer.AddUInt8(kChordChunkVersion);
    buffer.AddString(fName);
    buffer.AddString(fShortName);
    buffer.AddInt8(fKind);
    buffer.AddUInt8(fIsScaleDegree ? 1 : 0);
    buffer.AddInt16(fBass);
    buffer.AddInt16(fRoot);
    buffer.AddInt8(fRootAlteration);
    buffer.AddInt8(fBassAlteration);
    buffer.AddInt32(fOctave);
    buffer.AddInt32(fStart);
    buffer.AddInt32(fLength);
    buffer.AddUInt8(fIsValid ? 1 : 0);
    buffer.AddUInt8(0);
    buffer.AddString(fVoicingText);
    buffer.AddInt32(count);
    for (int32 i = 0; i < count; i++)
        buffer.AddInt16(fNotes[i]);
    WriteCode(buffer, fVoicingCode);
    buffer.AddInt32(fSavedOctave);
    WriteCode(buffer, fSpareVoicingCode);
    buffer.AddInt16(kHasFingering);
    fGuitarFingering.Save(buffer);
    return kOK;
}

int32 BasicChord::Read(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    if (buffer.BytesLeft() < 4 + 1 || buffer.ReadUInt32() != kChordChunkTag ||
        buffer.ReadUInt8() != kChordChunkVersion) {
        buffer.SetPosition(start);
        return kFailed;
    }
    // Parsed into a copy, so the chord's derived members come through unchanged and a
    // damaged chunk changes nothing.
    BasicChord parsed;
    parsed = *this;
    if (!ReadFields(buffer, parsed)) {
        buffer.SetPosition(start);
        return kFailed;
    }
    *this = parsed;
    return kOK;
}
