// VariationParams.h — appending a parameter descriptor in one statement, for the setups.
#pragma once

#include "framework/Types.h"

// Lets a setup describe a parameter with designated fields, leaving the rest at the defaults
// below, and hand it to a controller in one call.
class PhraseController;
struct PhraseControllerParam;

struct VariationParamSpec {
    const char* key = "";
    const char* label = "";
    const char* help = "";
    const char* format = "";
    int32 valueFlags = 0;
    uint32 capabilities = 0;
    int32 control = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.0f;
    const char* minText = "";
    const char* midText = "";
    const char* maxText = "";
    int32 auxValue = 100;
};

// The returned pointer lets a setup fill in what the spec cannot hold.
PhraseControllerParam* AddVariationParam(PhraseController& controller,
                                         const VariationParamSpec& spec);
