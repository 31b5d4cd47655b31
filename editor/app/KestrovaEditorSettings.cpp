// The "Miscellaneous" page of the Settings tab and the editor's notices.
//
// The page binds its controls to the editor's preferences in two ways. The number field, the
// choice controls and the preference items write their variables themselves (the note shape
// then goes on to the phrase editor's source at once). The check boxes and the help-delay menu
// post value messages instead, which the window's message handler stores, naming the
// preference by its variable; the handler accepts only the editor's own variables
// (KestrovaEditorMessages.cpp).
//
// A notice is a panel in a layer centred over the window, never hit, that fades in over
// 0.3 s to 0.8, holds for 3 s (6 s for more than 100 characters) and fades out over 0.5 s,
// after which the window closes the layer and deletes the panel. A newer notice does not
// remove an older one; the editor then refers to the newer one only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KestrovaEditorPages.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/PreferenceCollectionItem.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

constexpr uint32 kPanelColor = 0xF00000; // "Window background"
constexpr uint32 kValueMessage = '!i32';
constexpr uint32 kHelpModeMessage = 'Pi32';
constexpr uint32 kHelpDelayMessage = 'Pdly';
// Only measured, never shown on this page: GenerateMiscellaneousPanel takes the width of its label
// column from this text.
constexpr const char* kLabelWidthText = "Move Playback Position For Click On The Workspace:";
constexpr uint32 kNoticeLayerFlags = 2072; // never hit, passes presses on, top band
constexpr uint32 kRestartNoticeColor = 0xFF88AAEE;

// Each of red, green and blue half way to white; alpha kept.
uint32 HalfWayToWhite(uint32 argb)
{
    // Alpha is copied first and the loop adds the other channels by OR. With 255 as the largest
    // input the average stays within 255, so no channel spills into its neighbour. 0xFF88AAEE
    // becomes 0xFFC3D4F6: 0x88 is 136, and (136 + 255) / 2 is 195, or 0xC3.
    uint32 mixed = argb & 0xFF000000;
    for (int32 shift = 0; shift <= 16; shift += 8)
        mixed |= ((((argb >> shift) & 0xFF) + 255) / 2) << shift;
    return mixed;
}

// Counts UTF-8 characters rather than bytes, by skipping continuation bytes (those of the form
// 10xxxxxx). A two-byte letter such as C3 A9 counts once. Null counts as 0, which lets
// NoticeHoldMicroseconds pass a second line that isn't there.
int32 CountCharacters(const char* text)
{
    int32 count = 0;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; c++) {
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80)
            count++;
    }
    return count;
}

} // namespace

// ---- building helpers ----

UIElement* MakePageBackground(float left, float top, float right, float bottom)
{
    auto* page = new UIBackground(kPanelColor);
    page->SetFlags(page->Flags() | kElementReceivesClicks);
    page->SetLayoutMode(kLayoutColumn);
    page->SetInsets(left, top, right, bottom);
    return page;
}

// The list sits inside a scroll group and the page receives that group, so the caller fills the
// returned list but must not add it to the page again.
UIList* AddSettingsList(UIElement* page)
{
    auto* list = new UIList();
    list->SetSizeLimits(400, 64000, 440, 64000, 1.0f);
    page->AddChild(new UIScrollGroup(0, "prefscroller", None, After, list));
    return list;
}

void AddListHeading(UIList* list, const char* text, PFont* bold)
{
    list->AddStringItem(text, -1, nullptr, bold)->SetUnselectable();
}

UIElement* MakeRow()
{
    auto* row = new UIElement(kLayoutRow, nullptr);
    row->SetSizeLimits(-1, -1, -1, -1, kWeightFixed);
    return row;
}

UIElement* MakeSpacer(float width, float height)
{
    // Minimum and maximum are equal in both directions, so layout can neither stretch nor shrink
    // the gap. Callers that want a gap in one direction pass 1 for the other.
    return new UIElement(PRect{0, 0, width, height}, nullptr, 0, width, width, height, height,
                         kWeightFixed);
}

