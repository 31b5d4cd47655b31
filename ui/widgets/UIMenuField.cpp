// Menu fields. A choice is handled in two halves: the marks and the face under the window
// lock, then the report without it. Between the menu closing and the lock, an item's own
// callback may have taken the field out of its window; ContainsElement catches that before
// anything touches the field.
#include "ui/widgets/UIMenuField.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/PMessage.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

constexpr uint32 kFollowsSize = 0x1000 | 0x2000;
constexpr uint32 kMinWidthFromContent = 0x40000;
constexpr uint32 kCaptionWidthProperty = 0x100;

// Asks for all the bits together, unlike the plain masks in Adopt and UpdateLabel, where one of
// the bits is enough.
bool HasAll(uint32 flags, uint32 bits)
{
    return (flags & bits) == bits;
}

// Every property the element holds set to 0 (the ids stay).
void ZeroLayoutProperties(UIElement* element)
{
    for (int32 i = 0; i < UIElement::kLayoutProperties; i++)
        if (const uint16 id = element->LayoutPropertyID(i); id != 0)
            element->SetLayoutProperty(id, 0);
}

// The first marked item, an item holding a submenu standing for its submenu's.
UIMenuItem* FirstMarked(const UIPopUp* popUp)
{
    return popUp != nullptr ? popUp->FindMarkedItem() : nullptr;
}

// Unmarks the items in order up to the first empty entry; `plainOnly` skips submenu holders.
void UnmarkUpToFirstGap(UIPopUp* popUp, bool plainOnly)
{
    for (int32 i = 0; i < popUp->CountItems(); i++) {
        UIMenuItem* item = popUp->ItemAt(i);
        if (item == nullptr)
            break;
        if (plainOnly && item->Submenu() != nullptr)
            continue;
        UIMenuItem::SetMarked(item, false);
    }
}

} // namespace

// The layout properties are zeroed before the multiple-choice width is set, or that value would be
// lost. Adopt comes last because a marked item's label may replace the label given here.
UIMenuField::UIMenuField(const char* caption, const char* label, float captionWidth, UIPopUp* popUp,
                         uint32 flags, ChoiceCallback callback)
    : UIButton(label, static_cast<const PMessage*>(nullptr)), fMenuFlags(flags | kMenuAlways),
      fCallback(std::move(callback))
{
    ZeroLayoutProperties(this);
    behaviour = (flags & kMenuButtonSpansFrame) != 0 ? 0x600 : 0x200;
    kind = kButtonKindPopUp;
    SetFlags(Flags() | kFollowsSize);
    minimumCaptionWidth = captionWidth;
    SetSubLabel(caption);
    if ((flags & kMenuNoContentMinimumWidth) != 0)
        SetFlags(Flags() & ~kMinWidthFromContent);
    if ((flags & kMenuMultipleChoice) != 0)
        SetLayoutProperty(kCaptionWidthProperty, 100);
    SetSizeLimits(-1, 64000, -1, -1);
    Adopt(popUp, label);
}

UIMenuField::UIMenuField(UIPopUp* popUp, uint32 flags)
    : UIButton("", static_cast<const PMessage*>(nullptr)), fMenuFlags(flags | kMenuAlways)
{
    ZeroLayoutProperties(this);
    behaviour = (flags & kMenuButtonSpansFrame) != 0 ? 0x600 : 0x200;
    kind = kButtonKindPopUp;
    SetFlags(Flags() | kFollowsSize);
    Adopt(popUp, nullptr);
}

UIMenuField::~UIMenuField()
{
    delete fPopUp;
}

// A null pop-up is replaced by an empty one, so the other methods use fPopUp without a check.
// Either of the two flags is enough to put the marked label on the face here, while MenuClosed
// needs both.
void UIMenuField::Adopt(UIPopUp* popUp, const char* label)
{
    fPopUp = popUp != nullptr ? popUp : new UIPopUp;
    if ((fMenuFlags & (kMenuSingleChoice | kMenuFaceFollowsChoice)) == 0)
        return;
    if (UIMenuItem* marked = FirstMarked(fPopUp))
        SetLabelString(FaceOf(marked->Label().String(), false));
}

