// The editor window's message handler: what the Settings and Support pages' controls post,
// the key messages, the plug-in's tempo and signature notices, the file dialogs of shortcut
// files, the HTML table and themes, and the theme files themselves.
//
// Messages are data from anywhere in the process (a flattened image can become one), so none
// is trusted with an address. A value message names its preference by the variable's address
// in "ptr", and that address only selects an entry of the editor's own allow-list below,
// which says what the message may change and which values it may take; anything else is
// ignored. '!!CM' names the window it redraws by the editor's window id.
//
// The handler runs on the window's looper thread and takes the window lock for its work (the
// looper's own lock is another). The file dialogs run on their own thread and call back there
// with the chosen path. The step after the choice reaches the editor through its lifeline
// (revoked first thing when the editor goes, waiting for a step under way) and does its work
// under the window lock, so the shortcut registry and the theme never change while the window
// thread uses them. A save the user chose is never dropped: with the window closed (or being
// torn down) it is written without the lock, which nothing else then holds, and with the
// editor gone what it would have written when the dialog opened is written. Links to files we
// wrote and mail links go to the desktop's opener as one argument, percent-encoded, never
// through a shell (platform/shell).
//
//   code                fields                   what happens
//   '!i32' 'Pi32' 'Pdly' "ptr", "value"/"state"  the allow-listed preference is stored
//   '_KYD'              "key" "modifiers" "char" the key prompt or the shortcut registry
//   'Chk!' 'UpdR'                                the update check (KestrovaEditorSupport.cpp)
//   'bug!' 'fea!'                                a new mail to the support address
//   'for!'                                       the support forum page
//   'ShCE' 'ShCH' 'ShCI' 'ThmE' 'ThmI'           a file dialog (table below)
//   'ShCB' 'ShC2'                                the shortcut table written and shown
//   'Them'              "theme"                  a built-in theme
//   '!!CM'              "token" "value" "window" a shape property of the theme
//   'TMPO'                                       the tempo field shows the document's tempo
//   'host'              "sig" "sigdenom"         the host's time signature, when followed
//   '_DRP'                                       not handled: false
#include <sys/utsname.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KestrovaEditorPages.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "platform/os/Files.h"
#include "platform/shell/ShellOpener.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIFilePanel.h"
#include "ui/widgets/UIPopUpHelp.h"

