// StructureVariations.cpp — variations that rearrange a phrase in time as a whole: "Double
// Phrase", "Triple Phrase", "Mirror Horizontally", "Rotate Notes", "Re-rhythmize Phrase" and
// "Slice Phrase".
//
// Re-rhythmizing and slicing draw random numbers; both draw from a copy of the first
// parameter's state, so a second application to the same notes gives the same phrase.
// "Slice Phrase" also keeps the slice order it made (its formula) as the points of its
// Formula parameter's envelope, with the settings it was made for in that parameter's
// auxValue, and reuses it while the settings stay the same.
//
// All six move notes in time. On an instance they run before the notes get their pitches,
// but over a track they run after, so each asks the track to resolve the pitches again
// (kVariationResolvePitches): a note moved into the next chord sounds that chord's tones.
#include <algorithm>

#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationDB.h"
#include "variations/VariationsPrivate.h"

namespace {

// ---- Double and Triple Phrase ----

// Compresses the notes to 1/parts of their times and repeats them to fill the same length.
void RepeatCompressed(PhraseNoteList& list, int32 parts)
{
    // The count of the original notes, taken before copies are appended, so that each part repeats
    // the originals and not earlier copies.
    const int32 n = list.events.Count();
    if (n == 0)
        return;
    // Compressing comes first, so the copies below start from notes that already have their short
    // times. In a phrase of 1024 tripled, a note at 300 of length 100 moves to 100 with length 33,
    // and its copies land at 441 and 782. The list's length is not changed.
    for (PhraseNoteEvent& note : list.events) {
        // The shift rounds down and the division rounds towards zero, which differs for a note
        // before the phrase start: -3 becomes -2 when doubled, while -4 becomes -1 when tripled.
        note.position = parts == 2 ? note.position >> 1 : note.position / parts;
        note.length = parts == 2 ? note.length >> 1 : note.length / parts;
    }
    for (int32 part = 1; part < parts; ++part) {
        // Multiplying before dividing keeps the rounding from adding up. For a length of 1280 the
        // third part starts at 2560 / 3 = 853, where twice the rounded 426 would give 852.
        const int64 shift = parts == 2 ? (list.length >> 1) : (int64(part) * list.length) / parts;
        for (int32 i = 0; i < n; ++i) {
            PhraseNoteEvent copy(list.events[i]);
            copy.position = ClampTick(copy.position + shift);
            list.events.Add(std::move(copy));
        }
    }
}

void ApplyDoublePhraseVariation(PhraseController*, const PhraseApplyTarget& target, SongContext*,
                                uint32)
{
    ForEachVariationTarget(
        target, [](PhraseInstance& instance) { RepeatCompressed(instance.renderedNotes, 2); });
}

void ApplyTriplePhraseVariation(PhraseController*, const PhraseApplyTarget& target, SongContext*,
                                uint32)
{
    ForEachVariationTarget(
        target, [](PhraseInstance& instance) { RepeatCompressed(instance.renderedNotes, 3); });
}

// ---- Mirror Horizontally ----

int32 MirroredPosition(const PhraseNoteList& list, const PhraseNoteEvent& note)
{
    // The distance from the note's end to the phrase's end becomes its distance from the start. In
    // a phrase of 1024, a note at 0 of length 256 moves to 768. The sum is made in 64 bits and
    // clamped afterwards.
    return ClampTick(int64(list.length) - note.length - note.position);
}

// Works in place, pairing the first note with the last and moving inwards. Take notes A, B and C
// at 0, 256 and 768, each 256 long in a phrase of 1024: mirrored, C is at 0, B at 512 and A at
// 768; with start times preserved, C is at 0, B at 256 and A at 768.
void ApplyMirrorHorizontallyVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                      SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        PhraseNoteList& list = instance.renderedNotes;
        TArray<PhraseNoteEvent>& events = list.events;
        const bool preserve = VariationIntAt(*controller, 0, instance.position) != 0;
        const int32 n = events.Count();
        for (int32 i = 0; i < n / 2; ++i) {
            const int32 j = n - 1 - i;
            SwapEvents(events, i, j);
            if (preserve) {
                // The notes have just changed places, so swapping their positions back leaves each
                // start time in its slot. Pitch, length and the rest have moved on with the note.
                std::swap(events[i].position, events[j].position);
            } else {
                // Mirrored after the swap, each note by its own length, so the two results do not
                // depend on each other.
                events[i].position = MirroredPosition(list, events[i]);
                events[j].position = MirroredPosition(list, events[j]);
            }
        }
        // The loop over pairs never reaches the middle note of an odd count. When start times are
        // preserved it is right to leave it where it is.
        if (!preserve && n % 2 == 1)
            events[n / 2].position = MirroredPosition(list, events[n / 2]);
        // Swapping alone does not give time order when lengths differ. In a phrase of 1024, two
        // notes starting together at 0 with lengths 128 and 256 end up at 896 and 768.
        events.Sort([](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
            return a.position < b.position;
        });
    });
}

