// The colour token control: its two menus, what a choice writes into the edited entry and
// how a pick from a selector layer is stored.
//
// A link value (1 to 0x00FFFFFF) names the followed entry in bits 16-23, a modifier code in
// bits 8-15 and its amount in bits 0-7. The delicate points:
// - a pick with its transparency at 0 must still be stored as a literal, so the stored
//   alpha is raised to at least 1 (StoredLiteralColor); "Custom:" freezes the resolved
//   colour through the same rule, since an id without an entry resolves to itself;
// - the menus are rebuilt at every opening from the entries as they are then, so they
//   never show a stale list; the builders hold the token they were installed for;
// - a chain of links can still come back to the edited entry through a modified link;
//   the colour manager ends such a loop (it resolves to its loop grey), so nothing here
//   follows links itself.
#include "ui/options/UIColorControl.h"

#include <cmath>
#include <cstring>

#include "framework/PMessage.h"
#include "framework/PString.h"
#include "framework/Status.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"

namespace {

constexpr uint32 kTokenChoice = 'colr';
// Applied to a link, this strips the modifier and its amount and leaves the id of the followed
// entry: 0x00120234 becomes 0x00120000.
constexpr uint32 kEntryNumberMask = 0xFFFF0000;
constexpr uint32 kEntryOfToken = ~uint32(0xFFF); // the entry a token's value is read from
constexpr uint32 kSwatchEdge = 0xFF000000;
constexpr uint32 kMenuFlags = kMenuSingleChoice | kMenuFaceFollowsChoice;
constexpr int32 kSwatchShading = 1;
constexpr int32 kBothEnds = 3;

// One group of the modifier menu: its message code, modifier code, the label pattern and
// the percentages in menu order (0-terminated; "No Change" and the automatic contrast have
// none).
struct ModifierGroup {
    // The message code of the group's menu items. ModifierChosen uses it to find the group again,
    // so it must be unique in the table.
    uint32 what;
    // The value stored in bits 8-15 of a link. Changing it for a group gives links that are
    // already stored another meaning.
    uint32 code;
    const char* pattern;
    // A zero in the first place marks a group without percentages, whose pattern is used as plain
    // text. For the same reason a list can't offer 0 % as a choice: the menu builder stops there.
    int32 percentages[11];
};

// Table order is menu order. Percentages must be multiples of 5, because the stored amount counts
// steps of 5 %: 12 would be stored as 26 and read back as 10, so neither the check mark nor the
// label would match the choice.
constexpr ModifierGroup kModifierGroups[] = {
    {'none', 0, "No Change", {}},
    {'blac', 8, "Auto Black Or White", {}},
    {'brig', 1, "Lighten By %d%%", {5, 10, 20, 30, 40, 50}},
    {'dark', 2, "Darken By %d%%", {5, 10, 20, 30, 40, 50}},
    {'satu', 4, "Saturate By %d%%", {10, 20, 30, 40, 50}},
    {'desa', 5, "Desaturate By %d%%", {10, 20, 30, 40, 50}},
    {'alfa', 3, "Set Opacity To %d%%", {20, 30, 40, 50, 60, 70, 80, 90, 100}},
    {'hue ', 11, "Change Hue By %d%%", {-50, -40, -30, -20, -10, 10, 20, 30, 40, 50}},
};

// Used for reading a stored link. An entry may hold a code that is not in the table, so callers
// must handle null.
const ModifierGroup* GroupOfCode(uint32 code)
{
    for (const ModifierGroup& group : kModifierGroups)
        if (group.code == code)
            return &group;
    return nullptr;
}

// Used for reading a menu choice, where only the message code is at hand.
const ModifierGroup* GroupOfWhat(uint32 what)
{
    for (const ModifierGroup& group : kModifierGroups)
        if (group.what == what)
            return &group;
    return nullptr;
}

// The name of the entry with exactly this id; false without one.
bool FindEntryName(const UIColorManager* manager, uint32 id, PString* name)
{
    // Walks the entries in order and stops at the first match. On failure `name` is left
    // untouched, so callers keep whatever text they had.
    if (manager == nullptr)
        return false;
    char text[UIColorManager::kMaxNameLength + 1];
    for (int32 i = 0; i < manager->CountEntries(); i++) {
        uint32 entryID = 0;
        manager->GetEntryAt(i, text, &entryID);
        if (entryID == id) {
            name->SetTo(text);
            return true;
        }
    }
    return false;
}

void EmptyPopUp(UIPopUp* popUp)
{
    while (popUp->CountItems() > 0)
        popUp->RemoveFirstItem();
    popUp->SetBuilt(false);
}

PMessage TokenMessage(uint32 token, const char* name)
{
    // The id travels as a signed 32-bit value and is cast back to uint32 by its readers, which
    // keeps every bit. The name matters too: TokenChosen recognises the "Custom:" row by the name
    // "Custom", not by its token 0.
    PMessage message(kTokenChoice);
    message.AddInt32("token", int32(token));
    message.AddString("name", name);
    return message;
}

// The swatch's rim: a darker shade on light colours, a lighter one on dark colours.
uint32 ContrastShade(uint32 color)
{
    const bool light = IsLightColor(color);
    uint32 result = 0xFF000000;
    for (int32 shift = 0; shift <= 16; shift += 8) {
        const uint32 channel = (color >> shift) & 0xFF;
        // Light colours keep three quarters of each channel, so 255 becomes 191. Dark ones move a
        // quarter of the way to 255: 16320 is 255 * 64, so 0 becomes 63 and 255 stays 255, and no
        // channel can overflow into its neighbour.
        const uint32 shaded = light ? (channel * 192) >> 8 : (channel * 192 + 16320) >> 8;
        result |= (shaded & 0xFF) << shift;
    }
    return result;
}

} // namespace