PString UIMenuField::WithUTF8Signs(const char* label)
{
    PString result;
    const auto* bytes = reinterpret_cast<const uint8*>(label != nullptr ? label : "");
    for (size_t i = 0; bytes[i] != 0; i++) {
        const uint8 b = bytes[i];
        // The byte before is read from the input, so a sign already in its two-byte form passes
        // unchanged: A9 alone becomes C2 A9, and C2 A9 stays C2 A9. A null label gives an empty
        // string.
        if ((b == 0xA9 || b == 0xAE || b == 0xB2) && (i == 0 || bytes[i - 1] != 0xC2))
            result += char(0xC2);
        result += char(b);
    }
    return result;
}

// With the three flags set together the face ends before the first parenthesis, and a space in
// front of it stays: "Zoom (fit)" gives "Zoom " with its trailing space. A label without a
// parenthesis is kept whole.
PString UIMenuField::FaceOf(const char* label, bool convert) const
{
    PString face;
    if (convert)
        face = WithUTF8Signs(label);
    else
        face.SetTo(label);
    if (HasAll(fMenuFlags,
               kMenuSingleChoice | kMenuFaceFollowsChoice | kMenuFaceBeforeParenthesis)) {
        const char* text = face.String();
        if (const char* parenthesis = std::strchr(text, '(')) {
            PString cut;
            cut.SetTo(text, int32(parenthesis - text));
            return cut;
        }
    }
    return face;
}

// Finds the marked item by its ID in the native menu, so the menu must be built before this is
// called. A pop-up that has a parent gets no opening position.
int32 UIMenuField::OpeningPosition() const
{
    if (!HasAll(fMenuFlags, kMenuSingleChoice | kMenuFaceFollowsChoice) ||
        fPopUp->Parent() != nullptr || fPopUp->Menu() == nullptr)
        return -1;
    const UIMenuItem* marked = FirstMarked(fPopUp);
    if (marked == nullptr)
        return -1;
    const UINativeMenu& menu = *fPopUp->Menu();
    for (int32 position = 0; position < menu.CountItems(); position++)
        if (menu.IDAt(position) == marked->ID())
            return position;
    return -1; // marked inside a submenu: the menu opens at the box's corner
}

// A frameWidth or frameHeight that is not positive falls back to the element's own size. The right
// and bottom edges lie outside: a box starting at 10 and 20 wide takes x = 10 but not x = 30.
bool UIMenuField::InButtonBox(PPoint point) const
{
    const PRect& f = Frame();
    const float width = frameWidth > 0 ? frameWidth : f.Width();
    const float height = frameHeight > 0 ? frameHeight : f.Height();
    const float left = f.left + leftInset;
    const float top = f.top + topInset;
    return point.x >= left && point.x < left + width && point.y >= top && point.y < top + height;
}

void UIMenuField::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    // The tracking state set here must be undone on every way out: below when the press misses the
    // box, otherwise in MenuClosed.
    if (window != nullptr)
        window->SetInTrackingLoop(true);
    // Runs before the hit test, so it is called for a press beside the box too, and before the
    // build, so items it changes can still enter a menu that is not built yet.
    if (beforeOpen)
        beforeOpen(fPopUp);
    if ((fMenuFlags & kMenuPressAnywhere) == 0 && !InButtonBox(point)) {
        if (window != nullptr)
            window->SetInTrackingLoop(false);
        return;
    }
    // A single choice opens with its marked item over the box, which the tracker places
    // as it lays the menu out; otherwise the menu opens at the box's top-left corner.
    const PPoint at{Frame().left + leftInset, std::max(1.0f, Frame().top + topInset)};
    if (!fPopUp->IsBuilt()) {
        fPopUp->BuildMenu();
        fPopUp->SetBuilt(true);
    }
    UINativeMenu* menu = fPopUp->Menu();
    // Has to follow BuildMenu, since OpeningPosition searches the built menu for the marked item's
    // ID.
    if (menu != nullptr)
        menu->SetOpeningPosition(OpeningPosition());
    // The field hears the choice once the user has made it; a field deleted meanwhile hears
    // nothing (its pop-up closes the menu as it goes).
    fPopUp->Go(at, window, this,
               [this, window](UIMenuItem* chosen) { MenuClosed(window, chosen); });
}

