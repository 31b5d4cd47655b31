// The controller side of the plug-in wrapper: the parameters (the host's bypass parameter
// and nothing else), the component handler and the editor view.
//
// The controller shares the object with the component, so its parameter value is the very
// flag the processor reads; a host's setParamNormalized and a bypass point in a block's
// parameter changes write the same atomic.
#include "platform/vst3/PluginWrapper.h"

#include <cstring>
#include <string>

#include "platform/vst3/PluginView.h"
#include "platform/vst3/Strings.h"

namespace vst3 {
namespace {

constexpr const char* kBypassTitle = "Bypass";
constexpr const char* kOnText = "On";
constexpr const char* kOffText = "Off";

} // namespace

void PluginWrapper::SetBypass(bool bypassed)
{
    fBypassed.store(bypassed, std::memory_order_relaxed);
}

int32 PluginWrapper::getParameterCount()
{
    return fConfiguration.declareBypass ? 1 : 0;
}

tresult PluginWrapper::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (!fConfiguration.declareBypass || paramIndex != 0)
        return kInvalidArgument;
    std::memset(&info, 0, sizeof(info));
    info.id = kBypassParamID;
    SetUTF16(info.title, kBypassTitle);
    SetUTF16(info.shortTitle, kBypassTitle);
    info.stepCount = 1;
    info.defaultNormalizedValue = 0.0;
    info.unitId = kRootUnitId;
    info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass | ParameterInfo::kIsList;
    return kResultOk;
}

tresult PluginWrapper::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                             String128 string)
{
    if (!fConfiguration.declareBypass || id != kBypassParamID || string == nullptr)
        return kInvalidArgument;
    UTF8ToUTF16(valueNormalized >= 0.5 ? kOnText : kOffText, string, 128);
    return kResultOk;
}

tresult PluginWrapper::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    if (!fConfiguration.declareBypass || id != kBypassParamID || string == nullptr)
        return kInvalidArgument;
    const std::string text = UTF16ToUTF8(string, 128);
    if (text == kOnText || text == "1") {
        valueNormalized = 1.0;
        return kResultOk;
    }
    if (text == kOffText || text == "0") {
        valueNormalized = 0.0;
        return kResultOk;
    }
    return kResultFalse;
}

ParamValue PluginWrapper::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    return valueNormalized; // the only parameter is a switch: plain and normalised agree
}

ParamValue PluginWrapper::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    return plainValue;
}

ParamValue PluginWrapper::getParamNormalized(ParamID id)
{
    if (!fConfiguration.declareBypass || id != kBypassParamID)
        return 0.0;
    return IsBypassed() ? 1.0 : 0.0;
}

tresult PluginWrapper::setParamNormalized(ParamID id, ParamValue value)
{
    if (!fConfiguration.declareBypass || id != kBypassParamID)
        return kInvalidArgument;
    SetBypass(value >= 0.5);
    return kResultOk;
}

tresult PluginWrapper::setComponentHandler(IComponentHandler* handler)
{
    if (handler == fComponentHandler)
        return kResultOk;
    if (handler != nullptr)
        handler->addRef();
    if (fComponentHandler != nullptr)
        fComponentHandler->release();
    fComponentHandler = handler;
    return kResultOk;
}

IPlugView* PluginWrapper::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, kEditor) != 0 || !fConfiguration.hasEditor)
        return nullptr;
    PluginEditor* editor = Editor();
    if (editor == nullptr)
        return nullptr;
    // One editor, one window: while a view exists a second could never attach, so none is
    // made (a host that makes two before it attaches either hears so at once). The view
    // gives the slot back when it is deleted.
    int32 none = 0;
    if (!fViews.compare_exchange_strong(none, 1, std::memory_order_acq_rel))
        return nullptr;
    // The host gets the one reference the view is born with.
    return new PluginView(editor, static_cast<IComponent*>(this), fHostContext, &fViews);
}

} // namespace vst3
