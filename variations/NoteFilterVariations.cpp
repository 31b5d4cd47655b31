// NoteFilterVariations.cpp — variations that remove notes or change their lengths without
// moving them: "Rests", "Adjust Note Lengths", "Adjust Note Lengths v2", "Simplify Phrase"
// and "Extract Notes".
//
// "Equal Lengths - Shortest Division" needs two different note starts to know a division;
// with fewer it leaves the lengths as they are instead of stretching a note over ten million
// ticks.
#include <algorithm>
#include <cmath>

#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// ---- Rests ----

// Eighths of a beat as ticks: 32 per unit.
int32 RestTicks(float units)
{
    // Adding 0.1 before rounding down lets a slider value that falls just short of a whole unit,
    // such as 7.95, still count as 8.
    const float down = std::floor(units + 0.1f);
    // The negated test also catches NaN, which fails both comparisons. The upper bound keeps the
    // product below within int32: a million units times 256 is 256 million.
    if (!(down >= 0.0f && down < 1.0e6f))
        return 0;
    // A unit is an eighth of a beat and a beat is 256 ticks, so 8 units give 8 * 256 / 8 = 256
    // ticks.
    return (int32(down) * 256) >> 3;
}

// A window gets the rest once in every bar, counted in song ticks, while a single instance gets it
// once, counted from its own start. A window takes precedence when both are set.
void ApplyRestsVariation(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32)
{
    const auto insertRests = [&](PhraseInstance& instance, bool everyBar) {
        const int32 start = RestTicks(VariationParamAt(*controller, 0, instance.position));
        const int32 length = RestTicks(VariationParamAt(*controller, 1, instance.position));
        const bool restart = VariationIntAt(*controller, 2, instance.position) != 0;
        if (length == 0)
            return;
        if (!everyBar) {
            // Note positions are relative to the instance, so the start offset can be used here
            // without conversion.
            instance.renderedNotes.CutOutRange(start, length, restart);
            return;
        }
        const int32 signature =
            context != nullptr ? context->signature : SongContext::kDefaultSignature;
        const int32 origin = context != nullptr ? context->signatureStart : 0;
        const int32 bar = VariationBarLength(signature);
        // An offset of a bar or more would fall into a later bar. As start is never negative, this
        // also leaves on a bar length of zero or less, with which the loop below would not
        // advance.
        if (start >= bar)
            return;
        const int64 first = SnapToSignatureUnit(signature, instance.position, origin);
        // Bars past the last note have nothing to cut, however long the instance claims to be.
        const int32 notesEnd = instance.renderedNotes.GetEndOfNotes();
        // The walk ends at the nearer of the root length and the tick after the last note. The max
        // with 0 keeps an instance without notes from pulling the end below its own position.
        const int64 end = std::min(first + instance.GetRootLength(),
                                   int64(instance.position) + std::max(notesEnd, 0) + 1);
        // barStart is a song tick held in 64 bits, so stepping by bars cannot overflow.
        // Subtracting the instance's position brings the cut back to the instance's own ticks.
        for (int64 barStart = first; barStart < end; barStart += bar)
            instance.renderedNotes.CutOutRange(ClampTick(barStart + start - instance.position),
                                               length, restart);
    };
    if (target.window != nullptr)
        ForEachWindowInstance(
            *target.window, [&](PhraseInstance& instance, int32) { insertRests(instance, true); });
    else if (target.instance != nullptr)
        insertRests(*target.instance, false);
}

// ---- Adjust Note Lengths ----

constexpr int32 kEqualLengths[] = {512, 384, 256, 128, 64, 32, 16}; // choices 6..12
constexpr int32 kSustainCaps[] = {0, 1024, 768, 512, 256};          // choices 0..4; 0: none
// This choice separates the two tables: below it the choice indexes kSustainCaps directly, above
// it kEqualLengths with 6 subtracted. Reordering the choices means changing both tables.
constexpr int32 kShortestDivision = 5;
constexpr int32 kNoDivision = 10000000; // GetShortestStartDistance without two starts

void SetAllLengths(PhraseInstance& instance, int32 length)
{
    for (PhraseNoteEvent& note : instance.renderedNotes.events)
        note.length = length;
}

