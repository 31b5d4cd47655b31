// What the option tabs share: the panels and the lists they put their elements in, option
// and settings buttons, spacers, the phrase groups, and the MIDI drop zones with the rhythm
// preview in their pop-up help.
//
// Lifetimes are the delicate part. The document context keeps calling the lists' elements
// (it resets the amount sliders at every other operation, switches the groups whenever the
// phrase changes kind), while the panels come and go with the main screen's rebuilds. The
// lists therefore never own anything and are cleaned by the panels themselves: a Panel
// takes its own entries out when it is deleted, so a rebuild that deletes the old panels
// before the new ones fill the lists again leaves no stale pointer in between.
//
// A drop reads a file from outside. Everything about it is checked before the zone's list
// changes: the message must be a file drop with a path, the drop cache refuses what is no
// regular file and reads the rest through the bounded MIDI reader, and the notes are taken
// from the song while the cache is locked, so a drop on another window cannot free them.
#include "editor/options/OptionTabs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/harmony/UITimingEditor.h"
#include "editor/options/OptionTabsOwner.h"
#include "editor/options/OptionTabsPrivate.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PMessage.h"
#include "music/BasicChord.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "song/MidiDropCache.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/UISliderControl2.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIDropTarget.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

constexpr float kOptionButtonPadding = 12.0f;
constexpr uint32 kOptionButtonFrame = 0xA30000; // "SVG button hover color"
constexpr uint32 kOptionButtonLabel = 0xF10000; // "Global selection active"
constexpr uint32 kSettingsIcon = 'morh';
constexpr uint32 kHelpBackground = 0xFD0000; // "Pop-up help background "
constexpr int32 kAnchorBelow = 1;            // the bubble's pointer on its top side

// The preview of a dropped rhythm in the zone's help.
constexpr float kPreviewInset = 4.0f;
constexpr float kPreviewMargin = 64.0f;  // the help's window is this much wider
constexpr int32 kPreviewStartEnd = 1024; // until the instance gives its own end
constexpr int16 kPreviewRows = 12;
constexpr int32 kPreviewGrid = 256;
constexpr int16 kPreviewPitch = 64;

bool HasNote(const PhraseNoteList& notes)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            return true;
    }
    return false;
}

// The caption of a dropped file: its name without folders. A bare drive ("C:") names no
// file and gives an empty caption.
PString CaptionOf(const char* path)
{
    const char* name = std::strrchr(path, '/');
    if (name == nullptr)
        name = std::strrchr(path, '\\');
    if (name != nullptr)
        return PString(name + 1);
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    if (letter && path[1] == ':')
        return PString(path + 2);
    return PString(path);
}

UIWindowBase* WindowOf(UIElement* element)
{
    return element != nullptr ? dynamic_cast<UIWindowBase*>(element->Window()) : nullptr;
}

} // namespace

// ---- layout pieces ----

namespace option_tabs {

UIElement* Row(bool tight)
{
    auto* row = new UIElement(kLayoutRow, nullptr);
    if (tight)
        row->SetSpacing(0);
    return row;
}

UIElement* Column(bool tight)
{
    auto* column = new UIElement(kLayoutColumn, nullptr);
    if (tight)
        column->SetSpacing(0);
    return column;
}

UIString* Label(const char* text)
{
    return new UIString(text, nullptr, kLabelColor, true);
}

float TextWidth(const char* text)
{
    PFontManager* fonts = PFontManager::Get();
    return fonts != nullptr ? float(fonts->GetStringWidth(text)) : 0.0f;
}

void FixWidthToText(UIElement* element, const char* sample)
{
    // Never narrower than the element's own texts need (a slider's ends and value).
    element->SetLayoutProperty(kWidthProperty, std::max(TextWidth(sample), element->MinWidth()));
}

bool ControlHeld(const UIButton* button)
{
    constexpr int32 kControlKey = 2;
    return (button->PressModifiers() & kControlKey) != 0;
}

bool HiddenItself(const UIElement* element)
{
    // The counter carries the ancestors' hides too: a row of a panel the selector hides is
    // not hidden itself.
    const UIElement* parent = element->Parent();
    return element->HideLevel() > (parent != nullptr ? parent->HideLevel() : 0);
}

void SetShown(UIElement* element, bool shown)
{
    if (shown && HiddenItself(element))
        element->Show();
    else if (!shown && !HiddenItself(element))
        element->Hide();
}

} // namespace option_tabs

