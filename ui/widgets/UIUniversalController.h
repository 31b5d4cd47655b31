// UIUniversalController.h — picks a value among labelled values with whichever control
// fits the width it is given: a row of buttons, a pop-up menu field or a check box, beside
// an optional label. Modes: one value of many (1), each value toggled on its own (2), or a
// bit mask of values (3). The value lives in a bound variable or inside the controller; a
// user's choice is reported through a callback, an owner's SetValue is not.
//
// UIUniversalControllerBase is the engine every chooser shares: it builds the controls,
// chooses among them by width, shows the current value on them and turns presses into
// choices. What an entry holds and how a value is compared, combined and stored is left to
// its subclasses: UIUniversalController here for int32 values, UIUniversalControllerT<T>
// (ui/values) for the other value types and bound data items.
//
// Window looper thread. All allowed controls are built at the first measuring pass; each
// placing pass may switch the shown one.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class UIButton;
class UIButtonGroup;
class UICheckBox;
class UIMenuField;
class UIMenuItem;
class UIString;

// What kind of change a value control's callback reports.
enum ui_action : uint8 {
    ui_action_change = 0,   // the value changed (during a drag, by the user's choice)
    ui_action_press = 1,    // a press set the value
    ui_action_release = 2,  // the final value after a press, or a typed value
    ui_action_second = 0x80 // added when the second value of a two-thumb slider changed
};

// One value of the int32 chooser.
struct ui_value_info {
    int32 state = 0; // toggle mode: the value's on flag (0 or 1)
    PString label;
    int32 value = 0;
};

enum UIUniversalFlag : uint32 {
    kChooserCheckBox = 0x001,
    kChooserMenu = 0x002,
    kChooserButtonsOneRow = 0x004,
    kChooserButtonsWrap = 0x008,
    kChooserButtonsWrapWidest = 0x010,
    kChooserLabelInCheckBox = 0x020,
    kChooserGroupSetsPadding = 0x100,
    kChooserMenuFixedSize = 0x200,
    kChooserTabLook = 0x400,
    kChooserHalfPadding = 0x800,
    kChooserSmallFont = 0x1000,
    // The buttons in two columns (UIButtonGroup's kGroupTwoColumns). With the menu's label
    // marks an entry starting with '-' heads its column as a text, '#' entries and "--" have
    // no cell, and the buttons' texts lose the blanks that indent them in the menu.
    kChooserButtonsTwoColumns = 0x2000,
};

class UIUniversalControllerBase : public UIElement {
public:
    static constexpr int32 kModeOne = 1;
    static constexpr int32 kModeToggle = 2;
    static constexpr int32 kModeMask = 3;
    enum Shown : int32 { kShownNone = -1, kShownGroup = 0, kShownMenu = 1, kShownCheckBox = 2 };

    // Virtual operations in slot order, then the one a controller adds.
    ~UIUniversalControllerBase() override;
    void FrameChanged() override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;
    virtual void SetEnabled(bool enabled);

    void SetLabel(const char* text) { fLabel.SetTo(text); } // at the next build
    void SetLabelWidth(float width) { fLabelWidth = width; }
    void UpdateButtons();
    void SetupElementsForWidth(float width); // the width is not used: all controls are built
    int32 Mode() const { return fMode; }
    uint32 Style() const { return fFlags; }
    const PString& Label() const { return fLabel; }
    int32 ShownControl() const { return fShown; }
    UIButtonGroup* Group() const { return fGroup; }
    UIMenuField* MenuField() const { return fMenuField; }
    UICheckBox* CheckBox() const { return fCheckBox; }
    UIString* LabelElement() const { return fLabelElement; }

    // The handlers of the controls; public so the controls' plain callbacks reach them.
    void ButtonPressed(UIButton* button);
    void CheckBoxClicked();
    void MenuChosen(UIMenuField* field, UIMenuItem* item);

protected:
    // How a choice changes the value; the subclass computes it in its own type.
    enum class Choice {
        kEntryValue, // the entry's value
        kEmpty,      // 0 (the empty text)
        kSetBits,    // the current value with the entry's bits set
        kClearBits,  // ... cleared
        kToggleBits, // ... flipped
    };
    // What the controller's layout does with its label when the room beside it runs out.
    enum class NarrowLabel {
        kHide,      // the label disappears
        kMoveAbove, // the controller stacks the label above the control
    };

