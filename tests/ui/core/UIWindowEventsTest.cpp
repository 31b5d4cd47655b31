// The mouse event road: presses, releases, click counting, global listeners, hover transits,
// leaving the window with a button held or the pointer gone from it; and the key road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PMessage.h"
#include "framework/PSemaphore.h"
#include "ui/core/UIKeyboard.h"

namespace {

using Log = std::vector<std::string>;

// Logs every pointer call as "<name> <call>".
class RoadElement : public UIElement {
public:
    // The element keeps only a pointer to the log, so the log has to outlive it. Several elements
    // write into the same one.
    RoadElement(const char* name, PRect frame, uint32 flags, Log* log)
        : UIElement(frame, name, flags, 1, 64000, 1, 64000, 0), fLog(log)
    {
    }
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        // The position and the buttons are left out, so a single press without modifiers reads "a
        // down 1 0": first the clicks, then the modifiers.
        Write("down " + std::to_string(clicks) + " " + std::to_string(modifiers));
        // The callback runs after the entry is written, so the press is in the log even when the
        // callback takes the element out of its tree. Calling an empty std::function would throw,
        // hence the test.
        if (onDown)
            onDown();
    }
    void MouseUp(PPoint point) override { Write("up"); }
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override
    {
        // The transit is used as an index: 1 gives "inside", 2 "entered", 3 "exited", and 0 the
        // question mark. The value must not exceed 3.
        const char* names[] = {"?", "inside", "entered", "exited"};
        Write(std::string("moved ") + names[transit]);
    }
    // The global calls log neither clicks nor position. A test with a listener sees only that the
    // call came and where it stands among the others.
    void GlobalMouseDown(PPoint, int32, int32 clicks, int32) override { Write("global down"); }
    void GlobalMouseUp(PPoint, int32, int32, int32) override { Write("global up"); }
    void GlobalMouseMoved(PPoint, PMessage*) override { Write("global moved"); }
    std::function<void()> onDown;

private:
    // The name in front lets one shared log show the order of calls across elements, such as an
    // exit from one before the entry into the next.
    void Write(const std::string& what) { fLog->push_back(std::string(Name()) + " " + what); }
    Log* fLog;
};

// With both flags an element is found by the press search and by the hover search. A test that
// wants a listener the pointer cannot find passes 0 instead.
constexpr uint32 kClickable = kElementReceivesClicks | kElementReceivesHover;

// Events are built by hand and given straight to the window's handlers, so a test can read the log
// as soon as Press or Release returns.
struct RoadFixture {
    RoadFixture() : window(new TestPlatformWindow(400, 300))
    {
        root = new UIElement(kLayoutLeaf, "root");
        window->SetRootElement(root, true, false);
    }
    RoadElement* Add(const char* name, PRect frame, uint32 flags = kClickable)
    {
        RoadElement* element = Adopt(root, new RoadElement(name, frame, flags, &log));
        // The frame is set again once the element has joined the root, so the coordinates a test
        // works with hold from then on.
        element->SetFrame(frame);
        return element;
    }
    void Press(int32 x, int32 y, int32 clicks = 1, int32 modifiers = 0)
    {
        MouseButtonEvent event{x, y, clicks, 1, modifiers};
        window->HandleMouseButton(&event);
    }
    void Release(int32 x, int32 y)
    {
        // A release takes the same HandleMouseButton as a press. What sets it apart is the
        // content: -1 in place of the click count and 0 where Press passes 1.
        MouseButtonEvent event{x, y, -1, 0, 0};
        window->HandleMouseButton(&event);
    }
    // Members are destroyed in reverse order, so the log, declared before the window, is still
    // there for whatever the elements write while the window goes down.
    Log log;
    TestWindowPtr window;
    UIElement* root;
};

TEST(UIWindowEventsTest, ReleaseGoesToThePressedElementWhereverThePointerIs)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    f.Add("b", FrameOf(200, 0, 100, 100));
    f.Press(10, 10);
    EXPECT_EQ(f.window->PressedElement(), a);
    // The point (250, 10) lies inside b, which covers x from 200 to 300, yet b logs nothing: the
    // release follows the pressed element, not the position.
    f.Release(250, 10);
    EXPECT_EQ(f.log, (Log{"a down 1 0", "a up"}));
    EXPECT_EQ(f.window->PressedElement(), nullptr);
}

