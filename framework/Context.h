// Context.h — a named node in a tree of objects that keep persistent settings.
//
// Each context holds a settings message; a child's settings live inside its parent's active
// settings as a nested message under the child's name, so a whole tree persists as one
// message. A root may work on a message that belongs to someone else (the application
// settings) through the settings override. Contexts also receive commands and data-item
// notices through HandleMessage, which subclasses override.
//
// Settings flow in at construction (the nested message of the context's name in the parent)
// and flow back out at destruction and at every StoreSettings. Contexts take no lock: they
// are used on the thread that builds the editor and on the window's looper thread.
#pragma once

#include <atomic>
#include <functional>

#include "framework/Object.h"
#include "framework/PMessage.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class PBuffer;
class PLooper;

class Context : public Object {
public:
    using MessageCallback = std::function<bool(Context* context, PMessage* message)>;

    static constexpr int32 kDefaultOrder = 50;
    static constexpr int32 kLowestReleasedOrder = 10; // parents release children from here up
    static constexpr const char* kSavedStateName = "KVstate";
    static constexpr const char* kSharedSuffix = "_shared";

    // Joins the parent, when there is one, and starts from a copy of the nested message of
    // this context's name in the parent's active settings (empty without one). A null name
    // is the empty name. The reference count starts at 1, owned by the creator.
    explicit Context(Context* parent = nullptr, const char* name = nullptr);

    // Virtual functions keep this order (the first three are Object's).
    // Quits the looper, releases the children (each writes its settings into this context's),
    // then writes this context's active settings into the parent and leaves it. A subclass
    // whose commands run on a looper calls QuitLooper in its own destructor, so that no
    // command reaches it half destroyed.
    ~Context() override;
    // Writes the settings of the whole subtree: the children first, then this context's
    // members into its active settings, then those settings nested into the parent's; a root
    // copies them into `target` when that is given and is not its active settings itself.
    virtual void StoreSettings(PMessage* target);
    virtual void BeforeStoreSettings(); // called by StoreSettings before the members
    // The message operation: the message callback's answer when one is set, else false.
    virtual bool HandleMessage(PMessage* message);

    // The tree.
    void AddChild(Context* child); // sorted by descending order, stable
    // Takes the children off, last first; each releases its own children and is released
    // when its order value is above 9. One of a lower order stays alive for its owner and
    // becomes a root, so that it never writes into a parent that may be gone.
    void ReleaseChildren();
    void Release(); // any thread; destroys at 0
    Context* Parent() const { return fParent; }
    int32 CountChildren() const { return fChildren.Count(); }
    Context* ChildAt(int32 index) const { return fChildren.ItemAt(index); }
    int32 ReferenceCount() const { return fReferenceCount.load(); }
    int32 Order() const { return fOrder; }
    void SetOrder(int32 order) { fOrder = order; } // before joining a parent
    const PString& Name() const { return fName; }

    // Settings. The active settings are the override while it is on and set, else the
    // context's own message.
    PMessage* ActiveSettings();
    PMessage* OwnSettings() { return &fSettings; }
    void SetSettingsOverride(PMessage* settings); // borrowed; must outlive its use
    void UseSettingsOverride(bool use);
    bool UsesSettingsOverride() const { return fUseOverride && fOverride != nullptr; }
    // The nested message "<name>_shared" in the parent's active settings, shared by every
    // context of the same name under that parent. Load leaves `out` as it is when there is
    // none; Store replaces it with a copy of `message` (null does nothing). Both need a parent.
    void LoadSharedSettings(PMessage* out);
    void StoreSharedSettings(const PMessage* message);
    // 0 with a copy of the first 'PBUF' field "KVstate" of the active settings in `out`
    // (ready to be read; empty for an empty field), or -1 with `out` untouched.
    int32 FindSavedState(PBuffer* out);

    // Commands. With a looper the command is posted there (true); without one HandleMessage
    // runs at once and its answer is returned.
    bool PostCommand(uint32 what);
    PLooper* Looper() const { return fLooper; }
    // The context owns the looper from here on: it quits it when it goes.
    void SetLooper(PLooper* looper);
    void QuitLooper(); // waits out a command in progress; the looper is gone afterwards
    void SetMessageCallback(MessageCallback callback) { fCallback = std::move(callback); }
    void* OwnerData() const { return fOwnerData; }
    void SetOwnerData(void* data) { fOwnerData = data; }

private:
    void WriteIntoParent();
    void DetachFromParent() { fParent = nullptr; }

    std::atomic<int32> fReferenceCount{1};
    Context* fParent = nullptr; // borrowed; the parent outlives its children
    PMessage fSettings;
    PMessage* fOverride = nullptr; // borrowed
    bool fUseOverride = false;
    int32 fOrder = kDefaultOrder;
    PString fName;
    PLooper* fLooper = nullptr; // owned; quit at destruction
    TList<Context*> fChildren;  // each leaves in its destructor
    MessageCallback fCallback;
    void* fOwnerData = nullptr;
};
