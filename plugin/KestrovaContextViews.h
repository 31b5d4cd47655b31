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
// The renderers the context plays its songs with come through a ContextRendererFactory
// (plugin/playback/ContextSongRenderer.h) that the unit owns and hands to the context.
#pragma once

#include <functional>
#include <vector>

#include "framework/Types.h"
#include "music/Signature.h"
#include "plugin/playback/ContextSongRenderer.h"

class BasicChord;
class PhraseNoteList;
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
    // The preview song was made anew: the editor drops the tracks it shows and shows the
    // song's first track (taking its view values when it is the only one). The song it
    // showed before is deleted after this returns.
    virtual void ShowEditorSong(Song* song) { (void)song; }
    virtual void SetEditorPlayhead(int32 tick) { (void)tick; }
    // The editor's note commands. They work on the notes the editor shows (the context's
    // working notes) and honour its selection; the context updates the definition after.
    virtual void CopySelectedNotes(std::vector<PhraseNoteList>& clipboard) { (void)clipboard; }
    virtual void DeleteSelectedNotes() {}
    virtual void SelectAllNotes() {}
    virtual void DeselectAllNotes() {}
    virtual bool UpdateSelectedPhrase() { return false; } // whether the selected phrase changed
    // By `ticks` or by `steps` pitch steps; `chromatic` steps semitones (Ctrl held).
    virtual void MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic)
    {
        (void)ticks, (void)steps, (void)chromatic;
    }
    virtual void QuantizeSelectedNotes(int32 grid) { (void)grid; }
    virtual int32 EditorCursorTick() { return 0; }
    virtual int32 EditorMode() { return 0; }
    virtual void NotifySelectionListener(int32 noteIndex) { (void)noteIndex; } // -1: none
    virtual void InvalidateEditor() {}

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

    // Timeline and play button. `position` gives the playing song's tick; it is read by the
    // timeline's own polling thread until SetTimelinePlaying(false) or until the timeline
    // leaves its window (the editor closes).
    virtual bool HasTimeline() { return false; }
    virtual int32 TimelinePlayhead() { return 0; }
    virtual void SetTimelinePlayhead(int32 tick) { (void)tick; }
    virtual void SetTimelinePlaying(bool playing, std::function<int32()> position)
    {
        (void)playing, (void)position;
    }
    virtual void SetPlayButtonEnabled(bool enabled) { (void)enabled; }
    virtual void ResetPlayButton() {} // bound value 0, state cleared, redrawn
    virtual void SetLoopButton(bool looping) { (void)looping; } // bound value and state, redrawn
};