TEST(UIWindowEventsTest, ClicksFarApartStartCountingAgain)
{
    // The tolerance is 5 px on each axis, in both directions. An offset of 5 keeps the 2 clicks
    // the event brings, while 6 or -6 makes the press count as a first click.
    const struct {
        int32 dx, dy;
        int32 clicks;
    } cases[] = {{5, 0, 2}, {0, -5, 2}, {6, 0, 1}, {0, 6, 1}, {-6, 0, 1}};
    for (const auto& c : cases) {
        // Packs both offsets into one number for the failure message: {6, 0} shows as 600 and {0,
        // -5} as -5.
        SCOPED_TRACE(c.dx * 100 + c.dy);
        // A new window for each case, so the press point remembered from the case before cannot
        // influence the count.
        RoadFixture f;
        f.Add("a", FrameOf(0, 0, 200, 200));
        f.Press(50, 50, 1);
        f.Release(50, 50);
        // The event claims 2 clicks in every case; the window compares the point with the last
        // press at (50, 50) and decides whether to believe it.
        f.Press(50 + c.dx, 50 + c.dy, 2);
        EXPECT_EQ(f.log.back(), "a down " + std::to_string(c.clicks) + " 0");
        // The last press point moves along even when the count starts again, so a third click
        // would be measured from the second press.
        EXPECT_EQ(f.window->LastPressPoint().x, float(50 + c.dx));
    }
}

TEST(UIWindowEventsTest, DisabledElementGetsNothingButListenersDo)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    // The listener's frame is far from the press at (10, 10), so whatever it logs reached it
    // through its registration and not through the hit search.
    RoadElement* listener = f.Add("l", FrameOf(300, 200, 10, 10));
    f.window->AddGlobalListener(listener, kListenPresses | kListenReleases);
    a->SetEnabled(false);
    f.Press(10, 10);
    // A press on a disabled element leaves no pressed element, so the release that follows has no
    // receiver but the listener.
    EXPECT_EQ(f.window->PressedElement(), nullptr);
    f.Release(10, 10);
    EXPECT_EQ(f.log, (Log{"l global down", "l global up"}));
}

TEST(UIWindowEventsTest, PressedElementRemovedBeforeTheReleaseGetsNoMouseUp)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    f.Press(10, 10);
    // The element leaves its tree while it is the pressed one. The window has to drop its
    // reference here, or the release would still call MouseUp on it.
    f.root->RemoveChild(a);
    f.Release(10, 10);
    EXPECT_EQ(f.log, (Log{"a down 1 0"}));
    // RemoveChild hands the element back alive, so the test has to delete it.
    delete a;

    // One that leaves during its own MouseDown is forgotten at once.
    RoadElement* b = f.Add("b", FrameOf(0, 0, 100, 100));
    // RemoveChild runs inside b's own MouseDown, and control returns into b afterwards. So the
    // element may only be deleted once Press has returned.
    b->onDown = [&] { f.root->RemoveChild(b); };
    f.Press(10, 10);
    EXPECT_EQ(f.window->PressedElement(), nullptr);
    delete b;
}

TEST(UIWindowEventsTest, PressEndsEditingAndHandlersComeFirst)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    std::vector<std::string> done;
    // The editor is open when the press arrives. The press ends it as accepted with its text
    // unchanged, which the callback below records as "text+"; a cancelled edit would end in a
    // minus.
    f.window->StartEditing(
        FrameOf(0, 0, 10, 10), "text", nullptr,
        [&](PString text, bool accepted) {
            done.push_back(std::string(text.String()) + (accepted ? "+" : "-"));
        },
        nullptr, false, nullptr, false, 0);
    int32 handled = 0;
    a->SetMouseDownHandler([&](UIElement*, PPoint, int32, int32, int32) { handled++; });
    f.Press(10, 10);
    EXPECT_EQ(done, (std::vector<std::string>{"text+"}));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(f.log.empty()); // the handler took it instead of MouseDown
}

