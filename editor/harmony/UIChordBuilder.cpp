// The chord builder: twenty interval toggles from the root to the thirteenth below the chord
// types, and what a toggle does to the chord.
//
// A toggle edits the set of intervals; the new set is named through the chord database
// (ChordDB::IdentifyChord: the database type with the same intervals above the first note, or
// a generated name) and handed to SetChord with notice. The identified chord is the database
// type as it is, so everything that belongs to the chord being edited rather than to its type
// is put back before it is set: the root and whether it is a scale degree, and also its root
// accidental, its voicing and its place in a progression (start and length). Its bass and
// octave are the type's: no bass, octave unspecified.
//
// The toggles are rebuilt only by RegenerateChordBuilder: after a toggle that removed other
// tones of its group, those keep the look they were drawn with until the next rebuild.
#include <algorithm>
#include <vector>

#include "database/ChordDB.h"
#include "editor/harmony/UIChordController2.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/UIPopUpHelp.h"

namespace {

using namespace harmony;

struct Toggle {
    const char* label;
    int32 interval;
    int32 column;
};
constexpr Toggle kToggles[] = {
    {"Root", 0, 1}, {"2", 2, 2},    {"♭3", 3, 3},    {"3", 4, 3},    {"4", 5, 4},
    {"♭5", 6, 5},   {"5", 7, 5},    {"♯5", 8, 5},    {"6", 9, 6},    {"♭7", 10, 7},
    {"7", 11, 7},   {"♭9", 13, 8},  {"9", 14, 8},    {"♯9", 15, 8},  {"♭11", 16, 9},
    {"11", 17, 9},  {"♯11", 18, 9}, {"♭13", 20, 10}, {"13", 21, 10}, {"♯13", 22, 10},
};

// Turning one member on removes the others. 2, 5 (the fourth), 9 (the sixth) and the root
// stand alone.
constexpr int32 kGroups[][3] = {{3, 4, -1},   {6, 7, 8},    {10, 11, -1},
                                {13, 14, 15}, {16, 17, 18}, {20, 21, 22}};

constexpr const char* kRootRefused =
    "The root note must always be turned on.\nUsing rootless chords is possible by editing the "
    "voicing.";
constexpr uint32 kInScaleEdge = 0xFF00FF00;
constexpr uint32 kOutsideScaleEdge = 0xFFFF0000;
constexpr int32 kEdgeWidth = 2;
constexpr int32 kEdgeRounding = 8;
constexpr float kColumnAlignment = 0.5f;
constexpr int32 kHighestNote = 127;

const int32* GroupOf(int32 interval)
{
    for (const auto& group : kGroups) {
        if (std::find(std::begin(group), std::end(group), interval) != std::end(group))
            return group;
    }
    return nullptr;
}

bool IsLastOfColumn(size_t index)
{
    return index + 1 == std::size(kToggles) || kToggles[index + 1].column != kToggles[index].column;
}

} // namespace

