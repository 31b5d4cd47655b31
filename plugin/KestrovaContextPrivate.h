// KestrovaContextPrivate.h — what the document context's source files share.
#pragma once

#include "framework/DebugCheck.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"

// On entry to an operation of the document: the caller must own it (the window lock's holder
// while a window shows it). Compiled away in builds without checks.
#define CHECK_DOCUMENT_OWNER()                                                                     \
    DEBUG_CHECK(                                                                                   \
        IsOwnedByCurrentThread(),                                                                  \
        "the document was entered by a thread that does not own it (window lock not held)")

class InstrumentDef;

// Whether an operation works on the selected notes only: it does when any note is selected.
inline bool HasSelectedNotes(const PhraseNoteList& notes)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree() && event.IsSelected())
            return true;
    }
    return false;
}

// A song of one part, line and track over `instance`, which the song's track takes over,
// with `chords` laid over the part; null when none could be made (the instance is freed).
Song* MakeInstanceSong(std::unique_ptr<PhraseInstance> instance, float tempo, const Scale& scale,
                       ChordProgression& chords, InstrumentDef* instrument);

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
