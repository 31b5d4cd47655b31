// ContextTestViews.h — recording fakes of what the document context reaches through narrow
// interfaces: its views and its renderers. Shared by the context and unit tests.
#pragma once

#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/PhraseNoteList.h"
#include "plugin/KestrovaContextViews.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/Song.h"
#include "ui/core/UIKeyboard.h"

// A note of a fixed pitch, as the phrase editor enters one.
inline PhraseNoteEvent FixedPitchNote(int32 position, int32 length, int32 pitch, uint32 flags = 0)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.pitch = int16(pitch);
    // The index is the pitch narrowed to eight bits, so it matches the pitch for MIDI values up to
    // 127.
    event.noteIndex = int8(pitch);
    // The caller's flags are added to the fixed-pitch flag and can't take it away.
    event.flags = kNoteFixedPitch | flags;
    return event;
}

// A note list of `length` ticks holding `notes`.
inline PhraseNoteList NoteListOf(int32 length, std::initializer_list<PhraseNoteEvent> notes)
{
    PhraseNoteList list;
    list.Clear(length);
    for (const PhraseNoteEvent& note : notes)
        list.AddEvent(note);
    return list;
}

// Records every view call as a line of text, and answers the queries from its fields.
class RecordingViews : public KestrovaContextViews {
public:
    // The lines stand in call order, each an action name followed by its arguments. Some calls
    // leave no line and only change a field, among them the window lock, the undo buttons, the
    // contour and the editor's scale.
    std::vector<std::string> calls;
    // When set, LockWindow fails and leaves lockDepth as it was, so a test can drive the caller's
    // path for a window it can't lock.
    bool refuseLock = false;
    // Back at 0 when each successful lock was paired with one unlock; a negative value means an
    // unlock too many.
    int32 lockDepth = 0;
    Scale selector;
    bool hasSelector = false;
    Scale editorScale;
    bool hasEditorScale = false;
    Song* editorSong = nullptr; // the song the editor was last pointed at
    bool hasTimeline = true;
    int32 playhead = 0;
    bool timelinePlaying = false;
    // The function last handed to SetTimelinePlaying, kept so that a test can call it as the
    // timeline would. It is empty until then, and calling an empty std::function throws.
    std::function<int32()> position;
    bool undoEnabled = false, redoEnabled = false, restoreEnabled = false;
    bool playEnabled = true;
    float contour = -100.0f;
    int32 lengthInBeats = -1;
    // The phrase editor's notes (the context's working notes) when the fake edits them; its
    // note commands then act on the selected unlocked notes as the editor does.
    PhraseNoteList* editorNotes = nullptr;
    int32 cursorTick = 0;
    int32 editorMode = 0;
    bool looping = false;

