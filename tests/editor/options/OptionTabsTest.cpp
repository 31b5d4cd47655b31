// What the option tabs share: the lists the document context reaches (the Rhythm tab's
// amount sliders, the phrase groups) across rebuilds, the click forms of the option buttons
// (a plain click a new variant from the same notes, Ctrl-click again on its own result), the
// three ways an option change reaches the phrase, the MIDI drop zones with their messages,
// captions and rhythm preview, and the settings bubbles.
#include "OptionTabsFixture.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <thread>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "phrase/TimingTransform.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/editor/app/EditorFixture.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"

using namespace option_tabs_test;

namespace {

constexpr const char* kPitchCountHelp =
    "The number of notes to apply random pitch transposition on";
constexpr const char* kConnectingCountHelp = "The number of connecting notes to insert";
constexpr const char* kRhythmDropHelp =
    "Drop a MIDI file here!\nRhythm is extracted from the first track that contains notes.";

// Two notes in a bar: the second is the only one a single-note displacement can move.
PhraseNoteList TwoNotes()
{
    return Notes(1024, {Note(0, 256, 60), Note(512, 256, 64)});
}

// Displacements of one note, to the right, by 1/16.
void DisplaceOneNoteRight(KestrovaOptions& options)
{
    options.displacement_scope = 1;
    options.displacement_direction = 1;
    options.displacement_offset = 64;
}

// The label of every listed slider, with "None" when it stands at 0.
std::vector<std::string> SliderLabels(const OptionTabs& tabs)
{
    std::vector<std::string> out;
    for (UISliderControl2* slider : tabs.OptionSliders()) {
        std::string text = slider->ValueText().String();
        text = text.substr(0, text.find(':') + 1);
        out.push_back(text + (slider->value == 0.0f ? " None" : " some"));
    }
    return out;
}

} // namespace

TEST_F(OptionTabsTest, PanelsBuiltAgainLeaveTheFiveAmountSlidersOfTheNewestRhythmTab)
{
    UIElement* first = tabs->CreateKestrovaNewRhythmOptions();
    UIElement* generator = tabs->CreateKestrovaRhythmOptions();
    ASSERT_EQ(tabs->OptionSliders().Count(), 5);
    UIElement* second = tabs->CreateKestrovaNewRhythmOptions();
    ASSERT_EQ(tabs->OptionSliders().Count(), 5);
    for (UISliderControl2* slider : tabs->OptionSliders())
        EXPECT_TRUE(second->HasDescendant(slider));
    // In step order, each showing "None".
    EXPECT_EQ(SliderLabels(*tabs),
              (std::vector<std::string>{"Offset notes: None", "Offset notes: None",
                                        "Adjust lengths: None", "Adjust rests: None",
                                        "Set rests: None"}));
    delete first; // the older panel goes: the list keeps the newer one's sliders
    EXPECT_EQ(tabs->OptionSliders().Count(), 5);
    delete second;
    EXPECT_EQ(tabs->OptionSliders().Count(), 0);
    delete generator;
}

TEST_F(OptionTabsTest, AnyOtherOperationSetsEveryAmountSliderToNone)
{
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    const std::vector<UISliderControl2*> sliders(tabs->OptionSliders().begin(),
                                                 tabs->OptionSliders().end());
    for (UISliderControl2* slider : sliders)
        Slide(slider, 0.5f);
    const TimingTransform& seeds = context->RhythmSeeds();
    EXPECT_EQ(seeds.setRestAmount, 0.5f);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmTabOperation);

    context->RegenerateRhythm(4); // another operation: a new snapshot resets the amounts
    for (UISliderControl2* slider : sliders)
        EXPECT_EQ(slider->value, 0.0f) << slider->ValueText().String();
    for (float amount : {seeds.offsetAmount, seeds.durationOffsetAmount, seeds.lengthAmount,
                         seeds.restAmount, seeds.setRestAmount})
        EXPECT_EQ(amount, 0.0f);
    EXPECT_EQ(SliderLabels(*tabs)[2], "Adjust lengths: None");
    (void)panel;
}

