// The host process step over arbitrary transport records, the way a host fills them in: every
// 64 bytes are one block (eight doubles: sample position, sample rate, ppq position, tempo,
// cycle start and end, then numerator, denominator, flags and frames). Whatever the numbers,
// the step must never render more records than the buffer holds, nor an event outside its
// call's frames, nor ask the song for a position that is not a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "plugin/HostProcessStep.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class CheckedSong : public HostSongClock {
public:
    int64 PPQToSample(double ppq) override
    {
        Check(std::isfinite(ppq));
        return int64(ppq * 24000.0);
    }
    int64 TickToSample(int32 tick) override { return int64(tick) * 24000 / 256; }
    bool FollowHostTempo(double tempo) override
    {
        Check(std::isfinite(tempo) && tempo > 0.0);
        return true;
    }
};

constexpr size_t kBlockBytes = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    options.startHelper = false;
    RTSongRendererHandler holder(options);
    RTMidiOutput output(&holder);
    CheckedSong song;
    FakeRenderer host(false, 100);
    FakeRenderer preview(true, 37, 3, 2);
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(&preview, &preview);
    HostStepContext context;
    context.holder = &holder;
    context.output = &output;
    context.song = &song;
    context.relativeSync = size > 0 && (data[0] & 1) != 0;
    context.playbackStartTick = 1024;
    std::vector<MidiEventRecord> events(kEventBufferCapacity);

    for (size_t at = 0; at + kBlockBytes <= size; at += kBlockBytes) {
        double values[6];
        std::memcpy(values, data + at, sizeof(values));
        int32 integers[4];
        std::memcpy(integers, data + at + sizeof(values), sizeof(integers));
        HostTimeRecord record{};
        record.samplePosition = values[0];
        record.sampleRate = values[1];
        record.ppqPosition = values[2];
        record.tempo = values[3];
        record.cycleStartPosition = values[4];
        record.cycleEndPosition = values[5];
        record.timeSignatureNumerator = integers[0];
        record.timeSignatureDenominator = integers[1];
        record.flags = integers[2];
        const int32 frames = 1 + int32(uint32(integers[3]) % 4096);
        int32 count = 0;
        HostProcessStep(context, record, frames, 0, events.data(), &count);
        Check(count >= 0 && count <= kEventBufferCapacity);
        for (int32 i = 0; i < count; i++)
            Check(events[size_t(i)].deltaFrames >= 0 && events[size_t(i)].deltaFrames < frames + 4);
        holder.Helper().RunPass();
    }
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(&preview);
    return 0;
}
