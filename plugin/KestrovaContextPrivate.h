// KestrovaContextPrivate.h — what the document context's source files share.
#pragma once

#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"

// The window lock for a scope; without views there is nothing to lock and it counts as held.
class KestrovaContext::WindowLock {
public:
    explicit WindowLock(KestrovaContextViews* views)
        : fViews(views), fHeld(views == nullptr || views->LockWindow())
    {
    }
    ~WindowLock()
    {
        if (fViews != nullptr && fHeld)
            fViews->UnlockWindow();
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;
    bool IsHeld() const { return fHeld; }
    // The views to call while held; null otherwise (or without views).
    KestrovaContextViews* Views() const { return fHeld ? fViews : nullptr; }

private:
    KestrovaContextViews* fViews;
    bool fHeld;
};