// The controller keeps the address in `variable` and writes the user's choice there, so the
// variable must outlive the control. The buttons are updated last, once the values and the
// variable they depend on are set.
UIUniversalController* MakeChoice(int32 mode, const char* label, float labelWidth, int32* variable,
                                  std::initializer_list<std::pair<const char*, int32>> values,
                                  const char* help)
{
    auto* controller = new UIUniversalController(mode, kChooserMenu | kChooserButtonsWrap);
    controller->SetLabel(label);
    controller->SetLabelWidth(labelWidth);
    for (const auto& value : values)
        controller->AddValue(value.first, value.second);
    controller->SetVariable(variable);
    controller->SetPopUpHelp(help);
    controller->UpdateButtons();
    return controller;
}

// ---- notices ----

float NoticeTitleSize(float size)
{
    // A size of 0 tells ShowNotice to fetch no font and hand the label a null one.
    if (size <= 0)
        return 0;
    // Just these two sizes are raised: 16 and 20 both give 24, while 18 stays 18.
    return size == 16 || size == 20 ? 24 : size;
}

// Both lines count together towards the limit, and exactly 100 characters still get the short
// hold: 60 + 40 holds for 3 s, 60 + 41 for 6 s.
uint64 NoticeHoldMicroseconds(const char* title, const char* secondLine)
{
    return CountCharacters(title) + CountCharacters(secondLine) > 100 ? 6000000 : 3000000;
}

// Builds the panel from spacers and text rows, sizes it to its content, centres it in a layer and
// queues both fades at once, so nothing has to call back later to end the notice. Returns the
// layer's id, or 0 when there is no window, no font manager or no layer.
uint32 KestrovaEditor::ShowNotice(uint32 color, int32 cornerFactor, int32 margin, const char* title,
                                  float titleSize, uint32 titleColor, const char* secondLine,
                                  uint32 secondColor, float secondSize)
{
    UIWindowBase* window = GetWindow();
    PFontManager* fonts = PFontManager::Get();
    // Tested before anything is allocated, so this exit has nothing to free.
    if (window == nullptr || fonts == nullptr)
        return 0;
    const uint32 fill = UIColorManager::Resolve(color, color);
    auto* panel = new UIRoundedBackground(HalfWayToWhite(fill), fill);
    panel->fillKind = kPanelFillGradient;
    panel->borderColor = 0x80FFFFFF;
    panel->borderWidth = 2;
    panel->borderKind = kPanelBorderLine;
    panel->SetRadiusFromFont(cornerFactor);
    panel->SetLayoutMode(kLayoutColumn);
    panel->SetSpacing(0);
    const float gap = float(margin);

    const float size = NoticeTitleSize(titleSize);
    PFont* titleFont = size > 0 ? fonts->GetFont("systembold", 0, size, 0) : nullptr;
    auto* titleText = new UIString(title, titleFont, titleColor, false);
    // Gives back the reference GetFont returned. This has to follow the label's construction,
    // which still uses the font.
    if (titleFont != nullptr)
        titleFont->Release();
    panel->AddChild(MakeSpacer(1, gap));
    auto* titleRow = new UIElement(kLayoutRow, nullptr);
    titleRow->SetSpacing(0);
    titleRow->AddChild(MakeSpacer(gap, 1));
    titleRow->AddChild(titleText);
    titleRow->AddChild(MakeSpacer(gap, 1));
    panel->AddChild(titleRow);
    UIString* secondText = nullptr;
    if (secondLine != nullptr) {
        // Half the margin separates the two lines, rounded down to whole pixels: a margin of 15
        // gives 7.
        panel->AddChild(MakeSpacer(1, std::floor(gap / 2)));
        PFont* secondFont = secondSize > 0 ? fonts->GetFont("system", 0, secondSize, 0) : nullptr;
        secondText = new UIString(secondLine, secondFont, secondColor, false);
        if (secondFont != nullptr)
            secondFont->Release();
        auto* secondRow = new UIElement(kLayoutRow, nullptr);
        secondRow->SetSpacing(0);
        // The second line has a fixed side gap of 20, whatever `margin` is; the title's side gap
        // follows `margin`.
        secondRow->AddChild(MakeSpacer(20, 1));
        secondRow->AddChild(secondText);
        secondRow->AddChild(MakeSpacer(20, 1));
        panel->AddChild(secondRow);
    }
    panel->AddChild(MakeSpacer(1, gap));
    // The order matters: measuring supplies the preferred size, resizing makes it the frame, and
    // the rows are then laid out within that frame. The centring below also reads the final frame.
    panel->MeasureChildren();
    panel->ResizeTo(panel->PreferredWidth(), panel->PreferredHeight(), true);
    panel->LayoutChildren(panel->Frame().Width(), panel->Frame().Height());

    const PRect bounds = window->Bounds();
    // Rounding down keeps the panel on whole pixels: a panel 300 wide in a window 801 wide starts
    // at 250, not 250.5. A panel larger than the window gets a negative position and overhangs on
    // both sides.
    PPoint at{std::floor((bounds.Width() - panel->Frame().Width()) / 2),
              std::floor((bounds.Height() - panel->Frame().Height()) / 2)};
    const layer_id id =
        window->AddLayer(panel, at, 0, kNoticeLayerFlags, 0, true, window->LayerMask());
    // Without a layer the window has not taken the panel over, so it is deleted here. The page
    // state is not yet touched and keeps no pointer into the deleted panel.
    if (id == 0) {
        delete panel;
        return 0;
    }
    EditorPageState& pages = *fPages;
    pages.noticeLayer = id;
    pages.noticeTitle = titleText;
    // Null for a notice of one line, so readers must test it.
    pages.noticeSecondLine = secondText;
    // Both animations are timed from this one reading, so the fade-out starts exactly one hold
    // after the fade-in ends.
    const uint64 now = uint64(PSystemTime());
    const uint64 hold = NoticeHoldMicroseconds(title, secondLine);
    window->AnimateLayer(id, now, kNoticeFadeIn, true, 0, 0.8f, 0, 0, PRect{}, PRect{}, false,
                         false, false);
    // Queued now with a start in the future. The restart notice has 54 characters and holds for 3
    // s, so its fade-out begins 3.3 s after `now` and is over at 3.8 s. Without this call the
    // panel would stay at 0.8.
    window->AnimateLayer(id, now + kNoticeFadeIn + hold, kNoticeFadeOut, true, 0.8f, 0, 0, 0,
                         PRect{}, PRect{}, true, true, false);
    return id;
}

