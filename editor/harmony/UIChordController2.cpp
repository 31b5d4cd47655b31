// The chord controller: its face, the presses it reports or turns into panels, and the wheel.
//
// The presses, in the order they are told apart:
//
//   press                                   outcome
//   any button but the left                 OtherButtonClick
//   left, click count 2 or more             DoubleClick
//   left, single, over the root             the root selector opens
//   left, single, over the name             the chord-type selector opens
//   left, single, elsewhere                 OutsideClick (point, modifiers)
//   any, with Alt held                      not taken: the element beneath gets it; a
//                                           press whose event alone carries Alt goes to
//                                           OutsideClick
//
// The name is shown with accidental glyphs while the preference asks for them; only the
// letters b that are accidentals turn into "♭", so words like "Blues" keep their letters.
#include "editor/harmony/UIChordController2.h"

#include <algorithm>

#include "framework/DebugCheck.h"
#include "music/ChordNames.h"
#include "music/MusicPreferences.h"
#include "music/NoteNames.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"

namespace {

using namespace harmony;

constexpr const char* kHelpFormat =
    "[b]Chord[/b] is %s\n\nClick on the root note or chord name to edit";
constexpr const char* kSplitJoinHelp = "\nAlt-click to split/join chords";
constexpr int32 kHelpNameStyle = 15; // note names, never turned into numerals
constexpr const char* kSharpGlyph = "♯";
constexpr const char* kFlatGlyph = "♭";

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsNoteLetter(char c)
{
    return c >= 'A' && c <= 'G';
}

} // namespace

PString ChordNameWithGlyphs(const PString& name)
{
    const char* text = name.String();
    const int32 length = name.Length();
    PString out;
    int32 i = 0;
    while (i < length) {
        if (text[i] == '#') {
            out += kSharpGlyph;
            i++;
            continue;
        }
        if (text[i] != 'b') {
            out += text[i++];
            continue;
        }
        int32 end = i;
        while (end < length && text[end] == 'b')
            end++;
        int32 wordStart = i;
        while (wordStart > 0 && IsLetter(text[wordStart - 1]))
            wordStart--;
        const char next = end < length ? text[end] : '\0';
        // "Bb", "Ebm7", "Bb/D": a note letter of its own and then the flat; "Abstract" is a
        // word.
        const bool afterNoteLetter = i - wordStart == 1 && IsNoteLetter(text[wordStart]) &&
                                     (next == 'm' || !(next >= 'a' && next <= 'z'));
        // "b9", "7b5", "(b13)": a degree's flat.
        const bool beforeDegree = i == wordStart && IsDigit(next);
        for (int32 k = i; k < end; k++) {
            if (afterNoteLetter || beforeDegree)
                out += kFlatGlyph;
            else
                out += 'b';
        }
        i = end;
    }
    return out;
}

UIChordController2::UIChordController2(uint32 options)
    : UIElement(PRect{0, 0, 100, 20}, nullptr, kElementFlags, 1, 64000, 1, 64000, kWeightFixed),
      fOptions(options), fLabels("C#/Db", "Major"),
      fHandle(std::make_shared<UIChordController2*>(this))
{
    value_field::ClearInsets(this); // keeps its preferred width and height
}

UIChordController2::UIChordController2(uint32 options, const BasicChord& chord,
                                       const UIChordController2& model)
    : UIElement(PRect{0, 0, 100, 20}, nullptr, kElementFlags, 1, 64000, 1, 64000, kWeightFixed),
      fOptions(options), fHandle(std::make_shared<UIChordController2*>(this))
{
    DEBUG_CHECK(options == model.fOptions, "the model shows its texts under other options");
    value_field::ClearInsets(this);
    fLabels.gap = model.fLabels.gap;
    SetChordShownAs(chord, model);
}

UIChordController2::~UIChordController2()
{
    *fHandle = nullptr;
}

void UIChordController2::SetExternalScale(const Scale* scale)
{
    fExternalScale = scale;
    fUseExternalScale = scale != nullptr;
}

// ---- the chord and its texts ----

void UIChordController2::SetChord(const BasicChord* chord, bool notify)
{
    if (chord == nullptr)
        return;
    fChord = *chord;
    UpdateTexts();
    InvalidateFrame();
    Relayout(0, PPoint{});
    if (notify && ChordChanged)
        ChordChanged(this);
}

bool UIChordController2::SameTexts(const BasicChord& a, const BasicChord& b)
{
    // What UpdateTexts, RootLabel and NameLabel read of the chord.
    return a.fIsScaleDegree == b.fIsScaleDegree && a.fRoot == b.fRoot &&
           a.fRootAlteration == b.fRootAlteration && a.fName == b.fName &&
           a.fShortName == b.fShortName;
}

void UIChordController2::ReplaceChordOfSameTexts(const BasicChord& chord)
{
    DEBUG_CHECK(SameTexts(fChord, chord), "the chord would show other texts: use SetChord");
    fChord = chord;
}

void UIChordController2::SetChordShownAs(const BasicChord& chord, const UIChordController2& model)
{
    DEBUG_CHECK(SameTexts(chord, model.fChord), "the model shows another chord's texts");
    fChord = chord;
    TakeTextsOf(model);
    InvalidateFrame();
    Relayout(0, PPoint{});
}

void UIChordController2::TakeTextsOf(const UIChordController2& model)
{
    // What SetTexts sets; the lit words stay this controller's own.
    fLabels.root = model.fLabels.root;
    fLabels.name = model.fLabels.name;
    fLabels.shortName = model.fLabels.shortName;
    fLabels.rootWidth = model.fLabels.rootWidth;
    fLabels.nameWidth = model.fLabels.nameWidth;
}