// ---- Rotate Notes ----

constexpr int32 kRotateSnapSteps[] = {256, 128, 64, 32, 16, 1};

// The amount is a percentage of the instance's root length, so 25 moves the notes of a 1024 tick
// instance by 256 ticks; a negative amount gives a negative shift. Truncating comes after the
// rotation, so it works on the notes in their new places.
void RotateInstance(PhraseInstance& instance, float amount, bool truncate, int32 step)
{
    const int32 length = instance.GetRootLength();
    const int32 shift = TruncateToTicks(float(length) * amount * 0.01f);
    instance.renderedNotes.Rotate(shift, length, step);
    if (truncate) {
        instance.renderedNotes.SetPitchMarkerFrom(length);
        instance.renderedNotes.ClipToStart();
    }
}

void ApplyRotateNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext*, uint32)
{
    // The settings are read once for the whole application: at tick 0 over a window, otherwise at
    // the instance's position. Over a track the instances therefore share one percentage, though
    // each turns by its own length: 25 % is 256 ticks in one of 1024 and 512 in one of 2048.
    const int32 tick =
        target.window != nullptr ? 0 : (target.instance != nullptr ? target.instance->position : 0);
    const float amount = VariationParamAt(*controller, 0, tick);
    const bool truncate = VariationIntAt(*controller, 1, tick) != 0;
    const int32 snap = VariationIntAt(*controller, 2, tick);
    // The steps stand in the order of the "Snap" labels, so the default of 2 picks 64 ticks, a
    // sixteenth. The last label, "None", is a step of 1.
    const int32 step =
        (snap >= 0 && snap < 6) ? kRotateSnapSteps[snap] : 1; // out of range: no snap
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        RotateInstance(instance, amount, truncate, step);
    });
}

// ---- Re-rhythmize Phrase ----

void ApplyReRhythmizePhraseVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext*, uint32)
{
    // One copy runs on through all instances. Each continues where the one before stopped, so
    // equal instances can get different changes, and the result of a later one depends on how many
    // numbers were drawn earlier.
    rnd_context random = CopyVariationRandom(*controller);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 count = VariationIntAt(*controller, 0, instance.position);
        PhraseNoteList out;
        // Rerhythmize reads the rendered notes while it writes to this list, so the result needs a
        // list of its own, and that list starts empty.
        out.events.MakeEmpty();
        instance.renderedNotes.Rerhythmize(out, count, &random);
        // Only the length and the events are taken over; whatever else the rendered list holds
        // stays as it was.
        instance.renderedNotes.length = out.length;
        instance.renderedNotes.events = std::move(out.events);
    });
}

// ---- Slice Phrase ----

constexpr int32 kFormulaParam = 4;
constexpr uint64 kFormulaEditedMark = 2; // the second random word of the Formula parameter

// The first four fields decide the slice order and go into the signature. The repeat and silence
// fields are percentages, turned into fractions in SliceInstance.
struct SliceSettings {
    int32 count = 0;
    int32 boundary = 0;
    int32 mode = 0;
    int32 steps = 0;
    float repeat = 0.0f;
    float silence = 0.0f;

    int32 Signature() const
    {
        // One byte for each setting: count 8, boundary 4, mode 0 and 4 steps give 0x04000408. The
        // parameters reach 100 at most, so no two settings within their ranges share a signature.
        // Repeat and silence are left out, so changing them alone keeps the slice order.
        return int32((uint32(count) & 0xFF) | (uint32(boundary) & 0xFF) << 8 |
                     (uint32(mode) & 0xFF) << 16 | (uint32(steps) & 0xFF) << 24);
    }
};

// The indexes follow the order in InitSlicePhraseVariation. Index 4 is missing because that is the
// formula, which is handled apart from the settings.
SliceSettings ReadSliceSettings(const PhraseController& controller, int32 tick)
{
    SliceSettings settings;
    settings.count = VariationIntAt(controller, 0, tick);
    settings.boundary = VariationIntAt(controller, 1, tick);
    settings.mode = VariationIntAt(controller, 2, tick);
    settings.steps = VariationIntAt(controller, 3, tick);
    settings.repeat = VariationParamAt(controller, 5, tick);
    settings.silence = VariationParamAt(controller, 6, tick);
    return settings;
}

