// ProbePlugin.h — the plug-in class with the probe in place of editor and playback step.
#pragma once

#include <atomic>

#include "plugin/KestrovaPlugin.h"
#include "plugin/RealTimeLimits.h"
#include "tests/plugin/probe/KestrovaProbe.h"

class ProbePlugin final : public KestrovaPlugin, public IKestrovaProbe {
public:
    static vst3::FUnknown* Create();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32 addRef() override { return KestrovaPlugin::addRef(); }
    uint32 release() override { return KestrovaPlugin::release(); }

    void setEditorReady(vst3::TBool ready) override { fReady = ready != 0; }
    int32 scriptOutput(const MidiEventRecord* records, int32 count, vst3::TBool repeat) override;
    int32 queuedInputCount() override { return QueuedEventCount(); }
    int32 playbackSteps() override { return fSteps; }
    void lastStep(HostTimeRecord* record, int32* frames) override;
    int32 lastIncoming(MidiEventRecord* records, int32 capacity) override;

protected:
    bool IsEditorReady() const override { return fReady.load(); }
    int32 RunPlaybackStep(HostTimeRecord& record, int32 frames, int32 incomingCount,
                          MidiEventRecord* events) override;

private:
    std::atomic<bool> fReady{false};
    MidiEventRecord fScript[kEventBufferCapacity] = {};
    int32 fScriptCount = 0;
    bool fRepeat = false;
    MidiEventRecord fIncoming[kEventBufferCapacity] = {};
    int32 fIncomingCount = 0;
    HostTimeRecord fLastRecord = {};
    int32 fLastFrames = 0;
    int32 fSteps = 0;
};
