// A file as event lists: a reader handler that records every item, and the writer callback
// that gives them back. Nothing is kept of a file that fails to read: the handler fills a
// local sequence, which replaces the caller's only on success.
#include "platform/smf/SmfSequence.h"

#include "framework/Status.h"
#include "platform/smf/SmfReader.h"
#include "platform/smf/SmfWriter.h"

namespace {

// Turns file bytes into an SmfSequence and back. On reading, ReadSmf drives SequenceRecorder,
// which opens a track at TrackStart and appends events to it until the next one; meta and
// system-exclusive events keep only an offset and length into the shared byte store. On writing,
// WriteSmf calls WriteSequenceTrack for the events of a track and AppendBytes for each finished
// piece of the file, and both find their data through the WriteJob passed as the user pointer. The
// end-of-track event is held as endTime, not as an event, because the writer adds its own.
class SequenceRecorder : public SmfReadHandler {
public:
    explicit SequenceRecorder(SmfSequence& sequence) : fSequence(sequence) {}

    void Header(int32 format, int32 trackCount, int32 division) override
    {
        fSequence.format = format;
        fSequence.division = division;
    }
    void TrackStart(int32 index) override
    {
        // Adding a track may move the vector's elements, so fTrack is taken afresh here and holds
        // only until the next TrackStart.
        fSequence.tracks.emplace_back();
        fTrack = &fSequence.tracks.back();
    }
    void TrackEnd(int32 index, int64 time) override { fTrack->endTime = time; }
    // Overriding this call, not the ones per kind, keeps the status byte whole for writing back;
    // `kind` stays at its default, kChannel.
    void ChannelMessage(int64 time, uint8 status, uint8 data1, uint8 data2) override
    {
        SmfSequenceEvent event;
        event.time = time;
        event.status = status;
        event.data1 = data1;
        event.data2 = data2;
        fTrack->events.push_back(event);
    }
    void SystemExclusive(int64 time, uint8 kind, const uint8* bytes, int32 length) override
    {
        Add(time, SmfSequenceEvent::kSysEx, kind, bytes, length);
    }
    // Replaces the decoding default, so tempo, text and unknown types are all stored as raw bytes.
    void MetaEvent(int64 time, uint8 type, const uint8* bytes, int32 length) override
    {
        Add(time, SmfSequenceEvent::kMeta, type, bytes, length);
    }
    void Error(const char* text) override { fError = text; }

    std::string fError;

private:
    void Add(int64 time, uint8 kind, uint8 status, const uint8* bytes, int32 length)
    {
        SmfSequenceEvent event;
        event.time = time;
        event.kind = kind;
        event.status = status;
        // The store's size before the append is the event's offset: with 10 bytes stored, a 3-byte
        // tempo gets offset 10 and the store grows to 13.
        event.offset = uint32(fSequence.bytes.size());
        event.length = uint32(length);
        fSequence.bytes.insert(fSequence.bytes.end(), bytes, bytes + length);
        fTrack->events.push_back(event);
    }

    SmfSequence& fSequence;
    SmfSequenceTrack* fTrack = nullptr;
};

struct WriteJob {
    const SmfSequence* sequence;
    std::vector<uint8>* out;
};

int32 WriteSequenceTrack(void* user, int32 index, SmfTrackWriter& writer)
{
    const auto* job = static_cast<const WriteJob*>(user);
    const SmfSequence& sequence = *job->sequence;
    const SmfSequenceTrack& track = sequence.tracks[size_t(index)];
    for (const SmfSequenceEvent& event : track.events) {
        // Checked before the cast, since a time of 2^32 would otherwise wrap to tick 0.
        if (event.time < 0 || event.time > int64(UINT32_MAX))
            return kFailed;
        const uint32 tick = uint32(event.time);
        const uint8* bytes = event.length > 0 ? sequence.bytes.data() + event.offset : nullptr;
        if (event.length > 0 && (size_t(event.offset) + event.length > sequence.bytes.size()))
            return kFailed;
        // Starts as a failure so that an event of unknown kind ends the write.
        int32 status = kFailed;
        switch (event.kind) {
        case SmfSequenceEvent::kChannel:
            status = writer.ChannelEvent(tick, event.status, event.data1, event.data2);
            break;
        case SmfSequenceEvent::kSysEx:
            status = writer.SysExPacket(tick, event.status, bytes, int32(event.length));
            break;
        case SmfSequenceEvent::kMeta:
            status = writer.MetaEvent(tick, event.status, bytes, int32(event.length));
            break;
        default:
            break;
        }
        if (status != kOK)
            return status;
    }
    if (track.endTime < 0 || track.endTime > int64(UINT32_MAX))
        return kFailed;
    // An endTime before the last event has no effect, as the writer takes the later of the two.
    writer.SetEndTick(uint32(track.endTime));
    return kOK;
}

int32 AppendBytes(void* user, const void* bytes, int32 count)
{
    auto* job = static_cast<WriteJob*>(user);
    const auto* first = static_cast<const uint8*>(bytes);
    job->out->insert(job->out->end(), first, first + count);
    return kOK;
}

} // namespace

int32 ReadSmfSequence(const void* bytes, size_t size, SmfSequence& sequence, std::string* error)
{
    SmfSequence read;
    SequenceRecorder recorder(read);
    if (ReadSmf(bytes, size, recorder) != kOK) {
        if (error != nullptr)
            *error = recorder.fError;
        return kFailed;
    }
    // The byte store moves together with the tracks, so the offsets still match.
    sequence = std::move(read);
    return kOK;
}

int32 WriteSmfSequence(const SmfSequence& sequence, std::vector<uint8>& out)
{
    out.clear();
    if (sequence.tracks.size() > 0xFFFF)
        return kFailed;
    // Collected apart from `out` because the header reaches the sink before a track can fail.
    std::vector<uint8> written;
    WriteJob job{&sequence, &written};
    SmfWriteCallbacks callbacks;
    callbacks.user = &job;
    callbacks.writeTrack = WriteSequenceTrack;
    callbacks.writeBytes = AppendBytes;
    if (WriteSmf(sequence.format, int32(sequence.tracks.size()), sequence.division, callbacks) !=
        kOK)
        return kFailed;
    out = std::move(written);
    return kOK;
}
