// The editor object: where its window opens, what it registers, the window it builds with its
// theme, tabs and document, the keys that reach the document, a build the window refuses,
// the preview outputs and the MIDI-input worker of several editors, closing and re-attaching,
// the window's pulse and the automatic update check.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/screen/KestrovaMainScreen.h"
#include "framework/MessageReporter.h"
#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "plugin/HostProcessStep.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/editor/app/UpdateReplies.h"
#include "tests/plugin/ContextTestViews.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UITabGroup.h"

using namespace editor_test;

namespace {

constexpr uint32 kBogusThread = 0x7FFFFFF0;

void ExpectFrame(const PRect& frame, float left, float top, float right, float bottom)
{
    EXPECT_EQ(frame.left, left);
    EXPECT_EQ(frame.top, top);
    EXPECT_EQ(frame.right, right);
    EXPECT_EQ(frame.bottom, bottom);
}

// A phrase of two notes committed twice, so that one undo step exists.
void CommitTwice(KestrovaContext* document)
{
    PhraseNoteList notes;
    notes.Clear(1024);
    PhraseNoteEvent note;
    note.length = 256;
    note.pitch = 60;
    note.noteIndex = 60;
    note.flags = kNoteFixedPitch;
    notes.AddEvent(note);
    document->SetPhrase(notes);
    document->CommitToHistory();
    document->Phrase()->workingNotes.events[0].pitch = 62;
    document->CommitToHistory();
}

} // namespace

TEST(EditorPlacementTest, StoredAndNewFrames)
{
    const struct {
        const char* what;
        PRect stored;
        bool hasStored;
        float w, h;
        PRect placed;
    } cases[] = {
        {"first start, centred", {}, false, 1920, 1080, {460, 240, 1460, 840}},
        {"first start, small screen", {}, false, 800, 500, {0, 0, 800, 500}},
        {"first start, tiny screen", {}, false, 50, 40, {0, 0, 100, 100}},
        {"stored, on the screen", {100, 50, 1300, 750}, true, 1920, 1080, {100, 50, 1300, 750}},
        {"stored left -50", {-50, 100, 950, 700}, true, 1920, 1080, {8, 30, 1008, 630}},
        {"stored top beyond the screen",
         {10, 1200, 1010, 1800},
         true,
         1920,
         1080,
         {8, 30, 1008, 630}},
        {"stored width 300", {100, 100, 400, 800}, true, 1920, 1080, {100, 100, 1100, 800}},
        {"stored height 200", {100, 100, 1300, 300}, true, 1920, 1080, {100, 100, 1300, 700}},
        {"stored beyond the right edge",
         {1000, 100, 2500, 900},
         true,
         1920,
         1080,
         {1000, 100, 1920, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PRect placed = PlaceEditorWindow(c.stored, c.hasStored, c.w, c.h);
        ExpectFrame(placed, c.placed.left, c.placed.top, c.placed.right, c.placed.bottom);
    }
}

TEST_F(EditorFixture, ConstructionPlacesTheWindowAndRegistersWhatTheEditorOwns)
{
    const PRect stored{-50, 100, 950, 700};
    Settings()->AddData("win", 'RECT', sizeof(PRect), &stored);
    KestrovaEditor& made = MakeEditor();
    EXPECT_TRUE(made.HasStoredFrame());
    ExpectFrame(made.WindowFrameSetting(), 8, 30, 1008, 630);

    EXPECT_EQ(made.CountMembers(), KestrovaEditor::kMemberPreferenceCount);
    PreferenceCollection& items = made.PreferenceItems();
    ASSERT_EQ(items.CountItems(), 3);
    const struct {
        const char* section;
        const char* label;
        void* variable;
    } rows[] = {
        {"Kestrova VST3/AU",
         "Start playback from the current position\ninstead of the host position:",
         &made.shared.relativeSyncToHost},
        {"Editing", "Invert piano roll scrolling direction",
         &made.invert_piano_roll_scrolling_direction},
        {"Kestrova VST3/AU", "Plug-in window is always on top:", &made.plugin_window_always_on_top},
    };
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        PreferenceCollectionItem* item = items.ItemAt(i);
        EXPECT_EQ(item->section, rows[i].section);
        EXPECT_EQ(item->label, rows[i].label);
        EXPECT_EQ(item->variable, rows[i].variable);
        ASSERT_EQ(item->CountChoices(), 2);
        EXPECT_EQ(item->ChoiceAt(0)->label, "No");
        EXPECT_EQ(item->ChoiceAt(0)->value, 0);
        EXPECT_EQ(item->ChoiceAt(1)->label, "Yes");
        EXPECT_EQ(item->ChoiceAt(1)->value, 1);
        EXPECT_FALSE(item->tooltip.IsEmpty());
    }
    EXPECT_EQ(made.Shortcuts().CountActions(), 17);
    EXPECT_EQ(made.Shortcuts().FocusGroup(), kMainFocusGroup);

    UIWindowBase* window = made.GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Title(), "Kestrova v1.5.0 (x64)");
    EXPECT_EQ(window->LayerMask(), 1u);
    EXPECT_NE(dynamic_cast<UIBackground*>(window->RootElement()), nullptr);
    EXPECT_NE(made.Output(), nullptr);
    EXPECT_EQ(RTMidiOutput::Current(), made.Output());
}

