#include "plugin/playback/RTSongRendererFactory.h"

#include "plugin/playback/RTSongRenderer.h"

ContextSongRenderer* RTSongRendererFactory::CreateRenderer(Song* song, bool preview)
{
    // A preview takes its song over; the host renderer's song stays with the document,
    // which hands it a new one (RTSongRenderer::SetSong) at every edit.
    auto* renderer = new RTSongRenderer(song, preview, preview, fStartWorkers);
    if (preview && fPreviewStop != nullptr)
        renderer->SetCallbacks(nullptr, fPreviewStop, fPreviewStopUser);
    return renderer;
}
