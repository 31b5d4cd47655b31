// The binary layout of the interface on Linux x86_64: struct sizes and field offsets, and the
// vtable slot of every method. Slots come from the Itanium ABI's pointer-to-member form of a
// virtual function (1 + the byte offset of its slot), so the table below pins the order in
// which a host calls our methods.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/Host.h"
#include "platform/vst3/Message.h"
#include "platform/vst3/Parameters.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/ProcessContext.h"
#include "platform/vst3/RunLoop.h"
#include "platform/vst3/Stream.h"

using namespace vst3;

namespace {

template <class Method> int SlotOf(Method method)
{
    static_assert(sizeof(Method) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t words[2];
    std::memcpy(words, &method, sizeof(words));
    if ((words[0] & 1) == 0)
        return -1; // not virtual
    return int((words[0] - 1) / ptrdiff_t(sizeof(void*)));
}

} // namespace

TEST(StructLayoutTest, Sizes)
{
    const struct {
        const char* name;
        size_t size;
        size_t expected;
    } cases[] = {
        {"PFactoryInfo", sizeof(PFactoryInfo), 452},
        {"PClassInfo", sizeof(PClassInfo), 116},
        {"PClassInfo2", sizeof(PClassInfo2), 440},
        {"PClassInfoW", sizeof(PClassInfoW), 696},
        {"ProcessSetup", sizeof(ProcessSetup), 24},
        {"AudioBusBuffers", sizeof(AudioBusBuffers), 24},
        {"ProcessData", sizeof(ProcessData), 80},
        {"BusInfo", sizeof(BusInfo), 276},
        {"RoutingInfo", sizeof(RoutingInfo), 12},
        {"ParameterInfo", sizeof(ParameterInfo), 792},
        {"Event", sizeof(Event), 48},
        {"ProcessContext", sizeof(ProcessContext), 112},
        {"ViewRect", sizeof(ViewRect), 16},
        {"NoteOnEvent", sizeof(NoteOnEvent), 20},
        {"NoteOffEvent", sizeof(NoteOffEvent), 16},
        {"DataEvent", sizeof(DataEvent), 16},
        {"PolyPressureEvent", sizeof(PolyPressureEvent), 12},
        {"NoteExpressionTextEvent", sizeof(NoteExpressionTextEvent), 24},
        {"LegacyMIDICCOutEvent", sizeof(LegacyMIDICCOutEvent), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.size, c.expected);
    }
}

TEST(StructLayoutTest, FieldOffsets)
{
#define FIELD(type, field, offset)                                                                 \
    {                                                                                              \
#type "::" #field, offsetof(type, field), offset                                           \
    }
    const struct {
        const char* name;
        size_t offset;
        size_t expected;
    } cases[] = {
        FIELD(PFactoryInfo, url, 64),
        FIELD(PFactoryInfo, email, 320),
        FIELD(PFactoryInfo, flags, 448),
        FIELD(PClassInfo, cardinality, 16),
        FIELD(PClassInfo, category, 20),
        FIELD(PClassInfo, name, 52),
        FIELD(PClassInfo2, classFlags, 116),
        FIELD(PClassInfo2, subCategories, 120),
        FIELD(PClassInfo2, vendor, 248),
        FIELD(PClassInfo2, version, 312),
        FIELD(PClassInfo2, sdkVersion, 376),
        FIELD(PClassInfoW, name, 52),
        FIELD(PClassInfoW, classFlags, 180),
        FIELD(PClassInfoW, subCategories, 184),
        FIELD(PClassInfoW, vendor, 312),
        FIELD(PClassInfoW, version, 440),
        FIELD(PClassInfoW, sdkVersion, 568),
        FIELD(ProcessSetup, symbolicSampleSize, 4),
        FIELD(ProcessSetup, maxSamplesPerBlock, 8),
        FIELD(ProcessSetup, sampleRate, 16),
        FIELD(AudioBusBuffers, silenceFlags, 8),
        FIELD(AudioBusBuffers, channelBuffers32, 16),
        FIELD(AudioBusBuffers, channelBuffers64, 16),
        FIELD(ProcessData, numSamples, 8),
        FIELD(ProcessData, numOutputs, 16),
        FIELD(ProcessData, inputs, 24),
        FIELD(ProcessData, outputs, 32),
        FIELD(ProcessData, inputParameterChanges, 40),
        FIELD(ProcessData, outputParameterChanges, 48),
        FIELD(ProcessData, inputEvents, 56),
        FIELD(ProcessData, outputEvents, 64),
        FIELD(ProcessData, processContext, 72),
        FIELD(BusInfo, direction, 4),
        FIELD(BusInfo, channelCount, 8),
        FIELD(BusInfo, name, 12),
        FIELD(BusInfo, busType, 268),
        FIELD(BusInfo, flags, 272),
        FIELD(RoutingInfo, busIndex, 4),
        FIELD(RoutingInfo, channel, 8),
        FIELD(ParameterInfo, title, 4),
        FIELD(ParameterInfo, shortTitle, 260),
        FIELD(ParameterInfo, units, 516),
        FIELD(ParameterInfo, stepCount, 772),
        FIELD(ParameterInfo, defaultNormalizedValue, 776),
        FIELD(ParameterInfo, unitId, 784),
        FIELD(ParameterInfo, flags, 788),
        FIELD(Event, sampleOffset, 4),
        FIELD(Event, ppqPosition, 8),
        FIELD(Event, flags, 16),
        FIELD(Event, type, 18),
        FIELD(Event, noteOn, 24),
        FIELD(Event, noteOff, 24),
        FIELD(Event, data, 24),
        FIELD(Event, polyPressure, 24),
        FIELD(Event, midiCCOut, 24),
        FIELD(NoteOnEvent, pitch, 2),
        FIELD(NoteOnEvent, tuning, 4),
        FIELD(NoteOnEvent, velocity, 8),
        FIELD(NoteOnEvent, length, 12),
        FIELD(NoteOnEvent, noteId, 16),
        FIELD(NoteOffEvent, velocity, 4),
        FIELD(NoteOffEvent, noteId, 8),
        FIELD(NoteOffEvent, tuning, 12),
        FIELD(DataEvent, type, 4),
        FIELD(DataEvent, bytes, 8),
        FIELD(PolyPressureEvent, pressure, 4),
        FIELD(PolyPressureEvent, noteId, 8),
        FIELD(LegacyMIDICCOutEvent, channel, 1),
        FIELD(LegacyMIDICCOutEvent, value, 2),
        FIELD(LegacyMIDICCOutEvent, value2, 3),
        FIELD(ProcessContext, sampleRate, 8),
        FIELD(ProcessContext, projectTimeSamples, 16),
        FIELD(ProcessContext, systemTime, 24),
        FIELD(ProcessContext, continousTimeSamples, 32),
        FIELD(ProcessContext, projectTimeMusic, 40),
        FIELD(ProcessContext, barPositionMusic, 48),
        FIELD(ProcessContext, cycleStartMusic, 56),
        FIELD(ProcessContext, cycleEndMusic, 64),
        FIELD(ProcessContext, tempo, 72),
        FIELD(ProcessContext, timeSigNumerator, 80),
        FIELD(ProcessContext, timeSigDenominator, 84),
        FIELD(ProcessContext, chord, 88),
        FIELD(ProcessContext, smpteOffsetSubframes, 92),
        FIELD(ProcessContext, frameRate, 96),
        FIELD(ProcessContext, samplesToNextClock, 104),
        FIELD(ViewRect, top, 4),
        FIELD(ViewRect, right, 8),
        FIELD(ViewRect, bottom, 12),
    };
#undef FIELD
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.offset, c.expected);
    }
}

