// The colour selector layers: a modal speech bubble beside the swatch with byte sliders for
// hue, saturation, brightness and opacity (HSV), or degree and percent sliders for OKLCH hue,
// chroma, lightness and opacity (HCL).
//
// Every slider keeps its own copy of the caller's pick function and a handle of the control
// that the control clears when it goes, so a layer left open while its panel is rebuilt
// calls nothing. The bubble is laid out under the window lock; when the window is gone or
// refuses the layer, the bubble and its sliders are deleted here instead of leaking.
#include <cmath>
#include <memory>

#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/UIColorControl.h"
#include "ui/options/UISliderControl.h"
#include "ui/widgets/UIRoundedBackground.h"

namespace {

constexpr uint32 kWindowBackground = 0xF00000;
constexpr uint32 kNoBackgroundColor = 0xFF888888;
constexpr uint32 kPopUpEdgeColor = 0x3B0000;
constexpr uint32 kPopUpEdgeWidth = 0x3C0000;
constexpr uint32 kPopUpRounding = 0x3D0000;
constexpr float kPointerSize = 12;
constexpr float kSliderWidth = 256;
constexpr uint32 kSelectorLayerFlags =
    kLayerModal | kLayerClosesOnOutsidePress | kLayerComesForward | kLayerMiddleBand;

// One slider of a layer: label, range, end texts, track, help and which component it sets.
struct SliderRow {
    const char* label;
    float maximum;
    const char* maximumText;
    uint8 track;
    uint32 param1;
    uint32 param2;
    const char* help;
    int32 component; // HSV: the byte's shift; HCL: 0 hue, 1 chroma, 2 lightness, 3 alpha
    int32 shownBy;   // 0 always, 1 the full flag, 2 the transparency flag
};

constexpr SliderRow kHSVRows[] = {
    {"Hue", 255, "255", kTrackHueHSV, 128, 206, "Set hue", 16, 0},
    {"Saturation", 255, "255", kTrackFill, 0, 0, "Set saturation", 8, 1},
    {"Brightness", 255, "255", kTrackGrey, 0, 0, "Set brightness", 0, 1},
    {"Transparency", 255, "255", kTrackFill, 0, 0, "Set transparency", 24, 2},
};

constexpr SliderRow kHCLRows[] = {
    {"Hue", 360, "360", kTrackHueHCL, 0, 0, "Set hue", 0, 0},
    {"Chroma", 100, "100", kTrackFill, 0, 0, "Set chroma", 1, 1},
    {"Lightness", 100, "100", kTrackGrey, 0, 0, "Set luminosity", 2, 1},
    {"Transparency", 100, "100", kTrackFill, 0, 0, "Set transparency", 3, 2},
};

bool RowShown(const SliderRow& row, bool full, bool transparency)
{
    return row.shownBy == 0 || (row.shownBy == 1 && full) || (row.shownBy == 2 && transparency);
}

constexpr uint32 kDefaultRounding = 8;
constexpr uint32 kDefaultEdgeWidth = 2;
constexpr uint32 kDefaultEdgeColor = 0xFF444444;

// The control's own manager, or the process-wide one. An id without an entry comes back as
// it is, which would make a corner radius or an edge width of millions of pixels: then the
// theme's default stands in.
uint32 ThemeValue(const UIColorManager* manager, uint32 id, uint32 fallback)
{
    const uint32 value =
        manager != nullptr ? manager->GetColor(id) : UIColorManager::Resolve(id, id);
    return value == id ? fallback : value;
}

std::unique_ptr<UIBubbleLayer> MakeSelectorBubble(const UIColorManager* manager)
{
    auto bubble =
        std::make_unique<UIBubbleLayer>(ThemeValue(manager, kWindowBackground, kNoBackgroundColor));
    bubble->pointerSide = kSideLeft;
    bubble->pointerSize = kPointerSize;
    bubble->pointerPosition = 0;
    bubble->cornerRadius =
        RadiusFromFont(int32(ThemeValue(manager, kPopUpRounding, kDefaultRounding)));
    bubble->borderKind = kPanelBorderLine;
    bubble->borderColor = ThemeValue(manager, kPopUpEdgeColor, kDefaultEdgeColor);
    bubble->borderWidth = int32(ThemeValue(manager, kPopUpEdgeWidth, kDefaultEdgeWidth));
    bubble->grip = true;
    bubble->SetLayoutMode(kLayoutColumn);
    bubble->SetSpacing(4);
    bubble->SetInsets(18, 6, 6, 6);
    return bubble;
}

UISliderControl* MakeSlider(const SliderRow& row, float value)
{
    auto* slider =
        new UISliderControl(kSliderWidth, row.label, "%.0f", 0, row.maximum, "0", row.maximumText);
    slider->trackStyle = row.track;
    slider->trackParam1 = row.param1;
    slider->trackParam2 = row.param2;
    slider->SetPopUpHelp(row.help);
    slider->SetValue(value);
    return slider;
}

// Lays the bubble out at the anchor and hands it to the window as a layer; deletes it when
// the window cannot take it.
void ShowSelectorBubble(std::unique_ptr<UIBubbleLayer> bubble, UIWindowBase* window, PPoint anchor)
{
    if (window == nullptr || !window->IsAlive() || !window->LockWindow())
        return;
    bubble->MeasureChildren();
    const float width = bubble->PreferredWidth();
    const float height = bubble->PreferredHeight();
    float y = anchor.y < 0 ? 0 : anchor.y;
    const float windowHeight = window->Bounds().Height();
    if (y + height > windowHeight)
        y = windowHeight - height;
    PPoint origin{anchor.x, y};
    bubble->MoveTo(origin, false);
    bubble->ResizeTo(width, height, false);
    bubble->LayoutChildren(width, height);
    window->UnlockWindow();

    const PPoint tip = bubble->GetPointerOrigin();
    PPoint position{anchor.x - tip.x, y - tip.y};
    UIBubbleLayer* element = bubble.release(); // the layer's once it is added
    if (window->AddLayer(element, position, 1.0f, kSelectorLayerFlags, 0, false,
                         window->LayerMask()) == 0) {
        delete element;
        return;
    }
    window->InvalidateAll();
}

} // namespace

