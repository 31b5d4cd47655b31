// The editor object: construction and destruction, the keyboard actions of the main
// screen, and what the plug-in unit asks of its editor over the window's life.
//
// Delicate points.
// - Order of going. The pulse stops and the preferences are saved, then the window quits (its
//   tasks end with it), then the document context goes (it leaves its document in the
//   settings and borrows the main screen's views and the renderers that play through the
//   preview output), then the views, then the preview output.
// - The window the unit gives is borrowed: the view made it and the editor quits it when it
//   closes (DetachWindow) or goes. A window the editor made itself (none was given) goes the
//   same way.
// - The window lock is a real attempt that gives up once the window is being torn down.
//   While the window is closed nothing but the host's UI thread touches the document, so
//   LockWindow then answers true without a lock.
// - The MIDI-input handler counts the editors of the process: the first starts its worker,
//   the last one stops it.
#include "editor/app/KestrovaEditor.h"

#include <algorithm>
#include <cmath>

#include "database/ItemTemplates.h"
#include "editor/app/KestrovaEditorPages.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "framework/MessageReporter.h"
#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "framework/PThread.h"
#include "framework/Status.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITabGroup.h"

namespace {

constexpr uint32 kTempoMessage = 'TMPO';
constexpr uint32 kHostMessage = 'host';
constexpr uint32 kErrorBackground = 0xAE0000; // "Error message background"
constexpr const char* kClosingText = "Closing...";
constexpr uint32 kStandaloneBehaviour = 0x3F;

struct ActionDefault {
    uint32 id;
    const char* name;
    int32 key;
    int32 modifiers;
    int32 alsoWith = 0; // modifiers the command reads itself (KeyboardFocusHandler.h)
};

// The main screen's actions, in the order of the Shortcuts page and the shortcut file. The
// moves also fire with Ctrl held, which makes their command move by semitones.
constexpr ActionDefault kMainActions[] = {
    {'ME>>', "Start/stop playback", kKeySpace, 0},
    {'ME2>', "Start/stop playback with composition", kKeySpace, kModifierControl},
    {'MElo', "Toggle loop playback", 'L', 0},
    {'seal', "Select all", 'A', kModifierControl},
    {'dese', "Deselect all", 'D', kModifierControl},
    {'remo', "Delete selection", kKeyDelete, 0},
    {'Lock', "Lock selection", 'K', 0},
    {'UnLk', "Unlock selection", 'U', 0},
    {'UnLA', "Unlock all notes", 'U', kModifierControl},
    {'InvH', "Invert selection horizontally", 'H', 0},
    {'InvV', "Invert selection vertically", 'V', 0},
    {'mvlt', "Move selection left by 'snap'", kKeyLeft, 0, kModifierControl},
    {'mvrt', "Move selection right by 'snap'", kKeyRight, 0, kModifierControl},
    {'mvup', "Transpose selection up by a scale step", kKeyUp, 0, kModifierControl},
    {'mvdn', "Transpose selection down by a scale step", kKeyDown, 0, kModifierControl},
    {'HUnd', "Undo", 'Z', kModifierControl},
    {'HRed', "Redo", 'Y', kModifierControl},
};

std::atomic<uint32> sLastWindowID{0};

// A quit request without its own "quit" field never ends the editor window's looper.
bool RefuseQuitRequest(void*, PMessage*)
{
    return false;
}

EditorFrame FrameOfWindow(UIWindowBase* window)
{
    const PRect bounds = window->Bounds();
    const PRect frame = window->Frame();
    EditorFrame result;
    result.width = bounds.Width();
    result.height = bounds.Height();
    result.x = frame.left;
    result.y = frame.top;
    return result;
}

} // namespace

