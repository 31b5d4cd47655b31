// Drops onto the phrase editor: the dropped path goes to the owner's callback, and without
// one the window hears 'DrpM' once. The window's looper runs here, so this file also runs
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "PhraseEditorTestSupport.h"
#include "TestPlatformWindow.h"
#include "framework/PMessage.h"

namespace {

PMessage DropOf(const char* path)
{
    PMessage drop('_DRP');
    if (path != nullptr)
        drop.AddString("file", path);
    const PPoint at{10, 10};
    drop.AddData("drop_point", 'BPNT', sizeof at, &at);
    return drop;
}

class PhraseEditorDropsTest : public PhraseEditorTest {};

TEST_F(PhraseEditorDropsTest, TheCallbackGetsTheDroppedPath)
{
    auto editor = MakeMainEditor();
    EXPECT_TRUE(editor->AcceptsDropType('_DRP'));
    std::vector<std::optional<std::string>> paths;
    editor->SetFileDroppedCallback([&](const char* path) {
        paths.push_back(path != nullptr ? std::optional<std::string>(path) : std::nullopt);
    });
    PMessage withFile = DropOf("/tmp/phrase one.mid");
    PMessage withoutFile = DropOf(nullptr);
    editor->MessageReceived(PPoint{10, 10}, &withFile);
    editor->MessageReceived(PPoint{10, 10}, &withoutFile);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], std::optional<std::string>("/tmp/phrase one.mid"));
    EXPECT_EQ(paths[1], std::nullopt);

    // Other messages go to the message handler as for any element.
    int32 others = 0;
    editor->SetMessageHandler([&](UIElement*, PMessage* message) { others += message->What() == 'xxxx'; });
    PMessage other('xxxx');
    editor->MessageReceived(PPoint{10, 10}, &other);
    EXPECT_EQ(others, 1);
    EXPECT_EQ(paths.size(), 2u);
}

std::atomic<int32> sNotices{0};

bool CountNotice(void*, PMessage*)
{
    sNotices++;
    return true;
}

TEST_F(PhraseEditorDropsTest, WithoutACallbackTheWindowHearsOneNotice)
{
    sNotices = 0;
    TestWindowPtr window(new TestPlatformWindow(200, 100));
    window->AddHandler('DrpM', &CountNotice, nullptr);
    window->Run();
    auto editor = MakeMainEditor();
    TestEditorObject owner;
    owner.window = window.get();
    editor->SetOwnerEditor(&owner);
    PMessage drop = DropOf("/tmp/x.mid");
    editor->MessageReceived(PPoint{10, 10}, &drop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sNotices.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A second notice would come right behind the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sNotices.load(), 1);
    window.reset();
}

} // namespace
