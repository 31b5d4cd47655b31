// KestrovaContextViews.h — what the document context needs of the main screen's views, and of
// the renderers that play its songs.
//
// The context owns the document; the views (phrase editor, chords header, scale selector,
// timeline, option controls, undo buttons, play button) belong to the editor window and are
// built after it. The context reaches them only through this interface, which the main
// screen implements and registers with KestrovaContext::SetViews; without one (and in tests
// that pass a recording fake) nothing is shown. Every call but PostToWindow is made on the
// editor window's thread while LockWindow holds; a refused LockWindow skips the view work.
//
// The renderers are the same kind: the song renderer lives with the real-time road and the
// context makes its renderers through a ContextRendererFactory that the unit registers.
#pragma once

#include <functional>

#include "framework/Types.h"
#include "music/Signature.h"
#include "plugin/playback/RTPlaybackRenderer.h"

class BasicChord;
class Scale;
class Song;

class KestrovaContextViews {
public:
    virtual ~KestrovaContextViews() = default;

    // The window lock: a real attempt that gives up once the window is being torn down.
    // False: the caller skips the work it wanted to do on the views.
    virtual bool LockWindow() { return true; }
    virtual void UnlockWindow() {}
    // Hands `work` to the window thread (it may run there later). Any thread but the audio
    // thread: it allocates.
    virtual void PostToWindow(std::function<void()> work) { work(); }

    // Scale selector; null when there is none.
    virtual const Scale* SelectorScale() { return nullptr; }
    virtual void SetSelectorScale(const Scale& scale) { (void)scale; }

    // Phrase editor.
    virtual void ClearChordAndScaleRanges() {}
    virtual void AddScaleRange(int32 from, int32 to, const Scale& scale)
    {
        (void)from, (void)to, (void)scale;
    }
    virtual void AddChordRange(int32 start, int32 length, const BasicChord& chord,
                               const Scale& scale)
    {
        (void)start, (void)length, (void)chord, (void)scale;
    }
    virtual int32 EditorShownStart() { return 0; }
    virtual void SetEditorShownRange(int32 from, int32 to) { (void)from, (void)to; }
    virtual const Scale* EditorScale() { return nullptr; }
    virtual void SetEditorScale(const Scale& scale) { (void)scale; }
    virtual void SetShadeChordNotes(int32 value) { (void)value; }
    virtual void FitPitchRangeToNotes() {}
    virtual void SetEditorPlayhead(int32 tick) { (void)tick; }

    // Other rows and controls.
    virtual void RegenerateChordsHeader() {}
    virtual void ShowPhraseGroup(bool monophonic) { (void)monophonic; } // option rows by kind
    virtual void SetUndoButtons(bool undo, bool redo, bool restore)
    {
        (void)undo, (void)redo, (void)restore;
    }
    virtual void SetContourSlider(float value) { (void)value; }
    virtual void ResetRhythmSliders() {}
    virtual void SetLengthInBeats(int32 beats) { (void)beats; }
    virtual void SetSignature(Signature signature) { (void)signature; }
    virtual void SetTempo(float tempo) { (void)tempo; }
    virtual void ShowErrorBubble(const char* text) { (void)text; }
    virtual void ShowInfoBubble(const char* text) { (void)text; }
    virtual void InvalidatePhraseEditor() {} // the notes moved: redraw the piano roll

    // Timeline and play button. `position` gives the playing song's tick; it is read by the
    // timeline's own polling thread until SetTimelinePlaying(false).
    virtual bool HasTimeline() { return false; }
    virtual int32 TimelinePlayhead() { return 0; }
    virtual void SetTimelinePlayhead(int32 tick) { (void)tick; }
    virtual void SetTimelinePlaying(bool playing, std::function<int32()> position)
    {
        (void)playing, (void)position;
    }
    virtual void SetPlayButtonEnabled(bool enabled) { (void)enabled; }
    virtual void ResetPlayButton() {} // bound value 0, state cleared, redrawn
};

// A renderer the context can give a song and start. The real-time road implements it.
class ContextSongRenderer : public RTPlaybackRenderer {
public:
    // Editing thread, holder lock held. The host-synchronised renderer borrows its song
    // (the context keeps it and swaps it under the lock); a preview owns the song it plays.
    virtual void SetSong(Song* song) = 0;
    // Editing thread, holder lock held. `loopEnd` -1 plays to the song's end.
    virtual void Start(int32 tick, int32 loopStart, int32 loopEnd, bool loop) = 0;
    virtual void Restart(int32 tick, int32 loopStart, int32 loopEnd, bool loop) = 0;
    virtual bool IsPlaying() const = 0;
    // The song tick it plays now; any thread (the timeline's polling reads it).
    virtual int32 SongTick() const = 0;
};

class ContextRendererFactory {
public:
    virtual ~ContextRendererFactory() = default;
    // A new renderer over `song` (a preview takes the song over); the caller registers it.
    virtual ContextSongRenderer* CreateRenderer(Song* song, bool preview) = 0;
};
