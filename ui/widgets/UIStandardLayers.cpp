// The window's standard layers. The modal bubble is measured twice: once to learn its size
// for the side flips, once more after the padding of the final side; it is then pushed
// inside the window and its pointer shifted back by the same amount, so the pointer stays on
// the anchor. Every layer a window refuses is deleted here: nothing else would free it.
#include "ui/widgets/UIStandardLayers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/PTime.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIPopUpHelp.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"

namespace {

constexpr uint32 kWindowBackground = 0xF00000;
constexpr uint32 kNormalText = 0xF30000;
constexpr uint32 kErrorBackground = 0xAE0000;
constexpr uint32 kInfoBackground = 0xAF0000;
constexpr uint32 kModalEdge = 0x3B0000;
constexpr uint32 kModalEdgeWidth = 0x3C0000;
constexpr uint32 kModalRounding = 0x3D0000;
constexpr int32 kDefaultRounding = 6;
constexpr float kModalPointerSize = 12;
constexpr float kMessagePointerSize = 6;
// The preferred, minimum and maximum width := the value: the buttons' own pin to their
// preferred size runs first, so the preferred width alone would not hold.
constexpr uint32 kButtonWidthProperty = 0x0D00;

// Zero in either factor means unset. ShowMessageBubble takes the next factor first and clears it
// as it reads it, then falls back to the standing one, which stays until it is set again.
std::atomic<float> sStandingWrapFactor{0};
std::atomic<float> sNextWrapFactor{0};

// A theme number, or the fallback when the theme has none.
int32 ThemeNumber(uint32 id, int32 fallback)
{
    if (UIColorManager::Get() == nullptr)
        return fallback;
    // The id is passed as its own fallback, so an entry the theme lacks comes back as the id
    // itself. The ids used here are far above 0xFF (0x3D0000, for one), so the range test below
    // turns that case, and a full colour value, into the caller's fallback.
    const uint32 value = UIColorManager::Resolve(id, id);
    return value <= 0xFF ? int32(value) : fallback;
}

// Each colour channel becomes (channel * weight + add) >> 8 and alpha is kept. White stays white
// when add is (256 - weight) * 255: with 224 and 8160, 255 gives 65280 >> 8 = 255 and 0 gives 31.
// A larger add would wrap at the 0xFF mask instead of clamping, so change the two numbers
// together.
uint32 MixWithWhite(uint32 c, uint32 weight, uint32 add)
{
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0})
        result |= (((((c >> shift) & 0xFF) * weight + add) >> 8) & 0xFF) << shift;
    return result;
}

UIElement* Spacer(float minWidth, float maxWidth, float height, float weight)
{
    // The height is passed for both height limits, so only the width has room to vary, between
    // minWidth and maxWidth.
    return new UIElement(PRect{0, 0, minWidth, height}, nullptr, 0, minWidth, maxWidth, height,
                         height, weight);
}

float Mid(float a, float b)
{
    // Rounds down to a whole coordinate, so a pointer never aims at a half pixel: 10 and 15 give
    // 12.
    return std::floor((a + b) / 2);
}

void Measure(UIElement* element)
{
    element->MeasureChildren();
}

// Closes the layer of `id`, deleting its element and telling its close handler.
void CloseLayerByID(UIWindowBase* window, layer_id id)
{
    // An id of 0 is the value the handlers share until the layer has been added, and it stays 0
    // when the window refused the layer. A failed lock also ends here, with nothing to unlock.
    if (window == nullptr || id == 0 || !window->LockWindow())
        return;
    layer_info* layer = window->FindLayer(id);
    window->UnlockWindow();
    window->CloseLayer(layer, true, true);
}

// Takes over the element: after a return of 0 it has been deleted, and the caller must not touch
// it or anything below it again.
layer_id AddOrDelete(UIWindowBase* window, UIElement* element, PPoint position, float opacity,
                     uint32 flags)
{
    const layer_id id =
        window->AddLayer(element, position, opacity, flags, 0, false, window->LayerMask());
    if (id == 0)
        delete element;
    return id;
}

// Follows only the first child at each level, starting with the element itself, and returns the
// first UIString met. Text in a later sibling is not found, so a label that SetLayerText should
// reach has to stay on the first-child path.
UIString* FindText(UIElement* element)
{
    while (element != nullptr) {
        if (auto* text = dynamic_cast<UIString*>(element))
            return text;
        element = element->ChildAt(0);
    }
    return nullptr;
}

} // namespace

// ---- modal bubbles ----