TEST(UIWindowEventsTest, AltFromTheKeyboardStateJoinsTheModifiers)
{
    // Reports only Alt as held and no lock as on, so the result does not depend on the real
    // keyboard of the machine that runs the test.
    struct AltHeld : UIKeyboardState {
        bool IsKeyDown(UIStateKey key) override { return key == UIStateKey::Alt; }
        bool IsLockOn(UIStateKey) override { return false; }
    } alt;
    // The state is not tied to one window, and alt lives on this function's stack. The previous
    // state therefore has to be put back before the test returns, or later tests would read a dead
    // object.
    UIKeyboardState* previous = SetKeyboardState(&alt);
    RoadFixture f;
    f.Add("a", FrameOf(0, 0, 100, 100));
    f.Press(10, 10, 1, kModifierShift);
    // The event itself brings only kModifierShift. The 5 holds two bits, so the second one comes
    // from the keyboard state.
    EXPECT_EQ(f.log.back(), "a down 1 5");
    SetKeyboardState(previous);
}

TEST(UIWindowEventsTest, HoverTransitsExitBeforeEntry)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    RoadElement* b = f.Add("b", FrameOf(200, 0, 100, 100));
    f.window->HandleMouseMove(10, 10, nullptr);
    f.window->HandleMouseMove(20, 10, nullptr);
    f.window->HandleMouseMove(20, 10, nullptr); // the same position: nothing
    f.window->HandleMouseMove(210, 10, nullptr);
    f.window->HandleMouseMove(150, 150, nullptr); // onto nothing
    // Five moves give five entries: the repeated position adds none, and the step from a to b adds
    // two, the exit first. The last move, onto empty ground, gives only b's exit.
    EXPECT_EQ(f.log, (Log{"a moved entered", "a moved inside", "a moved exited", "b moved entered",
                          "b moved exited"}));
    EXPECT_EQ(f.window->HoverElement(), nullptr);

    // A disabled element becomes the hover element without hearing of it.
    f.log.clear();
    b->SetEnabled(false);
    f.window->HandleMouseMove(210, 20, nullptr);
    EXPECT_EQ(f.window->HoverElement(), b);
    f.window->HandleMouseMove(10, 20, nullptr);
    // Being disabled silences only the entry: b logged nothing when the pointer came in, but it
    // still hears the exit when the pointer goes back to a.
    EXPECT_EQ(f.log, (Log{"b moved exited", "a moved entered"}));
    (void)a;
}

TEST(UIWindowEventsTest, LeavingWithAButtonHeldEndsThePress)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    // With flags 0 the listener is never found under the pointer, so its entries come from the
    // global calls alone.
    RoadElement* listener = f.Add("l", FrameOf(300, 200, 10, 10), 0);
    f.window->AddGlobalListener(listener, kListenMoves | kListenReleases);
    f.Press(10, 10);
    f.window->HandleMouseMove(-20, 10, nullptr); // outside, within 50 px
    EXPECT_EQ(f.window->PressedElement(), nullptr);
    f.Release(-20, 10);
    // The move out of the window ends the press, so a gets its MouseUp there, before the listener
    // hears of the move. The real release then finds no pressed element and reaches only the
    // listener.
    EXPECT_EQ(f.log, (Log{"a down 1 0", "a up", "l global moved", "l global up"}));
    f.log.clear();
    f.window->HandleMouseMove(-80, 10, nullptr); // far outside, no hover element: nothing
    EXPECT_TRUE(f.log.empty());
    (void)a;
}

TEST(UIWindowEventsTest, ThePointerLeavingTheWindowExitsTheHoverElement)
{
    // The element under the pointer hears it exited, its help goes, and the pointer coming
    // back to the very point it left from enters it again.
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    f.window->HandleMouseMove(10, 10, nullptr);
    f.window->NotePopUpHelpShown(0, PRect{}, PPoint{10, 10}, a);
    f.window->HandlePointerLeft(-1, 10);
    EXPECT_EQ(f.window->HoverElement(), nullptr);
    EXPECT_FALSE(f.window->IsPopUpHelpShown());
    f.window->HandlePointerLeft(-1, 10); // left already: nothing more
    // A move to an unchanged position is normally ignored. That this one enters a again shows that
    // leaving also clears the remembered position.
    f.window->HandleMouseMove(10, 10, nullptr);
    EXPECT_EQ(f.log, (Log{"a moved entered", "a moved exited", "a moved entered"}));
    EXPECT_EQ(f.window->HoverElement(), a);
}

