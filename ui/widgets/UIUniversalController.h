// UIUniversalController.h — picks an integer among labelled values with whichever control
// fits the width it is given: a row of buttons, a pop-up menu field or a check box, beside
// an optional label. Modes: one value of many (1), each value toggled on its own (2), or a
// bit mask of values (3). The value lives in a bound variable or inside the controller; a
// user's choice is reported through a callback, an owner's SetValue is not.
//
// Window looper thread. All allowed controls are built at the first measuring pass; each
// placing pass may switch the shown one.
#pragma once

#include <functional>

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

struct ui_value_info {
    int32 state = 0; // toggle mode: the value's on flag (0 or 1)
    PString label;
    int32 value = 0;
};

using ui_action = int32;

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
};

class UIUniversalController : public UIElement {
public:
    using Callback = std::function<void(UIUniversalController* controller, ui_action action)>;

    static constexpr int32 kModeOne = 1;
    static constexpr int32 kModeToggle = 2;
    static constexpr int32 kModeMask = 3;
    enum Shown : int32 { kShownNone = -1, kShownGroup = 0, kShownMenu = 1, kShownCheckBox = 2 };

    UIUniversalController(int32 mode, uint32 flags);

    // Virtual operations in slot order, then the one a controller adds.
    ~UIUniversalController() override;
    void FrameChanged() override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;
    virtual void SetEnabled(bool enabled);

    UIUniversalController* AddValue(const char* label, int32 value);
    void SetLabel(const char* text) { fLabel.SetTo(text); }
    void SetLabelWidth(float width) { fLabelWidth = width; }
    void SetVariable(int32* variable);
    void SetCallback(Callback callback) { fCallback = std::move(callback); }
    void SetValue(int32 value);    // the owner's: no report
    void ChangeValue(int32 value); // the user's: reported
    void UpdateButtons();
    void SetupElementsForWidth(float width);
    int32 Value() const { return fVariable != nullptr ? *fVariable : fValue; }
    int32 ShownControl() const { return fShown; }
    int32 CountValues() const { return fValues.Count(); }
    ui_value_info* ValueAt(int32 index) const { return fValues.ItemAt(index); }
    UIButtonGroup* Group() const { return fGroup; }
    UIMenuField* MenuField() const { return fMenuField; }
    UICheckBox* CheckBox() const { return fCheckBox; }
    UIString* LabelElement() const { return fLabelElement; }

    // The handlers of the controls; public so the controls' plain callbacks reach them.
    void ButtonPressed(UIButton* button);
    void CheckBoxClicked();
    void MenuChosen(UIMenuField* field, UIMenuItem* item);

private:
    bool IsOn(const ui_value_info* info) const;
    void FillMenu();
    void ShowControl(int32 control, bool show);

    int32 fMode;
    uint32 fFlags;
    TObjectList<ui_value_info*> fValues; // owns its records
    bool fRebuildMenu = false;
    int32 fValue = 0;
    int32* fVariable = nullptr; // not owned
    PString fLabel;
    float fLabelWidth = -1;
    int32 fPendingEnabled = -1;
    Callback fCallback;
    int32 fShown = kShownNone;
    UIButtonGroup* fGroup = nullptr; // children
    UIMenuField* fMenuField = nullptr;
    UICheckBox* fCheckBox = nullptr;
    UIString* fLabelElement = nullptr;
};