TEST_F(OptionTabsTest, CtrlClickAppliesAgainToItsOwnResultAPlainClickStartsFromTheSameNotes)
{
    // A single note moved right by 1/16 each time: only the second note can move.
    DisplaceOneNoteRight(context->Options());
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    UIButton* displace = Button(panel, "['flsh'] Displacement");
    const int32 steps = HistoryCount();

    const struct {
        int32 modifiers;
        int32 secondStart; // after the click
        int32 steps;       // undo steps since the first: one for each click that changed notes
    } clicks[] = {
        {0, 576, 1}, {0, 576, 1}, {0, 576, 1}, // from the notes before the first click
        {2, 640, 2}, {2, 704, 3},              // on their own result
        {0, 704, 3}, // plain again: from the notes the last click started from
    };
    int32 n = 0;
    for (const auto& c : clicks) {
        SCOPED_TRACE(n++);
        Click(displace, 1, c.modifiers);
        ASSERT_EQ(Working().events.Count(), 2);
        EXPECT_EQ(Working().events[0].position, 0);
        EXPECT_EQ(Working().events[1].position, c.secondStart);
        EXPECT_EQ(HistoryCount(), steps + c.steps);
    }
}

TEST_F(OptionTabsTest, AnOptionReachesThePhraseOnlyAsItsRowSays)
{
    DisplaceOneNoteRight(context->Options());
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    Click(Button(panel, "['flsh'] Displacement")); // the last operation: a displacement
    ASSERT_EQ(Working().events[1].position, 576);
    const int32 steps = HistoryCount();

    // Slicing and repetition run only after their own operation: stored, nothing else.
    auto* sliceSteps =
        WithHelp<UIUniversalController2T<short>>(panel, "The number of steps in rearranging "
                                                        "the slices.\nIt makes no sense to make "
                                                        "this a much bigger value than the "
                                                        "number of slices.");
    Choose<short>(sliceSteps, 9);
    EXPECT_EQ(context->Options().slice_steps, 9);
    auto* repetition = AllIn<UIUniversalController2T<short>>(panel)[0];
    Choose<short>(repetition, 4);
    EXPECT_EQ(context->Options().rhythm_repetition_bars, 4);
    EXPECT_EQ(Working().events[1].position, 576);
    EXPECT_EQ(HistoryCount(), steps);
    EXPECT_EQ(context->LastOperation(), 20);

    // The displacement count displaces again at once, from the notes before the last one.
    auto* count = WithHelp<UIUniversalController2T<short>>(
        panel, "The number of rhythm displacements to apply");
    Choose<short>(count, 2);
    EXPECT_EQ(context->Options().displacement_count, 2);
    EXPECT_EQ(Working().events[1].position, 640);
    EXPECT_EQ(HistoryCount(), steps + 1);
}

// ---- drop zones ----

TEST_F(OptionTabsTest, DropsThatGiveNoNotesChangeNothingAndSaySo)
{
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaNewRhythmOptions());
    auto* zone = AllIn<UIDropTarget>(panel)[0];
    UIButton* useRests = Button(panel, "Use rests from MIDI:");
    UIButton* randomize = Button(panel, "['flsh'] Randomize rests");

    songtest::TrackBytes silent;
    silent.Name("Silent").Tempo(0, 500000);
    const std::string empty = WriteMidi("silent.mid", silent);
    const std::string text = folder + "/notes.txt";
    ASSERT_TRUE(songtest::WriteBytes(text, {'n', 'o', 't', 'e', 's'}));
    const std::string pipe = folder + "/pipe.mid";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    const struct {
        const char* name;
        std::string path;
        uint32 what;
        const char* message;
    } cases[] = {
        {"not a file drop", empty, 'MIDI', OptionTabs::kOnlyMidiFiles},
        {"no file in the drop", "", UIDropTarget::kFileDrop, OptionTabs::kOnlyMidiFiles},
        {"no notes in it", empty, UIDropTarget::kFileDrop, OptionTabs::kEmptyTracks},
        {"not a MIDI file", text, UIDropTarget::kFileDrop, OptionTabs::kEmptyTracks},
        {"a pipe", pipe, UIDropTarget::kFileDrop, OptionTabs::kEmptyTracks},
        {"a folder", folder, UIDropTarget::kFileDrop, OptionTabs::kEmptyTracks},
        {"nothing there", folder + "/gone.mid", UIDropTarget::kFileDrop, OptionTabs::kEmptyTracks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (window->CountLayers() > 0)
            window->CloseLayer(window->LayerAt(0), true, false);
        Drop(zone, c.path, c.what);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(context->MidiRestNotes(), nullptr);
        EXPECT_FALSE(useRests->IsEnabled());
        EXPECT_FALSE(randomize->IsEnabled());
        EXPECT_STREQ(zone->Caption()->Text().String(), "Drop MIDI");
    }
}

