// Tests of Scale: construction and the two kinds of copy, the sharp/flat rule and the degree
// table it drives, membership tests, sameness and the 'scal' chunk.

#include "music/Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"

namespace {

Scale MakeScale(const char* name, int16 root, std::vector<int16> notes,
                std::vector<int16> namingNotes = {})
{
    Scale scale;
    scale.name = name;
    scale.root = root;
    scale.noteCount = int32(notes.size());
    for (size_t i = 0; i < notes.size(); i++)
        scale.notes[i] = notes[i];
    scale.namingNoteCount = int32(namingNotes.size());
    for (size_t i = 0; i < namingNotes.size(); i++)
        scale.namingNotes[i] = namingNotes[i];
    scale.UpdateDegreeTable();
    return scale;
}

std::vector<int16> NotesOf(const Scale& scale)
{
    return std::vector<int16>(scale.notes, scale.notes + scale.noteCount);
}

std::vector<int16> NamingNotesOf(const Scale& scale)
{
    return std::vector<int16>(scale.namingNotes, scale.namingNotes + scale.namingNoteCount);
}

// Every field the chunk or the degree table touches, for "left alone" checks.
void ExpectSameStoredFields(const Scale& actual, const Scale& expected)
{
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.inForce, expected.inForce);
    EXPECT_EQ(actual.root, expected.root);
    EXPECT_EQ(NotesOf(actual), NotesOf(expected));
    EXPECT_EQ(NamingNotesOf(actual), NamingNotesOf(expected));
    EXPECT_EQ(std::memcmp(actual.degreeTable, expected.degreeTable, sizeof(actual.degreeTable)),
              0);
}

std::vector<uint8> Written(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

std::vector<uint8> WriteScale(const Scale& scale)
{
    PBuffer buffer;
    EXPECT_EQ(scale.Write(buffer), kOK);
    return Written(buffer);
}

int32 ReadScale(const std::vector<uint8>& bytes, Scale& target)
{
    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    return target.Read(view);
}

struct DegreeRow {
    int32 pitchClass;
    int32 degree;
    int32 accidental;
};

void ExpectDegree(const Scale& scale, const DegreeRow& row)
{
    SCOPED_TRACE(row.pitchClass);
    EXPECT_EQ(scale.degreeTable[row.pitchClass].degree, row.degree);
    EXPECT_EQ(scale.degreeTable[row.pitchClass].accidental, row.accidental);
}

}  // namespace

TEST(ScaleTest, NewScaleIsUnsetWithNoDegreesAndNoUsableChord)
{
    const Scale scale;
    EXPECT_TRUE(scale.name.IsEmpty());
    EXPECT_EQ(scale.root, 0);
    EXPECT_EQ(scale.noteCount, 0);
    EXPECT_EQ(scale.namingNoteCount, 0);
    EXPECT_EQ(scale.noChordBaseCount, 0);
    EXPECT_EQ(scale.start, 0);
    EXPECT_EQ(scale.length, 0);
    EXPECT_EQ(scale.inForce, 1);
    EXPECT_FALSE(scale.chord.fIsValid);
    EXPECT_TRUE(scale.IsUnset());
    for (const ScaleDegreeEntry& entry : scale.degreeTable) {
        EXPECT_EQ(entry.degree, Scale::kNoDegree);
        EXPECT_EQ(entry.accidental, 0);
    }
}

