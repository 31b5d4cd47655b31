// The document's owner: who may enter its operations, and the check on entry that stops a
// thread that does not own it (builds with checks), so that a road into the document that
// goes around the window lock fails the tests that walk it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/PBuffer.h"
#include "plugin/KestrovaContext.h"

namespace {

bool Answer(void* user)
{
    return static_cast<std::atomic<bool>*>(user)->load();
}

bool OnAnotherThread(const KestrovaContext& context)
{
    bool owned = true;
    std::thread other([&] { owned = context.IsOwnedByCurrentThread(); });
    other.join();
    return owned;
}

} // namespace

TEST(DocumentOwnerTest, TheMakerOwnsTheDocumentUntilAnOwnerTestSaysWho)
{
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    EXPECT_TRUE(context->IsOwnedByCurrentThread());
    EXPECT_FALSE(OnAnotherThread(*context));

    // The editor's test (the window lock's holder, say): its answer alone counts, on any
    // thread, the maker's too.
    std::atomic<bool> held{false};
    context->SetOwnerTest(Answer, &held);
    EXPECT_FALSE(context->IsOwnedByCurrentThread());
    held = true;
    EXPECT_TRUE(context->IsOwnedByCurrentThread());
    EXPECT_TRUE(OnAnotherThread(*context));

    context->SetOwnerTest(nullptr, nullptr); // back to the maker
    EXPECT_TRUE(context->IsOwnedByCurrentThread());
    EXPECT_FALSE(OnAnotherThread(*context));
    context->Release();
}

#ifndef NDEBUG
TEST(DocumentOwnerDeathTest, AnOperationEnteredByAThreadThatDoesNotOwnTheDocumentStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        void (*enter)(KestrovaContext& context);
    } cases[] = {
        {"an operation's start", [](KestrovaContext& c) { c.BeginOperation(1); }},
        {"an operation's finish", [](KestrovaContext& c) { c.FinishOperation(); }},
        {"a commit", [](KestrovaContext& c) { c.CommitToHistory(); }},
        {"the host song", [](KestrovaContext& c) { c.PrepareHostSong(); }},
        {"the pulse", [](KestrovaContext& c) { c.Pulse(); }},
        {"a state read",
         [](KestrovaContext& c) {
             PBuffer buffer;
             c.SaveState(&buffer);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
        std::atomic<bool> held{false};
        context->SetOwnerTest(Answer, &held);
        EXPECT_DEATH(c.enter(*context), "does not own it");
        held = true;
        c.enter(*context); // the owner goes through
        context->Release();
    }
}
#endif
