// The editor in a real X11 window under Xvfb, as a workstation shows it: the plug-in's view
// embeds the editor window into the host's window; a key pressed on the server (through its
// test extension) reaches the document through the shortcut registry (Ctrl with the arrows
// moves the selection by semitones), pointer clicks on the main screen's toolbar undo an edit
// and start the preview, clicks on an option tab's pop-over show the rows a check box shows
// whole, and the pointer leaving the editor, also while a menu holds it, takes the hover drawn
// under it along.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/options/OptionTabs.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "framework/PApplication.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/plugin/ContextTestViews.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/PreferenceCollectionItem.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIMenuTracker.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UITabGroup.h"
#include "ui/widgets/UIUniversalController.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/editor/app/EmbeddedEditorFixture.h" // includes X11 too: after the rest

using editor_test::WaitFor;

namespace {

Window ParentOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent;
}

// The menu windows on the screen: shown top-level windows outside the window manager.
std::vector<Window> MenuWindows(Display* display)
{
    const std::vector<unsigned long> shown = ShownMenuWindows(display);
    return std::vector<Window>(shown.begin(), shown.end());
}

// The first shown single-choice menu field under `element` with a marked item and another
// plain item to choose.
UIMenuField* SingleChoiceField(UIElement* element, PRect shown)
{
    if (element == nullptr || element->IsHidden())
        return nullptr;
    // Only what shows: inside every parent (a list's rows scroll out of it).
    const PRect& frame = element->Frame();
    shown = PRect{std::max(shown.left, frame.left), std::max(shown.top, frame.top),
                  std::min(shown.right, frame.right), std::min(shown.bottom, frame.bottom)};
    if (shown.Width() < 1 || shown.Height() < 1)
        return nullptr;
    if (auto* field = dynamic_cast<UIMenuField*>(element)) {
        UIPopUp* popUp = field->GetPopUp();
        if ((field->MenuFlags() & 3) == 3 && popUp != nullptr &&
            popUp->FindMarkedItem() != nullptr && popUp->CountItems() >= 2 &&
            shown.Width() == frame.Width() && shown.Height() == frame.Height())
            return field;
    }
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (UIMenuField* found = SingleChoiceField(element->ChildAt(i), shown))
            return found;
    return nullptr;
}

// The first shown button under `element` whose pop-up help is `help`.
UIButton* ShownButtonWithHelp(UIElement* element, const char* help)
{
    if (element == nullptr || element->IsHidden() || element->Frame().Width() < 1)
        return nullptr;
    if (auto* button = dynamic_cast<UIButton*>(element);
        button != nullptr && std::string(button->PopUpHelp().String()) == help)
        return button;
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (UIButton* found = ShownButtonWithHelp(element->ChildAt(i), help))
            return found;
    return nullptr;
}

// The first check box under `element`, in tree order.
UICheckBox* FirstCheckBox(UIElement* element)
{
    if (auto* box = dynamic_cast<UICheckBox*>(element))
        return box;
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (UICheckBox* found = FirstCheckBox(element->ChildAt(i)))
            return found;
    return nullptr;
}

// The two offset rows of a group of the pitch offset pop-over, up first.
UIUniversalControllerBase* OffsetRowOf(UIElement* group, int32 row)
{
    auto* labelled = dynamic_cast<UILabelGroup*>(group->ChildAt(row));
    return labelled != nullptr ? dynamic_cast<UIUniversalControllerBase*>(labelled->Control())
                               : nullptr;
}

// Whether both rows of `group` show their buttons inside their row.
bool RowsWhole(UIElement* group)
{
    for (int32 row = 0; row < 2; row++) {
        UIUniversalControllerBase* buttons = OffsetRowOf(group, row);
        if (buttons == nullptr || buttons->ShownControl() != UIUniversalControllerBase::kShownGroup)
            return false;
        const PRect inner = buttons->Group()->Frame();
        const PRect outer = buttons->Frame();
        if (inner.left < outer.left || inner.right > outer.right ||
            inner.Width() < buttons->Group()->PreferredWidth() - 1)
            return false;
    }
    return true;
}

