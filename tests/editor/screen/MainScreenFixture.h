// MainScreenFixture.h — the editor built over a scripted test window of 1200 x 600 (the size a
// workstation opens it at), its document and main screen, and the ways a user reaches them:
// presses and drags through the window's event road, the wheel, menus that answer by
// themselves, and the window's surface drawn as it would be shown.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestPlatformWindow.h"
#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "platform/os/Clock.h"
#include "plugin/KestrovaContext.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/plugin/ContextTestViews.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UINativeMenu.h"

namespace mainscreen_test {

constexpr int32 kWidth = 1200;
constexpr int32 kHeight = 600;

inline PPoint Middle(const UIElement* element)
{
    const PRect& f = element->Frame();
    return PPoint{std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2)};
}

// While it lives every pop-up menu answers the entry of this text (none when it has no such
// entry) and keeps what it offered, with the grayed entries marked.
struct MenuAnswer {
    explicit MenuAnswer(const char* text) : chosen(text)
    {
        SetPopUpMenuTracker([this](const UINativeMenu& menu, PPoint, UIWindowBase*) {
            shown++;
            offered.clear();
            grayed.clear();
            int32 answer = 0;
            for (int32 i = 0; i < menu.CountItems(); i++) {
                const UINativeMenuEntry* entry = menu.EntryAt(i);
                offered.push_back(entry->text.String());
                grayed.push_back((entry->state & kMenuStateGrayed) != 0);
                if (entry->text == chosen.c_str())
                    answer = entry->id;
            }
            return answer;
        });
    }
    ~MenuAnswer() { SetPopUpMenuTracker(nullptr); }
    std::string chosen;
    std::vector<std::string> offered;
    std::vector<bool> grayed;
    int32 shown = 0;
};

// While it lives, PSleep keeps the system's time and pace but counts the sleeps of the thread
// that made it: the thread that dispatches the window's events in these tests. The clock
// itself is never destroyed, since the window's task thread may still be inside one of its
// sleeps when the watch ends.
class SleepWatch {
public:
    SleepWatch() : fPrevious(nullptr)
    {
        Clock().Watch(std::this_thread::get_id());
        fPrevious = SetClockForTesting(&Clock());
    }
    ~SleepWatch() { SetClockForTesting(fPrevious); }
    SleepWatch(const SleepWatch&) = delete;
    SleepWatch& operator=(const SleepWatch&) = delete;
    int32 SleepsHere() const { return Clock().Sleeps(); }

private:
    class CountingClock : public PClock {
    public:
        int64 SystemTime() override { return os::WallTimeMicroseconds(); }
        void Sleep(int64 milliseconds) override
        {
            if (std::this_thread::get_id() == fThread.load())
                fSleeps.fetch_add(1);
            os::SleepMilliseconds(milliseconds);
        }
        void Watch(std::thread::id thread)
        {
            fThread.store(thread);
            fSleeps.store(0);
        }
        int32 Sleeps() const { return fSleeps.load(); }

    private:
        std::atomic<std::thread::id> fThread{};
        std::atomic<int32> fSleeps{0};
    };
    static CountingClock& Clock()
    {
        static CountingClock* clock = new CountingClock; // never deleted: see above
        return *clock;
    }

    PClock* fPrevious;
};