TEST(ScaleTest, InitFromNameComparesTheWholeNameExactly)
{
    const std::vector<int16> chromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const struct {
        const char* name;
        const char* expectedName;
        std::vector<int16> notes;
    } cases[] = {
        {"Major", "Major", {0, 2, 4, 5, 7, 9, 11}},
        {"Minor", "Minor", {0, 2, 3, 5, 7, 8, 10}},
        {"tmp", "tmp", chromatic},
        {"Chromatic", "Chromatic", chromatic},
        {"major", "major", {}},
        {"Dorian", "Dorian", {}},
        {nullptr, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedName);
        Scale scale = MakeScale("Old", 7, {0, 1}, {0, 3});
        scale.InitFromName(c.name);
        EXPECT_EQ(scale.name, c.expectedName);
        EXPECT_EQ(scale.root, 0);
        EXPECT_EQ(NotesOf(scale), c.notes);
        EXPECT_EQ(scale.namingNoteCount, 0);
        EXPECT_EQ(scale.inForce, 1);
        // A name without notes leaves a fresh table, not the old scale's one.
        if (c.notes.empty()) {
            EXPECT_EQ(scale.degreeTable[3].degree, Scale::kNoDegree);
        }
    }
}

TEST(ScaleTest, CopyConstructionSetsInForceWhileAssignmentKeepsIt)
{
    Scale source = MakeScale("Dorian", 2, {0, 2, 3, 5, 7, 9, 10});
    source.inForce = 0;
    source.start = 480;
    source.length = 960;
    source.noChordBaseCount = 2;
    source.noChordBase[0] = 1;
    source.noChordBase[1] = 6;
    source.chord.InitFromNotes("Minor", 3, std::vector<int16>{0, 3, 7}.data(), false);

    const Scale copied(source);
    EXPECT_EQ(copied.inForce, 1);
    Scale assigned;
    assigned = source;
    EXPECT_EQ(assigned.inForce, 0);

    for (const Scale* scale : {&copied, static_cast<const Scale*>(&assigned)}) {
        EXPECT_EQ(scale->name, "Dorian");
        EXPECT_EQ(scale->root, 2);
        EXPECT_EQ(NotesOf(*scale), NotesOf(source));
        EXPECT_EQ(scale->start, 480);
        EXPECT_EQ(scale->length, 960);
        EXPECT_EQ(scale->noChordBaseCount, 2);
        EXPECT_EQ(scale->noChordBase[1], 6);
        EXPECT_EQ(scale->chord.fName, "Minor");
        EXPECT_EQ(std::memcmp(scale->degreeTable, source.degreeTable, sizeof(source.degreeTable)),
                  0);
    }
}

TEST(ScaleTest, UsesFlatsFollowsTheKeyOfTheName)
{
    const struct {
        const char* name;
        int16 root;
        int32 flats;
    } cases[] = {
        {"Major", 0, 0},      {"Major", 6, 0},         {"Major", 1, 1},  {"Major", 5, 1},
        {"Major", 12, 1},     {"Ionian", 7, 0},        {"Minor", 9, 0},  {"Minor", 2, 1},
        {"minor", 4, 0},      {"Harmonic Minor", 0, 1}, {"Aeolian", 11, 0},
        // The modes keep the offsets stored scales were spelled with: G Dorian is read from
        // key 9 and spells with sharps.
        {"Dorian", 7, 0},     {"Dorian", 0, 0},        {"Phrygian", 4, 1}, {"Lydian", 5, 0},
        {"Mixolydian", 7, 1}, {"Locrian", 11, 0},      {"Dorian", -5, 1},
        {"Blues", 0, -1},     {"", 0, -1},             {"MAJOR", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " on " << c.root);
        EXPECT_EQ(MakeScale(c.name, c.root, {0}).UsesFlats(), c.flats);
    }
}

