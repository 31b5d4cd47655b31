// Tests of the General MIDI names and the instrument lookups over the process-wide
// instrument database: the program table, the fallbacks that end at the first instrument, and
// the percussion preset of a group.

#include "database/GeneralMidi.h"

#include <gtest/gtest.h>

#include <string>

#include "database/InstrumentDB.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::TempFolder;
using dbtest::WriteFile;

namespace {

// A database registered as the process-wide one for the test's life, with record files
// loaded from a temporary folder.
class GeneralMidiTest : public testing::Test {
protected:
    GeneralMidiTest() : db(folder.Path().c_str()) { SetInstrumentDB(&db); }
    ~GeneralMidiTest() override { SetInstrumentDB(nullptr); }

    void Load(const std::string& fileName, const std::string& lines)
    {
        const std::string path = folder / fileName;
        WriteFile(path, lines);
        ASSERT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
    }

    static std::string NameOf(const InstrumentDef* instrument)
    {
        return instrument != nullptr ? instrument->name.String() : "(null)";
    }

    TempFolder folder;
    InstrumentDB db;
};

} // namespace

TEST(GeneralMidiNamesTest, ProgramNamesByNumber)
{
    const struct {
        int32 program;
        const char* name;
    } cases[] = {
        {0, "Acoustic Piano"},
        {7, "Clavi"},
        {19, "Church organ"},
        {33, "Electric Bass (finger)"},
        {43, "Double bass"},
        {60, "French horn"},
        {87, "Lead 8 (bass + lead)"},
        {103, "FX 8 (sci-fi)"},
        {111, "Shanai"},
        {127, "Gunshot"},
        {128, "No PRG"},
        {-1, "No PRG"},
        {-129, "No PRG"},
        {0x7FFFFFFF, "No PRG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_STREQ(GetGMProgramName(c.program), c.name);
    }
    // Every program has its own text.
    for (int32 a = 0; a < 128; a++) {
        for (int32 b = a + 1; b < 128; b++)
            ASSERT_STRNE(GetGMProgramName(a), GetGMProgramName(b)) << a << " " << b;
    }
}

TEST(GeneralMidiNamesTest, LookupsWithoutADatabaseFindNothing)
{
    ASSERT_EQ(GetInstrumentDB(), nullptr);
    EXPECT_EQ(FindGMInstrument(0), nullptr);
    EXPECT_EQ(FindGMPercussionInstrument("Kit"), nullptr);
    EXPECT_EQ(FindDatabaseItemByKeys(0, 0, 0), nullptr);
}

TEST_F(GeneralMidiTest, OnlyTheHostAnswersEverything)
{
    EXPECT_EQ(NameOf(FindGMInstrument(40)), "Host");
    EXPECT_EQ(NameOf(FindGMInstrument(-1)), "Host");
    EXPECT_EQ(NameOf(FindGMPercussionInstrument("Kit.sf2")), "Host");
    EXPECT_EQ(NameOf(FindGMPercussionInstrument(nullptr)), "Host");
}

TEST_F(GeneralMidiTest, ProgramsComeFromTheGeneralMidiGroup)
{
    Load("Other.qvINST", "name=Fake Violin; _program=40\r\n");
    Load("GeneralMIDI.qvINST", "name=Acoustic Piano; _program=0\r\n"
                               "name=Violin; _program=40\r\n"
                               "name=Second Violin; _program=40\r\n");
    const struct {
        int32 program;
        const char* found;
    } cases[] = {
        {40, "Violin"}, {0, "Acoustic Piano"}, {41, "Acoustic Piano"}, {-1, "Acoustic Piano"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(NameOf(FindGMInstrument(c.program)), c.found);
    }
}

TEST_F(GeneralMidiTest, WithoutThePianoTheFirstInstrumentServes)
{
    Load("GeneralMIDI.qvINST", "name=Violin; _program=40\r\n");
    EXPECT_EQ(NameOf(FindGMInstrument(40)), "Violin");
    EXPECT_EQ(NameOf(FindGMInstrument(12)), "Host");
}

TEST_F(GeneralMidiTest, PercussionIsTheFirstKitPresetOfTheGroup)
{
    Load("Kit.sf2.qvINST", "name=Melodic; kind=SF2; _file=Kit.sf2; _bank=0\r\n"
                           "name=Bank LSB 1; kind=SF2; _file=Kit.sf2; _bank=128; "
                           "_midibanklsb=1\r\n"
                           "name=Standard; kind=SF2; _file=Kit.sf2; _bank=128; _midibanklsb=0\r\n"
                           "name=Room; kind=SF2; _file=Kit.sf2; _bank=128\r\n");
    Load("Rooms.sf2.qvINST", "name=Room Only; kind=SF2; _file=Rooms.sf2; _bank=128\r\n");
    Load("GeneralMIDIPercussion.qvINST", "name=Kick; _program=0\r\nname=Side Stick\r\n");
    const struct {
        const char* group;
        const char* found;
    } cases[] = {
        {"Kit.sf2", "Standard"}, {"Rooms.sf2", "Room Only"},    {"kit.sf2", "Side Stick"},
        {nullptr, "Side Stick"}, {"GeneralMIDI", "Side Stick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group != nullptr ? c.group : "null");
        EXPECT_EQ(NameOf(FindGMPercussionInstrument(c.group)), c.found);
    }
}

TEST_F(GeneralMidiTest, KeyPairNamesAreNeverFound)
{
    const struct {
        int32 key1, key2, sum;
    } cases[] = {{0, 0, 0}, {1, 2, 0x646362C6}, {-1, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key1);
        EXPECT_EQ(FindDatabaseItemByKeys(c.key1, c.key2, c.sum), nullptr);
    }
}
