// The plug-in unit: start-up, the editor's first open, re-attach, close and teardown, and the
// state the host saves.
//
// Delicate points.
// - The data folder. The unit lives inside a host: a folder it cannot find or make fails the
//   start with a message (StartupError), never the host's process, and the process's working
//   directory is never changed. A candidate whose parent would be the file-system root (an
//   empty base) is never taken.
// - Saving. A host may save a project before the editor ever opened, or while it is still
//   coming up. The user's document is never lost to that: the unit hands back the state it
//   was given, else a new document (never one another instance left in the shared
//   settings). The bytes the host gave stay the state until the user changes the document,
//   even when the document refused them: the project is not overwritten by a document that
//   was never its own. A save refused the window lock hands back the last state it handed
//   out, never an empty document as success.
// - A state the open document refuses changes nothing: not the phrase, not its history.
// - The waits for the editor's ready flag sleep the host's UI thread a bounded number of
//   times; tests give the unit a sleep of their own.
// - The window lock is a try-lock that refuses once the window is being torn down; work that
//   is refused it is skipped, never done unlocked. A save reads the document under it too:
//   the window's thread edits the document while holding it.
#include "plugin/KestrovaPluginUnit.h"

#include <dlfcn.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "framework/Random.h"
#include "framework/SettingsFile.h"
#include "framework/Status.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/HostProcessStep.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTSongRendererFactory.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIWindowBase.h"

namespace {

constexpr const char* kMissingFolderText =
    "Cannot locate Kestrova data files in %s. Make sure the data files are installed in your "
    "%s folder.";
constexpr const char* kDefaultFontFamily = "Roboto";
constexpr const char* kVersionText = "1.5.0 (x64)";
constexpr const char* kBuildDate = "Jul  5 2026";

void RealSleep(int32 milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

float SaneValue(float value, float low, float high, float fallback)
{
    if (std::isnan(value))
        return fallback;
    return value < low ? low : (value > high ? high : value);
}

// A folder that may serve as the data folder: absolute, and not the root or right below it
// by an empty base.
bool UsableCandidate(const PString& base)
{
    return !base.IsEmpty() && base.String()[0] == '/' && !(base.Length() == 1);
}

// The shipped record tree beside the module: <bundle>/Contents/Resources/DB, the module
// being <bundle>/Contents/<architecture>-linux/Kestrova.so.
PString StarterRecordsBesideModule()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&StarterRecordsBesideModule), &info) == 0 ||
        info.dli_fname == nullptr)
        return PString();
    std::error_code error;
    const std::filesystem::path module = std::filesystem::absolute(info.dli_fname, error);
    if (error)
        return PString();
    const std::filesystem::path db = module.parent_path().parent_path() / "Resources" / "DB";
    if (!std::filesystem::is_directory(db, error))
        return PString();
    PString folder;
    folder = db.c_str(); // a copy: `db` goes with this scope
    return folder;
}

std::mutex sFactoryMutex;
UnitEditorFactory& RegisteredFactory() // sFactoryMutex
{
    static UnitEditorFactory factory;
    return factory;
}

} // namespace

void RegisterUnitEditorFactory(UnitEditorFactory factory)
{
    std::lock_guard<std::mutex> guard(sFactoryMutex);
    RegisteredFactory() = std::move(factory);
}

UnitEditorFactory RegisteredUnitEditorFactory()
{
    std::lock_guard<std::mutex> guard(sFactoryMutex);
    return RegisteredFactory();
}

EditorFrame SaneEditorFrame(const EditorFrame& frame)
{
    const EditorFrame defaults;
    EditorFrame sane;
    sane.width = SaneValue(frame.width, 100.0f, 10000.0f, defaults.width);
    sane.height = SaneValue(frame.height, 100.0f, 10000.0f, defaults.height);
    sane.x = SaneValue(frame.x, -20000.0f, 20000.0f, defaults.x);
    sane.y = SaneValue(frame.y, -20000.0f, 20000.0f, defaults.y);
    return sane;
}

void KestrovaPluginUnit::StartupLog(const char* text, int32 kind)
{
    (void)text;
    (void)kind;
}

// ---- construction ----

