// Song rendering: the order of dependent tracks, ghosts, the event window cache, and the
// hand-over of finished windows to an audio thread (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "song/EventWindowWorker.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

// Shared by the whole process and not reset by the fixture, so a test that compares it clears it
// right before the render call it is about.
std::vector<int32> sRenderOrder; // track ids, as their track-level controllers ran

void RecordTrack(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    // Calls without a window or without a track leave no entry, so the list holds track ids only.
    if (target.window != nullptr && target.window->track != nullptr)
        sRenderOrder.push_back(target.window->track->TrackId());
}

class RenderingSong {
public:
    RenderingSong()
    {
        SetHostTempo(0.0f);
        // The root is 8192 ticks long, eight of the 1024-tick bars that Place makes. The cut-off
        // check in EventWindowCacheAndKindMask depends on this length.
        song.ResetStructure(8192, nullptr);
    }

    Track* AddTrack()
    {
        auto* track = new Track(0, nullptr, &song, false);
        song.AddTrack(track);
        auto recorder = std::make_unique<PhraseController>();
        recorder->apply = RecordTrack;
        track->controllers.AddItem(recorder.release()); // takes ownership
        // Every track starts with one instance at tick 0, so whatever a test places later comes on
        // top of this one.
        Place(track, 0, 60);
        return track;
    }

    // A bar-long instance at `position` with one note of `pitch` at its start.
    static void Place(Track* track, int32 position, int32 pitch)
    {
        auto* instance = new PhraseInstance();
        // All three lengths name the same 1024-tick bar, so instances placed at multiples of 1024
        // touch without overlapping.
        instance->cachedLength = 1024;
        instance->definition.length = 1024;
        instance->definition.notes.length = 1024;
        PhraseNoteEvent& note = AddDefaultEvent(instance->definition.notes.events);
        note.length = 100;
        // With the fixed pitch flag the threaded tests can expect data1 of the rendered event to
        // be exactly the `pitch` given here.
        note.flags = kNoteFixedPitch;
        note.noteIndex = int8(pitch);
        EXPECT_TRUE(track->PrepareInstance(instance, position));
    }

    // `follower` follows `followed` through a track-level controller.
    static void Follow(Track* follower, Track* followed)
    {
        // This controller gets no apply function, unlike the recorder in AddTrack. It adds a link
        // between two tracks, named by track id, but no second entry in sRenderOrder.
        auto controller = std::make_unique<PhraseController>();
        controller->flags = kControllerFollowsTrack | kControllerSkipped;
        PhraseControllerParam* param = controller->AddParam();
        param->intValue = followed->id;
        follower->controllers.AddItem(controller.release()); // takes ownership
    }

    Song song;
};

} // namespace

// The first pass has work because new tracks start out unrendered. The second finds none, returns
// false and does not even run the controllers.
TEST(SongRenderTest, NothingDirtyRendersNothing)
{
    RenderingSong s;
    s.AddTrack();
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    sRenderOrder.clear();
    EXPECT_FALSE(s.song.RenderPhrases2(false));
    EXPECT_TRUE(sRenderOrder.empty());
}

// The tracks are added as C, B, A, the reverse of their dependencies. Rendering in list order
// would record C first, so the expected A, B, C can only come from the links.
TEST(SongRenderTest, FollowersRenderAfterWhatTheyFollow)
{
    RenderingSong s;
    Track* c = s.AddTrack();
    Track* b = s.AddTrack();
    Track* a = s.AddTrack();
    RenderingSong::Follow(c, b);
    RenderingSong::Follow(b, a);
    sRenderOrder.clear();
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    EXPECT_EQ(sRenderOrder, (std::vector<int32>{a->id, b->id, c->id}));

    // An edit of A alone reaches B and, through B, C in the same pass.
    a->InvalidateRendering();
    sRenderOrder.clear();
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    EXPECT_EQ(sRenderOrder, (std::vector<int32>{a->id, b->id, c->id}));
    // A follower pulled in by the edit must also end up clean, or the next pass would render it
    // again.
    EXPECT_EQ(b->dirty, 0);
    EXPECT_EQ(c->dirty, 0);

    // Two tracks following each other still render once each, and the pass ends.
    RenderingSong::Follow(a, c);
    a->InvalidateRendering();
    sRenderOrder.clear();
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    EXPECT_EQ(sRenderOrder.size(), 3u);
}