layer_id OpenStandardModalLayer(UIWindowBase* window, PRect anchor, int32 sideArgument,
                                UIElement* content, const char* title, int32 buttons,
                                std::function<void()> onOK)
{
    if (window == nullptr) {
        // The content belongs to this function from the call on, so it is freed even when there is
        // no window to show it in.
        delete content;
        return 0;
    }
    auto* bubble = new UIBubbleLayer(UIColorManager::Resolve(kWindowBackground, 0xFF303030));
    bubble->cornerRadius = RadiusFromFont(ThemeNumber(kModalRounding, kDefaultRounding));
    bubble->borderColor = UIColorManager::Resolve(kModalEdge, 0xFF606060);
    bubble->borderKind = kPanelBorderLine;
    bubble->borderWidth = ThemeNumber(kModalEdgeWidth, 1);
    bubble->SetLayoutMode(kLayoutColumn);

    if (title != nullptr) {
        PFont* font = PFontManager::Get()->GetSmallMediumFont();
        bubble->AddChild(new UIString(title, font, kNormalText, false));
        // Drops the reference obtained above, once the label has been built with the font.
        if (font != nullptr)
            font->Release();
        // Titled content gets a column of its own below the title. The column is added even when
        // there is no content.
        UIElement* group = new UIElement(kLayoutColumn, nullptr);
        bubble->AddChild(group);
        if (content != nullptr)
            group->AddChild(content);
    } else if (content != nullptr) {
        bubble->AddChild(content);
    }

    // The id is known only after AddLayer; the buttons read it from here.
    auto layer = std::make_shared<layer_id>(0);
    if (buttons != kModalNoButtons) {
        UIElement* row = new UIElement(kLayoutRow, nullptr);
        // The stretching spacer comes first in the row and takes up its spare width, which leaves
        // the buttons at the far end.
        row->AddChild(Spacer(1, 2000, 1, 1));
        // One width, measured from the longer label with some padding, serves both buttons, so OK
        // comes out as wide as Cancel.
        const float width =
            float(PFontManager::Get()->GetStringWidth("____Cancel____", nullptr, nullptr, nullptr));
        auto addButton = [&](const char* label, UIButton::Action action) {
            auto* button = new UIButton(label, std::move(action));
            button->SetLayoutProperty(kButtonWidthProperty, width);
            button->SetInsets(0, 0, 0, 0);
            row->AddChild(button);
        };
        // The button argument is a set of bits, so both buttons can be present, and Cancel is
        // always added before OK.
        if ((buttons & kModalCancel) != 0)
            addButton("Cancel", [window, layer](UIButton*) { CloseLayerByID(window, *layer); });
        if ((buttons & kModalOK) != 0)
            addButton("OK", [window, layer, onOK](UIButton*) {
                // The handler runs before the layer is closed, because closing deletes the bubble
                // and the content the handler may still want to read.
                if (onOK)
                    onOK();
                CloseLayerByID(window, *layer);
            });
        bubble->AddChild(Spacer(1, 1, 2, kWeightFixed));
        bubble->AddChild(row);
    }

    Measure(bubble);
    const PRect bounds = window->Bounds();
    // The argument packs a side into its low four bits and a centring flag above them.
    // kModalNoSide is a value for the whole argument, so it is compared before any bits are taken
    // out.
    const bool centred = sideArgument != kModalNoSide && (sideArgument & kModalSideCentred) != 0;
    int32 side = sideArgument == kModalNoSide ? kModalNoSide : (sideArgument & 0xF);
    bubble->pointerSide = side == kModalNoSide ? kSideNone : side;
    bubble->pointerSize = kModalPointerSize;
    bubble->pointerPosition = centred ? 0.5f : 0;
    // As large as its content: never below what its controls need, whatever they prefer.
    const float width = std::max(bubble->PreferredWidth(), bubble->MinWidth());
    const float height = std::max(bubble->PreferredHeight(), bubble->MinHeight());
    bubble->SetPreferredSize(width, height);
    bubble->SetFrame(PRect{0, 0, width, height});
    // The pointer tip's offset from the bubble's corner. Subtracting it from the target point
    // gives the corner that puts the tip on that point, which is how each position below is worked
    // out.
    PPoint base = bubble->GetPointerOrigin();
    PPoint point;
    // The side names the bubble's edge that carries the pointer, so kSideLeft places the bubble to
    // the right of the anchor and kSideTop places it below.
    switch (side) {
    case kSideLeft:
        point = PPoint{anchor.right, Mid(anchor.top, anchor.bottom)};
        // With anchor.right 900, base.x 0, width 200 and a window 1000 wide, the bubble would end
        // at 1100, so the pointer changes to the other edge.
        if (point.x - base.x + width > bounds.Width())
            side = kSideRight;
        break;
    case kSideTop:
        point = PPoint{Mid(anchor.left, anchor.right), anchor.bottom};
        if (point.y - base.y + height > bounds.Height())
            side = kSideBottom;
        break;
    case kSideRight:
        point = PPoint{anchor.left, Mid(anchor.top, anchor.bottom)};
        if (point.x - base.x - width < 0)
            side = kSideLeft;
        break;
    case kSideBottom:
        point = PPoint{Mid(anchor.left, anchor.right), anchor.top};
        if (point.y - base.y - height < 0)
            side = kSideTop;
        break;
    default:
        point = PPoint{anchor.left, anchor.top};
        break;
    }
    // The final side has to be stored before the second measure and before the pointer origin is
    // read again, since both the padding and the origin go with it.
    bubble->pointerSide = side == kModalNoSide ? kSideNone : side;

    // Insets run left, top, right, bottom. The edge with the pointer gets the extra room, 26 at
    // the left or right and 16 at the top or bottom, against 10 elsewhere. With a sideways pointer
    // a title lowers the top inset to 2.
    const bool titled = title != nullptr;
    switch (side) {
    case kSideLeft:
        bubble->SetInsets(26, titled ? 2 : 10, 10, 10);
        break;
    case kSideTop:
        bubble->SetInsets(10, 16, 10, 10);
        break;
    case kSideRight:
        bubble->SetInsets(10, titled ? 2 : 10, 26, 10);
        break;
    case kSideBottom:
        bubble->SetInsets(10, 10, 10, 16);
        break;
    default:
        bubble->SetInsets(10, 10, 10, 10);
        break;
    }
    Measure(bubble);
    // Without a pointer the bubble is centred on the anchor, which needs the size from the second
    // measure: an anchor from 0 to 800 and a width of 301 give 400 - 150 = 250.
    if (side == kModalNoSide)
        point = PPoint{std::floor(Mid(anchor.left, anchor.right)) -
                           std::floor(bubble->PreferredWidth() / 2),
                       std::floor(Mid(anchor.top, anchor.bottom)) -
                           std::floor(bubble->PreferredHeight() / 2)};

    bubble->SetFrame(PRect{0, 0, bubble->PreferredWidth(), bubble->PreferredHeight()});
    base = bubble->GetPointerOrigin();
    // The shifts say how far the bubble must move to get inside the window, positive to the right
    // and down. They are gathered first and applied to the pointer in one go once the bubble has
    // its final size.
    float shiftX = point.x < 0 ? -point.x : 0;
    float shiftY = 0;
    if (point.y < 0) {
        shiftY = -point.y;
        point.y = 0;
    }
    // With point.x 950, base.x 100, width 200 and a window 1000 wide, the excess is 50. The
    // pointer then moves 50 to the right within the bubble, base.x becomes 150, and the bubble
    // spans 800 to 1000 with its tip still at 950.
    const float overX = point.x - base.x + bubble->PreferredWidth() - bounds.Width();
    if (overX > 0)
        shiftX -= overX;
    const float overY = point.y - base.y + bubble->PreferredHeight() - bounds.Height();
    if (overY > 0)
        shiftY -= overY;

    bubble->ResizeTo(bubble->PreferredWidth(), bubble->PreferredHeight(), true);
    bubble->ShiftPointerX(-shiftX);
    bubble->ShiftPointerY(-shiftY);
    base = bubble->GetPointerOrigin();
    PPoint position{point.x - base.x, point.y - base.y};
    bubble->MoveTo(position, false);
    bubble->LayoutChildren(bubble->Frame().Width(), bubble->Frame().Height());
    // Read again after the layout, so the position handed to the window matches the bubble's final
    // geometry.
    base = bubble->GetPointerOrigin();
    position = PPoint{point.x - base.x, point.y - base.y};

    const layer_id id = AddOrDelete(window, bubble, position, 1.0f, kModalLayerFlags);
    *layer = id;
    if (id != 0)
        window->InvalidateAll();
    return id;
}