KestrovaPluginUnit::KestrovaPluginUnit(PApplication* application, UnitOptions options)
    : Context(nullptr, "plugin"), fOptions(std::move(options)), fApplication(application),
      fHolder(std::make_unique<RTSongRendererHandler>(
          RTSongRendererHandler::Options{fOptions.holderTimer, fOptions.holderHelper})),
      fRendererFactory(std::make_unique<RTSongRendererFactory>(fOptions.rendererWorkers))
{
    if (fOptions.sleep == nullptr)
        fOptions.sleep = RealSleep;
    // A preview's stop and its end wake the pulse, which follows it no other way.
    fRendererFactory->SetPreviewStopCall(
        [](void* unit) { static_cast<KestrovaPluginUnit*>(unit)->WakePulse(); }, this);
    LocateDataFolder();
    if (fApplication != nullptr) {
        SetSettingsOverride(fApplication->Settings());
        UseSettingsOverride(true);
    }
    AddMemberVariable('PSTR', &fUIFont, 0, "ui_font", "");
    AddMemberVariable('PSTR', &fUIChordFont, 0, "ui_chord_font", "");
    LoadMembers(ActiveSettings());

    StartupLog(
        PString::Format("Initializing %s Version %s built %s", "Kestrova", kVersionText, kBuildDate)
            .String(),
        0);
    LoadPreferences();

    PFontManager* fonts = PFontManager::AddUnitReference();
    if (fonts != nullptr && fOptions.loadFonts && fonts->FaceCount() == 0)
        fonts->LoadEmbeddedFonts();
    if (fonts != nullptr) {
        fonts->RegisterFontFiles("system", fUIFont.IsEmpty() ? kDefaultFontFamily : fUIFont);
        fonts->RegisterFontFiles("chord",
                                 fUIChordFont.IsEmpty() ? kDefaultFontFamily : fUIChordFont);
    }
    UIColorManager::Acquire(fApplication != nullptr ? fApplication->Settings() : nullptr);
    fManagersTaken = true;
}

void KestrovaPluginUnit::LocateDataFolder()
{
    if (fApplication == nullptr) {
        fStartupError = "No application.";
        return;
    }
    std::error_code error;
    if (UsableCandidate(fOptions.alternativeBase)) {
        const std::filesystem::path candidate =
            std::filesystem::path(fOptions.alternativeBase.String()) / kDataFolderName;
        if (std::filesystem::is_directory(candidate, error))
            fDataFolder = candidate.c_str();
    }
    if (fDataFolder.IsEmpty()) {
        const PString& publicDocuments = fApplication->PublicDocumentsFolder();
        const std::filesystem::path candidate =
            UsableCandidate(publicDocuments)
                ? std::filesystem::path(publicDocuments.String()) / kDataFolderName
                : std::filesystem::path();
        // A path in the way that is no folder can never become one.
        if (candidate.empty() || (std::filesystem::exists(candidate, error) &&
                                  !std::filesystem::is_directory(candidate, error))) {
            FailStart(candidate.empty() ? "(no folder)" : candidate.c_str());
            return;
        }
        // A new user has no data folder yet: the first window open makes it, and the
        // database start-up puts the starter records into it. Until then nothing is written.
        fDataFolder = candidate.c_str();
    }
    // Only an existing folder: loading names the settings file, which the application then
    // writes when it goes, and a new folder is not made before the first open.
    if (DataFolderExists())
        fApplication->LoadSettings(SettingsFilePathIn(fDataFolder.String()).String());
}

void KestrovaPluginUnit::FailStart(const char* folder)
{
    PString shown;
    shown = folder; // a copy: `folder` may be the data folder's own text
    fDataFolder = "";
    fStartupError = PString::Format(kMissingFolderText, shown.String(), shown.String());
    StartupLog(fStartupError.String(), 3);
    // The host's log is the one place a plug-in without a window can say so.
    std::fprintf(stderr, "%s: %s\n", kStartupErrorCaption, fStartupError.String());
}

bool KestrovaPluginUnit::MakeDataFolder()
{
    std::error_code error;
    const std::filesystem::path folder(fDataFolder.String());
    if (!std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);
    if (std::filesystem::is_directory(folder, error)) {
        if (fApplication->SettingsPath().IsEmpty())
            fApplication->LoadSettings(SettingsFilePathIn(fDataFolder.String()).String());
        return true;
    }
    FailStart(fDataFolder.String());
    return false;
}