// How many pixels of the window's row `y` between `left` and `right` are near `color`.
int32 PixelsNear(Display* display, Window window, int32 y, int32 left, int32 right, uint32 color)
{
    XImage* image =
        XGetImage(display, window, left, y, unsigned(right - left), 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    int32 count = 0;
    for (int32 x = 0; x < right - left; x++) {
        const uint32 pixel = uint32(XGetPixel(image, x, 0));
        bool near = true;
        for (int32 shift : {0, 8, 16})
            near = near &&
                   std::abs(int32((pixel >> shift) & 0xFF) - int32((color >> shift) & 0xFF)) < 24;
        count += near ? 1 : 0;
    }
    XDestroyImage(image);
    return count;
}

constexpr int32 kEditorWidth = 1200; // the editor's frame in the host's window
constexpr int32 kEditorHeight = 600;

void PressWithControl(Display* display, KeySym key)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

// The plug-in object's parts as its construction makes them, with its view embedded in a
// host window of the test display, shown.
class EmbeddedEditor : public EmbeddedEditorParts {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        OpenHostWindow(620);
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeUnit("/tmp/kestrova-x11-editor-XXXXXX", nullptr);
        if (HasFatalFailure())
            return;
        application->Run();
        unit->SetFrame(EditorFrame{1200, 600, 0, 0}); // the plug-in's default size
        view =
            std::make_unique<KestrovaPluginView>(application.get(), unit, 600, 300, 10000, 10000);
        view->UseOwnEventThread(true); // no host run loop: the kit serves the window
        ASSERT_TRUE(view->OpenEditor(uintptr_t(host), false));
        ASSERT_TRUE(view->HasUnitEditor());
        document = unit->Document();
        ASSERT_NE(document, nullptr);
        native = Window(view->Window()->GetNativeHandle());
        ASSERT_NE(native, 0u);
        ASSERT_TRUE(WaitFor([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display, native, &attributes) != 0 &&
                   attributes.map_state == IsViewable;
        }));
    }
    void TearDown() override
    {
        if (view != nullptr) {
            view->CloseEditor();
            view->UseOwnEventThread(false);
            EXPECT_TRUE(unit->IsDetached());
            view.reset();
        }
        ReleaseParts();
    }

    // Runs `work` on the document under the window lock; false when the lock was refused.
    bool Locked(const std::function<void()>& work)
    {
        if (!Editor()->LockWindow())
            return false;
        work();
        Editor()->UnlockWindow();
        return true;
    }
    // A click of the primary button at the middle of the element, through the server.
    void Click(const UIElement* element)
    {
        PRect frame;
        Locked([&] { frame = element->Frame(); });
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, native, DefaultRootWindow(display),
                              int((frame.left + frame.right) / 2),
                              int((frame.top + frame.bottom) / 2), &x, &y, &child);
        ClickOnScreen(x, y);
    }
    // The screen point of the window's point (x, y).
    void OnScreen(float x, float y, int* screenX, int* screenY)
    {
        Window child = 0;
        XTranslateCoordinates(display, native, DefaultRootWindow(display), int(x), int(y), screenX,
                              screenY, &child);
    }
    // The pointer moved to the window's point (x, y) through the server.
    void PointTo(float x, float y)
    {
        int screenX = 0, screenY = 0;
        OnScreen(x, y, &screenX, &screenY);
        XTestFakeMotionEvent(display, -1, screenX, screenY, CurrentTime);
        XFlush(display);
    }
    // The pointer moved off the editor into the host's window around it.
    void PointIntoTheHost() { PointTo(float(kEditorWidth + 10), float(kEditorHeight + 10)); }
    // The window's pixels in `rect`, as the server shows them.
    std::vector<uint32> Pixels(const PRect& rect)
    {
        std::vector<uint32> pixels;
        const int32 width = int32(rect.Width()), height = int32(rect.Height());
        XImage* image = XGetImage(display, native, int32(rect.left), int32(rect.top),
                                  unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int32 y = 0; y < height; y++)
            for (int32 x = 0; x < width; x++)
                pixels.push_back(uint32(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return pixels;
    }
    // The pixels of `rect` once two reads in a row agree (a fade has ended).
    std::vector<uint32> SettledPixels(const PRect& rect)
    {
        std::vector<uint32> last = Pixels(rect);
        WaitFor([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::vector<uint32> now = Pixels(rect);
            const bool same = now == last;
            last = std::move(now);
            return same;
        });
        return last;
    }

    void ClickOnScreen(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }

    KestrovaContext* document = nullptr;
};

using KestrovaEditorX11Test = EmbeddedEditor;

} // namespace

