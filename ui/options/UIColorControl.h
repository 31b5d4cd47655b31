// UIColorControl.h — the editor of one theme colour: a token menu field ("Custom" or "Same As
// '<entry>'"), a modifier menu field (lighten, darken, opacity, saturation, hue, automatic
// black or white) and a colour swatch that opens a selector layer with HSV or OKLCH sliders.
//
// In token mode (after SetColorToken) the control edits one entry of the colour manager in
// place: the entry holds a literal colour or follows another entry, optionally through one
// modifier. Before that it edits a literal colour of its own (`Token()`, opaque white at
// first). Every slider movement in an open layer is stored at once and the window redrawn,
// so the new colour shows everywhere while the user drags.
//
// Stored picks always keep an alpha of at least 1: a literal below 0x01000000 would read
// back as a link to some other entry. Entry values that are already stored are read as
// they are.
//
// Window looper thread: construction, SetColorToken, MouseDown, the menu builders and
// choices, and the layers' slider callbacks. Draw runs in the window's draw pass.
#pragma once

#include <functional>
#include <memory>

#include "framework/Types.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIElement.h"

class PBitmap;
class UIColorManager;
class UIMenuField;
class UIMenuItem;
class UIPopUp;
class UIWindowBase;

// Modifier codes the control writes into a link (bits 8-15) and their amounts (bits 0-7).
constexpr uint32 kColorAutoContrastAmount = 140;

// A menu percentage as a link amount: 13 per 5 %, at most 255; negative percentages count
// down from 255 (-10 % is 229).
int32 ColorPercentToAmount(int32 percent);
// The reverse, as labels and check marks read it: 255 is 100, 1 is -100, a multiple of 13 is
// 5 % per 13, anything else counts down from 255 (229 is -10).
int32 ColorAmountToPercent(int32 amount);
// A picked colour as it is stored: the alpha raised to at least 1, so that it stays literal.
uint32 StoredLiteralColor(uint32 argb);

class UIColorControl : public UIElement {
public:
    using ChangeCallback = std::function<void(UIColorControl* control)>;
    using HSVPick = std::function<void(UIColorControl* control, uint32 ahsv)>;
    using HCLPick = std::function<void(UIColorControl* control, ui_hcl_color color)>;

    // The colour manager is borrowed and must outlive the control. `swatchWidth`,
    // `horizontal`, `menusShown` and `caption` start the settings of the same names (the
    // colour settings panel passes 0, true, true and "Color"); `tokenFieldWidth` is the
    // token field's width.
    UIColorControl(UIColorManager* manager, float swatchWidth, float swatchSize, bool alpha,
                   bool horizontal, bool menusShown, const char* caption, float tokenFieldWidth);

    // Element operations.
    ~UIColorControl() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;

    // Edits the entry with this id from now on: installs the menu builders and sets the
    // faces from the entry's value.
    void SetColorToken(uint32 token);

    // The selector layers (UIColorSelectorLayers.cpp). Each opens a modal bubble beside
    // `anchor` (window coordinates) whose sliders report the whole colour to `pick` at every
    // movement; `full` adds the two sliders besides hue, `transparency` the opacity slider.
    // `pick` must not be empty. Nothing opens when the window is gone or refuses its lock.
    void OpenHSVColorSelectorLayer(uint32 ahsv, UIWindowBase* window, PPoint anchor, bool full,
                                   bool transparency, HSVPick pick);
    void OpenHCLColorSelectorLayer(ui_hcl_color color, UIWindowBase* window, PPoint anchor,
                                   bool full, bool transparency, HCLPick pick);

    // What the control holds.
    bool IsTokenMode() const { return fTokenMode; }
    uint32 Token() const { return fToken; } // the entry id, or the literal colour
    bool HasAlpha() const { return fAlpha; }
    uint32 HSVWorkingValue() const { return fHSVWorking; }
    const ui_hcl_color& HCLWorkingValue() const { return fHCLWorking; }
    UIMenuField* TokenField() const { return fTokenField; }
    UIMenuField* ModifierField() const { return fModifierField; }
    PRect SwatchRect() const;
    // The colour the swatch shows (before it is made opaque).
    uint32 CurrentColor() const;

    // Settings the owner may change after construction.
    bool hueOnly = false;
    bool horizontal = true;
    bool menusShown = true;
    bool hclMode = false;
    float swatchWidth = 0; // 0: a disc as wide as the swatch size
    int32 fixedSaturation = 128;
    int32 fixedBrightness = 128;
    float fixedChroma = 0;
    float fixedLightness = 0;
    ui_hcl_color storedHCL; // the colour the HCL layer opens with
    ChangeCallback onChange;

private:
    void BuildTokenMenu(UIPopUp* popUp, uint32 token);
    void BuildModifierMenu(UIPopUp* popUp, uint32 token);
    void TokenChosen(UIMenuItem* item);
    void ModifierChosen(UIMenuItem* item);
    void SetModifierFace(uint32 link);
    void ShowCustomChoice();
    void StorePick(uint32 argb);
    void PickFinished();
    void PickHSV(uint32 ahsv);
    void PickHCL(const ui_hcl_color& color);
    uint32 EntryLink() const; // the edited entry's link, 0 when it holds a literal
    UIWindowBase* OwnWindow() const;

    uint32 fHSVWorking = 0;
    ui_hcl_color fHCLWorking;
    UIColorManager* fManager; // borrowed
    bool fTokenMode = false;
    bool fAlpha;
    uint32 fToken = 0xFFFFFFFF;
    float fSwatchSize;
    UIMenuField* fTokenField = nullptr;    // child
    UIMenuField* fModifierField = nullptr; // child
    // The handle the open layers' slider callbacks hold: cleared by the destructor, so a
    // layer that outlives its control calls nothing.
    std::shared_ptr<UIColorControl*> fSelf;
};
