// The event-window worker's randomness: a song whose rendering draws from what a null random
// context means renders on the worker while the editing thread goes on drawing from the
// process-wide state (run under ThreadSanitizer too), and every render of it comes out the
// same, the first window rendered on the editing thread included.
#include "song/EventWindowWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "framework/Random.h"
#include "song/Song.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace {

// An instance controller that gives every note a velocity drawn from what a null random
// context means on the thread that renders, as generators and variations do.
void DrawVelocities(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    if (target.instance == nullptr)
        return;
    for (PhraseNoteEvent& note : target.instance->renderedNotes.events) {
        if (!note.IsFree())
            note.velocity = uint8(1 + int32(RandomDraw(nullptr) * 126.0f));
    }
}

// A bar of sixteen notes on one track whose instance draws its velocities.
class DrawingSong {
public:
    DrawingSong()
    {
        SetHostTempo(0.0f);
        song.ResetStructure(1024, nullptr);
        track = new Track(0, nullptr, &song, false);
        song.AddTrack(track); // takes ownership
        auto* instance = new PhraseInstance();
        instance->cachedLength = 1024;
        instance->definition.length = 1024;
        instance->definition.notes.length = 1024;
        for (int32 i = 0; i < 16; i++) {
            PhraseNoteEvent& note = AddDefaultEvent(instance->definition.notes.events);
            note.position = i * 64;
            note.length = 32;
            note.flags = kNoteFixedPitch;
            note.noteIndex = int8(60 + i);
        }
        auto drawing = std::make_unique<PhraseController>();
        drawing->apply = DrawVelocities;
        instance->controllers.AddItem(drawing.release()); // takes ownership
        EXPECT_TRUE(track->PrepareInstance(instance, 0));
    }

    // The note-on velocities of the window published last; empty when there is none.
    std::vector<int32> PublishedVelocities()
    {
        std::vector<int32> velocities;
        Song::EventWindow window;
        if (!song.AcquireEventWindow(window))
            return velocities;
        const TrackEventList& list = track->events[window.buffer];
        for (int32 i = 0; i < list.Count(); i++) {
            if (list.EventAt(i).status == kStatusNoteOn)
                velocities.push_back(list.EventAt(i).data2);
        }
        song.ReleaseEventWindow(window);
        return velocities;
    }

    // Under the song's lock, as an edit would.
    void Invalidate()
    {
        ASSERT_TRUE(song.Lock());
        track->InvalidateRendering();
        song.Unlock();
    }
    bool IsRendered()
    {
        if (!song.Lock())
            return false;
        const bool rendered = track->dirty == 0;
        song.Unlock();
        return rendered;
    }

    Song song;
    Track* track = nullptr; // the song's
};

constexpr rnd_context kSeed{0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};

} // namespace

TEST(EventWindowWorkerTest, RendersDrawFromTheirSeedWhileTheEditingThreadGenerates)
{
    DrawingSong reference;
    ASSERT_GT(EventWindowWorker::RenderWindow(reference.song, 0, 1025, 0, kSeed), 1);
    const std::vector<int32> expected = reference.PublishedVelocities();
    ASSERT_EQ(expected.size(), 16u);
    ASSERT_GT(std::set<int32>(expected.begin(), expected.end()).size(), 4u); // they were drawn

    DrawingSong played;
    EventWindowWorker worker(played.song, kSeed);
    worker.Start();
    worker.RequestWindow(0, 1025);
    int32 renders = 0;
    for (int32 round = 0; round < 40; round++) {
        played.Invalidate();
        // The editing thread generates meanwhile: it draws from the process-wide state.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        float sum = 0.0f;
        while (!played.IsRendered() && std::chrono::steady_clock::now() < deadline) {
            for (int32 i = 0; i < 64; i++)
                sum += RandomDraw(nullptr);
            rnd_context fresh;
            SeedRandomContext(&fresh);
        }
        ASSERT_TRUE(played.IsRendered()) << sum;
        EXPECT_EQ(played.PublishedVelocities(), expected) << "render " << round;
        renders++;
    }
    worker.Stop();
    EXPECT_EQ(renders, 40);
}
