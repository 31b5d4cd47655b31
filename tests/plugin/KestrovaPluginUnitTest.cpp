// The plug-in unit: finding the data folder, the editor's first open, close, re-attach and
// teardown through a recording editor, and the state it hands the host at every stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "framework/PApplication.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/HostProcessStep.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/ContextTestViews.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder()
    {
        char pattern[] = "/tmp/kestrova-unit-XXXXXX";
        path = mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path("/tmp/kestrova-unit");
    }
    ~TempFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

int32 sSleeps = 0;
void CountSleep(int32)
{
    sSleeps++;
}

// Records what the unit asks of its editor. The document context it builds is a child of
// the unit, as the main screen's is.
// The window lock of the recording editor: recursive, as the window's, and it knows its
// holder, who owns the document. While nobody holds it the host's thread (the test's) does,
// since these tests play the window's thread on the host's where no window thread runs.
class HeldLock {
public:
    void lock()
    {
        fMutex.lock();
        if (fDepth++ == 0)
            fHolder.store(std::this_thread::get_id());
    }
    void unlock()
    {
        if (--fDepth == 0)
            fHolder.store(std::thread::id());
        fMutex.unlock();
    }
    bool Owns(std::thread::id host) const
    {
        const std::thread::id holder = fHolder.load();
        const std::thread::id self = std::this_thread::get_id();
        return holder == self || (holder == std::thread::id() && self == host);
    }

private:
    std::recursive_mutex fMutex;
    int32 fDepth = 0; // the holder's
    std::atomic<std::thread::id> fHolder{};
};

class RecordingEditor : public KestrovaUnitEditor {
public:
    RecordingEditor(KestrovaPluginUnit& unit, std::vector<std::string>& log, bool buildFails)
        : fUnit(unit), fLog(log), fBuildFails(buildFails)
    {
        fLog.push_back("create");
    }
    ~RecordingEditor() override
    {
        fLog.push_back("delete");
        if (fDocument != nullptr)
            fDocument->Release(); // before the output: the document's renderers play through it
        output.reset();
    }
    void SetRequestedFrame(const EditorFrame& frame) override
    {
        fFrame = frame;
        fLog.push_back("frame " + std::to_string(int32(frame.width)));
    }
    void SetPreviewSampleRate(int32 rate) override
    {
        fLog.push_back("rate " + std::to_string(rate));
    }
    void LoadPreferences() override { fLog.push_back("preferences"); }
    void StartWindow() override
    {
        output = std::make_unique<RTMidiOutput>(fUnit.Holder());
        fWindow = true;
        fLog.push_back("start window");
    }
    KestrovaContext* BuildEditorWindow() override
    {
        fLog.push_back("build");
        if (fBuildFails)
            return nullptr;
        fDocument =
            new KestrovaContext(&fUnit, fUnit.Holder(), fUnit.RendererFactory(),
                                fUnit.DataFolder().String(), KestrovaContext::Start::kNewDocument);
        fDocument->SetViews(&views);
        fDocument->SetOwnerTest(
            [](void* editor) {
                auto* self = static_cast<RecordingEditor*>(editor);
                return self->windowLock.Owns(self->fHost);
            },
            this);
        return fDocument;
    }
    bool HasWindow() override { return fWindow; }
    EditorFrame WindowFrame() override { return fFrame; }
    // A real lock, as the window's: its thread edits the document while holding it.
    bool LockWindow() override
    {
        if (refuseLock)
            return false;
        windowLock.lock();
        return true;
    }
    void UnlockWindow() override { windowLock.unlock(); }
    void DetachWindow() override
    {
        fWindow = false;
        fKeptRoot = true;
        fLog.push_back("detach");
    }
    bool ReattachWindow(void*, const EditorFrame& frame) override
    {
        if (!fKeptRoot)
            return false;
        fKeptRoot = false;
        fWindow = true;
        fFrame = frame;
        fLog.push_back("reattach");
        return true;
    }
    void RunWindow() override { fLog.push_back("run"); }
    void PostTempo() override { fLog.push_back("tempo"); }
    void HideWindow() override { fLog.push_back("hide"); }
    void ShowMessageBox(const char* caption, const char* text) override
    {
        fLog.push_back(std::string("box ") + caption + ": " + text);
    }
    void ShowCenteredMessage(const char* text) override
    {
        fLog.push_back(std::string("bubble ") + text);
    }
    void RebuildOptionPanels() override { fLog.push_back("panels"); }
    void ClearDatabaseViews() override { fLog.push_back("clear views"); }
    RTMidiOutput* PreviewOutput() override { return output.get(); }
    bool UsesHostTempo() override { return useHostTempo; }
    void PostHostSignature(int32 numerator, int32 denominator) override
    {
        fLog.push_back("sig " + std::to_string(numerator) + "/" + std::to_string(denominator));
    }
    void SendSampleRate(int32 rate) override
    {
        fLog.push_back("send rate " + std::to_string(rate));
    }