// The formula is passed by reference both ways: the caller fills it when an old order is to be
// used again and stores what it holds afterwards. The returned number becomes the upper limit of
// the slice count.
int32 SliceInstance(PhraseInstance& instance, const SliceSettings& settings, rnd_context& random,
                    int32 formulaMode, TArray<int32>& formula)
{
    PhraseNoteList out;
    out.events.MakeEmpty();
    const int32 result = instance.renderedNotes.SliceAndPermute(
        settings.count, settings.boundary, settings.steps, settings.mode, instance.GetRootLength(),
        &random, out, formulaMode, formula, settings.repeat * 0.01f, settings.silence * 0.01f);
    instance.renderedNotes.length = out.length;
    instance.renderedNotes.events = std::move(out.events);
    return result;
}

void ApplySlicePhraseVariation(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext*, uint32)
{
    // This check also keeps the index below from going negative, and makes the access to parameter
    // 0 valid.
    if (controller->params.Count() == 0)
        return;
    const int32 firstTick =
        target.window != nullptr ? 0 : (target.instance != nullptr ? target.instance->position : 0);
    // Read at the first tick, and the signature is made from these alone. Over a window each
    // instance still reads its own settings at its position, but the choice to reuse the formula
    // rests on tick 0.
    const SliceSettings settings = ReadSliceSettings(*controller, firstTick);
    const int32 signature = settings.Signature();
    PhraseControllerParam& formulaParam =
        controller->params[std::min(kFormulaParam, controller->params.Count() - 1)];
    int32 formulaMode = 0;
    // An edited formula wins over everything else, even if the settings have changed too.
    // Otherwise equal settings reuse the stored order, and anything else asks for a new one: going
    // from 4 to 5 steps turns 0x04000408 into 0x05000408, which no longer matches.
    if (formulaParam.random.s1 == kFormulaEditedMark)
        formulaMode = 2;
    else if (signature == formulaParam.intValue)
        formulaMode = 1;
    TArray<int32> formula;
    // In mode 0 the formula goes into the slicing empty; the other two modes start from the stored
    // points, one entry per point.
    if (formulaMode != 0) {
        for (const CCEnvelopePoint& point : formulaParam.envelope.points)
            formula.Add(point.tick);
    }
    rnd_context random = CopyVariationRandom(*controller);
    // The slider's full range. It stays in force over a window, where the results of the single
    // instances are not used to narrow it.
    int32 slices = 100;
    if (target.window != nullptr) {
        // All instances of the window share the mode, the formula array and the random numbers, so
        // what one call leaves in them is what the next call gets.
        ForEachVariationTarget(target, [&](PhraseInstance& instance) {
            SliceInstance(instance, ReadSliceSettings(*controller, instance.position), random,
                          formulaMode, formula);
        });
    } else if (target.instance != nullptr) {
        slices = SliceInstance(*target.instance, settings, random, formulaMode, formula);
    }
    PhraseControllerParam& countParam = controller->params[0];
    // The slider cannot offer more slices than the phrase gave. If the count stood at 8 and the
    // result is 5, both the maximum and the value become 5.
    countParam.maximum = float(slices);
    if (countParam.value > float(slices))
        countParam.value = float(slices);
    // In mode 1 the stored points and signature already belong to these settings, so they are left
    // alone.
    if (formulaMode != 1) {
        // The points keep the formula's playing order, so they are appended as they stand
        // rather than inserted by tick.
        CCEnvelope& envelope = formulaParam.envelope;
        envelope.RemoveAllPoints();
        for (int32 entry : formula) {
            CCEnvelopePoint point;
            point.tick = entry;
            envelope.points.Add(point);
        }
        // The points were written straight into the array, past the envelope's own methods, so
        // anything it has cached must be dropped here.
        envelope.InvalidateCache();
        // Stored for an edited formula as well, so the next application with the same settings
        // finds a match and keeps the edit.
        formulaParam.intValue = signature;
    }
    // The edit mark counts for one application. After that the signature decides whether the
    // formula is kept.
    formulaParam.random.s1 = 0;
}

} // namespace

void InitDoublePhraseVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Double Phrase", "Double the phrase keeping the same length.",
                      kVariationResolvePitches, ApplyDoublePhraseVariation);
}

void InitTriplePhraseVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Triple Phrase", "Triple the phrase keeping the same length.",
                      kVariationResolvePitches, ApplyTriplePhraseVariation);
}

void InitMirrorHorizontallyVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Mirror Horizontally",
                      "Retrograde inversion.\nThe phrase is mirrored horizontally.",
                      kVariationResolvePitches, ApplyMirrorHorizontallyVariation);
    // Off by default, so start times are mirrored along with the notes.
    AddVariationParam(controller,
                      ChoiceParam("preserve", "Preserve Start Times", "", "%.0f", 1, 2, 1, 0));
}

