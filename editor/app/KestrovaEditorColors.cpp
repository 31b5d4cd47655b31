// The "User Interface" page of the Settings tab: the theme menu, one row per colour of the
// theme, the shape properties of buttons, tabs, pop-ups and scroll bars, the fonts, the
// render driver and interface scaling, the scrolling dynamics and the shading of notes by
// their velocity, with a live sample; and the refresh of its rows after a theme change.
//
// Rows carry a tag the refresh reads (UIListItem::tag): 0 rows without a colour, 1 a colour
// row (its control a UIColorControl on the row's entry), any other value the number entry of
// a shape row with its low 16 bits cleared. A shape row marks the item of the entry's value
// by one rule, at the build and at every refresh (MarkedShapeChoice): the value clamped to
// the choices as an index, or, for the scroll bar width, the item of that very number.
//
// A shape choice posts '!!CM' with the entry ("token"), the number ("value") and the window it
// redraws named by the editor's window id ("window"), never by its address; the window's
// message handler sets the entry (KestrovaEditorMessages.cpp).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KestrovaEditorPages.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "framework/PMessage.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/GridSnap.h"
#include "phrase/PhraseInstance.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/UIColorControl.h"
#include "ui/options/UISliderControl.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/ScrollInertia.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

// The shape menus post this code with the fields "token", "value" and "window". Changing the code
// or a field name here has to be matched in the handler that reads them.
constexpr uint32 kColorMenuMessage = '!!CM';
constexpr int32 kColorRowTag = 1;
// Low half of the id of an entry that holds a number. Colour entries have zero there, so the low
// 16 bits alone decide which of the page's two loops may take an entry.
constexpr uint32 kNumberEntry = 0xFFFF;
// Measured, not shown: its pixel width becomes the label column of every labelled row, so that the
// controls line up. A label wider than this text needs a longer sample here.
constexpr const char* kLabelWidthText = "List Text On Inactive Selection00000";
constexpr const char* kSliderWidthText = "0  Vel=127 Saturation: 255  255";
// Serves both as the last width offered and as the upper clamp in MarkedShapeChoice. The two must
// agree: if the menu stopped at 28 while the clamp stayed at 30, a stored 30 would match no item.
constexpr int32 kMaxScrollbarWidth = 30;
constexpr int32 kSampleNotes = 16;
// Kept a multiple of kSampleNotes, because the note spacing is an integer division: 1024 / 16
// gives 64 ticks, and sixteen notes then fill the phrase without a gap at the end.
constexpr int32 kSampleLength = 1024;
constexpr int32 kSampleNoteColorMode = 139;

// The number in a name is the highest value for radius, border and bevel, but the count of choices
// for shading and separator. kRadius16 offers 0 to 16, which is seventeen items, while kShading7
// offers 0 to 6 and kSeparator3 offers 0 to 2.
enum ShapeKind : int32 {
    kRadius16,
    kBorder4,
    kRadius8,
    kShading7,
    kSeparator3,
    kScrollbarWidth,
    kBevel10,
    kShading4,
};

// The number entries that get a menu on the page; a number entry of the theme that is absent here
// is passed over. Each id must end in FFFF, because the build filters on that and the refresh
// rebuilds the id by setting those bits. The order here has no effect on the page, which follows
// the theme's order.
const struct {
    uint32 id;
    ShapeKind kind;
    const char* help;
} kShapeRows[] = {
    {0x39FFFF, kRadius16, "Specify corner rounding for inspectors and browsers"},
    {0x3CFFFF, kBorder4, "Specify modal pop-up edge width."},
    {0x3DFFFF, kRadius16, "Specify corner rounding for modal pop-ups"},
    {0x53FFFF, kRadius8, "Specify 'selected' button corner rounding"},
    {0x5BFFFF, kRadius8, "Specify 'selected' button corner rounding"},
    {0xB3FFFF, kRadius8, "Specify button corner rounding"},
    {0xC3FFFF, kRadius8, "Specify 'selected' button corner rounding"},
    {0x55FFFF, kBorder4, "Specify 'selected' button edge style."},
    {0x5DFFFF, kBorder4, "Specify 'selected' button edge style."},
    {0xB5FFFF, kBorder4, "Specify button edge style."},
    {0xC5FFFF, kBorder4, "Specify 'selected' button edge style."},
    {0x56FFFF, kShading7, "Specify 'selected' button shading."},
    {0x5EFFFF, kShading7, "Specify 'selected' button shading."},
    {0xB6FFFF, kShading7, "Specify button shading."},
    {0xC6FFFF, kShading7, "Specify 'selected' button shading."},
    {0x5FFFFF, kSeparator3, "Specify line width for separating tracks."},
    {0x84FFFF, kScrollbarWidth,
     "Specify scrollbar width. Touch this only when you know what you are doing."},
    {0x85FFFF, kBevel10, "Specify scrollbar bevel strength"},
    {0xEEFFFF, kShading4, "Specify unselected tab shading."},
    {0xEFFFFF, kShading4, "Specify selected tab shading."},
};

