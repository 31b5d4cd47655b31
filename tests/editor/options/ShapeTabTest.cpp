// The Shape tab: the rows a polyphonic phrase hides, the contour slider reshaping the notes
// before its first move and going back to 1.0x after any other operation, the short-note
// length and connecting-note options running their operation again only right after it,
// and the Markov options stored into the document's Markov
// state (kept through a saved state and a newly learned phrase) and generated from.
#include "OptionTabsFixture.h"

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kContourHelp = "Contour transformation.\n\nThis works on monophonic phrases only.";
constexpr const char* kShortHelp = "All notes will be removed that are shorter than this length";
constexpr const char* kPositionHelp =
    "Select the position connecting notes are added.\n\n'Approach' and 'Opposite' depend on the "
    "previous note,\n'Top' adds a new note one scale step higher,\n'Bottom' inserts a note one "
    "scale step lower.";
constexpr const char* kExpectednessHelp =
    "The expectedness of the Markov chain. \n0% means that the chain will contain less likely "
    "decisions,\n100% means that the chain will be more deterministic,\nthat is similar to the "
    "original note sequence.\nThe 100% setting has no randomness, always the best note is "
    "chosen\nfrom the available options.";

// C D E F, a quarter each.
PhraseNoteList RisingLine()
{
    return Notes(1024, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 256, 64),
                        Note(768, 256, 65)});
}

MarkovState StoredMarkov(const KestrovaContext& context)
{
    MarkovState state;
    state.expectedness = -1; // not what any stored state holds
    context.ReadMarkovOptions(state);
    return state;
}

} // namespace

TEST_F(OptionTabsTest, APolyphonicPhraseHidesTheContourAndConnectingRows)
{
    const struct {
        const char* what;
        PhraseNoteList notes;
        bool polyphonic;
    } cases[] = {
        {"line", RisingLine(), false},
        {"chord", Notes(512, {Note(0, 256, 60), Note(0, 256, 64), Note(256, 256, 67)}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.notes);
        UIElement* panel = Show(tabs->CreateKestrovaShapeOptions());
        // Rows: 0 Markov, 1 matching, 2 the line, 3 contour, 4 connecting, 5 short notes.
        ASSERT_EQ(panel->CountChildren(), 6);
        EXPECT_EQ(panel->ChildAt(3)->IsHidden(), c.polyphonic);
        EXPECT_EQ(panel->ChildAt(4)->IsHidden(), c.polyphonic);
        for (const int32 row : {0, 1, 5})
            EXPECT_FALSE(panel->ChildAt(row)->IsHidden()) << row;
    }
}

TEST_F(OptionTabsTest, TheContourReshapesTheNotesBeforeItsFirstMove)
{
    Install(RisingLine());
    UIElement* panel = Show(tabs->CreateKestrovaShapeOptions());
    UISliderControl2* contour = WithHelp<UISliderControl2>(panel, kContourHelp);
    ASSERT_NE(contour, nullptr);
    Slide(contour, -1.0f);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{60, 59, 57, 55}));
    // Twice the steps of C D E F around C: C E G B.
    Slide(contour, 2.0f);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{60, 64, 67, 71}));
    EXPECT_FLOAT_EQ(context->Options().contour_factor, 2.0f);

    // Any other operation puts the factor and the slider back to 1.0x.
    Click(Button(panel, "Remove short notes"));
    EXPECT_FLOAT_EQ(context->Options().contour_factor, 1.0f);
    EXPECT_FLOAT_EQ(contour->value, 1.0f);
    EXPECT_EQ(contour->ValueText(), "Contour: 1.0x");
}