void UIColorControl::OpenHSVColorSelectorLayer(uint32 ahsv, UIWindowBase* window, PPoint anchor,
                                               bool full, bool transparency, HSVPick pick)
{
    fHSVWorking = ahsv;
    auto bubble = MakeSelectorBubble(fManager);
    for (const SliderRow& row : kHSVRows) {
        if (!RowShown(row, full, transparency))
            continue;
        UISliderControl* slider = MakeSlider(row, float((ahsv >> row.component) & 0xFF));
        const int32 shift = row.component;
        slider->onChange = [self = fSelf, pick, shift](UISliderControl* s, uint8) {
            UIColorControl* control = *self;
            if (control == nullptr)
                return;
            const float v = s->GetValue();
            const uint32 n = v <= 0 ? 0 : v >= 255 ? 255 : uint32(v);
            control->fHSVWorking = (control->fHSVWorking & ~(uint32(0xFF) << shift)) | n << shift;
            if (pick)
                pick(control, control->fHSVWorking);
        };
        bubble->AddChild(slider);
    }
    ShowSelectorBubble(std::move(bubble), window, anchor);
}

void UIColorControl::OpenHCLColorSelectorLayer(ui_hcl_color color, UIWindowBase* window,
                                               PPoint anchor, bool full, bool transparency,
                                               HCLPick pick)
{
    fHCLWorking = color;
    auto bubble = MakeSelectorBubble(fManager);
    const float shown[] = {color.hue, color.chroma * 100, color.lightness * 100, color.alpha * 100};
    for (const SliderRow& row : kHCLRows) {
        if (!RowShown(row, full, transparency))
            continue;
        UISliderControl* slider = MakeSlider(row, shown[row.component]);
        const int32 component = row.component;
        slider->onChange = [self = fSelf, pick, component](UISliderControl* s, uint8) {
            UIColorControl* control = *self;
            if (control == nullptr)
                return;
            const float v = s->GetValue();
            ui_hcl_color& working = control->fHCLWorking;
            switch (component) {
            case 0:
                working.hue = v;
                break;
            case 1:
                working.chroma = v * 0.01f;
                break;
            case 2:
                working.lightness = v * 0.01f;
                break;
            default:
                working.alpha = v * 0.01f;
                break;
            }
            if (pick)
                pick(control, working);
        };
        bubble->AddChild(slider);
    }
    ShowSelectorBubble(std::move(bubble), window, anchor);
}