// The index is the value stored in the theme, so labels can't be reordered without changing what
// existing themes show. Both shading kinds read this array: kShading4 takes the first four,
// kShading7 all seven.
const char* const kShadingLabels[] = {"No Shading",     "Light Shading ", "Medium Shading",
                                      "Strong Shading", "Glassy Light",   "Glassy Medium",
                                      "Glassy Dark"};

// Builds the menu of one kind as pairs of stored number and label. For every kind but the scroll
// bar width the numbers must run 0, 1, 2 and so on without gaps, because MarkedShapeChoice then
// uses the stored value directly as the item's index.
std::vector<ShapeChoice> ChoicesOf(ShapeKind kind)
{
    std::vector<ShapeChoice> choices;
    const auto add = [&choices](int32 value, PString label) {
        choices.push_back(ShapeChoice{value, std::move(label)});
    };
    switch (kind) {
    case kRadius16:
    case kRadius8:
        add(0, "None");
        for (int32 n = 1; n <= (kind == kRadius16 ? 16 : 8); n++)
            add(n, PString::Format("%d-Pixel Radius", n));
        break;
    case kBorder4:
        add(0, "No Border");
        for (int32 n = 1; n <= 4; n++)
            add(n, PString::Format("%d-Pixel Border", n));
        break;
    case kShading7:
    case kShading4:
        for (int32 n = 0; n < (kind == kShading7 ? 7 : 4); n++)
            add(n, kShadingLabels[n]);
        break;
    case kSeparator3:
        // Label and value differ by one here: value 0 reads "1-Pixel Separator" and value 2 reads
        // "3-Pixel Separator", so there is no choice for a missing line.
        for (int32 n = 0; n < 3; n++)
            add(n, PString::Format("%d-Pixel Separator", n + 1));
        break;
    case kScrollbarWidth:
        add(0, "Auto");
        // Leaves a gap between "Auto" at 0 and the first real width at 10, then goes in steps of
        // two. Value 10 therefore sits at index 1 and 30 at index 11, which is why this kind is
        // looked up by value and not by index.
        for (int32 n = 10; n <= kMaxScrollbarWidth; n += 2)
            add(n, PString::Format("%d Pixels", n));
        break;
    case kBevel10:
        add(0, "None");
        // The entry stores tenths, not the percentage: choosing "30 %" posts the value 3.
        for (int32 n = 1; n <= 10; n++)
            add(n, PString::Format("%d %%", n * 10));
        break;
    }
    return choices;
}

// Puts the element in the list and gives its item the tag that UpdateColorControls later sorts by.
// With a null searchText the item's text stays as the list made it.
UIListItem* AddRow(UIList* list, UIElement* element, int32 tag, const char* searchText)
{
    UIListItem* item = list->AddElement(element);
    item->tag = tag;
    if (searchText != nullptr)
        item->text.SetTo(searchText);
    return item;
}

// Reaches the colour control through the label group that wraps it on a colour row. Both casts are
// checked, so an item showing something else gives null and the refresh skips it.
UIColorControl* ColorControlOf(UIListItem* item)
{
    auto* group = dynamic_cast<UILabelGroup*>(item->Shown());
    return group != nullptr ? dynamic_cast<UIColorControl*>(group->Control()) : nullptr;
}

} // namespace

// ---- shape rows ----

bool FindShapePropertyRow(uint32 id, ShapePropertyRow* row)
{
    // A linear search is enough for a table this short. The row's choices are built afresh on each
    // hit, so the caller owns its copy.
    for (const auto& entry : kShapeRows) {
        if (entry.id != id)
            continue;
        // A null row turns the call into a plain test of whether the id has a shape row. When
        // nothing matches, the caller's row is left untouched.
        if (row != nullptr) {
            row->id = entry.id;
            row->choices = ChoicesOf(entry.kind);
            row->help = entry.help;
            // Null tells the page to use the entry's own name as the search text; only the scroll
            // bar width brings a text of its own.
            row->searchText = entry.kind == kScrollbarWidth ? "scrollbar width" : nullptr;
            row->choosesByValue = entry.kind == kScrollbarWidth;
        }
        return true;
    }
    return false;
}

