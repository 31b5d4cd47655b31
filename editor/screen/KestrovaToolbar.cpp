// The main screen's toolbar: its row of controls and what each of them does to the document.
//
// What is delicate:
// - The loop switch and the preview change renderers the audio thread plays; the document
//   does both under the renderer holder's lock (KestrovaContext::SetPreviewLoop,
//   StartPlayback), never after giving it back.
// - The dragged-out MIDI file is written into a folder of the toolbar's own in the runtime or
//   temporary folder, as "Kestrova <n>.mid" with the document's running counter, never
//   relative to the process's working directory (which a host owns and which may be the root
//   of the file system). The folder and its files live as long as the process: a host may
//   read a dropped file whenever it likes. Its mark is held until the process ends, so a
//   toolbar made later, in this process or another, removes only the folders of processes
//   that ended.
// - Saved phrases are named after the local time to the second; a second save within the
//   same second would replace the first, so a name already taken gets " (2)", " (3)", ...
// - Undo, redo and restart hold their pressed look for a moment on the looper thread before
//   they release the button.
#include "editor/screen/KestrovaToolbar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "database/GenericPresetDB.h"
#include "database/InstrumentDB.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/MainScreenOwner.h"
#include "editor/screen/MainScreenPrivate.h"
#include "framework/PApplication.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "phrase/PhraseInstance.h"
#include "platform/os/Files.h"
#include "platform/os/KnownFolders.h"
#include "platform/os/OwnedFolder.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "song/PreviewSongs.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/PresetMenu.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIURLString.h"

namespace {

using namespace mainscreen;

constexpr uint32 kPlayColorEntry = 0x500000; // "PLAY button color"
constexpr uint32 kLoopColorEntry = 0x520000; // "LOOP button color"
constexpr uint32 kUndoColorEntry = 0x5D0000; // "UNDO/REDO button color"
constexpr uint32 kDisabledIconEntry = 0xB00C00;
constexpr uint32 kRestoreLinkColor = 0x3A0000;
constexpr uint32 kDragIconColor = 0xF10000;
constexpr int32 kDragIconSize = 32;
constexpr uint32 kDropMessage = '_DRP';
constexpr const char* kDragFileFormat = "Kestrova %02u.mid";
constexpr const char* kDragFolderPrefix = "Kestrova-";
constexpr const char* kDragWriteName = ".writing.mid";
constexpr const char* kPresetTimeFormat = "%Y-%m-%d %X";
constexpr int32 kMaxNameSuffix = 1000;
constexpr int32 kPresetStatusTime = 2000000; // microseconds
constexpr int32 kRestoreHold = 100;          // milliseconds
constexpr int32 kUndoHold = 200;

constexpr const char* kMoreHelp = "Other possible scales (based on the imported notes)\nThe scale "
                                  "is set only once when you drop MIDI, but you can change it "
                                  "afterwards.";
constexpr const char* kNoOtherScales = "No other scales found for the imported notes";
constexpr const char* kOtherScalesNote =
    "The scale is set only once when you drop MIDI, but you can change it afterwards";
constexpr const char* kPresetsHelp =
    "Click to save the current notes and settings.\nRight-click to display saved phrases.";
constexpr const char* kRestartHelp = "Restore the original MIDI notes\n\n[i]Ctrl-click to "
                                     "restore notes without confirmation[/i]";

// The toolbar button size s: 1.5 line heights, or s + L when that leaves 7 pixels or less.
float ButtonSize()
{
    const float line = LineHeight();
    const float size = std::floor(1.5f * line);
    return size <= 7 ? size + line : size;
}

// Red, green and blue each times 160/256, alpha kept.
uint32 Dimmed(uint32 color)
{
    auto channel = [color](int32 shift) { return ((color >> shift) & 0xFF) * 160 / 256; };
    return (color & 0xFF000000) | channel(16) << 16 | channel(8) << 8 | channel(0);
}

void Center(UIElement* element)
{
    element->SetSizeLimits(-1, -1, -1, -1, -4, 0.5f);
}

UIButton* IconButton(uint32 icon, const char* label, const char* help, bool push, float size,
                     int32 rounding, UIButton::Action action)
{
    auto* button = new UIButton(label, std::move(action));
    button->SetIcon(icon, icon, push, help, int32(size), 0.8f, kIconColor, kIconSelectedColor);
    button->SetStyle(kButtonFrameColor, rounding, false);
    return button;
}

// A modal bubble at the button's frame holding `content` (taken over), the button recorded
// as its opener (released when the layer closes). The layer, 0 when none opened.
layer_id OpenLayerOf(UIButton* button, UIElement* content)
{
    UIWindowBase* window = WindowOf(button);
    if (window == nullptr) {
        delete content;
        return 0;
    }
    const layer_id id = OpenStandardModalLayer(window, button->Frame(), kSideTop, content, nullptr,
                                               kModalNoButtons, nullptr);
    if (id != 0 && window->LockWindow()) {
        if (layer_info* layer = window->FindLayer(id)) {
            layer->opener = button;
            layer->openerWindow = window;
        }
        window->UnlockWindow();
    }
    return id;
}

} // namespace