TEST(UIWindowEventsTest, ShownHelpHidesWhenThePointerMovesAway)
{
    RoadFixture f;
    RoadElement* a = f.Add("a", FrameOf(0, 0, 100, 100));
    f.window->HandleMouseMove(10, 10, nullptr);
    // The help is noted as shown at the pointer's position, and the following move is judged by
    // its distance from there.
    f.window->NotePopUpHelpShown(0, PRect{}, PPoint{10, 10}, a);
    f.window->HandleMouseMove(40, 30, nullptr); // 30 px, 20 px: 36 px away
    EXPECT_FALSE(f.window->IsPopUpHelpShown());
    f.window->NotePopUpHelpShown(0, PRect{}, PPoint{40, 30}, a);
    // The distance counts from the new point (40, 30): 20 px on each axis. Together with the move
    // above this places the limit between 28 and 36 px.
    f.window->HandleMouseMove(60, 50, nullptr); // 28 px away
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
    // The press comes at the position the pointer already has, so it is the press itself and not a
    // movement that hides the help.
    f.Press(60, 50);
    EXPECT_FALSE(f.window->IsPopUpHelpShown());
}

// Catches the key messages the window posts to its looper.
struct KeyCatcher {
    // The fields are filled before the semaphore is released, and the test reads them only after
    // Acquire. That order is what makes the values complete when they are checked.
    static bool Catch(void* user, PMessage* message)
    {
        KeyCatcher* catcher = static_cast<KeyCatcher*>(user);
        catcher->key = message->GetInt32("key");
        catcher->character = message->GetInt32("char");
        catcher->modifiers = message->GetInt32("modifiers");
        catcher->mapped = message->FindString("mappedchar") != nullptr;
        catcher->caught.Release();
        return true;
    }
    int32 key = 0;
    int32 character = 0;
    int32 modifiers = 0;
    bool mapped = false;
    PSemaphore caught;
};

TEST(UIWindowEventsTest, KeyPressPostsTheKeyMessage)
{
    // Declared before the window because the window holds a plain pointer to it; it must be
    // destroyed after the window.
    KeyCatcher catcher;
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    // The handler is registered before Run, so no key message can be handled without it.
    window->AddHandler(kKeyMessage, &KeyCatcher::Catch, &catcher);
    window->Run();
    EXPECT_TRUE(window->HandleKeyDown('a', kModifierControl));
    catcher.caught.Acquire();
    // The key went in as 'a', which is 97, and arrives as 65, the code of the capital letter, both
    // as key and as character.
    EXPECT_EQ(catcher.key, 65);
    EXPECT_EQ(catcher.character, 65);
    EXPECT_EQ(catcher.modifiers, kModifierControl);
    EXPECT_TRUE(catcher.mapped);
    // Were the release to post a message, the next Acquire could return for that one and the key
    // check after it would see 65 instead of 0x1004.
    EXPECT_TRUE(window->HandleKeyUp('a', 0)); // releases post nothing
    EXPECT_TRUE(window->HandleKeyDown(0x40000005, 0));
    catcher.caught.Acquire();
    // The message does not carry the code that was handed in: 0x40000005 arrives as 0x1004.
    EXPECT_EQ(catcher.key, 0x1004);
}

TEST(UIWindowEventsTest, ModifierKeysRunTheHoverRoadAgain)
{
    RoadFixture f;
    f.Add("a", FrameOf(0, 0, 100, 100));
    f.window->HandleKeyDown(0x400000A1, 0); // no pointer position yet: nothing
    f.window->HandleMouseMove(10, 10, nullptr);
    f.log.clear();
    f.window->HandleKeyDown(0x400000A1, 0);
    f.window->HandleKeyUp(0x400000A1, 0);
    // The pointer has not moved, yet the key press and the key release each give a an "inside".
    // This road does not stop at the check for an unchanged position as a plain move does.
    EXPECT_EQ(f.log, (Log{"a moved inside", "a moved inside"}));
}

} // namespace