TEST_F(KestrovaEditorX11Test, TheEmbeddedEditorTakesKeysFromTheServer)
{
    // Embedded: the editor window is a child of the host's.
    EXPECT_EQ(ParentOf(display, native), host);

    // Two steps (a commit that changes nothing is none), then Ctrl+Z on the server: one
    // step back.
    int32 before = 0;
    ASSERT_TRUE(Locked([&] {
        PhraseNoteList notes;
        notes.Clear(1024);
        document->SetPhrase(notes);
        document->CommitToHistory();
        document->Phrase()->workingNotes.length = 2048;
        document->CommitToHistory();
        before = document->History().Index();
    }));
    XSetInputFocus(display, native, RevertToParent, CurrentTime);
    XSync(display, False);
    PressWithControl(display, XK_z);
    EXPECT_TRUE(WaitFor([&] {
        bool undone = false;
        return Locked([&] { undone = document->History().Index() == before - 1; }) && undone;
    }));
}

TEST_F(KestrovaEditorX11Test, CtrlWithTheArrowsMovesTheSelectionChromatically)
{
    // A C, selected with Ctrl+A on the server; then Ctrl with the arrows: Up and Down by a
    // semitone (the move reads Ctrl), Right and Left by the snap as the bare arrows move.
    ASSERT_TRUE(Locked([&] {
        document->SetPhrase(NoteListOf(1024, {FixedPitchNote(256, 128, 60)}));
        document->CommitToHistory();
    }));
    XSetInputFocus(display, native, RevertToParent, CurrentTime);
    XSync(display, False);
    PressWithControl(display, XK_a);
    ASSERT_TRUE(WaitFor([&] {
        bool selected = false;
        Locked([&] { selected = document->Phrase()->workingNotes.events[0].IsSelected(); });
        return selected;
    }));
    const auto note = [&] {
        PhraseNoteEvent seen;
        Locked([&] { seen = document->Phrase()->workingNotes.events[0]; });
        return seen;
    };
    const auto noteBecomes = [&](int32 position, int32 pitch) {
        return WaitFor([&] {
            const PhraseNoteEvent seen = note();
            return seen.position == position && seen.pitch == pitch;
        });
    };
    PressWithControl(display, XK_Up);
    EXPECT_TRUE(noteBecomes(256, 61)) << note().pitch;
    PressWithControl(display, XK_Up);
    EXPECT_TRUE(noteBecomes(256, 62)) << note().pitch;
    PressWithControl(display, XK_Down);
    EXPECT_TRUE(noteBecomes(256, 61)) << note().pitch;
    PressWithControl(display, XK_Right);
    ASSERT_TRUE(WaitFor([&] { return note().position > 256; })) << note().position;
    const int32 snap = note().position - 256;
    PressWithControl(display, XK_Left);
    EXPECT_TRUE(noteBecomes(256, 61)) << note().position;

    int32 setting = 0;
    Locked([&] { setting = document->me_snap; });
    EXPECT_EQ(snap, setting);
}

TEST_F(KestrovaEditorX11Test, TheChromaticBoxShowsBothSemitoneRowsWhole)
{
    // The Melody tab, the pitch offset pop-over beside "Randomize pitches", its
    // "Chromatic transposition" box ticked, all clicked through the server: both semitone
    // rows show their twelve buttons, the up row (the widest) as wide as the down row, drawn:
    // +1 and +2 are chosen in both, and cover as many pixels in each.
    KestrovaMainScreen* screen = Editor()->MainScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(Locked([&] { document->Options().pitch_offset_chromatic = 0; }));
    int32 melody = -1;
    for (int32 i = 0; i < kOptionTabCount; i++)
        if (std::string(kOptionTabs[i].caption) == "[m]Melody[/m]")
            melody = i;
    ASSERT_GE(melody, 0);
    Click(screen->TabButton(melody));
    UIButton* more = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] {
            more = ShownButtonWithHelp(Editor()->GetWindow()->RootElement(),
                                       "More pitch offset settings");
        });
        return more != nullptr;
    }));
    Click(more);
    UIElement* panel = nullptr;
    UICheckBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] {
            UIWindowBase* window = Editor()->GetWindow();
            for (int32 i = 0; i < window->CountLayers(); i++) {
                UIElement* element = window->LayerAt(i)->element;
                if (element != nullptr && FindNamedElement(element, "semitones") != nullptr)
                    panel = element;
            }
            if (panel != nullptr)
                box = FirstCheckBox(panel);
        });
        return box != nullptr;
    }));
    Click(box);
    UIElement* semitones = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        bool whole = false;
        Locked([&] {
            semitones = FindNamedElement(panel, "semitones");
            whole = semitones != nullptr && !semitones->IsHidden() && RowsWhole(semitones);
        });
        return whole;
    })) << "a semitone row is collapsed";

    // The chosen buttons' colour, inside the down row's first button; then the same line
    // through each row.
    PRect up, down, first;
    ASSERT_TRUE(Locked([&] {
        up = OffsetRowOf(semitones, 0)->Frame();
        down = OffsetRowOf(semitones, 1)->Frame();
        first = OffsetRowOf(semitones, 1)->Group()->ChildAt(0)->Frame();
    }));
    const auto covered = [&](const PRect& row, uint32 color) {
        return PixelsNear(display, native, int32(row.top) + 3, int32(row.left), int32(row.right),
                          color);
    };
    int32 upCount = 0, downCount = 0;
    EXPECT_TRUE(WaitFor([&] {
        XImage* sample = XGetImage(display, native, int32(first.left) + 3, int32(first.top) + 3, 1,
                                   1, AllPlanes, ZPixmap);
        if (sample == nullptr)
            return false;
        const uint32 chosen = uint32(XGetPixel(sample, 0, 0));
        XDestroyImage(sample);
        upCount = covered(up, chosen);
        downCount = covered(down, chosen);
        return downCount > 20 && upCount * 10 >= downCount * 8 && downCount * 10 >= upCount * 8;
    })) << "chosen pixels: up row "
        << upCount << ", down row " << downCount;
}

