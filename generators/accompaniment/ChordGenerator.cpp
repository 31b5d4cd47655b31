// The "Chord Generator": every rhythm note becomes the stack of the selected chord notes, with
// optional bass notes one to four octaves down. No chord is looked up here; each note is
// resolved against the chord at its own position when the phrase is rendered.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kChordParams[] = {
    {"notesel", "Notes to use:", 57, 32, 0, 15, 0, 1, "#1,#2,(#3),(#4),(#5),(#6),(#7)", "", "",
     "Set which notes the phrase generator uses.\nBy default the [b]Chord Generator[/b] uses "
     "chord notes."},
    {"addbass", "Add bass note|-1 Octave|-2 Octaves|-3 Octaves|-4 Octaves", 57, 17, 0, 15, 0, 1,
     "", "", "",
     "You can add the bass note if necessary.\nWhen there is no slash note provided, the chord "
     "root is used."},
};
// clang-format on

constexpr uint32 kAddedBassFlags = 0x890;

} // namespace

void InitializeChordGenerator(PhraseController& controller)
{
    controller.name = "Chord Generator";
    controller.flags = 0;
    AddParams(controller, kChordParams, 2);
    controller.apply = GenerateChord;
}

void GenerateChord(PhraseController* controller, const PhraseApplyTarget& target, SongContext*,
                   uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 length = InstanceLength(instance);
    TArray<PhraseNoteEvent> selection;
    ParseSelection(*controller, 0, selection);
    const int32 addBass = ParamInt(*controller, 1, instance.position);

    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);
    const PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    for (const PhraseNoteEvent& beat : rhythm.events) {
        for (const PhraseNoteEvent& element : selection) {
            PhraseNoteEvent note;
            note.position = beat.position;
            note.length = beat.length;
            note.velocity = beat.velocity;
            TakePitchForm(note, element, kGeneratedMark);
            notes.events.Add(std::move(note));
        }
        if (addBass <= 0)
            continue;
        for (int32 bit = 0; bit < 4; bit++) {
            if ((addBass & (1 << bit)) != 0)
                notes.events.Add(MakeNote(beat.position, beat.length, kAddedBassFlags, 0, -1 - bit,
                                          beat.velocity));
        }
    }
}
