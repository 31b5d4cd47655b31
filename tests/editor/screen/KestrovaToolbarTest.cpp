// The toolbar of the main screen over a real document: the length selector and the time
// signature, the phrase length, undo, redo and restart, the "More" list, saved phrases,
// the drag-out file, the preview button, tempo and scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "database/GenericPresetDB.h"
#include "editor/app/KestrovaEditor.h"
#include "framework/PApplication.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "platform/os/OwnedFolder.h"
#include "platform/smf/SmfSequence.h"
#include "plugin/playback/ContextSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"

using namespace mainscreen_test;

namespace {

std::vector<int32> ChordLengths(KestrovaContext* document)
{
    std::vector<int32> lengths;
    for (const BasicChord* chord : document->Chords().Chords())
        lengths.push_back(chord->fLength);
    return lengths;
}

std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> pitches;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            pitches.push_back(event.pitch);
    }
    return pitches;
}

} // namespace

TEST_F(MainScreenTest, TheLengthSelectorCountsUnitsOfTheSignature)
{
    const struct {
        const char* name;
        Signature from, to;
        int32 length;
        const char* format;
        int32 value;
    } cases[] = {
        {"6/8 counts eighths", {4, 4}, {6, 8}, 3072, "%u/8", 24},
        {"4/4 to 3/4 leaves it", {4, 4}, {3, 4}, 4096, "%u/4", 16},
        {"4/4 to 4/8 recounts", {4, 4}, {4, 8}, 4096, "%u/8", 32},
        {"4/4 to 2/2 counts halves", {4, 4}, {2, 2}, 4096, "%u/2", 8},
        {"7/16 counts sixteenths", {4, 4}, {7, 16}, 1792, "%u/16", 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Phrase(c.length, {Note(0, 256, 60)}));
        ASSERT_TRUE(window->LockWindow());
        Toolbar().signature->SetSignature(c.from, true);
        Toolbar().signature->SetSignature(c.to, true);
        EXPECT_EQ(c.to.numerator, document->GetSignature().numerator);
        EXPECT_EQ(c.to.denominator, document->GetSignature().denominator);
        EXPECT_TRUE(screen->TimelineView()->Timeline()->TimeSignature() == c.to); // its bars
        EXPECT_STREQ(c.format, Toolbar().length->Format().String());
        EXPECT_EQ(c.value, Toolbar().length->CurrentValue());
        window->UnlockWindow();
    }
}

TEST_F(MainScreenTest, AChosenLengthResizesThePhraseAndFitsTheChords)
{
    Install(Phrase(4096, {Note(0, 256, 60), Note(2048, 256, 64)}));
    ASSERT_TRUE(window->LockWindow());
    const int16 triad[] = {0, 4, 7};
    BasicChord chord;
    chord.InitFromNotes("C", 3, triad, false);
    document->Chords().Assign(nullptr);
    for (int32 i = 0; i < 4; i++) {
        chord.fLength = 1024;
        document->Chords().InsertChord(chord, -1);
    }
    // 4 units of 4/4 are 1024 ticks: the phrase, its lists and the chords all end there.
    Toolbar().length->SetValue(4);
    Toolbar().length->onChange(Toolbar().length);
    PhraseInstance* phrase = document->Phrase();
    EXPECT_EQ(1024, phrase->definition.length);
    EXPECT_EQ(1024, phrase->cachedLength);
    EXPECT_EQ(1024, phrase->workingNotes.length);
    EXPECT_EQ(1024, phrase->definition.notes.length);
    EXPECT_EQ(std::vector<int32>{1024}, ChordLengths(document));
    EXPECT_EQ(1, screen->ChordsHeader()->CountBoxes());
    EXPECT_EQ(1024, screen->PhraseEditor()->EndTick());
    window->UnlockWindow();
}

TEST_F(MainScreenTest, UndoAndRedoClicksStepThroughTheHistory)
{
    Install(Phrase(1024, {Note(0, 256, 60)}));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_FALSE(Toolbar().undo->IsEnabled());
    Working().events[0].position = 512;
    document->CommitToHistory();
    EXPECT_TRUE(Toolbar().undo->IsEnabled());
    EXPECT_FALSE(Toolbar().redo->IsEnabled());
    window->UnlockWindow();

    // The click returns with the operation done and the button shown pressed, without a sleep
    // on the thread that dispatched it; a window task releases the button later.
    SleepWatch sleeps;
    Click(Toolbar().undo);
    EXPECT_EQ(0, Working().events[0].position);
    EXPECT_EQ(1, Toolbar().undo->Value());
    EXPECT_FALSE(Toolbar().undo->IsEnabled());
    EXPECT_TRUE(Toolbar().redo->IsEnabled());
    Click(Toolbar().redo);
    EXPECT_EQ(512, Working().events[0].position);
    EXPECT_EQ(1, Toolbar().redo->Value());
    EXPECT_FALSE(Toolbar().redo->IsEnabled());
    EXPECT_EQ(0, sleeps.SleepsHere());
    EXPECT_TRUE(Eventually([&] { return Toolbar().undo->Value() == 0; }));
    EXPECT_TRUE(Eventually([&] { return Toolbar().redo->Value() == 0; }));
}