    EditorFrame fFrame;
    std::unique_ptr<RTMidiOutput> output; // the window's preview output, made with it
    bool useHostTempo = false;
    RecordingViews views;
    std::atomic<bool> refuseLock{false};
    HeldLock windowLock;
    const std::thread::id fHost = std::this_thread::get_id();

private:
    KestrovaPluginUnit& fUnit;
    std::vector<std::string>& fLog;
    bool fBuildFails;
    bool fWindow = false;
    bool fKeptRoot = false;
    KestrovaContext* fDocument = nullptr;
};

class KestrovaPluginUnitTest : public testing::Test {
protected:
    void SetUp() override
    {
        sSleeps = 0;
        ApplicationFolders folders;
        folders.documents = fHome.path.c_str();
        folders.publicDocuments = fHome.path.c_str();
        folders.temp = fHome.path.c_str();
        fApplication = std::make_unique<PApplication>(folders);
    }
    void TearDown() override
    {
        if (fUnit != nullptr) {
            fUnit->Teardown();
            fUnit->ReleaseReference();
        }
        EXPECT_EQ(DatabaseReferenceCount(), 0);
    }

    UnitOptions Options(bool buildFails = false)
    {
        UnitOptions options;
        options.editorFactory = [this, buildFails](KestrovaPluginUnit& unit, void*) {
            auto editor = std::make_unique<RecordingEditor>(unit, fLog, buildFails);
            fEditor = editor.get();
            return std::unique_ptr<KestrovaUnitEditor>(std::move(editor));
        };
        options.holderTimer = false;
        options.holderHelper = false;
        options.loadFonts = false;
        options.sleep = CountSleep;
        return options;
    }
    KestrovaPluginUnit& MakeUnit(UnitOptions options)
    {
        fUnit = new KestrovaPluginUnit(fApplication.get(), std::move(options));
        return *fUnit;
    }
    std::vector<uint8> Save()
    {
        PBuffer buffer;
        fUnit->SaveState(buffer);
        return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
    }
    void Load(const std::vector<uint8>& bytes)
    {
        PBuffer buffer;
        buffer.SetView(bytes.data(), int32(bytes.size()));
        fUnit->LoadState(buffer);
    }
    bool Logged(const std::string& line) const
    {
        for (const std::string& entry : fLog) {
            if (entry == line)
                return true;
        }
        return false;
    }

    TempFolder fHome;
    std::unique_ptr<PApplication> fApplication;
    KestrovaPluginUnit* fUnit = nullptr;
    RecordingEditor* fEditor = nullptr;
    std::vector<std::string> fLog;
};

// A document blob with one note of `pitch`.
std::vector<uint8> DocumentWithNote(int32 pitch)
{
    PhraseNoteList notes;
    notes.Clear(1024);
    PhraseNoteEvent note;
    note.position = 0;
    note.length = 256;
    note.pitch = int16(pitch);
    note.noteIndex = int8(pitch);
    note.flags = kNoteFixedPitch;
    notes.AddEvent(note);
    return contexttest::DocumentBlob(notes);
}

int32 FirstPitch(KestrovaContext* document)
{
    if (document == nullptr || document->Phrase() == nullptr ||
        document->Phrase()->workingNotes.events.Count() == 0)
        return -1;
    return document->Phrase()->workingNotes.events[0].pitch;
}

std::vector<uint8> DocumentBlobOf(const PhraseNoteList& notes)
{
    return contexttest::DocumentBlob(notes);
}

