// The application object: folders, the settings file (its two forms, bad files, the load and
// save rules, teardown), deferred calls (due times, the application thread, waking through
// the looper or the window layer's hook, teardown) and the message pump's filter.
//
// Every test works in a fresh temporary folder of its own, never in the real home.
#include "framework/PApplication.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/MessageReporter.h"
#include "framework/PBuffer.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/Status.h"

namespace {

class PApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = std::filesystem::temp_directory_path() / "kestrova-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fFolder = pattern;
        fFolders.documents.SetTo((fFolder + "/Documents").c_str());
        fFolders.publicDocuments.SetTo((fFolder + "/Public").c_str());
        fFolders.temp.SetTo((fFolder + "/Temp").c_str());
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }

    std::string SettingsPath() const { return fFolder + "/Public/Kestrova/Settings/settings"; }

    std::string fFolder;
    ApplicationFolders fFolders;
};

std::vector<uint8> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(size));
}

std::vector<uint8> Flattened(const PMessage& message)
{
    std::vector<uint8> image(size_t(message.FlattenedSize()));
    EXPECT_EQ(message.Flatten(image.data(), uint32(image.size())), kOK);
    return image;
}

PMessage SampleSettings()
{
    PMessage settings('SETS');
    settings.AddInt32("font_size_delta", 2);
    settings.AddString("chord_notation", "jazz");
    PMessage nested;
    nested.AddInt32("me_snap", 8);
    settings.ReplaceMessage("kestrova", nested);
    settings.AddData("KVstate", 'PBUF', 0, nullptr);
    return settings;
}

std::vector<uint8> CompressedImage(const PMessage& settings)
{
    PBuffer image;
    EXPECT_EQ(PApplication::WriteSettingsImage(settings, &image), kOK);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

} // namespace

// ---- folders ----

TEST_F(PApplicationTest, FoldersComeFromTheConstructor)
{
    PApplication application(fFolders);
    PString out;
    EXPECT_EQ(application.GetFolder(&out), &out);
    EXPECT_EQ(out, fFolders.publicDocuments);
    EXPECT_EQ(application.DocumentsFolder(), fFolders.documents);
    EXPECT_EQ(application.TempFolder(), fFolders.temp);
    EXPECT_STREQ(application.Name(), "APP");
}

TEST(PApplicationFoldersTest, ChooseTempFolder)
{
    const PString documents("/home/u/Documents");
    const std::string longest(260, 'a');
    const std::string tooLong(261, 'a');
    const struct {
        const char* label;
        const char* platform;
        const char* expected;
    } cases[] = {
        {"none", nullptr, "/home/u/Documents"},
        {"empty", "", "/home/u/Documents"},
        {"trailing slash", "/tmp/", "/tmp"},
        {"no trailing slash", "/var/tmp", "/var/tmp"},
        {"only one separator goes", "/tmp//", "/tmp/"},
        {"trailing backslash", "C:\\Temp\\", "C:\\Temp"},
        {"the root", "/", "/home/u/Documents"},
        {"260 characters", longest.c_str(), longest.c_str()},
        {"261 characters", tooLong.c_str(), "/home/u/Documents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_STREQ(ChooseTempFolder(c.platform, documents).String(), c.expected);
    }
}

// ---- the settings file ----

TEST_F(PApplicationTest, SavedSettingsBeginWithTheTagAndLoadBack)
{
    const std::string path = SettingsPath();
    {
        PApplication application(fFolders);
        EXPECT_EQ(application.LoadSettings(path.c_str()), kFailed); // no file yet
        EXPECT_STREQ(application.SettingsPath().String(), path.c_str());
        *application.Settings() = SampleSettings();
        EXPECT_EQ(application.SaveSettings(true), kOK); // creates the folders too
    }
    const std::vector<uint8> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "tteS");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));

    PApplication reader(fFolders);
    ASSERT_EQ(reader.LoadSettings(path.c_str()), kOK);
    EXPECT_TRUE(reader.Settings()->HasSameContent(SampleSettings()));
}