UIElement* FindNamedElement(UIElement* root, const char* name)
{
    if (root == nullptr || name == nullptr)
        return nullptr;
    if (root->Name() != nullptr && std::strcmp(root->Name(), name) == 0)
        return root;
    for (int32 i = 0; i < root->CountChildren(); i++) {
        if (UIElement* found = FindNamedElement(root->ChildAt(i), name))
            return found;
    }
    return nullptr;
}

UIElement* MakeOptionSpacer(float factor)
{
    const float width = float(PFontManager::GetScaledFontSize(factor));
    return new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, width, width, 1, 1, 0);
}

UIButton* MakeOptionButton(const char* caption, const char* help,
                           std::function<void(UIButton* button)> action)
{
    auto* button = new UIButton(caption, std::move(action));
    button->behaviour = kButtonPush;
    button->paddingXOverride = kOptionButtonPadding;
    button->SetLayoutProperty(kInsetProperty, 0);
    button->SetStyle(kOptionButtonFrame, -1, false);
    button->textColor = kOptionButtonLabel;
    button->SetPopUpHelp(help);
    return button;
}

// ---- panels and their lists ----

OptionTabs::Panel::Panel(std::shared_ptr<Registry> registry, const char* name)
    : UIElement(kLayoutColumn, name), fRegistry(std::move(registry))
{
}

OptionTabs::Panel::~Panel()
{
    // Before the base destructor deletes the children: the entries only compare addresses.
    for (UIElement* element : fRegistered) {
        for (int32 i = fRegistry->sliders.Count() - 1; i >= 0; i--) {
            if (static_cast<UIElement*>(fRegistry->sliders.ItemAt(i)) == element)
                fRegistry->sliders.DetachItemAt(i);
        }
        fRegistry->polyphonic.RemoveItem(element);
        fRegistry->monophonic.RemoveItem(element);
        if (static_cast<UIElement*>(fRegistry->contour) == element)
            fRegistry->contour = nullptr;
        if (static_cast<UIElement*>(fRegistry->timingEditor) == element)
            fRegistry->timingEditor = nullptr;
    }
}

void OptionTabs::Panel::SetContourSlider(UISliderControl2* slider)
{
    fRegistry->contour = slider;
    fRegistered.AddItem(slider);
}

void OptionTabs::Panel::SetTimingEditor(UITimingEditor* editor)
{
    fRegistry->timingEditor = editor;
    fRegistered.AddItem(editor);
}

bool OptionTabs::Panel::ReloadValues()
{
    if (fReloads.empty())
        return false;
    for (const std::function<void()>& step : fReloads)
        step();
    return true;
}

void OptionTabs::Panel::AddOptionSlider(UISliderControl2* slider)
{
    fRegistry->sliders.AddItem(slider);
    fRegistered.AddItem(slider);
}

void OptionTabs::Panel::AddToGroup(bool monophonic, UIElement* element)
{
    element->SetFlags(element->Flags() | kElementCollapsesWhenHidden);
    (monophonic ? fRegistry->monophonic : fRegistry->polyphonic).AddItem(element);
    fRegistered.AddItem(element);
}

OptionTabs::OptionTabs(KestrovaContext& context, OptionTabsOwner* editor)
    : fContext(context), fEditor(editor), fRegistry(std::make_shared<Registry>())
{
}

OptionTabs::~OptionTabs() = default;

bool OptionTabs::ReloadPanel(UIElement* panel)
{
    auto* ours = dynamic_cast<Panel*>(panel);
    return ours != nullptr && ours->ReloadValues();
}

OptionTabs::Panel* OptionTabs::NewPanel(const char* name)
{
    return new Panel(fRegistry, name);
}

const TList<UISliderControl2*>& OptionTabs::OptionSliders() const
{
    return fRegistry->sliders;
}

const TList<UIElement*>& OptionTabs::PolyphonicGroup() const
{
    return fRegistry->polyphonic;
}

const TList<UIElement*>& OptionTabs::MonophonicGroup() const
{
    return fRegistry->monophonic;
}

void OptionTabs::ResetRhythmSliders()
{
    for (UISliderControl2* slider : fRegistry->sliders)
        slider->SetValue(0.0f);
}

void OptionTabs::SwitchEditorGroup(bool monophonic)
{
    const TList<UIElement*>& shown = monophonic ? fRegistry->monophonic : fRegistry->polyphonic;
    const TList<UIElement*>& hidden = monophonic ? fRegistry->polyphonic : fRegistry->monophonic;
    for (UIElement* element : hidden)
        SetShown(element, false);
    for (UIElement* element : shown)
        SetShown(element, true);
}