// The first pitch of a blob's phrase; -1 when it holds no note, -2 when it does not read.
int32 FirstPitchOfBlob(const std::vector<uint8>& blob)
{
    PBuffer reading;
    reading.SetView(blob.data(), int32(blob.size()));
    auto* check = new KestrovaContext(nullptr, nullptr, nullptr);
    int32 pitch = -2;
    if (check->LoadState(&reading) == kOK) {
        const PhraseNoteList* notes = check->LoadedNotes();
        pitch = -1;
        if (notes != nullptr) {
            for (const PhraseNoteEvent& event : notes->events) {
                if (!event.IsFree()) {
                    pitch = event.pitch;
                    break;
                }
            }
        }
    }
    check->Release();
    return pitch;
}

TEST_F(KestrovaPluginUnitTest, DataFolderIsMadeInThePublicDocumentsAtTheFirstOpen)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    EXPECT_TRUE(unit.Started());
    EXPECT_EQ(unit.DataFolder(), PString((fHome.path / "Kestrova").c_str()));
    EXPECT_FALSE(fs::exists(fHome.path / "Kestrova")); // nothing written before an open
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    EXPECT_TRUE(fs::is_directory(fHome.path / "Kestrova" / "DB"));
}

TEST_F(KestrovaPluginUnitTest, InstanceThatNeverOpenedWritesNothing)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    PBuffer state;
    unit.SaveState(state);
    unit.Teardown();
    EXPECT_FALSE(fs::exists(fHome.path / "Kestrova"));
}

TEST_F(KestrovaPluginUnitTest, AlternativeBaseWinsWhenItHoldsTheFolder)
{
    TempFolder other;
    fs::create_directories(other.path / "Kestrova");
    UnitOptions options = Options();
    options.alternativeBase = other.path.c_str();
    KestrovaPluginUnit& unit = MakeUnit(std::move(options));
    EXPECT_EQ(unit.DataFolder(), PString((other.path / "Kestrova").c_str()));
}

TEST_F(KestrovaPluginUnitTest, UnusableDataFolderFailsTheStartOnly)
{
    const fs::path before = fs::current_path();
    const struct {
        const char* name;
        std::string publicDocuments;
        std::string alternative;
    } cases[] = {
        {"empty base (would be the root)", "", ""},
        {"root alternative, empty base", "", "/"},
        {"relative base", "relative/folder", ""},
        {"a file where the folder goes", (fHome.path / "plain").string(), ""},
        {"a file above the folder", (fHome.path / "file").string(), ""},
    };
    std::ofstream(fHome.path / "file") << "x";
    fs::create_directories(fHome.path / "plain");
    std::ofstream(fHome.path / "plain" / "Kestrova") << "x";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationFolders folders;
        folders.publicDocuments = c.publicDocuments.c_str();
        PApplication application(folders);
        UnitOptions options = Options();
        options.alternativeBase = c.alternative.c_str();
        auto* unit = new KestrovaPluginUnit(&application, std::move(options));
        EXPECT_FALSE(unit->AttachWindow(nullptr)); // at the latest the first open fails
        EXPECT_FALSE(unit->Started());
        EXPECT_FALSE(unit->HasEditor());
        EXPECT_TRUE(unit->DataFolder().IsEmpty());
        EXPECT_NE(std::string(unit->StartupError().String()).find("Cannot locate Kestrova"),
                  std::string::npos);
        // It still saves a document.
        PBuffer state;
        unit->SaveState(state);
        EXPECT_GT(state.Position(), kStateBlobFixedSize);
        unit->Teardown();
        unit->ReleaseReference();
    }
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_FALSE(fs::exists("/Kestrova/Settings"));
}

TEST_F(KestrovaPluginUnitTest, FirstOpenBuildsAndAppliesTheLastCachedState)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    unit.SetPendingSampleRate(44100);
    Load(DocumentWithNote(61));
    Load(DocumentWithNote(62)); // the last one wins
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    EXPECT_TRUE(unit.IsEditorReady());
    EXPECT_TRUE(unit.IsEditorBuilt());
    EXPECT_EQ(FirstPitch(unit.Document()), 62);
    EXPECT_FALSE(unit.HasCachedState());
    EXPECT_TRUE(Logged("rate 44100"));
    EXPECT_TRUE(Logged("panels"));
    EXPECT_EQ(DatabaseReferenceCount(), 1);
    EXPECT_EQ(fLog.front(), "create");
}