PRect PlaceEditorWindow(const PRect& stored, bool hasStored, float screenWidth, float screenHeight)
{
    const float w = screenWidth;
    const float h = screenHeight;
    if (hasStored) {
        PRect frame = stored;
        if (frame.left < 0 || frame.left >= w || frame.top < 0 || frame.top >= h) {
            const float width = frame.Width();
            const float height = frame.Height();
            frame = PRect{8, 30, 8 + width, 30 + height};
        }
        frame.right = std::min(frame.right, w);
        frame.bottom = std::min(frame.bottom, h);
        if (frame.right < frame.left + 400)
            frame.right = frame.left + 1000;
        if (frame.bottom < frame.top + 400)
            frame.bottom = frame.top + 600;
        return frame;
    }
    const float left = std::max(0.0f, std::floor((w - 1000) / 2));
    const float top = std::max(0.0f, std::floor((h - 600) / 2));
    const float width = w < left + 1000 ? w - left : 1000;
    const float height = h < top + 600 ? h - top : 600;
    return PRect{left, top, left + std::max(width, 100.0f), top + std::max(height, 100.0f)};
}

// ---- construction ----

KestrovaEditor::KestrovaEditor(KestrovaPluginUnit* unit, RTSongRendererHandler* handler,
                               StartupLogFunction log, UIWindowBase* window,
                               KestrovaEditorOptions options)
    : fOptions(std::move(options)), fUnit(unit), fHandler(handler),
      fPages(std::make_unique<EditorPageState>()), fWindowID(sLastWindowID.fetch_add(1) + 1),
      fHostThread(CurrentThreadID())
{
    (void)log;
    RegisterMemberPreferences();
    CreatePreferenceItems();

    fWindowFrame = PRect{0, 0, 800, 600};
    vst_chordpreviewgroup = "";
    vst_chordpreviewinstrument = "";
    genlength = 1;
    DefaultGeneratorBars() = genlength;

    fShortcuts = std::make_unique<KeyboardFocusHandler>(
        [this](uint32 focusID, uint32 actionID, bool global) {
            return DispatchAction(focusID, actionID, global);
        });
    AddMainScreenShortcuts(*fShortcuts);

    if (const PMessage* settings = Settings()) {
        settings->FindMessage("uisettings", &fUISettings);
        fFrameFromSettings = settings->FindRect("win", &fWindowFrame) == kOK;
    }
    fPages->support = ReadSupportSettings(Settings());
    fPages->client = fOptions.updateClient;
    fPages->lifeline->editor = this;
    if ((GetModifierKeys() & kModifierControl) != 0)
        fFrameFromSettings = false; // Ctrl held while opening: the stored frame is ignored

    // The window first: it knows the screen it opens on.
    if (window == nullptr) {
        PApplication* application = fUnit != nullptr ? fUnit->Application() : nullptr;
        window = new UIPlatformWindow(fWindowFrame, kWindowName, kWindowTitle, int32(kWindowType),
                                      kStandaloneBehaviour, nullptr, application);
    }
    fWindow.store(window, std::memory_order_release);
    PlaceWindow();

    InstallWindowHandlers(window);
    window->SetLayerMask(1);
    window->InvalidateAll();
    window->SetRequestedFrame(fWindowFrame);
    window->SetRootElement(new UIBackground(kWorkspaceColor), true, false);
    window->SetTitle(kWindowTitle);

    if (RTMidiEventHandler* input = RTMidiEventHandler::Get())
        input->AddEditor();
    // The preview output switches the holder's scheduler to the sample clock and becomes the
    // process's current output.
    fOutput = std::make_unique<RTMidiOutput>(fHandler);
}

void KestrovaEditor::PlaceWindow()
{
    float width = 0, height = 0;
    if (fOptions.screenSize)
        fOptions.screenSize(&width, &height);
    else if (UIWindowBase* window = GetWindow())
        window->GetLargestWindowSize(&width, &height);
    fWindowFrame = PlaceEditorWindow(fWindowFrame, fFrameFromSettings, width, height);
    KestrovaPluginUnit::StartupLog(
        PString::Format("Window initial frame: x=%.0f y=%.0f w=%.0f h=%.0f", fWindowFrame.left,
                        fWindowFrame.top, fWindowFrame.Width(), fWindowFrame.Height())
            .String(),
        0);
}

void KestrovaEditor::InstallWindowHandlers(UIWindowBase* window)
{
    window->AddHandler(PLooper::kAnyWhat, mainwindow_message_handler, this);
    window->AddHandler(PLooper::kQuitRequest, RefuseQuitRequest, nullptr);
}