// The title size of 20 passes through NoticeTitleSize and is drawn at 24.
uint32 KestrovaEditor::ShowRestartNotice()
{
    return ShowNotice(kRestartNoticeColor, 8, 10,
                      "Please restart Kestrova for the changes to take effect", 20, 0xFF000000);
}

// ---- the "Miscellaneous" page ----

namespace {

// A check box that posts `what` with the address of its preference; the button adds its new
// state.
UIButton* PreferenceCheckBox(const char* label, uint32 what, int32* variable, float width,
                             const char* help)
{
    PMessage message(what);
    // The address identifies the preference to the message handler, so it must be the editor's own
    // variable and not a copy.
    message.AddPointer("ptr", variable);
    auto* box = new UICheckBox(label, &message);
    box->behaviour = kButtonToggle;
    box->kind = kButtonKindCheck;
    // Any nonzero value shows as checked. This sets the initial state only; later clicks reach the
    // variable through the message.
    box->SetValue(*variable != 0 ? 1 : 0);
    if (width > 0)
        box->SetSizeLimits(width, width, -1, -1, kWeightFixed);
    box->SetPopUpHelp(help);
    return box;
}

// Adds the section's items in index order until ItemAt returns null. An item that generates no
// control is passed over without ending the loop. The section name must match the one given in
// CreatePreferenceItems, letter for letter, or its items don't appear.
void AddPreferenceItems(UIList* list, PreferenceCollection& items, const char* section,
                        float labelWidth)
{
    for (int32 i = 0;; i++) {
        PreferenceCollectionItem* item = items.ItemAt(section, i);
        if (item == nullptr)
            break;
        if (UIElement* control = item->GenerateUI(labelWidth))
            list->AddElement(control);
    }
}

} // namespace

