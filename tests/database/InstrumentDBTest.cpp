// Tests of instruments: SoundFont references through copies, moves and assignments (against a
// recording player), the record reader and writer of the instrument database with the round
// trip of a whole file, state-file names, and the group lookups with their shared cursor.

#include "database/InstrumentDB.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "database/SoundFontPlayer.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::ReadFile;
using dbtest::TempFolder;
using dbtest::Unpacked;
using dbtest::WriteFile;

namespace {

// Counts references per path as the real player does, and logs every call.
class RecordingPlayer : public SoundFontPlayer {
public:
    // Paths are compared as plain text. Loading piano twice gives the same id with two references,
    // while another spelling of the path would get an id of its own.
    int32 LoadSoundFont(const char* path) override
    {
        // Logged before the refusal check, so attempts that fail are counted too. The "refused
        // twice" row below relies on this to see two load calls that both returned -1.
        calls.push_back(std::string("load ") + (path != nullptr ? path : "(null)"));
        // Only the presence of the key matters here; the bool stored under the path is not read.
        if (path == nullptr || refused.count(path) != 0)
            return -1;
        for (auto& [id, font] : fonts) {
            if (font.path == path) {
                font.references++;
                return id;
            }
        }
        // Ids start at 1 and are not reused, even after Reset(). An id left over from an earlier
        // test therefore cannot match a SoundFont loaded by a later one.
        const int32 id = fNextID++;
        fonts[id] = Font{path, 1};
        return id;
    }

    void UnloadSoundFont(int32 id) override
    {
        // An id that is not loaded is counted rather than reported here, since a release may come
        // from a destructor at any point of a test. The fixture's TearDown() turns the count into
        // a failure.
        calls.push_back("unload " + std::to_string(id));
        const auto found = fonts.find(id);
        if (found == fonts.end()) {
            unknownUnloads++;
            return;
        }
        // The entry goes away with its last reference, so an empty map means that every load was
        // matched by an unload. With two references, the first unload leaves the entry at 1 and
        // does not touch unloadedFromSynth.
        if (--found->second.references == 0) {
            fonts.erase(found);
            unloadedFromSynth++;
        }
    }

    void SelectProgram(int32 id, int32 program, int32 bank, int32 channel) override
    {
        // The order is id, program, bank, channel. PreviewOutputsPickThePlayerChannel compares the
        // whole string, so a change of order or spacing here breaks it.
        calls.push_back("select " + std::to_string(id) + " " + std::to_string(program) + " " +
                        std::to_string(bank) + " " + std::to_string(channel));
    }

    // Returns 0 both for a path that was never loaded and for one whose references were all
    // released, because the entry is erased at zero.
    int32 References(const std::string& path) const
    {
        for (const auto& [id, font] : fonts) {
            if (font.path == path)
                return font.references;
        }
        return 0;
    }

    // One player serves the whole process, so whatever a test leaves behind would be seen by the
    // next. The id counter is left running on purpose of uniqueness: old ids stay unknown
    // afterwards.
    void Reset()
    {
        calls.clear();
        fonts.clear();
        refused.clear();
        unknownUnloads = 0;
        unloadedFromSynth = 0;
    }

    int32 Count(const char* kind) const
    {
        int32 count = 0;
        // rfind with position 0 tests for a prefix only. Asking for "load" therefore does not
        // count "unload 1", although that text contains the word.
        for (const std::string& call : calls)
            count += call.rfind(kind, 0) == 0 ? 1 : 0;
        return count;
    }

    struct Font {
        std::string path;
        int32 references = 0;
    };
    // Keyed by id because unloading looks up ids; loading has to walk the entries to find a path.
    std::map<int32, Font> fonts;
    std::vector<std::string> calls;
    std::map<std::string, bool> refused; // paths the synthesizer cannot load
    int32 unknownUnloads = 0;
    int32 unloadedFromSynth = 0; // the last reference of a SoundFont dropped

private:
    int32 fNextID = 1;
};

// Gives access to the recorder behind the SoundFontPlayer interface. The cast is valid only if the
// object from Get() was made by the factory set here, so the factory is installed before Get() is
// called.
RecordingPlayer* Player()
{
    // A function-local static is initialized once, on the first call, so later calls neither
    // install the factory again nor replace the player.
    static const bool sInstalled = [] {
        SetSoundFontPlayerFactory([]() -> SoundFontPlayer* { return new RecordingPlayer; });
        return true;
    }();
    (void)sInstalled;
    return static_cast<RecordingPlayer*>(SoundFontPlayer::Get());
}

// Kept at namespace scope so that the lambda passed to SetPreviewOutputCreator can count without
// capturing anything. Tests that look at it set it back to 0 before each step they measure.
int32 sPreviewOutputsCreated = 0;

// The preview outputs are written as unsigned hex because they do not fit a positive int64. The
// conversion keeps the bits: 0xFFFFFFFFFFFF1001 becomes -61439.
constexpr int64 Output(uint64 id)
{
    return int64(id);
}

// Gives each test an empty recorder, a fresh preview counter and two SoundFont paths that exist on
// disk. The reference balance is checked after each test, so a test of this fixture need not
// release anything explicitly.
class InstrumentDefTest : public testing::Test {
protected:
    void SetUp() override
    {
        Player()->Reset();
        sPreviewOutputsCreated = 0;
        SetPreviewOutputCreator([] { sPreviewOutputsCreated++; });
        piano = folder / "Piano.sf2";
        organ = folder / "Organ.sf2";
        // The files have to exist, since a missing path never reaches the player. Their content
        // does not matter here: the recording player does not open them.
        WriteFile(piano, "RIFF....sfbk");
        WriteFile(organ, "RIFF....sfbk");
    }
    // The test body has returned by now and its local instruments are destroyed, so their
    // references must be back. An instrument kept as a fixture member would still be alive here
    // and fail the first check.
    void TearDown() override
    {
        // Every reference taken was released, and nothing released one it never took.
        EXPECT_TRUE(Player()->fonts.empty());
        EXPECT_EQ(Player()->unknownUnloads, 0);
        SetPreviewOutputCreator(nullptr);
    }

