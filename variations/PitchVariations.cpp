// PitchVariations.cpp — "Transpose", "Limit Note Range", "Swap Chord Notes", "Permute Chord
// Notes" and "Mirror Vertically".
//
// Most notes hold a pitch form (chord note, scale degree, absolute note with offsets) that
// the renderer resolves later, so these edit the form; the byte fields wrap as 8-bit values
// do. "Limit Note Range" alone works on resolved pitches and only over a track window.
#include <algorithm>

#include "music/BasicChord.h"
#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// Keeps the low eight bits and reads them as a signed value, going through unsigned types so that
// negative input is well defined too. 130 becomes -126, and -1 stays -1.
int8 Wrap8(int32 value)
{
    return int8(uint8(uint32(value) & 0xFF));
}

// Chord notes can be counted from the bottom, starting at 0, or from the top, where -1 is the
// highest. Callers use this test to keep the second kind out of arithmetic meant for the first.
bool IsChordNoteFromBottom(const PhraseNoteEvent& note)
{
    return (note.flags & kNoteChordMode) != 0 && (note.flags & kNoteCountFromTop) == 0;
}

// The note count of the chord in force at `tick`; 3 without a chord.
int32 ChordNoteCount(SongContext* context, int32 tick)
{
    if (context == nullptr)
        return 3;
    const BasicChord* chord = context->GetChordAt(tick);
    // A chord reporting no notes is treated like a missing one, so the result is at least 1 and
    // callers can derive a top index from it.
    return (chord == nullptr || chord->fNoteCount <= 0) ? 3 : chord->fNoteCount;
}

// ---- Transpose ----

constexpr uint32 kTransposeShiftSet = 0x8; // the controller carries a pitch-range shift

// Adds the three amounts to the matching fields of each note's pitch form. Over a window it also
// moves the stored pitch ranges by an estimate and leaves that estimate in the controller.
void ApplyTransposeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext*, uint32)
{
    // Lives outside the walk so that the value of the last visited instance is still there when
    // the controller is updated; it stays 0 if no instance was visited.
    int8 shift = 0;
    const bool window = ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        int32 octaves = 0, semitones = 0, steps = 0;
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            // The parameters are read at each note's own song time, so a transposition that
            // changes within an instance is followed note by note.
            const int32 song = SongTick(instance, note.position);
            semitones = FloorParam(VariationParamAt(*controller, 0, song));
            octaves = FloorParam(VariationParamAt(*controller, 1, song));
            steps = FloorParam(VariationParamAt(*controller, 2, song));
            note.octave = Wrap8(note.octave + octaves);
            note.semitones = Wrap8(note.semitones + semitones);
            note.scaleSteps = Wrap8(note.scaleSteps + steps);
        }
        if (target.window == nullptr)
            return;
        // A rough shift of the instance's pitch range until the track resolves it again.
        shift = Wrap8(semitones + 12 * octaves + 2 * steps);
        for (PitchRange* range : {&instance.workingRange, &instance.renderedRange}) {
            range->highest = int16(range->highest + shift);
            range->lowest = int16(range->lowest + shift);
        }
    });
    if (window) {
        controller->flags |= kTransposeShiftSet;
        // The shift goes into the low 16 bits and the high 16 are kept. Widening to int16 first
        // preserves the sign, so -1 is stored as 0xFFFF; converting through uint16 keeps the sign
        // bits out of the upper half.
        controller->note = int32((uint32(controller->note) & 0xFFFF0000u) | uint16(int16(shift)));
    }
}

// ---- Limit Note Range ----

