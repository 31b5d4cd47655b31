// The melody tests' stand-in scale database and their shared set-up.

#include "tests/generators/melody/MelodyTestSupport.h"

#include "framework/PString.h"
#include "generators/GeneratorRegistry.h"
#include "generators/melody/MelodyGenerators.h"
#include "music/Scale.h"

namespace melodytest {
namespace {

// Fills the table on the first call and hands out the same static vector afterwards. Nothing here
// adds to it later, so the pointers returned by ScaleAt and FindScale stay valid.
std::vector<Scale>& Scales()
{
    static std::vector<Scale> scales;
    if (scales.empty()) {
        const struct {
            const char* name;
            std::vector<int16> notes;
        } rows[] = {
            {"Major", {0, 2, 4, 5, 7, 9, 11}},     {"Minor", {0, 2, 3, 5, 7, 8, 10}},
            {"Dorian", {0, 2, 3, 5, 7, 9, 10}},    {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
            {"Lydian", {0, 2, 4, 6, 7, 9, 11}},    {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
            {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
        };
        for (const auto& row : rows) {
            Scale scale;
            scale.name = row.name;
            scale.noteCount = int32(row.notes.size());
            for (size_t i = 0; i < row.notes.size(); i++)
                scale.notes[i] = row.notes[i];
            // Called once the count and notes are set and before the copy below, so the stored
            // scale holds the updated state.
            scale.UpdateDegreeTable();
            scales.push_back(scale);
        }
    }
    return scales;
}

int32 CountScales()
{
    return int32(Scales().size());
}

const Scale* ScaleAt(int32 index)
{
    // The range test comes before the cast, because size_t(-1) would be a huge index. With seven
    // scales, 0 to 6 are valid and -1 or 7 gives nullptr.
    return index >= 0 && index < CountScales() ? &Scales()[size_t(index)] : nullptr;
}

const Scale* FindScale(const char* name)
{
    for (const Scale& scale : Scales()) {
        if (CompareNoCase(scale.name.String(), name) == 0)
            return &scale;
    }
    return nullptr;
}

} // namespace

// Starts from a copy of the current lookup, so entries other than these three scale functions keep
// working. The destructor puts the whole saved lookup back, so nested scopes must end in reverse
// order.
ScaleDatabaseScope::ScaleDatabaseScope() : fSaved(GetMusicLookup())
{
    MusicLookup lookup = fSaved;
    lookup.CountScales = CountScales;
    lookup.ScaleAt = ScaleAt;
    lookup.FindScale = FindScale;
    SetMusicLookup(lookup);
}

ScaleDatabaseScope::~ScaleDatabaseScope()
{
    SetMusicLookup(fSaved);
}

// The phrase registry is copied in the initialiser list, before the body changes any registration.
RegisteredMelodyGenerators::RegisteredMelodyGenerators() : fKept(GetPhraseRegistry())
{
    ResetGeneratorRegistry();
    RegisterMelodyGenerators();
    RegisterGeneratorLookups();
}

RegisteredMelodyGenerators::~RegisteredMelodyGenerators()
{
    ResetGeneratorRegistry();
    SetPhraseRegistry(fKept);
}

// Relies on Reset leaving a first chord in the list and only stretches it: at 1024 ticks a bar, 4
// bars give 4096.
void MakeCMajorContext(SongContext& context, int32 bars)
{
    context.Reset();
    context.chords.ItemAt(0)->fLength = 1024 * bars;
}

// The note span and the list length are independent: count 4 and step 256 start notes at 0, 256,
// 512 and 768, whatever the length.
PhraseNoteList MakeRhythm(int32 count, int32 step, int32 length)
{
    PhraseNoteList rhythm;
    rhythm.Clear(length);
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent event;
        event.position = i * step;
        event.length = step;
        event.flags = kNoteGeneratedRhythm;
        event.noteIndex = 60;
        rhythm.AddEvent(event);
    }
    return rhythm;
}

std::unique_ptr<PhraseController> MakeGenerator(void (*setup)(PhraseController&),
                                                rnd_context seed)
{
    auto controller = std::make_unique<PhraseController>();
    setup(*controller);
    // Must follow setup, which has to have created parameter 1 by then.
    controller->params.ItemAt(1).random = seed;
    return controller;
}

PhraseNoteList Run(PhraseController& controller, const PhraseNoteList& rhythm,
                   SongContext* context)
{
    PhraseInstance instance;
    instance.definition.rhythmNotes = rhythm;
    instance.definition.length = rhythm.length;
    instance.cachedLength = rhythm.length;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, context, 0);
    return instance.definition.notes;
}

// Keeps one entry for each event, so indexes match the input; noteIndex -1 with no flags gives -1
// whatever the pitch field holds.
std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events)
        out.push_back(event.noteIndex == -1 && event.flags == 0 ? -1 : event.pitch);
    return out;
}

} // namespace melodytest
