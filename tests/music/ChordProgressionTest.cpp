// Tests of ChordProgression: copying, inserting, fitting to a total length and the "cprg"
// chunk (bytes, round trip, bad input, truncations, the 256-chord limit).

#include "music/ChordProgression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"

namespace {

BasicChord MakeChord(const char* name, int16 root, std::vector<int16> notes, int32 length)
{
    BasicChord chord;
    chord.InitFromNotes(name, int32(notes.size()), notes.data(), false);
    chord.fRoot = root;
    chord.fLength = length;
    return chord;
}

void AddChords(ChordProgression& progression, int32 count, int32 length)
{
    for (int32 i = 0; i < count; i++)
        progression.InsertChord(MakeChord("Major", int16(i % 12), {0, 4, 7}, length), -1);
}

std::vector<int32> Lengths(const ChordProgression& progression)
{
    std::vector<int32> lengths;
    for (const BasicChord* chord : progression.Chords())
        lengths.push_back(chord->fLength);
    return lengths;
}

std::vector<int32> Starts(const ChordProgression& progression)
{
    std::vector<int32> starts;
    for (const BasicChord* chord : progression.Chords())
        starts.push_back(chord->fStart);
    return starts;
}

std::vector<uint8> Written(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

std::vector<uint8> WriteProgression(const ChordProgression& progression)
{
    PBuffer buffer;
    EXPECT_EQ(progression.Write(buffer), kOK);
    return Written(buffer);
}

int32 ReadProgression(const std::vector<uint8>& bytes, ChordProgression& target)
{
    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    return target.Read(view);
}

// The progression a failed read must leave alone.
void MakeKeeper(ChordProgression& keeper)
{
    keeper.SetName("Keep");
    keeper.InsertChord(MakeChord("Minor", 9, {0, 3, 7}, 512), -1);
}

void ExpectKeeper(const ChordProgression& progression)
{
    EXPECT_EQ(progression.Name(), "Keep");
    ASSERT_EQ(progression.CountChords(), 1);
    EXPECT_EQ(progression.ChordAt(0)->fName, "Minor");
    EXPECT_EQ(progression.ChordAt(0)->fLength, 512);
}

void PutInt32(std::vector<uint8>& bytes, size_t at, int32 value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

}  // namespace

TEST(ChordProgressionTest, AssignCopiesNameAndChords)
{
    ChordProgression source;
    source.SetName("Turnaround");
    source.InsertChord(MakeChord("Major", 0, {0, 4, 7}, 1024), -1);
    source.InsertChord(MakeChord("Minor", 9, {0, 3, 7}, 2048), -1);

    ChordProgression copy;
    AddChords(copy, 3, 256);
    copy.Assign(&source);
    EXPECT_EQ(copy.Name(), "Turnaround");
    ASSERT_EQ(copy.CountChords(), 2);
    EXPECT_NE(copy.ChordAt(0), source.ChordAt(0));
    EXPECT_EQ(copy.ChordAt(1)->fName, "Minor");
    EXPECT_EQ(copy.ChordAt(1)->fRoot, 9);
    EXPECT_EQ(Lengths(copy), (std::vector<int32>{1024, 2048}));

    copy.Assign(&copy);                        // assigning itself changes nothing
    EXPECT_EQ(copy.CountChords(), 2);

    copy.Assign(nullptr);                      // empties the chords, keeps the name
    EXPECT_EQ(copy.CountChords(), 0);
    EXPECT_EQ(copy.Name(), "Turnaround");
}

TEST(ChordProgressionTest, InsertChordCopiesAndAppendsOutsideTheList)
{
    ChordProgression progression;
    BasicChord chord = MakeChord("Major", 0, {0, 4, 7}, 100);
    progression.InsertChord(chord, 0);
    chord.fRoot = 2;
    progression.InsertChord(chord, 5);
    chord.fRoot = 4;
    progression.InsertChord(chord, 0);
    chord.fRoot = 7;
    progression.InsertChord(chord, -1);
    std::vector<int16> roots;
    for (const BasicChord* c : progression.Chords())
        roots.push_back(c->fRoot);
    EXPECT_EQ(roots, (std::vector<int16>{4, 0, 2, 7}));
}

TEST(ChordProgressionTest, RecalcPositionsFitsTheTotal)
{
    const struct {
        const char* what;
        std::vector<int32> lengths;
        int32 total;
        std::vector<int32> fitted;
    } cases[] = {
        {"third chord dropped", {1024, 1024, 1024}, 2048, {1024, 1024}},
        {"third chord cut", {1024, 1024, 1024}, 2500, {1024, 1024, 452}},
        {"third chord stretched", {1024, 1024, 1024}, 4000, {1024, 1024, 1952}},
        {"exact fit", {1024, 1024, 1024}, 3072, {1024, 1024, 1024}},
        {"single chord cut", {4096}, 1024, {1024}},
        {"two dropped, one cut", {1024, 1024, 1024, 1024}, 1500, {1024, 476}},
        {"first chord always stays", {1024, 1024}, 0, {0}},
        {"zero lengths stretched", {0, 0}, 768, {0, 768}},
        {"none", {}, 1024, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChordProgression progression;
        for (const int32 length : c.lengths)
            progression.InsertChord(MakeChord("Major", 0, {0, 4, 7}, length), -1);
        progression.RecalcPositions(c.total);
        EXPECT_EQ(Lengths(progression), c.fitted);
        int32 start = 0;
        for (size_t i = 0; i < c.fitted.size(); i++) {
            EXPECT_EQ(progression.ChordAt(int32(i))->fStart, start);
            start += c.fitted[i];
        }
    }
}

TEST(ChordProgressionTest, ChunkOfANameWithoutChordsIs24Bytes)
{
    ChordProgression progression;
    progression.SetName("Verse");
    const std::vector<uint8> expected = {
        24, 0, 0, 0,                   // size
        'c', 'p', 'r', 'g',            // tag
        1, 0, 0, 0,                    // version
        'V', 'e', 'r', 's', 'e', 0,    // name
        0, 0, 0, 0,                    // count
        0, 0,                          // padding
    };
    EXPECT_EQ(WriteProgression(progression), expected);

    // Written behind five bytes, the chunk starts at 8 and its size stays 24.
    PBuffer buffer;
    buffer.AddData("abcde", 5);
    ASSERT_EQ(progression.Write(buffer), kOK);
    EXPECT_EQ(buffer.Position(), 32);
    const std::vector<uint8> bytes = Written(buffer);
    EXPECT_EQ(std::vector<uint8>(bytes.begin() + 8, bytes.end()), expected);

    ChordProgression back;
    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    view.SetPosition(5);
    ASSERT_EQ(back.Read(view), kOK);
    EXPECT_EQ(back.Name(), "Verse");
    EXPECT_EQ(view.Position(), 32);
}

TEST(ChordProgressionTest, ChunkRoundTripsTheChords)
{
    ChordProgression source;
    source.SetName("Blues in F");
    source.InsertChord(MakeChord("Dominant 7th", 5, {0, 4, 7, 10}, 4096), -1);
    source.InsertChord(MakeChord("Dominant 7th", 10, {0, 4, 7, 10}, 2048), -1);
    source.InsertChord(MakeChord("Minor", 2, {0, 3, 7}, 1024), -1);
    source.RecalcPositions(8192);
    source.ChordAt(1)->SetVoicing(PString("Drop 2@1;0;0;0"));
    const std::vector<uint8> bytes = WriteProgression(source);
    ASSERT_EQ(bytes.size() % 4, 0u);
    int32 size = 0;
    std::memcpy(&size, bytes.data(), 4);
    EXPECT_EQ(size_t(size), bytes.size());

    ChordProgression target;
    MakeKeeper(target);
    ASSERT_EQ(ReadProgression(bytes, target), kOK);
    EXPECT_EQ(target.Name(), "Blues in F");
    ASSERT_EQ(target.CountChords(), 3);
    EXPECT_EQ(Lengths(target), Lengths(source));
    EXPECT_EQ(Starts(target), Starts(source));
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(target.ChordAt(i)->fName, source.ChordAt(i)->fName);
        EXPECT_EQ(target.ChordAt(i)->fRoot, source.ChordAt(i)->fRoot);
        EXPECT_EQ(target.ChordAt(i)->fNoteCount, source.ChordAt(i)->fNoteCount);
        EXPECT_EQ(target.ChordAt(i)->fVoicingText, source.ChordAt(i)->fVoicingText);
    }
    EXPECT_EQ(WriteProgression(target), bytes);
}

TEST(ChordProgressionTest, ChunkEndingAfterTheNameHasNoChords)
{
    // An older, shorter chunk: its size says it ends after the name.
    const std::vector<uint8> bytes = {
        16, 0, 0, 0, 'c', 'p', 'r', 'g', 1, 0, 0, 0, 'A', 'B', 'C', 0,
    };
    ChordProgression target;
    MakeKeeper(target);
    ASSERT_EQ(ReadProgression(bytes, target), kOK);
    EXPECT_EQ(target.Name(), "ABC");
    EXPECT_EQ(target.CountChords(), 0);
}

TEST(ChordProgressionTest, AtMost256ChordsAreWrittenAndRead)
{
    ChordProgression full;
    full.SetName("Long");
    AddChords(full, 256, 64);
    std::vector<uint8> bytes = WriteProgression(full);
    ChordProgression target;
    ASSERT_EQ(ReadProgression(bytes, target), kOK);
    EXPECT_EQ(target.CountChords(), 256);

    // The same chunk claiming 257 chords is refused before anything changes.
    const size_t countAt = 12 + 5;
    PutInt32(bytes, countAt, 257);
    ChordProgression keeper;
    MakeKeeper(keeper);
    EXPECT_EQ(ReadProgression(bytes, keeper), kFailed);
    ExpectKeeper(keeper);

    // The writer refuses what the reader would refuse, and writes nothing.
    full.InsertChord(MakeChord("Major", 0, {0, 4, 7}, 64), -1);
    PBuffer buffer;
    buffer.AddData("xy", 2);
    EXPECT_EQ(full.Write(buffer), kFailed);
    EXPECT_EQ(buffer.Position(), 2);
}

TEST(ChordProgressionTest, BadChunksAreRefusedAndLeaveTheProgressionAlone)
{
    ChordProgression source;
    source.SetName("Bad");
    AddChords(source, 2, 1024);
    const std::vector<uint8> good = WriteProgression(source);
    // Offsets: size 0, tag 4, version 8, name 12..15, count 16, first 'chrd' 20.
    auto with = [&](size_t at, int32 value) {
        std::vector<uint8> bytes = good;
        PutInt32(bytes, at, value);
        return bytes;
    };
    auto withByte = [&](size_t at, uint8 value) {
        std::vector<uint8> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* what;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only in part", std::vector<uint8>(good.begin(), good.begin() + 11)},
        {"wrong tag", withByte(7, 'x')},
        {"version 2", with(8, 2)},
        {"version 0", with(8, 0)},
        {"size beyond the data", with(0, int32(good.size()) + 4)},
        {"size of the header alone", with(0, 12)},
        {"negative size", with(0, -24)},
        {"name without terminator", with(0, 15)},
        {"negative count", with(16, -1)},
        {"count beyond the chords", with(16, 3)},
        {"damaged chord tag", withByte(20, 'x')},
        {"count without room", with(0, 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChordProgression target;
        MakeKeeper(target);
        PBuffer view;
        view.SetView(c.bytes.data(), int32(c.bytes.size()));
        EXPECT_EQ(target.Read(view), kFailed);
        ExpectKeeper(target);
        EXPECT_EQ(view.Position(), 0);
    }
}

TEST(ChordProgressionTest, EveryTruncationFailsAndLeavesTheProgressionAlone)
{
    ChordProgression source;
    source.SetName("Cut");
    AddChords(source, 2, 1024);
    const std::vector<uint8> bytes = WriteProgression(source);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        SCOPED_TRACE(cut);
        const std::vector<uint8> image(bytes.begin(), bytes.begin() + cut);
        ChordProgression target;
        MakeKeeper(target);
        EXPECT_EQ(ReadProgression(image, target), kFailed);
        ExpectKeeper(target);
    }
}
