// The Chords tab: what a monophonic and a polyphonic phrase show, sliders that only store,
// new chords formed again with the same draws, the extended voicing sparing a chord whose
// lowest note is locked, the add/remove buttons and the monophonic phrase made of chords.
#include "OptionTabsFixture.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kPolyphonicOnly = "Options displayed for polyphonic phrase only";
constexpr const char* kDensityHelp = "This value determines the number of voicing notes to use";
constexpr const char* kNewChordsHelp =
    "The number of chords to add (where there are repeated chord notes).";

// C major triads on every beat of two bars.
PhraseNoteList Triads(int32 count = 8)
{
    PhraseNoteList notes = Notes(count * 256, {});
    for (int32 i = 0; i < count; i++) {
        for (const int32 pitch : {48, 52, 55})
            notes.AddEvent(Note(i * 256, 256, pitch));
    }
    return notes;
}

PhraseNoteList Line()
{
    return Notes(1024, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 256, 64),
                        Note(768, 256, 65)});
}

// Pitches sounding at `position`, ascending.
std::vector<int32> PitchesAt(const PhraseNoteList& notes, int32 position)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree() && event.position == position)
            out.push_back(event.pitch);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int32 CountNotes(const PhraseNoteList& notes)
{
    int32 n = 0;
    for (const PhraseNoteEvent& event : notes.events)
        n += event.IsFree() ? 0 : 1;
    return n;
}

} // namespace

TEST_F(OptionTabsTest, AMonophonicPhraseShowsOnlyTheLabelAndTheAddRemoveRow)
{
    const struct {
        const char* what;
        PhraseNoteList notes;
        bool monophonic;
    } cases[] = {{"line", Line(), true}, {"triads", Triads(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.notes);
        UIElement* panel = Show(tabs->CreateKestrovaChordsOptions());
        const std::vector<UIString*> labels = AllIn<UIString>(
            panel, [](UIString* s) { return s->Text() == PString(kPolyphonicOnly); });
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0]->IsHidden(), !c.monophonic);
        // Rows: 1 the label, 2 voicing, 3 progression, 4 add/remove, 5 monophonic.
        ASSERT_EQ(panel->CountChildren(), 5);
        for (const int32 row : {1, 2, 4})
            EXPECT_EQ(panel->ChildAt(row)->IsHidden(), c.monophonic) << row;
        EXPECT_FALSE(panel->ChildAt(3)->IsHidden());
        EXPECT_NE(Button(panel->ChildAt(3), "+3rd['down']"), nullptr);
    }
}

TEST_F(OptionTabsTest, MakingThePhraseMonophonicSwitchesTheRows)
{
    Install(Triads(4));
    UIElement* panel = Show(tabs->CreateKestrovaChordsOptions());
    const int32 steps = HistoryCount();
    Click(Button(panel, "Make monophonic"));
    EXPECT_EQ(CountNotes(Working()), 4);
    EXPECT_EQ(HistoryCount(), steps + 1);
    EXPECT_TRUE(panel->ChildAt(1)->IsHidden());
    EXPECT_FALSE(panel->ChildAt(0)->IsHidden());

    // With a selection only the selected chord loses its parallel notes.
    Install(Triads(4));
    for (PhraseNoteEvent& event : Working().events) {
        if (event.position == 256)
            event.flags |= 0x400;
    }
    Click(Button(panel, "Make monophonic"));
    EXPECT_EQ(CountNotes(Working()), 10);
    EXPECT_EQ(PitchesAt(Working(), 0).size(), 3u);
    EXPECT_EQ(PitchesAt(Working(), 256).size(), 1u);
}

TEST_F(OptionTabsTest, SlidersOnlyStoreAndNewChordsRepeatWithTheSameDraws)
{
    Install(Triads());
    UIElement* panel = Show(tabs->CreateKestrovaChordsOptions());
    const std::vector<std::string> before = Timing(Working());
    const int32 steps = HistoryCount();
    Slide(WithHelp<UISliderControl2>(panel, kDensityHelp), 0.9f);
    EXPECT_FLOAT_EQ(context->Options().voicing_density, 0.9f);
    EXPECT_EQ(Timing(Working()), before);
    EXPECT_EQ(HistoryCount(), steps);

    auto* count = WithHelp<UIUniversalController2T<short>>(panel, kNewChordsHelp);
    ASSERT_NE(count, nullptr);
    Choose<short>(count, short(1)); // not after "Form new chords": stored only
    EXPECT_EQ(HistoryCount(), steps);
    Click(Button(panel, "['flsh'] Form new chords:"));
    PhraseNoteList first = Working();
    EXPECT_EQ(HistoryCount(), steps + 1);
    Choose<short>(count, short(3));
    Choose<short>(count, short(1));
    EXPECT_EQ(HistoryCount(), steps + 3);
    for (int32 i = 0; i < 8; i++)
        EXPECT_EQ(PitchesAt(Working(), i * 256), PitchesAt(first, i * 256)) << i;
}

// The sections of the voicing are the phrase's chords, found with the chord records.
TEST_F(OptionTabsWithDatabasesTest, ExtendedVoicingSparesAChordWhoseLowestNoteIsLocked)
{
    // A bar of C major, its lowest note locked, then a bar of F major.
    PhraseNoteList notes = Notes(2048, {});
    for (const int32 pitch : {48, 52, 55}) {
        PhraseNoteEvent note = Note(0, 1024, pitch);
        if (pitch == 48)
            note.flags |= kNoteLocked;
        notes.AddEvent(note);
    }
    for (const int32 pitch : {53, 57, 60})
        notes.AddEvent(Note(1024, 1024, pitch));
    Install(notes);
    UIElement* panel = Show(tabs->CreateKestrovaChordsOptions());
    Click(Button(panel, "Extend voicing['down']"));
    EXPECT_EQ(PitchesAt(Working(), 0), (std::vector<int32>{48, 52, 55}));
    const std::vector<int32> second = PitchesAt(Working(), 1024);
    ASSERT_EQ(second.size(), 4u);
    EXPECT_LT(second[0], 53);
}

TEST_F(OptionTabsTest, TheAddRemoveButtonsWorkOnTheOuterNotes)
{
    const struct {
        const char* caption;
        int32 notesPerChord;
        bool below; // where the changed note is
    } cases[] = {
        {"+3rd['down']", 4, true},
        {"+7th['up!!']", 4, false},
        {"[c:FF0000]['clea'][/c] Lowest", 2, true},
        {"[c:FF0000]['clea'][/c] Highest", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Install(Triads(2));
        UIElement* panel = Show(tabs->CreateKestrovaChordsOptions());
        const int32 steps = HistoryCount();
        Click(Button(panel, c.caption));
        const std::vector<int32> chord = PitchesAt(Working(), 0);
        ASSERT_EQ(int32(chord.size()), c.notesPerChord);
        if (c.notesPerChord == 4)
            EXPECT_TRUE(c.below ? chord.front() < 48 : chord.back() > 55);
        else
            EXPECT_EQ(chord, c.below ? (std::vector<int32>{52, 55}) : (std::vector<int32>{48, 52}));
        EXPECT_EQ(HistoryCount(), steps + 1);
    }
}