KestrovaToolbar::KestrovaToolbar(KestrovaMainScreen& screen) : fScreen(screen)
{
    clock = [] { return std::time(nullptr); };
    // Drag folders that processes of the user's which ended left (every host that quit).
    os::OwnedFolder::RemoveLeftovers(kDragFolderPrefix, DragFolderBase());
}

KestrovaToolbar::~KestrovaToolbar() = default;

UIButton* KestrovaToolbar::MakeTransportButton(uint32 icon, const char* label, const char* help,
                                               uint32 colorEntry, bool restartStyle)
{
    const float size = ButtonSize();
    const bool colored = fScreen.Editor().UsesColorIcons();
    const uint32 entryColor = UIColorManager::Resolve(colorEntry, 0);
    const uint32 normal = colored ? colorEntry : kIconColor;
    uint32 second = kIconSelectedColor;
    if (colored && icon == 'PLAY')
        second = SetSaturation(entryColor, 255);
    auto* button = new UIButton(label, UIButton::Action{});
    button->SetIcon(icon, icon, false, help, int32(size), restartStyle ? 1.0f : 0.8f, normal,
                    second);
    if (restartStyle) {
        const uint32 disabled = Dimmed(UIColorManager::Resolve(kDisabledIconEntry, 0xFF808080));
        button->disabledIcon = GetIconBitmap(icon, disabled, int32(size));
    }
    button->SetStyle(kButtonFrameColor, int32(std::floor(size / 2)), false);
    Center(button);
    return button;
}