int32 ColorPercentToAmount(int32 percent)
{
    // Works in whole steps of 5 %, dropping the remainder. 30 gives 6 steps and 78, while 100
    // gives 20 steps, which would be 260 and no longer fit the eight bits of a link's amount, so
    // it is capped at 255.
    if (percent >= 0) {
        const int32 steps = percent / 5;
        return steps > 19 ? 255 : 13 * steps;
    }
    // -percent / 5 without negating INT32_MIN.
    const int32 steps = -(percent / 5);
    const int32 amount = steps > 19 ? 0 : 255 - 13 * steps;
    return amount < 0 ? 0 : amount;
}

int32 ColorAmountToPercent(int32 amount)
{
    // The two end values must be tested first. Without this, 255 would fall through to the last
    // line, count as zero steps down and read as 0 %; likewise 1 would read as -95 %.
    if (amount == 255)
        return 100;
    if (amount == 1)
        return -100;
    // Positive and negative amounts can't be confused: 255 is 19 * 13 + 8, so an amount counted
    // down from 255 in steps of 13 leaves remainder 8 and never divides evenly. 78 reads as 30,
    // 177 as -30, and 0 as 0.
    if (amount % 13 == 0)
        return 5 * amount / 13;
    return -5 * ((255 - amount) / 13);
}

uint32 StoredLiteralColor(uint32 argb)
{
    // Only the alpha changes: 0x00336699 is stored as 0x01336699, and a colour with a higher alpha
    // passes through as it is.
    return argb < kLiteralColorFirst ? argb | kLiteralColorFirst : argb;
}

// ---- construction ----