TEST_F(EditorFixture, OpeningWithCtrlHeldIgnoresTheStoredFrame)
{
    const PRect stored{100, 50, 1300, 750};
    Settings()->AddData("win", 'RECT', sizeof(PRect), &stored);
    keys.control = true;
    KestrovaEditor& made = MakeEditor();
    EXPECT_FALSE(made.HasStoredFrame());
    ExpectFrame(made.WindowFrameSetting(), 460, 240, 1460, 840);
}

TEST_F(EditorFixture, TheBuiltWindowHasItsThemeTabsAndDocument)
{
    // A theme saved before the marker existed: its colours are not taken.
    {
        UIColorManager saved(nullptr);
        saved.SetEntryValue(0xF00000, 0xFF123456);
        saved.SaveSettings(Settings());
    }
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    UIColorManager* colors = UIColorManager::Get();
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(document, editor->Document());
    EXPECT_TRUE(Settings()->GetBool("resetV5theme"));
    EXPECT_NE(colors->GetColor(0xF00000), 0xFF123456u);

    // The editor side's entries with their names, the old ranges gone, and GENERATE moved
    // to the end of the list as it stood then: only entries registered after it follow.
    const struct {
        uint32 id;
        const char* name;
    } named[] = {{0x200000, "Workspace"},
                 {0x3B0000, "Modal Pop-Up Edge Color "},
                 {0x3CFFFF, "Modal Pop-Up Edge Width"},
                 {0x5D0000, "UNDO/REDO button color"},
                 {0x0D0000, "Phrase Selected Note"}};
    int32 generateAt = -1;
    for (int32 i = 0; i < colors->CountEntries(); i++) {
        char name[64];
        uint32 id = 0;
        colors->GetEntryAt(i, name, &id);
        for (const auto& entry : named) {
            if (entry.id == id) {
                EXPECT_STREQ(name, entry.name) << std::hex << id;
            }
        }
        const uint32 slot = (id >> 16) & 0xFF;
        const bool removed = (slot >= 0x0A && slot <= 0x0C) || slot == 0x0E || slot == 0x0F ||
                             (slot >= 0x10 && slot <= 0x1B) || slot == 0x1E || slot == 0x1F ||
                             (slot >= 0x30 && slot <= 0x3A) || (slot >= 0x40 && slot <= 0x4F) ||
                             slot == 0xBA;
        EXPECT_FALSE(removed && (id & 0xFFFF) == 0) << std::hex << id;
        if (id == 0x570000)
            generateAt = i;
        else if (generateAt >= 0) {
            EXPECT_TRUE(id >= 0x580000 && id <= 0x5D0000) << std::hex << id;
        }
    }
    EXPECT_GE(generateAt, 0);
    EXPECT_EQ(colors->GetColor(0x570000), 0xFFFF9393u);

    UITabGroup* tabs = editor->MainTabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->CountTabs(), 3);
    EXPECT_STREQ(tabs->TabAt(0)->label, "Kestrova");
    EXPECT_STREQ(tabs->TabAt(1)->label, "Settings");
    EXPECT_STREQ(tabs->TabAt(2)->label, "Support");
    UITabGroup* settings = editor->SettingsTabs();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(tabs->TabAt(1)->page, settings);
    ASSERT_EQ(settings->CountTabs(), 3);
    EXPECT_STREQ(settings->TabAt(0)->label, "Miscellaneous");
    EXPECT_STREQ(settings->TabAt(1)->label, "User Interface");
    EXPECT_STREQ(settings->TabAt(2)->label, "Keyboard Shortcuts");
    EXPECT_NE(settings->Flags() & 0x2000000, 0u);
    // The document shows a phrase (the new document's empty one) and plays through the
    // editor's preview output.
    ASSERT_NE(document->Phrase(), nullptr);
    EXPECT_EQ(editor->PreviewOutput(), editor->Output());
}

