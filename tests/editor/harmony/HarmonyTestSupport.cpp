/*
 * Builds the surroundings in which the harmony tests run: chord and scale records go from text
 * through temporary files into databases that are then published process-wide, and the lookup
 * helpers copy chords and scales back out of them. On top of that, the window helpers turn points
 * into press, release, move and wheel events and search the open layers for the panels and buttons
 * that result. Databases, menu tracker and keyboard state are process-wide hooks, set in
 * constructors and taken back in destructors, so each helper must outlive the code that relies on
 * it.
 */
#include "HarmonyTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "database/DatabaseItem.h"
#include "music/MusicPreferences.h"
#include "platform/window/WindowBackend.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UINativeMenu.h"

// Notes are semitones above the root, so 0,4,7 on C gives C, E and G. They may pass the octave: 13
// is a flat ninth, 14 a ninth.
const char* const kTestChordRecords = R"(# chords of the harmony tests
name="Major"; shortname=",M,Maj"; notes=0,4,7;
name="Minor"; shortname="m,min"; notes=0,3,7;
name="5th"; shortname="5"; notes=0,7;
name="Diminished"; shortname="dim"; notes=0,3,6;
name="Augmented"; shortname="aug,+"; notes=0,4,8;
name="Flat 5th"; shortname="-5,Mb5"; notes=0,4,6;
name="Sus 4"; shortname="sus4"; notes=0,5,7;
name="Major 6th"; shortname="6,M6"; notes=0,4,7,9;
name="Minor 6th"; shortname="m6"; notes=0,3,7,9;
name="Dominant 7th"; shortname="7"; notes=0,4,7,10;
name="Major 7th"; shortname="maj7,M7"; notes=0,4,7,11;
name="Minor 7th"; shortname="m7"; notes=0,3,7,10;
name="Minor Major 7th"; shortname="mMaj7"; notes=0,3,7,11;
name="Half Diminished 7th"; shortname="m7b5"; notes=0,3,6,10;
name="Dominant 7th b9"; shortname="7b9"; notes=0,4,7,10,13;
name="Add 9"; shortname="add9"; notes=0,4,7,14;
)";

// ChordWindow looks up "Major" here and in the chord records, so records passed in its place need
// that name too.
const char* const kTestScaleRecords = R"(# scales of the harmony tests
name="Major"; notes=0,2,4,5,7,9,11;
name="Minor"; notes=0,2,3,5,7,8,10;
name="Harmonic Minor"; notes=0,2,3,5,7,8,11;
name="Harmonic Major"; notes=0,2,4,5,7,8,11;
name="Melodic Minor"; notes=0,2,3,5,7,9,11;
name="Dorian"; notes=0,2,3,5,7,9,10;
)";

HarmonyRecords::HarmonyRecords(const char* chordLines, const char* scaleLines)
{
    const std::string chordPath = folder / "Test.qvCHRD";
    const std::string scalePath = folder / "Test.qvSCAL";
    dbtest::WriteFile(chordPath, chordLines);
    dbtest::WriteFile(scalePath, scaleLines);
    // A failed load is recorded without stopping the constructor; the databases are published all
    // the same, and later lookups then fail by name.
    EXPECT_EQ(chords.LoadMultiRecordFile(nullptr, chordPath.c_str(), ChordDB::kLoadFlags), 0);
    EXPECT_EQ(scales.LoadMultiRecordFile(nullptr, scalePath.c_str(), ScaleDB::kStartupLoadFlags),
              0);
    RegisterChordDB(&chords);
    SetScaleDB(&scales);
    RegisterScaleLookup();
}

HarmonyRecords::~HarmonyRecords()
{
    // The published pointers lead to this object's members, so they are withdrawn here, before the
    // members are destroyed.
    SetScaleDB(nullptr);
    RegisterChordDB(nullptr);
    ResetMusicPreferences();
}

