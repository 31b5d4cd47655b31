// UIScaleController2.h — the phrase's scale shown as two words, its root note and its name
// ("C" and "Major"), and changed with them.
//
// A click on the root opens a panel of the twelve roots, a click on the name (or anywhere
// right of it) a panel of scales and modes with a menu of the whole scale database; the wheel
// steps the root, or swaps the major and minor form of the scale. Its pop-up help shows the
// scale on a one-octave keyboard. Every change goes through SetScale and reaches the owner
// through ScaleChanged, which receives the controller; the owner reads the new scale there.
//
// The root's spelling follows the process-wide "chord_notation" preference (both spellings,
// sharps or flats; music/MusicPreferences.h). Window looper thread.
#pragma once

#include <functional>

#include "editor/harmony/HarmonyPrivate.h"
#include "music/Scale.h"
#include "ui/core/UIElement.h"

class UIKeyboard;

class UIScaleController2 : public UIElement {
public:
    using ScaleFunction = std::function<void(UIScaleController2* controller)>;

    static constexpr uint32 kElementFlags = 0x5A; // hover, clicks, help, draws itself

    UIScaleController2(); // an unset scale until the owner sets one

    // Element operations, in slot order.
    ~UIScaleController2() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void ComputePreferredSize() override;
    void GetPopUpHelp(PPoint point) override; // a help element with the scale's keyboard

    // Shows a copy of the scale. A null scale, or one the same as the shown one
    // (Scale::IsSameAs), changes nothing and calls nothing. With `notify` ScaleChanged runs.
    void SetScale(const Scale* scale, bool notify);
    const Scale& GetScale() const { return fScale; }

    // The panels (each a new element tree the caller takes over) and the choice they make:
    // the named database scale on the current root. A name the database lacks changes
    // nothing.
    UIElement* PrepareNoteSelector();
    UIElement* PrepareScaleSelector();
    void ApplyScaleByName(const char* name);

    // The face, for the owner's layout and for tests.
    const PString& RootText() const { return fLabels.root; }
    const PString& NameText() const { return fLabels.name; }
    PRect RootArea() const { return fLabels.RootArea(Frame()); }
    PRect NameArea() const { return fLabels.NameArea(Frame()); } // to the frame's right

    ScaleFunction ScaleChanged; // empty: not called

private:
    void ApplyRoot(int32 pitchClass); // on a copy, then SetScale with notice

    Scale fScale;
    harmony::LabelPair fLabels;
    harmony::ControlHandle<UIScaleController2> fHandle; // for the panels' buttons
};