// Builds a new page on each call and returns it unattached, for the caller to place. Its controls
// and messages hold addresses of this editor's variables, so the page must not outlive the editor.
UIElement* KestrovaEditor::GenerateMiscellaneousPanel()
{
    PFontManager* fonts = PFontManager::Get();
    // One width shared by the labelled rows lines their controls up in a column.
    const float labelWidth = float(fonts->GetStringWidth(kLabelWidthText)) + 10;

    UIElement* page = MakePageBackground(8, 16, 8, 16);
    UIList* list = AddSettingsList(page);

    AddListHeading(list, "Editing", fBoldFont);
    // The limits 4 and 50 match the range LoadPreferences accepts for "noteheight2". If this field
    // allowed more, a height of 60 would be saved but come back as the default 16 at the next
    // start.
    list->AddElement(new UILabelGroup(
        "Maximum note height in editor", labelWidth,
        CreateValueSelector(&noteheight2, 4, 50, 2, 2, "%d", "Pixels",
                            "The maximum height of a note in pixels when zoomed vertically.")));
    UIUniversalController* shape = MakeChoice(
        UIUniversalController::kModeOne, "Note shape:", labelWidth, &noteshp,
        {{"Rectangle", 0},
         {"Rectangle with narrowing end", 1},
         {"Rectangle with notched end", 2},
         {"Rectangle with notched end at the top", 3}},
        "Notes are graphically displayed as either a rectangle, with or without a narrowing end.");
    // Needed for saving as well as drawing: SavePreferences first takes `noteshp` back from the
    // shared source, so a choice stored in the variable alone would be overwritten by the old
    // shape.
    shape->SetCallback([](UIUniversalController* changed, ui_action) {
        SetNoteShape(changed->Value()); // the piano rolls draw by the shared value
    });
    list->AddElement(shape);
    // `overlap` has no shared source; SavePreferences writes the variable as it stands, so this
    // choice needs no callback.
    list->AddElement(MakeChoice(UIUniversalController::kModeOne, "Overlapped notes:", labelWidth,
                                &overlap, {{"Off", 0}, {"Parallel notes", 1}, {"Stacked notes", 2}},
                                "Specify how overlapped notes are displayed.\nOverlapping analysis "
                                "takes some time,\nso it can be disabled if needed."));
    AddPreferenceItems(list, fPreferenceItems, "Editing", labelWidth);

    AddListHeading(list, "Kestrova VST3/AU", fBoldFont);
    list->AddElement(PreferenceCheckBox("Use host tempo", kValueMessage, &use_host_tempo,
                                        labelWidth,
                                        "When checked, the tempo is read from the plug-in host."));
    list->AddElement(
        PreferenceCheckBox("Use host signature", kValueMessage, &use_host_signature, labelWidth,
                           "When checked, the signature is read from the plug-in host."));
    AddPreferenceItems(list, fPreferenceItems, "Kestrova VST3/AU", labelWidth);

    AddListHeading(list, "Help", fBoldFont);
    list->AddElement(PreferenceCheckBox("Show popup help", kHelpModeMessage, &enable_help, 0,
                                        "Enable/disable showing popup help windows\nwhen you "
                                        "leave the mouse over a UI element."));
    auto* delays = new UIPopUp();
    const char* delayLabels[] = {"Short", "Medium", "Long"};
    // These are the three values HelpDelayMilliseconds knows. Loading accepts other numbers too:
    // with `helpdly` at 5 no item is marked, and the delay in force stays until one is chosen.
    for (int32 value = 0; value < 3; value++) {
        PMessage message(kHelpDelayMessage);
        message.AddPointer("ptr", &helpdly);
        message.AddInt32("value", value);
        UIMenuItem* item = delays->AddItem(new UIMenuItem(delayLabels[value], &message));
        UIMenuItem::SetMarked(item, value == helpdly);
    }
    auto* delay = new UIMenuField("Popup help delay:", "Select", labelWidth, delays,
                                  kMenuSingleChoice | kMenuFaceFollowsChoice);
    // Called after the loop has marked the current item, since the field's face follows the marked
    // choice.
    delay->UpdateLabel();
    delay->SetPopUpHelp("Specify the delay before the pop-up help appears.\nShort: 0.5 "
                        "sec\nMedium: 1 sec\nLong: 2 secs");
    list->AddElement(delay);
    return page;
}