class MainScreenTest : public editor_test::EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The shipped records, as a first open installs them into the data folder.
        const PString data = application->PublicDocumentsFolder() + "/screen";
        ASSERT_EQ(0, AcquireDatabases(data.String(), KESTROVA_STARTER_RECORDS));
        ResetProcessRandomContext();
        window = new TestPlatformWindow(kWidth, kHeight);
        KestrovaEditor& made = MakeEditor(Headless(), window);
        made.LoadPreferences();
        made.StartWindow();
        document = made.BuildEditorWindow();
        ASSERT_NE(document, nullptr);
        screen = made.MainScreen();
        ASSERT_NE(screen, nullptr);
        LayOut();
    }
    void TearDown() override
    {
        editor.reset(); // quits the window: the screen's tree goes with it
        ReleaseDatabases();
        EditorFixture::TearDown();
    }

    KestrovaToolbar& Toolbar() { return screen->Toolbar(); }
    NoteEditingToolbar& NoteToolbar() { return screen->NoteToolbar(); }
    PhraseNoteList& Working() { return document->Phrase()->workingNotes; }

    // The tree laid out at the window's size again, as after a change of the page.
    void LayOut()
    {
        ASSERT_TRUE(window->LockWindow());
        window->RootElement()->LayoutNow(kWidth, kHeight);
        window->UnlockWindow();
    }
    // What a handler does on the window's thread, where the window lock is held.
    void Locked(const std::function<void()>& work)
    {
        ASSERT_TRUE(window->LockWindow());
        work();
        window->UnlockWindow();
    }
    // A phrase installed as a drop or a state load installs it, the views refreshed.
    void Install(const PhraseNoteList& notes)
    {
        ASSERT_TRUE(window->LockWindow());
        document->SetPhrase(notes);
        window->UnlockWindow();
        LayOut();
    }
    // A press and its release at the point through the window's event road.
    void Click(PPoint point, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0)
    {
        MouseButtonEvent press{int32(point.x), int32(point.y), clicks, buttons, modifiers};
        window->HandleMouseButton(&press);
        MouseButtonEvent release{int32(point.x), int32(point.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    void Click(UIElement* element, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0)
    {
        ASSERT_NE(element, nullptr);
        Click(Middle(element), buttons, clicks, modifiers);
    }
    // A press at `from` whose button is held through `path` and let go at its end: a press
    // whose drag captured the pointer hears the path as motion events and the release at the
    // last point; one that did not is released where it was.
    void PressAndHold(PPoint from, const std::vector<PPoint>& path, int32 modifiers = 0)
    {
        MouseButtonEvent press{int32(from.x), int32(from.y), 1, 1, modifiers};
        window->HandleMouseButton(&press);
        PPoint last = from;
        if (window->HasPointerCapture()) {
            for (const PPoint point : path) {
                window->HandleMouseMove(int32(point.x), int32(point.y), nullptr, 1);
                last = point;
            }
        }
        MouseButtonEvent release{int32(last.x), int32(last.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    // A press on the element, the pointer held at each height in turn (relative to the
    // press), released at the last.
    void Drag(UIElement* element, const std::vector<float>& dys, int32 modifiers = 0)
    {
        const PPoint from = Middle(element);
        std::vector<PPoint> path;
        for (const float dy : dys)
            path.push_back(PPoint{from.x, from.y + dy});
        PressAndHold(from, path, modifiers);
    }
    // Whether `condition` comes true (under the window lock) within a few seconds.
    bool Eventually(const std::function<bool()>& condition)
    {
        return editor_test::WaitFor([&] {
            if (!window->LockWindow())
                return false;
            const bool met = condition();
            window->UnlockWindow();
            return met;
        });
    }
    // The window's surface drawn whole, as the window would show it now.
    const PBitmap* Draw()
    {
        EXPECT_TRUE(window->LockWindow());
        window->DrawRect(PRect{0, 0, float(kWidth), float(kHeight)});
        window->UnlockWindow();
        return window->GetSurface();
    }

    TestPlatformWindow* window = nullptr; // the editor's; it quits it
    KestrovaContext* document = nullptr;
    KestrovaMainScreen* screen = nullptr;
};

// Notes of fixed pitches, as a drop or the phrase editor enters them.
inline PhraseNoteList Phrase(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    return NoteListOf(length, notes);
}
inline PhraseNoteEvent Note(int32 position, int32 length, int32 pitch, uint32 flags = 0)
{
    PhraseNoteEvent note = FixedPitchNote(position, length, pitch, flags);
    note.velocity = 100;
    return note;
}

} // namespace mainscreen_test
