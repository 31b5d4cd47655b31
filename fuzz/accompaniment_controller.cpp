// Runs the accompaniment generators on controllers and rhythms made from arbitrary bytes.
//
//   uint8   generator (modulo the eleven setups)
//   uint8   mode: bit 0 set, the rest is an "lrtc" controller chunk loaded into the setup's
//           controller; clear, the rest gives values: per parameter a float (the text
//           parameters take a short text instead), then the instance length (uint16), then
//           rhythm notes as (uint8 gap in 1/64 notes, int8 length in 1/128 notes) pairs
//
// A refused chunk must leave the controller saving what it saved before. An accepted one must
// save, load into a fresh setup and save again to the same bytes, and that holds after a
// generation too (the strum pattern keeps its spread and order through the envelope). Every
// generation must stay inside its lists; the sanitizers catch the rest.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "generators/accompaniment/AccompanimentGenerators.h"
#include "music/BasicChord.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

using Setup = void (*)(PhraseController&);

const Setup kSetups[] = {
    InitializeChordGenerator,
    InitializeBassGenerator,
    InitializeArpeggiator,
    InitializeDyadsRunGenerator,
    InitializePianoRunGenerator,
    InitializeStrumPatternGenerator,
    InitializeFingerpickingGenerator,
    InitializePianoChordPatternGenerator,
    InitializeModernChordPatternGenerator,
    InitializeRhythmMapper,
    InitializeStringsStaccatoGenerator,
};
constexpr size_t kSetupCount = sizeof(kSetups) / sizeof(kSetups[0]);
constexpr int32 kMaxLength = 1 << 15; // keeps one generation small
constexpr int32 kMaxRhythmNotes = 96;
constexpr int32 kMaxMapperNotes = 24; // the mapper's cutting is quadratic in its pieces
constexpr int32 kMinLength = 256;     // a tiny repeat over long notes makes pieces by the 1000
constexpr size_t kMapper = 9;

std::unique_ptr<PhraseController> Make(size_t which)
{
    auto controller = std::make_unique<PhraseController>();
    kSetups[which](*controller);
    for (PhraseControllerParam& param : controller->params)
        param.random = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    return controller;
}

std::vector<uint8> Saved(const PhraseController& controller)
{
    PBuffer image;
    controller.Save(image);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

void CheckRoundTrip(const PhraseController& controller, size_t which)
{
    const std::vector<uint8> first = Saved(controller);
    PBuffer reader;
    reader.SetView(first.data(), int32(first.size()));
    auto again = Make(which);
    if (again->Load(reader) != kOK || Saved(*again) != first)
        std::abort();
}

void Generate(PhraseController& controller, PhraseInstance& instance, SongContext& context)
{
    if (controller.apply == nullptr)
        return;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, &context, 0);
    for (const PhraseNoteEvent& note : instance.definition.notes.events)
        (void)note.End();
}

void FillInstance(PhraseInstance& instance, const uint8* data, size_t size, size_t& at,
                  int32 maxNotes)
{
    int32 length = 2048;
    if (at + 2 <= size) {
        length = kMinLength + int32(data[at] | (data[at + 1] << 8)) % (kMaxLength - kMinLength + 1);
        at += 2;
    }
    instance.definition.length = length;
    instance.cachedLength = length;
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(length);
    int32 position = 0;
    for (int32 i = 0; i < maxNotes && at + 2 <= size; i++, at += 2) {
        PhraseNoteEvent note;
        position += data[at] * 16;
        note.position = position;
        note.length = int8(data[at + 1]) * 8;
        note.flags = kNoteGeneratedRhythm;
        note.noteIndex = 60;
        rhythm.AddEvent(note);
    }
    instance.extraNotes = rhythm; // the mapper's original
    instance.extraNotes.length = length / 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 16)
        return 0;
    const size_t which = data[0] % kSetupCount;
    auto controller = Make(which);
    SongContext context;
    context.Reset();
    auto instance = std::make_unique<PhraseInstance>();

    if ((data[1] & 1) != 0) {
        const std::vector<uint8> before = Saved(*controller);
        PBuffer input;
        input.SetView(data + 2, int32(size - 2));
        if (controller->Load(input) != kOK) {
            if (Saved(*controller) != before || input.Position() != 0)
                std::abort();
            return 0;
        }
        CheckRoundTrip(*controller, which);
        const uint8 rhythm[] = {0, 0, 0, 8, 8, 4, 4, 4, 8, 12, 4, 2, 2, 2, 16, 16};
        size_t at = 0;
        FillInstance(*instance, rhythm, sizeof(rhythm), at, kMaxRhythmNotes);
    } else {
        size_t at = 2;
        context.signature = 0x0404 + (data[1] >> 1) % 5;
        for (PhraseControllerParam& param : controller->params) {
            if (param.kind == kParamKindNoteText || param.kind == kParamKindNoteText2) {
                const size_t count = at < size ? std::min<size_t>(data[at] % 24, size - at - 1) : 0;
                param.format.SetTo(reinterpret_cast<const char*>(data + at + 1), int32(count));
                at += count + 1;
                continue;
            }
            if (at + 4 > size)
                break;
            float value;
            std::memcpy(&value, data + at, 4);
            at += 4;
            param.value = value;
        }
        FillInstance(*instance, data, size, at,
                     which == kMapper ? kMaxMapperNotes : kMaxRhythmNotes);
    }
    Generate(*controller, *instance, context);
    Generate(*controller, *instance, context); // a second run starts from the same state
    CheckRoundTrip(*controller, which);
    return 0;
}
