// Note-selection texts ("#1,#2,(#3)", "V+II", "C#4") and the event-array operations that go
// with them.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "music/MusicPreferences.h"
#include "phrase/NoteSelectionPattern.h"
#include "phrase/PhraseNoteEvent.h"
#include "phrase/PhraseNoteList.h"

namespace {

struct Spec {
    uint32 flags;
    int32 noteIndex;
    int32 scaleSteps = 0;
    int32 semitones = 0;
    int32 octave = 0;
    friend bool operator==(const Spec&, const Spec&) = default;
};

std::ostream& operator<<(std::ostream& out, const Spec& s)
{
    return out << "{0x" << std::hex << s.flags << std::dec << ", " << s.noteIndex << ", "
               << s.scaleSteps << ", " << s.semitones << ", " << s.octave << "}";
}

std::vector<Spec> Specs(const TArray<PhraseNoteEvent>& events)
{
    std::vector<Spec> specs;
    for (const PhraseNoteEvent& event : events)
        specs.push_back({event.flags, event.noteIndex, event.scaleSteps, event.semitones,
                         event.octave});
    return specs;
}

constexpr uint32 kChord = 0x201;
constexpr uint32 kOptional = 0x301;
constexpr uint32 kBass = 0x80;
constexpr uint32 kDegree = 0x2;
constexpr uint32 kFixed = 0x4000;

}  // namespace

TEST(NoteSelectionPatternTest, ParsesEveryKindOfElement)
{
    const struct { const char* text; std::vector<Spec> expected; } cases[] = {
        {"#1,#2,(#3)", {{kChord, 0}, {kChord, 1}, {kOptional, 2}}},
        {"#1+1oct", {{kChord, 0, 0, 0, 1}}},
        {"#3-2", {{kChord, 2, 0, -2}}},
        {"V+II", {{kDegree, 4, 2}}},
        {"I", {{kDegree, 0}}},
        {"vii-1", {{kDegree, 6, 0, -1}}},
        {"IV-III+2", {{kDegree, 3, -3, 2}}},
        {"#1-1oct+II-3", {{kChord, 0, 2, -3, -1}}},
        {"#2+2OCT", {{kChord, 1, 0, 0, 2}}},
        {"#-1", {{kChord, -1}}},
        {"#0", {{kChord, -1}}},
        {"#+2)", {{kChord, 1}}},
        {"(#-2)", {{kOptional, -2}}},
        {"B", {{kBass, -1}}},
        {"b+1oct,#1", {{kBass, -1, 0, 0, 1}, {kChord, 0}}},
        {"B4", {{kFixed, 71}}},
        {"C#4", {{kFixed, 61}}},
        {"Eb3", {{kFixed, 51}}},
        {"A4", {{kFixed, 69}}},
        {"c4,e4,g4", {{kFixed, 60}, {kFixed, 64}, {kFixed, 67}}},
        {"H", {{kFixed, 60}}},
        {"h7,#1", {{kFixed, 60}, {kChord, 0}}},   // "H" reads no octave; "7" is no element
        {"#1,,#2", {{kChord, 0}, {kChord, 1}}},
        {"#1,,,#2", {{kChord, 0}, {kChord, 1}}},
        {"#1 #2", {{kChord, 0}, {kChord, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, c.text, -1);
        EXPECT_EQ(Specs(events), c.expected);
    }
}

TEST(NoteSelectionPatternTest, ElementsAreDefaultEvents)
{
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, "#2+II", -1);
    ASSERT_EQ(events.Count(), 1);
    const PhraseNoteEvent& event = events[0];
    EXPECT_EQ(event.position, 0);
    EXPECT_EQ(event.length, 0);
    EXPECT_EQ(event.velocity, kVelocityFull);
    EXPECT_EQ(event.velocityFactor, 1.0f);
    EXPECT_EQ(event.StartMessage1Word(), 0xFFFFFFFFu);
}

TEST(NoteSelectionPatternTest, TextsWithoutAnElementGiveTheFirstChordNote)
{
    for (const char* text : {"", " ", "?!", "#", "(#", "(", "+2", "IIII", ",,", "7"}) {
        SCOPED_TRACE(text);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, text, -1);
        EXPECT_EQ(Specs(events), (std::vector<Spec>{{kChord, 0}}));
    }
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, nullptr, -1);
    EXPECT_EQ(Specs(events), (std::vector<Spec>{{kChord, 0}}));
}