UIColorControl::UIColorControl(UIColorManager* manager, float swatchWidthArg, float swatchSize,
                               bool alpha, bool horizontalArg, bool menusShownArg,
                               const char* caption, float tokenFieldWidth)
    : UIElement(kLayoutRow, nullptr), horizontal(horizontalArg), menusShown(menusShownArg),
      swatchWidth(swatchWidthArg), fManager(manager), fAlpha(alpha), fSwatchSize(swatchSize),
      fSelf(std::make_shared<UIColorControl*>(this))
{
    SetFlags(kElementReceivesClicks | kElementDrawsItself);

    // These first items serve until SetColorToken installs the builders. "Custom:" must be item 0
    // here as in BuildTokenMenu, because ShowCustomChoice marks item 0 without looking at it.
    auto* tokenPopUp = new UIPopUp;
    const PMessage custom = TokenMessage(0, "Custom");
    tokenPopUp->AddItem(new UIMenuItem("Custom:", &custom));
    fTokenField = new UIMenuField(caption != nullptr ? caption : "Color", nullptr, tokenFieldWidth,
                                  tokenPopUp, kMenuFlags,
                                  [this](UIMenuField*, UIMenuItem* item) { TokenChosen(item); });
    fTokenField->SetPopUpHelp("Set color, or use another color with an optional "
                              "transformation.\nPlease avoid circular dependency.");

    auto* modifierPopUp = new UIPopUp;
    modifierPopUp->AddItem(new UIMenuItem("No Change", int32('none')));
    modifierPopUp->AddSeparator();
    fModifierField =
        new UIMenuField(nullptr, "+", -1, modifierPopUp, kMenuFlags,
                        [this](UIMenuField*, UIMenuItem* item) { ModifierChosen(item); });
    fModifierField->SetPopUpHelp("It is possible to apply one tranformation on the source "
                                 "color.");

    auto* spacer = new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, swatchSize, swatchSize, swatchSize,
                                 swatchSize, 0);
    // The swatch itself is not a child: Draw paints it and MouseDown tests for it, both at the
    // place SwatchRect works out from the frames of these two fields.
    AddChild(fTokenField);
    AddChild(fModifierField);
    AddChild(spacer);
}

UIColorControl::~UIColorControl()
{
    *fSelf = nullptr;
    onChange = nullptr;
}

UIWindowBase* UIColorControl::OwnWindow() const
{
    // Gives null when the control is in no window or in one of another class, so callers have to
    // check or pass the null on to something that accepts it.
    return dynamic_cast<UIWindowBase*>(Window());
}

// ---- reading the entry ----

uint32 UIColorControl::EntryLink() const
{
    // Returns 0 in three cases: outside token mode, without a manager, and for a literal entry.
    // Callers treat them alike, as nothing to modify.
    return fTokenMode && fManager != nullptr ? fManager->GetEntryLink(fToken) : 0;
}

uint32 UIColorControl::CurrentColor() const
{
    // Outside token mode fToken is itself the colour. In token mode it is an id, and the manager
    // resolves it through links and modifiers.
    if (!fTokenMode)
        return fToken;
    return fManager != nullptr ? fManager->GetColor(fToken) : fToken;
}

// Computed afresh from the current frames, so it follows layout and changed settings. In a row,
// with the control at 10, fields 100 and 20 wide and a spacing of 4, the swatch starts at 10 + 100
// + 20 + 8 = 138 and takes the full height; otherwise it sits below the token field.
PRect UIColorControl::SwatchRect() const
{
    const PRect& f = Frame();
    const float width = swatchWidth != 0 ? swatchWidth : fSwatchSize;
    PRect swatch;
    if (horizontal) {
        swatch.left = f.left;
        if (menusShown)
            swatch.left +=
                fTokenField->Frame().Width() + fModifierField->Frame().Width() + 2 * Spacing();
        swatch.top = f.top;
        swatch.bottom = f.bottom;
    } else {
        swatch.left = f.left;
        swatch.top = f.top + (menusShown ? fTokenField->Frame().Height() + Spacing() : 0);
        swatch.bottom = swatch.top + fSwatchSize;
    }
    swatch.right = swatch.left + width;
    return swatch;
}

// ---- faces ----

void UIColorControl::SetModifierFace(uint32 link)
{
    // A link of 0x0012061A & 0xFF00 style bits is split here into code and amount: 0x0012011A has
    // code 1 and amount 26, so the face reads "Lighten By 10%".
    const uint32 code = (link >> 8) & 0xFF;
    const int32 percent = ColorAmountToPercent(int32(link & 0xFF));
    if (code == 0) {
        if (percent == 0)
            fModifierField->SetLabel("+");
        return;
    }
    const ModifierGroup* group = GroupOfCode(code);
    // An unknown code leaves the face as it was.
    if (group == nullptr)
        return;
    if (group->percentages[0] == 0)
        fModifierField->SetLabel(group->pattern);
    else
        fModifierField->SetLabelString(PString::Format(group->pattern, percent));
}

