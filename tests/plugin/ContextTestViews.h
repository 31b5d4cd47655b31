// ContextTestViews.h — recording fakes of what the document context reaches through narrow
// interfaces: its views and its renderers. Shared by the context and unit tests.
#pragma once

#include <string>
#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "plugin/KestrovaContextViews.h"
#include "song/Song.h"

// Records every view call as a line of text, and answers the queries from its fields.
class RecordingViews : public KestrovaContextViews {
public:
    std::vector<std::string> calls;
    bool refuseLock = false;
    int32 lockDepth = 0;
    Scale selector;
    bool hasSelector = false;
    Scale editorScale;
    bool hasEditorScale = false;
    bool hasTimeline = true;
    int32 playhead = 0;
    bool timelinePlaying = false;
    std::function<int32()> position;
    bool undoEnabled = false, redoEnabled = false, restoreEnabled = false;
    bool playEnabled = true;
    float contour = -100.0f;
    int32 lengthInBeats = -1;

    bool Called(const std::string& prefix) const
    {
        for (const std::string& call : calls) {
            if (call.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }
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
    void AddChordRange(int32 start, int32 length, const BasicChord&, const Scale&) override
    {
        calls.push_back("chord range " + std::to_string(start) + " " + std::to_string(length));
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
    void RegenerateChordsHeader() override { calls.push_back("header"); }
    void ShowPhraseGroup(bool monophonic) override
    {
        calls.push_back(monophonic ? "group mono" : "group poly");
    }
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
    void InvalidatePhraseEditor() override { calls.push_back("invalidate editor"); }
    void SetSignature(Signature signature) override
    {
        calls.push_back("signature " + std::to_string(signature.numerator) + "/" +
                        std::to_string(signature.denominator));
    }
    bool HasTimeline() override { return hasTimeline; }
    int32 TimelinePlayhead() override { return playhead; }
    void SetTimelinePlayhead(int32 tick) override
    {
        playhead = tick;
        calls.push_back("timeline playhead " + std::to_string(tick));
    }
    void SetTimelinePlaying(bool playing, std::function<int32()> function) override
    {
        timelinePlaying = playing;
        position = std::move(function);
    }
    void SetPlayButtonEnabled(bool enabled) override { playEnabled = enabled; }
    void ResetPlayButton() override { calls.push_back("play button reset"); }
};

// A renderer that records how it was started; a preview owns its song.
class FakeSongRenderer : public ContextSongRenderer {
public:
    FakeSongRenderer(Song* song, bool preview) : fSong(song), fPreview(preview) {}
    ~FakeSongRenderer() override
    {
        if (fPreview)
            delete fSong;
    }
    void RenderEvents(RTEventSink&, bool, bool, bool, int64, int32, int32) override {}
    void SilenceNotes(RTEventSink&, int64, int32) override {}
    void Stop(bool) override
    {
        playing = false;
        stops++;
        SetFinished(fPreview);
    }
    bool IsPreview() const override { return fPreview; }
    void SetSong(Song* song) override
    {
        fSong = song;
        songChanges++;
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
    int32 SongTick() const override { return tick; }

    Song* CurrentSong() const { return fSong; }

    bool playing = false;
    bool restarted = false;
    int32 stops = 0;
    int32 songChanges = 0;
    int32 startTick = -1, loopStart = -1, loopEnd = -2;
    bool looping = false;
    int32 tick = 0;

private:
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
    std::vector<FakeSongRenderer*> made; // borrowed: the holder or the context deletes them
    ContextSongRenderer* CreateRenderer(Song* song, bool preview) override
    {
        auto* renderer = new FakeSongRenderer(song, preview);
        made.push_back(renderer);
        return renderer;
    }
    FakeSongRenderer* Last() const { return made.empty() ? nullptr : made.back(); }
};