layer_id OpenStandardModalTextEditingLayer2(UIWindowBase* window, const char* title,
                                            const char* text, PRect anchor,
                                            std::function<void(PString text)> onDone)
{
    if (window == nullptr)
        return 0;
    // The field sits in a column with wide size limits, and that column is the content
    // OpenStandardModalLayer takes over. With no buttons asked for, the text is delivered by the
    // layer's close handler below.
    auto* group = new UIElement(kLayoutColumn, nullptr);
    group->SetSizeLimits(100, 3000, 15, 1500, 0);
    UITextControl* field = UITextControl::MakeModalEditor(PFontManager::GetScaledFontSize(10));
    field->SetText(text);
    field->SetHint("");
    auto layer = std::make_shared<layer_id>(0);
    // Enter closes this dialog's own layer; it may already be closing (the window ends the
    // edit while it closes the layer), and then there is nothing to do.
    field->SetEditedHandler([window, layer](UITextControl*) { CloseLayerByID(window, *layer); });
    group->AddChild(field);
    // An inverted rectangle, such as 0, 0, -1, -1, stands for no anchor and centres the dialog in
    // the window. An empty but not inverted one is kept as a real anchor.
    if (anchor.left > anchor.right || anchor.top > anchor.bottom)
        anchor = window->Bounds();
    const layer_id id = OpenStandardModalLayer(window, anchor, kModalNoSide, group, title,
                                               kModalNoButtons, nullptr);
    *layer = id;
    // When the layer was refused, the field has been deleted with the bubble, so no handler is set
    // and onDone never runs.
    if (id != 0)
        window->SetLayerCloseHandler(id, [field, onDone](layer_id) {
            // The text is copied into a local string first, so onDone works from that and not from
            // the field. The handler does not tell how the layer was closed.
            PString result;
            field->CopyText(&result);
            if (onDone)
                onDone(result);
        });
    return id;
}