TEST_F(OptionTabsTest, ADroppedFileGivesItsRhythmItsNameAndThePreview)
{
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    auto* zone = AllIn<UIDropTarget>(panel)[0];
    UIButton* fromMidi = Button(panel, "Use rhythm from MIDI:");
    EXPECT_FALSE(fromMidi->IsEnabled());

    // Before a drop the help is the zone's text.
    zone->GetPopUpHelp(PPoint{zone->Frame().left + 1, zone->Frame().top + 1});
    EXPECT_STREQ(zone->PopUpHelp().String(), kRhythmDropHelp);
    EXPECT_EQ(zone->PopUpHelpElement(), nullptr);

    // A chord (three notes within the tolerance) and a note: two rhythm events over a bar
    // and a half of the file's notes.
    songtest::TrackBytes track;
    track.On(0, 0, 60).On(1, 0, 64).On(2, 0, 67).Off(96, 0, 60).Off(96, 0, 64).Off(96, 0, 67);
    track.Note(144, 240, 0, 72);
    const std::string path = WriteMidi("Take [b]2[b].mid", track);
    Drop(zone, path);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(fromMidi->IsEnabled());
    const PhraseNoteList& dropped = context->MidiRhythmNotes();
    EXPECT_EQ(Timing(dropped), (std::vector<std::string>{"0:256", "384:640"}));
    EXPECT_STREQ(zone->Caption()->Text().String(), "Take [b]2[b].mid");
    EXPECT_TRUE(zone->Caption()->HasMarkup());

    // Afterwards the help is a preview of that rhythm, ending on a whole quarter note.
    zone->GetPopUpHelp(PPoint{zone->Frame().left + 1, zone->Frame().top + 1});
    EXPECT_TRUE(zone->PopUpHelp().IsEmpty());
    auto* background = dynamic_cast<UIBackground*>(zone->PopUpHelpElement());
    ASSERT_NE(background, nullptr);
    const std::vector<PhraseEditorElement2*> previews = AllIn<PhraseEditorElement2>(background);
    ASSERT_EQ(previews.size(), 1u);
    PhraseEditorElement2* preview = previews[0];
    EXPECT_STREQ(preview->Name(), "rhythm preview");
    EXPECT_EQ(preview->Mode(), kEditingModePreview);
    EXPECT_EQ(preview->StartTick(), 0);
    EXPECT_EQ(preview->EndTick() % 256, 0);
    EXPECT_GE(preview->EndTick(), dropped.length);
    EXPECT_LT(preview->EndTick(), dropped.length + 256);
    ASSERT_EQ(preview->PhraseInstances().Count(), 1);
    EXPECT_EQ(Timing(preview->PhraseInstances().ItemAt(0)->definition.notes), Timing(dropped));

    // The plain name of a file in a folder, and a bare drive, as captions.
    Drop(zone, WriteMidi("plain [take.mid", track));
    EXPECT_STREQ(zone->Caption()->Text().String(), "plain [take.mid");
    EXPECT_FALSE(zone->Caption()->HasMarkup());
}

TEST_F(OptionTabsTest, AFileSavedAgainUnderTheSamePathIsDroppedAfresh)
{
    Install(TwoNotes());
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    auto* zone = AllIn<UIDropTarget>(panel)[0];
    songtest::TrackBytes quarters;
    quarters.Note(0, 96, 0, 60).Note(96, 96, 0, 62).Note(192, 96, 0, 64).Note(288, 96, 0, 65);
    const std::string path = WriteMidi("take.mid", quarters);
    const timeval earlier[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), earlier));
    Drop(zone, path);
    EXPECT_EQ(context->MidiRhythmNotes().events.Count(), 4);

    songtest::TrackBytes halves;
    halves.Note(0, 192, 0, 60).Note(192, 192, 0, 62);
    WriteMidi("take.mid", halves);
    Drop(zone, path);
    EXPECT_EQ(Timing(context->MidiRhythmNotes()), (std::vector<std::string>{"0:512", "512:512"}));
}

// ---- settings bubbles and groups ----