    // Builds a description only: no SoundFont is loaded for it. The reference is taken when
    // AssignWithState() copies such a source into a target.
    InstrumentDef SoundFont(const std::string& path, int32 program = 5, int32 bank = 0)
    {
        InstrumentDef instrument;
        instrument.name = "Preset";
        instrument.kind = kInstrumentSoundFont;
        instrument.filePath = path.c_str();
        instrument.program = program;
        instrument.bank = bank;
        return instrument;
    }

    TempFolder folder;
    std::string piano;
    std::string organ;
};

} // namespace

TEST_F(InstrumentDefTest, CopiesCarryTheIdWithoutReleasingIt)
{
    const InstrumentDef source = SoundFont(piano);
    InstrumentDef owner;
    // This is the step that loads the SoundFont. The source stays without a reference, so the
    // count of 1 below belongs to owner alone.
    owner.AssignWithState(&source, 0);
    ASSERT_GE(owner.SoundFontID(), 0);
    EXPECT_TRUE(owner.OwnsSoundFont());
    {
        // The inner scope ends the lives of both copies before the reference count is read. If a
        // copy released the id it carries, the count would already be 0 and owner would hold a
        // dead id.
        InstrumentDef copy(owner);
        InstrumentDef assigned;
        assigned = owner;
        EXPECT_EQ(copy.SoundFontID(), owner.SoundFontID());
        EXPECT_EQ(assigned.SoundFontID(), owner.SoundFontID());
        EXPECT_FALSE(copy.OwnsSoundFont());
        EXPECT_FALSE(assigned.OwnsSoundFont());
    }
    EXPECT_EQ(Player()->References(piano), 1); // the copies are gone, the SoundFont is not

    // A move hands the reference over: only the new holder releases it.
    InstrumentDef moved(std::move(owner));
    EXPECT_TRUE(moved.OwnsSoundFont());
    EXPECT_FALSE(owner.OwnsSoundFont());
    // The old holder must also forget the id, not just the ownership, so that it cannot go on
    // using a SoundFont whose lifetime now depends on another object.
    EXPECT_EQ(owner.SoundFontID(), -1);
    EXPECT_EQ(Player()->References(piano), 1);

    // Assigning over an owner releases its reference; assigning a copy of the same id keeps it.
    InstrumentDef sameID(moved);
    // sameID carries the id without owning it. Releasing before comparing ids would drop the count
    // from 1 to 0 and leave moved with an unloaded SoundFont, so both the ownership and the count
    // are checked.
    moved = sameID;
    EXPECT_TRUE(moved.OwnsSoundFont());
    EXPECT_EQ(Player()->References(piano), 1);
    // An empty instrument has no id to match, so the reference is given up. sameID still carries
    // the old number, but as a non-owner it must not unload it again on destruction; TearDown()
    // would see that as an unknown unload.
    moved = InstrumentDef();
    EXPECT_EQ(Player()->References(piano), 0);
    EXPECT_EQ(moved.SoundFontID(), -1);
}

TEST_F(InstrumentDefTest, AssigningKeepsOneReferencePerInstrument)
{
    const InstrumentDef first = SoundFont(piano);
    const InstrumentDef second = SoundFont(organ);
    InstrumentDef target;
    target.AssignWithState(&first, 0);
    // The same file is assigned over itself. Unloading before loading would take the count from 1
    // to 0 and back to 1, which References() cannot show; unloadedFromSynth would then be 1
    // instead of 0.
    target.AssignWithState(&first, 0);
    EXPECT_EQ(Player()->References(piano), 1);
    EXPECT_EQ(Player()->unloadedFromSynth, 0); // never unloaded and loaded again in between

    target.AssignWithState(&second, 0);
    EXPECT_EQ(Player()->References(piano), 0);
    EXPECT_EQ(Player()->References(organ), 1);

    // Two instruments playing one file hold a reference each.
    InstrumentDef other;
    // target already holds organ, so this adds a second reference to the same entry. When other
    // becomes a MIDI instrument below, the count falls back to 1, not to 0.
    other.AssignWithState(&second, 0);
    EXPECT_EQ(Player()->References(organ), 2);

    // A MIDI instrument over a SoundFont one releases it.
    InstrumentDef midi;
    midi.name = "Bass";
    other.AssignWithState(&midi, 0);
    EXPECT_EQ(Player()->References(organ), 1);
    EXPECT_EQ(other.SoundFontID(), -1);
    EXPECT_EQ(other.name, "Bass");
}

TEST_F(InstrumentDefTest, PreviewOutputsPickThePlayerChannel)
{
    // In the rows that pick a player channel, the last digit n of the output gives 64 - n: 1 gives
    // 63, 4 gives 60 and 7 gives 57. The neighbours ending in 1000 and 1008 lie just outside that
    // range and leave the channel alone, as do ordinary outputs.
    const struct {
        uint64 output;
        int32 channel; // after the assignment; -1: the instrument's own reference
    } cases[] = {
        {0xFFFFFFFFFFFF1001ULL, 63},
        {0xFFFFFFFFFFFF1004ULL, 60},
        {0xFFFFFFFFFFFF1007ULL, 57},
        {0xFFFFFFFFFFFF1000ULL, -1},
        {0xFFFFFFFFFFFF1008ULL, -1},
        {0, -1},
        {12, -1},
    };
    const InstrumentDef source = SoundFont(piano, 7, 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.output);
        // Drops the unload that the previous row's target logged when it was destroyed. The calls
        // of this row then start at index 0: the load first, the select second.
        Player()->calls.clear();
        // The value 9 is none of the channels in the table, so a wrongly kept or wrongly replaced
        // channel shows up. It is declared before target because target only points at it.
        const int32 ownChannel = 9;
        InstrumentDef target;
        target.channel = &ownChannel;
        target.AssignWithState(&source, Output(c.output));
        const int32 expected = c.channel >= 0 ? c.channel : ownChannel;
        EXPECT_EQ(*target.channel, expected);
        if (c.channel < 0) {
            // The pointer itself is compared, not just its value: the instrument must keep
            // following its owner's channel variable instead of pointing at another variable that
            // happens to hold 9.
            EXPECT_EQ(target.channel, &ownChannel);
        }
        ASSERT_EQ(Player()->calls.size(), 2u);
        // Program 7 and bank 128 come from the source, the channel from the target or the preview
        // output, so this one string covers both sides of the assignment.
        EXPECT_EQ(Player()->calls[1], "select " + std::to_string(target.SoundFontID()) + " 7 128 " +
                                          std::to_string(expected));
    }
}