// Another process saving at the same moment has its own temporary file beside the settings
// (a name it chose, here the one a fixed name would take), and another name of the old file
// (a hard link, a backup) keeps the old bytes: the save never writes into either, and leaves
// no file of its own behind.
TEST_F(PApplicationTest, SavingNeverWritesIntoAnotherFileBesideTheSettings)
{
    const std::string path = SettingsPath();
    const char old[] = "old settings";
    WriteBytes(path, old, sizeof old);
    const std::string backup = fFolder + "/backup";
    std::filesystem::create_hard_link(path, backup);
    const std::string other = fFolder + "/other";
    WriteBytes(other, "another process's save", 22);
    std::filesystem::create_symlink(other, path + ".new");
    {
        PApplication application(fFolders);
        application.LoadSettings(path.c_str()); // the old bytes do not read: kept settings
        *application.Settings() = SampleSettings();
        ASSERT_EQ(application.SaveSettings(true), kOK);
    }
    EXPECT_EQ(ReadBytes(other).size(), 22u);
    EXPECT_EQ(ReadBytes(backup).size(), sizeof old);
    PApplication reader(fFolders);
    ASSERT_EQ(reader.LoadSettings(path.c_str()), kOK);
    EXPECT_TRUE(reader.Settings()->HasSameContent(SampleSettings()));
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings", "settings.new"}));
}

TEST_F(PApplicationTest, PlainFlattenedFileLoads)
{
    const std::string path = fFolder + "/plain";
    const std::vector<uint8> image = Flattened(SampleSettings());
    WriteBytes(path, image.data(), image.size());
    PApplication application(fFolders);
    ASSERT_EQ(application.LoadSettings(path.c_str()), kOK);
    EXPECT_TRUE(application.Settings()->HasSameContent(SampleSettings()));
}

TEST_F(PApplicationTest, SamePathIsReadOnceAnotherPathAgain)
{
    const std::string first = fFolder + "/first";
    const std::string second = fFolder + "/second";
    const std::vector<uint8> image = CompressedImage(SampleSettings());
    WriteBytes(first, image.data(), image.size());
    PMessage other;
    other.AddInt32("other", 1);
    const std::vector<uint8> otherImage = CompressedImage(other);
    WriteBytes(second, otherImage.data(), otherImage.size());

    PApplication application(fFolders);
    ASSERT_EQ(application.LoadSettings(first.c_str()), kOK);
    WriteBytes(first, "garbage", 7); // not read again
    EXPECT_EQ(application.LoadSettings(first.c_str()), kOK);
    EXPECT_TRUE(application.Settings()->HasSameContent(SampleSettings()));
    ASSERT_EQ(application.LoadSettings(second.c_str()), kOK);
    EXPECT_EQ(application.Settings()->GetInt32("other"), 1);
}

TEST_F(PApplicationTest, FailedLoadIsNeverReportedAsSuccess)
{
    const std::string path = fFolder + "/late";
    PApplication application(fFolders);
    application.Settings()->AddInt32("kept", 4);
    EXPECT_EQ(application.LoadSettings(path.c_str()), kFailed);
    EXPECT_EQ(application.LoadSettings(path.c_str()), kFailed); // the same path, still failing
    EXPECT_EQ(application.Settings()->GetInt32("kept"), 4);
    EXPECT_EQ(application.LoadSettings(nullptr), kFailed);
    EXPECT_EQ(application.LoadSettings(""), kFailed);
    EXPECT_STREQ(application.SettingsPath().String(), path.c_str());

    const std::vector<uint8> image = CompressedImage(SampleSettings());
    WriteBytes(path, image.data(), image.size());
    EXPECT_EQ(application.LoadSettings(path.c_str()), kOK); // now it is read
    EXPECT_TRUE(application.Settings()->HasSameContent(SampleSettings()));
}