void UIChordController2::UpdateTexts()
{
    // A full name that does not fit its box shows the short name instead (FittedName).
    PString shortForm;
    if ((fOptions & kOptionShortNames) == 0) {
        shortForm = FirstShortName(fChord.fShortName);
        if (!shortForm.IsEmpty() && GetUseUTF8ForSharpFlat() != 0)
            shortForm = ReplaceSuffixAccidentals(shortForm);
    }
    fLabels.SetTexts(RootLabel(), NameLabel(), shortForm);
}

PString UIChordController2::RootLabel() const
{
    const bool glyphs = UseAccidentalGlyphs(true);
    if (fChord.fIsScaleDegree) {
        const TArray<const char*>& numerals = GetRomanNumeralTable();
        const int32 degree = std::clamp<int32>(fChord.fRoot, 0, numerals.Count() - 1);
        PString text;
        if (fChord.fRootAlteration == 1 || fChord.fRootAlteration == -1)
            text = glyphs ? GetAccidentalGlyphs(fChord.fRootAlteration)
                          : GetAccidentalLetters(fChord.fRootAlteration);
        text += numerals[degree];
        return text;
    }
    PString text;
    GetNoteNameInScale(text, int16(PitchClassOf(fChord.fRoot)), false, GetScale(), true);
    return text;
}

PString UIChordController2::NameLabel() const
{
    const bool glyphs = GetUseUTF8ForSharpFlat() != 0;
    if ((fOptions & kOptionShortNames) != 0) {
        PString first = FirstShortName(fChord.fShortName);
        if (first.IsEmpty())
            first = "M";
        return glyphs ? ReplaceSuffixAccidentals(first) : first;
    }
    return glyphs ? ChordNameWithGlyphs(fChord.fName) : fChord.fName;
}

// ---- pointer ----

void UIChordController2::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    // A press that carries Alt belongs to the element beneath even when the keyboard read at
    // the hit test did not show Alt yet: it goes to the outside-click handler.
    if ((modifiers & kModifierAlt) != 0) {
        if (OutsideClick)
            OutsideClick(this, point, modifiers);
        return;
    }
    if (buttons != 1) {
        if (OtherButtonClick)
            OtherButtonClick(this);
        return;
    }
    if (clicks >= 2) {
        if (DoubleClick)
            DoubleClick(this);
        return;
    }
    if (RootArea().Contains(point)) {
        OpenPanel(this, RootArea(), PrepareNoteSelector());
        return;
    }
    if (NameArea().Contains(point)) {
        const layer_id layer = OpenPanel(this, NameArea(), PrepareChordSelector());
        UIWindowBase* window = WindowOf(this);
        if (layer == 0 || window == nullptr) {
            fBuilderPanel = nullptr;
            return;
        }
        window->SetLayerCloseHandler(layer, [handle = fHandle](layer_id) {
            if (UIChordController2* controller = *handle)
                controller->fBuilderPanel = nullptr;
        });
        return;
    }
    if (OutsideClick)
        OutsideClick(this, point, modifiers);
}

bool UIChordController2::AcceptsClicks(PPoint point)
{
    return (GetModifierKeys() & kModifierAlt) == 0;
}

void UIChordController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit == 0)
        return;
    if (fLabels.TrackHover(point, transit, drag, WindowOf(this), Frame()))
        InvalidateFrame();
    if ((Flags() & kElementForwardsHover) != 0)
        UIElement::MouseMoved(point, transit, drag); // the base hands it to the parent
}

void UIChordController2::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    const bool up = delta >= 0;
    BasicChord copy = fChord;
    if (RootArea().Contains(point)) {
        if (!copy.fIsScaleDegree) {
            copy.fRoot = int16(PitchClassOf(copy.fRoot + (up ? 1 : -1)));
        } else {
            const int32 count = std::max<int32>(GetScale()->noteCount, 1);
            const int8 kept = up ? -1 : 1; // the accidental a step only clears
            const bool onlyClear = copy.fRootAlteration == kept;
            copy.fRootAlteration = 0;
            if (!onlyClear) {
                const int32 next = copy.fRoot + (up ? 1 : -1);
                copy.fRoot = int16(next >= count ? 0 : (next < 0 ? count - 1 : next));
            }
        }
        SetChord(&copy, true);
        return;
    }
    const PString swapped = SwapMajorAndMinor(fChord.fName);
    const BasicChord* found = swapped.IsEmpty() ? nullptr : FindDatabaseChord(swapped.String());
    if (found == nullptr)
        return;
    copy.fNoteCount = std::clamp<int32>(found->fNoteCount, 0, BasicChord::kMaxNotes);
    std::copy(found->fNotes, found->fNotes + copy.fNoteCount, copy.fNotes);
    copy.fName = found->fName;
    copy.fShortName = found->fShortName;
    copy.ResolveNotes(GetScale());
    SetChord(&copy, true);
}

// ---- look ----

void UIChordController2::Draw(PBitmap* target)
{
    fLabels.Draw(target, Frame(), IsEnabled());
}

void UIChordController2::ComputePreferredSize()
{
    SetPreferredSize(fLabels.PreferredWidth(), value_field::LineHeight());
    ClampSizes();
}

void UIChordController2::GetPopUpHelp(PPoint point)
{
    const PString name = fChord.GetName(kHelpNameStyle, GetScale());
    PString text = PString::Format(kHelpFormat, name.String());
    if ((fOptions & kOptionSplitJoinHelp) != 0)
        text += kSplitJoinHelp;
    SetPopUpHelpString(text);
}
