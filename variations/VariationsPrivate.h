// VariationsPrivate.h — what the setups and apply callbacks of this folder share: the common
// parameter shapes, integer reads of parameters, the copied random state and song ticks.
#pragma once

#include <cmath>

#include "framework/Random.h"
#include "framework/Types.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "phrase/SongContext.h"
#include "variations/NoteSelection.h"
#include "variations/VariationParams.h"

// Fills the head of a variation: name, help, flag word and apply callback.
inline void InitVariationHead(PhraseController& controller, const char* name, const char* help,
                              uint32 flags, PhraseApplyFunction apply)
{
    controller.name = name;
    controller.help = help;
    controller.flags = flags;
    controller.apply = apply;
}

// The slider most variations use: a constant value, auxValue 48.
inline VariationParamSpec SliderParam(const char* key, const char* label, const char* help,
                                      const char* format, uint32 capabilities, float minimum,
                                      float maximum, float value, const char* minText = "",
                                      const char* midText = "", const char* maxText = "")
{
    return {.key = key,
            .label = label,
            .help = help,
            .format = format,
            .valueFlags = 0x1000001,
            .capabilities = capabilities,
            .control = 0,
            .minimum = minimum,
            .maximum = maximum,
            .value = value,
            .minText = minText,
            .midText = midText,
            .maxText = maxText,
            .auxValue = 48};
}

// A check box (0 or 1) or a choice menu (`maximum` = choices - 1).
inline VariationParamSpec ChoiceParam(const char* key, const char* label, const char* help,
                                      const char* format, uint32 capabilities, int32 control,
                                      float maximum, float value, int32 auxValue = 100)
{
    return {.key = key,
            .label = label,
            .help = help,
            .format = format,
            .valueFlags = 0x1000001,
            .capabilities = capabilities,
            .control = control,
            .minimum = 0,
            .maximum = maximum,
            .value = value,
            .auxValue = auxValue};
}

// A float taken as an integer: truncated toward zero; NaN and values beyond int32 give 0.
inline int32 TruncateParam(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return 0;
    return int32(value);
}

// Rounded down instead (the pitch variations); NaN and values beyond int32 give 0.
inline int32 FloorParam(float value)
{
    const float down = std::floor(value);
    if (!(down >= -2147483648.0f && down < 2147483648.0f))
        return 0;
    return int32(down);
}

inline int32 VariationIntAt(const PhraseController& controller, int32 index, int32 tick)
{
    return TruncateParam(VariationParamAt(controller, index, tick));
}

// The copy of the first parameter's random state an apply draws from; the stored state is
// never advanced. A state nobody seeded yet (first word 0) draws from the phrase model's
// fixed variation seed, so the render thread never touches the process-wide generator.
inline rnd_context CopyVariationRandom(const PhraseController& controller)
{
    if (controller.params.Count() == 0 || controller.params[0].random.s0 == 0)
        return PhraseNoteList::kDefaultVariationSeed;
    return controller.params[0].random;
}

// The song tick of a tick relative to an instance, held inside int32.
inline int32 SongTick(const PhraseInstance& instance, int64 tick)
{
    return ClampTick(int64(instance.position) + tick);
}

// A float product truncated toward zero into int32 (NaN gives 0).
inline int32 TruncateToTicks(float value)
{
    return TruncateParam(value);
}

// The bar length of a packed signature (numerator in the low byte): numerator x 1024 /
// denominator for 1..16 over 1, 2, 4, 8 or 16; any other signature counts as 256 ticks.
inline int32 VariationBarLength(int32 signature)
{
    const int32 numerator = signature & 0xFF;
    const int32 denominator = (signature >> 8) & 0xFF;
    const bool valid = numerator >= 1 && numerator <= 16 &&
                       (denominator == 1 || denominator == 2 || denominator == 4 ||
                        denominator == 8 || denominator == 16);
    return valid ? numerator * 1024 / denominator : 256;
}

// The context an apply reads chords and scales from: the caller's, or a reset local one.
class ContextOrDefault {
public:
    explicit ContextOrDefault(SongContext* context) : fContext(context)
    {
        if (fContext == nullptr) {
            fLocal.Reset();
            fContext = &fLocal;
        }
    }
    SongContext* operator->() { return fContext; }

private:
    SongContext* fContext;
    SongContext fLocal;
};