void AddMainScreenShortcuts(KeyboardFocusHandler& registry)
{
    registry.AddFocusGroup(kMainFocusGroup, kMainFocusGroupName, false);
    registry.SetFocusGroup(kMainFocusGroup);
    for (const ActionDefault& action : kMainActions)
        registry.AddAction(action.id, action.name, action.key, action.modifiers, kMainFocusGroup,
                           action.alsoWith);
}

bool KestrovaEditor::DispatchAction(uint32 focusID, uint32 actionID, bool global)
{
    (void)global;
    if (focusID == kMainFocusGroup) {
        if (fDocument != nullptr) {
            PMessage command(actionID);
            fDocument->HandleMessage(&command);
        }
    } else if (UIWindowBase* window = GetWindow()) {
        window->PostMessage(actionID);
    }
    return true;
}

KestrovaEditor::~KestrovaEditor()
{
    {
        std::lock_guard<std::mutex> guard(fPages->lifeline->mutex);
        fPages->lifeline->editor = nullptr; // a file dialog's step under way ends first
    }
    StopPulse(); // the window's task thread no longer reaches the document
    StopUpdateCheck();
    SavePreferences();
    if (UIWindowBase* window = GetWindow()) {
        window->SetLockOwner(CurrentThreadID());
        if (window->LockWindow()) {
            if (PMessage* settings = Settings()) {
                const PRect frame = window->Frame();
                settings->RemoveName("win");
                settings->AddData("win", 'RECT', sizeof(PRect), &frame);
            }
            window->UnlockWindow();
        }
        fWindow.store(nullptr, std::memory_order_release);
        window->Quit();
    }
    delete fKeptRoot; // the main screen's elements, before the document they show
    fKeptRoot = nullptr;
    if (fDocument != nullptr) {
        fDocument->SetViews(nullptr);
        fDocument->Release(); // its renderers play through the output: before the output
        fDocument = nullptr;
    }
    fMainScreen.reset();

    if (RTMidiEventHandler* input = RTMidiEventHandler::Existing())
        input->RemoveEditor();
    fOutput.reset();
    if (fDefaultFont != nullptr)
        fDefaultFont->Release();
    if (fBoldFont != nullptr)
        fBoldFont->Release();
}

void KestrovaEditor::SaveState(PBuffer* buffer)
{
    (void)buffer;
}

int32 KestrovaEditor::LoadState(PBuffer* buffer)
{
    (void)buffer;
    return 0;
}

PMessage* KestrovaEditor::Settings() const
{
    PApplication* application = fUnit != nullptr ? fUnit->Application() : nullptr;
    return application != nullptr ? application->Settings() : nullptr;
}

// ---- the unit's calls ----

void KestrovaEditor::SetRequestedFrame(const EditorFrame& frame)
{
    if (UIWindowBase* window = GetWindow())
        window->SetRequestedFrame(
            PRect{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height});
}

void KestrovaEditor::SetPreviewSampleRate(int32 rate)
{
    fOutput->SetSampleRate(rate);
}

void KestrovaEditor::StartWindow()
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr)
        return;
    window->Run();
    // A window embedded in the host's has its native window already; any other opens now.
    if (window->GetParentHandle() == 0)
        window->OpenWindow();
    window->Activate();
    // Asked of the window manager for the host's window that holds the editor's; only when
    // set, so a host's own choice for its window stands while the setting is off.
    if (plugin_window_always_on_top != 0)
        window->SetAlwaysOnTop(true);
}

EditorFrame KestrovaEditor::WindowFrame()
{
    UIWindowBase* window = GetWindow();
    return window != nullptr ? FrameOfWindow(window) : EditorFrame();
}

bool KestrovaEditor::OwnsDocument(void* user)
{
    const auto* editor = static_cast<const KestrovaEditor*>(user);
    const UIWindowBase* window = editor->GetWindow();
    return window != nullptr ? window->IsWindowLockedByCurrentThread()
                             : CurrentThreadID() == editor->fHostThread;
}

bool KestrovaEditor::LockWindow()
{
    UIWindowBase* window = GetWindow();
    return window == nullptr || window->LockWindow();
}

void KestrovaEditor::UnlockWindow()
{
    if (UIWindowBase* window = GetWindow())
        window->UnlockWindow();
}