TEST_F(OptionTabsTest, ShortNotesGoFromTheNotesBeforeTheClickWhileTheLengthMoves)
{
    // Notes of 1/32, 2/32, 3/32 and 4/32.
    Install(Notes(1024, {Note(0, 32, 60), Note(256, 64, 62), Note(512, 96, 64),
                         Note(768, 128, 65)}));
    context->Options().short_note_min_length = 2;
    UIElement* panel = Show(tabs->CreateKestrovaShapeOptions());
    UISliderControl2* length = WithHelp<UISliderControl2>(panel, kShortHelp);
    Click(Button(panel, "Remove short notes"));
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{62, 64, 65}));
    Slide(length, 4.0f);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{65}));
    Slide(length, 3.0f);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{64, 65}));
    // A second click starts from the notes as they are: the length moved after it brings
    // back no note the first click took.
    Slide(length, 2.0f);
    Click(Button(panel, "Remove short notes"));
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{62, 64, 65}));
    Slide(length, 1.0f);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{62, 64, 65}));
}

TEST_F(OptionTabsTest, ConnectingNoteOptionsRepeatOnlyRightAfterTheConnectingNotes)
{
    Install(RisingLine());
    context->Options().connect_note_length = 64; // 1/16: room in every quarter
    UIElement* panel = Show(tabs->CreateKestrovaShapeOptions());
    auto* position = WithHelp<UIUniversalController2T<short>>(panel, kPositionHelp);
    ASSERT_NE(position, nullptr);
    context->ApplyAccents();
    const std::vector<std::string> before = Timing(Working());
    const int32 steps = HistoryCount();
    Choose<short>(position, 2);
    EXPECT_EQ(context->Options().connect_note_position, 2);
    EXPECT_EQ(Timing(Working()), before);
    EXPECT_EQ(HistoryCount(), steps);

    Click(Button(panel, "['flsh'] Add connecting notes"));
    const std::vector<std::string> connected = Timing(Working());
    EXPECT_GT(connected.size(), before.size());
    Choose<short>(position, 3);
    Choose<short>(position, 2);
    EXPECT_EQ(Timing(Working()), connected);
    EXPECT_EQ(HistoryCount(), steps + 3);
}

TEST_F(OptionTabsWithDatabasesTest, MarkovOptionsAreStoredInTheDocumentsState)
{
    Install(RisingLine());
    UIElement* panel = Show(tabs->CreateKestrovaShapeOptions());
    auto* expectedness = WithHelp<UIValueSelector<float>>(panel, kExpectednessHelp);
    ASSERT_NE(expectedness, nullptr);
    Choose<float>(expectedness, 0.3f);
    EXPECT_NEAR(StoredMarkov(*context).expectedness, 0.3f, 1e-6);

    // A change in the settings bubble, then another on the tab built before it: each keeps
    // the other's value.
    std::unique_ptr<UIElement> settings(tabs->PrepareMarkovSettings());
    auto* chain = WithHelp<UIValueSelector<int>>(
        settings.get(), "Longest continuous chain of notes from the original sequence");
    ASSERT_NE(chain, nullptr);
    Choose<int>(chain, 9);
    Choose<float>(expectedness, 0.6f);
    EXPECT_EQ(StoredMarkov(*context).longestChain, 9);
    EXPECT_NEAR(StoredMarkov(*context).expectedness, 0.6f, 1e-6);

    // A dropped phrase teaches the state and keeps both; a saved document brings them back.
    PhraseDef dropped;
    dropped.length = 2048;
    dropped.notes = Notes(2048, {Note(0, 256, 60), Note(256, 256, 64), Note(512, 256, 67),
                                 Note(768, 256, 65), Note(1024, 512, 62), Note(1536, 512, 60)});
    context->LoadDroppedPhrase(dropped);
    MarkovState learned = StoredMarkov(*context);
    EXPECT_FALSE(learned.notes.IsEmpty());
    EXPECT_EQ(learned.longestChain, 9);
    EXPECT_NEAR(learned.expectedness, 0.6f, 1e-6);
    KestrovaContext* reloaded = Reloaded();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(StoredMarkov(*reloaded).longestChain, 9);
    EXPECT_EQ(StoredMarkov(*reloaded).notes.Count(), learned.notes.Count());
    reloaded->Release();

    // The generator button regenerates from what was learned.
    Install(RisingLine());
    const int32 steps = HistoryCount();
    Click(Button(panel, "['flsh'] Markov generator"));
    EXPECT_EQ(HistoryCount(), steps + 1);
    EXPECT_FALSE(Pitches(Working()).empty());
}