TEST(ScaleTest, DegreeTableNamesEveryPitchClass)
{
    Scale major;
    major.InitFromName("Major");
    const DegreeRow cMajor[] = {
        {0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}, {4, 2, 0},  {5, 3, 0},
        {6, 3, 1}, {7, 4, 0}, {8, 4, 1}, {9, 5, 0}, {10, 5, 1}, {11, 6, 0},
    };
    for (const DegreeRow& row : cMajor)
        ExpectDegree(major, row);

    const Scale fMajor = MakeScale("Major", 5, {0, 2, 4, 5, 7, 9, 11});
    ExpectDegree(fMajor, {6, 1, -1});                  // F# is the second degree lowered
    ExpectDegree(fMajor, {10, 3, 0});                  // B flat
    ExpectDegree(fMajor, {5, 0, 0});

    // A naming list numbers the degrees: the pentatonic's G is the fifth degree.
    const Scale pentatonic = MakeScale("Pentatonic", 0, {0, 2, 4, 7, 9}, {0, 2, 4, 5, 7, 9, 11});
    ExpectDegree(pentatonic, {7, 4, 0});
    ExpectDegree(pentatonic, {5, 3, 0});

    // Too far from the only note: no degree, the alteration at the limit of the spelling.
    ExpectDegree(MakeScale("Major", 0, {0}), {7, Scale::kNoDegree, 6});
    ExpectDegree(MakeScale("Unknown", 0, {0}), {7, 0, -5});
    ExpectDegree(MakeScale("Major", 0, {0}), {5, 0, 5});
}

TEST(ScaleTest, UpdateDegreeTableKeepsTheTableWithoutReferenceNotes)
{
    Scale scale;
    scale.InitFromName("Major");
    scale.noteCount = 0;
    scale.UpdateDegreeTable();
    ExpectDegree(scale, {1, 0, 1});
}