TEST_F(KestrovaPluginUnitTest, OneByteCachedStateIsIgnoredAtTheFirstOpen)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    Load({7});
    EXPECT_TRUE(unit.HasCachedState());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    EXPECT_FALSE(Logged("bubble Kestrova state could not be loaded."));
    EXPECT_FALSE(Logged("panels"));
    ASSERT_NE(unit.Document(), nullptr);
    EXPECT_EQ(unit.Document()->Phrase()->definition.length, KestrovaContext::kEmptyPhraseLength);
}

TEST_F(KestrovaPluginUnitTest, SavingBeforeTheFirstOpenKeepsTheDocument)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    // Nothing given: a document all the same.
    const std::vector<uint8> fresh = Save();
    ASSERT_GT(fresh.size(), size_t(kStateBlobFixedSize));
    EXPECT_EQ(std::memcmp(fresh.data(), "orVK", 4), 0);
    // Given a state: exactly that state.
    const std::vector<uint8> given = DocumentWithNote(64);
    Load(given);
    EXPECT_EQ(Save(), given);
    // Built: the document itself, which holds the given note.
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    PBuffer reading;
    const std::vector<uint8> built = Save();
    reading.SetView(built.data(), int32(built.size()));
    auto* check = new KestrovaContext(nullptr, nullptr, nullptr);
    ASSERT_EQ(check->LoadState(&reading), kOK);
    ASSERT_NE(check->LoadedNotes(), nullptr);
    EXPECT_EQ(check->LoadedNotes()->events[0].pitch, 64);
    check->Release();
}

TEST_F(KestrovaPluginUnitTest, CloseAndReopenKeepTheDocumentAndItsHistory)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    KestrovaContext* document = unit.Document();
    document->SetPhrase(PhraseNoteList()); // eight notes
    document->BeginOperation(30);
    document->FinishOperation();
    document->CommitToHistory();
    const int32 history = document->History().Count();
    fEditor->fFrame = {1500, 700, 12, 34};

    unit.CloseEditor();
    EXPECT_TRUE(unit.IsDetached());
    EXPECT_EQ(unit.Frame().width, 1500);
    EXPECT_EQ(unit.Frame().y, 34);

    unit.SetHostPlaying(true);
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    EXPECT_EQ(unit.Document(), document);
    EXPECT_EQ(document->History().Count(), history);
    EXPECT_TRUE(Logged("reattach"));
    EXPECT_TRUE(Logged("tempo"));
    EXPECT_FALSE(fEditor->views.playEnabled); // the host plays: no preview button
    EXPECT_EQ(DatabaseReferenceCount(), 1);   // the databases were not made again
    int32 creates = 0;
    for (const std::string& line : fLog)
        creates += line == "create" ? 1 : 0;
    EXPECT_EQ(creates, 1);
}

TEST_F(KestrovaPluginUnitTest, PulseHandsTheHostTransportToTheDocument)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    unit.PulseDocument(); // no document yet: nothing
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    unit.SetHostPlaying(true); // as the audio thread does at a transport edge
    unit.PulseDocument();
    EXPECT_FALSE(fEditor->views.playEnabled);
    unit.SetHostPlaying(false);
    unit.PulseDocument();
    EXPECT_TRUE(fEditor->views.playEnabled);
}

TEST_F(KestrovaPluginUnitTest, FailedMainScreenShowsTheBoxAndKeepsTheState)
{
    KestrovaPluginUnit& unit = MakeUnit(Options(true));
    const std::vector<uint8> given = DocumentWithNote(70);
    Load(given);
    EXPECT_FALSE(unit.AttachWindow(nullptr));
    EXPECT_TRUE(Logged("box Kestrova: Startup Error. Abort."));
    EXPECT_TRUE(unit.IsEditorReady());
    EXPECT_FALSE(unit.IsEditorBuilt());
    EXPECT_EQ(Save(), given); // the user's state survives a screen that could not be built
}