// Returns the index of the item to mark, or -1 if there is none. By index, a radius row with 17
// choices turns a stored 40 into 16 and a negative value into 0. By value, a scroll bar width of
// 40 is clamped to 30 and finds index 11, while 11 lies between two choices and gives -1.
int32 MarkedShapeChoice(const ShapePropertyRow& row, int32 value)
{
    const int32 count = int32(row.choices.size());
    if (count == 0)
        return -1;
    if (!row.choosesByValue)
        return std::clamp(value, 0, count - 1);
    // The clamp comes before the search so that a width beyond the menu still marks the widest
    // item instead of none.
    const int32 clamped = std::clamp(value, 0, kMaxScrollbarWidth);
    for (int32 i = 0; i < count; i++) {
        if (row.choices[size_t(i)].value == clamped)
            return i;
    }
    return -1;
}

// Makes the menu and the field's face agree with the entry's value. It is used when the row is
// built and again after a theme change, so it can't assume that no item is marked yet.
void MarkShapeChoice(UIMenuField* field, const ShapePropertyRow& row, int32 value)
{
    // UpdateColorControls passes the result of a dynamic_cast, which is null if the row shows
    // something other than a menu field.
    if (field == nullptr)
        return;
    UIPopUp* popUp = field->GetPopUp();
    // The old mark is cleared first, since the value may have moved to another item and marking
    // the new one is done on that item alone.
    popUp->UnmarkAll();
    UIMenuItem::SetMarked(popUp->ItemAt(MarkedShapeChoice(row, value)), true);
    field->UpdateLabel();
}

// ---- the page ----

UIList* KestrovaEditor::ColorSettingsList() const
{
    return fPages->colorList;
}