// Both ghosts are added before the track they lead to, so the pass has to resolve source before
// ghost before ghost of ghost, whatever the list order.
TEST(SongRenderTest, GhostsFollowTheirSources)
{
    RenderingSong s;
    Track* ghostOfGhost = s.AddTrack();
    Track* ghost = s.AddTrack();
    Track* source = s.AddTrack();
    ghost->source = source;
    ghostOfGhost->source = ghost;
    Track* loopA = s.AddTrack();
    Track* loopB = s.AddTrack();
    loopA->source = loopB;
    loopB->source = loopA;
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    EXPECT_EQ(source->rendered, 1);
    EXPECT_EQ(ghost->rendered, 1);
    EXPECT_EQ(ghostOfGhost->rendered, 1);
    EXPECT_EQ(ghostOfGhost->instances.Count(), source->instances.Count());
    // Neither track of the loop can have its source finished first, so both stay unrendered while
    // the pass still ends and reports the work done on the others.
    EXPECT_EQ(loopA->rendered, 0);
    EXPECT_EQ(loopB->rendered, 0);
}

// The receiving track is added before the sending one, so in plain list order it would be finished
// before the forwarded note arrives.
TEST(SongRenderTest, ForwardedNotesReachTheirTargetInOnePass)
{
    RenderingSong s;
    Track* bass = s.AddTrack();
    Track* piano = s.AddTrack();
    TrackNoteRule rule;
    rule.kind = 3;
    rule.value1 = 127;
    rule.targetId = bass->id;
    piano->rules.Add(rule);
    EXPECT_TRUE(s.song.RenderPhrases2(false));
    PhraseInstance* forwarded = nullptr;
    // Forwarded notes arrive as an instance of their own on the target track, recognised by the id
    // of the track they came from.
    for (PhraseInstance* instance : bass->instances) {
        if (IsForwardedFrom(*instance, piano->id))
            forwarded = instance;
    }
    ASSERT_NE(forwarded, nullptr);
    int32 notes = 0;
    // The event container can hold free slots, so its length is not the number of notes.
    for (const PhraseNoteEvent& event : forwarded->renderedNotes.events)
        notes += event.IsFree() ? 0 : 1;
    EXPECT_EQ(notes, 1);
    // Receiving the notes must not leave the target waiting for another pass.
    EXPECT_EQ(bass->dirty, 0);
}

// The return value has three meanings here: the event count after a fresh render, 1 when the
// window is already cached, and 0 when nothing was written. An empty window is cached too, so
// asking for it again gives 1.
TEST(SongRenderTest, EventWindowCacheAndKindMask)
{
    RenderingSong s;
    Track* midi = s.AddTrack();
    Track* soundFont = s.AddTrack();
    soundFont->instrument.kind = kInstrumentSoundFont;
    EXPECT_GT(s.song.RenderEventWindow(0, 4096, 0, 0), 1);
    EXPECT_EQ(s.song.RenderEventWindow(0, 4096, 0, 0), 1);
    EXPECT_EQ(s.song.RenderEventWindow(4096, 8192, 0, 0), 0); // no notes there
    // Both windows are now cached, one in each buffer, and switching between them renders nothing.
    EXPECT_EQ(s.song.RenderEventWindow(0, 4096, 0, 0), 1);
    EXPECT_EQ(s.song.RenderEventWindow(4096, 8192, 0, 0), 1);
    EXPECT_EQ(s.song.RenderEventWindow(0, 4096, 0, 0), 1);

    Song::EventWindow window;
    // The last request was a cache hit for 0 to 4096, made after one for 4096 to 8192. Getting
    // start 0 shows that a hit also publishes its window again.
    ASSERT_TRUE(s.song.AcquireEventWindow(window));
    EXPECT_EQ(window.start, 0);
    EXPECT_EQ(window.end, 4096);
    s.song.ReleaseEventWindow(window);

    // Past the end: cut to the root's length + 1.
    s.song.RenderEventWindow(8000, 100000, 0, 0);
    ASSERT_TRUE(s.song.AcquireEventWindow(window));
    EXPECT_EQ(window.end, 8193);
    s.song.ReleaseEventWindow(window);

    // Forces a fresh render, so that the next call returns a count to compare and not the 1 of a
    // cache hit.
    s.song.InvalidateAllTracks();
    const int32 events = s.song.RenderEventWindow(0, 4096, 4, 0);
    ASSERT_TRUE(s.song.AcquireEventWindow(window));
    // With mask 4 the total equals the sound font track's own count, so the other track added
    // nothing to it.
    EXPECT_EQ(events, soundFont->events[window.buffer].Count());
    EXPECT_GT(soundFont->events[window.buffer].Count(), 0);
    s.song.ReleaseEventWindow(window);
    (void)midi;
}