TEST_F(KestrovaPluginUnitTest, StateLoadsIntoTheOpenDocument)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    Load(DocumentWithNote(72));
    EXPECT_EQ(FirstPitch(unit.Document()), 72);

    // One byte: ignored. A damaged blob: the bubble, the document reloaded as it is.
    Load({1});
    EXPECT_EQ(FirstPitch(unit.Document()), 72);
    std::vector<uint8> damaged = DocumentWithNote(73);
    damaged[148] = 0; // no signature marker
    damaged[151] = 0;
    Load(damaged);
    EXPECT_TRUE(Logged("bubble Kestrova state could not be loaded."));
    EXPECT_EQ(FirstPitch(unit.Document()), 72);

    // The window going away refuses the lock: the state is not applied unlocked.
    fEditor->refuseLock = true;
    Load(DocumentWithNote(74));
    EXPECT_EQ(FirstPitch(unit.Document()), 72);
}

TEST_F(KestrovaPluginUnitTest, TeardownDeletesTheEditorAndWritesTheSettings)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    unit.Document()->SetPhrase(PhraseNoteList());
    unit.Teardown();
    EXPECT_TRUE(unit.IsTornDown());
    EXPECT_FALSE(unit.HasEditor());
    EXPECT_TRUE(Logged("clear views"));
    EXPECT_TRUE(Logged("hide"));
    EXPECT_EQ(fLog.back(), "delete");
    EXPECT_EQ(DatabaseReferenceCount(), 0);
    EXPECT_TRUE(fs::exists(fHome.path / "Kestrova" / "Settings" / "settings"));
    unit.Teardown(); // again: nothing
    EXPECT_FALSE(unit.AttachWindow(nullptr));

    // After the teardown a save still hands back the document it held.
    const std::vector<uint8> kept = Save();
    EXPECT_EQ(FirstPitchOfBlob(kept), FirstPitchOfBlob(DocumentBlobOf(PhraseNoteList())));

    // The next unit, given no state, starts from a new document of its own, not from the one
    // the first left in the shared settings: before its first open and after it.
    fUnit->ReleaseReference();
    fUnit = nullptr;
    fApplication = std::make_unique<PApplication>(
        ApplicationFolders{fHome.path.c_str(), fHome.path.c_str(), fHome.path.c_str()});
    KestrovaPluginUnit& next = MakeUnit(Options());
    const std::vector<uint8> saved = Save();
    EXPECT_EQ(std::memcmp(saved.data(), "orVK", 4), 0);
    EXPECT_EQ(FirstPitchOfBlob(saved), -1);
    ASSERT_TRUE(next.AttachWindow(nullptr));
    EXPECT_EQ(FirstPitch(next.Document()), -1);
    EXPECT_EQ(next.Document()->Phrase()->definition.length, KestrovaContext::kEmptyPhraseLength);
    EXPECT_EQ(FirstPitchOfBlob(Save()), -1);
}

TEST_F(KestrovaPluginUnitTest, WindowFramesFromOutsideAreHeldToSaneRanges)
{
    const struct {
        EditorFrame in;
        EditorFrame out;
    } cases[] = {
        {{1200, 600, 30, 30}, {1200, 600, 30, 30}},
        {{0, -5, -1e9f, 1e9f}, {100, 100, -20000, 20000}},
        {{1e6f, 50000, 0, 0}, {10000, 10000, 0, 0}},
        {{NAN, NAN, NAN, NAN}, {1000, 600, 30, 30}},
    };
    for (const auto& c : cases) {
        const EditorFrame sane = SaneEditorFrame(c.in);
        EXPECT_EQ(sane.width, c.out.width);
        EXPECT_EQ(sane.height, c.out.height);
        EXPECT_EQ(sane.x, c.out.x);
        EXPECT_EQ(sane.y, c.out.y);
    }
}

// A host block through the unit's step, as the plug-in's audio thread runs it; the holder's
// helper pass afterwards is what its thread would have done meanwhile.
int32 HostBlock(KestrovaPluginUnit& unit, std::vector<MidiEventRecord>& events, int64 position,
                double tempo = 120.0)
{
    HostTimeRecord record{};
    record.samplePosition = double(position);
    record.sampleRate = 48000.0;
    record.ppqPosition = double(position) / (48000.0 * 60.0 / tempo);
    record.tempo = tempo;
    record.timeSignatureNumerator = 4;
    record.timeSignatureDenominator = 4;
    record.flags = kHostTimeTransportPlaying;
    HostStepContext context;
    unit.FillHostStep(context);
    int32 count = 0;
    HostProcessStep(context, record, 512, 0, events.data(), &count);
    unit.Holder()->Helper().RunPass();
    return count;
}