void UIChordController2::RegenerateChordBuilder(UIElement* panel)
{
    if (panel == nullptr)
        return;
    panel->SetLayoutMode(kLayoutRow);
    BasicChord shown = fChord;
    shown.ResolveScaleDegrees(GetScale(), false); // a degree root becomes a pitch class
    const Scale& scale = *GetScale();

    UIWindowInterface* window = panel->Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    if (window != nullptr)
        window->SuspendPainting();
    panel->DeleteAllChildren(false);

    PFontManager* fonts = PFontManager::Get();
    HeldFont interfaceFont(fonts->GetDefaultFont());
    int32 width = 0;
    int32 height = 0;
    fonts->MeasureString("Root", 4, interfaceFont.Get(), &width, &height);
    const int32 toggleHeight = height + height / 4;
    const PString family = fonts->AliasFamily("chord");
    HeldFont chordFont(
        fonts->GetFont(family.IsEmpty() ? "system" : family.String(), 0, float(-toggleHeight), 0));
    PFont* toggleFont = chordFont.Get() != nullptr ? chordFont.Get() : interfaceFont.Get();
    fonts->MeasureString("Root", 4, toggleFont, &width, &height);

    UIElement* column = nullptr;
    for (size_t i = 0; i < std::size(kToggles); i++) {
        const Toggle& entry = kToggles[i];
        if (column == nullptr) {
            column = NewColumn();
            column->SetSizeLimits(-1, -1, -1, -1, -4, kColumnAlignment);
        }
        auto* toggle = new UIButton(entry.label, [handle = fHandle](UIButton* button) {
            if (UIChordController2* controller = *handle)
                controller->ToggleBuilderNote(button);
        });
        toggle->behaviour = kButtonToggle;
        toggle->UserValue().SetValue<int32>('LONG', entry.interval);
        const uint32 edge = scale.ContainsNote(int16(shown.fRoot + entry.interval))
                                ? kInScaleEdge
                                : kOutsideScaleEdge;
        toggle->edgeColor = toggle->selectedEdgeColor = edge;
        toggle->edgeWidth = toggle->selectedEdgeWidth = kEdgeWidth;
        toggle->cornerRounding = toggle->selectedCornerRounding = kEdgeRounding;
        const int16* intervals = shown.fNotes;
        const int32 count = std::clamp<int32>(shown.fNoteCount, 0, BasicChord::kMaxNotes);
        if (std::find(intervals, intervals + count, entry.interval) != intervals + count)
            toggle->SetValue(1);
        toggle->SetFont(toggleFont);
        toggle->ClearLayoutProperties();
        toggle->SetLayoutProperty(0x0C10, 0); // keep the preferred width
        toggle->SetLayoutProperty(0x3020, 0); // and height
        toggle->SetLayoutProperty(0x0D00, float(width + 8));
        toggle->SetLayoutProperty(0x3200, float(toggleHeight));
        toggle->ComputePreferredSize();
        column->AddChild(toggle);
        if (IsLastOfColumn(i)) {
            panel->AddChild(column);
            column = nullptr;
        }
    }

    if (window != nullptr) {
        window->ResumePainting();
        auto* base = dynamic_cast<UIWindowBase*>(window);
        if (base != nullptr && base->PaintBlockCounter() >= 0)
            base->InvalidateAll();
    }
    if (locked)
        window->UnlockWindow();
    panel->Relayout(1, PPoint{});
}

void UIChordController2::ToggleBuilderNote(UIButton* toggle)
{
    if (toggle == nullptr)
        return;
    const int32 interval = toggle->UserValue().Value<int32>();
    const bool on = toggle->Value() != 0;
    BasicChord copy = fChord;
    std::vector<int32> intervals(
        copy.fNotes, copy.fNotes + std::clamp<int32>(copy.fNoteCount, 0, BasicChord::kMaxNotes));
    auto remove = [&intervals](int32 value) {
        intervals.erase(std::remove(intervals.begin(), intervals.end(), value), intervals.end());
    };

    if (on) {
        const bool keepGroup =
            (toggle->PressModifiers() & (kModifierShift | kModifierControl)) != 0;
        if (const int32* group = GroupOf(interval); group != nullptr && !keepGroup) {
            for (int32 k = 0; k < 3; k++) {
                if (group[k] >= 0 && group[k] != interval)
                    remove(group[k]);
            }
        }
        const auto at = std::lower_bound(intervals.begin(), intervals.end(), interval);
        if (at == intervals.end() || *at != interval)
            intervals.insert(at, interval);
    } else if (interval != 0) {
        remove(interval);
    } else {
        if (UIWindowBase* window = WindowOf(toggle))
            ShowPopUpHelp(window, kRootRefused,
                          PPoint{toggle->Frame().left, toggle->Frame().bottom}, nullptr, toggle);
        toggle->SetValue(1); // its bound variable too; no longer pressed; redrawn
    }

    // The note set over the root's pitch class: only the intervals above the first note
    // name the chord, and the root is put back below.
    const int32 base = PitchClassOf(copy.fRoot + copy.fRootAlteration);
    uint8 notes[BasicChord::kMaxNotes];
    int32 count = 0;
    for (int32 value : intervals) {
        if (value >= 0 && base + value <= kHighestNote && count < BasicChord::kMaxNotes)
            notes[count++] = uint8(base + value);
    }

    const int16 root = copy.fRoot;
    const int8 rootAlteration = copy.fRootAlteration;
    const bool scaleDegree = copy.fIsScaleDegree;
    const int32 start = copy.fStart;
    const int32 length = copy.fLength;
    const PString voicing = copy.GetVoicingText();
    ChordDB::IdentifyChord(notes, count, &copy, 0, false, false);
    copy.fRoot = root;
    copy.fIsScaleDegree = scaleDegree;
    copy.fRootAlteration = rootAlteration;
    copy.fStart = start;
    copy.fLength = length;
    copy.SetVoicing(voicing);
    copy.ResolveNotes(GetScale());
    SetChord(&copy, true);
}