// ---- message bubbles ----

void SetMessageBubbleWrapFactor(float factor)
{
    // Applies to each later bubble that has no factor of its own; zero or less turns wrapping off
    // again.
    sStandingWrapFactor.store(factor);
}

void SetNextMessageBubbleWrapFactor(float factor)
{
    // Used up by the next bubble that gets as far as making its label. A call with a null window
    // returns earlier and leaves it in place.
    sNextWrapFactor.store(factor);
}

layer_id ShowMessageBubble(UIWindowBase* window, PPoint point, int32 side, const PString& text,
                           uint32 color)
{
    if (window == nullptr)
        return 0;
    const uint32 textColor =
        UIColorManager::Get() != nullptr ? UIColorManager::Resolve(kHelpText, 0xFF000000) : 0xFF000000;
    // A nonzero colour may be a theme id or a plain colour, because the value is its own fallback.
    // Zero selects the theme's help background.
    const uint32 background = color != 0 ? UIColorManager::Resolve(color, color)
                                         : UIColorManager::Resolve(kHelpBackground,
                                                                   kHelpBackgroundFallback);
    auto* bubble = new UIBubbleLayer(MixWithWhite(background, 224, 8160), background);
    bubble->pointerSize = kMessagePointerSize;
    bubble->pointerPosition = 0.5f;
    bubble->pointerSide = side;
    bubble->cornerRadius = RadiusFromFont(ThemeNumber(kModalRounding, kDefaultRounding));
    bubble->borderColor = BlendOver(AddSaturation(background, 100), 0x40000000);
    bubble->borderKind = kPanelBorderLine;
    bubble->borderWidth = 1;
    bubble->grip = true;
    bubble->SetLayoutMode(kLayoutColumn);
    // The edge that carries the pointer gets 12 instead of 4, to keep the text clear of it.
    const float top = side == kSideTop ? 12 : 4;
    const float bottom = side == kSideBottom ? 12 : 4;
    bubble->SetInsets(12, top, 12, bottom);
    // With the pointer on the left the label goes one level deeper, into a column inside the row.
    // The holder is the bubble's first child, so FindText still reaches the label.
    UIElement* holder = bubble;
    if (side == kSideLeft) {
        bubble->SetLayoutMode(kLayoutRow);
        holder = new UIElement(kLayoutColumn, nullptr);
        holder->SetInsets(12, top, 12, bottom);
        bubble->AddChild(holder);
    }
    auto* label = new UIString(text.String(), nullptr, textColor, false);
    // The exchange reads and clears in one atomic step, so two threads cannot both use the same
    // factor. The negated test also turns away NaN. If neither factor is positive, the label keeps
    // its default width.
    float factor = sNextWrapFactor.exchange(0);
    if (!(factor > 0))
        factor = sStandingWrapFactor.load();
    if (factor > 0) {
        // The conversion drops the fraction, so any scaled size from 1 to just below 2 becomes 1,
        // the one width that switches the label to the wrapped text layout.
        const int32 wrap = int32(PFontManager::GetScaledFontSize(factor));
        label->wrapWidth = wrap;
        if (wrap == 1)
            label->SetLayoutMode(kLayoutWrappedText);
        // Must follow the wrap settings, because the bubble is measured from the label's preferred
        // size.
        label->ComputePreferredSize();
    }
    holder->AddChild(label);

    // The lock covers the window's bounds and the bubble's measuring and layout. If it cannot be
    // had, the fitting is skipped, and the bubble still goes to AddOrDelete, which frees it when
    // the window refuses it.
    if (window->IsAlive() && window->LockWindow()) {
        const PRect bounds = window->Bounds();
        Measure(bubble);
        bubble->ResizeTo(bubble->PreferredWidth(), bubble->PreferredHeight(), true);
        const PPoint base = bubble->GetPointerOrigin();
        const float width = bubble->Frame().Width();
        const float height = bubble->Frame().Height();
        float shift = point.x < 0 ? -point.x : 0;
        if (side == kSideTop || side == kSideBottom) {
            const float over = point.x - base.x + width - bounds.Width();
            if (over > 0)
                shift -= over;
            // With point.x 10, base.x 100 and the bubble starting at -90, the shift is 90. The
            // pointer moves 90 to the left, base.x becomes 10, and the bubble starts at 0 with the
            // tip still at 10.
            if (point.x - base.x < 0)
                shift += base.x - point.x;
        }
        point.y = std::max(point.y, 0.0f);
        // Here the point itself moves up and the pointer goes with it. In a window 600 high, a
        // bubble of height 80 with base.y 40 and point.y 590 would end at 630; point.y becomes 560
        // and the bubble ends at 600.
        if (side == kSideLeft && point.y - base.y + height > bounds.Height())
            point.y = bounds.Height() - height + base.y;
        PPoint at{point.x, point.y};
        bubble->MoveTo(at, false);
        bubble->ShiftPointerX(-shift);
        bubble->LayoutChildren(width, height);
        window->UnlockWindow();
    }
    // The origin has to be read after the pointer shift, or the tip would miss the point by the
    // amount of the shift.
    const PPoint base = bubble->GetPointerOrigin();
    const layer_id id = AddOrDelete(window, bubble, PPoint{point.x - base.x, point.y - base.y},
                                    1.0f, kMessageLayerFlags);
    if (id != 0)
        window->InvalidateAll();
    return id;
}

