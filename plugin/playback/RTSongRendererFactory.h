// RTSongRendererFactory.h — makes the document's song renderers: the host-synchronised one
// (which borrows its song and is the host process step's clock) and the previews (which own
// the song they play). The unit owns one per instance and hands it to its document.
#pragma once

#include "plugin/playback/ContextSongRenderer.h"

class RTSongRendererFactory final : public ContextRendererFactory {
public:
    // `startWorkers` false: nothing fills a renderer's windows unless somebody calls its
    // PrepareWindow (tests drive them between blocks).
    explicit RTSongRendererFactory(bool startWorkers = true) : fStartWorkers(startWorkers) {}

    // Editing thread.
    ContextSongRenderer* CreateRenderer(Song* song, bool preview) override;
    // What every preview made from now on calls when it stops or finishes (on the editing
    // thread for a stop, on the holder's helper thread for its end); null: nothing.
    void SetPreviewStopCall(void (*call)(void* user), void* user)
    {
        fPreviewStop = call;
        fPreviewStopUser = user;
    }

private:
    bool fStartWorkers;
    void (*fPreviewStop)(void* user) = nullptr;
    void* fPreviewStopUser = nullptr;
};
