// TimingVariations.cpp — "Quantize", "Humanize", "Swing" and "Delay Notes": notes moved in
// time.
//
// Tuplet grids are laid from the song's bar grid, not the instance's start, so quantizing
// works on song ticks and converts back. The products of amounts and ticks are taken in
// single precision and truncated toward zero, as the stored phrases were made with; every
// sum is done in 64 bits and clamped, so no stored extreme overflows.
#include <algorithm>
#include <vector>

#include "phrase/ControllerLane.h"
#include "phrase/GridSnap.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// ---- Quantize ----

struct QuantizeDivision {
    // Whole ticks, rounded down where the exact step is a fraction: five notes over three beats of
    // 256 ticks need 768 / 5 = 153.6, held here as 153.
    int32 step;
    int32 beats; // the group a tuplet grid is laid in; 0: a plain grid
};

// The index is the value of the "selection" parameter, so the entries must stay in the order of
// the option names in InitQuantizeVariation: 0 is 1/4, 6 is Triplets, 13 is Septuplets 7:6.
constexpr QuantizeDivision kQuantizeDivisions[] = {
    {256, 0}, {128, 0}, {64, 0},  {32, 0},  {16, 0},  {384, 3}, {170, 2},
    {85, 1},  {42, 1},  {192, 3}, {153, 3}, {204, 4}, {146, 4}, {219, 6},
};
constexpr int32 kQuantizeDivisionCount =
    int32(sizeof(kQuantizeDivisions) / sizeof(kQuantizeDivisions[0]));

// The grid point a note at song tick `song` (instance tick `tick`) snaps to, in instance
// ticks.
int64 QuantizeTarget(const QuantizeDivision& division, int64 song, int32 tick,
                     int32 instancePosition)
{
    const int64 g = division.step;
    // A plain grid is snapped in the instance's own ticks, so there is nothing to convert back;
    // only the tuplet grids below work on the song tick.
    if (division.beats == 0)
        return SnapToGrid(tick, division.step);
    // Finds the song tick where the note's group of beats begins. Restarting the grid at each
    // group keeps the rounded-down steps from drifting: triplet steps of 170 would otherwise slip
    // 2 ticks further in every 512.
    const int64 groupStart = division.beats == 1
                                 ? (song & ~int64(0xFF))
                                 : ((song >> 8) / division.beats) * (division.beats * 256);
    const int64 within = song - groupStart;
    // Takes the grid point at or before the note, then moves on one step if the note lies past the
    // middle. For Triplets at song tick 1120 the group starts at 1024 and 96 ticks remain; 96 is
    // more than 85, so the target is 1194. A remainder of exactly 85 stays at the earlier point.
    int64 target = groupStart + g * (within / g);
    if (within % g > (g >> 1))
        target += g;
    return target - instancePosition;
}

struct QuantizeRun {
    // Must be set before QuantizeNote runs, which dereferences it unchecked; the callers set it
    // only after the choice has passed the range test.
    const QuantizeDivision* division = nullptr;
    // Null when the curves are not to follow the notes; otherwise it collects one old and new tick
    // pair for each quantized note.
    std::vector<TickPair>* map = nullptr;
};

void QuantizeNote(PhraseNoteEvent& note, const PhraseInstance& instance, const QuantizeRun& run,
                  float amount, bool songTicks)
{
    const int64 song = int64(instance.position) + note.position;
    const int64 target = QuantizeTarget(*run.division, song, note.position, instance.position);
    // Moves the note only part of the way, by the amount in percent. From tick 103 towards a
    // target of 128 at 50 the product is 12.5, cut to 12, so the note lands on 115.
    const int64 moved =
        note.position + int64(TruncateToTicks(float(target - note.position) * amount * 0.01f));
    // The pair has to be recorded before the position is overwritten below, since it needs the old
    // tick. It also takes the new tick before the stop at 0 that the note itself gets.
    if (run.map != nullptr) {
        const int64 offset = songTicks ? instance.position : 0;
        run.map->push_back({ClampTick(note.position + offset), ClampTick(moved + offset)});
    }
    note.position = moved < 0 ? 0 : ClampTick(moved);
}