TEST_F(EditorFixture, SavedColoursAreReadOnceTheMarkerIsThere)
{
    {
        UIColorManager saved(nullptr);
        saved.SetEntryValue(0xF00000, 0xFF123456);
        saved.SaveSettings(Settings());
    }
    const uint8 yes = 1;
    Settings()->AddData("resetV5theme", 'BOOL', 1, &yes);
    ASSERT_NE(OpenEditor(), nullptr);
    EXPECT_EQ(UIColorManager::Get()->GetColor(0xF00000), 0xFF123456u);
}

TEST_F(EditorFixture, TheSelectedTabDecidesTheLayersAndTheKeys)
{
    ASSERT_NE(OpenEditor(), nullptr);
    UIWindowBase* window = editor->GetWindow();
    UITabGroup* tabs = editor->MainTabs();
    // A layer opened on the main screen carries its tab's mask (the window's, as the
    // standard layers take it): the other tabs hide it.
    PPoint at{10, 10};
    const layer_id bubble =
        window->AddLayer(new UIBackground(0xFF000000), at, 1.0f, 0, 0, true, window->LayerMask());
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(window->FindLayer(bubble)->mask, 1u);
    tabs->SelectTab(1);
    window->UnlockWindow();
    EXPECT_EQ(window->LayerMask(), 2u);
    editor->Shortcuts().SetFocusGroup('else'); // another page took the keys
    ASSERT_TRUE(window->LockWindow());
    tabs->SelectTab(2);
    window->UnlockWindow();
    EXPECT_EQ(window->LayerMask(), 4u);
    EXPECT_EQ(editor->Shortcuts().FocusGroup(), uint32('else'));
    ASSERT_TRUE(window->LockWindow());
    tabs->SelectTab(0);
    window->UnlockWindow();
    EXPECT_EQ(window->LayerMask(), 1u);
    EXPECT_EQ(editor->Shortcuts().FocusGroup(), kMainFocusGroup);
}

TEST_F(EditorFixture, CtrlZReachesTheDocumentAsUndo)
{
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(editor->LockWindow()); // as the looper holds it for a key
    CommitTwice(document);
    const int32 before = document->History().Index();
    ASSERT_GE(before, 1);
    editor->HandleKeyMessage('Z', kModifierControl, 'z');
    EXPECT_EQ(document->History().Index(), before - 1);
    editor->HandleKeyMessage('Y', kModifierControl, 'y'); // Redo
    EXPECT_EQ(document->History().Index(), before);
    editor->HandleKeyMessage('Z', 0, 'z'); // plain Z is no shortcut
    EXPECT_EQ(document->History().Index(), before);
    editor->UnlockWindow();
}

TEST_F(EditorFixture, CtrlWithUpAndDownMovesTheSelectionBySemitones)
{
    // The press's own modifiers decide, not the keyboard as it is when the posted press is
    // handled (here no keyboard at all): Up a scale step, Ctrl+Up and Ctrl+Down a semitone.
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(editor->LockWindow());
    document->SetPhrase(NoteListOf(1024, {FixedPitchNote(256, 128, 60)}));
    editor->HandleKeyMessage('A', kModifierControl, 'a'); // select all
    const auto pitch = [&] { return int32(document->Phrase()->workingNotes.events[0].pitch); };
    editor->HandleKeyMessage(kKeyUp, kModifierControl, 0);
    EXPECT_EQ(pitch(), 61);
    editor->HandleKeyMessage(kKeyDown, kModifierControl, 0);
    EXPECT_EQ(pitch(), 60);
    editor->HandleKeyMessage(kKeyUp, 0, 0);
    EXPECT_EQ(pitch(), 62); // D, the next step of C major
    editor->UnlockWindow();
}