    UIUniversalControllerBase(int32 mode, uint32 flags, NarrowLabel narrowLabel,
                              bool menuLabelMarks);

    // The entries, in display order. Records are the pointers the controls' messages carry.
    virtual int32 CountEntries() const = 0;
    virtual const PString& EntryLabel(int32 index) const = 0;
    virtual void* EntryRecord(int32 index) const = 0;
    virtual bool EntryFlag(int32 index) const = 0; // the entry's own on flag
    virtual void SetEntryFlag(int32 index, bool on) = 0;
    // Mode 1: the entry's value is the current value; mode 3: the two share a set bit.
    virtual bool EntryMatches(int32 index, bool bits) const = 0;
    // The single-entry check box: the current value equals the entry's flag as 0 or 1.
    virtual bool ValueIsFlagOf(int32 index) const = 0;
    virtual bool HasBits() const { return true; }      // false: mode 3 does nothing
    virtual bool RefreshesCheckBox() const { return true; }
    // The menu is rebuilt from the entries when this says so; it may clear its flag.
    virtual bool TakeMenuRebuild() = 0;
    virtual void Choose(int32 index, Choice choice) = 0; // a user's choice: ends in ChangeValue

    // After a user's change was written and reported: refreshes the controls unless the
    // controller has left its window's tree meanwhile (the report may have removed it).
    // Outside any window it refreshes only when `outsideWindow` says so.
    void RefreshAfterChange(bool outsideWindow);
    // False once the controller is destroyed; held across a report that may destroy it.
    std::shared_ptr<const bool> AliveFlag() const { return fAlive; }

private:
    // What an entry is among the buttons: a button with its text, a column heading with its
    // text, or nothing (false).
    bool ButtonEntry(int32 index, PString* text, bool* heading) const;
    int32 IndexOfRecord(const void* record) const;
    bool IsOn(int32 index) const;
    bool ModeIsInert() const { return fMode == kModeMask && !HasBits(); }
    void FillMenu();
    void ShowControl(int32 control, bool show);
    UIElement* Control(int32 control) const;
    void ApplyEnabled(UIElement* control, bool enabled);
    void PlaceLabel(int32 layoutMode);

    int32 fMode;
    uint32 fFlags;
    NarrowLabel fNarrowLabel;
    bool fMenuLabelMarks; // '#', "--" and '-' at the start of a label shape menu items
    PString fLabel;
    float fLabelWidth = -1;
    int32 fPendingEnabled = -1; // given to the controls at their next build
    int32 fShown = kShownNone;
    UIButtonGroup* fGroup = nullptr; // children
    UIMenuField* fMenuField = nullptr;
    UICheckBox* fCheckBox = nullptr;
    UIString* fLabelElement = nullptr;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

// The int32 chooser of the widget set (the preference items and the editor's panels).
class UIUniversalController : public UIUniversalControllerBase {
public:
    using Callback = std::function<void(UIUniversalController* controller, ui_action action)>;

    UIUniversalController(int32 mode, uint32 flags);
    ~UIUniversalController() override;

    UIUniversalController* AddValue(const char* label, int32 value);
    void SetVariable(int32* variable);
    void SetCallback(Callback callback) { fCallback = std::move(callback); }
    void SetValue(int32 value);    // the owner's: no report
    void ChangeValue(int32 value); // the user's: reported
    int32 Value() const { return fVariable != nullptr ? *fVariable : fValue; }
    int32 CountValues() const { return fValues.Count(); }
    ui_value_info* ValueAt(int32 index) const { return fValues.ItemAt(index); }

protected:
    int32 CountEntries() const override { return fValues.Count(); }
    const PString& EntryLabel(int32 index) const override { return fValues.ItemAt(index)->label; }
    void* EntryRecord(int32 index) const override { return fValues.ItemAt(index); }
    bool EntryFlag(int32 index) const override { return (fValues.ItemAt(index)->state & 0xFF) != 0; }
    void SetEntryFlag(int32 index, bool on) override { fValues.ItemAt(index)->state = on ? 1 : 0; }
    bool EntryMatches(int32 index, bool bits) const override;
    bool ValueIsFlagOf(int32 index) const override;
    bool TakeMenuRebuild() override;
    void Choose(int32 index, Choice choice) override;

private:
    TObjectList<ui_value_info*> fValues; // owns its records
    bool fRebuildMenu = false;
    int32 fValue = 0;
    int32* fVariable = nullptr; // not owned
    Callback fCallback;
};