TEST_F(KestrovaPluginUnitTest, DocumentSongPlaysThroughTheHostStep)
{
    UnitOptions options = Options();
    options.rendererWorkers = false; // a one-note phrase fits the first window
    KestrovaPluginUnit& unit = MakeUnit(std::move(options));
    std::vector<MidiEventRecord> events(kEventBufferCapacity);
    EXPECT_EQ(HostBlock(unit, events, 0), 0); // no editor: no output, nothing plays

    Load(DocumentWithNote(70));
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    ASSERT_NE(unit.Document()->HostSong(), nullptr);
    {
        RTSongRendererHandler::RendererLock lock(*unit.Holder());
        EXPECT_NE(unit.Holder()->HostClockLocked(), nullptr); // renderer 0 is the step's clock
    }
    bool heard = false;
    for (int64 position = 0; position < 48000 && !heard; position += 512) {
        const int32 count = HostBlock(unit, events, position);
        for (int32 i = 0; i < count; i++)
            heard = heard ||
                    ((events[size_t(i)].status & 0xF0) == 0x90 && events[size_t(i)].data1 == 70);
    }
    EXPECT_TRUE(heard);

    unit.Teardown();
    {
        RTSongRendererHandler::RendererLock lock(*unit.Holder());
        EXPECT_EQ(unit.Holder()->HostClockLocked(), nullptr); // cleared before the renderer went
    }
    EXPECT_EQ(HostBlock(unit, events, 48000), 0);
}

TEST_F(KestrovaPluginUnitTest, HostNoticesReachTheDocumentAtThePulse)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    fEditor->useHostTempo = true;
    unit.PulseDocument(); // publishes the preference
    HostStepContext context;
    unit.FillHostStep(context);
    ASSERT_NE(context.notify, nullptr);
    EXPECT_TRUE(context.useHostTempo);
    EXPECT_EQ(context.output, fEditor->output.get());

    fLog.clear();
    context.notify(context.notifyTarget, kHostTempoNotice, std::bit_cast<int64>(121.0), 0);
    context.notify(context.notifyTarget, kHostSignatureNotice, 3, 4);
    context.notify(context.notifyTarget, kHostSampleRateNotice, 44100, 0);
    EXPECT_FLOAT_EQ(unit.Document()->Tempo(), 120.0f); // nothing before the window's pulse
    const Song* before = unit.Document()->HostSong();
    unit.PulseDocument();
    EXPECT_FLOAT_EQ(unit.Document()->Tempo(), 121.0f);
    // The host song follows the host's tempo by itself (its renderer retimes it in the block
    // that reports a new one): nothing is made anew for the notice.
    ASSERT_NE(unit.Document()->HostSong(), nullptr);
    EXPECT_EQ(unit.Document()->HostSong(), before);
    EXPECT_TRUE(unit.Document()->HostSong()->Root()->FollowsHostTempo());
    EXPECT_TRUE(Logged("tempo"));
    EXPECT_TRUE(Logged("sig 3/4"));
    EXPECT_TRUE(Logged("send rate 44100"));

    fLog.clear();
    context.notify(context.notifyTarget, kHostTempoNotice, std::bit_cast<int64>(121.0), 0);
    unit.PulseDocument();
    EXPECT_FALSE(Logged("tempo")); // the same tempo again: no post
    unit.PulseDocument();
    EXPECT_TRUE(fLog.empty()); // a pulse without notices tells the editor nothing
}

TEST_F(KestrovaPluginUnitTest, PlaybackStartFollowsTheDocumentRange)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    struct Case {
        bool enabled;
        int32 start, end, expected;
    };
    for (const Case& c : {Case{false, 512, 1024, 0}, Case{true, 512, 1024, 512},
                          Case{true, 1024, 1024, 0}, Case{true, 2048, 1024, 0}}) {
        unit.Document()->Range() = {c.enabled, c.start, c.end};
        unit.PulseDocument();
        HostStepContext context;
        unit.FillHostStep(context);
        EXPECT_EQ(context.playbackStartTick, c.expected) << c.enabled << " " << c.start;
    }
}

} // namespace