TEST_F(InstrumentDefTest, SoundFontsThatCannotPlaySelectNothing)
{
    // The table stores a pointer to the channel, so the constant needs a variable that lives as
    // long as the rows.
    const int32 noProgram = kNoProgramChannel;
    const std::string folderPath = folder.Path();
    // The first three rows stop before the player is asked, hence no load calls. A refused file is
    // asked for twice before the instrument gives up. With the no-program channel the SoundFont is
    // loaded and held, but no program is selected.
    const struct {
        const char* label;
        std::string path;
        bool refused; // the synthesizer refuses the file
        const int32* channel;
        int32 loads; // load calls the player sees
        bool plays;
        int32 selects;
    } cases[] = {
        {"missing file", folder / "Missing.sf2", false, nullptr, 0, false, 0},
        {"a folder", folderPath, false, nullptr, 0, false, 0},
        {"empty path", "", false, nullptr, 0, false, 0},
        {"refused twice", piano, true, nullptr, 2, false, 0},
        {"channel 255", piano, false, &noProgram, 1, true, 0},
        {"backslashes", std::string(folder.Path()) + "\\Piano.sf2", false, nullptr, 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Player()->calls.clear();
        Player()->refused.clear();
        // Set anew for each row, because the same piano path must be refused in one row and load
        // normally in the next.
        if (c.refused)
            Player()->refused[c.path] = true;
        const InstrumentDef source = SoundFont(c.path);
        InstrumentDef target;
        // Rows without a channel keep the pointer a new instrument starts with, which reads as 0
        // and does allow a program to be selected.
        if (c.channel != nullptr)
            target.channel = c.channel;
        target.AssignWithState(&source, 0);
        EXPECT_EQ(Player()->Count("load"), c.loads);
        EXPECT_EQ(Player()->Count("select"), c.selects);
        EXPECT_EQ(target.SoundFontID() >= 0, c.plays);
        EXPECT_EQ(target.filePath, c.path.c_str()); // the record's text stays as it was
    }
}

TEST_F(InstrumentDefTest, AssignmentKeepsReferencesAndRoutesPreviews)
{
    const int32 ownChannel = 4;
    const int32 ownOutput = 2;
    const uint64 preview = 0xFFFFFFFFFFFF1002ULL;
    // With a preview output, the VSTi, VST3 and other plug-in kinds are pointed at a shared
    // channel of 0, while the MIDI kind keeps its channel and asks for the preview outputs
    // instead. With an ordinary output such as 3 neither happens, and the MIDI variant does
    // neither even with a preview output.
    const struct {
        int32 kind;
        uint64 output;
        bool channelZero;  // pointed at the process-wide 0
        int32 outputsMade; // preview outputs asked for
    } cases[] = {
        {kInstrumentMIDI, preview, false, 1},        {kInstrumentMIDI, 3, false, 0},
        {kInstrumentVSTi, preview, true, 0},         {kInstrumentVST3, preview, true, 0},
        {kInstrumentOtherPlugin, preview, true, 0},  {kInstrumentVSTi, 3, false, 0},
        {kInstrumentMIDIVariant, preview, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sPreviewOutputsCreated = 0;
        InstrumentDef source;
        source.name = "Source";
        source.kind = c.kind;
        source.program = 11;
        source.fileName = "Synth.dll";
        InstrumentDef target;
        target.channel = &ownChannel;
        target.output = &ownOutput;
        target.AssignWithState(&source, Output(c.output));
        EXPECT_EQ(target.name, "Source");
        EXPECT_EQ(target.program, 11);
        // The output pointer survives in each row, previews included. The output passed to the
        // assignment only steers what happens and is not stored in the target.
        EXPECT_EQ(target.output, &ownOutput);
        if (c.channelZero) {
            // Both checks are needed: the pointer must have moved away from the caller's variable,
            // and the new place must read 0.
            EXPECT_NE(target.channel, &ownChannel);
            EXPECT_EQ(*target.channel, 0);
        } else {
            EXPECT_EQ(target.channel, &ownChannel);
        }
        EXPECT_EQ(sPreviewOutputsCreated, c.outputsMade);
        EXPECT_TRUE(Player()->calls.empty()); // nothing is loaded for these kinds
    }

    // A null source empties the name and file name only; the instrument itself does nothing.
    InstrumentDef target;
    target.name = "Keep";
    target.fileName = "Synth.dll";
    target.program = 3;
    target.AssignWithState(nullptr, 0);
    EXPECT_TRUE(target.name.IsEmpty());
    EXPECT_TRUE(target.fileName.IsEmpty());
    EXPECT_EQ(target.program, 3);
    // The last table row left the preview counter at 0, so a preview output asked for by this
    // self-assignment would show in the check below.
    target.AssignWithState(&target, Output(preview));
    EXPECT_EQ(target.program, 3);
    EXPECT_EQ(sPreviewOutputsCreated, 0);
}

TEST(InstrumentDefValueTest, DrumChannelNeedsMidiDrumFunctionAndNoFile)
{
    // The second group of rows breaks one condition at a time: a function that is not a drum one,
    // a file name that is set, and a kind that is not MIDI. The MIDI variant counts as MIDI here.
    const struct {
        int32 kind;
        int32 function;
        const char* fileName;
        bool drums;
    } cases[] = {
        {kInstrumentMIDI, 8, "", true},       {kInstrumentMIDI, 9, "", true},
        {kInstrumentMIDI, 1, "", false},      {kInstrumentMIDI, 8, "Kit.sf2", false},
        {kInstrumentSoundFont, 8, "", false}, {kInstrumentMIDIVariant, 8, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.function << " " << c.fileName);
        InstrumentDef instrument;
        instrument.kind = c.kind;
        instrument.function = c.function;
        instrument.fileName = c.fileName;
        EXPECT_EQ(instrument.PlaysOnDrumChannel(), c.drums);
    }
    const InstrumentDef fresh;
    // channel and output can be dereferenced on a new instrument without a null check, because
    // they point at default values from the start.
    EXPECT_EQ(*fresh.channel, 0);
    EXPECT_EQ(*fresh.output, -1);
    EXPECT_EQ(fresh.program, -1);
    EXPECT_EQ(fresh.SoundFontID(), -1);
}

// ---- the database ----

namespace {

// Index 0 is the built-in host, so the first record read from a file is at index 1.
const InstrumentDef* Instrument(const InstrumentDB& db, int32 index)
{
    return InstrumentDB::PayloadOf(db.ItemAt(index));
}

// Keeps the order of the items, so comparing the result checks order, count and names in one step.
std::vector<std::string> Names(const InstrumentDB& db)
{
    std::vector<std::string> names;
    for (const DatabaseItem* item : db.Items())
        names.push_back(item->name.String());
    return names;
}

// The text of a saved (packed) file without the closing NUL.
std::string SavedText(const std::string& path)
{
    std::string text = Unpacked(ReadFile(path));
    // Removes one NUL at most. A second one would stay in the text and fail the comparison with
    // the expected file.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// The writer puts out these lines itself instead of copying those it read: the test input has only
// the first line, the saved file has both.
const char* const kHeader = "#Instrument Presets\r\n"
                            "#format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; "
                            "category=<cat>; function=<fn>;\r\n";

} // namespace

TEST(InstrumentDBTest, StartsWithTheBuiltInHost)
{
    TempFolder folder;
    InstrumentDB db(folder.Path().c_str());
    ASSERT_EQ(db.CountItems(), 1);
    const DatabaseItem* host = db.ItemAt(0);
    EXPECT_EQ(host->name, "Host");
    // This flag keeps the host out of saved files. The saving tests mark each item as modified,
    // the host included, and it still must not appear in their output.
    EXPECT_EQ(host->flags, kItemNotSaved);
    EXPECT_EQ(host->group, -1);
    EXPECT_EQ(host->recordIndex, 0);
    EXPECT_STREQ(db.SourcePath(host->sourceFile), "Plug-in Host");
    // The host has no group of its own (-1), so the group name comes from its source. For items
    // read from a file this is the file name without folder and last extension, as "QVPiano.sf2"
    // from "QVPiano.sf2.qvINST" shows.
    EXPECT_EQ(db.GetInstrumentGroup(host), "Plug-in Host");
    const InstrumentDef* instrument = Instrument(db, 0);
    EXPECT_EQ(instrument->owner, host);
    EXPECT_EQ(instrument->kind, kInstrumentMIDI);
    EXPECT_EQ(instrument->bank, -1);
    EXPECT_EQ(db.Extension(), "qvINST");
    EXPECT_EQ(db.HomePath(), folder.Path().c_str());
    EXPECT_FALSE(db.IsHomeLibraryFile());

    InstrumentDB bare(nullptr);
    EXPECT_EQ(bare.CountItems(), 1);
    EXPECT_TRUE(bare.HomePath().IsEmpty());
}

TEST(InstrumentDBTest, ReadsTheFieldsOfARecord)
{
    // The kind is matched by exact case, so "sf2" falls back to 0. "_bank" wins over
    // "_midibankmsb" wherever it stands: with both, bank is 5 while bankLSB stays 2. Text that is
    // no number reads as 0, a negative function becomes 0, and a state file that would leave the
    // folder is dropped without losing the record.
    const struct {
        const char* line;
        int32 kind, program, bank, bankLSB, bankGiven, function;
        const char* filePath;
        const char* fileName;
        const char* stateFile;
        int32 stateChannel;
    } cases[] = {
        {"name=A; _program=3; function=1", 0, 3, -1, -1, 0, 1, "", "", "", 0},
        {"name=A; kind=sf2", 0, -1, -1, -1, 0, 0, "", "", "", 0},
        {"name=A; kind=VST3CHUNK; _chunk=x.bin", 0, -1, -1, -1, 0, 0, "", "", "", 0},
        {"name=A; kind=MIDI; _midibankmsb=1", 0, -1, 1, -1, 1, 0, "", "", "", 0},
        {"name=A; _midibanklsb=2", 0, -1, -1, 2, 1, 0, "", "", "", 0},
        {"name=A; _midibanklsb=2; _midibankmsb=1; _bank=5", 0, -1, 5, 2, 1, 0, "", "", "", 0},
        {"name=A; _bank=7", 0, -1, 7, -1, 0, 0, "", "", "", 0},
        {"_name=A; function=-3; _program=x", 0, 0, -1, -1, 0, 0, "", "", "", 0},
        {"name=A; function=8", 0, -1, -1, -1, 0, 8, "", "", "", 0},
        {"name=A; kind=VSTICHUNK; _chunk=states/a.bin; _chunkchn=3", 1, -1, -1, -1, 0, 0, "", "",
         "states/a.bin", 3},
        {"name=A; kind=VSTICHUNK; _chunk=../x.bin", 1, -1, -1, -1, 0, 0, "", "", "", 0},
        {"name=A; kind=VSTI; _chunk=/etc/passwd", 1, -1, -1, -1, 0, 0, "", "", "", 0},
        {"name=A; kind=SF2; _file=/sf/Piano.sf2; _bank=128; _program=0", 2, 0, 128, -1, 0, 0,
         "/sf/Piano.sf2", "Piano.sf2", "", 0},
        {"name=A; kind=SF2; _file=\"C:\\SF\\Kit.sf2\"", 2, -1, -1, -1, 0, 0, "C:\\SF\\Kit.sf2",
         "Kit.sf2", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempFolder folder;
        const std::string path = folder / "Lib.qvINST";
        WriteFile(path, std::string(c.line) + "\r\n");
        InstrumentDB db(folder.Path().c_str());
        EXPECT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
        // Two items mean the host plus the one record, so a record refused by the reader ends the
        // row here, before index 1 is used.
        ASSERT_EQ(db.CountItems(), 2);
        const InstrumentDef* instrument = Instrument(db, 1);
        EXPECT_EQ(db.ItemAt(1)->name, "A");
        EXPECT_EQ(instrument->name, "A");
        EXPECT_EQ(instrument->owner, db.ItemAt(1));
        EXPECT_EQ(instrument->kind, c.kind);
        EXPECT_EQ(instrument->program, c.program);
        EXPECT_EQ(instrument->bank, c.bank);
        EXPECT_EQ(instrument->bankLSB, c.bankLSB);
        EXPECT_EQ(instrument->bankGiven, c.bankGiven);
        EXPECT_EQ(instrument->function, c.function);
        EXPECT_EQ(instrument->filePath, c.filePath);
        EXPECT_EQ(instrument->fileName, c.fileName);
        EXPECT_EQ(instrument->stateFile, c.stateFile);
        EXPECT_EQ(instrument->stateChannel, c.stateChannel);
        EXPECT_EQ(instrument->SoundFontID(), -1); // records never load a SoundFont
        // Every kept record carries "function" afterwards.
        EXPECT_EQ(db.ItemAt(1)->record->GetValue("function"),
                  PString::Format("%d", c.function).String());
    }
}

TEST(InstrumentDBTest, BareSoundFontNamesPlayTheFileBesideTheRecords)
{
    TempFolder folder;
    const std::string path = folder / "QVPiano.sf2.qvINST";
    WriteFile(path, "name=Grand; kind=SF2; _file=QVPiano.sf2; _bank=0\r\n"
                    "name=Full; kind=SF2; _file=/other/Full.sf2\r\n");
    InstrumentDB db(folder.Path().c_str());
    EXPECT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
    ASSERT_EQ(Names(db), (std::vector<std::string>{"Host", "Grand", "Full"}));
    // A bare name is joined to the folder of the record file. No such SoundFont exists in the
    // folder, so the path is built from names alone, without looking at the disk.
    EXPECT_EQ(Instrument(db, 1)->filePath, (folder / "QVPiano.sf2").c_str());
    EXPECT_EQ(Instrument(db, 1)->fileName, "QVPiano.sf2");
    EXPECT_EQ(db.GetInstrumentGroup(db.ItemAt(1)), "QVPiano.sf2");
    EXPECT_EQ(Instrument(db, 2)->filePath, "/other/Full.sf2");

    // Without a source file there is no folder to play it from.
    InstrumentDB loose(nullptr);
    auto* item = new DatabaseItem;
    PropertyList reader;
    char text[] = "name=Grand; kind=SF2; _file=QVPiano.sf2";
    // sizeof counts the closing NUL, so the end pointer lies one past it and the NUL is part of
    // the memory being read.
    ASSERT_EQ(reader.OpenMemory(text, text + sizeof(text)), 0);
    EXPECT_EQ(loose.ReadItem(item, &reader), -2);
    // A refused record must leave no payload behind. The item was never added to a database, so
    // the test has to delete it itself.
    EXPECT_EQ(item->payload, nullptr);
    item->Delete();
}

TEST(InstrumentDBTest, DroppedRecordsDoNotEndTheFile)
{
    TempFolder folder;
    const std::string path = folder / "Lib.qvINST";
    WriteFile(path, "#Instrument Presets\r\n"
                    "name=First\r\n"
                    "name=Second; kind=SF2\r\n"             // no "_file": dropped
                    "kind=MIDI; _program=4\r\n"             // no name: dropped
                    "name=Third; kind=VSTI; _program=2\r\n" // kept as a plug-in
                    "vstiplugin=C:\\Plugins\\Synth.dll\r\n" // never an item
                    "name=Fourth\r\n");
    InstrumentDB db(folder.Path().c_str());
    // The result is 0 although two records are dropped: a bad record is no error of the file. The
    // indexes below count kept items only, which puts "Third" at 2.
    EXPECT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Host", "First", "Third", "Fourth"}));
    EXPECT_EQ(Instrument(db, 2)->kind, kInstrumentVSTi);
    EXPECT_EQ(Instrument(db, 2)->program, 2);
    EXPECT_TRUE(Instrument(db, 2)->fileName.IsEmpty()); // its plug-in line came after it
}

TEST(InstrumentDBTest, PluginFilesAreListedOncePerFileName)
{
    TempFolder folder;
    const std::string first = folder / "A.qvINST";
    const std::string second = folder / "B.qvINST";
    WriteFile(first, "vstiplugin=C:\\Plugins\\Synth.dll; vendor=Q\r\nname=Lead; kind=VSTI\r\n");
    WriteFile(second, "vstiplugin=/opt/other/SYNTH.DLL\r\nvstiplugin=Plain.so\r\n");
    InstrumentDB db(folder.Path().c_str());
    db.LoadMultiRecordFile(folder.Path().c_str(), first.c_str(), 0);
    db.LoadMultiRecordFile(folder.Path().c_str(), second.c_str(), 0);
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Host", "Lead"}));
    // Three lines give two entries. "SYNTH.DLL" in another folder equals "Synth.dll" because only
    // the file name is compared, in any case, and the entry read first keeps its path and source.
    ASSERT_EQ(db.PluginFiles().Count(), 2);
    const PluginFileEntry* synth = db.PluginFiles().ItemAt(0);
    EXPECT_EQ(synth->fileName, "Synth.dll");
    EXPECT_EQ(synth->value, "C:\\Plugins\\Synth.dll");
    EXPECT_EQ(synth->sourcePath, first.c_str());
    // The line is kept whole, with fields the database does not interpret such as "vendor", so
    // that saving can write it back unchanged.
    EXPECT_EQ(synth->recordLine, "vstiplugin=C:\\Plugins\\Synth.dll; vendor=Q");
    EXPECT_EQ(db.PluginFiles().ItemAt(1)->fileName, "Plain.so");
    // The plug-in instrument after the line plays that plug-in.
    EXPECT_EQ(Instrument(db, 1)->fileName, "Synth.dll");
}

TEST(InstrumentDBTest, SavingWritesBackWhatWasRead)
{
    TempFolder folder;
    const std::string path = folder / "Lib.qvINST";
    WriteFile(path, "#Instrument Presets\r\n"
                    "vstiplugin=C:\\Plugins\\Synth.dll; vendor=X\r\n"
                    "name=Piano; category=Keys; _chord=1; _polyphony=4; _midibankmsb=1; "
                    "_program=3; function=2\r\n"
                    "name=Lead; kind=VSTICHUNK; _chunkchn=2; _chunk=Lead.state; _program=5\r\n"
                    "name=Organ; kind=VST3CHUNK; _chunk=Organ.state; _chunkchn=1; _program=7; "
                    "_note=60\r\n"
                    "name=Strings; kind=SF2; _file=/sf/Strings.sf2; _bank=0; _program=48; "
                    "_midibankmsb=3; function=0\r\n"
                    "name=Pad; kind=VSTI; _midibankmsb=2; _midibanklsb=1; group2=Jazz\r\n");
    // The plug-in line moves behind "Piano" because it is written just before the first instrument
    // that plays it. "Organ" is read as kind 0, so its kind and chunk fields count as foreign and
    // follow the instrument's own keys as they were. "Pad" gets "_program=-1", the value of a
    // program that was not given.
    const std::string expected =
        std::string(kHeader) +
        "name=\"Piano\"; kind=\"MIDI\"; _program=3; function=2; category=Keys; _chord=1; "
        "_polyphony=4; _midibankmsb=1; \r\n"
        "vstiplugin=C:\\Plugins\\Synth.dll; vendor=X\r\n"
        "name=\"Lead\"; kind=\"VSTICHUNK\"; _chunk=\"Lead.state\"; _chunkchn=2; _program=5; "
        "function=0; \r\n"
        "name=\"Organ\"; _program=7; function=0; kind=VST3CHUNK; _chunk=Organ.state; "
        "_chunkchn=1; _note=60; \r\n"
        "name=\"Strings\"; _file=\"/sf/Strings.sf2\"; kind=\"SF2\"; _program=48; _bank=0; "
        "function=0; _midibankmsb=3; \r\n"
        "name=\"Pad\"; kind=\"VSTI\"; _program=-1; _midibankmsb=2; _midibanklsb=1; function=0; "
        "group2=\"Jazz\"; \r\n";

    std::string savedOnce;
    {
        // The scope destroys this database before the file is read back, so the second half of the
        // test can only draw on what reached the disk.
        InstrumentDB db(folder.Path().c_str());
        ASSERT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
        ASSERT_EQ(db.CountItems(), 6);
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        ASSERT_EQ(db.SaveModified(), 0);
        savedOnce = SavedText(path);
        EXPECT_EQ(savedOnce, expected);
        // Saving the same records again changes nothing: no key is lost or doubled.
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        ASSERT_EQ(db.SaveModified(), 0);
        EXPECT_EQ(SavedText(path), expected);
    }
    // Read back, the file gives the same instruments and saves to the same bytes.
    InstrumentDB again(folder.Path().c_str());
    ASSERT_EQ(again.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
    EXPECT_EQ(Names(again),
              (std::vector<std::string>{"Host", "Piano", "Lead", "Organ", "Strings", "Pad"}));
    EXPECT_EQ(Instrument(again, 1)->bank, 1);
    EXPECT_EQ(Instrument(again, 2)->stateFile, "Lead.state");
    // This works only because the plug-in line was saved ahead of "Lead": an instrument takes its
    // plug-in from a line read before it.
    EXPECT_EQ(Instrument(again, 2)->fileName, "Synth.dll");
    EXPECT_EQ(Instrument(again, 5)->bankLSB, 1);
    EXPECT_STREQ(again.GroupName(again.ItemAt(5)->group), "Jazz");
    for (DatabaseItem* item : again.Items())
        item->flags |= kItemModified;
    ASSERT_EQ(again.SaveModified(), 0);
    // Byte equality after a full read and write shows that the format is stable: defaults filled
    // in by the first save are read back as the same values and not added again.
    EXPECT_EQ(SavedText(path), savedOnce);
}

TEST(InstrumentDBTest, NamesEndingInABackslashSurviveSaving)
{
    TempFolder folder;
    const std::string path = folder / "Slash.qvINST";
    // The C++ escape stands for a single backslash, directly before the separator. Once the name
    // is saved in quotes, that backslash must not be taken as escaping the closing quote, or the
    // name would swallow the fields after it.
    WriteFile(path, "#Instrument Presets\r\nname=Pad\\; _program=1\r\nname=Keys; _program=2\r\n");
    std::string savedOnce;
    {
        InstrumentDB db(folder.Path().c_str());
        ASSERT_EQ(db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        ASSERT_EQ(db.SaveModified(), 0);
        savedOnce = SavedText(path);
    }
    InstrumentDB again(folder.Path().c_str());
    ASSERT_EQ(again.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0), 0);
    EXPECT_EQ(Names(again), (std::vector<std::string>{"Host", "Pad\\", "Keys"}));
    for (DatabaseItem* item : again.Items())
        item->flags |= kItemModified;
    ASSERT_EQ(again.SaveModified(), 0);
    EXPECT_EQ(SavedText(path), savedOnce);
}

TEST(InstrumentDBTest, EveryTruncationReadsWithoutHarm)
{
    const std::string text = "#Instrument Presets\r\n"
                             "vstiplugin=C:\\P\\Synth.dll\r\n"
                             "name=\"Piano\"; _program=3; _midibankmsb=1; category=Keys\r\n"
                             "name=Lead; kind=VSTICHUNK; _chunk=Lead.state; _chunkchn=2\r\n"
                             "name=Kit; kind=SF2; _file=Kit.sf2; _bank=128\r\n";
    TempFolder folder;
    const std::string path = folder / "Kit.sf2.qvINST";
    // Runs through each prefix from the empty file to the full text, so the cut falls inside keys,
    // quotes, numbers and line ends alike.
    for (size_t length = 0; length <= text.size(); length++) {
        SCOPED_TRACE(length);
        WriteFile(path, text.substr(0, length));
        InstrumentDB db(folder.Path().c_str());
        // The result is not checked, since a cut file may or may not count as an error. What
        // matters is the state of the database afterwards.
        db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0);
        ASSERT_GE(db.CountItems(), 1);
        // The full text gives the host and three records; the plug-in line is no item. More than 4
        // would mean that a cut record was split in two.
        ASSERT_LE(db.CountItems(), 4);
        EXPECT_EQ(db.ItemAt(0)->name, "Host");
        EXPECT_EQ(Instrument(db, 0)->kind, kInstrumentMIDI);
        for (const DatabaseItem* item : db.Items()) {
            const InstrumentDef* instrument = InstrumentDB::PayloadOf(item);
            ASSERT_NE(instrument, nullptr);
            EXPECT_EQ(instrument->name, item->name);
            EXPECT_EQ(instrument->owner, item);
        }
    }
}

TEST(InstrumentDBTest, StoredKeysReplaceOnlyTheInstrumentsOwn)
{
    InstrumentDB db(nullptr);
    auto* item = new DatabaseItem;
    // The old keys are deliberately mixed with a foreign one. Storing must replace the four stale
    // values and keep "category", which ends up behind the instrument's keys.
    item->record = new PropertyRecord("_chunkchn=9; name=Old; category=Keys; _chunk=old.bin; ");
    auto* instrument = new InstrumentDef;
    instrument->name = "Lead";
    instrument->kind = kInstrumentVST3;
    // A state file that is set turns the written kind from "VST3" into "VST3CHUNK" and brings the
    // "_chunk" and "_chunkchn" fields with it.
    instrument->stateFile = "Lead.state";
    instrument->stateChannel = 2;
    instrument->program = 4;
    item->payload = instrument;
    item->name = "Lead";
    db.AddItem(item);
    db.StoreInstrumentKeys(item);
    EXPECT_EQ(item->record->CopyFields(),
              "name=Lead; kind=VST3CHUNK; _chunk=Lead.state; _chunkchn=2; _program=4; "
              "function=0; category=Keys; ");
}

TEST(InstrumentDBTest, RemovingKeysKeepsTheOtherFieldsWhole)
{
    InstrumentDB db(nullptr);
    // Nine fields, of which six belong to the instrument, leave three. The ones kept are traps: a
    // semicolon inside quotes, a key that merely begins with "name", and a field without a value.
    PropertyRecord record("name=A; _chunkchn=1; category=\"Keys; Pads\"; _name=B; _chunk=x; "
                          "kind=VSTI; namesake=C; function=3; @tag; ");
    // The instrument about to be written decides which keys go. The chunk fields are removed here
    // because it is a plug-in with a state file; for "Organ" in the saving test, read as kind 0,
    // they stay.
    InstrumentDef written;
    written.kind = kInstrumentVSTi;
    written.stateFile = "x";
    db.RemoveInstrumentKeys(&record, written);
    ASSERT_EQ(record.CountFields(), 3);
    PString name;
    PString value;
    const char* const kept[][2] = {{"category", "Keys; Pads"}, {"namesake", "C"}, {"@tag", ""}};
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(kept[i][0]);
        ASSERT_TRUE(record.GetField(i, name, value));
        EXPECT_EQ(name, kept[i][0]);
        EXPECT_EQ(value, kept[i][1]);
    }
}

TEST(InstrumentDBTest, InstkindAnswersByKind)
{
    // The answers are no plain copy of the kind: 1 gives "4" and 2 gives "2". Kinds from 4 on,
    // including one far out of range, give "0", which is still a successful answer.
    const struct {
        int32 kind;
        const char* answer;
    } cases[] = {{0, "1"}, {1, "4"}, {2, "2"}, {3, "8"}, {4, "0"}, {5, "0"}, {17, "0"}};
    InstrumentDB db(nullptr);
    DatabaseItem* host = db.ItemAt(0);
    char out[kPropertyBufferSize];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        InstrumentDB::PayloadOf(host)->kind = c.kind;
        ASSERT_TRUE(db.GetProperty(host, "instkind", out, sizeof(out)));
        EXPECT_STREQ(out, c.answer);
    }
    EXPECT_FALSE(db.GetProperty(host, "InstKind", out, sizeof(out)));
    EXPECT_FALSE(db.GetProperty(host, "name", out, sizeof(out)));
    // One byte has room for the closing NUL but not for the digit, so the call fails instead of
    // returning a cut answer.
    EXPECT_FALSE(db.GetProperty(host, "instkind", out, 1));
    // An item without a payload has no kind to report, and the lookup must notice that before
    // reading one.
    DatabaseItem empty;
    EXPECT_FALSE(db.GetProperty(&empty, "instkind", out, sizeof(out)));
}

TEST(InstrumentDBTest, StateFilesStayInsideTheDatabaseFolder)
{
    // Names are judged part by part, with both slashes as separators. "..state" is fine because
    // only a part that is exactly ".." or "." is refused, as are empty parts, absolute paths and
    // drives. A line break is refused because it would start a new record in the text file.
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Lead.state", true},
        {"states/Lead.state", true},
        {"states\\Lead.state", true},
        {"..state", true},
        {"", false},
        {"../Lead.state", false},
        {"a/../../b", false},
        {"..\\x", false},
        {"/etc/passwd", false},
        {"\\\\server\\x", false},
        {"C:\\x.bin", false},
        {"a//b", false},
        {"a/", false},
        {".", false},
        {"x\nname=y", false},
        {"a/./b", false},
    };
    TempFolder folder;
    InstrumentDB db(folder.Path().c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeStateFileName(c.name), c.safe);
        InstrumentDef instrument;
        instrument.stateFile = c.name;
        const PString path = db.GetStateFilePath(instrument);
        // An unsafe name gives an empty path rather than a corrected one, so callers have to check
        // for empty before opening anything.
        EXPECT_EQ(path.IsEmpty(), !c.safe);
        if (c.safe) {
            EXPECT_TRUE(path.StartsWith((folder.Path() + "/").c_str())) << path.String();
        }
    }
    EXPECT_FALSE(IsSafeStateFileName(nullptr));
    EXPECT_FALSE(IsSafeStateFileName(std::string(2000, 'a').c_str()));
    InstrumentDef instrument;
    // The backslash is turned into a slash for the path only once the name has passed the check.
    // Without a home folder even this acceptable name gives an empty path.
    instrument.stateFile = "states\\Lead.state";
    EXPECT_EQ(db.GetStateFilePath(instrument), (folder / "states/Lead.state").c_str());
    InstrumentDB homeless(nullptr);
    EXPECT_TRUE(homeless.GetStateFilePath(instrument).IsEmpty());
}