TEST_F(MainScreenTest, RestartAsksUnlessCtrlIsHeld)
{
    Install(Phrase(1024, {Note(0, 256, 60)}));
    ASSERT_TRUE(window->LockWindow());
    Working().events[0].position = 512;
    document->CommitToHistory();
    window->UnlockWindow();
    ASSERT_TRUE(Toolbar().restart->IsEnabled());

    // A plain click opens the confirmation; its link restores and closes it.
    const int32 layers = window->CountLayers();
    Click(Toolbar().restart);
    EXPECT_EQ(512, Working().events[0].position);
    ASSERT_NE(0u, Toolbar().restartLayer);
    EXPECT_EQ(layers + 1, window->CountLayers());
    Toolbar().RestoreOriginal(Toolbar().restartLayer);
    EXPECT_EQ(0, Working().events[0].position);
    EXPECT_EQ(layers, window->CountLayers());

    // With Ctrl it restores at once, without a layer, and without a sleep on this thread.
    SleepWatch sleeps;
    ASSERT_TRUE(window->LockWindow());
    Working().events[0].position = 768;
    document->CommitToHistory();
    window->UnlockWindow();
    Click(Middle(Toolbar().restart), 1, 1, kModifierControl);
    EXPECT_EQ(0, Working().events[0].position);
    EXPECT_EQ(layers, window->CountLayers());
    EXPECT_EQ(0, sleeps.SleepsHere());
    EXPECT_TRUE(Eventually([&] { return Toolbar().restart->Value() == 0; }));
}

TEST_F(MainScreenTest, MoreOffersTheOtherScalesOrExplainsTheirAbsence)
{
    {
        MenuAnswer answer("");
        Click(Toolbar().more);
        ASSERT_EQ(1, answer.shown);
        EXPECT_EQ((std::vector<std::string>{"No other scales found for the imported notes",
                                            "The scale is set only once when you drop MIDI, but "
                                            "you can change it afterwards"}),
                  answer.offered);
        EXPECT_EQ((std::vector<bool>{true, true}), answer.grayed);
    }
    // With scales found for the notes, the chosen one goes into the scale controller.
    ASSERT_TRUE(window->LockWindow());
    auto* dorian = new Scale;
    dorian->InitFromName("Minor");
    dorian->name = "Dorian";
    dorian->root = 2;
    dorian->UpdateDegreeTable();
    document->DetectedScales().MakeEmpty();
    document->DetectedScales().AddItem(dorian); // the list owns it
    PString label;
    dorian->GetDisplayName(label);
    window->UnlockWindow();
    MenuAnswer answer(label.String());
    Click(Toolbar().more);
    EXPECT_EQ(std::vector<std::string>{label.String()}, answer.offered);
    EXPECT_STREQ("Dorian", screen->ScaleController()->GetScale().name.String());
    EXPECT_EQ(2, screen->ScaleController()->GetScale().root);
}

TEST_F(MainScreenTest, TwoPhrasesSavedWithinASecondBothSurvive)
{
    GenericPresetDB* store = document->DocumentPresets();
    ASSERT_NE(store, nullptr);
    Toolbar().clock = [] { return std::time_t(1700000000); };
    Install(Phrase(1024, {Note(0, 256, 60)}));
    Click(Toolbar().presets);
    Install(Phrase(1024, {Note(0, 256, 62)}));
    Click(Toolbar().presets);
    Install(Phrase(1024, {Note(0, 256, 64)}));
    Click(Toolbar().presets);
    ASSERT_EQ(3, store->Presets().Count());
    const PString first = store->Presets().ItemAt(0)->name;
    EXPECT_EQ(first + " (2)", store->Presets().ItemAt(1)->name);
    EXPECT_EQ(first + " (3)", store->Presets().ItemAt(2)->name);
    // Three files, and each phrase comes back from its own.
    for (int32 i = 0; i < 3; i++) {
        const GenericPreset* preset = store->Presets().ItemAt(i);
        EXPECT_TRUE(std::filesystem::exists(store->PresetFilePath("", preset->name).String()));
    }
    const struct {
        int32 index;
        int32 pitch;
    } loads[] = {{1, 62}, {0, 60}, {2, 64}};
    for (const auto& load : loads) {
        SCOPED_TRACE(load.index);
        EXPECT_FALSE(Toolbar().LoadPreset(store->Presets().ItemAt(load.index)->name));
        EXPECT_EQ(std::vector<int32>{load.pitch}, Pitches(Working()));
    }
}

