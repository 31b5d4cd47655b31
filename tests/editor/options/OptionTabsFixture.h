// OptionTabsFixture.h — a real document context with the option tabs over it, a panel laid
// out in a scripted test window, and ways to press, choose and drop as a user does; plus MIDI
// files written for the drop zones. The context's view calls about the panels reach the tabs
// as the main screen passes them on.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "database/InstrumentDB.h"
#include "editor/options/OptionTabs.h"
#include "framework/Context.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "tests/plugin/ContextOperationFixture.h"
#include "tests/plugin/ContextTestViews.h"
#include "tests/song/MidiFileBytes.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/options/UISliderControl2.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIDropTarget.h"
#include "ui/widgets/UIString.h"

namespace option_tabs_test {

// The first element below `element` (itself included) that is a T and passes `test`, and
// all of them in tree order.
template <typename T>
void CollectIn(UIElement* element, const std::function<bool(T*)>& test, std::vector<T*>& out)
{
    if (element == nullptr)
        return;
    if (T* found = dynamic_cast<T*>(element); found != nullptr && test(found))
        out.push_back(found);
    for (int32 i = 0; i < element->CountChildren(); i++)
        CollectIn<T>(element->ChildAt(i), test, out);
}
template <typename T>
std::vector<T*> AllIn(
    UIElement* element, const std::function<bool(T*)>& test = [](T*) { return true; })
{
    std::vector<T*> out;
    CollectIn<T>(element, test, out);
    return out;
}
template <typename T> T* WithHelp(UIElement* element, const char* help, size_t nth = 0)
{
    const std::vector<T*> all =
        AllIn<T>(element, [help](T* e) { return std::string(e->PopUpHelp().String()) == help; });
    return nth < all.size() ? all[nth] : nullptr;
}
inline UIButton* Button(UIElement* element, const char* label)
{
    const std::vector<UIButton*> all = AllIn<UIButton>(
        element, [label](UIButton* b) { return std::string(b->Label().String()) == label; });
    return all.empty() ? nullptr : all.front();
}

inline PhraseNoteEvent Note(int32 position, int32 length, int32 pitch)
{
    return FixedPitchNote(position, length, pitch);
}
inline PhraseNoteList Notes(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    return NoteListOf(length, notes);
}
using operation_test::Pitches;
// The velocity of every note, in list order.
inline std::vector<int32> Velocities(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back(event.velocity);
    }
    return out;
}

// "position:length" of every note, in list order.
inline std::vector<std::string> Timing(const PhraseNoteList& notes)
{
    std::vector<std::string> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back(std::to_string(event.position) + ":" + std::to_string(event.length));
    }
    return out;
}

// What the main screen passes on to the option tabs.
class TabViews : public KestrovaContextViews {
public:
    OptionTabs* tabs = nullptr;
    void ResetRhythmSliders() override
    {
        if (tabs != nullptr)
            tabs->ResetRhythmSliders();
    }
    void ShowPhraseGroup(bool monophonic) override
    {
        if (tabs != nullptr)
            tabs->SwitchEditorGroup(monophonic);
    }
    void SetContourSlider(float value) override
    {
        if (tabs != nullptr)
            tabs->SetContourSlider(value);
    }
    void SetSignature(Signature signature) override { signatures.push_back(signature); }
    void ShowInfoBubble(const char* text) override { bubbles.push_back(text); }
    void ShowErrorBubble(const char* text) override { bubbles.push_back(text); }
    void RegenerateChordsHeader() override { headerRebuilds++; }

    std::vector<Signature> signatures; // what the main screen's meter control was given
    std::vector<std::string> bubbles;
    int32 headerRebuilds = 0;
};

// The fonts and the theme the layers and controls measure with, counted in and out.
struct FontManagerScope {
    FontManagerScope()
    {
        PFontManager* manager = PFontManager::AddUnitReference();
        manager->LoadEmbeddedFonts();
        manager->RegisterFontFiles("system", "Roboto");
    }
    ~FontManagerScope() { PFontManager::RemoveUnitReference(); }
};
struct ColorManagerScope {
    ColorManagerScope() { UIColorManager::Acquire(nullptr); }
    ~ColorManagerScope() { UIColorManager::Release(); }
};

class OptionTabsTest : public ::testing::Test {
protected:
    static constexpr int32 kWidth = 2600;
    static constexpr int32 kHeight = 700;