void UIColorControl::SetColorToken(uint32 token)
{
    // Both fields must be set before EntryLink is called below, since it reads them.
    fToken = token;
    fTokenMode = true;
    // The builders capture the id by value, so a later call for another entry has to replace both
    // of them, as it does here.
    fTokenField->beforeOpen = [this, token](UIPopUp* popUp) { BuildTokenMenu(popUp, token); };
    fModifierField->beforeOpen = [this, token](UIPopUp* popUp) { BuildModifierMenu(popUp, token); };

    PString name;
    if (FindEntryName(fManager, token, &name))
        fTokenField->SetSubLabel(name.IsEmpty() ? "(Unnamed)" : name.String());

    const uint32 link = EntryLink();
    if (link == 0) {
        fTokenField->SetLabel("Custom");
        fModifierField->SetLabel("+");
        // A literal entry has no source colour to transform, so the modifier menu is closed off
        // until a link is chosen.
        fModifierField->SetEnabled(false);
    } else {
        PString followed;
        if (FindEntryName(fManager, link & kEntryNumberMask, &followed))
            fTokenField->SetLabelString(PString::Format("Same As '%s'", followed.String()));
        fModifierField->SetEnabled(true);
        SetModifierFace(link);
    }
    InvalidateFrame();
}

// ---- the menus ----

void UIColorControl::BuildTokenMenu(UIPopUp* popUp, uint32 token)
{
    EmptyPopUp(popUp);
    const PMessage custom = TokenMessage(0, "Custom");
    popUp->AddItem(new UIMenuItem("Custom:", &custom));
    if (fManager != nullptr) {
        char text[UIColorManager::kMaxNameLength + 1];
        for (int32 i = 0; i < fManager->CountEntries(); i++) {
            uint32 id = 0;
            fManager->GetEntryAt(i, text, &id);
            // Never the edited entry, nor one that follows it without a modifier: choosing
            // either would make the entry its own source.
            if (id == token || fManager->GetEntryLink(id) == token)
                continue;
            const char* name = text[0] != '\0' ? text : "(Unnamed)";
            const PMessage message = TokenMessage(id, name);
            popUp->AddItem(
                new UIMenuItem(PString::Format("Same As '%s'", name).String(), &message));
        }
    }

    popUp->UnmarkAll();
    const uint32 link = fManager != nullptr ? fManager->GetEntryLink(token) : 0;
    // A literal entry marks "Custom:". For a link the search starts at 1 and compares ids without
    // the modifier bits, so "Same As" stays marked whatever modifier is applied.
    if (link == 0) {
        UIMenuItem::SetMarked(popUp->ItemAt(0), true);
    } else {
        for (int32 i = 1; i < popUp->CountItems(); i++) {
            UIMenuItem* item = popUp->ItemAt(i);
            int32 id = 0;
            if (item->Message() != nullptr && item->Message()->FindInt32("token", &id) == kOK &&
                uint32(id) == (link & kEntryNumberMask)) {
                UIMenuItem::SetMarked(item, true);
                break;
            }
        }
    }
    fTokenField->UpdateLabel();
}

void UIColorControl::BuildModifierMenu(UIPopUp* popUp, uint32 token)
{
    EmptyPopUp(popUp);
    const uint32 link = fManager != nullptr ? fManager->GetEntryLink(token & kEntryOfToken) : 0;
    const uint32 code = (link >> 8) & 0xFF;
    const int32 percent = ColorAmountToPercent(int32(link & 0xFF));

    bool first = true;
    for (const ModifierGroup& group : kModifierGroups) {
        if (!first)
            popUp->AddSeparator();
        first = false;
        if (group.percentages[0] == 0) {
            UIMenuItem* item = popUp->AddItem(new UIMenuItem(group.pattern, int32(group.what)));
            // "No Change" is marked for a literal entry and for a link with neither code nor
            // amount. The automatic contrast is matched by code alone, as its amount is fixed.
            const bool marked = group.code == 0 ? link == 0 || (code == 0 && percent == 0)
                                                : link != 0 && code == group.code;
            UIMenuItem::SetMarked(item, marked);
            continue;
        }
        for (const int32 p : group.percentages) {
            if (p == 0)
                break;
            PMessage message(group.what);
            message.AddInt32("value", p);
            UIMenuItem* item = popUp->AddItem(
                new UIMenuItem(PString::Format(group.pattern, p).String(), &message));
            // Compares the percentage decoded from the link, so a stored amount that matches no
            // listed step leaves the group without a mark.
            UIMenuItem::SetMarked(item, link != 0 && code == group.code && percent == p);
        }
    }
}