TEST(InstrumentDBTest, FindInstrumentByGroupAndName)
{
    TempFolder folder;
    const std::string gm = folder / "GM.qvINST";
    const std::string kits = folder / "Kits.qvINST";
    WriteFile(gm, "name=Piano; _program=0\r\nname=Violin; _program=40; group2=Strings\r\n");
    WriteFile(kits, "name=Rock; kind=VSTICHUNK; _chunk=rock.bin\r\n"
                    "name=Jazz; kind=VSTICHUNK; _chunk=jazz.bin\r\n");
    InstrumentDB db(folder.Path().c_str());
    db.LoadMultiRecordFile(folder.Path().c_str(), gm.c_str(), 0);
    db.LoadMultiRecordFile(folder.Path().c_str(), kits.c_str(), 0);
    // "Violin" answers to two groups: "Strings", given in its own record, and "GM", taken from its
    // file name. Without an instrument name, "GM" gives its first instrument because that one has
    // no state file.
    const struct {
        const char* group;
        const char* name;
        const char* found; // null: nothing
    } cases[] = {
        {nullptr, nullptr, "Host"},        {"Plug-in Host", "Host", "Host"},
        {"Plug-in Host", nullptr, "Host"}, {nullptr, "Violin", "Violin"},
        {nullptr, "violin", nullptr},    // names outside FindItem compare exactly
        {"Strings", "violin", "Violin"}, // FindItem: the record's own group, name in any case
        {"GM", "Violin", "Violin"},        {"GM", nullptr, "Piano"},
        {"Kits", nullptr, "Jazz"}, // every one has a state file: the last one
        {"Kits", "Rock", "Rock"},          {"GM", "Rock", nullptr},
        {"Missing", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.group ? c.group : "null") << "/" << (c.name ? c.name : "null"));
        // The group is a filter, not a hint: "Rock" exists in another group, but asking for it in
        // "GM" finds nothing.
        const InstrumentDef* found = db.FindInstrument(c.group, c.name);
        if (c.found == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name, c.found);
        }
    }
}

