// "Random Melody Generator": the walk keeps a degree index d and an octave o; each rhythm
// event may first move to the nearest chord tone, takes the pitch d/o as a scale degree, and
// then steps one to two (wide: three) degrees, or repeats.
//
// What is delicate: the draws happen for every event whether they are used or not (so one
// setting does not shift the later draws of another), and the degree arithmetic wraps by the
// scale's degree count: a scale without degrees leaves the walk where it is instead of
// wrapping modulo zero, and a chord without a tone near the note leaves the note unchanged.

#include "generators/melody/RandomMelodyGenerator.h"

#include <algorithm>

#include "generators/melody/MelodyPrivate.h"
#include "generators/melody/MelodySearch.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr uint32 kControllerFlags = 0xa00c0;
constexpr uint32 kScaleDegreeNote = 0x802;
constexpr int32 kOptionWide = 1 << 0;
constexpr int32 kOptionLastTonic = 1 << 1;
constexpr int32 kOptionLongChordTone = 1 << 2;
constexpr int32 kLongNote = 511; // longer notes: chord tones with kOptionLongChordTone

// clang-format off
constexpr melody::ParamRow kRows[] = {
    {"options", "Options|Wide Melody (Bigger Steps)|Last Note Is 'I'|Force Chord Note For Notes "
                "Longer Than 2/4",
     57, 6, 1, 0.0f, 7.0f, 7.0f, 0.0f, 0.0f, "", "", "", "", "Specify melody options"},
    {"harmonyprob", "Harmony Note Probability", 57, 0, 1, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f,
     "%0F %%", "0%", "", "100%",
     "Specify the probability when a note becomes chord note.\nThis is not an exact percentage "
     "of chord notes because a note can be chord note by chance."},
    {"noterange", "Note Range", 57, 8, 1, 12.0f, 96.0f, 43.0f, 65.0f, 6.0f, "%s", "C0", "",
     "C7", "Specify the melody note range"},
    {"repetition", "Note Repetition Probability", 57, 0, 1, 0.0f, 1.0f, 0.2f, 0.0f, 0.0f,
     "%0F %%", "0%", "", "100%", "Specify the probability of a note repeating."},
};
// clang-format on

// The walk's place: degree index and octave over a scale of `count` degrees.
struct Walk {
    int32 degree = 0;
    int32 octave = 0;

    int32 Pitch(const Scale& scale) const
    {
        return 60 + 12 * octave + melody::DegreePitch(scale, degree);
    }

    // Moves by `steps` degrees, carrying whole turns into the octave. Nothing without degrees.
    void Move(int32 steps, int32 count)
    {
        if (count <= 0)
            return;
        degree += steps;
        while (degree >= count) {
            degree -= count;
            octave++;
        }
        while (degree < 0) {
            degree += count;
            octave--;
        }
    }
};

void WriteDegree(PhraseNoteEvent& event, const Scale& scale, const Walk& walk)
{
    event.flags = kScaleDegreeNote;
    event.noteIndex = int8(walk.degree);
    event.scaleSteps = 0;
    event.semitones = 0;
    event.octave = int8(std::clamp(walk.octave, -11, 11));
    event.pitch = int16(walk.Pitch(scale));
}

} // namespace

void InitializeRandomMelodyGenerator(PhraseController& controller)
{
    controller.name = "Random Melody Generator";
    controller.flags = kControllerFlags;
    melody::AddParams(controller, kRows, int32(std::size(kRows)));
    controller.apply = GenerateRandomMelody;
}

void GenerateRandomMelody(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags)
{
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    SongContext fallback;
    context = melody::ContextOrFallback(context, fallback);
    const int32 at = instance.position;
    const int32 options = melody::ParamInt(*controller, 0, at);
    const float harmony = melody::ParamValue(*controller, 1, at);
    const float repetition = melody::ParamValue(*controller, 3, at);
    int32 low = 0;
    int32 high = 127;
    melody::ParamRange(*controller, 2, low, high);

    // The stored state of the first parameter; the walk draws from a copy.
    rnd_context random{};
    if (controller->params.Count() > 0) {
        PhraseControllerParam& first = controller->params.ItemAt(0);
        if (first.random.s0 == 0)
            SeedRandomContext(&first.random);
        random = first.random;
    }

    Scale scale;
    if (const Scale* s = context->GetScaleAt(at); s != nullptr)
        scale = *s;
    const int32 count = std::clamp(scale.noteCount, 0, Scale::kMaxNotes);
    Walk walk;
    int32 n = scale.root + 60;
    while (n > high) {
        n -= 12;
        walk.octave--;
    }
    while (n < low) {
        n += 12;
        walk.octave++;
    }

    PhraseNoteList& notes = instance.definition.notes;
    notes = instance.definition.rhythmNotes;
    const bool wide = (options & kOptionWide) != 0;
    for (PhraseNoteEvent& event : notes.events) {
        const float r1 = RandomDraw(&random);
        if (r1 < harmony || ((options & kOptionLongChordTone) != 0 && event.length > kLongNote)) {
            const int32 t = ClampTick(int64(at) + event.position);
            const BasicChord* chord = context->GetChordAt(t);
            const int16 tone = chord != nullptr && count > 0
                                   ? chord->SnapToChordTone(int16(walk.Pitch(scale)), &scale)
                                   : int16(-1);
            int8 offset = 0;
            int8 octave = 0;
            const int32 degree = tone >= 0 ? scale.FindNearestDegree(tone, offset, octave) : -1;
            if (degree >= 0) {
                walk.degree = degree;
                walk.octave = octave;
            }
        }
        WriteDegree(event, scale, walk);
        int32 step = 0;
        const int32 choice = MelodyRandomIndex(wide ? 6 : 4, &random);
        step = wide ? (choice < 3 ? choice - 3 : choice - 2) : (choice < 2 ? choice - 2 : choice - 1);
        if (RandomDraw(&random) < repetition)
            step = 0;
        walk.Move(step, count);
        const int32 pitch = walk.Pitch(scale);
        if (pitch < low)
            walk.Move(MelodyRandomIndex(6, &random), count);
        else if (pitch > high)
            walk.Move(-MelodyRandomIndex(6, &random), count);
    }
    if ((options & kOptionLastTonic) != 0 && notes.events.Count() > 0) {
        int32 octave = walk.octave;
        if (walk.degree > 4 || (walk.degree == 4 && RandomDraw(&random) < 0.5f))
            octave++;
        Walk tonic;
        tonic.octave = octave;
        WriteDegree(notes.events.ItemAt(notes.events.Count() - 1), scale, tonic);
    }
}