TEST_F(EditorFixture, ARefusedWindowBuildsNothingAndTheUnitSaysSo)
{
    RecordingMessageBoxReporter boxes;
    ScopedMessageBoxReporter scope(&boxes);
    KestrovaPluginUnit& u = MakeUnit([](KestrovaPluginUnit& owner, void*) {
        auto made =
            std::make_unique<KestrovaEditor>(&owner, owner.Holder(), nullptr, nullptr, Headless());
        made->GetWindow()->SetLockOwner(kBogusThread); // another thread tears the window down
        return std::unique_ptr<KestrovaUnitEditor>(std::move(made));
    });
    EXPECT_FALSE(u.AttachWindow(nullptr));
    EXPECT_TRUE(u.IsEditorReady());
    EXPECT_FALSE(u.IsEditorBuilt());
    EXPECT_EQ(u.Document(), nullptr);
    auto* made = static_cast<KestrovaEditor*>(u.Editor());
    EXPECT_EQ(made->Document(), nullptr);
    EXPECT_EQ(made->MainTabs(), nullptr);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Entries()[0].text, "Startup Error. Abort.");
    EXPECT_EQ(boxes.Entries()[0].caption, "Kestrova");
    // Nothing plays.
    HostStepContext context;
    u.FillHostStep(context);
    EXPECT_EQ(context.output, nullptr);
}

TEST_F(EditorFixture, TheNewestOutputIsCurrentAndTheMIDIInputWorkerRunsWithEditors)
{
    // Two plug-in objects of one host, each with its own unit and editor.
    RTMidiEventHandler* input = RTMidiEventHandler::Get();
    ASSERT_NE(input, nullptr);
    MakeUnit();
    PApplication otherApplication(ApplicationFolders{application->DocumentsFolder(),
                                                     application->PublicDocumentsFolder(),
                                                     application->TempFolder()});
    auto* other = new KestrovaPluginUnit(&otherApplication, Options());
    auto first =
        std::make_unique<KestrovaEditor>(unit, unit->Holder(), nullptr, nullptr, Headless());
    EXPECT_TRUE(input->Processor().IsRunning());
    auto second =
        std::make_unique<KestrovaEditor>(other, other->Holder(), nullptr, nullptr, Headless());
    EXPECT_EQ(RTMidiOutput::Current(), second->Output());
    first.reset();
    EXPECT_EQ(RTMidiOutput::Current(), second->Output()); // never a dangling output
    EXPECT_TRUE(input->Processor().IsRunning());
    second.reset();
    EXPECT_EQ(RTMidiOutput::Current(), nullptr);
    EXPECT_FALSE(input->Processor().IsRunning()); // the last editor stopped it
    other->Teardown();
    other->ReleaseReference();
    KestrovaEditor& again = MakeEditor();
    EXPECT_TRUE(input->Processor().IsRunning()); // and a new one starts it again
    EXPECT_EQ(RTMidiOutput::Current(), again.Output());
}

TEST_F(EditorFixture, GoingSavesThePreferencesAndTheWindowFrame)
{
    ASSERT_NE(OpenEditor(), nullptr);
    editor.reset();
    EXPECT_STREQ(Settings()->FindString("lastver"), "1.5.0");
    PRect frame;
    EXPECT_EQ(Settings()->FindRect("win", &frame), kOK);
    int32 value = -1;
    EXPECT_EQ(Settings()->FindInt32("font_scaling", &value), kOK);
    EXPECT_EQ(value, 100);
    // The document left itself in the settings for the next one.
    PMessage nested;
    EXPECT_EQ(Settings()->FindMessage("kestrova", &nested), kOK);
}

TEST_F(EditorFixture, ClosingKeepsTheContentsForTheNextWindow)
{
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    UIElement* root = editor->GetWindow()->RootElement();
    ASSERT_TRUE(editor->LockWindow());
    CommitTwice(document);
    editor->DetachWindow();
    editor->UnlockWindow(); // as the unit does: nothing is left to unlock
    EXPECT_FALSE(editor->HasWindow());
    EXPECT_TRUE(editor->LockWindow()); // no window: nothing else touches the document
    editor->UnlockWindow();
    // Keys of a closed editor reach nobody; the document stays.
    EXPECT_EQ(editor->Document(), document);

    auto* window = new UIPlatformWindow(PRect{0, 0, 900, 500}, "appwindow", "Kestrova", 0,
                                        kPlugInWindowBehaviour, nullptr, application.get());
    ASSERT_TRUE(editor->ReattachWindow(window, EditorFrame{900, 500, 0, 0}));
    EXPECT_FALSE(editor->ReattachWindow(window, EditorFrame{})); // holds one already
    editor->RunWindow();
    EXPECT_EQ(editor->GetWindow(), window);
    EXPECT_EQ(window->RootElement(), root);
    ASSERT_TRUE(editor->LockWindow()); // as the looper holds it for a key
    const int32 before = document->History().Index();
    editor->HandleKeyMessage('Z', kModifierControl, 'z');
    EXPECT_EQ(document->History().Index(), before - 1);
    editor->UnlockWindow();
}

