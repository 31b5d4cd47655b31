// The flying text control: the kit editor it sets up, its callbacks, ForceClose, and the
// window's in-place editing through the registered factory, with the application thread
// running calls at once or holding them back.
#include "ui/widgets/UIFlyingTextControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "platform/window/KitTextEditor.h"
#include "platform/window/WindowKit.h"
#include "ui/core/UICursor.h"

namespace {

// Points at the control made last without owning it. Ending an edit deletes the control and leaves
// this pointer stale, so it may be used again only after another edit has started.
UIFlyingTextControl* sLastControl = nullptr;

// Wraps the real factory so that tests can reach a control the window otherwise keeps to itself.
// The cast relies on MakeFlyingTextControl making a UIFlyingTextControl.
UIInPlaceEditor* RecordingFactory(UIWindowBase* window, const UIInPlaceEditorSetup& setup)
{
    UIInPlaceEditor* made = MakeFlyingTextControl(window, setup);
    sLastControl = static_cast<UIFlyingTextControl*>(made);
    return made;
}

// A scripted window that makes its editor the way the real one does (through the factory)
// and, when asked, holds application-thread calls back until the test runs them.
class FactoryWindow : public TestPlatformWindow {
public:
    FactoryWindow() : TestPlatformWindow(400, 300) {}
    UIInPlaceEditor* CreateInPlaceEditor(const UIInPlaceEditorSetup& setup) override
    {
        // The qualified call goes straight to UIWindowBase, past any version in
        // TestPlatformWindow, so the registered factory makes the editor.
        return UIWindowBase::CreateInPlaceEditor(setup);
    }
    // With holdCalls clear the function has finished when this returns, so the kit editor is there
    // as soon as Start comes back.
    void RunOnApplicationThread(std::function<void()> function) override
    {
        if (holdCalls)
            held.push_back(std::move(function));
        else if (function)
            function();
    }
    void RunHeldCalls()
    {
        std::vector<std::function<void()>> calls;
        // Swapping the list out first lets a running call queue another without disturbing the
        // loop. With holdCalls still set, the newcomer waits for the next run.
        calls.swap(held);
        for (auto& call : calls)
            call();
    }
    bool holdCalls = false;
    std::vector<std::function<void()>> held;
};

struct EditingFixture {
    EditingFixture() : window(new FactoryWindow)
    {
        previous = UIWindowBase::GetInPlaceEditorFactory();
        UIWindowBase::SetInPlaceEditorFactory(&RecordingFactory);
        sLastControl = nullptr;
    }
    ~EditingFixture()
    {
        // The window must go first. Its edit callbacks write to log, and by member order alone log
        // would be destroyed before the window.
        window.reset();
        UIWindowBase::SetInPlaceEditorFactory(previous);
    }
    void Start(const char* text, const char* tag)
    {
        // Both callbacks keep tag as a bare pointer, so it has to outlive the edit; the string
        // literals passed by the tests do.
        window->StartEditing(
            FrameOf(10.7f, 20.2f, 100, 24), text, "hint",
            [this, tag](PString result, bool accepted) {
                log.push_back(std::string(tag) + ":" + result.String() +
                              (accepted ? ":accepted" : ":cancelled"));
            },
            [this, tag](PString result, char key) {
                log.push_back(std::string(tag) + " typed " + result.String());
            },
            false, nullptr, false, 1);
    }
    // Null while the control's set-up is still held back, as well as before the first edit.
    KitTextEditor* Kit() const
    {
        return sLastControl != nullptr ? sLastControl->KitEditor() : nullptr;
    }