TEST_F(MainScreenTest, ADamagedOrMissingSavedPhraseChangesNothing)
{
    GenericPresetDB* store = document->DocumentPresets();
    ASSERT_NE(store, nullptr);
    Install(Phrase(1024, {Note(0, 256, 67)}));
    PBuffer junk;
    junk.AddData("junk", 4);
    ASSERT_EQ(kOK, store->SavePreset("", "Broken", junk));
    const int32 layers = window->CountLayers();
    EXPECT_FALSE(Toolbar().LoadPreset("Broken"));
    EXPECT_EQ(layers + 1, window->CountLayers()); // the message
    EXPECT_FALSE(Toolbar().LoadPreset("Nowhere"));
    EXPECT_EQ(std::vector<int32>{67}, Pitches(Working()));
    // The right click lists the store; "Broken" is one of its rows.
    EXPECT_NE(0u, Toolbar().BrowsePresets());
}

// The dragged file lies in a folder of the toolbar's own that only the user may enter, made
// in the temporary folder when there is no runtime folder: a file another instance or another
// user put at the shared temporary name is never written, nor is an earlier file of the name.
TEST_F(MainScreenTest, TheDraggedPhraseIsWrittenToAFolderOfItsOwn)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime != nullptr ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    Install(Phrase(1024, {Note(0, 256, 60), Note(256, 256, 64)}));
    const PString temp = application->TempFolder();
    std::string folder;
    for (const int32 expected : {1, 2}) {
        SCOPED_TRACE(expected);
        const int32 counter = document->kestrova_counter;
        char name[32];
        std::snprintf(name, sizeof(name), "Kestrova %02d.mid", counter);
        const std::string shared = std::string(temp.String()) + "/" + name;
        {
            std::ofstream other(shared, std::ios::binary);
            other << "another instance's file";
        }
        Click(Toolbar().drag);
        const std::filesystem::path dragged(Toolbar().lastDragFile.String());
        EXPECT_EQ(dragged.filename().string(), name);
        if (folder.empty())
            folder = dragged.parent_path().string();
        EXPECT_EQ(dragged.parent_path().string(), folder); // the same folder every time
        EXPECT_EQ(dragged.parent_path().parent_path().string(), temp.String());
        EXPECT_EQ(dragged.parent_path().filename().string().rfind("Kestrova-", 0), 0u);
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(std::filesystem::file_size(shared), 23u); // not written over
        EXPECT_EQ(counter + 1, document->kestrova_counter);
        EXPECT_EQ(0, Toolbar().drag->Value());
        std::ifstream file(Toolbar().lastDragFile.String(), std::ios::binary);
        char magic[4] = {};
        file.read(magic, 4);
        EXPECT_EQ(std::string("MThd"), std::string(magic, 4));
        std::filesystem::remove(shared);
    }
    // A file already at the next name (the counter came round): not written over.
    const PString next = Toolbar().DragFilePath(document->kestrova_counter);
    {
        std::ofstream earlier(next.String(), std::ios::binary);
        earlier << "earlier";
    }
    EXPECT_FALSE(Toolbar().DragClicked());
    EXPECT_EQ(std::filesystem::file_size(next.String()), 7u);
    int32 files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() && entry.path().filename() != os::OwnedFolder::kMarkName;
    EXPECT_EQ(files, 3); // the two dragged files and the earlier one, nothing half written
    if (!savedRuntime.empty())
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// What was dragged out stays for the life of the process: the editor's window closing leaves
// the folder and its files (a host may read the file late, or link it), and the next drag
// goes into the same folder; a toolbar that goes leaves its folder to the process. One that a
// process left when it ended is removed when a toolbar is made; one in use, never.
TEST_F(MainScreenTest, TheDraggedFilesStayForTheLifeOfTheProcess)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime != nullptr ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    Install(Phrase(1024, {Note(0, 256, 60)}));
    ASSERT_TRUE(Toolbar().DragClicked());
    const std::string dragged = Toolbar().lastDragFile.String();
    const std::filesystem::path folder = std::filesystem::path(dragged).parent_path();
    ASSERT_TRUE(std::filesystem::exists(dragged));

    // A leftover beside it, as an ended process leaves one (its mark no longer held); a
    // toolbar made now (another instance's) removes it and leaves the folder in use alone.
    const std::filesystem::path temp(application->TempFolder().String());
    const std::filesystem::path leftover = temp / "Kestrova-a1b2c3";
    std::filesystem::create_directory(leftover);
    std::filesystem::permissions(leftover, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::ofstream(leftover / os::OwnedFolder::kMarkName) << "";
    std::ofstream(leftover / "Kestrova 03.mid") << "MThd";
    std::filesystem::path anothersFolder;
    {
        KestrovaToolbar another(*editor->MainScreen());
        EXPECT_FALSE(std::filesystem::exists(leftover));
        EXPECT_TRUE(std::filesystem::exists(dragged));
        // Its own folder, so that two documents counting to one name never meet.
        anothersFolder = std::filesystem::path(another.DragFilePath(1).String()).parent_path();
        EXPECT_NE(anothersFolder, folder);
    }
    {
        KestrovaToolbar later(*editor->MainScreen()); // its sweep spares the process's folders
    }
    EXPECT_TRUE(std::filesystem::exists(anothersFolder));
    EXPECT_TRUE(std::filesystem::exists(dragged));

    ASSERT_TRUE(editor->LockWindow());
    editor->DetachWindow();
    editor->UnlockWindow();
    EXPECT_TRUE(std::filesystem::exists(dragged));
    const PString next = Toolbar().DragFilePath(document->kestrova_counter);
    EXPECT_EQ(std::filesystem::path(next.String()).parent_path(), folder);
    if (!savedRuntime.empty())
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

// The dragged phrase carries the editor's meter, and its times go to the nearest tick of the
// file's 96 per quarter note: a note at song tick 2218 (831.75 file ticks) starts at 832.
TEST_F(MainScreenTest, TheDraggedPhraseKeepsItsMeterAndItsTimes)
{
    Install(Phrase(3072, {Note(2218, 256, 60)}));
    ASSERT_TRUE(window->LockWindow());
    Toolbar().signature->SetSignature(Signature(3, 4), true);
    window->UnlockWindow();
    ASSERT_EQ(3, document->GetSignature().numerator);
    ASSERT_TRUE(Toolbar().DragClicked());
    std::ifstream in(Toolbar().lastDragFile.String(), std::ios::binary);
    const std::vector<uint8> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    SmfSequence sequence;
    ASSERT_EQ(kOK, ReadSmfSequence(bytes.data(), bytes.size(), sequence));
    EXPECT_EQ(96, sequence.division);
    std::vector<std::string> meters;
    std::vector<int64> starts;
    for (const SmfSequenceTrack& track : sequence.tracks) {
        for (const SmfSequenceEvent& event : track.events) {
            if (event.kind == SmfSequenceEvent::kMeta && event.status == 0x58 && event.length >= 2)
                meters.push_back(std::to_string(sequence.bytes[event.offset]) + "/" +
                                 std::to_string(1 << sequence.bytes[event.offset + 1]));
            if (event.kind == SmfSequenceEvent::kChannel && (event.status & 0xF0) == 0x90 &&
                event.data2 > 0)
                starts.push_back(event.time);
        }
    }
    EXPECT_EQ(std::vector<std::string>{"3/4"}, meters);
    EXPECT_EQ(std::vector<int64>{832}, starts);
}

TEST_F(MainScreenTest, ADragThatCannotBeWrittenSaysSo)
{
    // A folder stands where the file would go: the message, no drag, and the next name.
    Install(Phrase(1024, {Note(0, 256, 60)}));
    const PString blocked = Toolbar().DragFilePath(document->kestrova_counter);
    ASSERT_TRUE(std::filesystem::create_directory(blocked.String()));
    const int32 layers = window->CountLayers();
    const int32 counter = document->kestrova_counter;
    EXPECT_FALSE(Toolbar().DragClicked());
    EXPECT_EQ(layers + 1, window->CountLayers());
    EXPECT_TRUE(Toolbar().lastDragFile.IsEmpty());
    EXPECT_EQ(counter + 1, document->kestrova_counter);
    EXPECT_EQ(0, Toolbar().drag->Value());
    // The folder outlives the test: a folder inside it would keep a later sweep off it.
    std::filesystem::remove(blocked.String());
}

TEST_F(MainScreenTest, PreviewStartsThePhrase)
{
    Install(Phrase(1024, {Note(0, 256, 60)}));
    const int32 renderers = unit->Holder()->RendererCount();
    Click(Toolbar().preview);
    EXPECT_TRUE(document->IsPreviewing());
    EXPECT_EQ(1, Toolbar().preview->Value()); // pressed while it plays
    EXPECT_EQ(renderers + 1, unit->Holder()->RendererCount());
    // The ruler follows it from now on.
    EXPECT_TRUE(screen->TimelineView()->Timeline()->IsFollowingPlayback());
}

TEST_F(MainScreenTest, LoopLoopsThePreviewOrTheHostOverTheRange)
{
    Install(Phrase(1024, {Note(0, 256, 60)}));
    // The renderers in the holder: the host's comes first, a preview after it.
    auto renderers = [this] {
        std::vector<ContextSongRenderer*> found(8, nullptr);
        const int32 count = unit->Holder()->CopyRenderers(
            reinterpret_cast<RTPlaybackRenderer**>(found.data()), int32(found.size()));
        found.resize(std::max(count, 0));
        return found;
    };
    ASSERT_EQ(1u, renderers().size());
    ContextSongRenderer* host = renderers().front();

    // Nothing previews: the host renderer plays to the range's end, or to the song's end
    // once no range is selected.
    const struct {
        bool enabled;
        int32 start, end;
        int32 hostEnd;
    } cases[] = {{true, 256, 768, 768}, {true, 512, 512, -1}, {false, 256, 768, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.start << ".." << c.end);
        document->Range() = {c.enabled, c.start, c.end};
        Click(Toolbar().loop);
        EXPECT_TRUE(document->PreviewLoop());
        EXPECT_EQ(1, Toolbar().loop->Value());
        EXPECT_EQ(c.hostEnd, host->EndPosition());
        Click(Toolbar().loop);
        EXPECT_FALSE(document->PreviewLoop());
        EXPECT_EQ(0, Toolbar().loop->Value());
    }

    // A preview plays: only it changes, and it keeps playing to the end it had.
    document->Range() = {true, 256, 768};
    Click(Toolbar().preview);
    ASSERT_TRUE(document->IsPreviewing());
    std::vector<ContextSongRenderer*> playing = renderers();
    ASSERT_EQ(2u, playing.size());
    ContextSongRenderer* preview = playing.back();
    const int32 previewEnd = preview->EndPosition();
    const int32 hostEnd = host->EndPosition(); // the song's end: the range is not its
    ASSERT_NE(768, hostEnd);
    Click(Toolbar().loop);
    EXPECT_TRUE(document->PreviewLoop());
    EXPECT_TRUE(preview->IsPlaying());
    EXPECT_EQ(previewEnd, preview->EndPosition());
    EXPECT_EQ(hostEnd, host->EndPosition());
    EXPECT_EQ(2, unit->Holder()->RendererCount());
}

TEST_F(MainScreenTest, TempoAndScaleReachTheDocument)
{
    Install(Phrase(1024, {Note(0, 256, 60), Note(256, 256, 64)}));
    ASSERT_TRUE(window->LockWindow());
    Toolbar().tempo->tempo = 90;
    Toolbar().tempo->onChange(Toolbar().tempo);
    EXPECT_FLOAT_EQ(90, document->Tempo());

    const int32 entries = document->History().Count();
    const Scale before = screen->PhraseEditor()->GetScale();
    Scale minor;
    minor.InitFromName("Minor");
    minor.root = 4;
    minor.UpdateDegreeTable();
    screen->ScaleController()->SetScale(&minor, true);
    EXPECT_TRUE(screen->PhraseEditor()->GetScale().IsSameAs(&minor));
    // The scale is the document's: its change is one undo step, and undo gives the scale
    // before it back.
    EXPECT_EQ(entries + 1, document->History().Count());
    document->Undo();
    EXPECT_TRUE(screen->PhraseEditor()->GetScale().IsSameAs(&before));
    ASSERT_NE(screen->ScaleController(), nullptr);
    EXPECT_TRUE(screen->ScaleController()->GetScale().IsSameAs(&before));
    document->Redo();
    EXPECT_TRUE(screen->PhraseEditor()->GetScale().IsSameAs(&minor));
    window->UnlockWindow();
}
