// EditController.h — the controller side: parameters, the editor view (IEditController) and
// the host's handler through which the controller reports edits (IComponentHandler).
//
// Both run on the host's UI thread.
#pragma once

#include "platform/vst3/Base.h"
#include "platform/vst3/Parameters.h"

namespace vst3 {

class IBStream;
class IPlugView;

class IComponentHandler : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    // restartComponent flags
    static constexpr int32 kReloadComponent = 1 << 0;
    static constexpr int32 kIoChanged = 1 << 1;
    static constexpr int32 kParamValuesChanged = 1 << 2;
    static constexpr int32 kLatencyChanged = 1 << 3;
    static constexpr int32 kParamTitlesChanged = 1 << 4;
    static constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
    static constexpr int32 kNoteExpressionChanged = 1 << 6;
    static constexpr int32 kIoTitlesChanged = 1 << 7;
    static constexpr int32 kPrefetchableSupportChanged = 1 << 8;
    static constexpr int32 kRoutingInfoChanged = 1 << 9;

    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IEditController : public IPluginBase {
public:
    static constexpr Uid kIID = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    virtual tresult setComponentState(IBStream* state) = 0; // the component's chunk
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // name: "editor" (kEditor in PlugView.h). The caller owns the returned view's reference.
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

} // namespace vst3
