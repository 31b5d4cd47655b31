// NoteVariations.cpp — "Remove Note", "Double Note" and "Remove Short Notes".
#include "phrase/PhraseController.h"
#include "phrase/PhraseControllerParams.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/NoteSelection.h"
#include "variations/VariationParams.h"
#include "variations/VariationsPrivate.h"

// Sets up three variations that remove notes or split them in two, and holds the helper that
// copies a parameter spec into a new controller parameter, which the pitch variations use as well.
// The Init functions fill in the controller and add its parameters; the apply callbacks later read
// those by index, so the order in which they are added must match. A callback takes a copy of the
// random state, walks the target instances, has SelectNotesForVariation collect note indices, and
// then edits or removes those notes.
PhraseControllerParam* AddVariationParam(PhraseController& controller,
                                         const VariationParamSpec& spec)
{
    PhraseControllerParam* param = controller.AddParam();
    param->key = spec.key;
    param->label = spec.label;
    param->help = spec.help;
    param->format = spec.format;
    param->flags = spec.valueFlags;
    param->options = spec.capabilities;
    param->kind = spec.control;
    param->minimum = spec.minimum;
    param->maximum = spec.maximum;
    param->value = spec.value;
    param->lowText = spec.minText;
    param->midText = spec.midText;
    param->highText = spec.maxText;
    param->intValue = spec.auxValue;
    return param;
}

namespace {

constexpr uint32 kSelectionVariationFlags = 0x20001;

const char* const kSelectionHelp = "Note selection\nThere are several ways\nnotes can be selected.";

// The mode and integer parameter of parameters 0 and 1 at the instance position.
struct SelectionSettings {
    int32 mode = 0;
    int32 parameter = 0;
};

// The casts cut toward zero, so a value of 2.9 at this tick still means mode 2.
SelectionSettings ReadSelection(const PhraseController& controller, int32 tick)
{
    return {int32(VariationParamAt(controller, 0, tick)),
            int32(VariationParamAt(controller, 1, tick))};
}

void ApplyRemoveNoteVariation(PhraseController* controller, const PhraseApplyTarget& target,
                              SongContext*, uint32)
{
    // One copy serves the whole walk. Each instance draws on from where the previous one stopped,
    // so two instances with equal notes can get different random picks.
    rnd_context random = CopyVariationRandom(*controller);
    // Over a window, the even and odd beat modes count from the start of the song; for a single
    // instance they count from its own start.
    const bool window = target.window != nullptr;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // Read again for each instance at its own position, so the selection can change along the
        // track.
        const SelectionSettings settings = ReadSelection(*controller, instance.position);
        // The selection appends and its indices mean something only within one instance, so each
        // instance starts with an empty list.
        TArray<int32> indices;
        indices.SetGrowth(128);
        SelectNotesForVariation(instance, settings.mode, settings.parameter, indices, window,
                                &random);
        RemoveSelectedNotes(instance, indices);
    });
}

// Splits each selected note into two halves played one after the other. The original keeps the
// first half in place and a copy is inserted for the second.
void ApplyDoubleNoteVariation(PhraseController* controller, const PhraseApplyTarget& target,
                              SongContext*, uint32)
{
    rnd_context random = CopyVariationRandom(*controller);
    const PhraseRenderWindow* window = target.window;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const SelectionSettings settings = ReadSelection(*controller, instance.position);
        TArray<int32> indices;
        indices.SetGrowth(128);
        SelectNotesForVariation(instance, settings.mode, settings.parameter, indices,
                                window != nullptr, &random);
        PhraseNoteList& list = instance.renderedNotes;
        for (int32 k = indices.Count() - 1; k >= 0; --k) {
            PhraseNoteEvent& note = list.events[indices[k]];
            // An instance can reach beyond the window. Only notes whose own start lies inside it
            // are split; a start exactly at the window end is already outside.
            if (window != nullptr) {
                const int64 songTick = int64(note.position) + instance.position;
                if (songTick < window->start || songTick >= window->end)
                    continue;
            }
            // A note at 0 with length 100 becomes two of length 50, at 0 and 50. An odd length
            // loses one tick: 101 also gives 50 and 50.
            const int32 half = note.length >> 1;
            // Shortened before the copy is made, so that both notes get the half length.
            note.length = half;
            PhraseNoteEvent copy(note); // lanes copied only when one has points
            // The sum is formed in 64 bits and then brought back into the tick range, so a late
            // position cannot overflow. The copy is finished before the insert changes the list
            // that note refers to.
            copy.position = ClampTick(int64(note.position) + half);
            list.InsertEvent(copy, false);
        }
    });
}