uint64 StatusMessageHoldTime(const PString& text, uint64 duration)
{
    // A given duration wins; zero asks for one worked out from the text.
    if (duration != 0)
        return duration;
    const uint64 bytes = uint64(std::strlen(text.String()));
    // The time grows by 50000 for each byte, not each character, with a floor of 3000000: 60 bytes
    // just reach the floor and 100 bytes give 5000000.
    return std::max<uint64>(3000000, 50000 * bytes);
}

layer_id ShowStatusMessage(UIWindowBase* window, PPoint point, const PString& text, int32 kind,
                           bool timed, uint64 duration)
{
    if (window == nullptr)
        return 0;
    PString message;
    // Only kind 0 gets the prefix and only kind 3 the first of the two colours below; any other
    // kind shows the plain text in the second colour.
    if (kind == 0)
        message = "['chck']";
    message += text;
    const layer_id id =
        ShowMessageBubble(window, point, kSideBottom, message, kind == 3 ? 0xFF00A055 : 0xFF2BA9FF);
    // The fade from 1 to 0 is scheduled to begin when the hold time is over. The hold is worked
    // out from the caller's text, without the prefix. An untimed message gets no fade.
    if (id != 0 && timed)
        window->AnimateLayer(id, uint64(PSystemTime()) + StatusMessageHoldTime(text, duration),
                             kStatusFadeDuration, true, 1, 0, 0, 0, PRect{}, PRect{}, true, true,
                             false);
    return id;
}