void KestrovaEditor::DetachWindow()
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr)
        return;
    StopPulse();
    StopUpdateCheck(); // its result would go to a window that is going
    ClosePrompt();
    delete fKeptRoot;
    fKeptRoot = window->RootElement();
    window->SetRootElement(new UIString(kClosingText), false, false);
    fWindow.store(nullptr, std::memory_order_release);
    window->UnlockWindow(); // the unit's hold, given back before the window goes
    window->Quit();
}

bool KestrovaEditor::ReattachWindow(void* handle, const EditorFrame& frame)
{
    auto* window = static_cast<UIWindowBase*>(handle);
    if (window == nullptr || fKeptRoot == nullptr || GetWindow() != nullptr)
        return false;
    if (!window->LockWindow())
        return false;
    UIElement* root = fKeptRoot;
    fKeptRoot = nullptr;
    window->SetRootElement(root, true, false);
    const float scale = window->GetScaleFactor();
    window->SetRequestedFrame(PRect{frame.x, frame.y, frame.x + std::ceil(frame.width * scale),
                                    frame.y + std::ceil(frame.height * scale)});
    window->SetSizeLimits(root->MinWidth() / scale, root->MaxWidth() / scale,
                          root->MinHeight() / scale, root->MaxHeight() / scale);
    window->SetLayerMask(fMainTabs != nullptr ? 1u << fMainTabs->selectedTab : 1u);
    if (fDocument != nullptr)
        window->SetRandomState(&fDocument->RandomState());
    window->UnlockWindow();
    fWindow.store(window, std::memory_order_release);
    InstallWindowHandlers(window);
    return true;
}

void KestrovaEditor::RunWindow()
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr)
        return;
    StartWindow();
    if (window->LockWindow()) {
        if (UIElement* root = window->RootElement()) {
            const PRect bounds = window->Bounds();
            root->LayoutNow(bounds.Width(), bounds.Height());
        }
        window->UnlockWindow();
    }
    window->InvalidateAll();
    if (fDocument != nullptr)
        StartPulse();
}

void KestrovaEditor::PostTempo()
{
    if (UIWindowBase* window = GetWindow())
        window->PostMessage(kTempoMessage);
}

void KestrovaEditor::HideWindow()
{
    StopPulse();
    if (UIWindowBase* window = GetWindow())
        window->Hide();
}

RTMidiOutput* KestrovaEditor::PreviewOutput()
{
    return fOutput.get();
}

void KestrovaEditor::PostHostSignature(int32 numerator, int32 denominator)
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr)
        return;
    PMessage message(kHostMessage);
    message.AddInt32("sig", numerator);
    message.AddInt32("sigdenom", denominator);
    window->PostMessage(&message);
}

void KestrovaEditor::SendSampleRate(int32 rate)
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr)
        return;
    PMessage message(kHostMessage);
    message.AddInt32("srate", rate);
    window->PostMessage(&message);
}

void KestrovaEditor::ShowMessageBox(const char* caption, const char* text)
{
    UIWindowBase* window = GetWindow();
    ::ShowMessageBox(caption, text, MessageBoxIcon::kWarning, MessageBoxButtons::kOK,
                     window != nullptr ? window->GetNativeHandle() : 0);
}

void KestrovaEditor::ShowCenteredMessage(const char* text)
{
    if (UIWindowBase* window = GetWindow())
        ::ShowCenteredMessage(window, kErrorBackground, 8, 10, text, 0xFF000000);
}

void KestrovaEditor::RebuildOptionPanels()
{
    if (fMainScreen != nullptr)
        fMainScreen->RebuildOptionPanels();
}

void KestrovaEditor::ClearDatabaseViews()
{
    if (fMainScreen != nullptr)
        fMainScreen->ClearDatabaseViews();
}

// ---- registration ----

void RegisterKestrovaEditor()
{
    RegisterUnitEditorFactory([](KestrovaPluginUnit& unit, void* window) {
        return std::unique_ptr<KestrovaUnitEditor>(
            new KestrovaEditor(&unit, unit.Holder(), KestrovaPluginUnit::StartupLog,
                               static_cast<UIWindowBase*>(window)));
    });
}