    std::unique_ptr<FactoryWindow, QuitWindow> window;
    UIWindowBase::InPlaceEditorFactory previous = nullptr;
    std::vector<std::string> log;
};

TEST(UIFlyingTextControlTest, EditorPointSize)
{
    // The size loses its sign and is divided by the scale, so 14 at scale 2 gives 7. A scale of 0
    // leaves the size as it is.
    const struct {
        float size, scale, points;
    } cases[] = {
        {14, 1, 14}, {-14, 1, 14}, {14, 2, 7}, {9.5f, 1, 9.5f}, {14, 0, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Exact comparison works because 14, 7 and 9.5 are all exact as floats.
        EXPECT_EQ(UIFlyingTextControl::EditorPointSize(c.size, c.scale), c.points);
    }
    EXPECT_GE(UIFlyingTextControl::EditorPointSize(0, 1), 1.0f); // the interface size
}

TEST(UIFlyingTextControlTest, SetUpFillsTheKitEditor)
{
    for (const uint32 flags : {1u, 0u}) {
        SCOPED_TRACE(flags);
        TestWindowPtr window(new TestPlatformWindow(300, 200));
        UIFlyingTextControl control;
        control.text = "120";
        control.defaultText = "tempo";
        // The fractions show that the kit frame is cut down, not rounded: 10.7 becomes 10, and the
        // width of about 100.2 becomes 100.
        control.frame = PRect{10.7f, 20.2f, 110.9f, 44.5f};
        control.flags = flags;
        EXPECT_EQ(control.Status(), 0);
        control.GoNonBlocking(window.get(), nullptr);
        // Status is -1 while the edit is open and returns to 0 once it is closed.
        EXPECT_EQ(control.Status(), -1);
        EXPECT_FALSE(control.IsClosed());
        KitTextEditor* kit = control.KitEditor();
        ASSERT_NE(kit, nullptr);
        EXPECT_STREQ(kit->Text().String(), "120");
        EXPECT_STREQ(kit->DefaultText().String(), "tempo");
        EXPECT_EQ(kit->X(), 10);
        EXPECT_EQ(kit->Y(), 20);
        EXPECT_EQ(kit->Width(), 100);
        EXPECT_EQ(kit->Height(), 24);
        EXPECT_EQ(kit->IsMultiLine(), flags == 0);
        EXPECT_EQ(kit->Justification(), flags == 1 ? kKitJustifyLeftCentred : kKitJustifyTopLeft);
        ASSERT_TRUE(kit->draw);
        KitCanvas canvas;
        canvas.Resize(300, 200);
        // Solid red makes any pixel the editor paints stand out from those it leaves alone.
        const std::vector<uint32> red(300 * 200, 0xFFFF0000);
        canvas.DrawImage(red.data(), 300, 200, red.size() * 4, 0, 0);
        kit->draw(canvas, *kit); // a white box with its border over the frame
        // Pixels are indexed as row times 300 plus column: this is the frame's corner at (10, 20),
        // and the next is (60, 30), well inside the box.
        EXPECT_EQ(canvas.Pixels()[20 * 300 + 10], 0xFF000000u);
        EXPECT_EQ(canvas.Pixels()[30 * 300 + 60], 0xFFFFFFFFu);
        EXPECT_EQ(canvas.Pixels()[5 * 300 + 5], 0xFFFF0000u); // outside it: untouched
        control.ForceClose();
        EXPECT_EQ(control.KitEditor(), nullptr);
        EXPECT_EQ(control.Status(), 0);
        EXPECT_TRUE(control.IsClosed());
    }
}

TEST(UIFlyingTextControlTest, ChangesEnterAndEscapeReachTheCallbacks)
{
    TestWindowPtr window(new TestPlatformWindow(300, 200));
    // Static, so the lambdas can use it without capturing anything; it is cleared because it would
    // outlast a repeated run of the test.
    static std::vector<std::string> calls;
    calls.clear();
    UIFlyingTextControl control;
    control.text = "5";
    control.flags = 1; // one line: Enter ends the edit
    control.user = window.get();
    control.change = [](UIInPlaceEditor* editor, char key, void* user) {
        calls.push_back("change " + std::string(editor->GetText().String()) + " " +
                        std::to_string(int(key)));
    };
    // With this callback set, Enter reports here and leaves the control open, which is why the
    // same kit editor can still take the Escape below.
    control.commit = [](UIInPlaceEditor* editor, char, void*) {
        calls.push_back("enter " + std::string(editor->GetText().String()));
    };
    control.GoNonBlocking(window.get(), [](bool accepted, UIFlyingTextControl* c) {
        calls.push_back(std::string("result ") + (accepted ? "1 " : "0 ") + c->GetText().String());
        return true;
    });
    EXPECT_STREQ(control.GetText().String(), "5");
    KitTextEditor* kit = control.KitEditor();
    ASSERT_NE(kit, nullptr);
    kit->HandleKey('0', 0);
    kit->HandleKey(kKitKeyEnter, 0);
    kit->SetText("999"); // the kit's own text, not typed: Escape must not copy it
    kit->HandleKey(kKitKeyEscape, 0);
    // The typed '0' reaches the change callback as key 0, not as its character code 48. Escape
    // then reports 50, the last typed text, instead of 999.
    EXPECT_EQ(calls, (std::vector<std::string>{"change 50 0", "enter 50", "result 0 50"}));
    EXPECT_TRUE(control.IsClosed());
}

TEST(UIFlyingTextControlTest, ForceCloseWithoutKitEditor)
{
    TestWindowPtr window(new TestPlatformWindow(300, 200));
    UIFlyingTextControl never;
    never.ForceClose(); // no window: only the state
    EXPECT_EQ(never.Status(), 0);
    EXPECT_TRUE(never.IsClosed());

    // A resize cursor and a tracking loop are set up beforehand, so that closing has something to
    // undo: the arrow shows again, the old shape is kept on the window, and tracking is off.
    UICursor::SetTo(CursorSizeNS, window.get());
    window->SetInTrackingLoop(true);
    UIFlyingTextControl open;
    open.GoNonBlocking(window.get(), nullptr);
    open.ForceClose();
    EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
    EXPECT_EQ(window->SavedCursorShape(), int32(CursorSizeNS));
    EXPECT_FALSE(window->IsInTrackingLoop());
}

TEST(UIFlyingTextControlTest, WindowEditsThroughTheControl)
{
    EditingFixture f;
    f.Start("first", "a");
    ASSERT_NE(f.Kit(), nullptr);
    f.Kit()->HandleKey('!', 0);
    EXPECT_STREQ(f.window->GetEditedText().String(), "first!");
    f.Kit()->HandleKey(kKitKeyEnter, 0); // ends the edit and deletes the control inside
    EXPECT_EQ(f.window->EditingState(), 0);

    f.Start("second", "b");
    // Shortens the text to "secon". A cancel still hands over the text as edited, not the one the
    // edit began with, and leaves it to the receiver to ignore it.
    f.Kit()->HandleKey(kKitKeyBackspace, 0);
    f.Kit()->HandleKey(kKitKeyEscape, 0);
    EXPECT_EQ(f.log, (std::vector<std::string>{"a typed first!", "a:first!:accepted",
                                               "b typed secon", "b:secon:cancelled"}));
}

TEST(UIFlyingTextControlTest, NewEditNeverShowsTheLastText)
{
    EditingFixture f;
    f.Start("one", "a");
    f.Kit()->HandleKey('1', 0);
    // The open edit ends as accepted, so its log entry comes before the second edit begins, and
    // Kit() then gives the new control's editor.
    f.Start("two", "b"); // ends "one1" first
    ASSERT_NE(f.Kit(), nullptr);
    EXPECT_STREQ(f.Kit()->Text().String(), "two");
    EXPECT_STREQ(f.window->GetEditedText().String(), "two");
    EXPECT_EQ(f.log.back(), "a:one1:accepted");
    f.window->EndEditing(true);
    EXPECT_EQ(f.log.back(), "b:two:accepted");
}

TEST(UIFlyingTextControlTest, EditEndedBeforeTheKitEditorExists)
{
    EditingFixture f;
    // Must be set before Start, or the set-up would run at once and the kit editor would already
    // exist.
    f.window->holdCalls = true;
    f.Start("72", "a");
    ASSERT_NE(sLastControl, nullptr);
    EXPECT_EQ(sLastControl->KitEditor(), nullptr); // the set-up waits on the kit's thread
    // The window can answer with the starting text even though there is no kit editor to ask.
    EXPECT_STREQ(f.window->GetEditedText().String(), "72");
    f.window->EndEditing(true);
    // One entry alone: the edit reports its end once, with the text it started from.
    EXPECT_EQ(f.log, (std::vector<std::string>{"a:72:accepted"}));
    f.window->RunHeldCalls(); // the set-up finds the edit over and makes nothing
    f.window->holdCalls = false;
    EXPECT_EQ(f.window->EditingState(), 0);
}

} // namespace
