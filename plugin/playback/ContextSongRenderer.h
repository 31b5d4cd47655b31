// ContextSongRenderer.h — what the document context needs of a song renderer: a song to
// play, a start and the playing position; and the factory it makes its renderers with. The
// song renderer of the real-time road (RTSongRenderer) implements it; the unit owns an
// RTSongRendererFactory and hands it to the document. Tests use fakes.
#pragma once

#include "framework/Types.h"
#include "plugin/playback/RTPlaybackRenderer.h"

class HostSongClock;
class Song;

// A renderer the context can give a song and start. The real-time road implements it.
class ContextSongRenderer : public RTPlaybackRenderer {
public:
    // Editing thread; the holder's lock is not needed. The host-synchronised renderer borrows
    // its song (the context keeps it); a preview owns the song it plays. The song is made
    // ready before the renderer switches to it, so playing blocks never wait for the switch;
    // on return nothing reads the previous song any more.
    virtual void SetSong(Song* song) = 0;
    // Editing thread, no lock, before Start (`scheduled`) or Restart with the same arguments:
    // makes ready what that start plays (the song, its first window), so that the start
    // itself, under the holder's lock, only sets what the next block reads.
    virtual void PrepareStart(int32 tick, int32 loopStart, int32 loopEnd, bool loop, bool scheduled)
    {
        (void)tick, (void)loopStart, (void)loopEnd, (void)loop, (void)scheduled;
    }
    // Editing thread, holder lock held. `loopEnd` -1 plays to the song's end.
    virtual void Start(int32 tick, int32 loopStart, int32 loopEnd, bool loop) = 0;
    virtual void Restart(int32 tick, int32 loopStart, int32 loopEnd, bool loop) = 0;
    // Editing thread, holder lock held: where it ends, -1 the song's end, and whether it loops
    // back from there (to its range start).
    virtual void SetEndPosition(int32 endTick, bool loop) { (void)endTick, (void)loop; }
    virtual int32 EndPosition() const { return -1; }
    virtual bool IsPlaying() const = 0;
    // The song tick it plays now; any thread (the timeline's polling reads it).
    virtual int32 SongTick() const = 0;
    // The clock the host process step follows when this renderer plays the host's song;
    // null when it cannot be one.
    virtual HostSongClock* HostClock() { return nullptr; }
};

class ContextRendererFactory {
public:
    virtual ~ContextRendererFactory() = default;
    // A new renderer over `song` (a preview takes the song over); the caller registers it.
    virtual ContextSongRenderer* CreateRenderer(Song* song, bool preview) = 0;
};
