// The chord controller's selector panels: the root selector and the chord-type selector with
// the chord builder below its type buttons.
//
// Panels are built anew on every opening and hold no state: each button captures the
// controller's handle and its own value, edits a copy of the controller's chord and hands it
// to SetChord with notice. Every root, accidental and type button then closes the bubble; a
// choice from the "Other..." menu keeps it open and rebuilds the builder for the new type.
#include <algorithm>

#include "editor/harmony/UIChordController2.h"
#include "framework/PMessage.h"
#include "music/NoteNames.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/DatabaseMenus.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace harmony;

constexpr float kLabelAlignment = 0.6f; // of the free height of its row

struct Accidental {
    int8 value;
    const char* label;
    const char* help;
};
constexpr Accidental kAccidentals[] = {
    {-1, "♭", "Make the note flat (lowered by a semitone from its natural or original pitch)"},
    {0, "♮", "Reset the note to its natural or original pitch"},
    {1, "♯", "Make the note sharp (raised by a semitone from its natural or original pitch)"},
};

// The type buttons in their rows: the label and the database chord it applies. "Major 6th"
// applies the chord named "6th"; records that call it "Major 6th" serve as well.
struct ChordType {
    const char* label;
    const char* chord;
};
constexpr ChordType kTypeRows[][5] = {
    {{"Major", "Major"},
     {"Major 6th", "6th"},
     {"Major 7th", "Major 7th"},
     {"Dominant 7th", "Dominant 7th"}},
    {{"Minor", "Minor"},
     {"Minor 6th", "Minor 6th"},
     {"Minor 7th", "Minor 7th"},
     {"Minor Major 7th", "Minor Major 7th"}},
    {{"5th", "5th"},
     {"Diminished", "Diminished"},
     {"Augmented", "Augmented"},
     {"Sus 2", "Sus 2"},
     {"Sus 4", "Sus 4"}},
};

// The name a type button applies: its chord's, or its own label where the database knows
// the chord only by that.
const char* TypeName(const ChordType& type)
{
    if (FindDatabaseChord(type.chord) == nullptr && FindDatabaseChord(type.label) != nullptr)
        return type.label;
    return type.chord;
}

// A database type takes the chord's root and bass, with their accidentals, and whether
// they are scale degrees.
void TakeRootAndBass(BasicChord& type, const BasicChord& chord)
{
    type.fRoot = chord.fRoot;
    type.fRootAlteration = chord.fRootAlteration;
    type.fBass = chord.fBass;
    type.fBassAlteration = chord.fBassAlteration;
    type.fIsScaleDegree = chord.fIsScaleDegree;
}

// Scale note `index` of a scale-degree chord, wrapped into the scale's notes; -1 for a scale
// without notes.
int32 WrapDegree(int32 index, const Scale& scale)
{
    const int32 count = std::clamp<int32>(scale.noteCount, 0, Scale::kMaxNotes);
    return count == 0 ? -1 : ((index % count) + count) % count;
}

int32 DegreePitchClass(int32 degree, const Scale& scale)
{
    return PitchClassOf(scale.root + scale.notes[degree]);
}

} // namespace

// ---- the root selector ----

UIElement* UIChordController2::PrepareNoteSelector()
{
    const Scale& scale = *GetScale();
    UIElement* panel = NewColumn();
    UIElement* row = NewRow(true);
    PFont* small = PFontManager::Get()->GetSmallFont();
    auto* label = new UIString("Root:", small, kLabelColor, false);
    if (small != nullptr)
        small->Release();
    label->SetSizeLimits(-1, -1, -1, -1, -4, kLabelAlignment);
    row->AddChild(label);
    UIElement* buttons = NewRow(true);

    const bool degrees = fChord.fIsScaleDegree;
    const int32 count = degrees ? std::clamp<int32>(scale.noteCount, 0, Scale::kMaxNotes) : 12;
    for (int32 i = 0; i < count; i++) {
        PString text;
        int32 pitchClass = i;
        if (degrees) {
            pitchClass = DegreePitchClass(WrapDegree(i, scale), scale);
            text = scale.GetDegreeNumeral(int16(pitchClass));
        } else {
            GetNoteNameInScale(text, int16(i), false, &scale, true);
        }
        UIButton* button = NewChoiceButton(text.String(), true, [handle = fHandle, i](UIButton*) {
            if (UIChordController2* controller = *handle)
                controller->SetRootFromSelector(i);
        });
        if (i == fChord.fRoot)
            SetChoiceLook(button, ChoiceLook::kSelected);
        else if (!scale.ContainsNote(int16(pitchClass)))
            SetChoiceLook(button, ChoiceLook::kOutsideScale);
        buttons->AddChild(button);
    }
    if (degrees) {
        const float space = PFontManager::GetScaledFontSize(1.0f);
        buttons->AddChild(
            new UIElement(PRect{0, 0, space, 1}, nullptr, 0, space, space, 1, 1, kWeightFixed));
        UIElement* accidentals = NewRow(true);
        for (const Accidental& accidental : kAccidentals) {
            UIButton* button = NewChoiceButton(
                accidental.label, true, [handle = fHandle, value = accidental.value](UIButton*) {
                    UIChordController2* controller = *handle;
                    if (controller == nullptr)
                        return;
                    BasicChord copy = controller->GetChord();
                    copy.fRootAlteration = value;
                    controller->SetChord(&copy, true);
                    CloseTopPanel(controller);
                });
            button->SetPopUpHelp(accidental.help);
            if (fChord.fRootAlteration == accidental.value)
                SetChoiceLook(button, ChoiceLook::kSelected);
            accidentals->AddChild(button);
        }
        buttons->AddChild(accidentals);
    }
    row->AddChild(buttons);
    panel->AddChild(row);
    return panel;
}