// Stretches each note to the next note of the same pitch, or to the end of the list when none
// follows. With a note at 0 and the same pitch again at 512, the length becomes 512, or 256 under
// a cap of 256.
void SustainOnInstance(PhraseInstance& instance, int32 cap)
{
    PhraseNoteList& list = instance.renderedNotes;
    for (int32 i = 0; i < list.events.Count(); ++i) {
        PhraseNoteEvent& note = list.events[i];
        int64 end = list.length;
        for (int32 k = i + 1; k < list.events.Count(); ++k) {
            const PhraseNoteEvent& later = list.events[k];
            // The note still has its old length here, since it is written only after the search.
            // Notes of the same pitch that start inside it are passed over. Stopping at the first
            // match relies on events being sorted by position.
            if (later.position >= note.End() && later.HasSamePitch(note)) {
                end = later.position;
                break;
            }
        }
        note.length = ClampTick(end - note.position);
        if (cap > 0)
            note.length = std::min(note.length, cap);
    }
}

// Works in song ticks because the next note of the same pitch may belong to a later instance.
// Unlike the single-instance version it looks for the next start, not the next start after the
// note's end, so an overlapping note is shortened as well as a short one lengthened.
void SustainOverWindow(const TList<PhraseInstance*>& list, int32 index, int32 cap)
{
    PhraseInstance& instance = *list.ItemAt(index);
    TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    for (int32 i = 0; i < events.Count(); ++i) {
        PhraseNoteEvent& note = events[i];
        const int64 songStart = int64(instance.position) + note.position;
        int64 end = INT64_MAX;
        for (int32 k = i + 1; k < events.Count(); ++k) {
            // Order is judged by grid start but the end is taken from the actual position. The
            // first match need not be the earliest, hence the minimum over all of them.
            if (events[k].GridStart() > note.GridStart() && events[k].HasSamePitch(note))
                end = std::min(end, int64(instance.position) + events[k].position);
        }
        for (int32 next = index + 1; next < list.Count(); ++next) {
            const PhraseInstance* other = list.ItemAt(next);
            if (other == nullptr)
                continue;
            // An instance that begins after the end found so far cannot offer an earlier one.
            // Leaving the loop here depends on the list being ordered by position.
            if (other->position > end)
                break;
            for (const PhraseNoteEvent& later : other->renderedNotes.events) {
                const int64 laterStart = int64(other->position) + later.position;
                // The comparison is strict so that a note of the same pitch on the same tick is
                // not taken as the next one, which would reduce the length to zero.
                if (laterStart > songStart && later.HasSamePitch(note))
                    end = std::min(end, laterStart);
            }
        }
        // Without a later note of this pitch, the note lasts to the root end of its own instance,
        // not to the end of the window.
        if (end == INT64_MAX)
            end = int64(instance.position) + instance.GetRootLength();
        note.length = ClampTick(end - instance.position - note.position);
        if (cap > 0)
            note.length = std::min(note.length, cap);
    }
}

void ApplyAdjustNoteLengthsVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext*, uint32)
{
    const auto choiceAt = [&](const PhraseInstance& instance) {
        return VariationIntAt(*controller, 0, instance.position);
    };
    if (target.window == nullptr) {
        if (target.instance == nullptr)
            return;
        PhraseInstance& instance = *target.instance;
        const int32 m = choiceAt(instance);
        // Choice 6 maps to entry 0, 512 ticks, and choice 12 to entry 6, 16 ticks. Choices outside
        // 0 to 12 match no branch and leave the lengths alone.
        if (m >= 6 && m <= 12) {
            SetAllLengths(instance, kEqualLengths[m - 6]);
        } else if (m == kShortestDivision) {
            const int32 division = instance.renderedNotes.GetShortestStartDistance();
            // The sentinel is compared by equality, so it must stay the exact value
            // GetShortestStartDistance returns. The floor of 16 keeps starts that lie a few ticks
            // apart from producing tiny notes.
            if (division != kNoDivision)
                SetAllLengths(instance, std::max(division, 16));
        } else if (m >= 0 && m < kShortestDivision) {
            SustainOnInstance(instance, kSustainCaps[m]);
        }
        return;
    }
    const TList<PhraseInstance*>* list = target.window->instances;
    // One division is worked out for the whole window before any length is set, so all instances
    // that use it get the same length. Distances of 512 and 128 give 128 everywhere; 4096 is the
    // upper limit.
    int32 division = 4096;
    bool divided = false;
    if (list != nullptr) {
        for (const PhraseInstance* instance : *list) {
            if (instance == nullptr)
                continue;
            const int32 distance = instance->renderedNotes.GetShortestStartDistance();
            if (distance != kNoDivision) {
                divided = true;
                division = std::min(division, distance);
            }
        }
    }
    ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32 index) {
        const int32 m = choiceAt(instance);
        if (m >= 6 && m <= 12)
            SetAllLengths(instance, kEqualLengths[m - 6]);
        else if (m == kShortestDivision && divided)
            SetAllLengths(instance, std::max(division, 16));
        else if (m >= 0 && m < kShortestDivision)
            SustainOverWindow(*list, index, kSustainCaps[m]);
    });
}