void UIMenuField::MenuClosed(UIWindowBase* window, UIMenuItem* chosen)
{
    // The opening position holds for one showing; the next press works it out again from the
    // marks.
    if (UINativeMenu* menu = fPopUp->Menu())
        menu->SetOpeningPosition(-1);
    if (window != nullptr)
        window->SetInTrackingLoop(false);
    if (chosen == nullptr)
        return;

    const bool locked = window != nullptr && window->LockWindow();
    // The membership test is made under the lock, so the field cannot leave the window between the
    // test and the changes to its marks and face.
    if (window != nullptr && !window->ContainsElement(this)) {
        if (locked)
            window->UnlockWindow();
        return;
    }
    if ((fMenuFlags & kMenuToggleChoice) != 0)
        UIMenuItem::SetMarked(chosen, !chosen->IsMarked());
    // Runs after the toggle and overrides it: with both flags set, the chosen item ends up marked
    // even if it was marked before.
    if ((fMenuFlags & kMenuSingleChoice) != 0) {
        UnmarkUpToFirstGap(fPopUp, false);
        UIMenuItem::SetMarked(chosen, true);
    }
    // For an item inside a submenu this clears the marks of its own pop-up, not of the field's.
    // Items that hold a submenu keep theirs.
    if ((fMenuFlags & kMenuChoiceInOwnPopUp) != 0 && chosen->Parent() != nullptr) {
        UnmarkUpToFirstGap(chosen->Parent(), true);
        UIMenuItem::SetMarked(chosen, true);
    }
    if (HasAll(fMenuFlags, kMenuSingleChoice | kMenuFaceFollowsChoice))
        SetLabelString(FaceOf(chosen->Label().String(), false));
    if ((fMenuFlags & kMenuMultipleChoice) != 0)
        UpdateLabel();
    if (locked)
        window->UnlockWindow();

    // A callback takes the place of the item's message, which is sent just when there is no
    // callback. Nothing of the field is touched after either call.
    if (fCallback) {
        fCallback(this, chosen);
        return;
    }
    if (PMessage* message = chosen->Message())
        Invoke(message);
}

// The three parts run in order and each sets the whole face, so the last one whose flag is set
// decides what is shown.
void UIMenuField::UpdateLabel()
{
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    if ((fMenuFlags & (kMenuSingleChoice | kMenuFaceFollowsChoice)) != 0) {
        UIMenuItem* marked = FirstMarked(fPopUp);
        SetLabelString(marked != nullptr ? FaceOf(marked->Label().String(), true)
                                         : PString("Select"));
        InvalidateFrame();
    }
    if ((fMenuFlags & kMenuMultipleChoice) != 0) {
        PString face;
        bool any = false;
        for (int32 i = 0; i < fPopUp->CountItems(); i++) {
            UIMenuItem* item = fPopUp->ItemAt(i);
            // Marked items inside submenus are not listed, as the loop stays on the field's own
            // level.
            if (item->Submenu() != nullptr || !item->IsMarked())
                continue;
            if (any)
                face += ", ";
            face += WithUTF8Signs(item->Label().String());
            any = true;
        }
        if (!any) {
            face = "Select";
        } else if (std::strlen(face.String()) > kMaxMultipleFace) {
            PString cut;
            cut.SetTo(face.String(), int32(kMaxMultipleFace));
            face = cut;
        }
        SetLabelString(face);
        InvalidateFrame();
    }
    if ((fMenuFlags & kMenuListLeadingItems) != 0) {
        int32 count = fPopUp->CountItems();
        for (int32 i = 0; i < fPopUp->CountItems(); i++)
            if (fPopUp->ItemAt(i)->Label().String()[0] == '-') {
                count = i;
                break;
            }
        PString face;
        if ((fMenuFlags & kMenuCountLeadingItems) != 0) {
            if (count == 0) {
                face = "<none>";
            } else {
                char prefix[24];
                std::snprintf(prefix, sizeof(prefix), "(%d) ", count);
                face = prefix;
            }
        }
        for (int32 i = 0; i < count; i++) {
            if (i > 0)
                face += ", ";
            face += fPopUp->ItemAt(i)->Label();
            // The length is tested after a whole label was added, so no label is cut and the face
            // may end up longer than the limit by up to a label and its separator.
            if (std::strlen(face.String()) > kMaxLeadingFace)
                break;
        }
        SetLabelString(face);
        InvalidateFrame();
    }
    if (locked)
        window->UnlockWindow();
}