UIElement* KestrovaToolbar::Build()
{
    KestrovaContext& context = fScreen.DocumentContext();
    const float size = ButtonSize();
    const float spacerWidth = FontUnits(1);
    auto* row = new UIElement(kLayoutRow, "toolbar");

    preview = MakeTransportButton('PLAY', "Preview", "Preview", kPlayColorEntry, false);
    preview->SetAction([this](UIButton*) { PreviewClicked(); });
    loop = MakeTransportButton('REPE', "Loop", "Loop playback", kLoopColorEntry, false);
    loop->SetValue(context.PreviewLoop() ? 1 : 0);
    loop->SetAction([this](UIButton*) { LoopClicked(); });
    row->AddChild(preview);
    row->AddChild(loop);
    row->AddChild(NewSpacer(spacerWidth));

    UIScaleController2* scale = fScreen.ScaleController();
    Center(scale);
    scale->ScaleChanged = [this](UIScaleController2* controller) { ScaleChanged(controller); };
    row->AddChild(scale);
    more = IconButton('arrv', "More", kMoreHelp, true, std::floor(LineHeight()), -1,
                      [this](UIButton*) { MoreClicked(); });
    more->SetName("scale_more"); // clicked from outside (kestrova-host's tests)
    row->AddChild(more);
    row->AddChild(NewSpacer(spacerWidth));

    tempo = new UITempoController2;
    tempo->SetTempo(context.Tempo());
    tempo->onChange = [this](UITempoController2*) { TempoChanged(); };
    Center(tempo);
    row->AddChild(tempo);
    row->AddChild(NewSpacer(spacerWidth));

    signature = new UISignatureController;
    signature->SetSignature(context.GetSignature(), true); // nothing listens yet
    signature->onChange = [this](UISignatureController*) { SignatureChanged(); };
    Center(signature);
    row->AddChild(signature);
    row->AddChild(NewSpacer(spacerWidth));

    length = new UIValueSelector<int>(kSelectorPlainLook | kSelectorLowered);
    length->SetPopUpHelp("Adjust length of edited phrase");
    length->SetVariable(&fLengthValue);
    const PhraseInstance* phrase = context.Phrase();
    ShowLength(phrase != nullptr ? phrase->definition.length : KestrovaContext::kEmptyPhraseLength);
    length->onChange = [this](UIValueSelector<int>*) { LengthChanged(); };
    // The steps of one burst of the wheel are one undo step: it ends at the field's pause.
    length->onRelease = [this](UIValueSelector<int>*) {
        fScreen.DocumentContext().EndBurst(length);
    };
    Center(length);
    row->AddChild(length);
    row->AddChild(NewStretch());

    drag = IconButton('flmu', "Drag", "Drag phrase as MIDI", false, size,
                      int32(std::floor(size / 2)), [this](UIButton*) { DragClicked(); });
    row->AddChild(drag);
    presets = IconButton('hear', "Presets", kPresetsHelp, true, size, int32(std::floor(size / 2)),
                         [this](UIButton* button) { PresetsClicked(button->PressButtons()); });
    // Right presses reach the handler too, without changing the button.
    presets->behaviour |= 0x43001000;
    row->AddChild(presets);
    row->AddChild(NewSpacer(spacerWidth));

    restart = MakeTransportButton('rsta', "Restart", kRestartHelp, kUndoColorEntry, true);
    restart->SetAction([this](UIButton* button) { RestartClicked(button->PressModifiers()); });
    undo = MakeTransportButton('undo', "Undo", "Undo", kUndoColorEntry, true);
    undo->SetAction([this](UIButton*) { UndoClicked(); });
    redo = MakeTransportButton('redo', "Redo", "Redo", kUndoColorEntry, true);
    redo->SetAction([this](UIButton*) { RedoClicked(); });
    row->AddChild(restart);
    row->AddChild(undo);
    row->AddChild(redo);
    return row;
}

// ---- length and signature ----

PString KestrovaToolbar::LengthFormat(Signature signature)
{
    return PString::Format("%%u/%u", unsigned(signature.denominator));
}

void KestrovaToolbar::ShowLength(int32 ticks)
{
    if (length == nullptr)
        return;
    const Signature current = fScreen.DocumentContext().GetSignature();
    length->SetRange(4, 999, 1, 1, LengthFormat(current).String(), "");
    length->SetValue(ticks / KestrovaContext::BeatUnit(current));
}

void KestrovaToolbar::SignatureChanged()
{
    KestrovaContext& context = fScreen.DocumentContext();
    const Signature old = context.GetSignature();
    const Signature chosen = signature->GetSignature();
    context.SetSignature(chosen);
    fScreen.SetSignature(chosen); // the ruler counts its bars in it
    BeatTiming& timing = context.GetBeatTiming();
    if (timing.signature != chosen) {
        timing.signature = chosen;
        timing.Reset();
    }
    if (chosen.denominator != old.denominator) {
        const PhraseInstance* phrase = context.Phrase();
        ShowLength(phrase != nullptr ? phrase->definition.length : 0);
    }
    context.CommitToHistory(); // the meter is the document's: a change of it is a step
}

