// HarmonyTestSupport.h — what the harmony control tests share: small chord and scale
// databases made from record text and published as the process-wide ones, chords and scales
// taken from them, a scripted window driven through its event road (presses and releases,
// moves), the offscreen kit for the wheel's road, and lookups into the open panels.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KitFixture.h"
#include "WidgetTestSupport.h"
#include "database/ChordDB.h"
#include "database/ScaleDB.h"
#include "editor/harmony/UIChordController2.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "tests/database/DatabaseTestSupport.h"
#include "ui/core/UIKeyboard.h"
#include "ui/widgets/UIButton.h"

// The chord types and scales most tests read; a test that needs other records passes its own.
extern const char* const kTestChordRecords;
extern const char* const kTestScaleRecords;

// Both databases, loaded from the record lines and published until the fixture ends. The
// music preferences go back to their defaults at the end too.
struct HarmonyRecords {
    explicit HarmonyRecords(const char* chordLines = kTestChordRecords,
                            const char* scaleLines = kTestScaleRecords);
    ~HarmonyRecords();

    dbtest::TempFolder folder;
    ChordDB chords;
    ScaleDB scales;
};

// A database scale on a root, and a database chord type on a root, notes resolved in
// `scale` (may be null). Test failures when the records lack them.
Scale DatabaseScale(const char* name, int32 root);
BasicChord DatabaseChord(const char* type, int32 root, const Scale* scale);
std::vector<int32> IntervalsOf(const BasicChord& chord);

// The scripted window (900 x 400) over the records, pressed through HandleMouseButton.
struct HarmonyWindow : HarmonyRecords, WidgetWindowFixture {
    explicit HarmonyWindow(const char* chordLines = kTestChordRecords,
                           const char* scaleLines = kTestScaleRecords);
    // Adds the element to the root at the frame.
    template <typename T> T* Place(T* element, const PRect& frame)
    {
        AddToRoot(element);
        element->SetFrame(frame);
        return element;
    }
    // A press and its release at the point.
    void Click(PPoint point, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0);
    void Hover(PPoint point);
    // The element of the top layer; null without layers.
    UIElement* TopPanel() const;
    int32 CountLayers() const { return window->CountLayers(); }
};

// A chord controller (options 0x10 unless given) at kFrame, placed in C major (external
// scale), showing C major, with its four reports counted.
struct ChordWindow : HarmonyWindow {
    static constexpr PRect kFrame{20, 20, 260, 40};
    explicit ChordWindow(uint32 options = 0x10, const char* chordLines = kTestChordRecords);
    void Show(const BasicChord& chord);
    // A click on the root or the name; the panel it opened (null: none).
    UIElement* OpenRootSelector();
    UIElement* OpenChordSelector();
    // Clicks the button with the label in the uppermost layer that has one; false when none
    // has.
    bool ClickButton(const char* label, int32 modifiers = 0);

    struct Outside {
        PPoint point;
        int32 modifiers;
    };
    Scale scale;
    UIChordController2* controller;
    int32 changes = 0;
    int32 others = 0;
    int32 doubles = 0;
    std::vector<Outside> outside;
};

// Every button of a tree in depth-first order, and the first one with the label.
std::vector<UIButton*> ButtonsOf(UIElement* tree);
UIButton* FindButton(UIElement* tree, const char* label);
// The first element of that type in a tree, depth first.
template <typename T> T* FindElement(UIElement* tree)
{
    if (tree == nullptr)
        return nullptr;
    if (auto* found = dynamic_cast<T*>(tree))
        return found;
    for (int32 i = 0; i < tree->CountChildren(); i++) {
        if (T* found = FindElement<T>(tree->ChildAt(i)))
            return found;
    }
    return nullptr;
}
PPoint Middle(const PRect& rect);

// The offscreen kit with one platform window (600 x 200): events injected into the kit take
// the whole road (the kit window, then the window base). Elements are added under the lock.
struct KitRoad : HarmonyRecords {
    KitRoad();
    ~KitRoad();
    template <typename T> T* Place(T* element, const PRect& frame)
    {
        window->LockWindow();
        window->RootElement()->AddChild(element);
        element->SetFrame(frame);
        window->UnlockWindow();
        return element;
    }
    // One wheel step at the point (positive dy up), served before it returns: a second step
    // over a marker in the window's corner follows it, and the road serves events in order.
    void Wheel(PPoint point, float dy);

    KitFixture kit;
    UIPlatformWindow* window = nullptr;

private:
    struct Marker;
    Marker* fMarker = nullptr; // the window's
};

// While it lives, every pop-up menu answers the entry with this text at its top level (none
// when there is no such entry) and notes the texts it offered.
struct MenuChoice {
    explicit MenuChoice(const char* text);
    ~MenuChoice();
    std::string chosen;
    std::vector<std::string> offered;
    int32 shown = 0;
};

// A keyboard state with the keys a test holds; registered while it lives.
class HeldKeys : public UIKeyboardState {
public:
    explicit HeldKeys(int32 modifiers);
    ~HeldKeys() override;
    bool IsKeyDown(UIStateKey key) override;
    bool IsLockOn(UIStateKey lock) override { return false; }

private:
    int32 fModifiers;
    UIKeyboardState* fPrevious;
};