namespace {

constexpr uint32 kDropMessage = '_DRP';
constexpr uint32 kValueMessage = '!i32';
constexpr uint32 kHelpModeMessage = 'Pi32';
constexpr uint32 kHelpDelayMessage = 'Pdly';
constexpr uint32 kErrorNoticeColor = 0xFFEE6688;
constexpr const char* kSettingsFolderName = "Settings";
constexpr const char* kShortcutTableName = "QVShortcuts.html";
constexpr const char* kShortcutFilter = "Shortcut Files (*.kvKEYS):*.kvKEYS:All Files:*.*";
constexpr const char* kThemeFilter = "Theme Files (*.kvTHEME):*.kvTHEME:All Files:*.*";

// The preferences a value message may change, by the code that may change them.
const struct {
    uint32 what;
    int32 KestrovaEditor::*variable;
    int32 minimum;
    int32 maximum;
} kValuePreferences[] = {
    {kValueMessage, &KestrovaEditor::updchkint, 0, INT32_MAX},
    {kValueMessage, &KestrovaEditor::use_host_tempo, 0, 1},
    {kValueMessage, &KestrovaEditor::use_host_signature, 0, 1},
    {kHelpModeMessage, &KestrovaEditor::enable_help, 0, 1},
    {kHelpDelayMessage, &KestrovaEditor::helpdly, 0, 2},
};

enum class AfterChoice : int32 {
    kSaveShortcuts,
    kExportHTML,
    kImportShortcuts,
    kExportTheme,
    kImportTheme,
};

const struct {
    uint32 what;
    bool save;
    const char* title;
    const char* filter;
    const char* defaultName; // save dialogs
    const char* extension;   // appended to a saved name that lacks it
    AfterChoice after;
} kFileDialogs[] = {
    {'ShCE', true, "Save current shortcuts", kShortcutFilter, "MyShortcuts.kvKEYS", ".kvKEYS",
     AfterChoice::kSaveShortcuts},
    {'ShCH', true, "Save current shortcuts", "HTML Files (*.html):*.html:All Files:*.*",
     "MyShortcuts.html", ".html", AfterChoice::kExportHTML},
    {'ShCI', false, "Select a shortcut file to open", kShortcutFilter, nullptr, nullptr,
     AfterChoice::kImportShortcuts},
    {'ThmE', true, "Save the current theme", kThemeFilter, "MyTheme.kvTHEME", ".kvTHEME",
     AfterChoice::kExportTheme},
    {'ThmI', false, "Select a theme to open", kThemeFilter, nullptr, nullptr,
     AfterChoice::kImportTheme},
};

void StoreValueMessage(KestrovaEditor* editor, PMessage* message)
{
    const void* named = message->FindPointer("ptr");
    if (named == nullptr)
        return;
    const uint32 what = message->What();
    for (const auto& entry : kValuePreferences) {
        int32* variable = &(editor->*entry.variable);
        if (entry.what != what || variable != named)
            continue;
        int32 value = 0;
        if (message->FindInt32("value", &value) != kOK &&
            message->FindInt32("state", &value) != kOK)
            value = 0;
        if (value < entry.minimum || value > entry.maximum)
            return;
        *variable = value;
        UIWindowBase* window = editor->GetWindow();
        if (what == kHelpModeMessage && window != nullptr) {
            window->SetPopUpHelpMode(editor->enable_help != 0 ? 2 : 0);
            window->HidePopUpHelp();
        } else if (what == kHelpDelayMessage) {
            if (const int64 delay = KestrovaEditor::HelpDelayMilliseconds(editor->helpdly);
                delay > 0)
                SetPopUpHelpDelay(delay);
        }
        return;
    }
}

// ---- mail and pages ----

PString SystemVersionText()
{
    struct utsname name;
    int major = 0, minor = 0, patch = 0;
    const char* system = "Linux";
    if (uname(&name) == 0) {
        std::sscanf(name.release, "%d.%d.%d", &major, &minor, &patch);
        system = name.sysname;
    }
    return PString::Format("%s Version %d.%d.%d", system, major, minor, patch);
}

void SendSupportMail(KestrovaEditor* editor, bool bugReport)
{
    const PString subject = PString::Format("Kestrova v%s (x64) %s", KestrovaEditor::kVersion,
                                            bugReport ? "Bug Report" : "Feature Request");
    const PString body = bugReport ? SystemVersionText() : PString("Features requested:");
    OpenMailComposer(editor->Support().mailAddress.String(), subject.String(), body.String());
}

// ---- files ----

// The folder the dialogs start in and the shortcut table goes to, made when missing.
PString SettingsFolder(KestrovaEditor* editor)
{
    KestrovaPluginUnit* unit = editor->Unit();
    if (unit == nullptr || unit->DataFolder().IsEmpty())
        return PString();
    PString folder = unit->DataFolder();
    if (!folder.EndsWith("/"))
        folder += "/";
    folder += kSettingsFolderName;
    if (!os::IsFolder(folder.String()))
        os::CreateFolder(folder.String());
    return folder;
}

void OpenShortcutTable(KestrovaEditor* editor, bool twoColumns)
{
    const PString folder = SettingsFolder(editor);
    if (folder.IsEmpty())
        return;
    const PString path = folder + "/" + kShortcutTableName;
    if (editor->Shortcuts().ExportHTML(path.String(), twoColumns) == kOK)
        OpenLocalFile(path.String());
}

// The step after a confirmed choice, on the dialog's thread.
void FinishFileDialog(KestrovaEditor* editor, AfterChoice after, const char* extension,
                      const PString& chosen)
{
    if (after == AfterChoice::kImportShortcuts) {
        if (editor->ImportShortcuts(chosen.String()) != kOK)
            editor->ShowNotice(kErrorNoticeColor, 8, 10, "The shortcut file could not be read.", 20,
                               0xFF000000);
        return;
    }
    // A save the user chose is carried out even when the editor's window closed while the
    // dialog was open (what it writes, the editor's shortcuts and the process's colours,
    // outlives the window, and with the window gone nothing else changes them). Only the
    // theme import, which changes what the window shows, needs the window.
    UIWindowBase* window = editor->GetWindow();
    const bool locked = window != nullptr && window->LockWindow();
    if (!locked && after == AfterChoice::kImportTheme)
        return; // the window is being torn down: nobody is left to show the theme to
    const PString path = extension != nullptr ? WithExtension(chosen.String(), extension) : chosen;
    UIColorManager* colors = UIColorManager::Get();
    switch (after) {
    case AfterChoice::kSaveShortcuts:
        editor->Shortcuts().SaveShortcutFile(path.String());
        break;
    case AfterChoice::kExportHTML:
        editor->Shortcuts().ExportHTML(path.String(), false);
        break;
    case AfterChoice::kExportTheme:
        if (colors != nullptr)
            colors->WriteThemeFile(path.String());
        break;
    case AfterChoice::kImportTheme:
        if (colors == nullptr || colors->ReadThemeFile(path.String()) != kOK)
            editor->ShowNotice(kErrorNoticeColor, 8, 10, "The theme file could not be read.", 20,
                               0xFF000000);
        window->InvalidateAll();
        editor->UpdateColorControls();
        break;
    case AfterChoice::kImportShortcuts:
        break;
    }
    if (locked)
        window->UnlockWindow();
}

// What a save dialog would write, taken when it opens: written all the same when the editor
// is gone by the time the user chooses. Empty for the dialogs that open a file.
std::shared_ptr<PBuffer> SaveSnapshot(KestrovaEditor* editor, AfterChoice after)
{
    auto snapshot = std::make_shared<PBuffer>();
    UIColorManager* colors = UIColorManager::Get();
    switch (after) {
    case AfterChoice::kSaveShortcuts:
        editor->Shortcuts().ShortcutFileImage(*snapshot);
        break;
    case AfterChoice::kExportHTML: {
        const std::string page = editor->Shortcuts().ExportHTML(false);
        snapshot->AddData(page.data(), int32(page.size()));
        break;
    }
    case AfterChoice::kExportTheme:
        if (colors != nullptr) {
            int32 length = 0;
            const std::unique_ptr<uint8[]> block(colors->CreateColorBlock(&length));
            if (block != nullptr && length > 0)
                snapshot->AddData(block.get(), length);
        }
        break;
    case AfterChoice::kImportShortcuts:
    case AfterChoice::kImportTheme:
        break;
    }
    return snapshot->Position() > 0 ? snapshot : nullptr;
}

void OpenFileDialog(KestrovaEditor* editor, uint32 what)
{
    for (const auto& dialog : kFileDialogs) {
        if (dialog.what != what)
            continue;
        std::shared_ptr<EditorLifeline> lifeline = editor->Pages().lifeline;
        const AfterChoice after = dialog.after;
        const char* extension = dialog.extension;
        std::shared_ptr<PBuffer> snapshot = SaveSnapshot(editor, after);
        auto* panel = new UIFilePanel(
            dialog.save ? kFilePanelSave : 0, SettingsFolder(editor).String(), dialog.defaultName,
            dialog.title, [lifeline, after, extension, snapshot](UIFilePanel* done) {
                std::lock_guard<std::mutex> guard(lifeline->mutex);
                if (lifeline->editor != nullptr)
                    FinishFileDialog(lifeline->editor, after, extension, done->result);
                else if (snapshot != nullptr && !done->result.IsEmpty())
                    snapshot->SaveFile(WithExtension(done->result.String(), extension).String());
            });
        panel->filter.SetTo(dialog.filter);
        panel->Go(editor->GetWindow()); // the panel's looper owns it from here on
        return;
    }
}

// ---- themes ----

void SelectBuiltInTheme(KestrovaEditor* editor, PMessage* message)
{
    const char* name = message->FindString("theme");
    UIColorManager* colors = UIColorManager::Get();
    if (name == nullptr || colors == nullptr)
        return;
    colors->SelectBuiltInTheme(name, false);
    if (UIWindowBase* window = editor->GetWindow())
        window->InvalidateAll();
    editor->UpdateColorControls();
}

void ApplyShapeChoice(KestrovaEditor* editor, PMessage* message)
{
    int32 token = 0;
    int32 value = 0;
    UIColorManager* colors = UIColorManager::Get();
    if (colors == nullptr || message->FindInt32("token", &token) != kOK ||
        message->FindInt32("value", &value) != kOK || (uint32(token) & 0xFFFF) != 0xFFFF)
        return;
    colors->SetEntryValue(uint32(token), uint32(value));
    int32 window = 0;
    if (message->FindInt32("window", &window) == kOK && uint32(window) == editor->WindowID()) {
        if (UIWindowBase* own = editor->GetWindow())
            own->InvalidateAll();
    }
}

// ---- the plug-in's notices ----

void ShowDocumentTempo(KestrovaEditor* editor)
{
    KestrovaContext* document = editor->Document();
    if (document != nullptr && document->Views() != nullptr)
        document->Views()->SetTempo(document->Tempo());
}

void ApplyHostSignature(KestrovaEditor* editor, PMessage* message)
{
    int32 numerator = 0;
    int32 denominator = 0;
    if (message->FindInt32("sig", &numerator) != kOK ||
        message->FindInt32("sigdenom", &denominator) != kOK)
        return; // the sample rate, or another notice without a signature
    KestrovaContext* document = editor->Document();
    if (editor->use_host_signature == 0 || document == nullptr)
        return;
    if (denominator == 0)
        denominator = 4;
    const bool denominatorOK = denominator == 1 || denominator == 2 || denominator == 4 ||
                               denominator == 8 || denominator == 16;
    if (numerator >= 1 && numerator <= 16 && denominatorOK)
        document->SetSignature(Signature(int8(numerator), int8(denominator)));
    if (KestrovaContextViews* views = document->Views())
        views->SetSignature(document->GetSignature());
}

} // namespace