TEST_F(KestrovaEditorX11Test, TheToolbarUndoesAnEditAndStartsThePreview)
{
    KestrovaMainScreen* screen = Editor()->MainScreen();
    ASSERT_NE(screen, nullptr);
    KestrovaToolbar& toolbar = screen->Toolbar();
    // Laid out at the window's size, the whole toolbar shows.
    ASSERT_TRUE(WaitFor([&] {
        bool inside = false;
        Locked([&] {
            const float width = view->Window()->Bounds().Width();
            inside = width == 1200 && toolbar.redo->Frame().right <= width;
        });
        return inside;
    }));

    // A phrase, then an edit of it committed as an operation commits it.
    ASSERT_TRUE(Locked([&] {
        document->SetPhrase(NoteListOf(1024, {FixedPitchNote(0, 256, 60)}));
        document->Phrase()->workingNotes.events[0].position = 512;
        document->FinishOperation();
        document->CommitToHistory();
    }));
    bool enabled = false;
    ASSERT_TRUE(Locked([&] { enabled = toolbar.undo->IsEnabled(); }));
    ASSERT_TRUE(enabled);

    Click(toolbar.undo);
    EXPECT_TRUE(WaitFor([&] {
        int32 position = -1;
        Locked([&] { position = document->Phrase()->workingNotes.events[0].position; });
        return position == 0;
    }));

    Click(toolbar.preview);
    EXPECT_TRUE(WaitFor([&] {
        bool previewing = false;
        Locked([&] { previewing = document->IsPreviewing(); });
        return previewing;
    }));
}

TEST_F(KestrovaEditorX11Test, ThePointerLeavingTheEditorTakesTheButtonsHoverWithIt)
{
    // The pointer over the toolbar's Play button draws its hover circle; the pointer gone into
    // the host's window, the circle goes and the button looks as it did before.
    KestrovaToolbar& toolbar = Editor()->MainScreen()->Toolbar();
    PRect play;
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] { play = toolbar.preview->Frame(); });
        return play.Width() >= 8 && play.right <= kEditorWidth;
    }));
    PointIntoTheHost();
    const std::vector<uint32> plain = SettledPixels(play);
    PointTo((play.left + play.right) / 2, (play.top + play.bottom) / 2);
    bool hovered = false;
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] { hovered = toolbar.preview->IsHovered(); });
        return hovered && Pixels(play) != plain;
    })) << "the hover does not show";
    PointIntoTheHost();
    EXPECT_TRUE(WaitFor([&] {
        Locked([&] { hovered = toolbar.preview->IsHovered(); });
        return !hovered && Pixels(play) == plain;
    })) << (hovered ? "still hovered" : "the hover circle is still drawn");
}

