// UIChordController2.h — one chord shown as a short line of text, its root and its name, and
// changed with them.
//
// A click on the root opens the root selector, a click on the name the chord-type selector
// with the chord builder below it (UIChordSelectors.cpp, UIChordBuilder.cpp); the wheel steps
// the root or swaps the major and minor form of the chord. Every change is made on a copy and
// goes through SetChord with notice, so the owner learns of it only through ChordChanged and
// reads the controller's chord there. Other presses are reported, not handled: a press of
// another button, a double click, and a single click beside the texts (with its point and
// modifier keys). An Alt-click is not taken at all, so it reaches the element beneath.
//
// The chord's notes are placed in a scale: an external one the owner points it at (not owned),
// else the controller's own. Accidentals are shown as "♯" and "♭" while the process-wide
// "use_utf8_for_sharp_flat" preference is on (music/MusicPreferences.h). Window looper thread.
#pragma once

#include <functional>

#include "editor/harmony/HarmonyPrivate.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "ui/core/UIElement.h"

class UIButton;

class UIChordController2 : public UIElement {
public:
    using ChordFunction = std::function<void(UIChordController2* controller)>;
    using OutsideClickFunction =
        std::function<void(UIChordController2* controller, PPoint point, int32 modifiers)>;

    static constexpr uint32 kElementFlags = 0x805A; // hover, clicks, help, draws, asks
    // Option bits of the constructor.
    static constexpr uint32 kOptionSplitJoinHelp = 0x10; // help tells of Alt-click
    static constexpr uint32 kOptionShortNames = 0x20;    // the name is the first short name

    explicit UIChordController2(uint32 options);
    // Shows `chord` with the texts `model` has measured for a chord of the same texts (see
    // SameTexts) under the same options and scale: what SetChord would show, unmeasured.
    UIChordController2(uint32 options, const BasicChord& chord, const UIChordController2& model);

    // Element operations, in slot order.
    ~UIChordController2() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    bool AcceptsClicks(PPoint point) override; // not while Alt is held
    void ComputePreferredSize() override;
    void GetPopUpHelp(PPoint point) override;

    // Shows a copy of the chord; null changes nothing. With `notify` ChordChanged runs.
    void SetChord(const BasicChord* chord, bool notify);
    const BasicChord& GetChord() const { return fChord; }
    // True when the two chords give the same texts (under the same scale, options and
    // preferences): they agree in every field the texts are made from.
    static bool SameTexts(const BasicChord& a, const BasicChord& b);
    // Takes a copy of a chord whose texts are those shown (SameTexts with the chord held):
    // the face, its size and the layout stay as they are, and nobody is notified.
    void ReplaceChordOfSameTexts(const BasicChord& chord);
    // SetChord without notice, the texts taken from `model` as the constructor above does.
    void SetChordShownAs(const BasicChord& chord, const UIChordController2& model);

    // The scale the chord is placed in: the external one when set (null goes back to the
    // own scale), else the own.
    void SetExternalScale(const Scale* scale);
    const Scale* GetScale() const { return fUseExternalScale ? fExternalScale : &fOwnScale; }
    Scale& OwnScale() { return fOwnScale; }

    // The selector panels (UIChordSelectors.cpp): new element trees the caller takes over.
    UIElement* PrepareNoteSelector();
    UIElement* PrepareChordSelector();
    // The database chord type of that name, keeping the chord's root, bass, octave, place
    // and voicing; a name the database lacks changes nothing.
    void ApplyChordType(const char* name);
    // The root button's action: the root of scale note (or pitch class) `index`, then the
    // top modal layer closes.
    void SetRootFromSelector(int32 index);

    // The chord builder (UIChordBuilder.cpp): the interval toggles inside `panel`, and the
    // action of a toggle that has just flipped.
    void RegenerateChordBuilder(UIElement* panel);
    void ToggleBuilderNote(UIButton* toggle);

    // The face, for tests and the owner's layout.
    const PString& RootText() const { return fLabels.root; }
    const PString& NameText() const { return fLabels.name; }
    PRect RootArea() const { return fLabels.RootArea(Frame()); }
    PRect NameArea() const { return fLabels.NameArea(Frame()); }
    uint32 Options() const { return fOptions; }
    UIElement* BuilderPanel() const { return fBuilderPanel; } // while its selector is open

    // Set by the owner after construction; an empty function is not called.
    ChordFunction ChordChanged;
    ChordFunction OtherButtonClick;
    ChordFunction DoubleClick;
    OutsideClickFunction OutsideClick;

private:
    void UpdateTexts();
    void TakeTextsOf(const UIChordController2& model);
    PString RootLabel() const;
    PString NameLabel() const;

    BasicChord fChord;
    Scale fOwnScale;
    const Scale* fExternalScale = nullptr; // borrowed
    bool fUseExternalScale = false;
    uint32 fOptions;
    harmony::LabelPair fLabels;
    UIElement* fBuilderPanel = nullptr; // borrowed: the open selector's layer owns it
    harmony::ControlHandle<UIChordController2> fHandle; // for the panels' buttons
};

// A chord's name as the controller shows it with accidental glyphs: every "#" becomes "♯",
// and a "b" becomes "♭" only where it is an accidental: after a note letter that begins a
// word ("Bb", "Ebm7"), or where a word begins with it or it follows a digit, and a digit
// follows ("b9", "7b5"). Every other letter b stays ("Blues", "Dominant 7th b9" keeps its
// words).
PString ChordNameWithGlyphs(const PString& name);