TEST(StructLayoutTest, FlagAndTypeValues)
{
    const struct {
        const char* name;
        int64 value;
        int64 expected;
    } cases[] = {
        {"kPlaying", ProcessContext::kPlaying, 0x2},
        {"kCycleActive", ProcessContext::kCycleActive, 0x4},
        {"kRecording", ProcessContext::kRecording, 0x8},
        {"kSystemTimeValid", ProcessContext::kSystemTimeValid, 0x100},
        {"kProjectTimeMusicValid", ProcessContext::kProjectTimeMusicValid, 0x200},
        {"kTempoValid", ProcessContext::kTempoValid, 0x400},
        {"kBarPositionValid", ProcessContext::kBarPositionValid, 0x800},
        {"kCycleValid", ProcessContext::kCycleValid, 0x1000},
        {"kTimeSigValid", ProcessContext::kTimeSigValid, 0x2000},
        {"kContTimeValid", ProcessContext::kContTimeValid, 0x20000},
        {"kChordValid", ProcessContext::kChordValid, 0x40000},
        {"kNoteOnEvent", Event::kNoteOnEvent, 0},
        {"kNoteOffEvent", Event::kNoteOffEvent, 1},
        {"kDataEvent", Event::kDataEvent, 2},
        {"kPolyPressureEvent", Event::kPolyPressureEvent, 3},
        {"kLegacyMIDICCOutEvent", Event::kLegacyMIDICCOutEvent, 65535},
        {"kAfterTouch", LegacyMIDICCOutEvent::kAfterTouch, 128},
        {"kPitchBend", LegacyMIDICCOutEvent::kPitchBend, 129},
        {"kCtrlProgramChange", LegacyMIDICCOutEvent::kCtrlProgramChange, 130},
        {"kCtrlPolyPressure", LegacyMIDICCOutEvent::kCtrlPolyPressure, 131},
        {"kDefaultActive", BusInfo::kDefaultActive, 1},
        {"kUnicode", PFactoryInfo::kUnicode, 16},
        {"kManyInstances", kManyInstances, 0x7FFFFFFF},
        {"kStereoArrangement", int64(kStereoArrangement), 3},
        {"kNeedTempo", IProcessContextRequirements::kNeedTempo, 0x40},
        {"kNeedTransportState", IProcessContextRequirements::kNeedTransportState, 0x400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
}

TEST(StructLayoutTest, VtableSlotsFollowThePublishedOrder)
{
#define SLOT(type, method, slot)                                                                   \
    {                                                                                              \
#type "::" #method, SlotOf(&type::method), slot                                            \
    }
    const struct {
        const char* name;
        int slot;
        int expected;
    } cases[] = {
        SLOT(FUnknown, queryInterface, 0),
        SLOT(FUnknown, addRef, 1),
        SLOT(FUnknown, release, 2),
        SLOT(IPluginBase, initialize, 3),
        SLOT(IPluginBase, terminate, 4),
        SLOT(IPluginFactory, getFactoryInfo, 3),
        SLOT(IPluginFactory, countClasses, 4),
        SLOT(IPluginFactory, getClassInfo, 5),
        SLOT(IPluginFactory, createInstance, 6),
        SLOT(IPluginFactory2, getClassInfo2, 7),
        SLOT(IPluginFactory3, getClassInfoUnicode, 8),
        SLOT(IPluginFactory3, setHostContext, 9),
        SLOT(IComponent, getControllerClassId, 5),
        SLOT(IComponent, setIoMode, 6),
        SLOT(IComponent, getBusCount, 7),
        SLOT(IComponent, getBusInfo, 8),
        SLOT(IComponent, getRoutingInfo, 9),
        SLOT(IComponent, activateBus, 10),
        SLOT(IComponent, setActive, 11),
        SLOT(IComponent, setState, 12),
        SLOT(IComponent, getState, 13),
        SLOT(IAudioProcessor, setBusArrangements, 3),
        SLOT(IAudioProcessor, getBusArrangement, 4),
        SLOT(IAudioProcessor, canProcessSampleSize, 5),
        SLOT(IAudioProcessor, getLatencySamples, 6),
        SLOT(IAudioProcessor, setupProcessing, 7),
        SLOT(IAudioProcessor, setProcessing, 8),
        SLOT(IAudioProcessor, process, 9),
        SLOT(IAudioProcessor, getTailSamples, 10),
        SLOT(IProcessContextRequirements, getProcessContextRequirements, 3),
        SLOT(IEditController, setComponentState, 5),
        SLOT(IEditController, setState, 6),
        SLOT(IEditController, getState, 7),
        SLOT(IEditController, getParameterCount, 8),
        SLOT(IEditController, getParameterInfo, 9),
        SLOT(IEditController, getParamStringByValue, 10),
        SLOT(IEditController, getParamValueByString, 11),
        SLOT(IEditController, normalizedParamToPlain, 12),
        SLOT(IEditController, plainParamToNormalized, 13),
        SLOT(IEditController, getParamNormalized, 14),
        SLOT(IEditController, setParamNormalized, 15),
        SLOT(IEditController, setComponentHandler, 16),
        SLOT(IEditController, createView, 17),
        SLOT(IComponentHandler, beginEdit, 3),
        SLOT(IComponentHandler, performEdit, 4),
        SLOT(IComponentHandler, endEdit, 5),
        SLOT(IComponentHandler, restartComponent, 6),
        SLOT(IBStream, read, 3),
        SLOT(IBStream, write, 4),
        SLOT(IBStream, seek, 5),
        SLOT(IBStream, tell, 6),
        SLOT(ISizeableStream, getStreamSize, 3),
        SLOT(ISizeableStream, setStreamSize, 4),
        SLOT(IEventList, getEventCount, 3),
        SLOT(IEventList, getEvent, 4),
        SLOT(IEventList, addEvent, 5),
        SLOT(IParameterChanges, getParameterCount, 3),
        SLOT(IParameterChanges, getParameterData, 4),
        SLOT(IParameterChanges, addParameterData, 5),
        SLOT(IParamValueQueue, getParameterId, 3),
        SLOT(IParamValueQueue, getPointCount, 4),
        SLOT(IParamValueQueue, getPoint, 5),
        SLOT(IParamValueQueue, addPoint, 6),
        SLOT(IConnectionPoint, connect, 3),
        SLOT(IConnectionPoint, disconnect, 4),
        SLOT(IConnectionPoint, notify, 5),
        SLOT(IMessage, getMessageID, 3),
        SLOT(IMessage, setMessageID, 4),
        SLOT(IMessage, getAttributes, 5),
        SLOT(IAttributeList, setInt, 3),
        SLOT(IAttributeList, getInt, 4),
        SLOT(IAttributeList, setFloat, 5),
        SLOT(IAttributeList, getFloat, 6),
        SLOT(IAttributeList, setString, 7),
        SLOT(IAttributeList, getString, 8),
        SLOT(IAttributeList, setBinary, 9),
        SLOT(IAttributeList, getBinary, 10),
        SLOT(IPlugView, isPlatformTypeSupported, 3),
        SLOT(IPlugView, attached, 4),
        SLOT(IPlugView, removed, 5),
        SLOT(IPlugView, onWheel, 6),
        SLOT(IPlugView, onKeyDown, 7),
        SLOT(IPlugView, onKeyUp, 8),
        SLOT(IPlugView, getSize, 9),
        SLOT(IPlugView, onSize, 10),
        SLOT(IPlugView, onFocus, 11),
        SLOT(IPlugView, setFrame, 12),
        SLOT(IPlugView, canResize, 13),
        SLOT(IPlugView, checkSizeConstraint, 14),
        SLOT(IPlugFrame, resizeView, 3),
        SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
        SLOT(IHostApplication, getName, 3),
        SLOT(IHostApplication, createInstance, 4),
        SLOT(IRunLoop, registerEventHandler, 3),
        SLOT(IRunLoop, unregisterEventHandler, 4),
        SLOT(IRunLoop, registerTimer, 5),
        SLOT(IRunLoop, unregisterTimer, 6),
        SLOT(IEventHandler, onFDIsSet, 3),
        SLOT(ITimerHandler, onTimer, 3),
    };
#undef SLOT
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slot, c.expected);
    }
}