void KestrovaToolbar::LengthChanged()
{
    KestrovaContext& context = fScreen.DocumentContext();
    PhraseInstance* phrase = context.Phrase();
    if (phrase == nullptr)
        return;
    const int64 ticks =
        int64(length->CurrentValue()) * KestrovaContext::BeatUnit(context.GetSignature());
    context.SetPhraseLength(ClampTick(ticks), length);
}

// ---- transport ----

void KestrovaToolbar::PreviewClicked()
{
    fScreen.DocumentContext().StartPlayback();
}

void KestrovaToolbar::LoopClicked()
{
    fScreen.DocumentContext().SetPreviewLoop(loop->Value() != 0);
}

void KestrovaToolbar::TempoChanged()
{
    KestrovaContext& context = fScreen.DocumentContext();
    context.SetTempo(tempo->tempo);
    // The preview song is made anew at the new tempo: its tempo map and every track with it.
    context.RebuildPreviewSong();
}

// ---- scale ----

void KestrovaToolbar::ScaleChanged(UIScaleController2* controller)
{
    if (!fScreen.LockWindow())
        return; // the window is being torn down
    KestrovaContext& context = fScreen.DocumentContext();
    if (PhraseEditorElement2* editor = fScreen.PhraseEditor()) {
        editor->SetScale(controller->GetScale());
        context.RefreshEditor();
    }
    context.SyncScaleAndChords(false, true);
    fScreen.UnlockWindow();
}

void KestrovaToolbar::MoreClicked()
{
    UIWindowBase* window = WindowOf(more);
    if (window == nullptr)
        return;
    auto menu = std::make_unique<UIPopUp>();
    const TObjectList<Scale*>& scales = fScreen.DocumentContext().DetectedScales();
    if (scales.IsEmpty()) {
        menu->AddItem(new UIMenuItem(kNoOtherScales, 0))->SetDisabled();
        menu->AddItem(new UIMenuItem(kOtherScalesNote, 0))->SetDisabled();
    }
    for (int32 i = 0; i < scales.Count(); i++) {
        PString name;
        scales.ItemAt(i)->GetDisplayName(name);
        menu->AddItem(
            new UIMenuItem(name.String(), [this, i](UIMenuItem*) { ChooseOtherScale(i); }));
    }
    const PRect frame = more->Frame();
    // A choice runs its callback.
    UIPopUp::Show(std::move(menu), PPoint{frame.left, frame.bottom}, window, more);
}

void KestrovaToolbar::ChooseOtherScale(int32 index)
{
    const TObjectList<Scale*>& scales = fScreen.DocumentContext().DetectedScales();
    if (scales.IsEmpty())
        return;
    const Scale* chosen = scales.ItemAt(std::clamp(index, 0, scales.Count() - 1));
    fScreen.ScaleController()->SetScale(chosen, true);
}

// ---- drag-out ----

std::string KestrovaToolbar::DragFolderBase() const
{
    std::string base = os::RuntimeFolder();
    if (base.empty()) {
        if (KestrovaPluginUnit* unit = fScreen.Editor().Unit()) {
            if (PApplication* application = unit->Application())
                base = application->TempFolder().String();
        }
    }
    return base;
}

namespace {

// A new drag folder that the process keeps: never removed nor freed, so what was dragged out
// lives as long as the process, and the kernel lets the folder's mark go when the process
// ends. Each toolbar (each instance) has its own, as two documents may count to one name.
os::OwnedFolder* KeptDragFolder()
{
    static std::mutex lock;
    static auto* folders = new std::vector<os::OwnedFolder*>; // never freed
    const std::lock_guard<std::mutex> hold(lock);
    folders->push_back(new os::OwnedFolder); // never freed: its destructor would remove it
    return folders->back();
}

} // namespace

