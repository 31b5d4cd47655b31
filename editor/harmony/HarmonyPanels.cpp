// What the chord and scale controls share: the two-word face and the selector panels'
// buttons and bubble.
//
// Panel colours are resolved when a panel is built: it lives only until its bubble closes,
// and a theme change while it is open repaints it in the colours it was built with.
#include "editor/harmony/HarmonyPrivate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/ChordDB.h"
#include "database/ScaleDB.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/UIStandardLayers.h"

namespace harmony {

namespace {

// Gives the chord and scale controls their text face, hover tracking and selector panels.
// LabelPair measures its root and name in SetTexts, and its areas, drawing and hover test all use
// those stored widths, so a text assigned directly would leave them stale. A panel is put together
// from rows, columns and choice buttons, goes to OpenPanel, which takes ownership, and is ended by
// CloseTopPanel. Colours may be theme ids or literal ARGB values, and ColorOf settles which before
// any blending.
constexpr uint32 kWindowBackgroundFallback = 0xFF2F2F2F;
constexpr uint32 kSelectionFallback = 0xFF089EFD;
constexpr uint32 kSelectionShare = 80; // of 256
constexpr int32 kBubbleSideTop = 1;    // the bubble hangs below its anchor
constexpr uint32 kKeepHoverColor = 2;  // UIButton::SetStyle leaves the hover colour

// The right and bottom edges are outside, so a point on the border between two touching areas
// belongs to one of them only.
bool Inside(const PRect& area, PPoint point)
{
    return point.x >= area.left && point.x < area.right && point.y >= area.top &&
           point.y < area.bottom;
}

} // namespace

uint32 ColorOf(uint32 value, uint32 fallback)
{
    return IsLiteralColor(value) ? value : UIColorManager::Resolve(value, fallback);
}

// A null element, an element in no window and a window of another type all give null, so callers
// need a single test.
UIWindowBase* WindowOf(const UIElement* element)
{
    return element != nullptr ? dynamic_cast<UIWindowBase*>(element->Window()) : nullptr;
}

const BasicChord* FindDatabaseChord(const char* name)
{
    const ChordDB* database = GetChordDB();
    return database != nullptr && name != nullptr ? ChordDB::ChordOf(database->FindItem(name))
                                                  : nullptr;
}

const Scale* FindDatabaseScale(const char* name)
{
    const ScaleDB* database = GetScaleDB();
    return database != nullptr && name != nullptr ? database->FindScale(name) : nullptr;
}

PString SwapMajorAndMinor(const PString& name)
{
    const char* text = name.String();
    // "Major" is tested first, so a name holding both words has only its "Major" exchanged. The
    // search is case-sensitive.
    if (std::strstr(text, "Major") != nullptr)
        return name.Replace("Major", "Minor");
    if (std::strstr(text, "Minor") != nullptr)
        return name.Replace("Minor", "Major");
    return PString();
}

// ---- the two-word face ----

LabelPair::LabelPair(const char* rootText, const char* nameText)
{
    // Measured here because SetTexts leaves the gap alone.
    gap = float(value_field::TextWidth(" "));
    SetTexts(PString(rootText), PString(nameText));
}

// The short form's width is not kept; FittedName measures it when the full name does not fit.
void LabelPair::SetTexts(const PString& rootText, const PString& nameText, const PString& shortText)
{
    root = rootText;
    name = nameText;
    shortName = shortText;
    rootWidth = float(value_field::TextWidth(root.String()));
    nameWidth = float(value_field::TextWidth(name.String()));
}

PRect LabelPair::RootArea(const PRect& frame) const
{
    return PRect{frame.left, frame.top, frame.left + rootWidth, frame.bottom};
}

PRect LabelPair::NameArea(const PRect& frame) const
{
    // The gap belongs to neither area, so a pointer between the words lights none. With the frame
    // at 10, a root 20 wide and a gap of 4, the name starts at 34.
    const float left = frame.left + rootWidth + gap;
    return PRect{left, frame.top, nameToFrameEdge ? frame.right : left + nameWidth, frame.bottom};
}

void LabelPair::Draw(PBitmap* target, const PRect& frame, bool enabled) const
{
    value_field::DrawText(target, root.String(), frame.left, frame.top,
                          value_field::TextColor(rootHovered, enabled));
    const float left = NameArea(frame).left;
    // The clip can end before the frame does, and the name is shortened to what will really show.
    // If the root already fills the space, the room turns negative and FittedName returns an empty
    // text.
    const float right = std::min(frame.right, target != nullptr ? target->clip.right : frame.right);
    value_field::DrawText(target, FittedName(right - left).String(), left, frame.top,
                          value_field::TextColor(nameHovered, enabled));
}

PString LabelPair::FittedName(float room) const
{
    constexpr const char* kEllipsis = "\xE2\x80\xA6"; // U+2026
    if (nameWidth <= room)
        return name;
    if (!shortName.IsEmpty() && float(value_field::TextWidth(shortName.String())) <= room)
        return shortName;
    // Trailing spaces go before the ellipsis; a cut never falls inside a UTF-8 sequence.
    const char* text = name.String();
    // Starts one byte short, since the whole name has failed, and shrinks from there, so the first
    // candidate that fits is the longest.
    for (int32 length = name.Length() - 1; length > 0; length--) {
        // text[length] is the first byte left out; a continuation byte there means the cut would
        // split a character. For "Minor 7", length 6 is skipped because it would end in a space,
        // and length 5 gives "Minor" with the ellipsis.
        if ((uint8(text[length]) & 0xC0) == 0x80 || text[length - 1] == ' ')
            continue;
        PString candidate;
        candidate.SetTo(text, length);
        candidate += kEllipsis;
        if (float(value_field::TextWidth(candidate.String())) <= room)
            return candidate;
    }
    if (float(value_field::TextWidth(kEllipsis)) <= room)
        return PString(kEllipsis);
    return PString();
}

bool LabelPair::TrackHover(PPoint point, UITransitMode transit, const PMessage* drag,
                           UIWindowBase* window, const PRect& frame)
{
    if (transit == kTransitExited) {
        rootHovered = false;
        nameHovered = false;
        if (drag == nullptr && window != nullptr)
            UICursor::Restore(window);
        return true;
    }
    const bool overRoot = Inside(RootArea(frame), point);
    const bool overName = Inside(NameArea(frame), point);
    // Must be worked out before the flags are overwritten below, as it compares the old hover
    // state with the new.
    const bool changed = overRoot != rootHovered || overName != nameHovered;
    rootHovered = overRoot;
    nameHovered = overName;
    return changed;
}

// ---- panels ----

UIElement* NewRow(bool tight)
{
    auto* row = new UIElement(kLayoutRow, nullptr);
    if (tight)
        row->SetSpacing(0);
    return row;
}

UIElement* NewColumn()
{
    return new UIElement(kLayoutColumn, nullptr);
}

UIButton* NewChoiceButton(const char* label, bool smallFont, UIButton::Action action)
{
    auto* button = new UIButton(label, std::move(action));
    button->SetStyle(kKeepHoverColor, -1, false); // -1: half the line height
    if (smallFont) {
        // The reference from GetSmallFont is given back once the button has the font. Without a
        // small font the button keeps the one it has.
        if (PFont* font = PFontManager::Get()->GetSmallFont()) {
            button->SetFont(font);
            font->Release();
        }
    }
    SetChoiceLook(button, ChoiceLook::kNormal);
    return button;
}

uint32 TintOverBackground(uint32 tint)
{
    return BlendOver(ColorOf(kWindowBackground, kWindowBackgroundFallback), tint);
}

uint32 SelectionBlend()
{
    const uint32 selection = ColorOf(kSelectionActive, kSelectionFallback);
    // Replaces the colour's own alpha by the share: the fallback 0xFF089EFD becomes 0x50089EFD,
    // since 80 is 0x50. BlendOver then mixes by that alpha.
    return TintOverBackground((selection & 0x00FFFFFF) | kSelectionShare << 24);
}

// Every look sets both colours, so a button can go from one look to another with nothing left
// over. kNormal stores a theme id as background, while the other two store a blend computed at
// this call.
void SetChoiceLook(UIButton* button, ChoiceLook look)
{
    switch (look) {
    case ChoiceLook::kNormal:
        button->backgroundColor = kChoiceBackground;
        button->textColor = UIButton::kThemed;
        break;
    case ChoiceLook::kSelected:
        button->backgroundColor = SelectionBlend();
        button->textColor = kSelectedLabel;
        break;
    case ChoiceLook::kOutsideScale:
        button->backgroundColor = TintOverBackground(kOutsideScaleTint);
        button->textColor = kOutsideScaleLabel;
        break;
    }
}

layer_id OpenPanel(const UIElement* owner, const PRect& area, UIElement* panel)
{
    UIWindowBase* window = WindowOf(owner);
    if (window == nullptr) {
        // The panel was taken over on entry, so it has to be deleted on this path too, or it would
        // leak.
        delete panel;
        return 0;
    }
    // The anchor is a single point: left equals right and top equals bottom. Rounding down keeps
    // it on a whole pixel, so an area from 10 to 25 gives 17.
    const float middle = std::floor((area.left + area.right) / 2);
    const PRect anchor{middle, area.bottom, middle, area.bottom};
    return OpenStandardModalLayer(window, anchor, kBubbleSideTop, panel, nullptr, kModalNoButtons,
                                  nullptr);
}

void CloseTopPanel(const UIElement* element)
{
    UIWindowBase* window = WindowOf(element);
    if (window == nullptr || !window->LockWindow())
        return;
    // Layers that are never hit (a help bubble fading out after the press that chose, a
    // centred message) lie above the panel without being its part: look past them.
    layer_info* panel = nullptr;
    // Goes from the topmost layer down; the window lock keeps the layer list from changing
    // meanwhile.
    for (int32 i = window->CountLayers() - 1; i >= 0; i--) {
        layer_info* layer = window->LayerAt(i);
        if ((layer->flags & kLayerIgnoresHits) != 0)
            continue;
        // A modal layer that closes on neither kind of press is left open, because it is not one
        // of these panels.
        const bool closable =
            (layer->flags & (kLayerClosesOnOutsidePress | kLayerClosesOnPress)) != 0;
        if ((layer->flags & kLayerModal) != 0 && closable)
            panel = layer;
        // The first layer that can be hit decides, closable or not, so a panel lying under another
        // such layer is not closed.
        break;
    }
    // After the unlock the layer may already be gone, so the pointer is only passed on and not
    // read here.
    window->UnlockWindow();
    if (panel != nullptr)
        window->CloseLayer(panel, true, true); // which finds it again under the lock
}

} // namespace harmony
