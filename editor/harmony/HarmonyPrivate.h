// HarmonyPrivate.h — what the chord and scale controls of this folder share: their two-word
// face (a root and a name, each lit under the pointer), the choice buttons of their selector
// panels with the three looks, and the opening of a panel in a modal bubble. Folder-only.
#pragma once

#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/widgets/UIButton.h"

class BasicChord;
class PBitmap;
class PMessage;
class Scale;
class UIWindowBase;
using layer_id = uint32;

namespace harmony {

// Theme entries the panels read.
constexpr uint32 kWindowBackground = 0xF00000; // "Window background"
constexpr uint32 kSelectionActive = 0xF10000;  // "Global selection active"
constexpr uint32 kLabelColor = 0xFF0000;       // "Label color"
constexpr uint32 kSelectedLabel = 0xA10000;    // "SVG button selected color (restart)"
constexpr uint32 kChoiceBackground = 0xA30000; // "SVG button hover color"
constexpr uint32 kNormalText = 0xF30000;       // "Normal text"
// Fixed colours of the chord panels.
constexpr uint32 kOutsideScaleTint = 0x40FF8080;
constexpr uint32 kOutsideScaleLabel = 0xFFFF6666;
constexpr uint32 kOtherTint = 0x5080BBFF;

// 0..11 for any value, negative ones too.
inline int32 PitchClassOf(int32 value)
{
    return ((value % 12) + 12) % 12;
}

// A literal ARGB value as it is, a theme id through the theme (`fallback` without one).
uint32 ColorOf(uint32 value, uint32 fallback);
UIWindowBase* WindowOf(const UIElement* element);
// The records of the process-wide chord and scale databases by name (ASCII case ignored);
// null without a database or a record of that name.
const BasicChord* FindDatabaseChord(const char* name);
const Scale* FindDatabaseScale(const char* name);

// The wheel's other form of a name: every "Major" as "Minor" when it holds "Major", else every
// "Minor" as "Major"; empty when it holds neither.
PString SwapMajorAndMinor(const PString& name);

// The two words of a controller: root first, then, one space further, the name. The name
// area ends with the name's text, or with the frame when `nameToFrameEdge`.
struct LabelPair {
    LabelPair() = default; // no texts, nothing measured
    LabelPair(const char* rootText, const char* nameText);
    // `shortText`: the shorter form of the name shown where the name does not fit (none:
    // empty).
    void SetTexts(const PString& rootText, const PString& nameText,
                  const PString& shortText = PString());

    PRect RootArea(const PRect& frame) const;
    PRect NameArea(const PRect& frame) const;
    float PreferredWidth() const { return rootWidth + gap + nameWidth; }
    // Each text at its area's left edge and the frame's top; the name as FittedName makes
    // it for the room left in the frame and the target's clip.
    void Draw(PBitmap* target, const PRect& frame, bool enabled) const;
    // The name as it fits `room` pixels: whole, else the short form, else as many of its
    // leading characters as fit before an ellipsis, else the ellipsis or nothing. Never
    // wider than `room`, never a character cut in two.
    PString FittedName(float room) const;
    // The hover rule: leaving clears both flags and, unless a drag goes on, restores the
    // pointer shape; anything else sets each flag from its area. True when a flag changed
    // (always on leaving).
    bool TrackHover(PPoint point, UITransitMode transit, const PMessage* drag, UIWindowBase* window,
                    const PRect& frame);

    PString root;
    PString name;
    PString shortName;
    float rootWidth = 0;
    float nameWidth = 0;
    float gap = 0; // a space in the texts' font
    bool rootHovered = false;
    bool nameHovered = false;
    bool nameToFrameEdge = false;
};

// Panel pieces. Rows and columns are plain containers; a tight row has no spacing.
UIElement* NewRow(bool tight);
UIElement* NewColumn();
// A flat button with corners of half the line height, in the small interface font when
// `smallFont`, that calls `action` when clicked.
UIButton* NewChoiceButton(const char* label, bool smallFont, UIButton::Action action);

enum class ChoiceLook { kNormal, kSelected, kOutsideScale };
void SetChoiceLook(UIButton* button, ChoiceLook look);
// The selected background: 80/256 of the selection colour over the window background.
uint32 SelectionBlend();
// A tint blended over the window background by its alpha, the background's alpha kept.
uint32 TintOverBackground(uint32 tint);

// Opens `panel` (taken over) in a modal bubble pointing up at the middle of the area's bottom
// edge, without title or buttons. 0, with the panel deleted, when the owner is in no window
// or the window refused the layer.
layer_id OpenPanel(const UIElement* owner, const PRect& area, UIElement* panel);
// Closes the top modal layer of the element's window, looking past layers that are never
// hit (help bubbles, centred messages) above it.
void CloseTopPanel(const UIElement* element);

// A handle panels keep of the control that built them: it reads null once the control is
// gone, so a button of a panel that outlived its control does nothing.
template <typename Control> using ControlHandle = std::shared_ptr<Control*>;

} // namespace harmony