void OptionTabs::ClearEditorGroups()
{
    fRegistry->polyphonic.FreeStorage();
    fRegistry->monophonic.FreeStorage();
}

void OptionTabs::SetContourSlider(float factor)
{
    if (fRegistry->contour != nullptr)
        fRegistry->contour->SetValue(factor);
}

void OptionTabs::DocumentSignatureChanged(const Signature& signature)
{
    if (fRegistry->timingEditor != nullptr)
        fRegistry->timingEditor->SetSignature(signature);
}

UITimingEditor* OptionTabs::TimingEditor() const
{
    return fRegistry->timingEditor;
}

void OptionTabs::AddToPolyphonicGroup(Panel* panel, UIElement* element)
{
    panel->AddToGroup(false, element);
}

void OptionTabs::AddToMonophonicGroup(Panel* panel, UIElement* element)
{
    panel->AddToGroup(true, element);
}

// ---- settings bubbles ----

namespace {

// The menu fields of a panel as wide as the widest item they can show, and the arrow: a
// panel is as large as its content, and never cuts a field's face.
void FitMenuFieldsToTheirItems(UIElement* element)
{
    if (element == nullptr)
        return;
    if (auto* field = dynamic_cast<UIMenuField*>(element)) {
        const UIPopUp* popUp = field->GetPopUp();
        float widest = 0;
        for (int32 i = 0; popUp != nullptr && i < popUp->CountItems(); i++) {
            const UIMenuItem* item = popUp->ItemAt(i);
            if (item != nullptr && !item->IsSeparator())
                widest = std::max(widest, TextWidth(item->Label().String()));
        }
        if (widest > 0) {
            constexpr float kFaceExtra = 36; // the insets and the menu arrow
            const float width = std::ceil(widest + kFaceExtra);
            field->SetSizeLimits(std::max(width, field->MinWidth()),
                                 std::max(width, field->MaxWidth()), field->MinHeight(),
                                 field->MaxHeight());
            field->SetPreferredSize(std::max(width, field->PreferredWidth()),
                                    field->PreferredHeight());
        }
    }
    // A label group measures itself once: it measures again with the widths its control
    // needs now.
    if (auto* group = dynamic_cast<UILabelGroup*>(element))
        group->SetPreferredSize(-1, -1);
    for (int32 i = 0; i < element->CountChildren(); i++)
        FitMenuFieldsToTheirItems(element->ChildAt(i));
}

} // namespace

uint32 OptionTabs::OpenSettingsPanel(UIElement* anchor, UIElement* panel, const char* title)
{
    UIWindowBase* window = WindowOf(anchor);
    if (window == nullptr || panel == nullptr) {
        delete panel;
        return 0;
    }
    panel->MeasureChildren(); // the choosers make their controls
    FitMenuFieldsToTheirItems(panel);
    const PRect& frame = anchor->Frame();
    const float x = std::floor((frame.left + frame.right) / 2);
    return OpenStandardModalLayer(window, PRect{x, frame.bottom, x, frame.bottom}, kAnchorBelow,
                                  panel, title, kModalNoButtons, nullptr);
}

UIButton* OptionTabs::MakeSettingsButton(const char* help, const char* title,
                                         std::function<UIElement*()> build, float iconScale)
{
    PString kept(title != nullptr ? title : "");
    auto* button = new UIButton(".", [build = std::move(build), kept](UIButton* pressed) {
        if (build)
            OpenSettingsPanel(pressed, build(), kept.IsEmpty() ? nullptr : kept.String());
    });
    button->SetIcon(kSettingsIcon, kSettingsIcon, true, help, -1, iconScale, 0, 0);
    button->SetStyle(kOptionButtonFrame, -1, false);
    return button;
}

// ---- messages ----

void OptionTabs::ShowMessage(UIElement* element, const char* text)
{
    if (fEditor != nullptr && fEditor->GetWindow() != nullptr) {
        fEditor->ShowCenteredMessage(text);
        return;
    }
    if (UIWindowBase* window = WindowOf(element))
        ::ShowCenteredMessage(window, kMessageColor, 8, 10, text, 0xFF000000);
}

// ---- MIDI drop zones ----

bool OptionTabs::HoldsDroppedNotes(const PhraseNoteList* notes)
{
    return notes != nullptr && notes->length >= 1 && HasNote(*notes);
}