bool KestrovaPluginUnit::DataFolderExists() const
{
    std::error_code error;
    return !fDataFolder.IsEmpty() &&
           std::filesystem::is_directory(std::filesystem::path(fDataFolder.String()), error);
}

void KestrovaPluginUnit::LoadPreferences()
{
    StartupLog("Loading preferences", 0);
    if (!fDataFolder.IsEmpty())
        SettingsFile::Get()->SetDataFolder(fDataFolder.String());
    SetIconCacheFolder(fDataFolder.String()); // empty: icons are rendered in each process
}

KestrovaPluginUnit::~KestrovaPluginUnit()
{
    if (fEditor != nullptr) {
        CloseEditor();
        Teardown();
    }
    if (fManagersTaken) {
        UIColorManager::Release();
        PFontManager::RemoveUnitReference();
        fManagersTaken = false;
    }
    fHolder.reset();
}

ContextRendererFactory* KestrovaPluginUnit::RendererFactory() const
{
    return fRendererFactory.get();
}

void KestrovaPluginUnit::AddReference()
{
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

void KestrovaPluginUnit::ReleaseReference()
{
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- the editor's life ----

void KestrovaPluginUnit::WaitForReady(int32 tries, int32 milliseconds)
{
    for (int32 i = 0; i < tries && !IsEditorReady(); i++)
        fOptions.sleep(milliseconds);
}

bool KestrovaPluginUnit::AttachWindow(void* window)
{
    if (IsTornDown())
        return false;
    if (!Started() || (!fDetached && fEditor == nullptr && !MakeDataFolder()))
        return false; // the start failed: StartupError says why
    if (fEditor != nullptr && fEditor->HasWindow())
        CloseEditor();

    if (!fDetached) {
        if (fEditor != nullptr || !fOptions.editorFactory)
            return false;
        fEditor = fOptions.editorFactory(*this, window);
        if (fEditor == nullptr)
            return false;
        fHasEditor.store(true, std::memory_order_release);
        fEditor->SetRequestedFrame(fFrame);
        if (const int32 rate = PendingSampleRate(); rate > 0)
            fEditor->SetPreviewSampleRate(rate);
        fEditor->LoadPreferences();
        PString starter = fOptions.starterRecords;
        if (starter.IsEmpty())
            starter = StarterRecordsBesideModule();
        AcquireDatabases(fDataFolder.String(), starter.String(), StartupLog);
        fDatabasesTaken = true;
        fEditor->StartWindow();
        fEditorReady.store(true, std::memory_order_release);
        fDocument = fEditor->BuildEditorWindow();
        if (fDocument == nullptr) {
            fEditor->ShowMessageBox("Kestrova", kAbortText);
            return false;
        }
        fEditorBuilt.store(true, std::memory_order_release);
        PublishPlayback();
        if (fStateCached && fCachedState.Position() <= 1) {
            fStateCached = false; // one byte or none: no document, ignored
            fCachedState.MakeEmpty();
        } else if (fStateCached) {
            // Exactly the cached bytes: a copy would carry the cache's unwritten room too.
            const PBuffer given = fCachedState;
            PBuffer cached;
            cached.SetView(given.Data(), given.Position());
            if (ApplyState(cached) != kOK && fEditor->LockWindow()) {
                // Refused: the new document stands for the project's bytes, which a save
                // hands back unchanged until the user changes the document.
                PBuffer document;
                fDocument->SaveState(&document);
                fEditor->UnlockWindow();
                KeepGivenState(given.Data(), given.Position(), std::move(document));
            }
        }
        return true;
    }

    if (fEditor == nullptr || !fEditor->ReattachWindow(window, fFrame))
        return false;
    fDetached = false;
    fEditor->RunWindow();
    // The pulse runs again from here, on the window's task thread under the window lock, and
    // reads the transport state this writes: the same lock keeps the two apart.
    if (fDocument != nullptr && fEditor->LockWindow()) {
        fDocument->ExternalHostPlayback(IsHostPlaying());
        fEditor->UnlockWindow();
    }
    fEditor->PostTempo();
    return true;
}

bool KestrovaPluginUnit::PulseDocument()
{
    if (fDocument == nullptr || IsTornDown())
        return false;
    RandomContextScope random(fDocument->RandomState()); // the task thread draws from it
    ApplyHostNotices();
    fDocument->NoteHostTransport(IsHostPlaying());
    fDocument->Pulse();
    PublishPlayback();
    return fDocument->NeedsPulse() || fPendingNotices.load(std::memory_order_acquire) != 0;
}

bool KestrovaPluginUnit::IsPreviewing() const
{
    return fDocument != nullptr && fDocument->IsPreviewing();
}

void KestrovaPluginUnit::SetPulseWake(std::shared_ptr<UIWindowTaskWake> wake)
{
    std::lock_guard<std::mutex> guard(fPulseWakeMutex);
    fPulseWake = std::move(wake);
}

void KestrovaPluginUnit::WakePulse()
{
    std::shared_ptr<UIWindowTaskWake> wake;
    {
        std::lock_guard<std::mutex> guard(fPulseWakeMutex);
        wake = fPulseWake;
    }
    if (wake != nullptr)
        wake->Wake();
}

bool KestrovaPluginUnit::NoticeTransportEdge()
{
    RTSongRendererHandler* holder = Holder();
    return holder == nullptr ||
           holder->DeferValueCall(HostNotice, this, kHostTransportNotice, 0, 0);
}

// ---- the host process step ----

namespace {

constexpr uint32 kTempoNoticed = 1;
constexpr uint32 kSignatureNoticed = 2;
constexpr uint32 kRateNoticed = 4;

} // namespace

void KestrovaPluginUnit::PublishPlayback()
{
    if (fEditor == nullptr || fDocument == nullptr)
        return;
    const KestrovaContext::PlaybackRange& range = fDocument->Range();
    fPlaybackStartTick.store(range.enabled && range.start < range.end ? range.start : 0,
                             std::memory_order_relaxed);
    fUseHostTempo.store(fEditor->UsesHostTempo(), std::memory_order_relaxed);
    fRelativeSync.store(fEditor->RelativeSyncToHost(), std::memory_order_relaxed);
    fPreviewOutput.store(fEditor->PreviewOutput(), std::memory_order_release);
}

void KestrovaPluginUnit::FillHostStep(HostStepContext& context)
{
    context.holder = Holder();
    context.output = fPreviewOutput.load(std::memory_order_acquire);
    context.playbackStartTick = fPlaybackStartTick.load(std::memory_order_relaxed);
    context.relativeSync = fRelativeSync.load(std::memory_order_relaxed);
    context.useHostTempo = fUseHostTempo.load(std::memory_order_relaxed);
    context.notify = HostNotice;
    context.notifyTarget = this;
}

void KestrovaPluginUnit::HostNotice(void* target, int32 what, int64 first, int64 second)
{
    auto* unit = static_cast<KestrovaPluginUnit*>(target);
    uint32 noticed = 0;
    switch (what) {
    case kHostTempoNotice:
        unit->fNoticedTempo.store(float(std::bit_cast<double>(first)), std::memory_order_relaxed);
        noticed = kTempoNoticed;
        break;
    case kHostSignatureNotice:
        unit->fNoticedNumerator.store(int32(first), std::memory_order_relaxed);
        unit->fNoticedDenominator.store(int32(second), std::memory_order_relaxed);
        noticed = kSignatureNoticed;
        break;
    case kHostSampleRateNotice:
        unit->fNoticedRate.store(int32(first), std::memory_order_relaxed);
        noticed = kRateNoticed;
        break;
    case kHostTransportNotice: // the state itself is the audio thread's flag
        break;
    default:
        return;
    }
    unit->fPendingNotices.fetch_or(noticed, std::memory_order_release);
    unit->WakePulse();
}

void KestrovaPluginUnit::ApplyHostNotices()
{
    const uint32 pending = fPendingNotices.exchange(0, std::memory_order_acquire);
    if (pending == 0 || fEditor == nullptr)
        return;
    if ((pending & kTempoNoticed) != 0) {
        const float tempo = fNoticedTempo.load(std::memory_order_relaxed);
        if (tempo > 0.0f && tempo != fDocument->Tempo()) {
            // The document (and the tempo field) shows the host's tempo; the host song follows
            // it by itself, from the block that reported it.
            fDocument->SetTempo(tempo);
            fEditor->PostTempo();
        }
    }
    if ((pending & kSignatureNoticed) != 0)
        fEditor->PostHostSignature(fNoticedNumerator.load(std::memory_order_relaxed),
                                   fNoticedDenominator.load(std::memory_order_relaxed));
    if ((pending & kRateNoticed) != 0)
        fEditor->SendSampleRate(fNoticedRate.load(std::memory_order_relaxed));
}

void KestrovaPluginUnit::CloseEditor()
{
    if (fEditor == nullptr)
        return;
    WaitForReady(40, 250);
    if (fEditor->HasWindow()) {
        const bool locked = fEditor->LockWindow();
        fFrame = SaneEditorFrame(fEditor->WindowFrame());
        if (locked) {
            fEditor->DetachWindow();
            fEditor->UnlockWindow();
        }
    }
    fDetached = true;
}

void KestrovaPluginUnit::Teardown()
{
    if (IsTornDown())
        return;
    if (fEditor != nullptr) {
        WaitForReady(60, 250);
        if (fEditor->HasWindow())
            fFrame = SaneEditorFrame(fEditor->WindowFrame());
    }
    fTornDown.store(true, std::memory_order_release);
    fPreviewOutput.store(nullptr, std::memory_order_release);
    if (fEditor != nullptr) {
        fEditor->ClearDatabaseViews();
        fEditor->HideWindow();
        fDocument = nullptr;
        fEditor.reset(); // the document context leaves its document in the settings
        fHasEditor.store(false, std::memory_order_release);
        // A host may still save after the teardown: it gets what the document was.
        PBuffer last;
        if (fGivenState.Position() > 0)
            last = fGivenState;
        else
            LastDocumentInSettings(last);
        if (last.Position() > 1) {
            fCachedState = std::move(last);
            fStateCached = true;
        }
    }
    if (fDatabasesTaken) {
        ReleaseDatabases();
        fDatabasesTaken = false;
    }
    StoreMembers(ActiveSettings());
    if (fApplication != nullptr) {
        if (UIColorManager* colors = UIColorManager::Get())
            colors->SaveSettings(fApplication->Settings());
        if (DataFolderExists()) // an instance that never opened writes nothing
            fApplication->SaveSettings(false);
    }
    SettingsFile::Get()->Close();
}

// ---- state ----

bool KestrovaPluginUnit::LastDocumentInSettings(PBuffer& buffer)
{
    PMessage nested;
    if (ActiveSettings()->FindMessage("kestrova", &nested) != kOK)
        return false;
    const void* data = nullptr;
    uint32 size = 0;
    if (nested.FindData(kSavedStateName, 'PBUF', &data, &size) != kOK || size <= 1)
        return false;
    buffer.AddData(data, int32(size));
    return true;
}

void KestrovaPluginUnit::SaveDefaultDocument(PBuffer& buffer)
{
    // A new document, never the one another instance left in the shared settings: this
    // instance was given none. Under no parent it reads and writes no settings.
    auto* document = new KestrovaContext(nullptr, nullptr, nullptr);
    document->SaveState(&buffer);
    document->Release();
}

int32 KestrovaPluginUnit::SaveState(PBuffer& buffer)
{
    buffer.SetPosition(0);
    if (fEditor != nullptr) {
        WaitForReady(10, 500);
        if (IsEditorReady() && fDocument != nullptr) {
            // The window's thread edits the document under the window lock; read it under
            // the same lock. Refused, the window is being torn down: the document cannot be
            // read, so the last state handed out stands for it (or the save fails).
            PBuffer document;
            if (!fEditor->LockWindow())
                return SaveLastGoodState(buffer);
            fDocument->SaveState(&document);
            fEditor->UnlockWindow();
            if (fGivenState.Position() > 0 && !SameBytes(document, fAppliedDocument)) {
                // The user changed the document: from now on it is the state.
                fGivenState.MakeEmpty();
                fAppliedDocument.MakeEmpty();
            }
            const PBuffer& state = fGivenState.Position() > 0 ? fGivenState : document;
            buffer.AddData(state.Data(), state.Position());
            fLastGoodState.MakeEmpty();
            fLastGoodState.AddData(state.Data(), state.Position());
            return kOK;
        }
    }
    if (fStateCached && fCachedState.Position() > 0) {
        buffer.AddData(fCachedState.Data(), fCachedState.Position());
        return kOK;
    }
    SaveDefaultDocument(buffer);
    return kOK;
}

int32 KestrovaPluginUnit::SaveLastGoodState(PBuffer& buffer)
{
    const PBuffer& last = fGivenState.Position() > 0 ? fGivenState : fLastGoodState;
    if (last.Position() <= 0)
        return kFailed;
    buffer.AddData(last.Data(), last.Position());
    return kOK;
}

bool KestrovaPluginUnit::SameBytes(const PBuffer& first, const PBuffer& second)
{
    return first.Position() == second.Position() &&
           (first.Position() == 0 ||
            std::memcmp(first.Data(), second.Data(), size_t(first.Position())) == 0);
}

void KestrovaPluginUnit::SaveState(PBuffer* buffer)
{
    if (buffer != nullptr)
        SaveState(*buffer);
}

int32 KestrovaPluginUnit::LoadState(PBuffer& buffer)
{
    if (fEditor == nullptr || fDocument == nullptr) {
        // The bytes the caller hands over are the buffer's whole valid content, from 0 to
        // its size when it is being read (a view, as the state chunk hands it). A state the
        // document will refuse is refused now, while the host can still hear so.
        if (buffer.Size() > 1 && !DocumentTakes(buffer))
            return kFailed;
        PBuffer copy;
        if (buffer.Size() > 0)
            copy.AddData(buffer.Data(), buffer.Size());
        fCachedState = std::move(copy);
        fStateCached = true;
        return kOK;
    }
    if (buffer.Size() <= 1)
        return kOK;
    return ApplyState(buffer);
}

bool KestrovaPluginUnit::DocumentTakes(const PBuffer& bytes)
{
    RegisterStateReaders();
    PBuffer reading;
    reading.SetView(bytes.Data(), bytes.Size());
    // Under no parent it reads and writes no settings; its draws are its own.
    auto* scratch = new KestrovaContext(nullptr, nullptr, nullptr, nullptr,
                                        KestrovaContext::Start::kNewDocument);
    const bool taken = [&] {
        RandomContextScope random(scratch->RandomState());
        return scratch->LoadWholeState(reading) == kOK;
    }();
    scratch->Release();
    return taken;
}

int32 KestrovaPluginUnit::LoadState(PBuffer* buffer)
{
    return buffer != nullptr ? LoadState(*buffer) : kOK;
}

int32 KestrovaPluginUnit::ApplyState(PBuffer& buffer)
{
    if (!fEditor->LockWindow())
        return kFailed; // the window is going: nobody is left to show the state to
    buffer.SetPosition(0);
    RandomContextScope random(fDocument->RandomState());
    // A state the document refuses changes nothing: the user's phrase, its history and the
    // options stay as they are, and so does the state that stands for them.
    if (fDocument->LoadWholeState(buffer) != kOK) {
        fEditor->ShowCenteredMessage(kStateErrorText);
        fEditor->UnlockWindow();
        return kFailed;
    }
    fDocument->ReloadPhraseState();
    fDocument->SyncScaleAndChords(true, true);
    fEditor->RebuildOptionPanels();
    PBuffer applied;
    fDocument->SaveState(&applied);
    fEditor->UnlockWindow();
    WakePulse(); // the new range and settings reach the audio side
    // Until the user changes the document, a save hands back exactly the bytes the host gave.
    KeepGivenState(buffer.Data(), buffer.Size(), std::move(applied));
    return kOK;
}

void KestrovaPluginUnit::KeepGivenState(const uint8* bytes, int32 size, PBuffer document)
{
    PBuffer given;
    if (size > 0)
        given.AddData(bytes, size);
    fGivenState = std::move(given);
    fAppliedDocument = std::move(document);
    fStateCached = false;
    fCachedState.MakeEmpty();
}