// The document has one owner at a time: the thread that holds the window lock while a window
// shows it, and the host's UI thread (the editor's maker) while none does.
TEST_F(EditorFixture, TheDocumentIsTheWindowLocksHoldersAndTheHostThreadsWhileClosed)
{
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    const auto elsewhere = [&] {
        bool owned = true;
        std::thread other([&] { owned = document->IsOwnedByCurrentThread(); });
        other.join();
        return owned;
    };
    UIWindowBase* window = editor->GetWindow();
    EXPECT_FALSE(document->IsOwnedByCurrentThread()); // the window shows it: the lock decides
    ASSERT_TRUE(window->LockWindow());
    EXPECT_TRUE(document->IsOwnedByCurrentThread());
    EXPECT_FALSE(elsewhere());
    editor->DetachWindow();                          // gives the hold back
    EXPECT_TRUE(document->IsOwnedByCurrentThread()); // closed: the host's UI thread
    EXPECT_FALSE(elsewhere());
}

TEST_F(EditorFixture, TheWindowsPulseHandsTheDocumentToTheHostStep)
{
    KestrovaEditorOptions options = Headless();
    options.pulse = true;
    KestrovaPluginUnit& u = MakeUnit([options](KestrovaPluginUnit& owner, void* window) {
        return std::unique_ptr<KestrovaUnitEditor>(new KestrovaEditor(
            &owner, owner.Holder(), nullptr, static_cast<UIWindowBase*>(window), options));
    });
    ASSERT_TRUE(u.AttachWindow(nullptr));
    KestrovaContext* document = u.Document();
    ASSERT_NE(document, nullptr);
    // The window's task thread, not the test, publishes what the document's range now says.
    // A pulse with nothing to do sleeps: the user's input that changes the range wakes it, as
    // the view's event handler does for every event.
    ASSERT_TRUE(u.Editor()->LockWindow());
    document->Range() = {true, 512, 2048};
    u.Editor()->UnlockWindow();
    u.WakePulse();
    EXPECT_TRUE(WaitFor([&u] {
        HostStepContext context;
        u.FillHostStep(context);
        return context.playbackStartTick == 512;
    }));
    HostStepContext context;
    u.FillHostStep(context);
    EXPECT_NE(context.output, nullptr);
}

TEST_F(EditorFixture, TheAutomaticUpdateCheckRunsOnlyWhenItIsDue)
{
    const struct {
        const char* what;
        int32 interval;
        int32 last;
        bool ctrl;
        uint32 now;
        bool asked;
    } cases[] = {
        {"due", 604800, 1000, false, 1000 + 604800, true},
        {"not yet", 604800, 1000, false, 1000 + 604799, false},
        {"never", 0, 0, false, 2000000000, false},
        {"Ctrl held", 604800, 0, true, 2000000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings()->MakeEmpty();
        Settings()->AddInt32("updchkint", c.interval);
        Settings()->AddInt32("updlastchk", c.last);
        Settings()->AddString("support_update_host", "updates.example.org");
        keys.control = false;
        FakeHttpsClient client;
        client.SetReply(OkReply("Latest version: 1.6.0"));
        KestrovaEditorOptions options = Headless();
        options.clock = [&c] { return c.now; };
        options.updateClient = &client;
        KestrovaEditor& made = MakeEditor(options);
        made.LoadPreferences();
        made.StartWindow();
        keys.control = c.ctrl;
        ASSERT_NE(made.BuildEditorWindow(), nullptr);
        EXPECT_EQ(made.updlastchk, c.asked ? int32(c.now) : c.last);
        const auto status = [&made] {
            if (!made.LockWindow())
                return -99;
            const int32 value = made.UpdateStatus();
            made.UnlockWindow();
            return value;
        };
        if (c.asked) {
            // The check runs on its own thread; its result reaches the window afterwards. A
            // newer version: the button downloads.
            EXPECT_TRUE(WaitFor([&] { return status() == 1; }));
            EXPECT_EQ(client.Requests().size(), 1u);
        } else {
            EXPECT_EQ(status(), 2); // the Support page's "not checked yet"
            EXPECT_EQ(client.Requests().size(), 0u);
        }
        editor.reset();
    }
}