    // Matches the start of a line, so "move" finds "move 64 2", while "scale range 0 48" also
    // finds "scale range 0 480". A line shorter than the prefix doesn't match.
    bool Called(const std::string& prefix) const
    {
        for (const std::string& call : calls) {
            if (call.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }
    // Counts by the same prefix rule as Called; "loop o" counts both "loop on" and "loop off".
    int32 Count(const std::string& prefix) const
    {
        int32 n = 0;
        for (const std::string& call : calls)
            n += call.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }

    bool LockWindow() override
    {
        if (refuseLock)
            return false;
        lockDepth++;
        return true;
    }
    void UnlockWindow() override { lockDepth--; }
    const Scale* SelectorScale() override { return hasSelector ? &selector : nullptr; }
    // Stores a copy and sets hasSelector, so the next SelectorScale answers with this scale
    // instead of null.
    void SetSelectorScale(const Scale& scale) override
    {
        selector = scale;
        hasSelector = true;
        calls.push_back("selector " + std::string(scale.name.String()));
    }
    void ClearChordAndScaleRanges() override { calls.push_back("clear ranges"); }
    void AddScaleRange(int32 from, int32 to, const Scale&) override
    {
        calls.push_back("scale range " + std::to_string(from) + " " + std::to_string(to));
    }
    // The numbers here are start and length, whereas a scale range is logged as from and to. The
    // chord and the scale are not recorded in either.
    void AddChordRange(int32 start, int32 length, const BasicChord&, const Scale&) override
    {
        calls.push_back("chord range " + std::to_string(start) + " " + std::to_string(length));
    }
    void ShowEditorSong(Song* song) override
    {
        // Only the pointer is kept; the fake doesn't own the song.
        editorSong = song;
        calls.push_back("editor song");
    }
    const Scale* EditorScale() override { return hasEditorScale ? &editorScale : nullptr; }
    void SetEditorScale(const Scale& scale) override
    {
        editorScale = scale;
        hasEditorScale = true;
    }
    void SetEditorShownRange(int32 from, int32 to) override
    {
        calls.push_back("shown " + std::to_string(from) + " " + std::to_string(to));
    }
    void SetEditorPlayhead(int32 tick) override
    {
        calls.push_back("editor playhead " + std::to_string(tick));
    }
    // Without editorNotes the clipboard stays untouched. With them its old content is replaced by
    // exactly one list of the same length, which is empty when nothing is selected.
    void CopySelectedNotes(std::vector<PhraseNoteList>& clipboard) override
    {
        calls.push_back("copy");
        if (editorNotes == nullptr)
            return;
        PhraseNoteList copy;
        copy.Clear(editorNotes->length);
        for (const PhraseNoteEvent& event : editorNotes->events) {
            // Locked notes are copied too, though deleting and moving pass them over.
            if (!event.IsFree() && event.IsSelected())
                copy.AddEvent(event);
        }
        clipboard.clear();
        clipboard.push_back(std::move(copy));
    }
    void DeleteSelectedNotes() override
    {
        calls.push_back("delete");
        if (editorNotes != nullptr) {
            editorNotes->RemoveEventsIf([](const PhraseNoteEvent& event) {
                return event.IsSelected() && !event.IsLocked();
            });
        }
    }
    void SelectAllNotes() override
    {
        calls.push_back("select all");
        if (editorNotes != nullptr) {
            // The flag goes on locked notes and free slots as well, so code that reads the
            // selection has to test for those itself.
            for (PhraseNoteEvent& event : editorNotes->events)
                event.flags |= kNoteSelected;
        }
    }
    void DeselectAllNotes() override
    {
        calls.push_back("deselect all");
        if (editorNotes != nullptr)
            editorNotes->DeselectAll();
    }
    // The answer is fixed, so a test with this fake reaches only the caller's branch for false.
    bool UpdateSelectedPhrase() override
    {
        calls.push_back("update selected phrase");
        return false;
    }
    // The chromatic flag changes only the logged line: with 2 steps a pitch of 60 becomes 62
    // either way. Events keep their place in the list even when their new positions are out of
    // order, and positions are not clamped.
    void MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic) override
    {
        calls.push_back("move " + std::to_string(ticks) + " " + std::to_string(steps) +
                        (chromatic ? " chromatic" : ""));
        if (editorNotes == nullptr)
            return;
        for (PhraseNoteEvent& event : editorNotes->events) {
            if (event.IsFree() || !event.IsSelected() || event.IsLocked())
                continue;
            event.position += ticks;
            event.pitch = int16(event.pitch + steps);
            event.noteIndex = int8(event.noteIndex + steps);
        }
    }
    void QuantizeSelectedNotes(int32 grid) override
    {
        calls.push_back("quantize " + std::to_string(grid));
        if (editorNotes == nullptr)
            return;
        // Quantize is told whether a sounding note is selected. A selected free slot doesn't
        // count, so a list of nothing but free slots passes false.
        bool anySelected = false;
        for (const PhraseNoteEvent& event : editorNotes->events)
            anySelected = anySelected || (!event.IsFree() && event.IsSelected());
        editorNotes->Quantize(grid, 1.0f, anySelected);
    }
    int32 EditorCursorTick() override { return cursorTick; }
    int32 EditorMode() override { return editorMode; }
    void NotifySelectionListener(int32 noteIndex) override
    {
        calls.push_back("notify " + std::to_string(noteIndex));
    }
    void InvalidateEditor() override { calls.push_back("invalidate"); }
    void RegenerateChordsHeader() override { calls.push_back("header"); }
    void ShowPhraseGroup(bool monophonic) override
    {
        calls.push_back(monophonic ? "group mono" : "group poly");
    }
    // Only the latest state is kept; an earlier call can't be seen afterwards.
    void SetUndoButtons(bool undo, bool redo, bool restore) override
    {
        undoEnabled = undo;
        redoEnabled = redo;
        restoreEnabled = restore;
    }
    void SetContourSlider(float value) override { contour = value; }
    void ResetRhythmSliders() override { calls.push_back("rhythm sliders 0"); }
    void SetLengthInBeats(int32 beats) override { lengthInBeats = beats; }
    void ShowErrorBubble(const char* text) override
    {
        calls.push_back("bubble " + std::string(text));
    }
    void ShowInfoBubble(const char* text) override
    {
        calls.push_back("info " + std::string(text));
    }
    void SetSignature(Signature signature) override
    {
        calls.push_back("signature " + std::to_string(signature.numerator) + "/" +
                        std::to_string(signature.denominator));
    }
    bool HasTimeline() override { return hasTimeline; }
    int32 TimelinePlayhead() override { return playhead; }
    // The tick is stored as well as logged, so TimelinePlayhead answers with it from here on.
    void SetTimelinePlayhead(int32 tick) override
    {
        playhead = tick;
        calls.push_back("timeline playhead " + std::to_string(tick));
    }
    void SetTimelinePlaying(bool playing, std::function<int32()> function) override
    {
        timelinePlaying = playing;
        // The function is replaced on every call, also when playing is false.
        position = std::move(function);
    }
    void SetPlayButtonEnabled(bool enabled) override { playEnabled = enabled; }
    void ResetPlayButton() override { calls.push_back("play button reset"); }
    void SetLoopButton(bool on) override
    {
        looping = on;
        calls.push_back(on ? "loop on" : "loop off");
    }
};

// Modifier keys held down as a test says; registered for its scope.
class HeldModifiers : public UIKeyboardState {
public:
    explicit HeldModifiers(int32 modifiers) : fModifiers(modifiers)
    {
        // The state registered before is kept and put back by the destructor, so nested objects
        // must go in reverse order of their making, as scoped ones do.
        fPrevious = SetKeyboardState(this);
    }
    ~HeldModifiers() override { SetKeyboardState(fPrevious); }
    HeldModifiers(const HeldModifiers&) = delete;
    HeldModifiers& operator=(const HeldModifiers&) = delete;
    bool IsKeyDown(UIStateKey key) override
    {
        // Only the generic and the left-hand keys follow fModifiers; the others report as up.
        switch (key) {
        case UIStateKey::Shift:
        case UIStateKey::LeftShift:
            return (fModifiers & kModifierShift) != 0;
        case UIStateKey::Control:
        case UIStateKey::LeftControl:
            return (fModifiers & kModifierControl) != 0;
        default:
            return false;
        }
    }
    bool IsLockOn(UIStateKey) override { return false; }

private:
    int32 fModifiers;
    UIKeyboardState* fPrevious = nullptr;
};

// A renderer that records how it was started; a preview owns its song.
class FakeSongRenderer : public ContextSongRenderer {
public:
    FakeSongRenderer(Song* song, bool preview) : fSong(song), fPreview(preview) {}
    ~FakeSongRenderer() override
    {
        // A preview deletes the song it holds at its end; otherwise the song belongs to someone
        // else and must not be freed here.
        if (fPreview)
            delete fSong;
    }
    // Produces no events and doesn't advance the tick, so playback moves only when a test sets the
    // fields.
    void RenderEvents(RTEventSink&, bool, bool, bool, int64, int32, int32) override {}
    void SilenceNotes(RTEventSink&, int64, int32) override {}
    void Stop(bool) override
    {
        playing = false;
        stops++;
        // Stopping marks a preview as finished, but sets the mark to false for any other renderer.
        SetFinished(fPreview);
    }
    bool IsPreview() const override { return fPreview; }
    void SetSong(Song* song) override
    {
        fSong = song;
        songChanges++;
    }
    void PrepareStart(int32 tick, int32 from, int32 to, bool loop, bool scheduled) override
    {
        // The values follow the field order of Prepared. The last one notes whether a handler was
        // already set at this moment; playing is not touched, as only Begin sets it.
        prepared = {tick, from, to, loop, scheduled, Handler() != nullptr};
    }
    void Start(int32 tick, int32 from, int32 to, bool loop) override
    {
        Begin(tick, from, to, loop);
        restarted = false;
    }
    void Restart(int32 tick, int32 from, int32 to, bool loop) override
    {
        Begin(tick, from, to, loop);
        restarted = true;
    }
    bool IsPlaying() const override { return playing; }
    // Begin stores its tick in startTick and leaves this one alone, so a test sets tick itself to
    // simulate progress.
    int32 SongTick() const override { return tick; }
    // Records the change and whether another thread found the holder's lock taken meanwhile
    // (the audio thread's attempt, which never waits).
    void SetEndPosition(int32 endTick, bool loop) override
    {
        // Only the list grows; loopEnd, and so EndPosition, keeps the value from the last start.
        endPositions.push_back({endTick, loop});
        if (RTSongRendererHandler* holder = Handler()) {
            bool free = false;
            // The attempt needs a thread of its own: the calling thread may be the one holding the
            // lock, and its own attempt wouldn't show what the audio thread meets.
            std::thread probe([holder, &free] {
                RTSongRendererHandler::PassLock attempt(*holder);
                free = attempt.IsHeld();
            });
            // Joining before the read makes the plain bool sufficient, as the probe has finished
            // writing it.
            probe.join();
            changedUnlocked += free ? 1 : 0;
        }
    }
    int32 EndPosition() const override { return loopEnd; }

