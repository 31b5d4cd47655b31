// The probe's playback step: it keeps a copy of what it was given and hands back the
// scripted records. Like the real step it runs on the audio thread, so it only copies
// between fixed arrays.
#include "tests/plugin/probe/ProbePlugin.h"

#include <cstring>

#include "platform/vst3/InterfaceSupport.h"

using namespace vst3;

FUnknown* ProbePlugin::Create()
{
    return static_cast<IComponent*>(new ProbePlugin);
}

tresult ProbePlugin::queryInterface(const TUID iid, void** obj)
{
    if (BeginQuery(iid, obj) && ProvideInterface<IKestrovaProbe>(this, iid, obj))
        return kResultOk;
    return KestrovaPlugin::queryInterface(iid, obj);
}

int32 ProbePlugin::scriptOutput(const MidiEventRecord* records, int32 count, TBool repeat)
{
    if (records == nullptr || count < 0)
        count = 0;
    if (count > kEventBufferCapacity)
        count = kEventBufferCapacity;
    if (count > 0)
        std::memcpy(fScript, records, sizeof(MidiEventRecord) * size_t(count));
    fScriptCount = count;
    fRepeat = repeat != 0;
    return count;
}

void ProbePlugin::lastStep(HostTimeRecord* record, int32* frames)
{
    if (record != nullptr)
        *record = fLastRecord;
    if (frames != nullptr)
        *frames = fLastFrames;
}

int32 ProbePlugin::lastIncoming(MidiEventRecord* records, int32 capacity)
{
    const int32 count = fIncomingCount < capacity ? fIncomingCount : capacity;
    if (records != nullptr && count > 0)
        std::memcpy(records, fIncoming, sizeof(MidiEventRecord) * size_t(count));
    return fIncomingCount;
}

int32 ProbePlugin::RunPlaybackStep(HostTimeRecord& record, int32 frames, int32 incomingCount,
                                   MidiEventRecord* events)
{
    fSteps++;
    fLastRecord = record;
    fLastFrames = frames;
    fIncomingCount = incomingCount;
    if (incomingCount > 0)
        std::memcpy(fIncoming, events, sizeof(MidiEventRecord) * size_t(incomingCount));
    const int32 count = fScriptCount;
    if (count > 0)
        std::memcpy(events, fScript, sizeof(MidiEventRecord) * size_t(count));
    if (!fRepeat)
        fScriptCount = 0;
    return count;
}