TEST(NoteSelectionPatternTest, TheArrayIsReplaced)
{
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, "#1,#2,#3,#4", -1);
    ParseNoteSelectionPattern(events, "B", -1);
    EXPECT_EQ(Specs(events), (std::vector<Spec>{{kBass, -1}}));
}

TEST(NoteSelectionPatternTest, NoteNamesFollowTheBaseOctave)
{
    const struct { const char* text; int32 baseOctave; int32 expected; } cases[] = {
        {"C4", -1, 60}, {"C4", 0, 48}, {"C4", -2, 72}, {"C", -1, 12}, {"Cb0", -1, 11},
        {"G9", -1, 127}, {"D1", -1, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " base " << c.baseOctave);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, c.text, c.baseOctave);
        ASSERT_GE(events.Count(), 1);
        EXPECT_EQ(events[0].flags, kFixed);
        EXPECT_EQ(events[0].noteIndex, c.expected);
    }

    // Without an explicit base octave the preference decides.
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, "C4");
    EXPECT_EQ(events[0].noteIndex, 60);
    SetBaseOctave(0);
    ParseNoteSelectionPattern(events, "C4");
    EXPECT_EQ(events[0].noteIndex, 48);
    ResetMusicPreferences();
}

TEST(NoteSelectionPatternTest, ValuesStayInsideTheirFields)
{
    const struct { const char* text; Spec expected; } cases[] = {
        // Fixed pitches stay MIDI notes.
        {"A9", {kFixed, 127}},
        {"C99999999999", {kFixed, 127}},
        {"C0", {kFixed, 12}},
        {"Cb0", {kFixed, 11}},
        // Other numbers saturate into their signed byte.
        {"#200", {kChord, 127}},
        {"#-999", {kChord, -128}},
        {"#1+300", {kChord, 0, 0, 127}},
        {"#1-99999999999999oct", {kChord, 0, 0, 0, -128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, c.text, -1);
        ASSERT_GE(events.Count(), 1);
        EXPECT_EQ(Specs(events)[0], c.expected);
    }
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, "Cb-1", 5);  // below note 0
    EXPECT_EQ(events[0].noteIndex, 0);
}

TEST(NoteSelectionPatternTest, BWithAnAccidentalIsANoteName)
{
    const struct { const char* text; std::vector<Spec> expected; } cases[] = {
        {"Bb4", {{kFixed, 70}}},
        {"B#4", {{kFixed, 72}}},
        {"Bb", {{kBass, -1}, {kBass, -1}}},    // no octave: the bass, twice
        {"b", {{kBass, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, c.text, -1);
        EXPECT_EQ(Specs(events), c.expected);
    }
}

TEST(NoteSelectionPatternTest, AnyTextEnds)
{
    // Every prefix of a text mixing all notations, and a long run of noise, parse to an end.
    const char* text = "#1+1oct+II-3,(#-2),B+III,IV-1,Bb4,C#4,H,xx??++--((##";
    const std::string full(text);
    for (size_t length = 0; length <= full.size(); length++) {
        const std::string prefix = full.substr(0, length);
        SCOPED_TRACE(prefix);
        TArray<PhraseNoteEvent> events;
        ParseNoteSelectionPattern(events, prefix.c_str(), -1);
        EXPECT_GE(events.Count(), 1);
        EXPECT_LE(events.Count(), int32(length) + 1);
    }
    const std::string noise(5000, '+');
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, (noise + "#1," + noise).c_str(), -1);
    EXPECT_EQ(Specs(events), (std::vector<Spec>{{kChord, 0}}));
}

TEST(NoteSelectionPatternTest, EventArraySortAndRemoveAt)
{
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, "#3,#1,#2", -1);
    events.Sort(PhraseNoteList::EventGoesBefore);
    EXPECT_EQ(Specs(events), (std::vector<Spec>{{kChord, 0}, {kChord, 1}, {kChord, 2}}));

    events.RemoveAt(-1);
    events.RemoveAt(3);
    EXPECT_EQ(events.Count(), 3);
    events.RemoveAt(0);
    EXPECT_EQ(Specs(events), (std::vector<Spec>{{kChord, 1}, {kChord, 2}}));
}
