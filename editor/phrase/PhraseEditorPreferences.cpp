// The process-wide drawing and scrolling preferences of the phrase editor. Plain atomics with
// relaxed order: each value stands alone, so no reader needs more than a whole word.

#include "editor/phrase/PhraseEditorPreferences.h"

#include <atomic>

namespace {

// Constant-initialized, so even a static initializer in another file that reads it early gets the
// default.
std::atomic<int32> sNoteShape{kDefaultNoteShape};
std::atomic<int32> sInvertScrolling{kDefaultInvertScrolling};

constexpr VelocityShading kDefaultShading;
// Slot order is the contract here: the getter's pointer table and the setter's value table must
// list the fields in this same order. Slot 3, for example, is saturation64 and starts at 24.
std::atomic<int32> sShading[8] = {
    kDefaultShading.hue0,          kDefaultShading.hue127,       kDefaultShading.saturation0,
    kDefaultShading.saturation64,  kDefaultShading.saturation128, kDefaultShading.brightness0,
    kDefaultShading.brightness64,  kDefaultShading.brightness128,
};

}  // namespace

int32 GetNoteShape()
{
    return sNoteShape.load(std::memory_order_relaxed);
}

void SetNoteShape(int32 shape)
{
    // Stored as given, without a range check, so readers must cope with any int32.
    sNoteShape.store(shape, std::memory_order_relaxed);
}

int32 GetInvertScrolling()
{
    return sInvertScrolling.load(std::memory_order_relaxed);
}

void SetInvertScrolling(int32 value)
{
    sInvertScrolling.store(value, std::memory_order_relaxed);
}

VelocityShading GetVelocityShading()
{
    VelocityShading shading;
    // Maps each slot to its field in the local result. A slot left out of this list would be a
    // null pointer, which the loop below writes through.
    int32* fields[8] = {
        &shading.hue0,          &shading.hue127,       &shading.saturation0,
        &shading.saturation64,  &shading.saturation128, &shading.brightness0,
        &shading.brightness64,  &shading.brightness128,
    };
    for (int32 i = 0; i < 8; i++)
        *fields[i] = sShading[i].load(std::memory_order_relaxed);
    return shading;
}

void SetVelocityShading(const VelocityShading& shading)
{
    const int32 values[8] = {
        shading.hue0,          shading.hue127,       shading.saturation0,
        shading.saturation64,  shading.saturation128, shading.brightness0,
        shading.brightness64,  shading.brightness128,
    };
    for (int32 i = 0; i < 8; i++)
        sShading[i].store(values[i], std::memory_order_relaxed);
}

void ResetPhraseEditorPreferences()
{
    SetNoteShape(kDefaultNoteShape);
    SetInvertScrolling(kDefaultInvertScrolling);
    // A value-initialized struct takes the same member defaults that seed sShading, so a reset
    // brings back the startup colours.
    SetVelocityShading(VelocityShading{});
}