// The apply function reads offset, truncation and snap at indexes 0, 1 and 2. The offset starts at
// 0, which gives a shift of 0 ticks, while truncation is on from the start.
void InitRotateNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Rotate Notes",
        "Rotates notes to left or right. Notes will appear at the opposite side when shifted out "
        "of the phrase.",
        kVariationResolvePitches | 0x1, ApplyRotateNotesVariation);
    AddVariationParam(controller,
                      SliderParam("amount", "Offset", "The offset to be added to note positions.",
                                  "%.0f %%", 3, -100, 100, 0, "-100%", "0", "+100%"));
    AddVariationParam(controller,
                      ChoiceParam("truncate", "Truncate Phrase", "", "%.0f", 1, 2, 1, 1));
    AddVariationParam(controller, ChoiceParam("snap", "Snap|1/4|1/8|1/16|1/32|1/64|None",
                                              "Snap applied to notes.", "%.0f", 1, 3, 5, 2));
}

void InitReRhythmizePhraseVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Re-rhythmize Phrase", "Makes rhythmic variations of a phrase.",
                      kVariationResolvePitches | 0x20001, ApplyReRhythmizePhraseVariation);
    AddVariationParam(controller, SliderParam("count", "Changes", "The number of rhythm changes",
                                              "%.0f", 3, 1, 20, 1, "1", "", "20"));
}

// The order of the seven parameters is fixed by ReadSliceSettings and by kFormulaParam, which
// expects the formula at index 4 between the steps and the repeat percentage. Inserting one means
// changing those indexes too.
void InitSlicePhraseVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Slice Phrase",
        "Divides the phrase into slices and permutes the slices, thus making a new phrase.",
        kVariationResolvePitches | 0x20001, ApplySlicePhraseVariation);
    // Both helpers exist to give these parameters the same value flags, which have to be set on
    // the spec before it is added.
    const auto slider = [&](const char* key, const char* label, const char* help,
                            const char* format, float minimum, float maximum, float value,
                            const char* minText, const char* maxText) {
        VariationParamSpec spec =
            SliderParam(key, label, help, format, 3, minimum, maximum, value, minText, "", maxText);
        spec.valueFlags = 0x1000041;
        AddVariationParam(controller, spec);
    };
    const auto choice = [&](const char* key, const char* label, const char* help, int32 control,
                            float maximum, float value) {
        VariationParamSpec spec = ChoiceParam(key, label, help, "%.0f", 1, control, maximum, value);
        spec.valueFlags = 0x1000041;
        AddVariationParam(controller, spec);
    };
    slider("count", "Slice Count",
           "The number of slices.\nNote that the maximum number of slices is limited\nby 'Slice "
           "Boundary' and "
           "'Slice Notes' options",
           "%.0f", 1, 100, 8, "1", "100");
    // The default of 4 counts from "Notes" as 0 and so stands for 1/4.
    choice("boundary", "Slice Boundary|Notes|1/16|1/8|3/16|1/4|2/4|3/4|4/4|6/4|8/4",
           "Slice boundary: where the phrase can be sliced.", 3, 9, 4);
    choice("nonoteslicing", "Slice Notes|Never|Shorten|Split",
           "Note slice option\n\n[b]Never[/b]:     [d1]notes are reordered but not "
           "touched\n[b]Shorten[/b]: "
           "[t1]long notes are shortened to fit in the slice\n[b]Split[/b]: [t1]notes are split "
           "into two notes at "
           "slice positions",
           15, 2, 0);
    slider("perm", "Permutation Steps",
           "The number of steps in rearranging the slices.\nIt makes no sense to make this a much "
           "bigger value "
           "than the number of slices.",
           "%.0f", 1, 100, 4, "1", "100");
    // The range is empty because this parameter's number is not used. Its content is the
    // envelope's points, with the signature in its integer and the edit mark in its random state.
    PhraseControllerParam* formula =
        AddVariationParam(controller, {.key = "4mula",
                                       .label = "Formula",
                                       .help = "Formula for the reordered slices.\nClick the "
                                               "buttons to edit them.",
                                       .format = "",
                                       .valueFlags = 0x1000000,
                                       .capabilities = 1,
                                       .control = 29,
                                       .minimum = 0,
                                       .maximum = 0,
                                       .value = 0});
    // Starts the formula with a single entry, 0, until the first application writes a real one.
    // The pointer is used before more parameters are added, since a growing array may move its
    // elements.
    formula->envelope.SetPoint(0, 0.0f);
    slider("repeat", "Repeat",
           "The percentage of repeated slices.\nNote: when the slices are not equal lengths,\nthe "
           "phrase length "
           "may change.",
           "%.0f %%", 0, 100, 0, "0%", "100%");
    slider("rest", "Silence", "The percentage of muted slices", "%.0f %%", 0, 100, 0, "0%", "100%");
}