// ---- Adjust Note Lengths v2 ----

int32 AdjustedLength(int32 mode, float c, int32 length)
{
    // The floor at the end applies to modes 0 to 2 only; an unknown mode returns the length
    // untouched.
    int32 result;
    switch (mode) {
    case 0:
        // The old length is ignored. Two slopes meet at 512 in the middle of the slider: 0.25
        // gives 256, 0.5 gives 512 and 1 gives 512 + 1536 = 2048, so short lengths can be set more
        // finely.
        result =
            c >= 0.5f ? 512 + TruncateToTicks((c - 0.5f) * 3072.0f) : TruncateToTicks(c * 1024.0f);
        break;
    case 1:
        // The middle of the slider keeps the length. Below it the factor falls towards zero, so
        // 0.25 halves the note; above it the factor climbs to 0.5 * 14 + 1 = 8 at the right end.
        result = c >= 0.5f ? TruncateToTicks(((c - 0.5f) * 14.0f + 1.0f) * float(length))
                           : TruncateToTicks(float(length) * 2.0f * c);
        break;
    case 2:
        // The offset runs from -1024 at 0 through nothing at 0.5 to +1024 at 1.
        result = ClampTick(int64(length) - TruncateToTicks(1024.0f - c * 2048.0f));
        break;
    default:
        return length;
    }
    // Small factors and negative offsets can bring the result to zero or below, so no note is left
    // shorter than 16 ticks.
    return std::max(result, 16);
}

void ApplyAdjustNoteLengthsV2Variation(PhraseController* controller,
                                       const PhraseApplyTarget& target, SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // The mode is fixed for the whole instance, while the amount below is read at each note's
        // song position and can therefore change in the course of a phrase.
        const int32 mode = VariationIntAt(*controller, 0, instance.position);
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            const float c = VariationParamAt(*controller, 1, SongTick(instance, note.position));
            note.length = AdjustedLength(mode, c, note.length);
        }
    });
}

// ---- Simplify Phrase ----

struct Onset {
    int32 start = 0;
    // Time until the next onset, or until the root length for the last one. It is not the length
    // of the notes themselves.
    int32 duration = 0;
    int64 weight = 0;
};

// Rates how much an onset matters; the lowest is removed first. A note at 250 with 256 ticks to
// the next onset and a length of 256 counts as on the beat. Without chord or scale mode it weighs
// 256 + 32 + 64 = 352.
int64 OnsetWeight(const Onset& onset, const TArray<PhraseNoteEvent>& events)
{
    const int32 r = onset.start % 256;
    int64 snapped = onset.start;
    // Starts less than 16 ticks from a beat are treated as being on it, so slightly early or late
    // playing does not lose the beat's weight.
    if (r < 16)
        snapped = int64(onset.start) - r;
    else if (r > 240)
        snapped = int64(onset.start) - r + 256;
    const int64 d = onset.duration;
    int64 w;
    // Off the beat the duration counts half, at the phrase start one and a half times, and at tick
    // 512 one and a quarter times. Other beats count it once.
    if (snapped % 256 != 0)
        w = d >> 1;
    else if (snapped == 0)
        w = d + (d >> 1);
    else if (snapped == 512)
        w = d + (d >> 2);
    else
        w = d;
    int32 kind = 0;
    int64 lengths = 0;
    for (const PhraseNoteEvent& note : events) {
        if (note.position != onset.start)
            continue;
        const bool relative = (note.flags & (kNoteChordMode | kNoteScaleDegreeMode)) != 0;
        // The note with the highest kind decides for the whole onset: 2 if a chord or scale degree
        // note is shifted by semitones, 1 if such notes are unshifted, 0 if there are none.
        if (relative)
            kind = std::max(kind, note.semitones != 0 ? 2 : 1);
        lengths += note.length >> 2;
    }
    // With a weight of 256 the three kinds give 288, 224 and 192, so onsets with shifted notes
    // tend to go first.
    if (kind == 0)
        w += w >> 3;
    else if (kind == 1)
        w -= w >> 3;
    else
        w -= w >> 2;
    return w + lengths;
}