// Builds the page from top to bottom and returns its root element. Along the way it stores in
// fPages the list, the scroll selectors, the shading sliders and the sample, which the refresh
// methods below use to find their controls again. The closures capture this and pointers to
// controls of the page, so they rely on the editor and those controls still being there when they
// run.
UIElement* KestrovaEditor::GenerateColorSettingsPanel()
{
    UIColorManager* colors = UIColorManager::Get();
    PFontManager* fonts = PFontManager::Get();
    // Done before the entries are counted, because both loops below use that count as their bound.
    if (colors != nullptr)
        colors->RemoveInvalidColors();
    const float labelWidth = float(fonts->GetStringWidth(kLabelWidthText));
    const float lineHeight = fonts->GetLineHeight(nullptr, nullptr);

    UIElement* page = MakePageBackground(8, 16, 8, 16);
    UIList* list = AddSettingsList(page);
    fPages->colorList = list;

    // Theme.
    AddListHeading(list, "Theme", fBoldFont);
    auto* themes = new UIPopUp();
    PMessage dark('Them');
    dark.AddString("theme", "Dark V5");
    themes->AddItem(new UIMenuItem("Dark", &dark));
    themes->AddSeparator();
    themes->AddItem(new UIMenuItem("Import...", int32('ThmI')));
    themes->AddItem(new UIMenuItem("Export...", int32('ThmE')));
    auto* theme = new UIMenuField("Theme:", "Select... ", labelWidth, themes, 0);
    theme->SetSizeLimits(10, 600, 10, 50, kWeightFixed);
    theme->SetPopUpHelp("Select, import or export UI theme.");
    AddRow(list, theme, 0, nullptr);

    // One row per colour and per shape property, in the theme's order.
    AddListHeading(list, "Colors", fBoldFont);
    // Without a colour manager the count is 0, so neither loop over the entries runs and colors is
    // not dereferenced; the headings and the remaining sections are still built.
    const int32 entries = colors != nullptr ? colors->CountEntries() : 0;
    for (int32 i = 0; i < entries; i++) {
        char name[UIColorManager::kMaxNameLength + 1];
        uint32 id = 0;
        colors->GetEntryAt(i, name, &id);
        if ((id & 0xFFFF) != 0)
            continue;
        // Alpha is offered only for an entry that is not linked to another. It must then either be
        // translucent already, with a top byte below 255, or have a name that ends in a space.
        // That trailing space is how an opaque colour can ask for an alpha control, so names must
        // not be trimmed before this test.
        const size_t length = std::strlen(name);
        const bool alpha =
            colors->GetEntryLink(id) == 0 &&
            ((colors->GetColor(id) >> 24) < 255 || (length > 0 && name[length - 1] == ' '));
        auto* control =
            new UIColorControl(colors, 0, lineHeight, alpha, true, true, "Color", labelWidth);
        control->SetColorToken(id);
        AddRow(list, new UILabelGroup(name, labelWidth, control), kColorRowTag, name);
    }

    AddListHeading(list, "Shapes And Other Properties", fBoldFont);
    UIUniversalController* icons = MakeChoice(
        UIUniversalController::kModeOne, "Use color icons (restart required): ", labelWidth,
        &use_color_icons, {{"No", 0}, {"Yes", 1}},
        "Decide if you prefer to use color icons.\nColor names are "
        "PLAY/STOP/LOOP/RECORD/CLEAR/DICE/PALETTE/etc button colors");
    // The control was given the address of use_color_icons, so this callback has nothing to store
    // and only tells the user that a restart is needed.
    icons->SetCallback([this](UIUniversalController*, ui_action) { ShowRestartNotice(); });
    AddRow(list, icons, 0, nullptr);
    // A second pass over the same entries, so that the shape rows gather under their own heading
    // even where the theme mixes them with colours.
    for (int32 i = 0; i < entries; i++) {
        char name[UIColorManager::kMaxNameLength + 1];
        uint32 id = 0;
        colors->GetEntryAt(i, name, &id);
        ShapePropertyRow row;
        if ((id & 0xFFFF) != kNumberEntry || !FindShapePropertyRow(id, &row))
            continue;
        auto* popUp = new UIPopUp();
        for (const ShapeChoice& choice : row.choices) {
            PMessage message(kColorMenuMessage);
            // The full id ending in FFFF goes into the message, unlike the row's tag and the
            // colour lookup below, which use the id with its low half cleared.
            message.AddInt32("token", int32(id));
            message.AddInt32("value", choice.value);
            message.AddInt32("window", int32(fWindowID));
            popUp->AddItem(new UIMenuItem(choice.label.String(), &message));
        }
        auto* field = new UIMenuField(name, "Select", labelWidth, popUp,
                                      kMenuSingleChoice | kMenuFaceFollowsChoice);
        field->SetSizeLimits(10, 3000, 10, 50, kWeightFixed);
        field->SetPopUpHelp(row.help);
        // The number is read through GetColor under the id with its low 16 bits cleared: entry
        // 0x39FFFF is read at 0x390000. UpdateColorControls reads the same way from the tag, so
        // the two must change together.
        MarkShapeChoice(field, row, int32(colors->GetColor(id & 0xFFFF0000)));
        // Clearing the low half also keeps the tag apart from the two reserved values: 0x390000
        // can be neither 0 nor kColorRowTag, and no id in the table has an empty upper half.
        AddRow(list, field, int32(id & 0xFFFF0000),
               row.searchText != nullptr ? row.searchText : name);
    }

    // Fonts.
    AddListHeading(list, "Font", fBoldFont);
    // When adjustments are not allowed, the font paths and the chord styles are left out, but the
    // font size row below is still shown.
    if (allow_font_and_style_adjustments != 0) {
        const struct {
            const char* label;
            PString* font;
            const char* hint;
            const char* help;
        } fields[] = {
            {"UI Font:", &ui_font, "UI font full pathname",
             "Font used for the user interface. Enter full pathname for the font files. Make "
             "sure you use a wildcard\nso that all faces (bold, medium, italic, etc) are loaded, "
             "e.g. /usr/share/fonts/truetype/dejavu/DejaVuSans*\n"},
            {"Chord Font:", &ui_chord_font, "Chord font full pathname",
             "Font used for the chord names. Enter full pathname for the font files. Make sure "
             "you use a wildcard\nso that all faces (bold, medium, italic, etc) are loaded, e.g. "
             "/usr/share/fonts/truetype/dejavu/DejaVuSans*\n\nFont files should be truetype "
             "(.ttf) or opentype (.otf) format, not with SMuFL layout.\n"},
        };
        for (const auto& entry : fields) {
            auto* text = new UITextControl(0);
            text->SetText(entry.font->String());
            text->SetHint(entry.hint);
            text->SetPopUpHelp(entry.help);
            // Copied out of the table because the handler runs long after this local array is
            // gone. The pointer itself leads to ui_font or ui_chord_font, not into the array.
            PString* font = entry.font;
            text->SetEditedHandler([this, font](UITextControl* edited) {
                const char* value = edited->GetText();
                // A control that returns null for its text is stored as an empty string.
                font->SetTo(value != nullptr ? value : "");
                ShowRestartNotice();
            });
            AddRow(list, new UILabelGroup(entry.label, labelWidth, text), 0, entry.label);
        }
        const struct {
            const char* label;
            int32 SharedEditorPreferences::*style;
            const char* help;
        } styles[] = {
            {"Chord Note Style:", &SharedEditorPreferences::chordNoteStyle,
             "Select chord note style (C in Cmaj7).\n\nYou should select maximum one from "
             "thin/light/medium/bold/black,\nor none to use 'Regular'.\nSelect maximum one from "
             "narrow/very narrow."},
            {"Chord Name Style:", &SharedEditorPreferences::chordNameStyle,
             "Select chord name style (maj7 in Cmaj7).\n\nYou should select maximum one from "
             "thin/light/medium/bold/black,\nor none to use 'Regular'.\nSelect maximum one from "
             "narrow/very narrow."},
            {"Chord Inversion Style:", &SharedEditorPreferences::chordInversionStyle,
             "Select chord inversion style as displayed on the master track.\n\nYou should "
             "select maximum one from thin/light/medium/bold/black,\nor none to use "
             "'Regular'.\nSelect maximum one from narrow/very narrow."},
        };
        // Filled before the loop, because each style control is handed the address of a field
        // inside shared and would otherwise start from whatever was there before.
        shared = GetSharedEditorPreferences();
        for (const auto& entry : styles) {
            UIUniversalController* controller = MakeChoice(
                UIUniversalController::kModeMask, entry.label, labelWidth, &(shared.*entry.style),
                {{"Thin", 1024},
                 {"Light", 512},
                 {"Medium", 256},
                 {"Bold", 1},
                 {"Black", 128},
                 {"Italic", 2},
                 {"Narrow", 32}},
                entry.help);
            // A member pointer is captured, not the table entry, which no longer exists when the
            // callback runs.
            const auto style = entry.style;
            controller->SetCallback([style](UIUniversalController* changed, ui_action) {
                // Takes a fresh copy, changes one field and writes the whole structure back. Using
                // the values read when the page was built would undo preferences changed since
                // then.
                SharedEditorPreferences values = GetSharedEditorPreferences();
                values.*style = changed->Value();
                SetSharedEditorPreferences(values);
            });
            AddRow(list, controller, 0, entry.label);
        }
    }
    // The label is 12 points plus the delta, so delta -1 is "11 pt" and 16 is "28 pt". The steps
    // widen after 20 pt, and a font_size_delta between them, such as 9, leaves every box
    // unchecked.
    const struct {
        const char* label;
        const char* font;
        int32 delta;
    } sizes[] = {
        {"11 pt", "system-1", -1},  {"12 pt", "system+0", 0},   {"13 pt", "system+1", 1},
        {"14 pt", "system+2", 2},   {"15 pt", "system+3", 3},   {"16 pt", "system+4", 4},
        {"17 pt", "system+5", 5},   {"18 pt", "system+6", 6},   {"19 pt", "system+7", 7},
        {"20 pt", "system+8", 8},   {"22 pt", "system+10", 10}, {"24 pt", "system+12", 12},
        {"28 pt", "system+16", 16},
    };
    UIElement* sizeRow = MakeRow();
    for (const auto& size : sizes) {
        auto* box = new UICheckBox(size.label, nullptr);
        box->behaviour = kButtonToggle;
        box->kind = kButtonKindCheck;
        // Shows each size in its own font. The reference from GetFont is released right after the
        // box has been given the font; if there is no such font, the box keeps the one it was made
        // with.
        if (PFont* font = fonts->GetFont(size.font, 0, 0, 0)) {
            box->SetFont(font);
            font->Release();
        }
        box->SetValue(font_size_delta == size.delta ? 1 : 0);
        const int32 delta = size.delta;
        // Makes independent check boxes behave as one choice. The loop sets every box in the row,
        // including the one clicked, so clicking the current size again leaves it checked instead
        // of switching it off.
        box->SetAction([this, delta, sizeRow](UIButton*) {
            font_size_delta = delta;
            for (int32 i = 0; i < sizeRow->CountChildren(); i++) {
                if (auto* other = dynamic_cast<UIButton*>(sizeRow->ChildAt(i)))
                    other->SetValue(other->UserValue().Value<int32>() == delta ? 1 : 0);
            }
            ShowRestartNotice();
        });
        // The action compares this stored number for every box in the row, so each box needs it;
        // without it a box could not be told apart from its neighbours. It must be read back as
        // the same type, int32.
        box->UserValue().SetValue<int32>('LONG', delta);
        sizeRow->AddChild(box);
    }
    AddRow(list, new UILabelGroup("UI Font Size", labelWidth, sizeRow), 0, "UI Font Size");

    // Rendering: bytes the plug-in reads when it next opens the window.
    AddListHeading(list, "Rendering", fBoldFont);
    {
        // Each entry ties a control to one byte of the preferences. The stored numbers need not be
        // consecutive, as the driver uses 0 and 3, and the scaling byte is a disabling flag:
        // "Enabled" stores 0 and "Disabled" stores 1.
        const struct {
            const char* label;
            uint8 SharedEditorPreferences::*byte;
            const char* first;
            int32 firstValue;
            const char* second;
            int32 secondValue;
            const char* help;
            const char* search;
        } bytes[] = {
            {"Render driver:", &SharedEditorPreferences::renderDriver, "Default", 0, "Alternative",
             3,
             "[b]WARNING![/b]\n\nChange the render driver ONLY when you experience rendering "
             "issues.\nThe best choice is the default.\nYou need to restart the application "
             "after changing this setting.",
             "render driver renderer software"},
            {"UI scaling:", &SharedEditorPreferences::disableUIScaling, "Enabled", 0, "Disabled", 1,
             "Disable UI scaling when you experience rendering issues with UI scaling.\nYou need "
             "to restart the application after changing this setting.",
             "UI scaling DPI HiDPI"},
        };
        const SharedEditorPreferences values = GetSharedEditorPreferences();
        for (const auto& entry : bytes) {
            auto* controller = new UIUniversalController(UIUniversalController::kModeOne,
                                                         kChooserMenu | kChooserButtonsWrap);
            controller->SetLabel(entry.label);
            controller->SetLabelWidth(labelWidth);
            controller->AddValue(entry.first, entry.firstValue);
            controller->AddValue(entry.second, entry.secondValue);
            controller->SetValue(values.*entry.byte);
            controller->SetPopUpHelp(entry.help);
            controller->UpdateButtons();
            const auto byte = entry.byte;
            controller->SetCallback([byte](UIUniversalController* changed, ui_action) {
                SharedEditorPreferences edited = GetSharedEditorPreferences();
                // The control works in int32 while the preference is one byte, so a value added to
                // the table must lie between 0 and 255 or it would be cut.
                edited.*byte = uint8(changed->Value());
                SetSharedEditorPreferences(edited);
            });
            AddRow(list, controller, 0, entry.search);
        }
    }

    // Scrolling.
    AddListHeading(list, "Scrolling", fBoldFont);
    {
        EditorPageState& pages = *fPages;
        // Paired by index with the selectors table below and with the values in
        // ShowScrollSettings. Reordering one of the three alone would make a selector show or
        // change the wrong setting.
        std::atomic<float>* const targets[4] = {
            &ScrollSettings::maxSpeed, &ScrollSettings::wheelAcceleration,
            &ScrollSettings::autoScrollAcceleration, &ScrollSettings::deceleration};
        const struct {
            const char* label;
            float lower, upper, step;
            const char* format;
            const char* unit;
            const char* help;
        } selectors[] = {
            {"Maximum speed:", 1, 100, 1, "%.0f", "pixels/frame",
             "Scrolling maximum speed in pixels/frame"},
            {"Acceleration:", 0, 100, 0.25f, "%.2f", "pixels/event",
             "Acceleration when using the mousewheel or trackpad in pixels/event"},
            {"Acceleration (auto-scroll):", 0, 100, 0.05f, "%.2f", "pixels/frame",
             "Acceleration when using auto-scroll (when holding the arrow in a scrollbar or at "
             "the top/bottom of lists) in pixels/frame"},
            {"Deceleration:", 0, 100, 0.05f, "%.2f", "pixels/frame",
             "Deceleration in pixels/frame\nScrolling will slow down and stop sooner for bigger "
             "values."},
        };
        for (int32 i = 0; i < 4; i++) {
            // The selector works on a plain float, while the scrolling code's setting is an
            // atomic. The copy lives in fPages and not on the stack because the selector keeps
            // using its address after this function returns.
            pages.scrolling[i] = targets[i]->load();
            auto* selector = new UIValueSelector<float>(0);
            selector->SetRange(selectors[i].lower, selectors[i].upper, selectors[i].step,
                               selectors[i].step, selectors[i].format, selectors[i].unit);
            selector->SetVariable(&pages.scrolling[i]);
            selector->SetValue(pages.scrolling[i]);
            selector->SetPopUpHelp(selectors[i].help);
            std::atomic<float>* target = targets[i];
            // Carries each edit from the selector over to the atomic, so a change takes effect
            // without a restart. The target is captured by value because the array of targets is
            // local.
            selector->onChange = [target](UIValueSelector<float>* changed) {
                target->store(changed->CurrentValue());
            };
            pages.scrollSelectors[i] = selector;
            AddRow(list, new UILabelGroup(selectors[i].label, labelWidth, selector), 0,
                   selectors[i].label);
        }
        // The defaults go into the atomics first; ShowScrollSettings then reads them back into the
        // selectors. In the other order the page would go on showing the old numbers.
        auto* reset = new UIButton("Reset", UIButton::Action([this](UIButton*) {
                                       ScrollSettings::ResetToDefaults();
                                       ShowScrollSettings();
                                   }));
        AddRow(list, new UILabelGroup("Reset scrolling settings:", labelWidth, reset), 0,
               "Reset scrolling settings:");
    }

    // Note shading.
    AddListHeading(list, "Note Shading", fBoldFont);
    // Wide enough for the longest label with its numbers plus 24 pixels of room, but at least 220:
    // a text of 150 pixels gives 220, one of 230 gives 254.
    const float sliderWidth = std::max(float(fonts->GetStringWidth(kSliderWidthText)) + 24, 220.0f);
    auto* presets = new UIPopUp();
    const struct {
        const char* label;
        uint32 code;
    } presetItems[] = {
        {"Higher Velocity -> Darker Notes", '0001'},
        {"Higher Velocity -> Lighter Notes", '0002'},
        {"Higher Velocity -> More Saturated Notes", '0003'},
        {"Higher Velocity -> Less Saturated Notes", '0004'},
        {"Grey (Velocity 0) -> White (Velocity 64) -> Max. Saturation (Velocity 127)", '0005'},
    };
    for (const auto& preset : presetItems) {
        // The code is copied so that the callback does not refer to the loop's entry or to the
        // local table.
        const uint32 code = preset.code;
        presets->AddItem(new UIMenuItem(
            preset.label,
            UIMenuItem::Callback([this, code](UIMenuItem*) { ApplyVelocityShadingPreset(code); })));
    }
    AddRow(list, new UIMenuField("Presets", "Select", labelWidth, presets, 0), 0, "Presets");

    const VelocityShading shading = GetVelocityShading();
    // The order, three saturations and then three brightnesses, is repeated in the slider callback
    // and in RefreshShadingControls. All three must match, since a slider is known only by its
    // index.
    const struct {
        const char* label;
        int32 value;
    } sliders[6] = {
        {"Vel=0 Saturation", shading.saturation0},
        {"Vel=64 Saturation", shading.saturation64},
        {"Vel=127 Saturation", shading.saturation128},
        {"Vel=0 Brightness", shading.brightness0},
        {"Vel=64 Brightness", shading.brightness64},
        {"Vel=127 Brightness", shading.brightness128},
    };
    auto* column = new UIElement(kLayoutColumn, nullptr);
    column->SetSizeLimits(-1, -1, -1, -1, kWeightFixed);
    UIElement* sliderRows[2] = {MakeRow(), MakeRow()};
    for (int32 i = 0; i < 6; i++) {
        auto* slider =
            new UISliderControl(sliderWidth, sliders[i].label, "%.0f", 0, 255, nullptr, nullptr);
        slider->SetValue(float(sliders[i].value));
        slider->SetSizeLimits(sliderWidth, sliderWidth, -1, -1, kWeightFixed);
        slider->onChange = [this, i](UISliderControl* moved, uint8) {
            // Starts from the current shading, so moving one slider keeps the other five values,
            // including any set by a preset after the page was built.
            VelocityShading values = GetVelocityShading();
            int32* const fields[6] = {&values.saturation0,   &values.saturation64,
                                      &values.saturation128, &values.brightness0,
                                      &values.brightness64,  &values.brightness128};
            *fields[i] = int32(moved->GetValue());
            SetVelocityShading(values);
            // The sliders exist before the sample does, so the pointer can still be null while the
            // page is being built.
            if (fPages->shadingSample != nullptr)
                fPages->shadingSample->Invalidate();
        };
        fPages->shadingSliders[i] = slider;
        // Sliders 0 to 2 go to the saturation row and 3 to 5 to the brightness row, so the
        // velocities 0, 64 and 127 stand in the same columns.
        sliderRows[i / 3]->AddChild(slider);
    }
    column->AddChild(sliderRows[0]);
    column->AddChild(sliderRows[1]);

    auto* sample = new PhraseEditorElement2(nullptr, kVelocitySampleFlags, kEditingModeSample);
    sample->SetName("phrase_preview");
    sample->SetPopUpHelp("Velocity Preview");
    sample->SetNoteColorMode(kSampleNoteColorMode);
    auto* instance = new PhraseInstance();
    // The length is set in all three places and the three note lists are cleared to it, so the
    // hand-made instance is consistent with itself. The notes then go into renderedNotes alone;
    // the definition stays empty.
    instance->definition.length = kSampleLength;
    instance->cachedLength = kSampleLength;
    instance->renderedLength = kSampleLength;
    instance->workingNotes.Clear(kSampleLength);
    instance->definition.notes.Clear(kSampleLength);
    instance->renderedNotes.Clear(kSampleLength);
    for (int32 n = 0; n < kSampleNotes; n++) {
        PhraseNoteEvent note;
        note.position = n * (kSampleLength / kSampleNotes);
        note.length = kSampleLength / kSampleNotes;
        note.pitch = 60;
        note.noteIndex = 60;
        note.flags = kNoteFixedPitch;
        // Velocity rises with position: note 0 gets 0, note 8 at tick 512 gets 63 and the last, at
        // tick 960, gets 119. The product is worked out in int32 and only the quotient is narrowed
        // to a byte.
        note.velocity = uint8(note.position * 127 / kSampleLength);
        instance->renderedNotes.AddEvent(note);
    }
    sample->AddPhraseInstance(instance); // the sample owns it (kEditorOwnsInstances)
    BasicChord chord;
    // If the name yields no chord, a major chord takes its place, so the sample is set up with a
    // defined chord either way.
    if (!chord.InitFromName("tmp"))
        chord.ResetToMajor();
    sample->SetChord(chord);
    Scale scale;
    scale.SetToMajor();
    sample->SetScale(scale);
    // 1024 is already a multiple of 256, so the range ends exactly with the last note. Rounding up
    // keeps the whole phrase in view if kSampleLength is changed to something uneven.
    sample->SetTickRange(0, SnapToGridCeil(kSampleLength, 256));
    // Three sliders plus 16 pixels, so the sample spans about the width of the rows above it: 676
    // pixels for sliders of 220. The size limits and the zoom use the same number, so the view is
    // zoomed to the width it really has.
    const float sampleWidth = 3 * sliderWidth + 16;
    sample->SetSizeLimits(sampleWidth, sampleWidth, 4 * lineHeight, 4 * lineHeight, kWeightFixed);
    sample->ZoomToWidth(sampleWidth);
    // The notes were added straight to the instance, behind the element's back, so it has to be
    // told once they are all in place.
    sample->NotesChanged();
    // From here on the slider callbacks redraw the sample, and RefreshShadingControls no longer
    // returns at its first test.
    fPages->shadingSample = sample;
    column->AddChild(sample);
    AddRow(list, new UILabelGroup("Shading By 'Note On' Velocity", labelWidth, column), 0,
           "Shading By 'Note On' Velocity");
    return page;
}

