// ConnectingNoteVariations.cpp — "Insert Connecting Notes" and "Insert Connection To Next
// Phrase": short passing notes written as scale steps, so that the renderer resolves them
// against the scale in force.
//
// The pitch the phrase connects to comes from the song context's 'Xnot' value, which the
// track renderer adds for an instance that needs the following phrase; without it the
// variation leaves the phrase alone.
#include "music/Scale.h"
#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// Ticks for the menu entries 1/4 to 1/64, in menu order; a quarter note is 256 ticks.
constexpr int32 kConnectionLengths[] = {256, 128, 64, 32, 16};
constexpr int32 kConnectTargetTag = 'Xnot';

// `index` differs between the two variations, so the caller passes it. A controller with too few
// parameters, or a choice outside the table, gets a quarter note: choice 2 gives 64 ticks, choice
// 7 gives 256.
int32 ConnectionLength(const PhraseController& controller, int32 index, int32 tick)
{
    if (index >= controller.params.Count())
        return 256;
    const int32 choice = VariationIntAt(controller, index, tick);
    return (choice >= 0 && choice < 5) ? kConnectionLengths[choice] : 256;
}

// Reads count, mode and length at each instance's start and leaves the placing of the notes to the
// note list.
void ApplyInsertConnectingNotesVariation(PhraseController* controller,
                                         const PhraseApplyTarget& target, SongContext*, uint32)
{
    // Taken once before the loop, so the instances of one application draw on from a single random
    // sequence and do not each start it anew.
    rnd_context random = CopyVariationRandom(*controller);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 count = VariationIntAt(*controller, 0, instance.position);
        const int32 mode = VariationIntAt(*controller, 1, instance.position);
        const int32 length = ConnectionLength(*controller, 2, instance.position);
        // A count of zero or less leaves the instance as it is.
        if (count > 0)
            instance.renderedNotes.InsertConnectingNotes(count, mode, length, &random);
    });
}

// Needs the context for both the target pitch and the scale, and so does nothing when it is null.
// The target is looked up once and serves all instances of the call.
void ApplyInsertConnectionToNextPhraseVariation(PhraseController* controller,
                                                const PhraseApplyTarget& target,
                                                SongContext* context, uint32)
{
    if (context == nullptr)
        return;
    int32 pitch = 0;
    // This check comes before the loop, so without a target no instance is touched.
    if (!context->FindTimedValue(kConnectTargetTag, pitch))
        return;
    rnd_context random = CopyVariationRandom(*controller);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 choice = VariationIntAt(*controller, 0, instance.position);
        const int32 length = ConnectionLength(*controller, 1, instance.position);
        const Scale* scale = context->GetScaleAt(instance.position);
        // The scale is passed on by reference below, so a null one has to be turned away here,
        // along with choices outside the six menu entries. Only this instance is skipped.
        if (choice < 0 || choice > 5 || scale == nullptr)
            return;
        // Splits the choice into note count and position mode: 0 to 2 insert one note, 3 to 5
        // insert two. Choice 4, Double Note Opposite, gives two notes and mode 4 % 3 = 1, the same
        // mode as Single Note Opposite.
        instance.renderedNotes.InsertConnectionToNextPhrase(choice < 3 ? 1 : 2, choice % 3, length,
                                                            &random, pitch, *scale);
    });
}

// Shared by both setups. Its entries must keep the order of kConnectionLengths, which is indexed
// by the choice.
VariationParamSpec LengthChoice()
{
    return ChoiceParam("length", "Note Length|1/4|1/8|1/16|1/32|1/64",
                       "The length of connecting note.", "%.0f", 1, 3, 5, 1);
}

} // namespace

// The order fixes the numbers that the apply function reads: count 0, mode 1, length 2.
void InitInsertConnectingNotesVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Insert Connecting Notes",
                      "Adds connecting notes between long notes.", 0x20000,
                      ApplyInsertConnectingNotesVariation);
    AddVariationParam(controller,
                      SliderParam("numnotes", "Note count", "Number of notes to be inserted.",
                                  "%.0f", 3, 0, 32, 0, "0", "", "32"));
    AddVariationParam(controller,
                      ChoiceParam("mode",
                                  "Position|Approach|Opposite|From Top|From Bottom|Double "
                                  "Approach|Double Opposite|Double From Top|Double From Bottom",
                                  "Specify where the connecting note is to be inserted notes.",
                                  "%.0f", 0, 3, 7, 0));
    AddVariationParam(controller, LengthChoice());
}

// There is no count slider here, since the position choice implies one or two notes, so the length
// is parameter 1 instead of 2.
void InitInsertConnectionToNextPhraseVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Insert Connection To Next Phrase",
                      "Adds one or two connecting notes to the next phrase (if it exists).",
                      0x24000, ApplyInsertConnectionToNextPhraseVariation);
    // Three single-note entries come first, then the double-note entries; the division and
    // remainder by 3 in the apply function depend on these groups of three.
    AddVariationParam(controller,
                      ChoiceParam("connectingnotes",
                                  "Position|Single Note Approach|Single Note Opposite|Single Note "
                                  "Random|Double Note Approach|Double Note Opposite|Double Note "
                                  "Mixed+Random",
                                  "Specify where the connecting note is to be inserted notes.",
                                  "%.0f", 0, 3, 5, 0));
    AddVariationParam(controller, LengthChoice());
}