// The window's thread edits the document under the window lock while the host's UI thread
// saves the state: a save reads the document under the same lock, so it never reads an edit
// half made (run under ThreadSanitizer too), and it waits while the window holds the lock.
TEST_F(KestrovaPluginUnitTest, SavingTheStateTakesTheWindowLockTheDocumentIsEditedUnder)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    KestrovaContext* document = unit.Document();
    ASSERT_NE(document, nullptr);

    // Held by the window: the save waits for it.
    std::atomic<bool> saved{false};
    fEditor->windowLock.lock();
    std::thread host([&] {
        Save();
        saved.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(saved.load()) << "the state was read while the window held its lock";
    fEditor->windowLock.unlock();
    host.join();
    EXPECT_TRUE(saved.load());

    // Edits on the window's thread beside saves on this one; every save is a whole document.
    std::atomic<bool> editing{true};
    std::thread window([&] {
        for (int32 edit = 0; edit < 40; edit++) {
            std::lock_guard<HeldLock> lock(fEditor->windowLock);
            std::vector<uint8> blob = DocumentWithNote(60 + edit % 12);
            PBuffer buffer;
            buffer.SetView(blob.data(), int32(blob.size()));
            document->LoadState(&buffer);
            document->ReloadPhraseState();
        }
        editing.store(false);
    });
    int32 saves = 0;
    while (editing.load() || saves == 0) {
        const std::vector<uint8> state = Save();
        ASSERT_GT(state.size(), 1u);
        saves++;
    }
    window.join();
    EXPECT_GT(saves, 0);

    // Refused (the window is being torn down), the save reads nothing of the document: it
    // hands back the last state it handed out, never an empty document.
    const std::vector<uint8> last = Save();
    fEditor->refuseLock = true;
    PBuffer refused;
    EXPECT_EQ(unit.SaveState(refused), kOK);
    EXPECT_EQ(std::vector<uint8>(refused.Data(), refused.Data() + refused.Position()), last);
    fEditor->refuseLock = false;
}

// The window lock refused before any state was handed out or given: the save fails and
// writes nothing, and the plug-in's chunk is then not written either.
TEST_F(KestrovaPluginUnitTest, SaveRefusedTheWindowLockWithNothingEarlierFails)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    fEditor->refuseLock = true;
    PBuffer refused;
    EXPECT_EQ(unit.SaveState(refused), kFailed);
    EXPECT_EQ(refused.Position(), 0);
    fEditor->refuseLock = false;
    // Once a state was given, that state stands in.
    const std::vector<uint8> given = DocumentWithNote(66);
    Load(given);
    fEditor->refuseLock = true;
    PBuffer standIn;
    EXPECT_EQ(unit.SaveState(standIn), kOK);
    EXPECT_EQ(std::vector<uint8>(standIn.Data(), standIn.Data() + standIn.Position()), given);
    fEditor->refuseLock = false;
}

// States a document refuses: damaged, another blob version, another tag, cut short.
std::vector<std::pair<std::string, std::vector<uint8>>> RefusedStates()
{
    std::vector<std::pair<std::string, std::vector<uint8>>> states;
    std::vector<uint8> damaged = DocumentWithNote(73);
    damaged[148] = 0; // no signature marker
    damaged[151] = 0;
    states.push_back({"damaged signature", damaged});
    std::vector<uint8> version = DocumentWithNote(74);
    version[4] = 2;
    states.push_back({"version 2", version});
    std::vector<uint8> tag = DocumentWithNote(75);
    tag[0] = 'X';
    states.push_back({"another tag", tag});
    std::vector<uint8> cut = DocumentWithNote(76);
    cut.resize(100);
    states.push_back({"cut short", cut});
    // Cut 8 bytes into its last part, the rhythm settings: their tag and version are there,
    // the settings are not.
    std::vector<uint8> seeds = DocumentWithNote(77);
    const uint8 seedsTag[] = {'y', 'h', 'r', '!'};
    const auto at =
        std::search(seeds.begin(), seeds.end(), std::begin(seedsTag), std::end(seedsTag));
    seeds.resize(size_t(at - seeds.begin()) + 8);
    states.push_back({"cut inside the rhythm settings", seeds});
    return states;
}