TEST(SongRenderTest, HeldWindowIsNeverOverwritten)
{
    RenderingSong s;
    s.AddTrack();
    ASSERT_GT(s.song.RenderEventWindow(0, 1024, 0, 0), 1);
    Song::EventWindow held;
    ASSERT_TRUE(s.song.AcquireEventWindow(held));
    // The other buffer is free: one new window goes there.
    s.song.RenderEventWindow(1024, 2048, 0, 0);
    EXPECT_EQ(s.song.BusyWindowCount(), 0);
    // Now the free buffer is the held one: refused, nothing changed.
    EXPECT_EQ(s.song.RenderEventWindow(2048, 3072, 0, 0), 0);
    // A refusal returns 0, just as an empty window does. Only this counter tells the two apart.
    EXPECT_EQ(s.song.BusyWindowCount(), 1);
    Song::EventWindow published;
    ASSERT_TRUE(s.song.AcquireEventWindow(published));
    // The refused request for 2048 left the earlier window published, and it can be acquired while
    // the first is still held.
    EXPECT_EQ(published.start, 1024);
    s.song.ReleaseEventWindow(published);
    EXPECT_EQ(held.start, 0);
    // Looks into the held buffer itself: the on and off of the note at tick 0 are still there.
    EXPECT_EQ(s.song.TrackAt(0)->events[held.buffer].Count(), 2);
    // An edit while the buffer is held: refused too, and the published window is not
    // served as current afterwards.
    s.song.TrackAt(0)->InvalidateRendering();
    EXPECT_EQ(s.song.RenderEventWindow(1024, 2048, 0, 0), 0);
    EXPECT_EQ(s.song.BusyWindowCount(), 2);
    s.song.ReleaseEventWindow(held);
    // A stale window must not be answered with 1. It has no notes, so 0 is a valid result, and the
    // unchanged busy count below shows that it was not a refusal.
    EXPECT_NE(s.song.RenderEventWindow(1024, 2048, 0, 0), 1);
    EXPECT_EQ(s.song.BusyWindowCount(), 2);
    s.song.RenderEventWindow(2048, 3072, 0, 0);
    EXPECT_EQ(s.song.BusyWindowCount(), 2);
    ASSERT_TRUE(s.song.AcquireEventWindow(published));
    EXPECT_EQ(published.start, 2048);
    s.song.ReleaseEventWindow(published);
}

