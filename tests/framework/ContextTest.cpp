// The context tree: settings pulled from the parent at construction and pushed back at
// destruction and StoreSettings, the settings override, shared settings, the saved-state
// blob, commands, and the order in which children are kept and released.
#include "framework/Context.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/PBuffer.h"
#include "framework/PLooper.h"
#include "framework/PMessage.h"
#include "framework/PSemaphore.h"

namespace {

// Records its destruction in a journal the test owns.
class TrackedContext : public Context {
public:
    TrackedContext(Context* parent, const char* name, std::vector<std::string>* journal)
        : Context(parent, name), fJournal(journal)
    {
    }
    ~TrackedContext() override { fJournal->push_back(Name().String()); }

private:
    std::vector<std::string>* fJournal;
};

// A context with one registered member, loaded after registration as subclasses do.
class OptionsContext : public Context {
public:
    OptionsContext(Context* parent, const char* name) : Context(parent, name)
    {
        const int32 snapDefault = 4;
        fSnap = snapDefault;
        AddMemberVariable('LONG', &fSnap, 4, "me_snap", &snapDefault);
        LoadMembers(ActiveSettings());
    }
    int32 fSnap;
};

PMessage NestedIn(Context& context, const char* name)
{
    PMessage nested;
    context.ActiveSettings()->FindMessage(name, &nested);
    return nested;
}

} // namespace

TEST(ContextTest, RootWithoutNameOrParent)
{
    Context* root = new Context();
    EXPECT_TRUE(root->Name().IsEmpty());
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(root->ActiveSettings()->CountFields(), 0);
    EXPECT_EQ(root->Order(), 50);
    EXPECT_EQ(root->ReferenceCount(), 1);
    EXPECT_FALSE(root->PostCommand('cmd ')); // no looper, no callback
    root->Release();                         // the leak check sees it gone
}

TEST(ContextTest, ChildStartsWithItsNestedSettings)
{
    Context root(nullptr, "app");
    PMessage nested;
    nested.AddInt32("me_snap", 16);
    root.OwnSettings()->ReplaceMessage("kestrova", nested);

    OptionsContext* child = new OptionsContext(&root, "kestrova");
    EXPECT_EQ(child->Parent(), &root);
    EXPECT_EQ(child->OwnSettings()->GetInt32("me_snap"), 16);
    EXPECT_EQ(child->fSnap, 16);

    OptionsContext* stranger = new OptionsContext(&root, "other");
    EXPECT_EQ(stranger->OwnSettings()->CountFields(), 0);
    EXPECT_EQ(stranger->fSnap, 4);
    EXPECT_EQ(root.CountChildren(), 2);
}

TEST(ContextTest, DestroyingAParentReleasesChildrenLastAddedFirst)
{
    std::vector<std::string> journal;
    Context* root = new TrackedContext(nullptr, "root", &journal);
    Context* first = new TrackedContext(root, "first", &journal);
    new TrackedContext(root, "second", &journal);
    new TrackedContext(first, "grandchild", &journal);
    first->OwnSettings()->AddInt32("mine", 1);

    PMessage application;
    root->SetSettingsOverride(&application);
    root->UseSettingsOverride(true);
    root->ReleaseChildren();
    const std::vector<std::string> expected = {"second", "grandchild", "first"};
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(root->CountChildren(), 0);

    // Each child's settings ended up nested in its parent's active settings.
    const PMessage firstSettings = NestedIn(*root, "first");
    EXPECT_EQ(firstSettings.GetInt32("mine"), 1);
    PMessage grandchild;
    EXPECT_EQ(firstSettings.FindMessage("grandchild", &grandchild), 0);
    EXPECT_EQ(application.IndexOf("second", 'MSGG'), 0); // written in release order
    EXPECT_EQ(application.IndexOf("first", 'MSGG'), 1);
    root->Release();
    EXPECT_EQ(journal.back(), "root");
}

TEST(ContextTest, DestructorWritesSettingsAndLeavesTheParent)
{
    Context root(nullptr, "app");
    Context* child = new Context(&root, "kestrova");
    child->OwnSettings()->AddString("apply_as", "chords");
    child->Release();
    EXPECT_EQ(root.CountChildren(), 0);
    EXPECT_STREQ(NestedIn(root, "kestrova").FindString("apply_as"), "chords");
}

TEST(ContextTest, ChildrenAreSortedByDescendingOrderStably)
{
    Context root(nullptr, "root");
    Context* a = new Context(nullptr, "a");
    Context* b = new Context(nullptr, "b");
    Context* c = new Context(nullptr, "c");
    c->SetOrder(70);
    root.AddChild(a);
    root.AddChild(b);
    root.AddChild(c);
    ASSERT_EQ(root.CountChildren(), 3);
    EXPECT_EQ(root.ChildAt(0), c);
    EXPECT_EQ(root.ChildAt(1), a); // equal values keep their order of arrival
    EXPECT_EQ(root.ChildAt(2), b);
}