TEST_F(KestrovaEditorX11Test, TheRollsMenuClosedOutsideTheEditorTakesTheHoverMarkerWithIt)
{
    // The pointer over an empty spot of the roll draws the hover marker; a right-click opens
    // the roll's menu, the pointer leaves the editor while the menu holds it and a click in
    // the host's window closes the menu: the marker goes, where no move of the pointer over
    // the editor will come to take it.
    PhraseEditorElement2* roll = Editor()->MainScreen()->PhraseEditor();
    ASSERT_NE(roll, nullptr);
    ASSERT_TRUE(Locked([&] { document->SetPhrase(NoteListOf(1024, {})); }));
    PRect frame; // the part of the roll its view shows
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] {
            const PRect& shown = Editor()->MainScreen()->TimelineView()->Frame();
            const PRect& all = roll->Frame();
            frame = PRect{std::max(shown.left, all.left), std::max(shown.top, all.top),
                          std::min(shown.right, all.right), std::min(shown.bottom, all.bottom)};
        });
        return frame.Width() >= 200 && frame.Height() >= 100;
    })) << frame.left
        << "," << frame.top << " " << frame.Width() << "x" << frame.Height();
    // Where the marker stands at one spot, and that place unmarked while it stands at another.
    const PPoint spot{frame.left + frame.Width() * 0.6f, (frame.top + frame.bottom) / 2};
    const PPoint elsewhere{frame.left + frame.Width() * 0.3f, frame.top + frame.Height() / 4};
    PRect marker, there;
    const auto markerMovesOff = [&](const PPoint& to, const PRect& from) {
        PointTo(to.x - 1, to.y); // a move in enters the roll, the next one hovers
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        PointTo(to.x, to.y);
        return WaitFor([&] {
            Locked([&] { marker = roll->HoverMarker(); });
            return marker.Width() >= 1 && marker.Differs(from);
        });
    };
    ASSERT_TRUE(markerMovesOff(spot, PRect{}))
        << "no hover marker at " << spot.x << "," << spot.y << " in " << frame.left << ","
        << frame.top << " " << frame.Width() << "x" << frame.Height();
    there = marker;
    const PRect around{there.left - 1, there.top - 1, there.right + 1, there.bottom + 1};
    ASSERT_TRUE(markerMovesOff(elsewhere, there));
    const std::vector<uint32> plain = SettledPixels(around);
    PointTo(spot.x, spot.y);
    ASSERT_TRUE(WaitFor([&] {
        Locked([&] { marker = roll->HoverMarker(); });
        return !marker.Differs(there) && Pixels(around) != plain;
    })) << "the marker does not show";

    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(WaitFor([&] { return !MenuWindows(display).empty(); })) << "no menu";
    PointIntoTheHost();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(WaitFor([&] {
        Locked([&] { marker = roll->HoverMarker(); });
        return marker.Width() < 1 && Pixels(around) == plain;
    })) << (marker.Width() >= 1 ? "the marker stays" : "the marker is still drawn");
    // Listed only now: a menu window that goes while it is listed is an X error.
    EXPECT_TRUE(MenuWindows(display).empty()) << "the menu stays";
}

TEST_F(KestrovaEditorX11Test, TheHostDestroysItsWindowBeforeTheEditorCloses)
{
    // A host that destroys its window first and then removes the view: what the editor still
    // draws, and what its close asks of a window that is gone, are X errors, which must not
    // end the host (the test has no error handler of its own). It opens again in a new one.
    XDestroyWindow(display, host);
    XSync(display, False);
    host = 0;
    view->Window()->InvalidateAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // frames go on meanwhile
    view->CloseEditor();
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1220, 620, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    ASSERT_TRUE(view->OpenEditor(uintptr_t(host), false));
    native = Window(view->Window()->GetNativeHandle());
    EXPECT_EQ(ParentOf(display, native), host);
}

TEST_F(KestrovaEditorX11Test, AlwaysOnTopIsAskedForTheHostsWindow)
{
    // A window manager's part played by the test: SubstructureRedirect on the root, where
    // the _NET_WM_STATE requests for top-level windows go.
    const Window root = DefaultRootWindow(display);
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    XSelectInput(display, root, SubstructureRedirectMask);
    XSync(display, False);
    const auto nextRequest = [&](long* action) {
        return WaitFor([&] {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == state &&
                    event.xclient.window == host && Atom(event.xclient.data.l[1]) == above) {
                    *action = event.xclient.data.l[0];
                    return true;
                }
            }
            return false;
        });
    };
    PreferenceCollectionItem* item = Editor()->PreferenceItems().ItemAt(2);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->label, "Plug-in window is always on top:");
    // As the Settings row does: the value, then its change.
    for (const int32 value : {1, 0}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(Locked([&] { Editor()->plugin_window_always_on_top = value; }));
        item->changeCallback(value);
        long action = -1;
        ASSERT_TRUE(nextRequest(&action));
        EXPECT_EQ(action, value); // 1 adds the state, 0 removes it
    }
    // Stored as on, the next open asks for it again.
    ASSERT_TRUE(Locked([&] { Editor()->plugin_window_always_on_top = 1; }));
    view->CloseEditor();
    ASSERT_TRUE(view->OpenEditor(uintptr_t(host), false));
    long action = -1;
    EXPECT_TRUE(nextRequest(&action));
    EXPECT_EQ(action, 1);
    XSelectInput(display, root, NoEventMask);
    XSync(display, False);
}