void LimitNote(PhraseNoteEvent& note, int32 lowest, int32 highest, bool transpose)
{
    int32 pitch = note.pitch;
    // A note without a pitch has nothing to compare, and one inside the range, limits included,
    // stays as it is.
    if (pitch == kNoPitch || (pitch >= lowest && pitch <= highest))
        return;
    bool keep = false;
    if (transpose && pitch < lowest) {
        // Adding 11 rounds up to whole octaves, the fewest that reach the limit. With a lowest
        // note of 60, pitch 47 gives (13 + 11) / 12 = 2 octaves and lands on 71.
        const int32 octaves = (lowest - pitch + 11) / 12;
        pitch += 12 * octaves;
        note.octave = Wrap8(note.octave + octaves);
        // In a range narrower than an octave the move can overshoot. With 60 to 64, pitch 56 goes
        // to 68 and is dropped.
        keep = pitch <= highest;
    } else if (transpose) {
        // The same rounding downward: with a highest note of 72, pitch 85 drops two octaves to 61.
        const int32 octaves = (pitch - highest + 11) / 12;
        pitch -= 12 * octaves;
        note.octave = Wrap8(note.octave - octaves);
        keep = pitch >= lowest;
    }
    if (keep) {
        // The octave of the pitch form was changed above, so the resolved pitch is written as well
        // to keep the two in step.
        note.pitch = int16(pitch);
    } else {
        // The note is only marked and stays in the list for now. Without a pitch, a later call
        // passes over it.
        note.pitch = kNoPitch;
        note.flags |= kNoteToRemove;
    }
}

void ApplyLimitNoteRangeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext*, uint32)
{
    if (target.window == nullptr)
        return; // resolved pitches exist only on the track
    // The mode is read once, at tick 0, and holds for the whole window, while the limits below are
    // read anew for each instance.
    const bool transpose = FloorParam(VariationParamAt(*controller, 2, 0)) != 0;
    ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32) {
        // If the lowest note lies above the highest, no pitch can fit, and each note that has a
        // pitch ends up marked for removal in either mode.
        const int32 lowest = FloorParam(VariationParamAt(*controller, 0, instance.position));
        const int32 highest = FloorParam(VariationParamAt(*controller, 1, instance.position));
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            LimitNote(note, lowest, highest, transpose);
    });
}

// ---- Swap Chord Notes ----

constexpr int32 kLastChordNote = -1;

// The two chord notes to exchange. In the table below, y is always counted from the bottom, while
// x may stand for the top note, whose index depends on the chord.
struct ChordNotePair {
    int32 x; // kLastChordNote: the top note
    int32 y;
};

// The entries follow the menu order set up in InitSwapChordNotesVariation, because the menu choice
// is the index into this table.
constexpr ChordNotePair kSwapPairs[] = {
    {1, 0}, {2, 0}, {kLastChordNote, 0}, {2, 1}, {kLastChordNote, 1}, {kLastChordNote, 2},
};

// Moves a note at y to x and one at x to y, leaving other chord notes alone. With the pair {1, 0},
// index 0 becomes 1, 1 becomes 0 and 2 stays. The branches exclude each other, so a note that was
// just moved is not moved back.
void SwapChordNote(PhraseNoteEvent& note, ChordNotePair pair, int32 noteCount)
{
    if ((note.flags & kNoteChordMode) == 0)
        return;
    const bool fromBottom = IsChordNoteFromBottom(note);
    if (fromBottom && note.noteIndex == pair.y) {
        // The top note is written as -1 counted from the top, which needs no chord size and so
        // stays the top if the chord changes.
        if (pair.x == kLastChordNote) {
            note.noteIndex = -1;
            note.flags |= kNoteCountFromTop;
        } else {
            note.noteIndex = Wrap8(pair.x);
        }
    } else if (pair.x == kLastChordNote) {
        // The top note can be written in two ways: in a chord of three it is index 2 from the
        // bottom or -1 from the top.
        const bool isTop = fromBottom ? note.noteIndex == noteCount - 1 : note.noteIndex == -1;
        if (isTop) {
            note.noteIndex = Wrap8(pair.y);
            // The new index counts from the bottom, so the flag must go, or it would be read from
            // the wrong end.
            note.flags &= ~kNoteCountFromTop;
        }
    } else if (fromBottom && note.noteIndex == pair.x) {
        note.noteIndex = Wrap8(pair.y);
    }
}

void ApplySwapChordNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext* context, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 choice = VariationIntAt(*controller, 0, instance.position);
        // A choice outside the table falls back to the first pair.
        const ChordNotePair pair = (choice >= 0 && choice < 6) ? kSwapPairs[choice] : kSwapPairs[0];
        // The chord at the instance start supplies one note count for all its notes, even if the
        // chord changes further on.
        const int32 count = ChordNoteCount(context, instance.position);
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            SwapChordNote(note, pair, count);
    });
}