// ---- choices ----

void UIColorControl::ShowCustomChoice()
{
    // Brings the faces in line after a pick has replaced a link by a literal. It changes the
    // existing menu directly, because the builders run only when a menu is opened.
    UIPopUp* popUp = fTokenField->GetPopUp();
    popUp->UnmarkAll();
    UIMenuItem::SetMarked(popUp->ItemAt(0), true);
    fTokenField->UpdateLabel();
    fModifierField->SetLabel("+");
    fModifierField->SetEnabled(false);
}

void UIColorControl::TokenChosen(UIMenuItem* item)
{
    const PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (message == nullptr || fManager == nullptr)
        return;
    const char* name = message->FindString("name");
    if (name != nullptr && std::strcmp(name, "Custom") == 0) {
        // The resolved colour is read before the entry is overwritten, so a link and its modifier
        // are frozen into the colour they show at that moment.
        fManager->SetEntryValue(fToken, StoredLiteralColor(fManager->GetColor(fToken)));
        fModifierField->SetLabel("+");
        fModifierField->SetEnabled(false);
        return;
    }
    int32 id = 0;
    if (message->FindInt32("token", &id) != kOK)
        return;
    // The bare id is stored, so a modifier applied to the previous source is dropped, and the face
    // goes back to "+" to match.
    fManager->SetEntryValue(fToken, uint32(id));
    fModifierField->SetLabel("+");
    fModifierField->SetEnabled(true);
    InvalidateFrame();
}

void UIColorControl::ModifierChosen(UIMenuItem* item)
{
    const PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (message == nullptr)
        return;
    uint32 code = 0;
    uint32 amount = 0;
    // An unknown message code leaves code and amount at 0 and so acts like "No Change".
    if (const ModifierGroup* group = GroupOfWhat(message->What()); group != nullptr) {
        code = group->code;
        if (group->code == 8) {
            amount = kColorAutoContrastAmount;
        } else if (group->percentages[0] != 0) {
            int32 percent = 0;
            message->FindInt32("value", &percent);
            amount = uint32(ColorPercentToAmount(percent));
        }
    }
    if (code == 0)
        fModifierField->SetLabel("+");
    // A modifier only means something on a link: on a literal entry (where the field is
    // disabled anyway) it would overwrite the colour with a link to no entry.
    const uint32 link = EntryLink();
    // Keeps the followed entry and replaces the whole modifier, so modifiers never add up. For a
    // link to 0x00120000, "Darken By 20%" has code 2 and amount 52 and gives 0x00120234.
    if (link != 0 && fManager != nullptr)
        fManager->SetEntryValue(fToken, (link & kEntryNumberMask) | code << 8 | amount);
    InvalidateFrame();
}

// ---- picks from the layers ----

void UIColorControl::StorePick(uint32 argb)
{
    const uint32 stored = StoredLiteralColor(argb);
    // In token mode the pick goes into the entry and turns any link into a literal, so the menus
    // must switch to "Custom". Otherwise the control holds the colour itself and the menus are
    // left alone.
    if (fTokenMode) {
        if (fManager != nullptr)
            fManager->SetEntryValue(fToken, stored);
        ShowCustomChoice();
    } else {
        fToken = stored;
    }
}

void UIColorControl::PickFinished()
{
    // The callback runs after the pick is stored, so it can read the new value from the control.
    // The whole window is then redrawn, since other elements may show a colour that follows the
    // edited entry.
    if (onChange)
        onChange(this);
    InvalidateFrame();
    if (UIWindowBase* window = OwnWindow())
        window->InvalidateAll();
}