TEST_F(PApplicationTest, BadFilesFailAndLeaveTheSettings)
{
    const std::vector<uint8> good = CompressedImage(SampleSettings());
    std::vector<uint8> hugeRaw = good;
    hugeRaw[7] = 0x7F; // raw size beyond any expansion
    std::vector<uint8> badStream = good;
    badStream[14] ^= 0xFF;
    std::vector<uint8> notMessage; // a valid image of bytes that are no message
    {
        PBuffer raw;
        raw.AddData("not a message at all", 20);
        PBuffer packed;
        ASSERT_EQ(raw.CompressTo(packed, 'Sett'), kOK);
        notMessage.assign(packed.Data(), packed.Data() + packed.Position());
    }
    std::vector<uint8> emptyImage;
    {
        PBuffer raw;
        PBuffer packed;
        ASSERT_EQ(raw.CompressTo(packed, 'Sett'), kOK);
        emptyImage.assign(packed.Data(), packed.Data() + packed.Position());
    }
    const struct {
        const char* label;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty file", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"the tag alone", {'t', 't', 'e', 'S'}},
        {"negative sizes", {'t', 't', 'e', 'S', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"raw size too large", hugeRaw},
        {"damaged stream", badStream},
        {"image of no message", notMessage},
        {"image of nothing", emptyImage},
    };
    PApplication application(fFolders);
    *application.Settings() = SampleSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = fFolder + "/bad-" + std::to_string(&c - cases);
        WriteBytes(path, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(application.LoadSettings(path.c_str()), kFailed);
        EXPECT_TRUE(application.Settings()->HasSameContent(SampleSettings()));
    }
    EXPECT_EQ(application.LoadSettings((fFolder + "/no-such-file").c_str()), kFailed);
    EXPECT_EQ(application.LoadSettings(fFolder.c_str()), kFailed); // a folder
}

TEST(PApplicationSettingsImageTest, EveryTruncationFailsAndLeavesTheTarget)
{
    const PMessage settings = SampleSettings();
    const std::vector<uint8> images[] = {CompressedImage(settings), Flattened(settings)};
    for (const std::vector<uint8>& image : images) {
        PMessage target;
        ASSERT_EQ(PApplication::ReadSettingsImage(image.data(), uint32(image.size()), &target),
                  kOK);
        EXPECT_TRUE(target.HasSameContent(settings));
        for (size_t length = 0; length < image.size(); length++) {
            SCOPED_TRACE(length);
            PMessage untouched('KEEP');
            untouched.AddInt32("mine", 1);
            const std::vector<uint8> cut(image.begin(), image.begin() + ptrdiff_t(length));
            const uint8 none = 0;
            EXPECT_EQ(PApplication::ReadSettingsImage(length > 0 ? cut.data() : &none,
                                                      uint32(length), &untouched),
                      kFailed);
            EXPECT_EQ(untouched.What(), uint32('KEEP'));
            EXPECT_EQ(untouched.GetInt32("mine"), 1);
            EXPECT_EQ(untouched.CountFields(), 1);
        }
    }
    EXPECT_EQ(PApplication::ReadSettingsImage(nullptr, 4, nullptr), kFailed);
}

TEST_F(PApplicationTest, UnwritableFileShowsTheBoxAndKeepsTheSettings)
{
    RecordingMessageBoxReporter reporter;
    ScopedMessageBoxReporter useReporter(&reporter);
    const std::string blocker = fFolder + "/file";
    WriteBytes(blocker, "x", 1);
    const std::string path = blocker + "/settings"; // a folder that cannot be made
    {
        PApplication application(fFolders);
        application.LoadSettings(path.c_str());
        application.Settings()->AddInt32("kept", 1);
        EXPECT_EQ(application.SaveSettings(false), kFailed);
        EXPECT_EQ(application.Settings()->GetInt32("kept"), 1);
        ASSERT_EQ(reporter.Count(), 1);
        const RecordingMessageBoxReporter::Entry entry = reporter.Entries()[0];
        EXPECT_STREQ(entry.caption.String(), "File Write Error");
        EXPECT_EQ(entry.text, PString::Format("Cannot save settings file into\n%s", path.c_str()));
        EXPECT_EQ(entry.icon, MessageBoxIcon::kWarning);
        reporter.Clear();
    }
    EXPECT_EQ(reporter.Count(), 1); // the destructor's save failed the same way
    EXPECT_EQ(ReadBytes(blocker).size(), 1u);
}

TEST_F(PApplicationTest, DestructorSavesOnlyWithoutAFinalSave)
{
    const std::string path = SettingsPath();
    {
        PApplication application(fFolders);
        application.LoadSettings(path.c_str());
        application.Settings()->AddInt32("at_teardown", 1);
    }
    PApplication reader(fFolders);
    ASSERT_EQ(reader.LoadSettings(path.c_str()), kOK);
    EXPECT_EQ(reader.Settings()->GetInt32("at_teardown"), 1);
    EXPECT_EQ(reader.SaveSettings(false), kOK); // not final: the destructor saves again
    EXPECT_FALSE(reader.SettingsSaved());

    {
        PApplication application(fFolders);
        application.LoadSettings(path.c_str());
        EXPECT_EQ(application.SaveSettings(true), kOK);
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(std::filesystem::exists(path)); // a final save is not repeated
}

TEST_F(PApplicationTest, NoSettingsPathWritesNothingAndShowsNothing)
{
    RecordingMessageBoxReporter reporter;
    ScopedMessageBoxReporter useReporter(&reporter);
    {
        PApplication application(fFolders);
        EXPECT_EQ(application.SaveSettings(false), kFailed);
    }
    EXPECT_EQ(reporter.Count(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(fFolder));
}

// ---- deferred calls ----

TEST_F(PApplicationTest, CallDueLaterIsSkippedWhileLaterCallsRun)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::vector<std::string> journal;
    PApplication application(fFolders);
    application.QueueDeferredCall([&] { journal.push_back("later"); }, PSystemTime() + 1000000);
    application.QueueDeferredCall([&] { journal.push_back("now"); });
    application.QueueDeferredCall(
        [](uint32 argument, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(argument));
        },
        7, &journal);
    application.RunDueCalls();
    EXPECT_EQ(journal, (std::vector<std::string>{"now", "7"}));
    EXPECT_EQ(application.CountDeferredCalls(), 1);

    clock.Advance(999999);
    application.RunDueCalls();
    EXPECT_EQ(journal.size(), 2u);
    clock.Advance(1);
    application.RunDueCalls();
    EXPECT_EQ(journal.back(), "later");
    EXPECT_EQ(application.CountDeferredCalls(), 0);
}

TEST_F(PApplicationTest, CallsAddedDuringTheWalkAreReached)
{
    std::vector<int32> journal;
    PApplication application(fFolders);
    application.QueueDeferredCall([&] {
        journal.push_back(1);
        application.QueueDeferredCall([&] { journal.push_back(3); });
    });
    application.QueueDeferredCall([&] { journal.push_back(2); });
    application.RunDueCalls();
    EXPECT_EQ(journal, (std::vector<int32>{1, 2, 3}));
}

TEST_F(PApplicationTest, OnTheApplicationThreadACallRunsAtOnce)
{
    PApplication application(fFolders);
    application.Run();
    EXPECT_EQ(application.ApplicationThread(), CurrentThreadID());
    bool ran = false;
    application.PostDeferredCall([&] { ran = true; });
    EXPECT_TRUE(ran);
    application.Quit();
}

TEST_F(PApplicationTest, FromAnotherThreadTheLooperRunsTheCall)
{
    PApplication application(fFolders);
    application.Run();
    PSemaphore done;
    std::atomic<uint32> ranOn{0};
    std::thread other(
        [&] { application.QueueDeferredCall([&] { ranOn = CurrentThreadID(); }, 0, &done); });
    other.join();
    done.Acquire();
    EXPECT_EQ(ranOn.load(), application.ThreadID()); // the looper thread, woken by 2024

    PSemaphore posted;
    std::thread poster([&] { application.PostDeferredCall([&] { posted.Release(); }); });
    poster.join();
    posted.Acquire();
    application.Quit();
}

namespace {

struct WakeRecord {
    std::atomic<int32> count{0};
    std::atomic<uintptr_t> window{0};
    std::atomic<uint32> message{0};
    std::atomic<PApplication*> application{nullptr};
};
WakeRecord sWakes;

void RecordWake(uintptr_t window, uint32 message, PApplication* application)
{
    sWakes.window = window;
    sWakes.message = message;
    sWakes.application = application;
    sWakes.count++;
}

} // namespace

TEST_F(PApplicationTest, WithAWindowTheWindowLayerIsWoken)
{
    sWakes.count = 0;
    SetDeferredCallWake(RecordWake);
    PApplication application(fFolders);
    application.SetWindowHandle(0x1234);
    int32 runs = 0;
    std::thread other([&] { application.PostDeferredCall([&] { runs++; }); });
    other.join();
    EXPECT_EQ(sWakes.count.load(), 1);
    EXPECT_EQ(sWakes.window.load(), uintptr_t(0x1234));
    EXPECT_EQ(sWakes.message.load(), 2024u);
    EXPECT_EQ(sWakes.application.load(), &application);
    EXPECT_EQ(runs, 0);
    application.RunDueCalls(); // what the window does on 2024
    EXPECT_EQ(runs, 1);
    SetDeferredCallWake(nullptr);
}

TEST_F(PApplicationTest, TeardownDropsQueuedCallsAndReleasesTheirWaiters)
{
    PSemaphore done;
    bool ran = false;
    {
        PApplication application(fFolders);
        application.QueueDeferredCall([&] { ran = true; }, 0, &done);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(done.TryAcquire());
}

TEST_F(PApplicationTest, NothingRunsWhileQuitting)
{
    PSemaphore done;
    bool ran = false;
    {
        PApplication application(fFolders);
        application.Run();
        application.Quit();
        application.QueueDeferredCall([&] { ran = true; }, 0, &done);
        application.RunDueCalls();
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(done.TryAcquire());
}

TEST_F(PApplicationTest, DestructorQuitsALooperStillRunning)
{
    PApplication* application = new PApplication(fFolders);
    application->Run();
    delete application; // the looper's debug check would object
}

// ---- the message pump ----

namespace {

class FakePump : public MessagePump {
public:
    explicit FakePump(std::vector<PumpedMessage> pending) : fPending(std::move(pending)) {}
    bool TakeMessage(PumpedMessage* kind) override
    {
        if (fNext >= fPending.size())
            return false;
        *kind = fPending[fNext++];
        return true;
    }
    void DispatchMessage() override { fDispatched.push_back(fNext - 1); }

    std::vector<PumpedMessage> fPending;
    size_t fNext = 0;
    std::vector<size_t> fDispatched; // indexes of the dispatched messages
};

} // namespace

TEST(PumpMessagesTest, FiltersAndLimits)
{
    using K = PumpedMessage;
    const struct {
        const char* label;
        std::vector<K> pending;
        std::vector<size_t> dispatched;
        size_t left;
    } cases[] = {
        {"nothing pending", {}, {}, 0},
        {"25 keys: 20 now, 5 left",
         std::vector<K>(25, K::kOther),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         5},
        {"mouse moves are dropped", {K::kMouseMove, K::kOther, K::kMouseMove}, {1}, 0},
        {"a click drops itself and the rest",
         {K::kOther, K::kOther, K::kButtonDown, K::kOther, K::kOther},
         {0, 1},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePump pump(c.pending);
        MessagePump* previous = SetMessagePump(&pump);
        EXPECT_EQ(PumpMessages(), int32(c.dispatched.size()));
        SetMessagePump(previous);
        EXPECT_EQ(pump.fDispatched, c.dispatched);
        EXPECT_EQ(pump.fPending.size() - pump.fNext, c.left);
    }
    EXPECT_EQ(PumpMessages(), 0); // no pump registered
}