UIDropTarget* OptionTabs::MakeMidiDropZone(DropZoneSetup setup)
{
    auto* zone = new UIDropTarget(); // takes '_DRP' drops
    zone->SetSizeLimits(1, 64000, 1, 64000, kWeightFixed, 0.5f);
    zone->SetPopUpHelp(setup.help);
    auto shared = std::make_shared<DropZoneSetup>(std::move(setup));
    zone->SetMessageHandler([this, shared](UIElement* element, PMessage* message) {
        auto* target = static_cast<UIDropTarget*>(element);
        if (TakeMidiDrop(target, message, *shared) && shared->dropped)
            shared->dropped();
    });
    zone->SetPopUpHelpHandler([this, shared](UIElement* element, PPoint) {
        ShowDropPreview(static_cast<UIDropTarget*>(element), *shared);
    });
    return zone;
}

bool OptionTabs::TakeMidiDrop(UIDropTarget* zone, PMessage* message, const DropZoneSetup& setup)
{
    const char* path = nullptr;
    if (message != nullptr && message->What() == UIDropTarget::kFileDrop)
        path = message->FindString("file", 0);
    if (path == nullptr || *path == '\0') {
        ShowMessage(zone, kOnlyMidiFiles);
        return false;
    }

    // A file the MIDI reader does not take (or that is no regular file) gives no song, and
    // so no part with notes either.
    bool found = false;
    PhraseNoteList extracted;
    MidiDropCache::Shared().UseSong(path, 0, [&](Song* song) {
        if (song == nullptr)
            return;
        const int32 searched = std::min(song->CountTracks(), kDropSearchedTracks);
        for (int32 i = 0; i < searched && !found; i++) {
            const Track* track = song->TrackAt(i);
            const PhraseInstance* first = track != nullptr ? track->instances.ItemAt(0) : nullptr;
            if (first == nullptr || !HasNote(first->definition.notes))
                continue;
            first->definition.notes.ExtractRhythm(extracted, fContext.NoteOnTolerance());
            found = true;
        }
    });
    if (!found) {
        ShowMessage(zone, kEmptyTracks);
        return false;
    }
    setup.store(extracted);
    zone->SetCaption(CaptionOf(path).String());
    zone->Relayout(0, PPoint{0, 0});
    return true;
}

void OptionTabs::ShowDropPreview(UIDropTarget* zone, const DropZoneSetup& setup)
{
    const PhraseNoteList* notes = setup.notes ? setup.notes() : nullptr;
    if (!HoldsDroppedNotes(notes)) {
        zone->SetPopUpHelpElement(nullptr);
        zone->SetPopUpHelp(setup.help);
        return;
    }

    auto* background = new UIBackground(kHelpBackground);
    background->SetLayoutMode(kLayoutColumn);
    background->SetInsets(kPreviewInset, kPreviewInset, kPreviewInset, kPreviewInset);
    background->SetSizeLimits(1, 64000, 1, 64000);

    auto* preview = new PhraseEditorElement2(nullptr, kRhythmPreviewFlags, kEditingModePreview);
    preview->SetName("rhythm preview");
    preview->SetTickRange(0, kPreviewStartEnd);
    UIWindowBase* window = WindowOf(zone);
    const float windowWidth = window != nullptr ? window->Bounds().Width() : 0.0f;
    preview->ZoomToWidth(windowWidth - kPreviewMargin);
    const float height = float(PFontManager::GetScaledFontSize(1.5f));
    preview->SetSizeLimits(64, 64000, height, height);
    preview->SetMinimumRows(kPreviewRows);
    preview->SetSnap(kPreviewGrid);
    preview->SetGrid(kPreviewGrid);

    BasicChord rhythm;
    const int16 pitch = kPreviewPitch;
    rhythm.InitFromNotes("rhythm", 1, &pitch, false);
    preview->SetChord(rhythm);
    preview->FitPitchRangeToNotes();

    auto instance = std::make_unique<PhraseInstance>();
    instance->definition.notes = *notes;
    instance->definition.length = notes->length;
    instance->SetRootLength(notes->length);
    instance->renderedLength = notes->length;
    const int32 root = instance->GetRootLength();
    const int32 end = int32((int64(root) + kPreviewGrid - 1) / kPreviewGrid * kPreviewGrid);
    preview->SetTickRange(0, end);
    preview->AddPhraseInstance(instance.release()); // the preview owns its instances
    background->AddChild(preview);

    zone->SetPopUpHelpElement(background);
    zone->SetPopUpHelp(nullptr);
}