void UIColorControl::PickHSV(uint32 ahsv)
{
    // Without an opacity slider the result is made opaque, whatever alpha the layer reports. The
    // remaining bytes are hue, saturation and brightness from high to low.
    const uint32 alpha = fAlpha ? ahsv >> 24 : 0xFF;
    uint8 red = 0;
    uint8 green = 0;
    uint8 blue = 0;
    HSVToRGB(uint8(ahsv >> 16), uint8(ahsv >> 8), uint8(ahsv), red, green, blue);
    StorePick(alpha << 24 | uint32(red) << 16 | uint32(green) << 8 | blue);
    PickFinished();
}

void UIColorControl::PickHCL(const ui_hcl_color& color)
{
    if (fTokenMode) {
        ui_hcl_color picked = color;
        if (!fAlpha)
            picked.alpha = 1;
        StorePick(picked.ToARGB());
    } else {
        // storedHCL keeps the colour as picked, and the next HCL layer opens with it; fToken gets
        // only the packed 32-bit form.
        storedHCL = color;
        StorePick(color.ToARGB());
    }
    PickFinished();
}

// ---- element operations ----

void UIColorControl::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    const uint32 color = CurrentColor() | 0xFF000000; // the swatch never shows transparency
    PRect swatch = SwatchRect();
    if (swatchWidth == 0) {
        PRect disc{swatch.left, swatch.top, swatch.left + fSwatchSize, swatch.bottom};
        // Half the size, less the edge, rounded down: a swatch size of 20 gives a rounding of 9.
        const int32 rounding = int32(std::floor((fSwatchSize - 1) * 0.5f));
        DrawButtonFrame(target, disc, 1, kSwatchEdge, rounding, color, kSwatchShading, false, false,
                        kBothEnds);
        return;
    }
    // The fill comes first because it covers the whole rectangle, rim included.
    target->FillRect(swatch, kDrawStore, color);
    target->FrameRect(swatch, kDrawStore, ContrastShade(color));
}

void UIColorControl::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    const PRect swatch = SwatchRect();
    // The right and bottom edges don't belong to the swatch. Clicks elsewhere in the control are
    // ignored.
    if (point.x < swatch.left || point.x >= swatch.right || point.y < swatch.top ||
        point.y >= swatch.bottom)
        return;
    // For an entry that follows another, the layer opens with the resolved colour, and the first
    // pick then replaces the link by a literal.
    const uint32 color = CurrentColor();
    uint8 hue = 0;
    uint8 saturation = 0;
    uint8 brightness = 0;
    RGBToHSV(uint8(color >> 16), uint8(color >> 8), uint8(color), hue, saturation, brightness);
    uint32 ahsv = (color & 0xFF000000) | uint32(hue) << 16 | uint32(saturation) << 8 | brightness;
    // The middle of the swatch's right edge, rounded down to a whole offset: a swatch from 10 to
    // 31 gives 20.
    const PPoint anchor{swatch.right, swatch.top + std::floor((swatch.bottom - swatch.top) * 0.5f)};

    if (hclMode) {
        // A copy, so that the fixed chroma and lightness affect only what the layer opens with,
        // not the stored colour.
        ui_hcl_color open = storedHCL;
        if (hueOnly) {
            open.chroma = fixedChroma;
            open.lightness = fixedLightness;
        }
        // The callback captures nothing and works on the control the layer hands it, so it holds
        // no pointer of its own that could outlive the control.
        OpenHCLColorSelectorLayer(
            open, OwnWindow(), anchor, !hueOnly, fAlpha,
            [](UIColorControl* control, ui_hcl_color picked) { control->PickHCL(picked); });
        return;
    }
    // Keeps alpha and hue and replaces the two low bytes. With the default of 128 for both they
    // become 0x8080; the masks stop a larger setting from spilling into the hue.
    if (hueOnly)
        ahsv = (ahsv & 0xFFFF0000) | uint32(fixedSaturation & 0xFF) << 8 |
               uint32(fixedBrightness & 0xFF);
    OpenHSVColorSelectorLayer(
        ahsv, OwnWindow(), anchor, !hueOnly, fAlpha,
        [](UIColorControl* control, uint32 picked) { control->PickHSV(picked); });
}