TEST(ScaleTest, MembershipAndTonicTriad)
{
    Scale major;
    major.InitFromName("Major");
    Scale minor;
    minor.InitFromName("Minor");
    const struct {
        int16 pitch;
        bool inMajor;
        bool inMinor;
    } cases[] = {
        {60, true, true}, {61, false, false}, {64, true, false}, {63, false, true},
        {-1, true, false},   // pitch class 11
        {-12, true, true},   {127, true, true}, {-13, true, false}, {70, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(major.ContainsNote(c.pitch), c.inMajor);
        EXPECT_EQ(minor.ContainsNote(c.pitch), c.inMinor);
    }

    EXPECT_EQ(major.GetTonicTriadKind(), 0);
    EXPECT_EQ(minor.GetTonicTriadKind(), 1);
    EXPECT_EQ(MakeScale("Odd", 3, {0, 1, 2}).GetTonicTriadKind(), -1);
    EXPECT_EQ(MakeScale("Odd", 3, {0, 3, 6}).GetTonicTriadKind(), -1);
    EXPECT_EQ(MakeScale("Minor", 9, {0, 2, 3, 5, 7, 8, 10}).GetTonicTriadKind(), 1);
}

TEST(ScaleTest, ContainsChordTestsTheResolvedNotes)
{
    Scale major;
    major.InitFromName("Major");
    const int16 triad[] = {0, 4, 7};
    BasicChord cMajor;
    cMajor.InitFromNotes("Major", 3, triad, false);
    EXPECT_TRUE(major.ContainsChord(cMajor));

    BasicChord dMajor = cMajor;
    dMajor.fRoot = 2;                          // F# is not in C major
    EXPECT_FALSE(major.ContainsChord(dMajor));

    BasicChord empty;
    EXPECT_TRUE(major.ContainsChord(empty));
}

TEST(ScaleTest, IsSameAsComparesRootNotesAndName)
{
    const Scale base = MakeScale("Major", 2, {0, 2, 4, 5, 7, 9, 11});
    Scale unsetA = MakeScale("A", 0, {});
    Scale unsetB = MakeScale("B", 3, {0, 2});
    unsetB.inForce = 0;

    Scale placed = base;
    placed.start = 1000;
    placed.length = 77;
    placed.chord.ResetToMajor();
    placed.namingNoteCount = 1;

    Scale otherRoot = base;
    otherRoot.root = 3;
    Scale otherName = base;
    otherName.name = "major";
    Scale otherNote = base;
    otherNote.notes[6] = 10;
    Scale shorter = base;
    shorter.noteCount = 6;

    EXPECT_FALSE(base.IsSameAs(nullptr));
    EXPECT_TRUE(unsetA.IsSameAs(&unsetB));
    EXPECT_TRUE(base.IsSameAs(&placed));
    EXPECT_FALSE(base.IsSameAs(&otherRoot));
    EXPECT_FALSE(base.IsSameAs(&otherName));
    EXPECT_FALSE(base.IsSameAs(&otherNote));
    EXPECT_FALSE(base.IsSameAs(&shorter));
    EXPECT_FALSE(base.IsSameAs(&unsetA));
}

TEST(ScaleTest, SetToMajorKeepsTheChordAndNoChordBase)
{
    Scale scale = MakeScale("Weird", 9, {0, 1}, {0, 1, 2});
    scale.inForce = 0;
    scale.start = 5;
    scale.noChordBaseCount = 1;
    scale.noChordBase[0] = 4;
    scale.chord.ResetToMajor();
    scale.SetToMajor();
    EXPECT_EQ(scale.name, "Major");
    EXPECT_EQ(scale.root, 0);
    EXPECT_EQ(NotesOf(scale), (std::vector<int16>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(scale.inForce, 1);
    EXPECT_EQ(scale.start, 0);
    EXPECT_EQ(scale.namingNoteCount, 0);
    EXPECT_EQ(scale.noChordBaseCount, 1);
    EXPECT_EQ(scale.chord.fName, "Major");
    ExpectDegree(scale, {1, 0, 1});
}

namespace {

const Scale* FindTestScale(const char* name)
{
    static Scale dorian;
    static Scale locrian;
    if (std::strcmp(name, "Dorian") == 0) {
        dorian.name = "Dorian";
        dorian.root = 0;
        dorian.noteCount = 7;
        const int16 notes[] = {0, 2, 3, 5, 7, 9, 10};
        std::memcpy(dorian.notes, notes, sizeof(notes));
        dorian.chord.ResetToMajor();
        return &dorian;
    }
    if (std::strcmp(name, "Locrian") == 0) {
        locrian.name = "Locrian";
        locrian.noteCount = 7;
        const int16 notes[] = {0, 1, 3, 5, 6, 8, 10};
        std::memcpy(locrian.notes, notes, sizeof(notes));
        return &locrian;
    }
    return nullptr;
}

}  // namespace

TEST(ScaleTest, InitFromChurchModeLooksUpTheModeAndFallsBackToMajor)
{
    Scale scale;
    scale.InitFromChurchMode(1);               // no database registered
    EXPECT_EQ(scale.name, "Major");
    EXPECT_EQ(NotesOf(scale), (std::vector<int16>{0, 2, 4, 5, 7, 9, 11}));

    MusicLookup lookup;
    lookup.FindScale = FindTestScale;
    SetMusicLookup(lookup);
    const struct {
        int32 mode;
        const char* name;
    } cases[] = {
        {1, "Dorian"}, {6, "Locrian"}, {99, "Locrian"}, {-3, "Major"}, {3, "Major"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        scale.InitFromChurchMode(c.mode);
        EXPECT_EQ(scale.name, c.name);
        EXPECT_EQ(scale.noteCount, 7);
        EXPECT_FALSE(scale.chord.fIsValid);
    }
    scale.InitFromChurchMode(1);
    ExpectDegree(scale, {3, 2, 0});            // E flat is Dorian's third degree
    SetMusicLookup(MusicLookup());
}

TEST(ScaleTest, ChunkBytesFollowTheLayout)
{
    const Scale scale = MakeScale("Ab", 8, {0, 4}, {0, 2, 4});
    const std::vector<uint8> expected = {
        'l', 'a', 'c', 's',            // 'scal'
        1,                             // version
        'A', 'b', 0,                   // name
        1,                             // inForce
        8, 0,                          // root
        2, 0, 0, 0, 0, 0, 4, 0,        // notes
        1, 0,                          // flags: naming list follows
        3, 0, 0, 0, 0, 0, 2, 0, 4, 0,  // naming list
    };
    EXPECT_EQ(WriteScale(scale), expected);
}

TEST(ScaleTest, ChunkRoundTripsTheStoredFields)
{
    Scale source = MakeScale("Pentatonic", 7, {0, 2, 4, 7, 9}, {0, 2, 4, 5, 7, 9, 11});
    source.inForce = 0;
    source.start = 99;
    const std::vector<uint8> bytes = WriteScale(source);

    Scale target;
    target.start = 5;
    target.chord.ResetToMajor();
    ASSERT_EQ(ReadScale(bytes, target), kOK);
    ExpectSameStoredFields(target, source);
    EXPECT_EQ(target.start, 5);                // not part of the chunk
    EXPECT_EQ(target.chord.fName, "Major");
    EXPECT_EQ(WriteScale(target), bytes);

    Scale twelve;
    twelve.InitFromName("Chromatic");
    Scale twelveBack;
    ASSERT_EQ(ReadScale(WriteScale(twelve), twelveBack), kOK);
    ExpectSameStoredFields(twelveBack, twelve);
}

TEST(ScaleTest, ShortChunksOfOlderWritersRead)
{
    Scale source = MakeScale("Minor", 9, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 3});
    const std::vector<uint8> bytes = WriteScale(source);
    const size_t afterName = 4 + 1 + 6;
    const size_t afterNotes = afterName + 1 + 2 + 4 + 2 * 7;

    // Cut right after the name: an unset scale on root 0 without notes.
    Scale target = MakeScale("Major", 4, {0, 2});
    ASSERT_EQ(ReadScale(std::vector<uint8>(bytes.begin(), bytes.begin() + afterName), target),
              kOK);
    EXPECT_EQ(target.name, "Minor");
    EXPECT_EQ(target.inForce, 0);
    EXPECT_EQ(target.root, 0);
    EXPECT_EQ(target.noteCount, 0);
    EXPECT_TRUE(target.IsUnset());

    // Cut right after the notes: no naming list.
    Scale noNaming = MakeScale("Major", 4, {0, 2}, {0, 1});
    ASSERT_EQ(ReadScale(std::vector<uint8>(bytes.begin(), bytes.begin() + afterNotes), noNaming),
              kOK);
    EXPECT_EQ(noNaming.namingNoteCount, 0);
    EXPECT_EQ(NotesOf(noNaming), NotesOf(source));
    EXPECT_EQ(noNaming.root, 9);
}

TEST(ScaleTest, BadChunksAreRefusedAndLeaveTheScaleAlone)
{
    const std::vector<uint8> good = WriteScale(MakeScale("X", 0, {0, 7}));
    auto with = [&](size_t at, std::vector<uint8> patch) {
        std::vector<uint8> bytes = good;
        for (size_t i = 0; i < patch.size(); i++)
            bytes[at + i] = patch[i];
        return bytes;
    };
    // Offsets: tag 0, version 4, name 5..6, inForce 7, root 8, count 10, notes 14, flags 18,
    // naming count 20.
    const struct {
        const char* what;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty", {}},
        {"wrong tag", with(0, {'d', 'r', 'h', 'c'})},
        {"version 2", with(4, {2})},
        {"version 0", with(4, {0})},
        {"13 notes", with(10, {13, 0, 0, 0})},
        {"negative note count", with(10, {0xff, 0xff, 0xff, 0xff})},
        {"more notes than bytes", with(10, {12, 0, 0, 0})},
        {"13 naming notes", with(20, {13, 0, 0, 0})},
        {"naming notes past the end", with(20, {1, 0, 0, 0})},
        {"name without terminator", {'l', 'a', 'c', 's', 1, 'a', 'b'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scale target = MakeScale("Keep", 3, {0, 3, 7}, {0, 2, 3});
        const Scale before = target;
        EXPECT_EQ(ReadScale(c.bytes, target), kFailed);
        ExpectSameStoredFields(target, before);
        EXPECT_EQ(target.inForce, 1);
    }
}

TEST(ScaleTest, EveryOtherTruncationFails)
{
    const Scale source = MakeScale("Blues", 2, {0, 3, 5, 6, 7, 10}, {0, 2, 3, 5, 7, 9, 10});
    const std::vector<uint8> bytes = WriteScale(source);
    const size_t afterName = 4 + 1 + 6;
    const size_t afterNotes = afterName + 1 + 2 + 4 + 2 * 6;
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        if (cut == afterName || cut == afterNotes)
            continue;                          // the short forms read (test above)
        SCOPED_TRACE(cut);
        const std::vector<uint8> image(bytes.begin(), bytes.begin() + cut);
        Scale target = MakeScale("Keep", 3, {0, 3, 7});
        const Scale before = target;
        EXPECT_EQ(ReadScale(image, target), kFailed);
        ExpectSameStoredFields(target, before);
    }
}

TEST(ScaleTest, WriterRefusesCountsTheReaderWouldRefuse)
{
    Scale scale;
    scale.InitFromName("Major");
    scale.noteCount = 13;
    PBuffer buffer;
    EXPECT_EQ(scale.Write(buffer), kFailed);
    EXPECT_EQ(buffer.Position(), 0);
    scale.noteCount = 7;
    scale.namingNoteCount = -1;
    EXPECT_EQ(scale.Write(buffer), kFailed);
    EXPECT_EQ(buffer.Position(), 0);
}

TEST(ScaleTest, NoteMaskFollowsEveryChangeOfTheNotes)
{
    // The membership the mask answers must be the walk over the notes it replaced.
    const auto walk = [](const Scale& scale, int32 pitch) {
        const auto pitchClass = [](int32 value) { return ((value % 12) + 12) % 12; };
        const int32 count = scale.noteCount < 0 ? 0 : std::min(scale.noteCount, 12);
        for (int32 i = 0; i < count; i++) {
            if (pitchClass(scale.root + scale.notes[i]) == pitchClass(pitch))
                return true;
        }
        return false;
    };
    const auto expectWalk = [&walk](const Scale& scale) {
        for (int32 pitch = -200; pitch <= 200; pitch++) {
            SCOPED_TRACE(pitch);
            ASSERT_EQ(scale.ContainsNote(int16(pitch)), walk(scale, pitch));
        }
    };

    Scale scale;
    EXPECT_EQ(scale.NoteMask(), 0);
    expectWalk(scale);
    const char* const names[] = {"Major", "Minor", "Chromatic", "tmp", "Blues", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "null");
        scale.InitFromName(name);
        expectWalk(scale);
    }
    scale.InitFromName("Major");
    EXPECT_EQ(scale.NoteMask(), 0xAB5);        // C D E F G A B

    // Direct changes count once UpdateDegreeTable has run, a naming list or none.
    scale.root = 11;
    scale.notes[6] = 10;
    scale.UpdateDegreeTable();
    expectWalk(scale);
    scale.namingNoteCount = 2;
    scale.root = -7;
    scale.UpdateDegreeTable();
    expectWalk(scale);
    scale.noteCount = 40;                      // a count past the storage reads 12 notes
    scale.UpdateDegreeTable();
    expectWalk(scale);
    scale.noteCount = 0;
    scale.UpdateDegreeTable();
    EXPECT_EQ(scale.NoteMask(), 0);

    // Copies, assignment, the chunk and the other setters.
    const Scale dorian = MakeScale("Dorian", 2, {0, 2, 3, 5, 7, 9, 10});
    const Scale copy(dorian);
    EXPECT_EQ(copy.NoteMask(), dorian.NoteMask());
    expectWalk(copy);
    scale = dorian;
    EXPECT_EQ(scale.NoteMask(), dorian.NoteMask());
    PBuffer buffer;
    ASSERT_EQ(dorian.Write(buffer), kOK);
    buffer.SetPosition(0);
    Scale read;
    ASSERT_EQ(read.Read(buffer), kOK);
    EXPECT_EQ(read.NoteMask(), dorian.NoteMask());
    read.SetToMajor();
    EXPECT_EQ(read.NoteMask(), 0xAB5);
}
