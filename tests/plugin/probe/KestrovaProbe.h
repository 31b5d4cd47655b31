// KestrovaProbe.h — a private interface through which the tests steer a plug-in object of
// the probe module: the Kestrova module's very sources and library, with a subclass that
// stands where the editor and the playback step would be. It lets a test open the gate
// the editor opens and script what the playback step returns, and watch what the step was
// given. Only the probe module answers it; the shipped module does not know it.
#pragma once

#include "platform/vst3/Base.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/MidiEventRecord.h"

class IKestrovaProbe : public vst3::FUnknown {
public:
    static constexpr vst3::Uid kIID =
        vst3::MakeUid(0x4B76726F, 0x50726F62, 0x65546573, 0x74730001); // "KvroProbeTests"

    // Opens or closes the editor-ready gate.
    virtual void setEditorReady(vst3::TBool ready) = 0;
    // What the playback step returns: the next step only, or every step when `repeat`.
    // At most kEventBufferCapacity records; the number taken.
    virtual int32 scriptOutput(const MidiEventRecord* records, int32 count, vst3::TBool repeat) = 0;
    // Records waiting in the plug-in's event buffer.
    virtual int32 queuedInputCount() = 0;
    // Playback steps run so far.
    virtual int32 playbackSteps() = 0;
    // The time record and frames the last step got.
    virtual void lastStep(HostTimeRecord* record, int32* frames) = 0;
    // Copies up to `capacity` of the incoming records the last step got; their number.
    virtual int32 lastIncoming(MidiEventRecord* records, int32 capacity) = 0;

protected:
    ~IKestrovaProbe() = default;
};