TEST_F(OptionTabsTest, ARightClickOnTheFirstAlgorithmsOpensTheirSettingsInsteadOfRegenerating)
{
    Install(Notes(2048,
                  {Note(0, 256, 60), Note(256, 256, 62), Note(768, 512, 64), Note(1536, 256, 65)}));
    UIElement* panel = Show(tabs->CreateKestrovaRhythmOptions());
    const std::vector<std::string> before = Timing(Working());
    const int32 steps = HistoryCount();
    // The bubble's title, then the texts of the algorithm's own settings.
    const struct {
        const char* caption;
        std::vector<std::string> texts;
    } cases[] = {
        {"['flsh'] Algo #1",
         {"'Probabilistic Rhythm' settings",
          "'Division' and 'Density' are determined\nbased on the required note count and "
          "length..."}},
        {"['flsh'] Algo #2", {"'Subdivision' settings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Click(Button(panel, c.caption), 2);
        ASSERT_EQ(window->CountLayers(), 1);
        EXPECT_EQ(Messages(), c.texts);
        EXPECT_EQ(Timing(Working()), before);
        EXPECT_EQ(HistoryCount(), steps);
        EXPECT_EQ(context->LastRhythmAlgorithm(), 0);
        window->CloseTopModalLayer();
        ASSERT_EQ(window->CountLayers(), 0);
    }
    Click(Button(panel, "['flsh'] Algo #1"));
    EXPECT_EQ(window->CountLayers(), 0);
    EXPECT_EQ(context->LastRhythmAlgorithm(), 1);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmOperation);
    // An undo step where the rhythm changed the notes, none where it gave them again.
    EXPECT_EQ(HistoryCount(), steps + (Timing(Working()) != before ? 1 : 0));
}

TEST_F(OptionTabsTest, ASettingsButtonOpensWhatItBuildsBelowItself)
{
    UIElement* panel = Show(tabs->NewPanel("test"));
    int32 built = 0;
    UIButton* settings = tabs->MakeSettingsButton("More settings", "Settings", [&built] {
        built++;
        return new UIString("inside", false);
    });
    panel->AddChild(settings);
    panel->LayoutNow(kWidth, kHeight);
    Click(settings);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Settings", "inside"}));
    window->CloseTopModalLayer();
    Click(settings); // a new panel every time
    EXPECT_EQ(built, 2);
    EXPECT_EQ(window->CountLayers(), 1);
}

TEST_F(OptionTabsTest, TheGroupsFollowThePhraseAndLeaveWithTheirPanel)
{
    OptionTabs::Panel* panel = tabs->NewPanel("test");
    UIElement* chords = Adopt(panel, new UIElement(kLayoutRow, "chords"));
    UIElement* melody = Adopt(panel, new UIElement(kLayoutRow, "melody"));
    tabs->AddToPolyphonicGroup(panel, chords);
    tabs->AddToMonophonicGroup(panel, melody);
    Show(panel);

    const struct {
        PhraseNoteList notes;
        bool chordsShown, melodyShown;
    } cases[] = {
        {Notes(1024, {Note(0, 256, 60), Note(0, 256, 64)}), true, false},
        {TwoNotes(), false, true},
        {TwoNotes(), false, true}, // the same kind again changes no hide count
        {Notes(1024, {}), false, true},
        {Notes(1024, {Note(0, 512, 60), Note(256, 256, 67)}), true, false},
    };
    for (const auto& c : cases) {
        Install(c.notes);
        EXPECT_EQ(chords->HideLevel(), c.chordsShown ? 0 : 1);
        EXPECT_EQ(melody->HideLevel(), c.melodyShown ? 0 : 1);
    }
    tabs->ClearEditorGroups(); // a rebuild starts with empty groups
    EXPECT_TRUE(tabs->PolyphonicGroup().IsEmpty());
    tabs->AddToPolyphonicGroup(panel, chords);
    window->SetRootElement(nullptr, true, false); // the panel is deleted
    EXPECT_TRUE(tabs->PolyphonicGroup().IsEmpty());
    Install(TwoNotes()); // and the switch touches nothing that is gone
}

// ---- the renderers ----

// A host renderer whose song changes are watched from another thread, as the audio thread
// would try the holder's lock at that moment: the renderer takes a new song by itself (made
// ready beforehand, published at once), so the pass must never be refused meanwhile.
class WatchedRenderer : public FakeSongRenderer {
public:
    WatchedRenderer(Song* song, RTSongRendererHandler& holder)
        : FakeSongRenderer(song, false), fHolder(holder)
    {
    }
    void SetSong(Song* song) override
    {
        std::thread probe([this] {
            RTSongRendererHandler::PassLock pass(fHolder);
            if (pass.IsHeld())
                freePasses++;
        });
        probe.join();
        FakeSongRenderer::SetSong(song);
    }
    int32 freePasses = 0;

private:
    RTSongRendererHandler& fHolder;
};

class WatchingFactory : public ContextRendererFactory {
public:
    explicit WatchingFactory(RTSongRendererHandler& holder) : fHolder(holder) {}
    ContextSongRenderer* CreateRenderer(Song* song, bool preview) override
    {
        if (preview)
            return new FakeSongRenderer(song, true);
        host = new WatchedRenderer(song, fHolder);
        return host;
    }
    WatchedRenderer* host = nullptr; // the holder deletes it

private:
    RTSongRendererHandler& fHolder;
};

TEST_F(OptionTabsTest, WhatTheTabsChangeReachesTheHostRendererWithoutRefusingAPass)
{
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    WatchingFactory factory(holder);
    auto* document = new KestrovaContext(&root, &holder, &factory);
    OptionTabs documentTabs(*document, nullptr);
    document->SetPhrase(TwoNotes());
    ASSERT_NE(factory.host, nullptr);
    const int32 before = factory.host->songChanges;
    const int32 freeBefore = factory.host->freePasses;
    UIElement* panel = Show(documentTabs.CreateKestrovaRhythmOptions());
    Click(Button(panel, "['flsh'] Displacement"));
    Click(Button(panel, "Algo #4"));
    Choose<short>(AllIn<UIUniversalController2T<short>>(panel)[0], 1); // repetition: again
    EXPECT_GE(factory.host->songChanges, before + 3);
    EXPECT_EQ(factory.host->freePasses - freeBefore, factory.host->songChanges - before);
    window->SetRootElement(nullptr, true, false);
    document->Release();
}

// ---- the main screen passes the context's calls on ----

class OptionTabsMainScreenTest : public editor_test::EditorFixture {};

TEST_F(OptionTabsMainScreenTest, TheMainScreenHandsTheContextsCallsToItsTabs)
{
    FontManagerScope fonts;
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    auto* screen = dynamic_cast<KestrovaMainScreen*>(document->Views());
    ASSERT_NE(screen, nullptr);
    OptionTabs& tabs = screen->Tabs();
    UIWindowBase* window = editor->GetWindow();
    ASSERT_TRUE(window->LockWindow()); // the window's thread, where the panels are used
    std::unique_ptr<UIElement> panel(tabs.CreateKestrovaNewRhythmOptions());
    UISliderControl2* offset = tabs.OptionSliders().ItemAt(0);
    offset->SetValue(0.4f);
    offset->onChange(offset, ui_action_change);
    EXPECT_EQ(document->RhythmSeeds().offsetAmount, 0.4f);
    document->TakeSnapshot(1, 1, 1);
    EXPECT_EQ(offset->value, 0.0f);
    panel.reset();
    window->UnlockWindow();
}

TEST_F(OptionTabsTest, EveryClampRangeHasItsMenuItem)
{
    // A stored count is clamped into the range when the panel is built, and every value of
    // the range is an item of the choice.
    KestrovaOptions& o = context->Options();
    const struct {
        const char* tab;
        int16* field;
        const char* help;
        int16 stored;
        int16 shown;
        const char* text;
    } cases[] = {
        {"Melody", &o.pitch_offset_note_count, kPitchCountHelp, 0, 0, "For all notes"},
        {"Melody", &o.pitch_offset_note_count, kPitchCountHelp, 1, 1, "For 1 note"},
        {"Melody", &o.pitch_offset_note_count, kPitchCountHelp, 50, 50, "For 50 notes"},
        {"Melody", &o.pitch_offset_note_count, kPitchCountHelp, 51, 50, "For 50 notes"},
        {"Melody", &o.pitch_offset_note_count, kPitchCountHelp, -3, 0, "For all notes"},
        {"Shape", &o.connect_note_count, kConnectingCountHelp, 0, 1, "1 note"},
        {"Shape", &o.connect_note_count, kConnectingCountHelp, 49, 49, "49 notes"},
        {"Shape", &o.connect_note_count, kConnectingCountHelp, 50, 50, "50 notes"},
        {"Shape", &o.connect_note_count, kConnectingCountHelp, 80, 50, "50 notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab << " " << c.stored);
        *c.field = c.stored;
        UIElement* panel =
            Show(std::string(c.tab) == "Melody" ? tabs->CreateKestrovaMelodyOptions()
                                                : tabs->CreateKestrovaShapeOptions());
        auto* count = WithHelp<UIUniversalController2T<short>>(panel, c.help);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(*c.field, c.shown);
        EXPECT_STREQ(count->Text().String(), c.text);
    }
}