// ---- Permute Chord Notes ----

constexpr int32 kPermutationSize = 12;

// A chord of more than twelve notes permutes its lowest twelve.
void ApplyPermuteChordNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext* context, uint32)
{
    // One random sequence runs through all instances, so each can get its own permutation.
    rnd_context random = CopyVariationRandom(*controller);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 n = std::min(ChordNoteCount(context, instance.position), kPermutationSize);
        int32 table[kPermutationSize];
        // The table starts as the identity over all twelve entries and only the first n are
        // shuffled. In a chord of three, a note with index 5 therefore keeps its index.
        for (int32 i = 0; i < kPermutationSize; ++i)
            table[i] = i;
        for (int32 i = 0; i < n; ++i) {
            int32 k = TruncateToTicks(RandomFloat(&random) * float(n));
            // Guards against a product that rounds up to n; together with the lower bound in the
            // swap, the index stays within the shuffled part.
            if (k >= n)
                k = n - 1;
            std::swap(table[i], table[std::max(k, 0)]);
        }
        bool unchanged = true;
        for (int32 i = 0; i < kPermutationSize; ++i)
            unchanged = unchanged && table[i] == i;
        // The swaps can cancel out and leave every entry in place. Exchanging the first two makes
        // sure that the table changes something.
        if (unchanged)
            std::swap(table[0], table[1]);
        // All notes of the instance go through the same table, so equal chord notes stay equal.
        // With a table starting 2, 0, 1, index 0 becomes 2, 1 becomes 0 and 2 becomes 1. The range
        // test also protects the table access.
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            if (IsChordNoteFromBottom(note) && note.noteIndex >= 0 &&
                note.noteIndex < kPermutationSize)
                note.noteIndex = int8(table[note.noteIndex]);
        }
    });
}

// ---- Mirror Vertically ----

struct MirrorSpan {
    int32 lowest = 10000;
    int32 highest = 0;
    void Take(int32 value)
    {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    // Reflects a value inside the collected span, so its two ends trade places. With a span of 60
    // to 67, 62 becomes 65 and 60 becomes 67.
    int8 Mirror(int32 value) const { return Wrap8(lowest + highest - value); }
};

// Turns the melody upside down within the range it already covers, in two passes: the first
// collects the spans, the second reflects the notes. They cannot be merged, because each
// reflection needs the finished lowest and highest values.
void ApplyMirrorVerticallyVariation(PhraseController*, const PhraseApplyTarget& target,
                                    SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
        // Each pitch form counts in its own unit, so absolute notes, chord notes and scale degrees
        // need separate spans. The octave span is shared by all notes.
        MirrorSpan absolute, chord, degree, octave;
        for (const PhraseNoteEvent& note : events) {
            if (note.flags & kNoteFixedPitch)
                absolute.Take(note.noteIndex);
            if (IsChordNoteFromBottom(note))
                chord.Take(note.noteIndex);
            if (note.flags & kNoteScaleDegreeMode)
                degree.Take(note.noteIndex);
            octave.Take(note.octave);
        }
        for (PhraseNoteEvent& note : events) {
            if (note.flags & kNoteFixedPitch) {
                note.noteIndex = absolute.Mirror(note.noteIndex);
                // Offsets turn around with the melody: one semitone up becomes one down. The value
                // -128 has no positive counterpart in eight bits and wraps to itself.
                note.scaleSteps = Wrap8(-note.scaleSteps);
                note.semitones = Wrap8(-note.semitones);
            }
            if (note.flags & kNoteChordMode) {
                note.scaleSteps = Wrap8(-note.scaleSteps);
                note.semitones = Wrap8(-note.semitones);
                // The octave is mirrored along with the index, as both contribute to how high a
                // chord note lies. The scale degree case below does the same.
                note.octave = octave.Mirror(note.octave);
                note.noteIndex = (note.flags & kNoteCountFromTop) ? int8(~note.noteIndex)
                                                                  : chord.Mirror(note.noteIndex);
            }
            if (note.flags & kNoteScaleDegreeMode) {
                note.noteIndex = degree.Mirror(note.noteIndex);
                note.scaleSteps = Wrap8(-note.scaleSteps);
                note.semitones = Wrap8(-note.semitones);
                note.octave = octave.Mirror(note.octave);
            }
        }
    });
}

} // namespace

void InitTransposeVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Transpose",
        "Transposes notes with the specified\nnumber of semitones, scale steps or octaves.",
        0x80000001u, ApplyTransposeVariation);
    // The callback reads semitones from index 0, octaves from 1 and scale steps from 2, so these
    // three calls must keep their order.
    AddVariationParam(controller,
                      SliderParam("transpose", "Semitone Transpose",
                                  "Transposes notes with the specified\nnumber of semitones.",
                                  "%.0f", 59, -36, 36, 0, "-36", "0", "+36"));
    AddVariationParam(controller,
                      SliderParam("octavexpose", "Octave Transpose",
                                  "Transposes notes with the specified number of octaves.", "%.0f",
                                  59, -4, 4, 0, "-4", "0", "+4"));
    AddVariationParam(controller,
                      SliderParam("stepsxpose", "Scale Steps Transpose",
                                  "Transposes notes with the specified number of scale steps.",
                                  "%.0f", 59, -14, 14, 0, "-14", "0", "+14"));
}

void InitLimitNoteRangeVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Limit Note Range",
        "You can limit the rendered note range with this variation.\nNotes outside the range can "
        "be ignored, or transposed into the range ",
        0x80000021u, ApplyLimitNoteRangeVariation);
    // The limits are read from index 0 and 1 and the mode from index 2. Initially the limits span
    // the sliders' full range, 0 to 127.
    AddVariationParam(controller,
                      SliderParam("rangelow", "Lowest Note", "Lowest note in the range.", "%s", 31,
                                  0, 127, 0, "C-1", "", "G9"));
    AddVariationParam(controller,
                      SliderParam("rangehi", "Highest Note", "Highest note in the range.", "%s", 31,
                                  0, 127, 127, "C-1", "", "G9"));
    // Item 0 marks notes outside the range for removal; any other value moves them by octaves
    // where that fits.
    AddVariationParam(controller, ChoiceParam("rangemode", "Out-of-range Notes|Remove|Transpose",
                                              "Specify what to do with notes out of range.", "%.0f",
                                              1, 3, 1, 1, 48));
}

void InitSwapChordNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Swap Chord Notes",
        "Swaps two chord notes. Specify the\nselection kind. 'First' is the lowest note\nof the "
        "chord, 'Last' is the highest one.",
        0, ApplySwapChordNotesVariation);
    // The items must stay in step with kSwapPairs: item 2, First-Last, for example, picks its
    // third entry.
    AddVariationParam(
        controller, ChoiceParam("selection",
                                "Selection|First-Second|First-Third|First-Last|Second-Third|Second-"
                                "Last|Third-Last",
                                "Select the two chord notes to be swapped.", "%.0f", 1, 3, 5, 0));
}

void InitPermuteChordNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Permute Chord Notes",
        "Randomly swaps chord notes.\nOnly chord relative notes are affected,\nscale relative or "
        "absolute notes are untouched.",
        0x20000, ApplyPermuteChordNotesVariation);
    VariationParamSpec unused =
        ChoiceParam("unused", "Selection|All", "Unused parameter.", "%.0f", 1, 3, 1, 0);
    // Replaces the flags that ChoiceParam filled in. This has to come before the next call, which
    // copies the spec into the controller. The callback reads no parameter.
    unused.valueFlags = 0x41;
    AddVariationParam(controller, unused);
}

void InitMirrorVerticallyVariation(PhraseController& controller)
{
    // No parameters are added, as the callback works from the notes alone.
    InitVariationHead(
        controller, "Mirror Vertically",
        "Melody inversion.\nThe phrase is mirrored vertically.\nThe inversion type depends on the "
        "notes contained in the phrase:\n- absolute notes: chromatic inversion\n- scale-relative "
        "notes: diatonic inversion\n- chord-relative notes: chord notes inversion",
        0, ApplyMirrorVerticallyVariation);
}