// Keeps the first entry and every later one whose old and new ticks both lie more than 128
// ticks after those of the last kept entry: curves then warp between notes far enough apart.
void ThinMovementMap(std::vector<TickPair>& map)
{
    // Thins in place: `kept` never runs ahead of `i`, so an entry is read before its slot can be
    // written over. An empty map stays empty.
    size_t kept = 0;
    for (size_t i = 0; i < map.size(); ++i) {
        // The test on i comes first because map[kept - 1] exists only once the first entry is
        // kept. With (0, 0), (100, 128), (200, 256), (400, 384) the second fails on its old tick
        // and the third is kept; the fourth passes on its old tick, 400 > 328, but fails on its
        // new one, as 384 is not more than 384.
        if (i == 0 || (int64(map[i].from) > int64(map[kept - 1].from) + 128 &&
                       int64(map[i].to) > int64(map[kept - 1].to) + 128))
            map[kept++] = map[i];
    }
    map.resize(kept);
}

constexpr uint8 kUnwarpedLane = 129; // the lane quantizing never moves

// With a map the lanes are warped along the note movements; with null each lane is told to restore
// its times instead, which is how switching the check-box off reaches curves warped earlier. The
// map is thinned in place, so the caller's copy changes too.
void WarpDefinitionLanes(PhraseInstance& instance, std::vector<TickPair>* map)
{
    CCEnvelopeList* lanes = instance.definition.lanes.get();
    if (lanes == nullptr || !lanes->HasPoints())
        return;
    if (map != nullptr)
        ThinMovementMap(*map);
    for (int32 i = 0; i < lanes->CountLanes(); ++i) {
        CCEnvelope* lane = lanes->LaneAt(i);
        // The lane list may hold empty slots, so null is checked before the controller number is
        // read.
        if (lane == nullptr || lane->controller == kUnwarpedLane)
            continue;
        // The map may be empty here, when the instance has no notes or the choice was out of
        // range; WarpTimes then gets a count of 0 and a pointer that may be null.
        if (map != nullptr)
            lane->WarpTimes(map->data(), int32(map->size()));
        else
            lane->RestoreTimes();
    }
}

// Works along one of two roads. Over a track window the division is read once per instance and the
// amount anew for each note, so an automated amount can change within a phrase. On a single
// instance both are read once, at its position, and the phrase's own controller lanes are handled
// after the notes.
void ApplyQuantizeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                            SongContext*, uint32)
{
    std::vector<TickPair> map;
    const bool curves = VariationIntAt(*controller, 2, 0) != 0;
    QuantizeRun run;
    run.map = curves ? &map : nullptr;
    if (target.window != nullptr) {
        // The track's own curves are the track's to move; the window road moves notes only.
        ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32) {
            const int32 choice = VariationIntAt(*controller, 0, instance.position);
            // A choice outside the table leaves the notes of this instance alone; the return ends
            // only this call of the lambda, and the walk goes on.
            if (choice < 0 || choice >= kQuantizeDivisionCount)
                return;
            run.division = &kQuantizeDivisions[choice];
            for (PhraseNoteEvent& note : instance.renderedNotes.events) {
                // Read at the tick the note has before it is moved, as QuantizeNote changes the
                // position.
                const float amount =
                    VariationParamAt(*controller, 1, SongTick(instance, note.position));
                QuantizeNote(note, instance, run, amount, true);
            }
        });
        return;
    }
    if (target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // A controller without parameters falls back to division 0, the 1/4 grid.
    const int32 choice =
        controller->params.Count() == 0 ? 0 : VariationIntAt(*controller, 0, instance.position);
    const float amount = VariationParamAt(*controller, 1, instance.position);
    if (choice >= 0 && choice < kQuantizeDivisionCount) {
        run.division = &kQuantizeDivisions[choice];
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            QuantizeNote(note, instance, run, amount, false);
    }
    // Stands outside the range test on purpose of order: it needs the map the loop above has
    // filled, and it still runs when the choice is out of range, so lanes can be restored even
    // then.
    WarpDefinitionLanes(instance, run.map);
}