// Removes the lightest onset with all its notes and may let earlier notes fill the gap. Returns
// false, with nothing changed, once fewer than two onsets remain, so the phrase is never emptied.
bool SimplifyStep(PhraseInstance& instance)
{
    PhraseNoteList& list = instance.renderedNotes;
    if (list.events.Count() < 2)
        return false;
    TArray<Onset> onsets;
    for (const PhraseNoteEvent& note : list.events) {
        // Only the last collected onset is compared, so notes sharing a start must be neighbours,
        // as they are in a list sorted by position.
        if (onsets.Count() == 0 || onsets[onsets.Count() - 1].start != note.position)
            onsets.Add(Onset{note.position, 0, 0});
    }
    if (onsets.Count() < 2)
        return false;
    for (int32 i = 0; i < onsets.Count(); ++i) {
        const int64 next = i + 1 < onsets.Count() ? onsets[i + 1].start : instance.GetRootLength();
        onsets[i].duration = ClampTick(next - onsets[i].start);
    }
    int32 lightest = 0;
    for (int32 i = 0; i < onsets.Count(); ++i) {
        onsets[i].weight = OnsetWeight(onsets[i], list.events);
        // Strictly less, so the earliest of several equally light onsets is removed.
        if (onsets[i].weight < onsets[lightest].weight)
            lightest = i;
    }
    const Onset removed = onsets[lightest];
    list.RemoveEventsIf(
        [&](const PhraseNoteEvent& note) { return note.position == removed.start; });
    const bool last = lightest == onsets.Count() - 1;
    // The gap goes to the preceding notes when their onset is lighter than the following one, or
    // when nothing follows. Testing for the last onset first keeps the index lightest + 1 in
    // range. A removed first onset leaves its gap open.
    if (lightest > 0 && (last || onsets[lightest - 1].weight < onsets[lightest + 1].weight)) {
        for (PhraseNoteEvent& note : list.events) {
            const int64 end = note.End();
            // Only notes ending at most a beat before the removed start are extended, and by the
            // full duration, so they keep their articulation. With an onset at 512 lasting 256, a
            // note ending at 500 now ends at 756 and not beyond the next onset at 768.
            if (end >= int64(removed.start) - 256 && end <= removed.start)
                note.length = ClampTick(int64(note.length) + removed.duration);
        }
        list.FixOverlaps();
    }
    return true;
}

void ApplySimplifyPhraseVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext*, uint32)
{
    if (target.instance == nullptr || (controller->flags & kControllerWindowMode) != 0)
        return;
    const int32 steps = VariationIntAt(*controller, 0, target.instance->position);
    // Every step rates the onsets afresh, because removing one changes the durations and lengths
    // that the next rating uses.
    for (int32 step = 0; step < steps; ++step) {
        if (!SimplifyStep(*target.instance))
            break;
    }
}

// ---- Extract Notes ----

bool PassesCode(const PhraseNoteEvent& note, int32 code)
{
    // The first flag that is set decides, so the order of these tests matters. Codes 0 to 127 are
    // fixed pitches, 128 the bass, 130 to 141 scale degrees and 150 to 159 chord notes; 152 passes
    // the chord note with index 2.
    if (note.flags & kNoteFixedPitch)
        return code >= 0 && code <= 127 && note.noteIndex == code;
    if (note.flags & kNoteBassMode)
        return code == 128;
    if (note.flags & kNoteChordMode)
        return code >= 150 && code <= 159 && note.noteIndex == code - 150;
    if (note.flags & kNoteScaleDegreeMode)
        return code >= 130 && code <= 141 && note.noteIndex == code - 130;
    // A note with none of these flags matches no code and is always removed.
    return false;
}

void ApplyExtractNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        int32 codes[4];
        for (int32 k = 0; k < 4; ++k)
            codes[k] = VariationIntAt(*controller, k, instance.position);
        // One matching code is enough to keep a note. Unused slots hold -1, which matches nothing,
        // so four unused slots remove every note.
        instance.renderedNotes.RemoveEventsIf([&](const PhraseNoteEvent& note) {
            return std::none_of(codes, codes + 4,
                                [&](int32 code) { return PassesCode(note, code); });
        });
    });
}

} // namespace

void InitRestsVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Rests",
                      "You can add rests to a phrase or track using this variation", 0x1,
                      ApplyRestsVariation);
    // ApplyRestsVariation reads its parameters by index, so start, length and restart must be
    // added in this order. The maximum of 128 units is 4096 ticks, the 16 beats shown at the end
    // of the slider.
    AddVariationParam(
        controller,
        SliderParam("start", "Start",
                    "Start of the rest.\nFor phrases it is an offset from the phrase "
                    "position.\nWhen applied to a track, this is an offset from each bar.",
                    "+%8s", 31, 0, 128, 0, "+0", "", "+16"));
    AddVariationParam(controller, SliderParam("length", "Length", "Length of the rest in beats.",
                                              "%8s", 31, 0, 128, 8, "0", "", "16"));
    AddVariationParam(
        controller,
        ChoiceParam("restart", "Allow Notes To Restart After Rest",
                    "When a note to be removed ends after the rest,\nit can be removed or "
                    "restarted.",
                    "%.0f", 57, 2, 1, 0));
}

namespace {
const char* const kNoteLengthsHelp =
    "Specify the note lengths in phrase or tracks.\nNotes can last until the "
    "next event,\nor can have equal lengths.";
const char* const kNoteLengthsVariationHelp =
    "You have great control over note lengths using this variation";
} // namespace

void InitAdjustNoteLengthsVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Adjust Note Lengths", kNoteLengthsVariationHelp, 0x1,
                      ApplyAdjustNoteLengthsVariation);
    // After the title, the entries are numbered from 0 and must follow the order that
    // kSustainCaps, kShortestDivision and kEqualLengths expect.
    AddVariationParam(
        controller, ChoiceParam("notelengths",
                                "Note Lengths|Sustain Notes|Sustain Notes - Maximum 4 Quarter "
                                "Notes|Sustain Notes - Maximum 3/4|Sustain Notes - Maximum "
                                "2/4|Sustain Notes - Maximum 1/4|Equal Lengths - Shortest "
                                "Division|Equal Lengths - 2/4|Equal Lengths - 3/8|Equal Lengths - "
                                "1/4|Equal Lengths - 1/8|Equal Lengths - 1/16|Equal Lengths - "
                                "1/32|Equal Lengths - 1/64",
                                kNoteLengthsHelp, "", 57, 3, 15, 0));
}

void InitAdjustNoteLengthsV2Variation(PhraseController& controller)
{
    InitVariationHead(controller, "Adjust Note Lengths v2", kNoteLengthsVariationHelp, 0x1,
                      ApplyAdjustNoteLengthsV2Variation);
    AddVariationParam(controller,
                      ChoiceParam("notelengths",
                                  "Note Lengths|Set Equal Lengths:|Change By Percentage:|Change By "
                                  "Offset:",
                                  kNoteLengthsHelp, "", 57, 3, 2, 0));
    // The default of 0.5 changes nothing in the percentage and offset modes, and sets 512 ticks in
    // the equal length mode.
    AddVariationParam(controller,
                      SliderParam("parameter", "Length",
                                  "Length or percentage depending on the note length option.", "",
                                  3, 0, 1, 0.5f, "-", "", "+"));
}

void InitSimplifyPhraseVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Simplify Phrase",
        "The rhythm can be simplified with this variation by omitting short, or less important "
        "notes.\nEnter the number of simplification steps to execute.",
        0x80000000u, ApplySimplifyPhraseVariation);
    AddVariationParam(controller, SliderParam("steps", "Steps",
                                              "The number of simplification steps to execute.",
                                              "%.0f", 3, 0, 20, 1, "0", "", "20"));
}

void InitExtractNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Extract Notes",
        "Pass through only allowed notes, and remove all other notes from the phrase.", 0x80400001u,
        ApplyExtractNotesVariation);
    // By default chord notes with index 0 and 2 pass, and the other two slots are unused.
    const float defaults[] = {150, 152, -1, -1};
    const char* const keys[] = {"pass1", "pass2", "pass3", "pass4"};
    for (int32 k = 0; k < 4; ++k) {
        AddVariationParam(controller,
                          {.key = keys[k],
                           .label = "Pass Through",
                           .help = "Specify allowed notes to pass through. All other notes will be "
                                   "removed from the phrase. ",
                           .format = "",
                           .valueFlags = 0x1000001,
                           .capabilities = 56,
                           .control = 26,
                           .minimum = 0,
                           .maximum = 255,
                           .value = defaults[k]});
    }
}
