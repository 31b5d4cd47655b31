// The sinks through which instances and lanes render into a track event list gather their
// inserts and hand them over together; the list must come out as one insert at a time would
// leave it, with lane events (removals, inserts after a tick) and notes interleaved.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/Random.h"
#include "phrase/ControllerLane.h"
#include "phrase/NoteEventSink.h"
#include "phrase/PhraseInstance.h"
#include "song/TrackEventList.h"

namespace {

// The sinks as they were: every insert straight into the list. Inserts after a tick and
// removals go through the lane sink, which makes them at once.
class OneByOneSink final : public NoteEventSink {
public:
    explicit OneByOneSink(TrackEventList& events) : fEvents(events), fLanes(events) {}
    void InsertNoteEvent(int32 tick, int32 length, uint8 status, uint8 data1, uint8 data2,
                         uint32 tag, int32 trackId) override
    {
        fEvents.InsertEvent(tick, length, status, data2, data1, int32(tag), trackId);
    }
    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        fEvents.InsertEvent(tick, 0, status, data2, data1, kTrackEventPlainTag, 0);
    }
    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        return fLanes.InsertAfterTick(tick, status, data2, data1);
    }
    void RemoveControllerEvents(uint8 controller, int32 from, int32 to) override
    {
        fLanes.RemoveControllerEvents(controller, from, to);
    }

private:
    TrackEventList& fEvents;
    TrackEventListLaneSink<TrackEventList> fLanes; // nothing held: every insert is direct
};

struct Event {
    int32 tick;
    int64 length;
    uint8 status;
    uint8 data1;
    uint8 data2;
    int32 tag;
    int32 trackId;
    friend bool operator==(const Event&, const Event&) = default;
};

std::vector<Event> Events(const TrackEventList& list)
{
    std::vector<Event> out;
    for (int32 i = 0; i < list.Count(); i++) {
        const TrackEvent& e = list.EventAt(i);
        out.push_back({e.tick, e.length, e.status, e.data1, e.data2, e.tag, e.trackId});
    }
    return out;
}

// Overlapping notes of every length, some with start messages, over lanes with points.
void MakeInstance(PhraseInstance& instance, uint64 seed)
{
    rnd_context dice{seed * 0x9E3779B97F4A7C15ull, seed + 3};
    auto below = [&](int32 n) { return int32(RandomStep(dice) % uint64(n)); };
    instance.position = 256 * int32(seed);
    PhraseNoteList& notes = instance.renderedNotes;
    notes.Clear(8 * 1024);
    for (int32 i = 0; i < 300; i++) {
        PhraseNoteEvent event;
        event.position = below(512) * 16;
        event.length = 1 + below(900);
        event.pitch = int16(36 + below(60));
        event.noteIndex = int8(event.pitch);
        event.flags = kNoteFixedPitch;
        event.velocityFactor = 0.2f + float(below(80)) / 100.0f;
        if (below(15) == 0)
            event.SetStartMessage1Word(uint32(below(128)) | 11u << 8 | 80u << 16 | 24u << 24);
        notes.AddEvent(event);
    }
    notes.SortEvents();
    instance.definition.lanes = std::make_unique<CCEnvelopeList>();
    // Two lanes of one controller: the second removes what the first sent in its span.
    for (const uint8 controller : {uint8(7), uint8(kLanePitchBend), uint8(7)}) {
        CCEnvelope* lane = instance.definition.lanes->AddLane(controller);
        for (int32 p = 0; p < 40; p++)
            lane->SetPoint(p * 200 + below(150), float(below(1000)) / 1000.0f);
    }
}

} // namespace

TEST(TrackEventSinkTest, BatchedInsertsLeaveTheListAsInsertsOneByOne)
{
    const int32 windows[][2] = {{0, 20000}, {1000, 5000}, {4096, 4097}, {7000, 30000}};
    for (uint64 seed = 1; seed <= 4; seed++) {
        for (const auto& window : windows) {
            SCOPED_TRACE(testing::Message() << seed << " " << window[0] << ".." << window[1]);
            PhraseInstance batchedInstance;
            PhraseInstance referenceInstance;
            MakeInstance(batchedInstance, seed);
            MakeInstance(referenceInstance, seed);
            TrackEventList batched;
            TrackEventList reference;
            // Both lists start with the same events, as a window after the track's own does.
            for (TrackEventList* list : {&batched, &reference}) {
                list->InsertEvent(0, 0, kStatusProgram, 0, 5, kTrackEventPlainTag, 1);
                list->InsertEvent(9000, 0, kStatusController, 10, 7, kTrackEventPlainTag, 1);
            }
            OneByOneSink one(reference);
            referenceInstance.RenderEvents(window[0], window[1], one);
            TrackEventListNoteSink<TrackEventList> sink(batched);
            batchedInstance.RenderEvents(window[0], window[1], sink);
            // Whole as soon as the render call is over, with the sink still there.
            EXPECT_EQ(Events(batched), Events(reference));
        }
    }
}

// What the lane sink holds back reaches the list before anything else changes it: a removal
// takes the held event, and an insert after a tick lands behind it.
TEST(TrackEventSinkTest, HeldInsertsComeBeforeRemovalsAndInsertsAfterATick)
{
    TrackEventList list;
    {
        TrackEventListLaneSink<TrackEventList> sink(list);
        sink.InsertEvent(100, kStatusController, 5, 7);
        sink.RemoveControllerEvents(7, 0, 200);
        EXPECT_EQ(list.Count(), 0);
        sink.InsertEvent(100, kStatusController, 6, 7);
        ASSERT_TRUE(sink.InsertAfterTick(100, kStatusController, 9, 39));
        ASSERT_EQ(list.Count(), 2);
        EXPECT_EQ(list.EventAt(0).data1, 7);
        EXPECT_EQ(list.EventAt(1).data1, 39);
        sink.InsertEvent(50, kStatusController, 1, 7);
    }
    // The sink's end hands over the rest.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.EventAt(0).tick, 50);
}