PString WithExtension(const char* name, const char* extension)
{
    PString path;
    path.SetTo(name);
    if (extension != nullptr && !path.EndsWith(extension))
        path += extension;
    return path;
}

bool mainwindow_message_handler(void* user, PMessage* message)
{
    auto* editor = static_cast<KestrovaEditor*>(user);
    if (editor == nullptr || message == nullptr)
        return true;
    if (message->What() == kDropMessage)
        return false; // the window's own drop handling goes on
    // The looper holds its own lock, not the window's: the pages and the document are used
    // under the window lock, which a window being torn down refuses.
    UIWindowBase* window = editor->GetWindow();
    if (window != nullptr && !window->LockWindow())
        return true;
    switch (message->What()) {
    case kKeyMessage:
        editor->HandleKeyMessage(message->GetInt32("key"), message->GetInt32("modifiers"),
                                 message->GetInt32("char"));
        break;
    case kValueMessage:
    case kHelpModeMessage:
    case kHelpDelayMessage:
        StoreValueMessage(editor, message);
        break;
    case 'Chk!':
        editor->PressCheckButton();
        break;
    case 'UpdR':
        editor->ApplyUpdateCheckResult();
        break;
    case 'bug!':
    case 'fea!':
        SendSupportMail(editor, message->What() == 'bug!');
        break;
    case 'for!':
        OpenURL(editor->Support().forumPage.String());
        break;
    case 'ShCE':
    case 'ShCH':
    case 'ShCI':
    case 'ThmE':
    case 'ThmI':
        OpenFileDialog(editor, message->What());
        break;
    case 'ShCB':
    case 'ShC2':
        OpenShortcutTable(editor, message->What() == 'ShC2');
        break;
    case 'Them':
        SelectBuiltInTheme(editor, message);
        break;
    case '!!CM':
        ApplyShapeChoice(editor, message);
        break;
    case 'TMPO':
        ShowDocumentTempo(editor);
        break;
    case 'host':
        ApplyHostSignature(editor, message);
        break;
    default:
        break; // not ours: nothing changes
    }
    if (window != nullptr)
        window->UnlockWindow();
    return true;
}