TEST(SongRenderTest, AudioThreadReadsOnlyFinishedWindows)
{
    // One thread prepares windows, another plays them as an audio thread would: every
    // window it acquires holds exactly the events rendered for that window's start.
    RenderingSong s;
    Track* track = s.AddTrack();
    // Each bar has its own pitch, so a window's start tells which events belong in it: start 3072
    // is bar 3, pitch 63.
    for (int32 bar = 1; bar < 8; bar++)
        RenderingSong::Place(track, bar * 1024, 60 + bar);
    ASSERT_GT(s.song.RenderEventWindow(0, 1024, 0, 0), 0);

    std::atomic<bool> done{false};
    std::atomic<int32> mismatches{0};
    std::atomic<int32> reads{0};
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) {
            Song::EventWindow window;
            if (!s.song.AcquireEventWindow(window))
                continue;
            // The list is read only between acquire and release, the span in which its buffer may
            // not be written.
            const TrackEventList& list = track->events[window.buffer];
            const int32 expected = 60 + window.start / 1024;
            for (int32 i = 0; i < list.Count(); i++) {
                const TrackEvent& event = list.EventAt(i);
                if (event.tick < window.start || event.tick >= window.end ||
                    event.data1 != expected)
                    mismatches.fetch_add(1, std::memory_order_relaxed);
            }
            reads.fetch_add(1, std::memory_order_relaxed);
            s.song.ReleaseEventWindow(window);
        }
    });
    for (int32 round = 0; round < 200; round++) {
        const int32 bar = round % 8;
        // The result is ignored on purpose: a request may be refused while the reader holds the
        // buffer, and the reader judges whatever window it gets by that window's own start.
        s.song.RenderEventWindow(bar * 1024, bar * 1024 + 1024, 0, 0);
        // After rounds 49, 99 and 149 the next request has to render the phrases again while the
        // reader is running.
        if (round % 50 == 49)
            track->InvalidateRendering();
    }
    // The 200 rounds may be over before the reader has started, and zero mismatches would then
    // prove nothing.
    while (reads.load(std::memory_order_relaxed) < 10)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(SongRenderTest, ExportRendersIntoItsOwnList)
{
    RenderingSong s;
    Track* track = s.AddTrack();
    RenderingSong::Place(track, 4096, 64);
    ASSERT_GT(s.song.RenderEventWindow(0, 1024, 0, 0), 1);
    Song::EventWindow window;
    ASSERT_TRUE(s.song.AcquireEventWindow(window));
    // Counts of both buffers, the acquired one and the other, since the export may touch neither.
    const int32 playing = track->events[window.buffer].Count();
    const int32 other = track->events[window.buffer ^ 1].Count();

    TrackEventList exported;
    ASSERT_TRUE(s.song.RenderTrackForExport(track, exported));
    EXPECT_EQ(exported.Count(), 4); // two notes, each on and off
    EXPECT_EQ(track->events[window.buffer].Count(), playing);
    EXPECT_EQ(track->events[window.buffer ^ 1].Count(), other);
    s.song.ReleaseEventWindow(window);

    // Render mode 1 writes only the instances selected in the editor.
    s.song.exportRenderMode = 1;
    // Item 1 is the instance placed at 4096. Its note gives 2 events, and a count of 2, not 6,
    // also shows that the export empties the list it is given first.
    track->instances.ItemAt(1)->marker = true;
    ASSERT_TRUE(s.song.RenderTrackForExport(track, exported));
    EXPECT_EQ(exported.Count(), 2);
}

TEST(SongRenderTest, WorkerPreparesWhatTheAudioThreadAsksFor)
{
    RenderingSong s;
    Track* track = s.AddTrack();
    for (int32 bar = 1; bar < 8; bar++)
        RenderingSong::Place(track, bar * 1024, 60 + bar);
    // Declared after the song, so it is destroyed before the song it works on.
    EventWindowWorker worker(s.song, rnd_context{1, 2});
    worker.Start();

    // The audio thread asks for each bar in turn and plays it once it is published.
    std::atomic<int32> mismatches{0};
    std::atomic<int32> played{0};
    std::thread audio([&] {
        for (int32 bar = 0; bar < 8; bar++) {
            worker.RequestWindow(bar * 1024, bar * 1024 + 1024);
            for (;;) {
                Song::EventWindow window;
                const bool got = s.song.AcquireEventWindow(window);
                // The window acquired may still be that of an earlier bar. It is then released and
                // the loop polls again until the requested one is published.
                const bool wanted = got && window.start == bar * 1024;
                if (wanted) {
                    const TrackEventList& list = track->events[window.buffer];
                    if (list.Count() != 2 || list.EventAt(0).data1 != 60 + bar)
                        mismatches.fetch_add(1, std::memory_order_relaxed);
                }
                // Released on both paths and before the break, because a window left held would
                // block its buffer for the worker's next render.
                if (got)
                    s.song.ReleaseEventWindow(window);
                if (wanted)
                    break;
                std::this_thread::yield();
            }
            played.fetch_add(1, std::memory_order_release);
        }
    });
    while (played.load(std::memory_order_acquire) < 8)
        std::this_thread::yield();
    audio.join();
    worker.Stop();
    EXPECT_EQ(mismatches.load(), 0);
    // A lower bound only: eight different bars need at least eight windows, but the worker may
    // prepare more.
    EXPECT_GE(worker.PreparedWindows(), 8);
}