void UIChordController2::SetRootFromSelector(int32 index)
{
    const Scale& scale = *GetScale();
    BasicChord copy = fChord;
    if (copy.fIsScaleDegree) {
        const int32 degree = WrapDegree(index, scale);
        if (degree >= 0) {
            const ScaleDegreeEntry& root = scale.degreeTable[DegreePitchClass(degree, scale)];
            copy.fRoot = root.degree != Scale::kNoDegree ? root.degree : int16(degree);
            copy.fRootAlteration = root.degree != Scale::kNoDegree ? root.accidental : 0;
            if (copy.fBass >= 0) {
                const int32 bassDegree = WrapDegree(copy.fBass, scale);
                const ScaleDegreeEntry& bass =
                    scale.degreeTable[DegreePitchClass(bassDegree, scale)];
                copy.fBass = bass.degree != Scale::kNoDegree ? bass.degree : int16(bassDegree);
                copy.fBassAlteration = bass.degree != Scale::kNoDegree ? bass.accidental : 0;
            }
        }
    } else {
        copy.fRoot = int16(index);
        copy.fRootAlteration = 0;
    }
    SetChord(&copy, true);
    CloseTopPanel(this);
}

// ---- the chord-type selector ----

UIElement* UIChordController2::PrepareChordSelector()
{
    const Scale* scale = GetScale();
    UIElement* panel = NewColumn();
    int32 rowIndex = 0;
    for (const auto& types : kTypeRows) {
        UIElement* row = NewRow(rowIndex++ == 2);
        for (const ChordType& type : types) {
            if (type.label == nullptr)
                break;
            const char* name = TypeName(type);
            UIButton* button =
                NewChoiceButton(type.label, false, [handle = fHandle, name](UIButton*) {
                    UIChordController2* controller = *handle;
                    if (controller == nullptr)
                        return;
                    controller->ApplyChordType(name);
                    CloseTopPanel(controller);
                });
            if (const BasicChord* found = FindDatabaseChord(name)) {
                BasicChord trial = *found;
                TakeRootAndBass(trial, fChord);
                trial.ResolveNotes(scale);
                if (!scale->ContainsChord(trial))
                    SetChoiceLook(button, ChoiceLook::kOutsideScale);
            }
            row->AddChild(button);
        }
        if (rowIndex == 3) {
            UIButton* other = NewChoiceButton("Other...", false, [handle = fHandle](UIButton* b) {
                UIChordController2* controller = *handle;
                UIWindowBase* window = WindowOf(b);
                if (controller == nullptr || window == nullptr)
                    return;
                auto menu = std::make_unique<UIPopUp>();
                BuildChordMenu(menu.get());
                const PPoint at{b->Frame().left, b->Frame().bottom};
                UIPopUp::Show(std::move(menu), at, window, b, [handle](UIMenuItem* item) {
                    UIChordController2* controller = *handle;
                    if (item == nullptr || controller == nullptr)
                        return;
                    const PMessage* entry = item->Message();
                    const char* chosen = entry != nullptr ? entry->FindString("name") : nullptr;
                    controller->ApplyChordType(chosen != nullptr ? chosen : item->Label().String());
                    if (controller->fBuilderPanel != nullptr)
                        controller->RegenerateChordBuilder(controller->fBuilderPanel);
                });
            });
            other->backgroundColor = TintOverBackground(kOtherTint);
            other->kind = kButtonKindPopUp;
            row->AddChild(other);
        }
        panel->AddChild(row);
    }
    UIElement* builder = NewColumn();
    fBuilderPanel = builder;
    RegenerateChordBuilder(builder);
    panel->AddChild(builder);
    return panel;
}

void UIChordController2::ApplyChordType(const char* name)
{
    const BasicChord* found = FindDatabaseChord(name);
    if (found == nullptr)
        return;
    BasicChord chord = *found;
    TakeRootAndBass(chord, fChord);
    chord.fOctave = fChord.fOctave;
    chord.fStart = fChord.fStart;
    chord.fLength = fChord.fLength;
    chord.SetVoicing(PString(fChord.GetVoicingText())); // named and custom voicings survive
    chord.ResolveNotes(GetScale());
    SetChord(&chord, true);
}