// ---- Humanize ----

// A track's controllers run after the velocity factors of its instances were resolved from
// their velocity bytes, and the factor is what plays. Humanize writes new bytes
// and a factor of 1: each note's factor is brought back, scaled as its byte was. `factors` and
// `velocities` are what the events held before, in event order.
void CarryVelocityFactors(TArray<PhraseNoteEvent>& events, const std::vector<float>& factors,
                          const std::vector<uint8>& velocities)
{
    // The saved values are matched to the events by index, so the events must keep their order
    // between saving and this call; the smaller count guards against a list that has changed
    // length.
    const size_t count = std::min(size_t(events.Count()), factors.size());
    for (size_t i = 0; i < count; i++) {
        PhraseNoteEvent& event = events[int32(i)];
        if (event.IsFree())
            continue;
        // Scales the saved factor by the ratio of the new byte's factor to the old one's. A saved
        // 0.6 whose byte went from a factor of 0.5 to 0.75 becomes 0.6 * 0.75 / 0.5 = 0.9. An old
        // factor of 0 has no ratio, so the new byte's factor is taken as it is.
        const float before = VelocityByteFactor(velocities[i]);
        const float after = VelocityByteFactor(event.velocity);
        event.velocityFactor = before > 0.0f ? std::max(factors[i] * after / before, 0.0f) : after;
    }
}

void ApplyHumanizeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                            SongContext*, uint32)
{
    // Copied once, outside the walk, and handed by pointer to each instance in turn; a fresh copy
    // per instance would start each one from the same random state.
    rnd_context random = CopyVariationRandom(*controller);
    // On one instance the factors are resolved from the bytes after the controllers ran; over
    // a track window they were resolved before.
    const bool overWindow = target.window != nullptr;
    std::vector<float> factors;
    std::vector<uint8> velocities;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const float position = VariationParamAt(*controller, 0, instance.position);
        const float length = VariationParamAt(*controller, 1, instance.position);
        const float velocity = VariationParamAt(*controller, 2, instance.position);
        TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
        const bool refactor = overWindow && velocity > 0.0f;
        // Saved before Humanize overwrites them. The vectors are shared by all instances and must
        // be cleared each time, or the indices would point at an earlier instance's notes. Free
        // events are saved too, to keep the indices aligned.
        if (refactor) {
            factors.clear();
            velocities.clear();
            for (const PhraseNoteEvent& event : events) {
                factors.push_back(event.velocityFactor);
                velocities.push_back(event.velocity);
            }
        }
        instance.renderedNotes.Humanize(position, length, velocity, 0, &random);
        if (refactor)
            CarryVelocityFactors(events, factors, velocities);
    });
}

// ---- Swing ----

int32 TripletPhase(int64 x)
{
    // Scales a span of 512 ticks by 3/2, so its three triplet steps fall near 0, 256 and 512.
    // Whole ticks miss 256 slightly, hence the tolerance: for 1/32T, song tick 21 times 8 is 168,
    // which gives 252 and is taken as 256.
    const int32 c = int32(((x & 0x1FF) * 3) >> 1);
    return (c >= 249 && c <= 262) ? 256 : c;
}

struct SwingDivision {
    // Stretches finer divisions to the scale of the 1/4 one, so a single phase test serves the
    // whole table: at 1/16, tick 64 times 4 becomes 256.
    int32 multiplier; // the grid start is taken times this
    bool triplet;
    // Ticks of delay per percent, stored negative because SwingNote subtracts the product. At 100
    // it comes to half the division, such as 32 of the 64 ticks of 1/16.
    float factor;
};

// Indexed by the "division" parameter, so the order must match the option names in
// InitSwingVariation, straight and triplet in turn.
constexpr SwingDivision kSwingDivisions[] = {
    {1, false, -1.28f},  {1, true, -0.85333335f},   {2, false, -0.64f}, {2, true, -0.42666668f},
    {4, false, -0.32f},  {4, true, -0.21333334f},   {8, false, -0.16f}, {8, true, -0.10666667f},
    {16, false, -0.08f}, {16, true, -0.053333335f},
};