void SetLayerText(UIWindowBase* window, layer_id id, const char* text)
{
    if (window == nullptr || !window->LockWindow())
        return;
    layer_info* layer = window->FindLayer(id);
    UIElement* element = layer != nullptr ? layer->element : nullptr;
    UIString* label = element != nullptr ? FindText(element->ChildAt(0)) : nullptr;
    if (label != nullptr) {
        // Taken before the resize, since the new position is worked out from the old one.
        const PRect old = element->Frame();
        label->SetText(text);
        // The order matters: measuring needs the new text, resizing needs the measured size, and
        // the layout needs the new frame.
        element->MeasureChildren();
        element->ResizeTo(element->PreferredWidth(), element->PreferredHeight(), true);
        element->LayoutChildren(element->Frame().Width(), element->Frame().Height());
        // Keeps the layer centred where it was, with the same top: a left of 100 and a width of
        // 200 shrinking to 150 give 125.
        const float x = old.left + std::floor((old.Width() - element->Frame().Width()) / 2);
        window->MoveLayer(layer, PPoint{x, old.top});
    }
    window->UnlockWindow();
}

// ---- centred messages ----

UIRoundedBackground* CreateCenteredMessagePanel(uint32 color, int32 radiusFactor, int32 padding,
                                                const char* text, uint32 textColor,
                                                int32* displayTime)
{
    if (color == 0)
        color = UIColorManager::Resolve(kInfoBackground, 0xFF2B6CB0);
    else
        color = UIColorManager::Resolve(color, color);
    // Zero asks for the default here, as it does for the padding and both colours, so a caller
    // cannot get a true zero for any of them.
    if (radiusFactor == 0)
        radiusFactor = int32(PFontManager::GetScaledFontSize(0.66f));
    if (padding == 0)
        padding = int32(PFontManager::GetScaledFontSize(1.3f));
    if (textColor == 0)
        textColor = 0xFFFFFFFF;
    auto* panel = new UIRoundedBackground(MixWithWhite(color, 192, 192 * 85), color);
    panel->SetRadiusFromFont(radiusFactor);
    panel->borderColor = 0x80FFFFFF;
    panel->borderKind = kPanelBorderBevel;
    panel->SetLayoutMode(kLayoutColumn);
    const float p = float(padding);
    panel->SetInsets(p, p, p, p);
    PFont* font =
        PFontManager::Get()->GetFont("systemmedium", 0x100, PFontManager::GetScaledFontSize(1) + 16, 0);
    panel->AddChild(new UIString(text, font, textColor, false));
    if (font != nullptr)
        font->Release();
    // Measured, sized and laid out before it is returned, so a caller can read the panel's frame
    // at once to place it, as ShowCenteredMessage does.
    panel->MeasureChildren();
    panel->ResizeTo(panel->PreferredWidth(), panel->PreferredHeight(), true);
    panel->LayoutChildren(panel->Frame().Width(), panel->Frame().Height());
    if (displayTime != nullptr) {
        // Up to 100 bytes give 3000000 and 101 or more give 6000000; a null text counts as empty.
        const size_t bytes = text != nullptr ? std::strlen(text) : 0;
        *displayTime = bytes <= 100 ? 3000000 : 6000000;
    }
    return panel;
}

layer_id ShowCenteredMessage(UIWindowBase* window, uint32 color, int32 radiusFactor,
                             int32 padding, const char* text, uint32 textColor)
{
    if (window == nullptr)
        return 0;
    int32 display = 0;
    UIRoundedBackground* panel =
        CreateCenteredMessagePanel(color, radiusFactor, padding, text, textColor, &display);
    const PRect bounds = window->Bounds();
    const PPoint position{std::floor((bounds.Width() - panel->Frame().Width()) / 2),
                          std::floor((bounds.Height() - panel->Frame().Height()) / 2)};
    // The panel is added with opacity 0 and only the first animation makes it visible. After a
    // refusal it is already deleted, hence the return before anything is animated.
    const layer_id id = AddOrDelete(window, panel, position, 0, kCenteredLayerFlags);
    if (id == 0)
        return 0;
    const uint64 now = uint64(PSystemTime());
    window->AnimateLayer(id, now, kCenteredFadeIn, true, 0, 0.8f, 0, 0, PRect{}, PRect{}, false,
                         false, false);
    // The start includes the length of the fade-in, so the panel stays at full strength, 0.8, for
    // the whole display time before it fades out.
    window->AnimateLayer(id, now + uint64(display) + kCenteredFadeIn, kCenteredFadeOut, true,
                         0.8f, 0, 0, 0, PRect{}, PRect{}, true, true, false);
    return id;
}

layer_id ShowErrorMessage(UIWindowBase* window, const char* text)
{
    if (window == nullptr)
        return 0;
    // The background is passed as a theme id, which CreateCenteredMessagePanel resolves. The black
    // text has to carry its alpha, because a plain 0 would select the white default.
    return ShowCenteredMessage(window, kErrorBackground, 8, 10, text, 0xFF000000);
}