    void SetUp() override
    {
        instruments = std::make_unique<InstrumentDB>("");
        SetInstrumentDB(instruments.get());
        ResetProcessRandomContext();
        char pattern[] = "/tmp/kestrova-tabs-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder = pattern;
        context = new KestrovaContext(&root, nullptr, nullptr);
        tabs = std::make_unique<OptionTabs>(*context, nullptr);
        views.tabs = tabs.get();
        context->SetViews(&views);
        window.reset(new TestPlatformWindow(kWidth, kHeight));
    }
    void TearDown() override
    {
        clock.SetAdvanceOnSleep(true);
        window.reset(); // the panels go with the window's tree
        context->SetViews(nullptr);
        tabs.reset();
        context->Release();
        SetInstrumentDB(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Shows `panel` as the window's whole tree, laid out.
    UIElement* Show(UIElement* panel)
    {
        window->SetRootElement(panel, true, false);
        panel->LayoutNow(kWidth, kHeight);
        return panel;
    }
    void Install(const PhraseNoteList& notes) { context->SetPhrase(notes); }
    // A new document read from what this one saves, one reference for the caller; null when
    // the load fails.
    KestrovaContext* Reloaded()
    {
        PBuffer saved;
        context->SaveState(&saved);
        saved.SetPosition(0);
        auto* reloaded = new KestrovaContext(&root, nullptr, nullptr);
        if (reloaded->LoadState(&saved) != 0) {
            reloaded->Release();
            return nullptr;
        }
        return reloaded;
    }
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }
    int32 HistoryCount() const { return context->History().Count(); }

    // A press and release at the middle of `element` through the window's event road.
    void Click(UIElement* element, int32 buttons = 1, int32 modifiers = 0)
    {
        ASSERT_NE(element, nullptr);
        const PRect& f = element->Frame();
        PressAt(PPoint{(f.left + f.right) / 2, (f.top + f.bottom) / 2}, buttons, modifiers);
    }
    void PressAt(PPoint at, int32 buttons = 1, int32 modifiers = 0)
    {
        MouseButtonEvent press{int32(at.x), int32(at.y), 1, buttons, modifiers};
        window->HandleMouseButton(&press);
        MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    // A press at `from`, the pointer held at each point in turn, released at the last: as
    // motion events to a press that captured the pointer.
    void Drag(PPoint from, const std::vector<PPoint>& path)
    {
        clock.SetAdvanceOnSleep(true);
        const PPoint at = path.empty() ? from : path.back();
        MouseButtonEvent press{int32(from.x), int32(from.y), 1, 1, 0};
        window->HandleMouseButton(&press);
        if (window->HasPointerCapture()) {
            for (const PPoint& point : path)
                SendMove(window.get(), point, 1);
        }
        MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
        window->HandleMouseButton(&release);
        clock.SetAdvanceOnSleep(false);
    }
    // A user's choice in a compact field: written, then reported.
    template <typename T> void Choose(UIUniversalController2T<T>* field, T value)
    {
        ASSERT_NE(field, nullptr);
        field->SetValue(value);
        if (field->onChange)
            field->onChange(field);
    }
    template <typename T> void Choose(UIValueSelector<T>* selector, T value)
    {
        ASSERT_NE(selector, nullptr);
        selector->SetValue(value);
        if (selector->onChange)
            selector->onChange(selector);
    }
    void Slide(UISliderControl2* slider, float value)
    {
        ASSERT_NE(slider, nullptr);
        slider->SetValue(value);
        slider->onChange(slider, ui_action_change);
    }

    // The text of every message layer the window shows.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        for (int32 i = 0; i < window->CountLayers(); i++) {
            for (UIString* text : AllIn<UIString>(window->LayerAt(i)->element))
                out.push_back(text->Text().String());
        }
        return out;
    }
    // A drop message as the window delivers it to the zone.
    void Drop(UIDropTarget* zone, const std::string& path, uint32 what = UIDropTarget::kFileDrop)
    {
        ASSERT_NE(zone, nullptr);
        PMessage message(what);
        if (!path.empty())
            message.AddString("file", path.c_str());
        zone->MessageReceived(PPoint{zone->Frame().left + 1, zone->Frame().top + 1}, &message);
    }
    // A MIDI file of one track at 96 ticks per quarter (256 of ours), written in the folder.
    std::string WriteMidi(const std::string& name, const songtest::TrackBytes& track)
    {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(songtest::WriteBytes(path, songtest::File(96, {track})));
        return path;
    }

    FontManagerScope fonts;
    ColorManagerScope colors;
    PManualClock clock;
    ScopedClockForTesting useClock{&clock};
    std::unique_ptr<InstrumentDB> instruments;
    std::string folder;
    Context root{nullptr, "plugin"};
    KestrovaContext* context = nullptr; // one reference
    TabViews views;
    std::unique_ptr<OptionTabs> tabs;
    TestWindowPtr window;
};

// The same over the process-wide databases the start-up builds from the shipped records
// (the generators, the chord and scale records the phrase's chords come from), made once
// for the test program's run of the suite.
class OptionTabsWithDatabasesTest : public OptionTabsTest {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/kestrova-tabs-db-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        DataFolder() = pattern;
        ASSERT_EQ(AcquireDatabases(DataFolder().c_str(), KESTROVA_STARTER_RECORDS), 0);
    }
    static void TearDownTestSuite()
    {
        ReleaseDatabases();
        std::error_code ignored;
        std::filesystem::remove_all(DataFolder(), ignored);
    }
    static std::string& DataFolder()
    {
        static std::string folder;
        return folder;
    }
};

} // namespace option_tabs_test
