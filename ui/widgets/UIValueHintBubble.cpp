// The value hint. Every update first checks that the layer is still in the window's stack:
// the owner, or the window's Quit, may have closed it, and then the panel is gone.
#include "ui/widgets/UIValueHintBubble.h"

#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"

namespace {

// Builds a text panel, opens it as a window layer, then changes or moves it through the stored
// layer id. The constructor and SetText both size the panel here from its content. The later calls
// look the id up again, because the panel pointers are valid only while that layer exists.
void FitPanel(UIRoundedBackground* panel)
{
    panel->MeasureChildren();
    panel->ResizeTo(panel->PreferredWidth(), panel->PreferredHeight(), true);
    panel->LayoutChildren(panel->Frame().Width(), panel->Frame().Height());
}

} // namespace

UIValueHintBubble::UIValueHintBubble(UIWindowBase* owner, PPoint* point, const char* label,
                                     uint32 color, PFont* font)
    : window(owner), background(new UIRoundedBackground(color)),
      text(new UIString(label, font, 0xFF000000, true))
{
    background->SetRadiusFromFont(4);
    // The top byte is alpha: 0x80 is 128 of 255, so this white is about half transparent.
    background->borderColor = 0x80FFFFFF;
    background->borderKind = kPanelBorderBevel;
    background->SetLayoutMode(kLayoutColumn);
    background->SetInsets(4, 4, 6, 4);
    background->AddChild(text);
    FitPanel(background);
    PPoint at = point != nullptr ? *point : PPoint{0, 0};
    if (window != nullptr)
        layer = window->AddLayer(background, at, 1.0f, kLayerFlags, 0, false, window->LayerMask());
    // Without a window the id keeps its initial 0 and ends here too; SetText and MoveTo then
    // return early, so the nulled pointers are not used.
    if (layer == 0) {
        delete background; // no layer holds it
        background = nullptr;
        text = nullptr;
    }
}

void UIValueHintBubble::SetText(const char* label, uint32 color)
{
    if (window == nullptr || layer == 0)
        return;
    const bool locked = window->LockWindow();
    if (layer_info* record = window->FindLayer(layer)) {
        text->SetText(label);
        if (color != 0 && color != background->color) {
            background->color = color;
            window->Invalidate(background->Frame());
        }
        // Must follow the text change, since the new label alters the preferred size that
        // ResizeLayer is then given.
        FitPanel(background);
        window->ResizeLayer(record, background->Frame().Width(), background->Frame().Height());
    }
    if (locked)
        window->UnlockWindow();
}

void UIValueHintBubble::MoveTo(PPoint* point)
{
    // The lock is tried last, so the earlier exits have nothing to unlock.
    if (window == nullptr || layer == 0 || point == nullptr || !window->LockWindow())
        return;
    if (layer_info* record = window->FindLayer(layer))
        window->MoveLayer(record, *point);
    window->UnlockWindow();
}
