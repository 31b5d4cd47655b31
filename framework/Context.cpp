// The context tree: construction pulls a context's settings out of its parent, destruction
// and StoreSettings push them back in, children go first.
//
// Delicate points. A nested message is stored under the context's name cut to the 31
// characters a message field name holds, and looked up under the same cut name, or a long
// name would store and never find. A context whose active settings are the very message
// its parent works on does not nest a copy of that message into itself. A child that
// ReleaseChildren leaves alive (an order value of 9 or less) becomes a root, so its own
// destruction later never writes into a parent that may already be gone. Commands through a
// looper reach the context by the looper's target handler, installed here; the looper is
// quit before the rest of the context goes, so no command runs into a half-destroyed one.
#include "framework/Context.h"

#include <cstring>

#include "framework/DebugCheck.h"
#include "framework/PBuffer.h"
#include "framework/PLooper.h"
#include "framework/Status.h"

namespace {

// A field name as PMessage keeps it: at most 31 characters.
struct FieldName {
    char text[PMessage::kMaxNameLength + 1];

    explicit FieldName(const PString& name, const char* suffix = "")
    {
        std::memset(text, 0, sizeof(text));
        PString full = name + suffix;
        std::memcpy(text, full.String(), strnlen(full.String(), PMessage::kMaxNameLength));
    }
};

bool DeliverToContext(Context* target, PMessage* message)
{
    return target->HandleMessage(message);
}

} // namespace

Context::Context(Context* parent, const char* name)
{
    fName = name != nullptr ? name : ""; // an owned copy
    if (parent == nullptr)
        return;
    fParent = parent;
    parent->AddChild(this);
    parent->ActiveSettings()->FindMessage(FieldName(fName).text, &fSettings);
    // Only Context's own members exist at this point (none); a subclass registers its own
    // and loads them again in its constructor.
    LoadMembers(ActiveSettings());
}

Context::~Context()
{
    // The looper goes first: a command it is dispatching to this context finishes before
    // anything here is torn down, and none comes after.
    QuitLooper();
    ReleaseChildren();
    if (fParent != nullptr) {
        WriteIntoParent();
        fParent->fChildren.RemoveItem(this);
        fParent = nullptr;
    }
}

void Context::WriteIntoParent()
{
    PMessage* parentSettings = fParent->ActiveSettings();
    PMessage* settings = ActiveSettings();
    if (settings == parentSettings)
        return; // already the parent's own message
    parentSettings->ReplaceMessage(FieldName(fName).text, *settings);
}

// ---- the tree ----

void Context::AddChild(Context* child)
{
    DEBUG_CHECK(child != nullptr && child != this, "a context cannot adopt null or itself");
    if (child == nullptr || child == this)
        return;
    fChildren.AddItem(child);
    fChildren.StableSort([](const Context* a, const Context* b) { return a->fOrder > b->fOrder; });
}

void Context::ReleaseChildren()
{
    while (!fChildren.IsEmpty()) {
        Context* child = fChildren.DetachItemAt(fChildren.Count() - 1);
        child->ReleaseChildren();
        if (child->fOrder >= kLowestReleasedOrder)
            child->Release(); // its destructor writes into our settings
        else
            child->DetachFromParent(); // stays alive for its owner, as a root
    }
}

void Context::Release()
{
    if (fReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- settings ----

PMessage* Context::ActiveSettings()
{
    return fUseOverride && fOverride != nullptr ? fOverride : &fSettings;
}

void Context::SetSettingsOverride(PMessage* settings)
{
    fOverride = settings;
}

void Context::UseSettingsOverride(bool use)
{
    fUseOverride = use;
}

void Context::StoreSettings(PMessage* target)
{
    for (Context* child : fChildren)
        child->StoreSettings(target);
    BeforeStoreSettings();
    PMessage* settings = ActiveSettings();
    StoreMembers(settings);
    if (fParent != nullptr)
        WriteIntoParent();
    else if (target != nullptr && target != settings)
        *target = *settings;
}

void Context::BeforeStoreSettings() {}

void Context::LoadSharedSettings(PMessage* out)
{
    DEBUG_CHECK(fParent != nullptr, "shared settings live in a parent");
    if (fParent == nullptr || out == nullptr)
        return;
    fParent->ActiveSettings()->FindMessage(FieldName(fName, kSharedSuffix).text, out);
}

void Context::StoreSharedSettings(const PMessage* message)
{
    DEBUG_CHECK(fParent != nullptr, "shared settings live in a parent");
    if (fParent == nullptr || message == nullptr)
        return;
    PMessage* parentSettings = fParent->ActiveSettings();
    if (message == parentSettings)
        return;
    parentSettings->ReplaceMessage(FieldName(fName, kSharedSuffix).text, *message);
}

int32 Context::FindSavedState(PBuffer* out)
{
    const void* data = nullptr;
    uint32 size = 0;
    if (ActiveSettings()->FindData(kSavedStateName, 'PBUF', &data, &size) != kOK)
        return kFailed;
    if (out == nullptr)
        return kOK;
    if (size == 0) {
        out->MakeEmpty();
        return kOK;
    }
    PBuffer view;
    view.SetView(data, int32(size));
    *out = view; // an owning copy, read from position 0
    return kOK;
}

// ---- commands ----

bool Context::HandleMessage(PMessage* message)
{
    if (fCallback)
        return fCallback(this, message);
    return false;
}

bool Context::PostCommand(uint32 what)
{
    if (fLooper != nullptr) {
        SetLooperTargetHandler(DeliverToContext);
        fLooper->PostMessage(what, this);
        return true;
    }
    PMessage command(what);
    return HandleMessage(&command);
}

void Context::QuitLooper()
{
    if (fLooper == nullptr)
        return;
    PLooper* looper = fLooper;
    fLooper = nullptr;
    looper->Quit(); // gone on return, "APP" aside
}

void Context::SetLooper(PLooper* looper)
{
    if (looper != nullptr)
        SetLooperTargetHandler(DeliverToContext);
    fLooper = looper;
}