TEST(ContextTest, LowOrderChildrenStayAliveAsRoots)
{
    std::vector<std::string> journal;
    Context* root = new Context(nullptr, "root");
    Context* kept = new TrackedContext(nullptr, "kept", &journal);
    kept->SetOrder(9);
    root->AddChild(kept);
    new TrackedContext(root, "released", &journal);
    root->Release();
    const std::vector<std::string> expected = {"released"};
    EXPECT_EQ(journal, expected);
    // Its owner releases it; it no longer writes into the parent that is gone.
    EXPECT_EQ(kept->Parent(), nullptr);
    kept->Release();
    EXPECT_EQ(journal.back(), "kept");
}

TEST(ContextTest, StoreSettingsWritesTheWholeSubtree)
{
    Context root(nullptr, "app");
    OptionsContext* child = new OptionsContext(&root, "kestrova");
    OptionsContext* grandchild = new OptionsContext(child, "midi");
    child->fSnap = 8;
    grandchild->fSnap = 2;

    PMessage target;
    target.AddInt32("stale", 1);
    root.StoreSettings(&target);
    EXPECT_EQ(target.IndexOf("stale", 'LONG'), -1); // the target became a copy
    PMessage kestrova;
    ASSERT_EQ(target.FindMessage("kestrova", &kestrova), 0);
    EXPECT_EQ(kestrova.GetInt32("me_snap"), 8);
    PMessage midi;
    ASSERT_EQ(kestrova.FindMessage("midi", &midi), 0);
    EXPECT_EQ(midi.GetInt32("me_snap"), 2);
}

TEST(ContextTest, StoreSettingsIntoItsOwnActiveSettingsCopiesNothing)
{
    PMessage application;
    application.AddInt32("theme", 3);
    Context root(nullptr, "plugin");
    root.SetSettingsOverride(&application);
    root.UseSettingsOverride(true);
    new Context(&root, "child");
    root.StoreSettings(&application);
    EXPECT_EQ(application.GetInt32("theme"), 3);
    EXPECT_EQ(application.IndexOf("child", 'MSGG'), 1);
    EXPECT_EQ(root.OwnSettings()->CountFields(), 0);

    // Switched off, the context works on its own message again.
    root.UseSettingsOverride(false);
    EXPECT_EQ(root.ActiveSettings(), root.OwnSettings());
}

TEST(ContextTest, SharedSettings)
{
    Context root(nullptr, "app");
    Context* first = new Context(&root, "recent");
    Context* second = new Context(&root, "recent");
    PMessage out;
    out.AddInt32("untouched", 1);
    first->LoadSharedSettings(&out);
    EXPECT_EQ(out.GetInt32("untouched"), 1); // none yet: left as it was

    PMessage list;
    list.AddString("item", "Song.mid");
    first->StoreSharedSettings(&list);
    first->StoreSharedSettings(nullptr); // does nothing
    PMessage seen;
    second->LoadSharedSettings(&seen);
    EXPECT_STREQ(seen.FindString("item"), "Song.mid");
    EXPECT_EQ(root.OwnSettings()->IndexOf("recent_shared", 'MSGG'), 0);
}

TEST(ContextTest, FindSavedState)
{
    Context root(nullptr, "kestrova");
    PBuffer out;
    out.AddInt32(5);
    const int32 sizeBefore = out.Size();
    EXPECT_EQ(root.FindSavedState(&out), -1);
    EXPECT_EQ(out.Size(), sizeBefore); // untouched

    root.OwnSettings()->AddData("KVstate", 'PBUF', 0, nullptr);
    EXPECT_EQ(root.FindSavedState(&out), 0);
    EXPECT_EQ(out.Size(), 0);

    PMessage* settings = root.OwnSettings();
    settings->RemoveName("KVstate");
    const uint8 state[6] = {1, 2, 3, 4, 5, 6};
    settings->AddData("KVstate", 'PBUF', sizeof(state), state);
    ASSERT_EQ(root.FindSavedState(&out), 0);
    ASSERT_EQ(out.Size(), 6);
    EXPECT_EQ(out.Position(), 0);
    EXPECT_EQ(out.ReadUInt8(), 1);
    EXPECT_EQ(out.Data()[5], 6);
}

TEST(ContextTest, CommandsGoToTheMessageOperation)
{
    Context context(nullptr, "midiimporter");
    uint32 seen = 0;
    context.SetMessageCallback([&seen](Context* target, PMessage* message) {
        seen = message->What();
        return true;
    });
    EXPECT_TRUE(context.PostCommand('open'));
    EXPECT_EQ(seen, uint32('open'));
}

TEST(ContextTest, CommandsThroughALooperRunOnItsThread)
{
    PSemaphore handled;
    uint32 seen = 0;
    Context* context = new Context(nullptr, "looped");
    context->SetMessageCallback([&](Context*, PMessage* message) {
        seen = message->What();
        handled.Release();
        return true;
    });
    PLooper* looper = new PLooper("context looper");
    looper->Run();
    context->SetLooper(looper); // the context quits it when it goes
    EXPECT_TRUE(context->PostCommand('cmd1'));
    handled.Acquire();
    EXPECT_EQ(seen, uint32('cmd1'));
    context->Release();
}