    Song* CurrentSong() const { return fSong; }

    bool playing = false;
    bool restarted = false;
    int32 stops = 0;
    int32 songChanges = 0;
    int32 startTick = -1, loopStart = -1, loopEnd = -2;
    bool looping = false;
    int32 tick = 0;
    std::vector<std::pair<int32, bool>> endPositions;
    // Counts the end changes during which the lock was free; it stays 0 when each was made under
    // the lock. A renderer without a handler is not probed.
    int32 changedUnlocked = 0;
    struct Prepared {
        int32 tick = -1, loopStart = -1, loopEnd = -2;
        bool loop = false, scheduled = false;
        bool registered = false; // the holder had it already
    } prepared;

private:
    // Shared by Start and Restart, which differ only in the restarted flag they set afterwards.
    // The stops and songChanges counts run on across starts.
    void Begin(int32 at, int32 from, int32 to, bool loop)
    {
        startTick = at;
        loopStart = from;
        loopEnd = to;
        looping = loop;
        playing = true;
        SetStarted(true);
    }

    Song* fSong;
    bool fPreview;
};

class FakeRendererFactory : public ContextRendererFactory {
public:
    // Entries are not removed when a renderer is deleted, so a test must know that one is still
    // alive before using it.
    std::vector<FakeSongRenderer*> made; // borrowed: the holder or the context deletes them
    ContextSongRenderer* CreateRenderer(Song* song, bool preview) override
    {
        auto* renderer = new FakeSongRenderer(song, preview);
        made.push_back(renderer);
        return renderer;
    }
    // Gives the renderer made last, whether or not it is the one playing, or null before the
    // first.
    FakeSongRenderer* Last() const { return made.empty() ? nullptr : made.back(); }
};
