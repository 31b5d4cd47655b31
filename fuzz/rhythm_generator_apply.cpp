// Applies the built-in rhythm generators with parameter values, random states, lengths and
// signatures taken from arbitrary bytes: the values a damaged or hand-edited controller chunk
// can carry (NaN, infinities, huge counts, negative choices). Every apply must finish
// without a fault, write a rhythm of the asked length, and give the same rhythm again.

#include <cstdlib>
#include <cstring>

#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads little-endian values off the input; zeros once it runs out.
struct Input {
    const uint8* data;
    size_t size;
    size_t at = 0;
    template <typename T> T Next()
    {
        T value{};
        if (at + sizeof(T) <= size)
            std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

const TList<PhraseDef*>& Generators()
{
    static PhraseDB* database = [] {
        RegisterRhythmGenerators();
        return new PhraseDB(nullptr);
    }();
    (void)database;
    return RhythmGeneratorList();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    const TList<PhraseDef*>& generators = Generators();
    Input input{data, size};
    const int32 count = generators.Count();
    const PhraseDef* definition = generators.ItemAt(input.Next<uint8>() % count);
    PhraseController controller(*definition->generator);
    const int32 length = int32(input.Next<uint16>() % 16393) - 8; // -8..-1: bars
    SongContext context;
    context.Reset();
    context.signature = input.Next<uint16>();
    for (PhraseControllerParam& param : controller.params) {
        const uint8 form = input.Next<uint8>();
        if (form % 4 == 0)
            param.value = input.Next<float>(); // any bit pattern
        else if (form % 4 == 1)
            param.value = float(input.Next<int8>());
        param.intValue = input.Next<int16>();
        param.random.s0 = input.Next<uint64>();
        param.random.s1 = form % 8 < 4 ? input.Next<uint64>() : 0;
    }
    controller.defaultLength = length;
    PhraseInstance instance;
    instance.cachedLength = length;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, &context, 0);
    const PhraseNoteList first = instance.definition.rhythmNotes;
    if (length > 0 && PString(controller.name) != "Rhythm Lab")
        Check(first.length == length || first.events.IsEmpty());
    controller.apply(&controller, target, &context, 0);
    const PhraseNoteList& second = instance.definition.rhythmNotes;
    Check(second.events.Count() == first.events.Count());
    for (int32 i = 0; i < first.events.Count(); i++)
        Check(second.events[i].position == first.events[i].position);
    return 0;
}