PString KestrovaToolbar::DragFilePath(int32 counter) const
{
    // Another process, or another user of the machine, has a folder of its own: nobody else
    // can put a file in the way of ours or read it before the host does.
    if (fDragFolder == nullptr)
        fDragFolder = KeptDragFolder();
    // One that went meanwhile (its base was emptied) is made again.
    if (fDragFolder->IsMade() && !os::IsFolder(fDragFolder->Path().c_str()))
        fDragFolder->Remove();
    if (!fDragFolder->IsMade() && fDragFolder->Make(kDragFolderPrefix, DragFolderBase()) != 0)
        return PString();
    PString path;
    path.SetTo(fDragFolder->Path().c_str());
    path += "/";
    path += PString::Format(kDragFileFormat, unsigned(counter));
    return path;
}

namespace {

// The phrase's song written as the file `path`, which must not exist yet: written whole
// under a name of its own beside it, then renamed to `path` only when nothing is there.
int32 WriteDragFile(Song& song, const PString& path)
{
    const char* slash = std::strrchr(path.String(), '/');
    if (slash == nullptr)
        return kFailed;
    PString written;
    written.SetTo(path.String(), int32(slash - path.String()) + 1);
    written += kDragWriteName;
    if (song.ExportMidiFile(written.String()) != kOK)
        return kFailed;
    if (os::RenamePath(written.String(), path.String()) != 0) {
        os::DeleteFile(written.String());
        return kFailed;
    }
    return kOK;
}

} // namespace

bool KestrovaToolbar::DragClicked()
{
    KestrovaContext& context = fScreen.DocumentContext();
    PhraseInstance* phrase = context.Phrase();
    UIWindowBase* window = WindowOf(drag);
    int32 result = kFailed;
    Song* song = nullptr;
    PString path;
    if (phrase != nullptr) {
        phrase->definition.flags |= kDefRegenerate;
        BasicChord chord;
        chord.InitFromName("tmp");
        InstrumentDef* instrument = nullptr;
        if (InstrumentDB* instruments = GetInstrumentDB()) {
            instrument = instruments->GetInstrumentInGroup(kHostInstrumentGroup, 0);
            if (instrument == nullptr)
                instrument = instruments->FindInstrument(nullptr, nullptr);
        }
        // The phrase's meter goes with it: the file's time signature is the one the editor
        // shows.
        song = CreatePhrasePreviewSong(*phrase, context.Tempo(), &chord,
                                       &fScreen.ScaleController()->GetScale(), instrument,
                                       context.GetSignature());
        path = DragFilePath(context.kestrova_counter);
        context.kestrova_counter++;
        if (song != nullptr) {
            if (Track* track = song->TrackAt(0)) {
                track->name = "Kestrova";
                track->displayName = "";
            }
            result = path.IsEmpty() ? kFailed : WriteDragFile(*song, path);
        }
    }
    ShowPressed(drag, false);
    delete song;
    if (result != kOK) {
        if (window != nullptr)
            ShowCenteredMessage(window, kErrorBackground, 8, 10, "MIDI drag failed", kMessageText);
        return false;
    }
    lastDragFile = path;
    if (window != nullptr) {
        PMessage message(kDropMessage);
        message.AddString("file", path.String());
        PPoint offset{16, 16};
        window->StartDrag(&message, GetIconBitmap('flmu', kDragIconColor, kDragIconSize), &offset,
                          nullptr);
    }
    return true;
}

// ---- saved phrases ----

PString KestrovaToolbar::PresetName(std::time_t now) const
{
    char text[64] = {};
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof(text), kPresetTimeFormat, &local);
    const PString base(text);
    const GenericPresetDB* store = fScreen.DocumentContext().DocumentPresets();
    if (store == nullptr || store->FindPreset("", base) == nullptr)
        return base;
    for (int32 n = 2; n < kMaxNameSuffix; n++) {
        PString name = PString::Format("%s (%d)", base.String(), int(n));
        if (store->FindPreset("", name) == nullptr)
            return name;
    }
    return PString::Format("%s (%lld)", base.String(), (long long)clock());
}

void KestrovaToolbar::PresetsClicked(int32 mouseButton)
{
    if (mouseButton == 1)
        SavePreset();
    else
        BrowsePresets();
}