// Copies the scrolling settings from the atomics to the page, the opposite way to the selectors'
// onChange. It sets the bound float as well as the selector, so the two don't drift apart.
// Selectors not yet created are skipped, and the static_cast depends on only
// UIValueSelector<float> objects being stored there.
void KestrovaEditor::ShowScrollSettings()
{
    EditorPageState& pages = *fPages;
    const float values[4] = {
        ScrollSettings::maxSpeed.load(), ScrollSettings::wheelAcceleration.load(),
        ScrollSettings::autoScrollAcceleration.load(), ScrollSettings::deceleration.load()};
    for (int32 i = 0; i < 4; i++) {
        pages.scrolling[i] = values[i];
        if (auto* selector = static_cast<UIValueSelector<float>*>(pages.scrollSelectors[i]))
            selector->SetValue(values[i]);
    }
}

// Brings the sliders and the sample in line with the current velocity shading, for when it was
// changed by something other than a slider.
void KestrovaEditor::RefreshShadingControls()
{
    EditorPageState& pages = *fPages;
    UIWindowBase* window = GetWindow();
    // The sample is tested first, so the window is not locked when the page has never been built.
    // A failed lock returns without unlocking, while an editor without a window goes on with no
    // lock at all.
    if (pages.shadingSample == nullptr || (window != nullptr && !window->LockWindow()))
        return;
    const VelocityShading shading = GetVelocityShading();
    const int32 values[6] = {shading.saturation0, shading.saturation64, shading.saturation128,
                             shading.brightness0, shading.brightness64, shading.brightness128};
    for (int32 i = 0; i < 6; i++) {
        if (pages.shadingSliders[i] != nullptr)
            pages.shadingSliders[i]->SetValue(float(values[i]));
    }
    pages.shadingSample->Invalidate();
    if (window != nullptr)
        window->UnlockWindow();
}