// The user's edits survive a state the open document refuses: the phrase, its history and
// what a save hands back are as they were; only the message says the state was refused.
TEST_F(KestrovaPluginUnitTest, RefusedStateChangesNothingInTheOpenDocument)
{
    KestrovaPluginUnit& unit = MakeUnit(Options());
    ASSERT_TRUE(unit.AttachWindow(nullptr));
    Load(DocumentWithNote(72));
    KestrovaContext* document = unit.Document();
    document->SetPhrase(PhraseNoteList()); // the user's eight notes
    document->BeginOperation(30);
    document->FinishOperation();
    document->CommitToHistory();
    const std::vector<contexttest::NoteFacts> edited =
        contexttest::Facts(document->Phrase()->workingNotes);
    const int32 history = document->History().Count();
    ASSERT_GT(history, 0);
    const std::vector<uint8> before = Save();

    for (const auto& [name, bytes] : RefusedStates()) {
        SCOPED_TRACE(name);
        fLog.clear();
        PBuffer buffer;
        buffer.SetView(bytes.data(), int32(bytes.size()));
        EXPECT_EQ(unit.LoadState(buffer), kFailed);
        EXPECT_TRUE(Logged("bubble Kestrova state could not be loaded."));
        EXPECT_FALSE(Logged("panels"));
        EXPECT_EQ(contexttest::Facts(document->Phrase()->workingNotes), edited);
        EXPECT_EQ(document->History().Count(), history);
        EXPECT_EQ(Save(), before);
    }
}

// A state given before the first open is read whole at once, as the document will read it:
// one the document refuses is refused then, while the host still hears so, and changes
// nothing (nothing is cached, the first open shows a new document without a message, and a
// save hands back what the unit had). A state that is taken is handed back unchanged until
// the user changes the document.
TEST_F(KestrovaPluginUnitTest, AStateGivenBeforeTheFirstOpenIsReadWholeAndATakenOneHandedBack)
{
    std::vector<std::pair<std::string, std::vector<uint8>>> states = RefusedStates();
    states.push_back({"taken", DocumentWithNote(64)});
    for (const auto& [name, bytes] : states) {
        SCOPED_TRACE(name);
        if (fUnit != nullptr) {
            fUnit->Teardown();
            fUnit->ReleaseReference();
            fUnit = nullptr;
        }
        fLog.clear();
        KestrovaPluginUnit& unit = MakeUnit(Options());
        const std::vector<uint8> before = Save();
        PBuffer given;
        given.SetView(bytes.data(), int32(bytes.size()));
        const bool taken = name == "taken";
        EXPECT_EQ(unit.LoadState(given), taken ? kOK : kFailed);
        EXPECT_EQ(unit.HasCachedState(), taken);
        EXPECT_EQ(Save(), taken ? bytes : before);
        ASSERT_TRUE(unit.AttachWindow(nullptr));
        EXPECT_FALSE(Logged("bubble Kestrova state could not be loaded."));
        if (!taken) {
            EXPECT_EQ(FirstPitch(unit.Document()), -1); // a new document
            continue;
        }
        EXPECT_EQ(FirstPitch(unit.Document()), 64);
        EXPECT_EQ(Save(), bytes);
        EXPECT_EQ(Save(), bytes); // and again
        unit.CloseEditor();
        ASSERT_TRUE(unit.AttachWindow(nullptr));
        EXPECT_EQ(Save(), bytes); // a close and reopen is no change

        // The user's change: from now on the document is the state.
        unit.Document()->SetPhrase(PhraseNoteList());
        const std::vector<uint8> changed = Save();
        EXPECT_NE(changed, bytes);
        PBuffer reading;
        reading.SetView(changed.data(), int32(changed.size()));
        auto* check = new KestrovaContext(nullptr, nullptr, nullptr);
        EXPECT_EQ(check->LoadState(&reading), kOK);
        check->Release();
    }
}