Scale DatabaseScale(const char* name, int32 root)
{
    // Works on a copy, so the root set below never reaches the database's own record. An unknown
    // name, or no published database, records a failure and returns a default scale on that root.
    Scale scale;
    const Scale* found = GetScaleDB() != nullptr ? GetScaleDB()->FindScale(name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    if (found != nullptr)
        scale = *found;
    scale.root = int16(root);
    // Comes after the root is set, so the table is made for the new root and not the record's.
    scale.UpdateDegreeTable();
    return scale;
}

BasicChord DatabaseChord(const char* type, int32 root, const Scale* scale)
{
    BasicChord chord;
    const BasicChord* found =
        GetChordDB() != nullptr ? ChordDB::ChordOf(GetChordDB()->FindItem(type)) : nullptr;
    EXPECT_NE(found, nullptr) << type;
    if (found != nullptr)
        chord = *found;
    chord.fRoot = int16(root);
    // Needs the final root, hence the last step.
    chord.ResolveNotes(scale);
    return chord;
}

std::vector<int32> IntervalsOf(const BasicChord& chord)
{
    return std::vector<int32>(chord.fNotes, chord.fNotes + chord.fNoteCount);
}

// ---- the scripted window ----

HarmonyWindow::HarmonyWindow(const char* chordLines, const char* scaleLines)
    : HarmonyRecords(chordLines, scaleLines), WidgetWindowFixture(900, 400)
{
}

void HarmonyWindow::Click(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    // Coordinates are cut to whole pixels. Buttons, click count and modifiers travel with the
    // press alone; the release carries no buttons, no modifiers and -1 for its clicks.
    MouseButtonEvent press{int32(point.x), int32(point.y), clicks, buttons, modifiers};
    window->HandleMouseButton(&press);
    MouseButtonEvent release{int32(point.x), int32(point.y), -1, 0, 0};
    window->HandleMouseButton(&release);
}

void HarmonyWindow::Hover(PPoint point)
{
    window->HandleMouseMove(int32(point.x), int32(point.y), nullptr);
}

UIElement* HarmonyWindow::TopPanel() const
{
    const int32 count = window->CountLayers();
    return count > 0 ? window->LayerAt(count - 1)->element : nullptr;
}

// ---- the chord controller ----

ChordWindow::ChordWindow(uint32 options, const char* chordLines)
    : HarmonyWindow(chordLines), scale(DatabaseScale("Major", 0)),
      controller(Place(new UIChordController2(options), kFrame))
{
    // The scale and the first chord are set before the handlers below are attached, so this setup
    // can't add to the counters.
    controller->SetExternalScale(&scale);
    Show(DatabaseChord("Major", 0, &scale));
    controller->ChordChanged = [this](UIChordController2* c) {
        EXPECT_EQ(c, controller);
        changes++;
    };
    controller->OtherButtonClick = [this](UIChordController2*) { others++; };
    controller->DoubleClick = [this](UIChordController2*) { doubles++; };
    controller->OutsideClick = [this](UIChordController2*, PPoint point, int32 modifiers) {
        outside.push_back({point, modifiers});
    };
}

void ChordWindow::Show(const BasicChord& chord)
{
    controller->SetChord(&chord, false);
}

UIElement* ChordWindow::OpenRootSelector()
{
    // Comparing layer counts keeps a panel that was already open from passing for a new one: 0 to
    // 1 returns the panel, 1 to 1 returns null.
    const int32 before = CountLayers();
    Click(Middle(controller->RootArea()));
    return CountLayers() > before ? TopPanel() : nullptr;
}

UIElement* ChordWindow::OpenChordSelector()
{
    const int32 before = CountLayers();
    Click(Middle(controller->NameArea()));
    return CountLayers() > before ? TopPanel() : nullptr;
}

bool ChordWindow::ClickButton(const char* label, int32 modifiers)
{
    UIButton* button = nullptr;
    // Searches from the top layer down and stops at the first match; buttons in the root tree,
    // outside the layers, are not considered.
    for (int32 i = CountLayers() - 1; i >= 0 && button == nullptr; i--)
        button = FindButton(window->LayerAt(i)->element, label);
    if (button == nullptr)
        return false;
    Click(Middle(button->Frame()), 1, 1, modifiers);
    return true;
}

std::vector<UIButton*> ButtonsOf(UIElement* tree)
{
    std::vector<UIButton*> buttons;
    if (tree == nullptr)
        return buttons;
    // The element goes in before its children, and a button's own children are searched as well.
    if (auto* button = dynamic_cast<UIButton*>(tree))
        buttons.push_back(button);
    for (int32 i = 0; i < tree->CountChildren(); i++) {
        std::vector<UIButton*> below = ButtonsOf(tree->ChildAt(i));
        buttons.insert(buttons.end(), below.begin(), below.end());
    }
    return buttons;
}

UIButton* FindButton(UIElement* tree, const char* label)
{
    for (UIButton* button : ButtonsOf(tree)) {
        if (button->Label() == label)
            return button;
    }
    return nullptr;
}

PPoint Middle(const PRect& rect)
{
    // Rounded down so that the event's integer coordinates name the same point: 20,20,260,40 gives
    // 140,30, and a middle of 30.5 becomes 30.
    return PPoint{std::floor((rect.left + rect.right) / 2),
                  std::floor((rect.top + rect.bottom) / 2)};
}

// ---- the offscreen kit ----

struct KitRoad::Marker : UIElement {
    Marker()
        : UIElement(PRect{590, 190, 600, 200}, nullptr, kElementReceivesClicks, 1, 64000, 1, 64000,
                    0)
    {
    }
    void MouseWheel(PPoint point, float delta, int32 modifiers) override { wheels++; }
    int32 wheels = 0; // under the window lock
};

KitRoad::KitRoad()
{
    LoadWidgetFonts();
    // Trackpad mode is shared by the whole process, so it is reset before the window opens and
    // again at the end, keeping tests independent.
    UIApplicationWindow::ResetTrackpadModeForTesting();
    window = kit.OpenWindow(600, 200);
    fMarker = Place(new Marker, PRect{590, 190, 600, 200});
}

KitRoad::~KitRoad()
{
    UIApplicationWindow::ResetTrackpadModeForTesting();
}

void KitRoad::Wheel(PPoint point, float dy)
{
    window->LockWindow();
    // The count is taken before anything is injected, so a marker step served at once still shows
    // as an increase. The point must lie outside the marker's corner, or the first step would
    // raise the count itself.
    const int32 before = fMarker->wheels;
    window->UnlockWindow();
    WindowEvent wheel;
    wheel.type = WindowEvent::Type::kWheel;
    wheel.x = point.x;
    wheel.y = point.y;
    wheel.dy = dy;
    kit.Inject(window, wheel);
    // The same event is sent again with only its position changed, to the middle of the marker at
    // 590,190 to 600,200.
    wheel.x = 595;
    wheel.y = 195;
    kit.Inject(window, wheel);
    // Gives up after 5000 rounds, at least five seconds of sleep, with a test failure instead of a
    // hang.
    for (int32 i = 0; i < 5000; i++) {
        kit.Settle();
        window->LockWindow();
        const bool served = fMarker->wheels > before;
        window->UnlockWindow();
        if (served)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the wheel step was never served";
}

// ---- menus ----

MenuChoice::MenuChoice(const char* text) : chosen(text)
{
    SetPopUpMenuTracker([this](const UINativeMenu& menu, PPoint, UIWindowBase*) {
        shown++;
        offered.clear();
        int32 answer = 0;
        // Runs on past a match so that `offered` lists the whole menu; among entries with equal
        // text the last one's id is the answer, and 0 stands for no match. `offered` holds just
        // the latest menu, while `shown` counts them all.
        for (int32 i = 0; i < menu.CountItems(); i++) {
            const UINativeMenuEntry* entry = menu.EntryAt(i);
            offered.push_back(entry->text.String());
            if (entry->text == chosen.c_str())
                answer = entry->id;
        }
        return answer;
    });
}

MenuChoice::~MenuChoice()
{
    // The tracker captured this object, so it has to go first. No earlier tracker is put back.
    SetPopUpMenuTracker(nullptr);
}

// ---- held keys ----

HeldKeys::HeldKeys(int32 modifiers) : fModifiers(modifiers), fPrevious(SetKeyboardState(this)) {}

HeldKeys::~HeldKeys()
{
    // Puts back the state found at construction, so nested holders must end in reverse order.
    SetKeyboardState(fPrevious);
}

bool HeldKeys::IsKeyDown(UIStateKey key)
{
    // Each key tests its own bit, so several can be held at once; keys without a case read as up.
    switch (key) {
    case UIStateKey::Shift:
        return (fModifiers & kModifierShift) != 0;
    case UIStateKey::Control:
        return (fModifiers & kModifierControl) != 0;
    case UIStateKey::Alt:
        return (fModifiers & kModifierAlt) != 0;
    default:
        return false;
    }
}
