// Feeds arbitrary bytes to the lane readers: one 'Mcrv' lane and one "sCCM" lane list. A
// refused chunk must leave its target as it was and the read position where it started; an
// accepted one must save to bytes that load and save again to exactly the same bytes. A
// lane that loads is then evaluated and rendered: every event must carry 7-bit data bytes
// and lie inside the window.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"

namespace {

class CheckingSink : public LaneEventSink {
public:
    CheckingSink(int32 from, int32 to) : fFrom(from), fTo(to) {}
    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        Check(tick, status, data2, data1);
    }
    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        Check(tick, status, data2, data1);
        return true;
    }
    void RemoveControllerEvents(uint8, int32 from, int32 to) override
    {
        if (from > to)
            std::abort();
    }

private:
    void Check(int32 tick, uint8 status, uint8 data2, uint8 data1)
    {
        if (data1 > 127 || data2 > 127 || (status & 0x80) == 0 || tick < fFrom || tick > fTo)
            std::abort();
    }
    int32 fFrom;
    int32 fTo;
};

std::vector<uint8> SavedBytes(const CCEnvelope& lane)
{
    PBuffer image;
    lane.Save(image);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

std::vector<uint8> SavedBytes(const CCEnvelopeList& lanes)
{
    PBuffer image;
    lanes.Save(image);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

template <typename Target> void CheckReload(const Target& loaded)
{
    const std::vector<uint8> first = SavedBytes(loaded);
    PBuffer reader;
    reader.SetView(first.data(), int32(first.size()));
    Target again;
    if (again.Load(reader) != kOK || reader.BytesLeft() != 0 || SavedBytes(again) != first)
        std::abort();
}

void Exercise(CCEnvelope& lane)
{
    if (lane.CountPoints() == 0)
        return;
    const int64 span = int64(lane.points[lane.CountPoints() - 1].tick) - lane.points[0].tick;
    bool outOfRange = false;
    for (int32 i = 0; i < lane.CountPoints() && i < 64; i++) {
        const int32 tick = lane.points[i].tick;
        lane.FindSegment(tick < INT32_MAX ? tick + 1 : tick, outOfRange);
        lane.ValueAt(tick > INT32_MIN ? tick - 1 : tick);
        lane.GetValueAndNext(tick);
    }
    // Rendering costs up to one sample per two ticks of the lane: keep the spans small, and
    // the windows inside int32.
    constexpr int32 kReach = 1 << 30;
    if (span > (1 << 14) || lane.points[0].tick < -kReach || lane.points[0].tick > kReach)
        return;
    const int32 offsets[] = {0, 100, -lane.points[0].tick};
    for (int32 offset : offsets) {
        const int32 from = offset + lane.points[0].tick;
        CheckingSink sink(from, from + 4096);
        lane.Render(offset, from, from + 4096, sink);
        CheckingSink later(from + 1000, from + 9000);
        lane.Render(offset, from + 1000, from + 9000, later);
    }
    const TickPair pairs[] = {{0, 0}, {512, 1024}, {4096, 2048}};
    lane.WarpTimes(pairs, 3);
    lane.RestoreTimes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterControllerLaneHooks(); // as every program that uses lanes does at start-up
    if (size > 1 << 16)
        return 0;

    {
        PBuffer input;
        input.SetView(data, int32(size));
        CCEnvelope lane(7);
        lane.SetPoint(10, 0.5f);
        const std::vector<uint8> before = SavedBytes(lane);
        if (lane.Load(input) != kOK) {
            if (SavedBytes(lane) != before || input.Position() != 0)
                std::abort();
        } else {
            CheckReload(lane);
            Exercise(lane);
        }
    }
    {
        PBuffer input;
        input.SetView(data, int32(size));
        CCEnvelopeList lanes;
        lanes.AddLane(64)->SetPoint(0, 1.0f);
        const std::vector<uint8> before = SavedBytes(lanes);
        if (lanes.Load(input) != kOK) {
            if (SavedBytes(lanes) != before || input.Position() != 0)
                std::abort();
        } else {
            CheckReload(lanes);
            for (int32 i = 0; i < lanes.CountLanes() && i < 8; i++)
                Exercise(*lanes.LaneAt(i));
            const CCEnvelopeList copy(lanes);
            if (SavedBytes(copy).size() != SavedBytes(lanes).size())
                std::abort();
        }
    }
    return 0;
}