void KestrovaToolbar::SavePreset()
{
    KestrovaContext& context = fScreen.DocumentContext();
    GenericPresetDB* store = context.DocumentPresets();
    if (store == nullptr)
        return;
    PBuffer buffer;
    context.SaveState(&buffer);
    const PString name = PresetName(clock());
    store->SavePreset("", name, buffer);
    if (UIWindowBase* window = WindowOf(presets)) {
        const PRect frame = presets->Frame();
        ShowStatusMessage(window, PPoint{std::floor((frame.left + frame.right) / 2), frame.top},
                          PString("State saved as ") + name, 0, true, kPresetStatusTime);
    }
}

layer_id KestrovaToolbar::BrowsePresets()
{
    UIWindowBase* window = WindowOf(presets);
    KestrovaContext& context = fScreen.DocumentContext();
    GenericPresetDB* store = context.DocumentPresets();
    if (window == nullptr || store == nullptr)
        return 0;
    UIElement* menu = BuildPresetMenu(
        store, "", "Saved phrases",
        [this](const PString&, const PString& name) { return LoadPreset(name); },
        [&context](const PString&, PBuffer& data) { context.SaveState(&data); });
    if (menu == nullptr)
        return 0;
    return OpenLayerOf(presets, menu);
}

bool KestrovaToolbar::LoadPreset(const PString& name)
{
    KestrovaContext& context = fScreen.DocumentContext();
    GenericPresetDB* store = context.DocumentPresets();
    GenericPreset* preset = store != nullptr ? store->FindPreset("", name) : nullptr;
    if (preset == nullptr)
        return false;
    preset->data.SetPosition(0);
    if (!fScreen.LockWindow())
        return false; // the window is being torn down
    // Whether the state holds a phrase is the blob's own word; a saved phrase without one
    // loads its settings over the user's phrase, which stays.
    KestrovaDocumentState peek;
    const bool holdsPhrase = ReadStateBlob(preset->data, peek) == kOK && peek.hasNotes;
    preset->data.SetPosition(0);
    if (context.LoadState(&preset->data) != kOK) {
        fScreen.UnlockWindow();
        if (UIWindowBase* window = fScreen.Window())
            ShowCenteredMessage(window, kErrorBackground, 8, 10,
                                "Saved phrase and settings could not be loaded.", kMessageText);
        return false;
    }
    if (holdsPhrase)
        context.ReloadPhraseState();
    fScreen.ReloadOptionPanels();
    fScreen.UnlockWindow();
    return false;
}

// ---- restart, undo, redo ----

void KestrovaToolbar::RestartClicked(int32 modifiers)
{
    if ((modifiers & kModifierControl) != 0) {
        RestoreOriginal(0);
        return;
    }
    UIWindowBase* window = WindowOf(restart);
    if (window == nullptr)
        return;
    auto* link = new UIURLString("Restore original MIDI", nullptr, kRestoreLinkColor, false);
    link->SetClickHandler([this](UIURLString*) { RestoreOriginal(restartLayer); });
    restartLayer = OpenLayerOf(restart, link);
}

void KestrovaToolbar::RestoreOriginal(layer_id layer)
{
    fScreen.DocumentContext().RestoreOriginalMIDI();
    HoldPressedLook(restart, kRestoreHold);
    UIWindowBase* window = fScreen.Window();
    if (layer == 0 || window == nullptr || !window->LockWindow())
        return;
    if (layer_info* record = window->FindLayer(layer))
        window->CloseLayer(record, true, true);
    window->UnlockWindow();
    if (layer == restartLayer)
        restartLayer = 0;
}

void KestrovaToolbar::UndoClicked()
{
    fScreen.DocumentContext().Undo();
    HoldPressedLook(undo, kUndoHold);
}

void KestrovaToolbar::RedoClicked()
{
    fScreen.DocumentContext().Redo();
    HoldPressedLook(redo, kUndoHold);
}
