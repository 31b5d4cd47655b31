// MelodyTransferVariations.cpp — "Apply Melody" and "Apply Shape": a second phrase, the
// melody held by the controller, laid over an instance.
//
// The melody is rendered into a temporary instance for each application and read against
// the one chord and scale in force at the target's position; it lies over the target from
// the target's start and is not repeated.
#include "phrase/PhraseDef.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// The melody rendered and resolved against the chord and scale at the target's position;
// null when the controller holds no phrase.
std::unique_ptr<PhraseInstance> RenderMelody(const PhraseController& controller,
                                             PhraseInstance& target, SongContext* context,
                                             int32 transpose, float expression)
{
    // Callers take null as the sign to leave the instance alone.
    if (controller.phraseDef == nullptr)
        return nullptr;
    ContextOrDefault songs(context);
    auto melody = std::make_unique<PhraseInstance>(controller.phraseDef.get());
    // The temporary instance borrows the target's track before it is rendered; the phrase itself
    // stays owned by the controller.
    melody->track = target.track;
    melody->RenderLinked(songs.operator->());
    PhraseNoteList& notes = melody->renderedNotes;
    // Shifts the written scale steps, so it must run before the pitches are resolved below; a
    // later shift would not reach them.
    if (transpose != 0) {
        for (PhraseNoteEvent& note : notes.events)
            note.scaleSteps = int8(note.scaleSteps + transpose);
    }
    if (expression != 1.0f)
        notes.ScaleVelocities(expression);
    // Resolves the melody over its whole length, from 0 to its root length, with the chord and
    // scale found at the target's start. A chord change further on does not alter it.
    TransposeNotePitches(*melody, 0, melody->GetRootLength(), songs->GetChordAt(target.position),
                         songs->GetScaleAt(target.position), false, true, false);
    return melody;
}

// Parameter 0 is the drop slot and is not read here, since the melody itself comes from the
// controller's phrase. The settings therefore start at 1, and all are read at the instance's
// start.
void ApplyApplyMelodyVariation(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext* context, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 tick = instance.position;
        const bool allNotes = VariationIntAt(*controller, 1, tick) != 0;
        const bool melodyAccent = VariationIntAt(*controller, 2, tick) != 0;
        const bool removeHigher = VariationIntAt(*controller, 3, tick) != 0;
        const int32 transpose = VariationIntAt(*controller, 4, tick);
        // Turns percent into a factor: 100 gives 1.0 and 200 gives 2.0.
        const float melodyExpression = VariationParamAt(*controller, 5, tick) * 0.01f;
        const float background = VariationParamAt(*controller, 6, tick) * 0.01f;
        const auto melody =
            RenderMelody(*controller, instance, context, transpose, melodyExpression);
        // Leaves before the background is scaled, so without a melody the instance keeps its
        // velocities too.
        if (melody == nullptr)
            return;
        if (background != 1.0f)
            instance.renderedNotes.ScaleVelocities(background);
        instance.renderedNotes.ApplyMelody(melody->renderedNotes, allNotes, melodyAccent,
                                           removeHigher);
    });
}

// Uses the melody as written, with no transposition and full expression, and reads no parameters.
void ApplyApplyShapeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                              SongContext* context, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const auto melody = RenderMelody(*controller, instance, context, 0, 1.0f);
        if (melody == nullptr)
            return;
        // ApplyShape is called on the instance's own list, so the notes as they stood before are
        // handed over in a separate copy.
        const PhraseNoteList shape(instance.renderedNotes);
        instance.renderedNotes.ApplyShape(melody->renderedNotes, shape);
    });
}

// The melody both setups start with: "Simple 1-3-5-3", root, third, fifth, third.
void InitDefaultMelody(PhraseController& controller)
{
    // Builds four quarter notes of 256 ticks, filling the 1024 ticks set as the length of both the
    // phrase and its note list.
    auto melody = std::make_unique<PhraseDef>();
    melody->name = "Simple 1-3-5-3";
    melody->length = 1024;
    melody->notes.length = 1024;
    const int8 tones[] = {0, 1, 2, 1};
    for (int32 i = 0; i < 4; ++i) {
        PhraseNoteEvent note;
        note.position = i * 256;
        note.length = 256;
        // The tones are written as chord-note indices 0, 1, 2, 1, so the default melody follows
        // whatever chord it is resolved against.
        note.flags = kNoteChordMode;
        note.noteIndex = tones[i];
        note.velocity = 255;
        melody->notes.AddEvent(note);
    }
    // Hands ownership to the controller and replaces any phrase it held before.
    controller.phraseDef = std::move(melody);
}

// Describes the slot where a melody is dropped. Both setups add it first, which makes it parameter
// 0.
VariationParamSpec MelodyDropParam()
{
    VariationParamSpec spec =
        ChoiceParam("rhythm", "Melody Phrase:", "Drop a melody phrase here.", "", 57, 27, 0, 0);
    spec.minText = "Empty";
    return spec;
}

} // namespace

// The apply function reads by number: drop slot 0, all notes 1, accent 2, remove higher 3,
// transposition 4, melody expression 5 and background expression 6. A parameter added in between
// would shift those after it.
void InitApplyMelodyVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Apply Melody", "Move phrase notes according to a melody phrase",
                      0x80002000u, ApplyApplyMelodyVariation);
    InitDefaultMelody(controller);
    AddVariationParam(controller, MelodyDropParam());
    AddVariationParam(
        controller,
        ChoiceParam("allnotes", "Affect All Notes Vertically At The Same Position",
                    "Not just the closest note is adjusted to the melody\nbut all other "
                    "notes that begin at the same position.",
                    "%.0f", 57, 2, 1, 1));
    AddVariationParam(
        controller,
        ChoiceParam("usemelacc", "Use Accent From Melody",
                    "The resulting phrase will use the 'note on' velocity values from the "
                    "melody.",
                    "%.0f", 57, 2, 1, 0));
    AddVariationParam(controller,
                      ChoiceParam("removehigher", "Remove Notes Higher Than Melody",
                                  "The melody note will be on top.", "%.0f", 57, 2, 1, 0));
    // Shared by the three sliders below, which differ only in name, range, start value and end
    // texts.
    const auto slider = [&](const char* key, const char* label, const char* help, float minimum,
                            float maximum, float value, const char* minText, const char* maxText) {
        VariationParamSpec spec =
            SliderParam(key, label, help, "%.0f", 1, minimum, maximum, value, minText, "", maxText);
        spec.auxValue = 100;
        AddVariationParam(controller, spec);
    };
    // Whole scale steps; the range of 36 either way fits easily in the int8 field that the shift
    // is added to.
    slider("mtranspose", "Melody Transposition", "Specify scale steps to transpose the melody by.",
           -36, 36, 0, "-36", "36");
    slider("mexpr", "Melody Expression", "Change the velocity of melody notes.", 0, 200, 100, "0",
           "200%");
    slider("bgexpr", "Background Expression", "Change the velocity of the background phrase.", 0,
           200, 100, "0", "200%");
}

// The drop slot is its only parameter; the default melody gives the variation something to apply
// before a phrase is dropped.
void InitApplyShapeVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Apply Shape",
                      "Use existing rhythm with the shape of another phrase", 0x80002000u,
                      ApplyApplyShapeVariation);
    InitDefaultMelody(controller);
    AddVariationParam(controller, MelodyDropParam());
}