// Works in two passes: first everything shorter than the minimum goes, then, if switched on, the
// shortest note of each group sharing a position. Lengths 20, 60 and 100 at one position with a
// minimum of 32 lose 20 in the first pass and 60 in the second, leaving 100.
void ApplyRemoveShortNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                    SongContext*, uint32)
{
    rnd_context random = CopyVariationRandom(*controller);
    const bool window = target.window != nullptr;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 minimum = int32(VariationParamAt(*controller, 0, instance.position));
        const int32 removeShortest = int32(VariationParamAt(*controller, 1, instance.position));
        TArray<int32> indices;
        indices.SetGrowth(128);
        // The comparison is strict, so a note of exactly the minimum length stays. This mode and
        // the one in the second pass draw no random numbers.
        SelectNotesForVariation(instance, kSelectShorterThan, minimum, indices, window, &random);
        RemoveSelectedNotes(instance, indices);
        if (removeShortest != 0) {
            // The first pass may have removed notes, so its indices no longer fit the list. They
            // must be dropped, since the selection only appends.
            indices.MakeEmpty();
            SelectNotesForVariation(instance, kSelectShortestAtPosition, 0, indices, window,
                                    &random);
            RemoveSelectedNotes(instance, indices);
        }
    });
}

// Shared setup of the two variations with a selection menu. The callback reads the mode from
// parameter 0 and its value from parameter 1, so the two calls below must keep their order.
void InitSelectionVariation(PhraseController& controller, const char* name, const char* help,
                            const char* selectionLabel, const char* valueLabel, float maximum,
                            const char* maxText, PhraseApplyFunction apply)
{
    controller.name = name;
    controller.help = help;
    controller.flags = kSelectionVariationFlags;
    controller.apply = apply;
    // The maximum of 14 ends the menu at kSelectBetweenBeats; the two modes after it are used by
    // the short note removal. The starting mode 1 with value 0 selects the first note.
    AddVariationParam(controller, {.key = "selection",
                                   .label = selectionLabel,
                                   .help = kSelectionHelp,
                                   .format = "%.0f",
                                   .valueFlags = 0x1000081,
                                   .capabilities = 1,
                                   .control = 3,
                                   .minimum = 0,
                                   .maximum = 14,
                                   .value = 1});
    // The limit comes from the caller as a number and as text, and the two must agree. What the
    // value means depends on the mode: an index, a count or a time in steps of 256 ticks.
    AddVariationParam(controller,
                      {.key = "parameter",
                       .label = valueLabel,
                       .help = "Index or time depending on the\nnote selection condition.",
                       .format = "%.0f",
                       .valueFlags = 0x1000001,
                       .capabilities = 1,
                       .control = 0,
                       .minimum = 0,
                       .maximum = maximum,
                       .value = 0,
                       .minText = "0",
                       .midText = "",
                       .maxText = maxText});
}

} // namespace

void InitRemoveNoteVariation(PhraseController& controller)
{
    // The menu items after the title follow the order of NoteSelectionMode, since the chosen
    // position is used as the mode. Inserting an item would shift the meaning of those behind it.
    InitSelectionVariation(
        controller, "Remove Note",
        "Removes note(s) from the phrase. Specify the\nselection criteria and parameter (note or "
        "time).",
        "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd beats|Random "
        "notes:|Random times:|Shortest note|Longest note|All shortest notes|All longest "
        "notes|Notes "
        "on whole beats|Notes between beats",
        "Value", 99, "99", ApplyRemoveNoteVariation);
}

void InitDoubleNoteVariation(PhraseController& controller)
{
    // The same menu order applies here. With a limit of 32, the time modes reach 32 * 256 = 8192
    // ticks.
    InitSelectionVariation(
        controller, "Double Note",
        "Makes two notes of one. Specify the\nselection kind and parameter (note or time).",
        "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd beats|Random "
        "note|Random time|Shortest note|Longest note|All shortest notes|All longest notes|Notes on "
        "whole beats|Notes between beats",
        "Parameter", 32, "32", ApplyDoubleNoteVariation);
}

void InitRemoveShortNotesVariation(PhraseController& controller)
{
    controller.name = "Remove Short Notes";
    controller.help =
        "Removes too short notes from the phrase.\nYou can specify the minimum length "
        "from zero to 1/8th note.";
    controller.flags = kSelectionVariationFlags;
    controller.apply = ApplyRemoveShortNotesVariation;
    // Must be added first, as the callback reads the minimum from index 0. The starting value 0
    // removes no note of zero or greater length.
    AddVariationParam(controller,
                      {.key = "length",
                       .label = "Min.Length",
                       .help = "Minimum note length in 1/1024 increments.\n(1/8th = 128/1024)",
                       .format = "%.0f/1024",
                       .valueFlags = 0x1000001,
                       .capabilities = 1,
                       .control = 0,
                       .minimum = 0,
                       .maximum = 128,
                       .value = 0,
                       .minText = "0",
                       .midText = "1/16",
                       .maxText = "1/8"});
    // Read at index 1 as a switch: after truncation, anything but 0 turns the second pass on.
    AddVariationParam(controller, {.key = "removesh",
                                   .label = "Remove Shortest Note At Identical Position",
                                   .format = "%.0f",
                                   .valueFlags = 0x1000001,
                                   .capabilities = 1,
                                   .control = 2,
                                   .minimum = 0,
                                   .maximum = 1,
                                   .value = 0});
}