void SwingNote(PhraseNoteEvent& note, const PhraseController& controller,
               const PhraseInstance& instance)
{
    const int32 song = SongTick(instance, note.position);
    const float amount = VariationParamAt(controller, 1, song);
    if (amount == 0.0f)
        return;
    const int32 choice = VariationIntAt(controller, 0, song);
    // Unlike Quantize, which leaves the notes alone, a choice out of range here falls back to the
    // first entry, 1/4.
    const SwingDivision& division =
        (choice >= 0 && choice < 10) ? kSwingDivisions[choice] : kSwingDivisions[0];
    // The phase comes from the note's grid start, while the amount and division above were read at
    // its current position, and only the position is moved below.
    const int64 grid = (int64(instance.position) + note.GridStart()) * division.multiplier;
    int32 phase;
    if (!division.triplet)
        phase = int32(grid & 0x3FF);
    else if (choice == 9)
        phase = int32(((grid & 0x1FF) * 3) >> 1); // the finest triplet keeps its raw phase
    else
        phase = TripletPhase(grid);
    // On a straight grid 256 and 768 are the second and fourth of four intervals: at 1/16, song
    // ticks 64 and 192 match but 128 gives 512 and stays. A triplet phase ends at 766, so there
    // only 256 can match. At 1/16 and an amount of 55 the product is -17.6, cut to -17, and the
    // note moves 17 ticks later.
    if (phase == 256 || phase == 768)
        note.position = ClampTick(int64(note.position) - TruncateToTicks(division.factor * amount));
}

void ApplySwingVariation(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext*, uint32)
{
    const bool window = ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            SwingNote(note, *controller, instance);
    });
    // Overlaps are put right only on the single-instance road; after a window walk the notes are
    // left as the swing placed them.
    if (!window && target.instance != nullptr)
        target.instance->renderedNotes.FixOverlaps();
}

// ---- Delay Notes ----

void KeepInsidePhrase(PhraseInstance& instance, int32 delay)
{
    // Only the end the notes were pushed towards is treated: the start for a negative delay, the
    // root length for a positive one or 0.
    if (delay < 0)
        instance.renderedNotes.ClipToStart();
    else
        instance.renderedNotes.SetPitchMarkerFrom(instance.GetRootLength());
}

int32 DelayTicks(float amount)
{
    // Turns percent into ticks, 100 being the 256 ticks of a quarter. The cut goes toward zero on
    // both sides: 10 gives 25 and -10 gives -25.
    return TruncateToTicks(amount * 2.56f);
}

void ApplyDelayNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                              SongContext*, uint32)
{
    const bool truncate = VariationIntAt(*controller, 1, 0) != 0;
    if (target.window != nullptr) {
        // A constant amount is converted once for the whole window; otherwise it is read for each
        // note at its song tick before the move. The count is tested first so that params[0]
        // exists.
        const bool constant = controller->params.Count() > 0 && controller->params[0].IsConstant();
        const int32 fixed = DelayTicks(VariationParamAt(*controller, 0, 0));
        ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32) {
            int32 delay = fixed;
            for (PhraseNoteEvent& note : instance.renderedNotes.events) {
                if (!constant)
                    delay = DelayTicks(
                        VariationParamAt(*controller, 0, SongTick(instance, note.position)));
                note.position = ClampTick(int64(note.position) + delay);
            }
            // `delay` now holds the value of the last note, or `fixed` if there was none, and its
            // sign picks the end that is treated for the whole instance.
            if (truncate)
                KeepInsidePhrase(instance, delay);
        });
        return;
    }
    if (target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 delay = DelayTicks(VariationParamAt(*controller, 0, instance.position));
    // Leaves before the truncation as well, so without a delay the phrase is not cut even when
    // "truncate" is on.
    if (delay == 0)
        return;
    for (PhraseNoteEvent& note : instance.renderedNotes.events)
        note.position = ClampTick(int64(note.position) + delay);
    if (truncate)
        KeepInsidePhrase(instance, delay);
}

} // namespace

void InitQuantizeVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Quantize", "Snaps the notes to the nearest division.", 0x1,
                      ApplyQuantizeVariation);
    // ApplyQuantizeVariation reads the parameters by index, so the order of these calls matters: 0
    // is the division, 1 the amount, 2 the curve check-box.
    AddVariationParam(controller,
                      ChoiceParam("selection",
                                  "Quantize To|1/4|1/8|1/16|1/32|1/64|Duplets|Triplets|Eighth Note "
                                  "Triplets|Sixteenth Note Triplets|Quadruplets|Quintuplets "
                                  "5:3|Quintuplets 5:4|Septuplets 7:4|Septuplets 7:6",
                                  "Division to quantize to.", "%.0f", 1, 3, 13, 4));
    AddVariationParam(controller,
                      SliderParam("amount", "Q Amount", "Amount of quantization applied to notes.",
                                  "%.0f", 3, 0, 100, 100, "NONE", "", "FULL"));
    AddVariationParam(
        controller,
        ChoiceParam("qccs", "Quantize MIDI CCs",
                    "Track MIDI CC curves/events can be quantized together with notes.\nWhen "
                    "'Quantize' is added to a track, track MIDI CC is quantized.\nWhen it is added "
                    "to a phrase, MIDI CC attached to the phrase is quantized\n(not the track "
                    "CC's).\n\n[b]Important:[/b] before editing the quantized MIDI CC's, or "
                    "disabling \nor removing the 'Quantize' variation, turn off this check-box.",
                    "%.0f", 3, 2, 1, 0, 48));
}

void InitHumanizeVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Humanize",
                      "Adds a small random offset to note positions.\nThe maximum offset is "
                      "between -1/32 to +1/32.",
                      0x20000, ApplyHumanizeVariation);
    // The order fixes the indices that ApplyHumanizeVariation reads: 0 position, 1 length, 2
    // velocity.
    AddVariationParam(controller,
                      SliderParam("amount", "Note Position",
                                  "Humanize note positions.\n100% means a new random position "
                                  "between -1/32 to +1/32.",
                                  "%.0f %%", 3, 0, 100, 0, "0", "", "±1/32"));
    AddVariationParam(
        controller, SliderParam("len", "Note Length",
                                "Humanize note lengths.\n100% means a new length between -50% and "
                                "+50% of the original length.",
                                "%.0f %%", 3, 0, 100, 0, "0", "", "100%"));
    AddVariationParam(
        controller,
        SliderParam("velo", "Velocity",
                    "Humanize note velocities.\n100% means a new velocity value between "
                    "-50% and +50% of the original velocity.",
                    "%.0f %%", 3, 0, 100, 0, "0", "", "100%"));
}

void InitSwingVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Swing",
        "Delays every 2nd and 4th interval specified\nby 'division' with the amount specified.",
        0x1, ApplySwingVariation);
    AddVariationParam(controller,
                      ChoiceParam("division",
                                  "Division|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T|1/64|1/64T",
                                  "Specify swing division.", "%.0f", 1, 3, 4, 0, 48));
    AddVariationParam(controller,
                      SliderParam("swing", "Swing",
                                  "Delays every 2nd and 4th interval\n(=division) with the amount "
                                  "specified.\nThe maximum delay is half the division.",
                                  "%.0f", 31, -100, 100, 0, "-100%", "0", "100%"));
}

void InitDelayNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Delay Notes",
        "Adds positive or negative delay to each note.\nThe delay can be maximum 1/4.", 0x1,
        ApplyDelayNotesVariation);
    // The amount must stay parameter 0, as the apply routine also tests params[0] for being
    // constant; "truncate" is parameter 1.
    AddVariationParam(controller,
                      SliderParam("amount", "Delay",
                                  "The maximum offset that can be added\nto note positions.",
                                  "%.0f", 3, -100, 100, 0, "-1/4", "0", "+1/4"));
    AddVariationParam(controller,
                      ChoiceParam("truncate", "Truncate Phrase", "", "%.0f", 1, 2, 1, 0));
}
