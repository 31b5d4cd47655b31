// Installing the shipped record files, and the shipped files themselves: every chord record
// reads, every progression's chords parse against the shipped chord types by their own short
// names, and the chord names other code looks up exist.
#include "database/StarterRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::FilesBelow;
using dbtest::TempFolder;
using dbtest::WriteFile;

namespace {

const std::string kShipped = std::string(KESTROVA_TEST_DATA) + "/../../data/DB";

using Files = std::vector<std::string>;

// The quality of a chord text: what follows its root (accidentals and a numeral, or a note
// letter and its accidental) up to a slash bass or a voicing. `lowerNumeral` tells whether the
// root was a lower-case numeral.
std::string QualityOf(const std::string& text, bool* lowerNumeral)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == 'b' || text[at] == '#') && at + 1 < text.size() &&
           std::string("IViv").find(text[at + 1]) != std::string::npos)
        at++;
    *lowerNumeral = at < text.size() && (text[at] == 'i' || text[at] == 'v');
    if (at < text.size() && std::string("IViv").find(text[at]) != std::string::npos) {
        while (at < text.size() && std::string("IViv").find(text[at]) != std::string::npos)
            at++;
    } else {
        at++;
        if (at < text.size() && (text[at] == '#' || text[at] == 'b'))
            at++;
    }
    const size_t end = text.find_first_of("[", at);
    std::string quality = text.substr(at, end == std::string::npos ? end : end - at);
    const size_t slash = quality.rfind('/');
    if (slash != std::string::npos && slash + 1 < quality.size() &&
        std::string("ABCDEFGHIViv").find(quality[slash + 1]) != std::string::npos)
        quality.resize(slash);
    return quality;
}

// Every chord text of the "chords" lists in the record file.
std::vector<std::string> ChordTextsOf(const std::string& path)
{
    std::vector<std::string> texts;
    PropertyList reader(path.c_str(), false, false);
    for (int32 guard = 0; reader.Status() == kOK && guard < 10000; guard++) {
        char element[1024];
        for (int32 i = 0; reader.GetStringAt("chords", element, i) == kOK; i++) {
            std::string text = element;
            for (size_t at; (at = text.find(" - ")) != std::string::npos;) {
                texts.push_back(text.substr(0, at));
                text.erase(0, at + 3);
            }
            texts.push_back(text);
        }
        if (reader.NextLine() != kOK)
            break;
    }
    return texts;
}

// The shipped records installed into a temporary data folder, with their chord types
// registered as the chord vocabulary while it lives.
class ShippedChordTypes {
public:
    ShippedChordTypes()
    {
        int32 installed = 0;
        EXPECT_EQ(InstallStarterRecords(kShipped.c_str(), fData.Path().c_str(), &installed), kOK);
        fChords.LoadFromFolder(fData.Path().c_str());
        RegisterChordDB(&fChords);
    }
    ~ShippedChordTypes() { RegisterChordDB(nullptr); }
    ShippedChordTypes(const ShippedChordTypes&) = delete;
    ShippedChordTypes& operator=(const ShippedChordTypes&) = delete;

    const ChordDB& Chords() const { return fChords; }

private:
    TempFolder fData;
    ChordDB fChords;
};

// The pitch classes a chord sounds at its root.
std::set<int32> PitchClassesOf(const BasicChord& chord)
{
    std::set<int32> found;
    for (int32 i = 0; i < chord.fNoteCount; i++)
        found.insert((chord.fRoot + chord.fNotes[i]) % 12);
    return found;
}

}  // namespace

TEST(StarterRecordsTest, AnEmptyFolderReceivesTheWholeTree)
{
    TempFolder source;
    WriteFile(source / "Chords/Chords.qvCHRD", "chords");
    WriteFile(source / "Scales/Scales.qvSCAL", "scales");
    WriteFile(source / "Progressions/Deep/Pop.qvCHPR", "pop");
    WriteFile(source / ".hidden", "no");
    WriteFile(source / ".git/config", "no");
    TempFolder target;
    const std::string db = target / "Kestrova/DB";
    int32 installed = -1;
    ASSERT_EQ(InstallStarterRecords(source.Path().c_str(), db.c_str(), &installed), kOK);
    EXPECT_EQ(installed, 3);
    EXPECT_EQ(FilesBelow(db), (Files{"Chords/Chords.qvCHRD", "Progressions/Deep/Pop.qvCHPR",
                                     "Scales/Scales.qvSCAL"}));
    EXPECT_EQ(dbtest::ReadFile(db + "/Progressions/Deep/Pop.qvCHPR"), "pop");
}