TEST_F(KestrovaEditorX11Test, APlainClickOpensAMenuFieldsMenuAndAClickOnAnItemChoosesIt)
{
    // The Support page's update interval ("Weekly", "Never", ...): a single choice.
    UIMenuField* field = nullptr;
    UIMenuItem* before = nullptr;
    ASSERT_TRUE(Locked([&] {
        Editor()->MainTabs()->SelectTab(2);
        const PRect bounds = view->Window()->Bounds();
        view->Window()->RootElement()->LayoutNow(bounds.Width(), bounds.Height());
        view->Window()->InvalidateAll();
        field = SingleChoiceField(view->Window()->RootElement(), bounds);
        if (field != nullptr)
            before = field->GetPopUp()->FindMarkedItem();
    }));
    ASSERT_NE(field, nullptr) << "the Support page shows no single-choice menu field";
    ASSERT_TRUE(MenuWindows(display).empty());

    // Pressed and released at once without a move on the field's button box (beside its
    // caption): the menu opens and stays open, and the field keeps its value.
    PRect box;
    ASSERT_TRUE(Locked([&] {
        const PRect& f = field->Frame();
        const float width =
            field->frameWidth > 0 ? field->frameWidth : f.Width() - field->leftInset;
        const float height =
            field->frameHeight > 0 ? field->frameHeight : f.Height() - field->topInset;
        box = PRect{f.left + field->leftInset, f.top + field->topInset,
                    f.left + field->leftInset + width, f.top + field->topInset + height};
    }));
    int boxX = 0, boxY = 0;
    Window child = 0;
    XTranslateCoordinates(display, native, DefaultRootWindow(display),
                          int((box.left + box.right) / 2), int((box.top + box.bottom) / 2), &boxX,
                          &boxY, &child);
    ClickOnScreen(boxX, boxY);
    ASSERT_TRUE(WaitFor([&] { return MenuWindows(display).size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const std::vector<Window> shown = MenuWindows(display);
    ASSERT_EQ(shown.size(), 1u) << "the click closed the menu";
    UIMenuItem* marked = nullptr;
    ASSERT_TRUE(Locked([&] { marked = field->GetPopUp()->FindMarkedItem(); }));
    EXPECT_EQ(marked, before);

    // A click on another item of the menu chooses it.
    int targetPosition = -1;
    UIMenuItem* target = nullptr;
    UIMenuLayout layout;
    ASSERT_TRUE(Locked([&] {
        UIPopUp* popUp = field->GetPopUp();
        const UINativeMenu* menu = popUp->Menu();
        layout = UIMenuLayout::Make(*menu);
        for (int32 i = 0; i < menu->CountItems() && target == nullptr; i++) {
            UIMenuItem* item = popUp->FindItemByID(menu->IDAt(i));
            if (item != nullptr && item != before && item->Submenu() == nullptr &&
                layout.rows[size_t(i)].Selectable()) {
                target = item;
                targetPosition = i;
            }
        }
    }));
    ASSERT_NE(target, nullptr);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, shown[0], &attributes), 0);
    EXPECT_EQ(attributes.width, layout.width);
    const PRect& row = layout.rows[size_t(targetPosition)].rect;
    ASSERT_LE(row.bottom, float(attributes.height)) << "the item lies outside the menu's window";
    ClickOnScreen(attributes.x + int(row.left) + 20,
                  attributes.y + int((row.top + row.bottom) / 2));
    EXPECT_TRUE(WaitFor([&] {
        UIMenuItem* now = nullptr;
        Locked([&] { now = field->GetPopUp()->FindMarkedItem(); });
        return now == target;
    }));
    EXPECT_TRUE(WaitFor([&] { return MenuWindows(display).empty(); }));
}