TEST(InstrumentDBTest, GroupCursorCountsOnAndRescans)
{
    TempFolder folder;
    const std::string path = folder / "Pair.qvINST";
    WriteFile(path, "name=One\r\nname=Two\r\n");
    InstrumentDB db(folder.Path().c_str());
    db.LoadMultiRecordFile(folder.Path().c_str(), path.c_str(), 0);

    // n counts the members of the group from 0, not the items of the database, so the host before
    // them does not shift the numbers.
    auto name = [&](int32 n) -> std::string {
        const InstrumentDef* instrument = db.GetInstrumentInGroup("Pair", n);
        return instrument != nullptr ? instrument->name.String() : "(null)";
    };
    // Starting with 1 matters: a cursor that simply took the next member on each call would answer
    // "One" here.
    EXPECT_EQ(name(1), "Two"); // first call: from the start
    EXPECT_EQ(name(0), "One");
    EXPECT_EQ(name(1), "Two");
    EXPECT_EQ(name(2), "(null)");
    EXPECT_EQ(name(3), "(null)");
    // After running past the end, a smaller number has to start a new scan instead of going on
    // from the exhausted position.
    EXPECT_EQ(name(0), "One");

    // Preset to a real item, so that a null written by the call can be told from a variable left
    // untouched. A miss in a valid group writes null; a null group writes nothing.
    DatabaseItem* item = db.ItemAt(0);
    EXPECT_NE(db.GetInstrumentInGroup("Pair", 0, &item), nullptr);
    EXPECT_EQ(item, db.ItemAt(1));
    EXPECT_EQ(db.GetInstrumentInGroup("Pair", 5, &item), nullptr);
    EXPECT_EQ(item, nullptr);
    item = db.ItemAt(0);
    EXPECT_EQ(db.GetInstrumentInGroup(nullptr, 0, &item), nullptr);
    EXPECT_EQ(item, db.ItemAt(0));                          // left alone
    EXPECT_EQ(db.GetInstrumentInGroup("pair", 0), nullptr); // exact

    // The cursor belongs to one database: another one with the same group counts from its
    // own start, and a database whose items changed is scanned again.
    InstrumentDB other(folder.Path().c_str());
    const std::string zed = folder / "Other.qvINST";
    const std::string otherPath = folder / "sub/Pair.qvINST";
    // "Zed" shifts the second group by one place. A cursor shared between databases would stand at
    // item 1 after "One" and continue at item 2 of the other database, which is "Alpha", not the
    // expected "Beta".
    WriteFile(zed, "name=Zed\r\n");
    WriteFile(otherPath, "name=Alpha\r\nname=Beta\r\nname=Gamma\r\n");
    other.LoadMultiRecordFile(folder.Path().c_str(), zed.c_str(), 0);
    other.LoadMultiRecordFile(folder.Path().c_str(), otherPath.c_str(), 0);
    EXPECT_EQ(name(0), "One");
    ASSERT_NE(other.GetInstrumentInGroup("Pair", 1), nullptr);
    EXPECT_EQ(other.GetInstrumentInGroup("Pair", 1)->name, "Beta");
    EXPECT_EQ(name(0), "One");
    // The cursor stands at index 1 after "One". With the host gone, "Two" moves to index 1, so
    // going on from index 2 would find nothing; the change of items has to force a new scan.
    db.ForgetItem(db.ItemAt(0)); // "Host": every member moves one place up
    EXPECT_EQ(name(1), "Two");
    EXPECT_EQ(name(2), "(null)");
}

TEST(InstrumentDBTest, TheProcessWideInstanceIsBorrowed)
{
    EXPECT_EQ(GetInstrumentDB(), nullptr);
    {
        InstrumentDB db(nullptr);
        SetInstrumentDB(&db);
        EXPECT_EQ(GetInstrumentDB(), &db);
        // The global pointer is cleared before db leaves its scope. Left in place, it would point
        // at a destroyed database, since setting it does not extend the lifetime.
        SetInstrumentDB(nullptr);
    }
    EXPECT_EQ(GetInstrumentDB(), nullptr);
}