TEST(StarterRecordsTest, AFolderWithAnyFileIsLeftAlone)
{
    TempFolder source;
    WriteFile(source / "Chords/Chords.qvCHRD", "chords");
    const struct {
        const char* existing;
    } cases[] = {{"UserChords.qvCHRD"}, {"Chords/.Chords.qvCHRD"}, {"Deep/er/notes.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.existing);
        TempFolder target;
        WriteFile(target / c.existing, "mine");
        int32 installed = -1;
        EXPECT_EQ(InstallStarterRecords(source.Path().c_str(), target.Path().c_str(), &installed),
                  kOK);
        EXPECT_EQ(installed, 0);
        EXPECT_EQ(FilesBelow(target.Path()), (Files{c.existing}));
    }
    // Empty folders do not count as content.
    TempFolder target;
    dbtest::MakeFolders(target / "Chords/Empty");
    ASSERT_EQ(InstallStarterRecords(source.Path().c_str(), target.Path().c_str()), kOK);
    EXPECT_EQ(FilesBelow(target.Path()), (Files{"Chords/Chords.qvCHRD"}));
}

TEST(StarterRecordsTest, BadArgumentsAndMissingSourcesFail)
{
    TempFolder target;
    EXPECT_EQ(InstallStarterRecords(nullptr, target.Path().c_str()), kMissingArgument);
    EXPECT_EQ(InstallStarterRecords("", target.Path().c_str()), kMissingArgument);
    EXPECT_EQ(InstallStarterRecords(target.Path().c_str(), nullptr), kMissingArgument);
    EXPECT_EQ(InstallStarterRecords((target / "missing").c_str(), (target / "DB").c_str()),
              kFailed);
    EXPECT_TRUE(FilesBelow(target.Path()).empty());
    // A target that is a file cannot receive folders.
    TempFolder source;
    WriteFile(source / "Chords/Chords.qvCHRD", "chords");
    WriteFile(target / "file", "x");
    EXPECT_EQ(InstallStarterRecords(source.Path().c_str(), (target / "file/DB").c_str()), kFailed);
}

TEST(StarterRecordsTest, ShippedRecordsLoadAndParse)
{
    TempFolder data;
    int32 installed = 0;
    ASSERT_EQ(InstallStarterRecords(kShipped.c_str(), data.Path().c_str(), &installed), kOK);
    ASSERT_GT(installed, 0);

    ChordDB chords;
    chords.LoadFromFolder(data.Path().c_str());
    RegisterChordDB(&chords);
    ChordProgressionDB progressions;
    progressions.LoadFromFolder(data.Path().c_str());

    // Every chord record line became a chord; no short name belongs to two types.
    int32 chordLines = 0;
    for (const std::string& file : FilesBelow(data.Path())) {
        if (file.size() < 7 || file.compare(file.size() - 7, 7, ".qvCHRD") != 0)
            continue;
        const std::string text = dbtest::ReadFile(data / file);
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
            if (!line.empty() && line[0] != '#' && line != "\r")
                chordLines++;
            at = end == std::string::npos ? text.size() : end + 1;
        }
    }
    EXPECT_EQ(chords.CountItems(), chordLines);
    std::set<std::string> shortNames;
    for (const DatabaseItem* item : chords.Items()) {
        const BasicChord* chord = ChordDB::ChordOf(item);
        ASSERT_NE(chord, nullptr);
        SCOPED_TRACE(chord->fName.String());
        EXPECT_GT(chord->fNoteCount, 0);
        EXPECT_EQ(chord->fNotes[0], 0);
        std::string names = chord->fShortName.String();
        for (size_t at = 0;;) {
            const size_t comma = names.find(',', at);
            const std::string entry = names.substr(at, comma == std::string::npos ? comma
                                                                                   : comma - at);
            EXPECT_TRUE(shortNames.insert(entry).second) << "shared short name " << entry;
            // A suffix that starts with an accidental, or an octave digit, would not read back.
            if (!entry.empty()) {
                EXPECT_EQ(std::string("b#234").find(entry[0]), std::string::npos) << entry;
            }
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    const char* looked_up[] = {"Major", "Minor", "5th", "Augmented", "Flat 5th", "Diminished",
                               "Minor Add 4th", "Sus 2", "Sus 2 b5", "Sus 4", "Sus 4 b5",
                               "Dominant 7th"};
    for (const char* name : looked_up)
        EXPECT_EQ(ChordDB::GetChordByName(name, nullptr), 0) << name;
    EXPECT_EQ(ChordDB::ChordOf(chords.ItemAt(0))->fName, "Major");

    // Every progression chord reads by one of its type's own short names: its symbol, built
    // again from the parsed chord, parses to the same chord.
    EXPECT_GE(progressions.CountItems(), 30);
    for (const DatabaseItem* item : progressions.Items()) {
        const auto* progression = static_cast<const ChordProgression*>(item->payload);
        ASSERT_NE(progression, nullptr);
        SCOPED_TRACE(item->name.String());
        EXPECT_GT(progression->CountChords(), 0);
        for (const BasicChord* chord : progression->Chords()) {
            BasicChord copy(*chord);
            PString symbol;
            copy.BuildChordText(symbol, 15, nullptr, true, false, nullptr, false, nullptr);
            BasicChord again;
            again.ParseName(symbol.String());
            EXPECT_EQ(again.fName, chord->fName) << symbol.String();
            EXPECT_EQ(again.fRoot, chord->fRoot) << symbol.String();
            EXPECT_EQ(again.fIsScaleDegree, chord->fIsScaleDegree) << symbol.String();
        }
    }

    // Every chord text names its quality by a short name of the chord it gives (a lower-case
    // numeral alone is minor): nothing falls back to the major triad unnoticed.
    int32 texts = 0;
    for (const std::string& file : FilesBelow(data.Path())) {
        if (file.size() < 7 || file.compare(file.size() - 7, 7, ".qvCHPR") != 0)
            continue;
        for (const std::string& text : ChordTextsOf(data / file)) {
            SCOPED_TRACE(file + ": " + text);
            texts++;
            BasicChord chord;
            chord.ParseName(text.c_str());
            bool lowerNumeral = false;
            const std::string quality = QualityOf(text, &lowerNumeral);
            if (quality.empty() && lowerNumeral)
                EXPECT_EQ(chord.fName, "Minor");
            else
                EXPECT_TRUE(chord.MatchesShortName(quality.c_str())) << chord.fName.String();
        }
    }
    EXPECT_GT(texts, 200);
    RegisterChordDB(nullptr);
}

// The random progression draws from two groups of the progression database: the shipped
// records fill both, each with formulas of its own mode in scale degrees (they follow any key)
// and of every chord count the choice offers (two to four, and five or more).
TEST(StarterRecordsTest, ShippedRecordsHoldTheScaleFormulasOfBothModes)
{
    TempFolder data;
    ASSERT_EQ(InstallStarterRecords(kShipped.c_str(), data.Path().c_str()), kOK);
    ChordDB chords;
    chords.LoadFromFolder(data.Path().c_str());
    RegisterChordDB(&chords);
    ChordProgressionDB progressions;
    progressions.LoadFromFolder(data.Path().c_str());

    const struct {
        const char* group;
        int16 third; // of the tonic triad the formulas begin on
    } modes[] = {{"Major Scale Formulas", 4}, {"Minor Scale Formulas", 3}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.group);
        std::set<int32> counts;
        for (DatabaseItem* item : progressions.Items()) {
            if (std::string(progressions.GroupName(item->group)) != mode.group)
                continue;
            const auto* progression = static_cast<const ChordProgression*>(item->payload);
            ASSERT_NE(progression, nullptr);
            SCOPED_TRACE(item->name.String());
            ASSERT_GT(progression->CountChords(), 0);
            counts.insert(std::min(progression->CountChords(), 5));
            for (const BasicChord* chord : progression->Chords())
                EXPECT_TRUE(chord->fIsScaleDegree);
            const BasicChord& tonic = *progression->Chords().ItemAt(0);
            EXPECT_EQ(tonic.fRoot, 0);
            ASSERT_GE(tonic.fNoteCount, 3);
            EXPECT_EQ(tonic.fNotes[1], mode.third);
            EXPECT_EQ(tonic.fNotes[2], 7);
        }
        EXPECT_EQ(counts, (std::set<int32>{2, 3, 4, 5}));
    }
    RegisterChordDB(nullptr);
}

// Chord text from lead sheets and other programs reads as the chord it names with the shipped
// chord types: the ø, ° and Δ forms, "-" for minor, "+" and "aug" for augmented, "M" before
// sus and add, and the forms blanks and parentheses collapse into. None falls back to a
// simpler chord by the parser's shortening.
TEST(StarterRecordsTest, ShippedChordsReadCommonSpellings)
{
    ShippedChordTypes shipped;

    using Classes = std::set<int32>;
    const Classes halfDiminished = {0, 3, 6, 10};
    const Classes minorMajor7 = {0, 3, 7, 11};
    const Classes augmented7 = {0, 4, 8, 10};
    const Classes augmentedMajor7 = {0, 4, 8, 11};
    const Classes major7 = {0, 4, 7, 11};
    const struct {
        const char* text;
        Classes pitchClasses;
    } cases[] = {
        {"C\xC3\xB8", halfDiminished},            // ø
        {"C\xC3\xB8" "7", halfDiminished},
        {"C-7b5", halfDiminished},
        {"Cm7(b5)", halfDiminished},
        {"F#\xC3\xB8" "7", {6, 9, 0, 4}},
        {"C\xC2\xB0", {0, 3, 6}},                 // °
        {"C\xC2\xB0" "7", {0, 3, 6, 9}},
        {"C\xCE\x94", major7},                    // Δ
        {"C\xCE\x94" "7", major7},
        {"C\xCE\x94" "9", {0, 2, 4, 7, 11}},
        {"Eb\xCE\x94" "9", {3, 5, 7, 10, 2}},
        {"C\xCE\x94" "7#11", {0, 4, 6, 7, 11}},
        {"C-", {0, 3, 7}},
        {"C-6", {0, 3, 7, 9}},
        {"Bb-6", {10, 1, 5, 7}},
        {"C-7", {0, 3, 7, 10}},
        {"C-9", {0, 2, 3, 7, 10}},
        {"C-11", {0, 2, 3, 5, 7, 10}},
        {"C-maj7", minorMajor7},
        {"C-(maj7)", minorMajor7},
        {"Cm(maj7)", minorMajor7},
        {"Cm (maj7)", minorMajor7},
        {"C-\xCE\x94" "7", minorMajor7},
        {"C7+", augmented7},
        {"C7aug", augmented7},
        {"C+7", augmented7},
        {"Cmaj7+", augmentedMajor7},
        {"C+maj7", augmentedMajor7},
        {"Cmaj7(#5)", augmentedMajor7},
        {"C9+", {0, 2, 4, 8, 10}},
        {"C+", {0, 4, 8}},
        {"Caug", {0, 4, 8}},
        {"CMsus4", {0, 5, 7}},
        {"CMsus2", {0, 2, 7}},
        {"CMadd9", {0, 2, 4, 7}},
        {"C6add9", {0, 2, 4, 7, 9}},
        {"C6(add9)", {0, 2, 4, 7, 9}},
        {"Cm6(add9)", {0, 2, 3, 7, 9}},
        {"C7(b9)", {0, 1, 4, 7, 10}},
        {"C7(#5#9)", {0, 3, 4, 8, 10}},
        {"C7(b9#5)", {0, 1, 4, 8, 10}},
        {"Cmmaj9", {0, 2, 3, 7, 11}},
        {"Cdimmaj7", {0, 3, 6, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BasicChord chord;
        chord.ParseName(c.text);
        EXPECT_EQ(PitchClassesOf(chord), c.pitchClasses) << chord.fName.String();
    }
}

// Lead-sheet spellings the shipped chord types do not list read as the chord they name, not
// as whatever a shorter text gives: the caret and "j" triangles, tensions in parentheses (a
// plain number there is an added tone), the flat five and minor-major seventh in brackets or
// after a slash, and "add6". A text with a tension the types lack falls back to a chord that
// holds no note the text does not name.
TEST(StarterRecordsTest, ShippedChordsReadLeadSheetSpellings)
{
    ShippedChordTypes shipped;

    using Classes = std::set<int32>;
    const Classes major7 = {0, 4, 7, 11};
    const Classes minorMajor7 = {0, 3, 7, 11};
    const Classes halfDiminished = {0, 3, 6, 10};
    const Classes flatFive = {0, 4, 6};
    const struct {
        const char* text;
        Classes pitchClasses;
        int16 bass = -1;
    } cases[] = {
        {"C^7", major7},
        {"C^", major7},
        {"Cj7", major7},
        {"Cmj7", major7},
        {"C^9", {0, 2, 4, 7, 11}},
        {"C^7#11", {0, 4, 6, 7, 11}},
        {"Cm^7", minorMajor7},
        {"C-^7", minorMajor7},
        {"C-j7", minorMajor7},
        {"Eb^7", {3, 7, 10, 2}},
        {"C(b5)", flatFive},
        {"C[b5]", flatFive},
        {"C(#5)", {0, 4, 8}},
        {"C(9)", {0, 2, 4, 7}},
        {"Cm(9)", {0, 2, 3, 7}},
        {"C(11)", {0, 4, 5, 7}},
        {"C7(9)", {0, 2, 4, 7, 10}},
        {"C7(13)", {0, 4, 7, 9, 10}},
        {"Cm7(11)", {0, 2, 3, 5, 7, 10}},
        {"Cmaj7(9)", {0, 2, 4, 7, 11}},
        {"C(add6)", {0, 4, 7, 9}},
        {"Cm7[b5]", halfDiminished},
        {"Cm7/b5", halfDiminished},
        {"Cm[maj7]", minorMajor7},
        {"Cm/maj7", minorMajor7},
        {"Cm/M7", minorMajor7},
        {"C-/maj7", minorMajor7},
        {"C7[b5]", {0, 4, 6, 10}},
        {"C7/b5", {0, 4, 6, 10}},
        {"C7/b9", {0, 1, 4, 7, 10}},
        {"C7/#9", {0, 3, 4, 7, 10}},
        {"Cadd6", {0, 4, 7, 9}},
        {"Cmadd6", {0, 3, 7, 9}},
        {"Cadd69", {0, 2, 4, 7, 9}},
        {"C7/Bb", {0, 4, 7, 10}, 10}, // a bass note stays a bass note
        {"Cm7/Bb", {0, 3, 7, 10}, 10},
        {"Cm7(b5)/Gb", halfDiminished, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BasicChord chord;
        chord.ParseName(c.text);
        EXPECT_EQ(PitchClassesOf(chord), c.pitchClasses) << chord.fName.String();
        EXPECT_EQ(chord.fBass, c.bass);
        EXPECT_TRUE(chord.fVoicingText.IsEmpty()) << chord.fVoicingText.String();
    }
}

// Every short name of every shipped type, after a note name or a numeral, reads as that type:
// the lead-sheet readings take nothing the types list away from them.
TEST(StarterRecordsTest, EveryShippedShortNameReadsAsItsOwnType)
{
    ShippedChordTypes shipped;
    int32 names = 0;
    for (const DatabaseItem* item : shipped.Chords().Items()) {
        const BasicChord* type = ChordDB::ChordOf(item);
        ASSERT_NE(type, nullptr);
        const std::string list = type->fShortName.String();
        for (size_t at = 0;;) {
            const size_t comma = list.find(',', at);
            const std::string entry =
                list.substr(at, comma == std::string::npos ? comma : comma - at);
            for (const std::string root : {"C", "F#", "Bb", "IV"}) {
                // After a numeral a slash always starts the bass degree ("IV6/9" is IV6 over
                // the ninth degree), so names with a slash are read after note names only.
                if (root == "IV" && entry.find('/') != std::string::npos)
                    continue;
                const std::string text = root + entry;
                SCOPED_TRACE(text);
                BasicChord chord;
                chord.ParseName(text.c_str());
                EXPECT_EQ(chord.fName, type->fName);
                names++;
            }
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    EXPECT_GT(names, 400);
}
