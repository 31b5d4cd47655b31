#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/PBuffer.h"
#include "music/BasicChord.h"
#include "music/VoicingCodes.h"

namespace {

std::vector<uint8> Written(const BasicChord& chord)
{
    PBuffer buffer;
    EXPECT_EQ(chord.Write(buffer), 0);
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// A 'chrd' image written field by field, with the fields a bad-input case changes.
struct ImageFields {
    uint32 tag = 'chrd';
    uint8 version = 1;
    std::string name = "Minor";
    int32 noteCount = 3;
    int32 codeLength = 5;      // the bytes of code below
    std::vector<uint8> code = {0x01, 0x01, 0x01, 0x00, 0x00};
    int32 savedOctave = 4;
    int16 flags = 1;
    uint32 fingeringTag = 0x67666e67;
    int8 stringCount = 1;
};

std::vector<uint8> Image(const ImageFields& f)
{
    PBuffer b;
    b.AddUInt32(f.tag).AddUInt8(f.version).AddString(f.name.c_str()).AddString(",m,min");
    b.AddInt8(0).AddUInt8(0).AddInt16(-1).AddInt16(9).AddInt8(0).AddInt8(0);
    b.AddInt32(-1).AddInt32(1920).AddInt32(960).AddUInt8(1).AddUInt8(0);
    b.AddString("Own@1;0;0");
    b.AddInt32(f.noteCount);
    for (const int16 note : {0, 3, 7})
        b.AddInt16(note);
    b.AddInt32(f.codeLength);
    b.AddData(f.code.data(), int32(f.code.size()));
    b.AddInt32(f.savedOctave);
    b.AddInt32(1).AddUInt8(0);
    b.AddInt16(f.flags);
    b.AddUInt32(f.fingeringTag).AddUInt8(1).AddInt8(f.stringCount);
    b.AddUInt8(0).AddInt8(5).AddUInt8(7).AddUInt8(8);
    b.AddUInt8(3).AddInt32(0);
    return std::vector<uint8>(b.Data(), b.Data() + b.Position());
}

// Everything a reader could touch, for "left untouched" checks.
std::vector<uint8> Snapshot(const BasicChord& chord)
{
    std::vector<uint8> bytes = Written(chord);
    const uint8* derived = reinterpret_cast<const uint8*>(chord.fResolvedNotes);
    bytes.insert(bytes.end(), derived, derived + sizeof(chord.fResolvedNotes));
    bytes.insert(bytes.end(), chord.fVoicingAlternatives,
        chord.fVoicingAlternatives + sizeof(chord.fVoicingAlternatives));
    return bytes;
}

BasicChord Bystander()
{
    BasicChord chord;
    const int16 notes[] = {0, 4, 7, 11};
    chord.InitFromNotes("Major 7th", 4, notes, false);
    chord.fRoot = 5;
    chord.SetVoicing("0;0,1;0;0");
    chord.ResolveNotes(nullptr);
    return chord;
}

int32 ReadImage(const std::vector<uint8>& image, BasicChord& chord, int32* position = nullptr)
{
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    const int32 result = chord.Read(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return result;
}

}  // namespace

TEST(ChordChunkTest, MajorTriadImageMatchesTheFieldTable)
{
    BasicChord chord;
    chord.InitFromNotes("tmp", 0, nullptr, false);
    const std::vector<uint8> expected = {
        'd', 'r', 'h', 'c', 1,
        'M', 'a', 'j', 'o', 'r', 0, ',', 'M', ',', 'M', 'a', 'j', 0,
        0, 0, 0xFF, 0xFF, 0, 0, 0, 0,                    // kind, degree flag, bass, root, alts
        0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,  // octave, start, length
        1, 0, 0,                                          // valid, reserved, empty voicing
        3, 0, 0, 0, 0, 0, 4, 0, 7, 0,                     // notes
        1, 0, 0, 0, 0,                                    // voicing code
        0xF6, 0xFF, 0xFF, 0xFF,                           // saved octave -10
        1, 0, 0, 0, 0,                                    // spare code
        1, 0,                                             // extension flags
        'g', 'n', 'f', 'g', 1, 0, 0, 0, 0, 0, 0,          // the empty fingering
    };
    EXPECT_EQ(Written(chord), expected);
}

TEST(ChordChunkTest, RoundTripKeepsDefinitionPlaceVoicingAndFingering)
{
    BasicChord chord;
    const int16 notes[] = {0, 3, 7, 10};
    chord.InitFromNotes("Minor 7th", 4, notes, false);
    chord.fShortName = "m7,min7";
    chord.fRoot = 4;
    chord.fBass = 2;
    chord.fRootAlteration = -1;
    chord.fBassAlteration = 1;
    chord.fIsScaleDegree = true;
    chord.fOctave = 3;
    chord.fStart = 3840;
    chord.fLength = 1920;
    chord.fIsValid = false;
    chord.SetVoicing("Spread@0,1;-1,0;0;1,-1");   // doubled tones give alternatives
    chord.fSavedOctave = 6;
    ParseExtensionCode("+9:1;0", chord.fSpareVoicingCode);
    chord.fGuitarFingering.stringCount = 2;
    chord.fGuitarFingering.strings[0] = {0, 3, {1, 2}};
    chord.fGuitarFingering.strings[1] = {4, -1, {3, 4}};
    chord.fGuitarFingering.fingers = 2;

    const std::vector<uint8> image = Written(chord);
    BasicChord read;
    int32 position = 0;
    ASSERT_EQ(ReadImage(image, read, &position), 0);
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(Written(read), image);
    EXPECT_EQ(read.fName, "Minor 7th");
    EXPECT_EQ(read.fShortName, "m7,min7");
    EXPECT_EQ(read.fNoteCount, 4);
    EXPECT_EQ(std::memcmp(read.fNotes, notes, sizeof(notes)), 0);
    EXPECT_EQ(read.fRoot, 4);
    EXPECT_EQ(read.fBass, 2);
    EXPECT_EQ(read.fRootAlteration, -1);
    EXPECT_EQ(read.fBassAlteration, 1);
    EXPECT_TRUE(read.fIsScaleDegree);
    EXPECT_EQ(read.fOctave, 3);
    EXPECT_EQ(read.fStart, 3840);
    EXPECT_EQ(read.fLength, 1920);
    EXPECT_FALSE(read.fIsValid);
    EXPECT_EQ(read.fSavedOctave, 6);
    EXPECT_EQ(read.fVoicingText, chord.fVoicingText);
    EXPECT_EQ(std::memcmp(read.fVoicingCode, chord.fVoicingCode, 64), 0);
    EXPECT_EQ(std::memcmp(read.fSpareVoicingCode, chord.fSpareVoicingCode, 64), 0);
    // The alternatives were built for the chord's own four notes, not for an empty chord.
    EXPECT_EQ(std::memcmp(read.fVoicingAlternatives, chord.fVoicingAlternatives, 64), 0);
    EXPECT_NE(read.fVoicingAlternatives[0], 127);
    EXPECT_EQ(read.fGuitarFingering.stringCount, 2);
    EXPECT_EQ(read.fGuitarFingering.strings[1].extra[1], 4);
    EXPECT_EQ(read.fGuitarFingering.fingers, 2);
}

TEST(ChordChunkTest, ReadingKeepsDerivedMembers)
{
    BasicChord chord = Bystander();
    const std::vector<int16> resolved(chord.fResolvedNotes, chord.fResolvedNotes + 32);
    ASSERT_EQ(ReadImage(Image(ImageFields()), chord), 0);
    EXPECT_EQ(chord.fName, "Minor");
    EXPECT_EQ(std::vector<int16>(chord.fResolvedNotes, chord.fResolvedNotes + 32), resolved);
    EXPECT_EQ(chord.fGuitarFingering.strings[0].fret, 5);
}

TEST(ChordChunkTest, CodeLengthsOutsideOneTo64StoreNoCodeButAreSkipped)
{
    for (const int32 length : {0, 65}) {
        SCOPED_TRACE(length);
        ImageFields fields;
        fields.codeLength = length;
        fields.code.assign(size_t(length), 0x01);
        BasicChord chord;
        ASSERT_EQ(ReadImage(Image(fields), chord), 0);
        EXPECT_EQ(chord.fVoicingCode[0], 0);
        EXPECT_EQ(chord.fSavedOctave, 4);
        EXPECT_EQ(chord.fGuitarFingering.stringCount, 1);
    }
}

TEST(ChordChunkTest, BadInputFailsAndLeavesTheChordAlone)
{
    const auto with = [](auto change) {
        ImageFields fields;
        change(fields);
        return Image(fields);
    };
    std::vector<uint8> unterminated = Image(ImageFields());
    unterminated.resize(5 + 3);                     // the name has no zero
    const struct {
        const char* what;
        std::vector<uint8> image;
    } cases[] = {
        {"empty", {}},
        {"foreign tag", with([](ImageFields& f) { f.tag = 'scal'; })},
        {"version 2", with([](ImageFields& f) { f.version = 2; })},
        {"version 0", with([](ImageFields& f) { f.version = 0; })},
        {"33 notes", with([](ImageFields& f) { f.noteCount = 33; })},
        {"negative note count", with([](ImageFields& f) { f.noteCount = -1; })},
        {"huge note count", with([](ImageFields& f) { f.noteCount = 0x7FFFFFFF; })},
        {"negative code length", with([](ImageFields& f) { f.codeLength = -8; })},
        {"code past the end", with([](ImageFields& f) { f.codeLength = 5000; })},
        {"foreign fingering tag", with([](ImageFields& f) { f.fingeringTag = 'gnfx'; })},
        {"13 strings", with([](ImageFields& f) { f.stringCount = 13; })},
        {"negative strings", with([](ImageFields& f) { f.stringCount = -2; })},
        {"unterminated name", unterminated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BasicChord chord = Bystander();
        const std::vector<uint8> before = Snapshot(chord);
        int32 position = -1;
        EXPECT_EQ(ReadImage(c.image, chord, &position), -1);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(Snapshot(chord), before);
    }
}

TEST(ChordChunkTest, EveryTruncationFailsAndLeavesTheChordAlone)
{
    BasicChord source = Bystander();
    source.fGuitarFingering.stringCount = 6;
    for (int32 i = 0; i < 6; i++)
        source.fGuitarFingering.strings[i] = {uint8(i), int8(i % 3), {0, 0}};
    for (const std::vector<uint8>& image : {Written(source), Image(ImageFields())}) {
        BasicChord check;
        ASSERT_EQ(ReadImage(image, check), 0);
        for (size_t size = 0; size < image.size(); size++) {
            SCOPED_TRACE(size);
            const std::vector<uint8> cut(image.begin(), image.begin() + long(size));
            BasicChord chord = Bystander();
            const std::vector<uint8> before = Snapshot(chord);
            int32 position = -1;
            EXPECT_EQ(ReadImage(cut, chord, &position), -1);
            EXPECT_EQ(position, 0);
            EXPECT_EQ(Snapshot(chord), before);
        }
    }
}

TEST(ChordChunkTest, ChunksFollowEachOtherInOneBuffer)
{
    BasicChord first = Bystander();
    BasicChord second;
    second.InitFromNotes("tmp", 0, nullptr, false);
    PBuffer out;
    first.Write(out);
    second.Write(out);
    const std::vector<uint8> image(out.Data(), out.Data() + out.Position());
    PBuffer in;
    in.SetView(image.data(), int32(image.size()));
    BasicChord a;
    BasicChord b;
    ASSERT_EQ(a.Read(in), 0);
    ASSERT_EQ(b.Read(in), 0);
    EXPECT_EQ(in.BytesLeft(), 0);
    EXPECT_EQ(a.fName, "Major 7th");
    EXPECT_EQ(b.fName, "Major");
    EXPECT_EQ(a.Read(in), -1);
}