// ---- after a theme change ----

void KestrovaEditor::UpdateColorControls()
{
    UIWindowBase* window = GetWindow();
    if (window != nullptr && !window->LockWindow())
        return; // the window is being torn down
    UIList* list = fPages->colorList;
    UIColorManager* colors = UIColorManager::Get();
    if (list != nullptr && colors != nullptr) {
        // Holds back drawing while many rows change, so the window is repainted once at the end
        // and not row by row. The same null test guards the resume below, which keeps the two
        // calls paired.
        if (window != nullptr)
            window->SuspendPainting();
        for (int32 i = 0; i < list->CountItems(); i++) {
            UIListItem* item = list->ItemAt(i);
            if (item == nullptr || item->tag == 0)
                continue;
            if (item->tag == kColorRowTag) {
                if (UIColorControl* control = ColorControlOf(item))
                    control->SetColorToken(control->Token());
                continue;
            }
            ShapePropertyRow row;
            const uint32 entry = uint32(item->tag);
            // Undoes the clearing done when the row was built: tag 0x390000 becomes 0x39FFFF, the
            // id in the table, while the value itself is read with the bare tag.
            if (FindShapePropertyRow(entry | kNumberEntry, &row))
                MarkShapeChoice(dynamic_cast<UIMenuField*>(item->Shown()), row,
                                int32(colors->GetColor(entry)));
        }
        if (window != nullptr) {
            window->ResumePainting();
            // Comes after painting is resumed and covers the whole window, because a theme change
            // alters colours well beyond this list.
            window->InvalidateAll();
        }
    }
    // Outside the block above, so the lock is released even when there is no list or no colour
    // manager.
    if (window != nullptr)
        window->UnlockWindow();
}
