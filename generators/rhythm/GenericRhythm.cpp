// The generic rhythm engine. What is delicate: every draw comes from one local copy of
// parameter 0's state in a fixed order (slot weights, repeat marks, role weights, role
// sizes, note picks), so a controller renders the same groups until it is reseeded; a
// length without a whole beat has no grid and gets one note at tick 0 instead of a
// division by zero; and a selection text longer than a group's 128 note specifications is
// cut there.

#include "generators/rhythm/GenericRhythm.h"

#include <algorithm>
#include <cmath>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "music/BasicChord.h"
#include "phrase/NoteSelectionPattern.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// clang-format off
constexpr RhythmParamRow kGenericRhythmParams[] = {
    {"density", "Density", 1, 59, 0, 0.0f, 4.0f, 1.0f, "%0F", "0", "200%", "400%",
     "Specify events per beat.\n200% means 2 events per quarter note."},
    {"phints", "Note Placement|1/4|1/8|1/16|1/32", 1, 57, 15, 0, 3, 1, "", nullptr, nullptr,
     nullptr, "Specify the intervals where note events can occur."},
    {"stresslevels", "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak", 1, 57, 15, 0, 2,
     0, "", nullptr, nullptr, nullptr, "Specify the possible stress levels to use."},
};

// GenerateGeneric reads these rows by index, so their order is fixed. The repetition row holds
// more than one value: `value` is the share repeating the last group and `value2` the share
// repeating the second last. The two note rows carry their selection text in the format column.
constexpr RhythmParamRow kGenericGeneratorParams[] = {
    {"chordscalenotes", "Note Usage", 1, 57, 5, 0, 100, 88, "%.0f", "Chord Notes: %.0f %%",
     nullptr, "Other Notes: %.0f %%",
     "Specify the proportion of chord (polyphonic) and 'other' (monophonic) notes.\n'Other' "
     "notes are scale notes by default, but\nit is possible to set up 'chord' and 'other' "
     "notes individually."},
    {"partialpoly", "Partial Polyphony", 1, 57, 0, 0, 100, 30, "%.0f %%", "NONE", nullptr, "ALL",
     "Specify the percentage of using partial polyphony (a few chord notes but not all)"},
    {"allowedpartialpoly", "Allowed Partial Polyphony|1|2|3|4", 1, 57, 17, 0, 15, 2, "",
     nullptr, nullptr, nullptr,
     "Specify the partial polyphony to be used.\nThis is an optional setting."},
    {"noterepetition", "Note Repetition", 1, 57, 4, 0, 100, 0, "%.0f", "Repeat Last: %.0f %%",
     "Other", "Second Last: %.0f %%",
     "Specify how notes or polyphonic note groups are repeated.\nIt is possible to repeat the "
     "last or second last note or note group."},
    {"chdnotesel", "'Chord' Notes:", 1, 57, 32, 0, 15, 0, "#1,#2,#3,(#4),(#5),(#6),(#7)",
     nullptr, nullptr, nullptr, "Set which notes the phrase generator uses as chord notes."},
    {"othnotesel", "'Other' Notes:", 1, 57, 32, 0, 15, 0, "I,II,III,IV,V,VI,VII", nullptr,
     nullptr, nullptr, "Set which notes the phrase generator uses as non-chord notes."},
};
// clang-format on

// The beat pattern weight of beat `beat` for a numerator.
float BeatWeight(int32 numerator, int64 beat)
{
    static constexpr float kThree[] = {0.8f, 0.5f, 0.4f};
    static constexpr float kFour[] = {0.8f, 0.5f, 0.6f, 0.5f};
    // In four the first beat weighs most and the third comes next. These are factors for a random
    // number, so a heavier beat is more likely, not certain, to get a note.
    if (numerator == 3)
        return kThree[beat % 3];
    if (numerator == 4)
        return kFour[beat % 4];
    // Keeps the modulo below from dividing by zero when the signature carries no numerator.
    if (numerator < 1)
        return 0.8f;
    return beat % numerator == 0 ? 0.8f : 0.5f;
}

// Weight of slot `i` on a grid of 1, 2, 4 or 8 slots per beat for levels 1 to 4. Slots on a beat
// take the beat's weight and the others a fixed lower one: at level 2 slot 6 is beat 3, while slot
// 7 gives 0.4.
float SlotBase(int32 level, int32 numerator, int64 i)
{
    switch (level) {
    case 1:
        return BeatWeight(numerator, i);
    case 2:
        return i % 2 == 0 ? BeatWeight(numerator, i / 2) : 0.4f;
    case 3:
        if (i % 4 == 0)
            return BeatWeight(numerator, i / 4);
        return i % 4 == 2 ? 0.4f : 0.3f;
    default:
        if (i % 8 == 0)
            return BeatWeight(numerator, i / 8);
        if (i % 2 != 0)
            return 0.2f;
        return i % 8 == 4 ? 0.3f : 0.4f;
    }
}

// Finds the first group whose link equals `link`, or differs from it when `equal` is false. The
// limits are not symmetric: going up `to` is excluded, going down it is included. Returns -1 if
// nothing fits.
int32 FindGroupBy(const GenericGroupArray& groups, int32 from, int32 to, int32 step, int32 link,
                  bool equal)
{
    for (int32 i = from; step > 0 ? i < to : i >= to; i += step) {
        if ((groups[size_t(i)].repeatLink == link) == equal)
            return i;
    }
    return -1;
}

// Bits 0 to 3 allow partial chords of 1 to 4 notes, and one allowed size is drawn. A set with a
// single member, or an empty one, which counts as size 1, draws nothing, so the setting affects
// how far the random state advances.
int32 RoleFromSet(int32 allowed, rnd_context* state)
{
    auto q = [state]() { return RandomFloat(state); };
    switch (allowed & 0xF) {
    case 0:
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    case 3:
        // The factor just under 2 keeps even a draw of 1.0 within the set. A draw of 0.6 gives
        // int(1.194) = 1 and so size 2; the other cases work the same way.
        return 1 + int32(q() * 1.99f);
    case 5:
        return 1 + 2 * int32(q() * 1.99f);
    case 6:
        return 2 + int32(q() * 1.99f);
    case 7:
        return 1 + int32(q() * 2.99f);
    case 9:
        return 1 + 3 * int32(q() * 1.99f);
    case 10:
        return 2 * (1 + int32(q() * 1.99f));
    // Sizes 1, 2 and 4: three equal outcomes are drawn and the missing 3 is moved to 4. Case 13
    // closes the gap at 2 in the same manner.
    case 11: {
        const int32 v = 1 + int32(q() * 2.99f);
        return v == 3 ? 4 : v;
    }
    case 12:
        return 3 + int32(q() * 1.99f);
    case 13: {
        const int32 v = 1 + int32(q() * 2.99f);
        return v >= 2 ? v + 1 : v;
    }
    case 14:
        return 2 + int32(q() * 2.99f);
    default:
        return 1 + int32(q() * 3.99f);
    }
}

void AddNote(GenericNoteGroup& group, const GenericNoteGroup::Note& note, uint32 extraFlags)
{
    // Notes beyond the fixed array are dropped without notice; `noteCount` therefore never passes
    // kMaxNotes.
    if (group.noteCount >= GenericNoteGroup::kMaxNotes)
        return;
    GenericNoteGroup::Note& added = group.notes[group.noteCount++];
    added = note;
    added.flags |= extraFlags;
}

// The voiced count is preferred, then the plain note count. Three is assumed when there is no
// context, no chord or an empty chord, so the result is always positive.
int32 ChordNoteCount(SongContext* context, int32 position)
{
    if (context == nullptr)
        return 3;
    const BasicChord* chord = context->GetChordAt(position);
    if (chord == nullptr)
        return 3;
    if (chord->fVoicedCount > 0)
        return chord->fVoicedCount;
    if (chord->fNoteCount > 0)
        return chord->fNoteCount;
    return 3;
}

} // namespace

// ---- the steps ----

int32 PlaceGridNotes(rnd_context* state, int32 wanted, GenericGroupArray& groups, int32 length,
                     int32 placement, int32 numerator)
{
    int32 n = std::min(wanted, kMaxGenericNotes);
    if (n <= 0)
        return 0;
    const int32 beats = length / 256;
    // Only grows the array and leaves entries past the result in place, so callers must use the
    // returned count, not the size.
    if (groups.size() < size_t(n) + 16)
        groups.resize(size_t(n) + 16);
    if (beats <= 0) {
        // No whole beat, no grid to weigh: one note at tick 0.
        groups[0] = GenericNoteGroup();
        groups[0].role = 0;
        return 1;
    }
    // Notes per beat choose the grid: under 0.5 quarters, under 1.5 eighths, under 2.5 sixteenths,
    // else thirty-seconds. If that grid is not permitted, the next coarser permitted one is taken.
    // Eight notes over four beats give 2.0, hence sixteenths when allowed.
    const float z = float(n) / float(beats);
    int32 level = 1;
    if (z < 0.5f) {
        level = 1;
    } else if (z < 1.5f) {
        level = (placement & kPlaceEighths) != 0 ? 2 : 1;
    } else if (z < 2.5f) {
        level =
            (placement & kPlaceSixteenths) != 0 ? 3 : ((placement & kPlaceEighths) != 0 ? 2 : 1);
    } else {
        level = (placement & kPlaceThirtySeconds) != 0
                    ? 4
                    : ((placement & kPlaceSixteenths) != 0
                           ? 3
                           : ((placement & kPlaceEighths) != 0 ? 2 : 1));
    }
    const int64 slots = int64(beats) << (level - 1);
    // Only where the level was lowered below the wish is the count held to the slots.
    const bool lowered = (z >= 0.5f && z < 1.5f && level < 2) ||
                         (z >= 1.5f && z < 2.5f && level < 3) || (z >= 2.5f && level < 4);
    // Eight notes wanted over four beats with quarters only leave four slots, so four notes are
    // placed; the other four would have been stacked at tick 0.
    if (lowered && n > slots)
        n = int32(slots);
    std::vector<float> weights(static_cast<size_t>(slots));
    for (int64 i = 0; i < slots; i++) {
        // One draw per slot in time order, so grid level and length decide how many numbers are
        // used before the later steps.
        const float r = RandomFloat(state);
        weights[size_t(i)] = r * SlotBase(level, numerator, i);
    }
    // The base weights reach at most 0.8, so 1.0 puts slot 0 at the head of the order and the
    // phrase starts with a note.
    if ((placement & kPlaceFirstSlotFirst) != 0 && slots > 0)
        weights[0] = 1.0f;
    const int32 slotTicks = 256 >> (level - 1);
    // Each note takes the earliest slot of the largest weight above 0 and zeroes it: the
    // slots in the order of falling weight (earliest first among equals), then tick 0 for
    // every note beyond the slots of weight above 0.
    std::vector<int32> order;
    for (int64 i = 0; i < slots; i++) {
        if (weights[size_t(i)] > 0.0f)
            order.push_back(int32(i));
    }
    std::stable_sort(order.begin(), order.end(), [&weights](int32 a, int32 b) {
        return weights[size_t(a)] > weights[size_t(b)];
    });
    for (int32 k = 0; k < n; k++) {
        const int64 s = k < int32(order.size()) ? order[size_t(k)] : 0;
        GenericNoteGroup& group = groups[size_t(k)];
        // Resets whatever an earlier use of the array left in this entry, including notes and
        // weight.
        group = GenericNoteGroup();
        group.position = ClampTick(s * slotTicks);
        group.accent = -1;
        group.repeatLink = 0;
        group.role = 0;
    }
    // Slots were taken by weight, so the groups are put back in time order. Only the first n are
    // sorted; the spare entries behind them stay out of it.
    std::stable_sort(groups.begin(), groups.begin() + n,
                     [](const GenericNoteGroup& a, const GenericNoteGroup& b) {
                         return a.position < b.position;
                     });
    return n;
}

// Takes the stress choice plus one, so 0 means leave the accents alone. With the widest choice, a
// note on the beat gets -1, one at 128 ticks gets -2 and the rest get -3. A choice above 2 matches
// no branch and changes nothing either.
void ApplyStressAccents(int32 count, GenericGroupArray& groups, int32 stressLevelPlusOne)
{
    const int32 level = stressLevelPlusOne - 1;
    for (int32 i = 0; i < count && i < int32(groups.size()); i++) {
        GenericNoteGroup& group = groups[size_t(i)];
        const int32 p = group.position % 256;
        if (level == 0)
            group.accent = -1;
        else if (level == 1)
            group.accent = p == 0 ? -1 : -2;
        else if (level == 2)
            group.accent = p == 0 ? -1 : (p == 128 ? -2 : -3);
    }
}

void FillRandomWeights(rnd_context* state, int32 count, GenericGroupArray& groups)
{
    for (int32 i = 0; i < count && i < int32(groups.size()); i++)
        groups[size_t(i)].weight = RandomFloat(state);
}

// A weight of -1 marks a group as used, and the search skips it. The comparison is strict, so the
// earliest of equal weights wins. Returns -1 once no group is left.
int32 FindBestGroup(int32 count, const GenericGroupArray& groups)
{
    int32 best = -1;
    for (int32 i = 0; i < count && i < int32(groups.size()); i++) {
        const float w = groups[size_t(i)].weight;
        if (w > -1.0f && (best < 0 || w > groups[size_t(best)].weight))
            best = i;
    }
    return best;
}

void MarkNoteRepetitions(rnd_context* state, GenericGroupArray& groups, float repeatLast,
                         float repeatSecondLast)
{
    const int32 g = int32(groups.size());
    // Shares are taken of the groups that can repeat at all: all but the first for the last-note
    // link, all but the first two for the second-last link. Nine groups at 50 percent give 8 * 0.5
    // + 0.5 = 4.5, so four links.
    const int32 x = g > 1 ? TruncateToInt(double(g - 1) * repeatLast + 0.5) : 0;
    const int32 y = g > 2 ? TruncateToInt(double(g - 2) * repeatSecondLast + 0.5) : 0;
    // The second-last links are placed first, and the pass after this one only takes groups still
    // at 0, so it cannot overwrite them.
    for (int32 i = 0; i < y; i++) {
        const float q = RandomFloat(state);
        const int32 h =
            std::clamp(2 + (q > 0.99f ? g - 3 : TruncateToInt(double(g - 2) * q)), 2, g - 1);
        // Searches upward from the drawn index, then downward, so a collision moves to a neighbour
        // and does not lose the link. The lower limit of 2 guarantees that the target two groups
        // back exists.
        int32 k = FindGroupBy(groups, h, g, 1, -2, false);
        if (k < 0)
            k = FindGroupBy(groups, h - 1, 2, -1, -2, false);
        if (k >= 0)
            groups[size_t(k)].repeatLink = -2;
    }
    for (int32 i = 0; i < x; i++) {
        // The value is discarded, but the draw is part of the sequence: removing it would shift
        // every later number and change what a stored seed renders.
        RandomFloat(state);
        const float q = RandomFloat(state);
        const int32 h =
            std::clamp(1 + (q > 0.99f ? g - 2 : TruncateToInt(double(g - 1) * q)), 1, g - 1);
        int32 k = FindGroupBy(groups, h, g, 1, 0, true);
        if (k < 0)
            k = FindGroupBy(groups, h - 1, 1, -1, 0, true);
        if (k >= 0)
            groups[size_t(k)].repeatLink = -1;
    }
}

void AssignNoteRoles(rnd_context* state, GenericGroupArray& groups, float fullShare,
                     float otherShare, int32 allowedPartial, int32 chordNoteCount)
{
    const int32 g = int32(groups.size());
    int32 own = 0;
    // Linked groups copy their notes from an earlier group, so the shares are taken only of the
    // groups that choose notes themselves.
    for (const GenericNoteGroup& group : groups)
        own += group.repeatLink == 0 ? 1 : 0;
    FillRandomWeights(state, g, groups);
    for (GenericNoteGroup& group : groups) {
        // Groups with the strong accent are moved forward in the order, which makes them more
        // likely to get the full chord, since those roles are handed out first.
        if (group.accent == -1)
            group.weight += 0.3f;
    }
    const int32 full = TruncateToInt(double(own) * fullShare + 0.5);
    int32 other = TruncateToInt(double(own) * otherShare + 0.5);
    // Both counts round to nearest and can exceed the total together: five groups at one half each
    // give 3 + 3, so the second is cut to 2.
    if (full + other > own)
        other = own - full;
    // Gives `role` to the heaviest unused group. Linked groups met on the way are marked used and
    // passed over, and the chosen one is marked as well, so the next call moves on.
    auto choose = [&groups, g](int32 role) {
        int32 k = FindBestGroup(g, groups);
        while (k >= 0 && groups[size_t(k)].repeatLink != 0) {
            groups[size_t(k)].weight = -1.0f;
            k = FindBestGroup(g, groups);
        }
        if (k < 0)
            k = 0;
        if (g > 0) {
            groups[size_t(k)].role = role;
            groups[size_t(k)].weight = -1.0f;
        }
    };
    for (int32 i = 0; i < full; i++)
        choose(100);
    for (int32 i = 0; i < other; i++)
        choose(0);
    // Groups whose role is still negative are the remaining share and get a partial chord, never
    // larger than the chord itself. Callers must therefore preset the role to a negative value, as
    // GenerateGeneric does with -2.
    for (GenericNoteGroup& group : groups) {
        if (group.role >= 0 || group.repeatLink != 0)
            continue;
        group.role = std::min(RoleFromSet(allowedPartial, state), chordNoteCount);
    }
}

void ChooseGroupNotes(rnd_context* state, GenericGroupArray& groups,
                      const GenericNoteSpecs& chordNotes, const GenericNoteSpecs& otherNotes,
                      int32 chordNoteCount)
{
    // Three passes by role: 100 takes all chord notes, 1 to 99 that many of them, and 0 a single
    // other note. Linked groups are skipped throughout and stay without notes of their own.
    for (GenericNoteGroup& group : groups) {
        if (group.repeatLink == 0 && group.role == 100) {
            for (const GenericNoteGroup::Note& note : chordNotes)
                AddNote(group, note, 0x800);
        }
    }
    const int32 threshold = chordNoteCount <= 12 ? chordNoteCount : 3;
    std::vector<float> numbers(chordNotes.size());
    for (GenericNoteGroup& group : groups) {
        if (group.repeatLink != 0 || group.role < 1 || group.role > 99)
            continue;
        // Every group gets a fresh number for each chord note, and the notes are then taken from
        // the highest number down, which draws without repeats.
        for (float& number : numbers)
            number = RandomFloat(state);
        int32 wanted = group.role;
        while (wanted > 0) {
            int32 best = -1;
            for (int32 i = 0; i < int32(numbers.size()); i++) {
                if (numbers[size_t(i)] > 0.0f &&
                    (best < 0 || numbers[size_t(i)] > numbers[size_t(best)]))
                    best = i;
            }
            // No candidate is left, so the group ends with fewer notes than its role asks for;
            // without this the loop would not finish.
            if (best < 0)
                break;
            numbers[size_t(best)] = -1.0f;
            const GenericNoteGroup::Note& note = chordNotes[size_t(best)];
            // A chord note whose index the chord does not have is passed over without lowering
            // `wanted`, so the next best is tried: with three chord notes, index 3 is skipped. Its
            // number is already -1, so it is not met again.
            if ((note.flags & 0x101) == 0x101 && note.bytes[0] >= threshold)
                continue;
            AddNote(group, note, 0x800);
            wanted--;
        }
    }
    const int32 s = int32(otherNotes.size());
    // One draw per group, made only if there are other notes to pick from; with an empty list
    // these groups stay silent and the state does not move.
    for (GenericNoteGroup& group : groups) {
        if (group.repeatLink != 0 || group.role != 0 || group.noteCount != 0 || s == 0)
            continue;
        const float q = RandomFloat(state);
        const int32 k = PickIndex(s, q, 0.999f);
        AddNote(group, otherNotes[size_t(k)], 0);
    }
}

GenericNoteSpecs ParseGroupNoteSpecs(const char* text)
{
    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, text);
    GenericNoteSpecs specs;
    for (int32 i = 0; i < events.Count() && i < GenericNoteGroup::kMaxNotes; i++) {
        GenericNoteGroup::Note note;
        note.flags = events[i].flags;
        // The byte order is note index, scale steps, semitones, octave. GenerateGeneric unpacks
        // the bytes by the same indices and the partial chord pass tests byte 0, so all three
        // places must change together.
        note.bytes[0] = events[i].noteIndex;
        note.bytes[1] = events[i].scaleSteps;
        note.bytes[2] = events[i].semitones;
        note.bytes[3] = events[i].octave;
        specs.push_back(note);
    }
    return specs;
}

// ---- the generators ----

void InitializeGenericRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Generic Rhythm", 0x20000, kGenericRhythmParams,
                         GenerateGenericRhythm);
}

void InitializeGenericGenerator(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Generic Generator", 0x20000, kGenericGeneratorParams,
                         GenerateGeneric);
    // Set after the setup call, since the rows must exist. `value2` is read as a percentage, so 20
    // makes about a fifth of the eligible groups repeat the second-last one.
    controller.params[3].value2 = 20.0f;
    controller.params[3].value3 = 80.0f;
}

void GenerateGenericRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                           SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 beats = length / 256;
    const int32 numerator = context != nullptr ? (context->signature & 0xFF) : 4;
    const int32 at = instance.position;
    const float density = ReadParam(*controller, 0, at);
    const int32 placementChoice = ReadParamInt(*controller, 1, at);
    const int32 stress = ReadParamInt(*controller, 2, at);
    int32 placement = kPlaceFirstSlotFirst;
    if (controller->params.Count() > 1) {
        // Each choice keeps the bits of the one before and adds a finer grid, so sixteenths also
        // permit eighths. This lets PlaceGridNotes fall back to a coarser grid for thin densities.
        // A controller without this parameter keeps only the first-slot flag.
        switch (placementChoice) {
        case 0:
            placement = 0x100;
            break;
        case 1:
            placement = 0x101;
            break;
        case 2:
            placement = 0x103;
            break;
        case 3:
            placement = 0x107;
            break;
        default:
            placement = placementChoice | 0x100;
            break;
        }
    }
    // The small addition keeps a density just under a whole number from losing a note: 0.99 over
    // four beats gives 4.04 and so 4, where 3.96 would give 3. The next line still asks for one
    // note at density 0.
    const float wish = std::floor((density + 0.02f) * float(beats));
    const int32 wanted = std::max(1, std::min(TruncateToInt(wish), kMaxGenericNotes));
    GenericGroupArray groups(size_t(wanted) + 16);
    rnd_context state = TakeSeededState(*controller, 0);
    const int32 count = PlaceGridNotes(&state, wanted, groups, length, placement, numerator);
    // Levels other than 0..2 leave the grid's accents; held first so that + 1 cannot wrap.
    ApplyStressAccents(count, groups, std::clamp(stress, -1, 3) + 1);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // Events go in with length 0, so MakeLegato has to run after the last one is added. The spare
    // groups past `count` are not written.
    for (int32 i = 0; i < count; i++)
        rhythm.AddEvent(
            MakeRhythmEvent(groups[size_t(i)].position, 0, uint8(groups[size_t(i)].accent), 0));
    rhythm.MakeLegato();
}

// Turns the instance's rhythm into notes, so the rhythm list must be filled before this runs; an
// empty one gives an empty note list. Links are marked first, roles given next and notes chosen
// last, each step reading what the one before has set.
void GenerateGeneric(PhraseController* controller, const PhraseApplyTarget& target,
                     SongContext* context, uint32 flags)
{
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    int32 length = 0;
    if (instance.linked != nullptr) {
        length = instance.GetRootLength();
    } else {
        if (instance.cachedLength == 0)
            instance.cachedLength = instance.definition.length;
        length = instance.cachedLength;
    }
    const int32 chordNotes = ChordNoteCount(context, instance.position);
    // Reads the stored value directly, not at the instance's position; a missing parameter counts
    // as 0.
    auto constant = [controller](int32 index) {
        return index < controller->params.Count() ? controller->params[index].value : 0.0f;
    };
    const float chordShare = constant(0) / 100.0f;
    const float partialShare = constant(1) / 100.0f;
    const int32 allowed = ReadParamInt(*controller, 2, instance.position);
    const float repeatLast = constant(3) / 100.0f;
    const float repeatSecondLast =
        controller->params.Count() > 3 ? controller->params[3].value2 / 100.0f : 0.0f;

    GenericGroupArray groups;
    const PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    for (int32 i = 0; i < rhythm.events.Count(); i++) {
        const PhraseNoteEvent& event = rhythm.events[i];
        // Simultaneous rhythm events form one group, which takes its accent and length from the
        // first. Only neighbours are compared, so the rhythm has to be in time order.
        if (i > 0 && event.position == rhythm.events[i - 1].position)
            continue;
        GenericNoteGroup& group = groups.emplace_back();
        group.position = event.position;
        group.accent = int8(event.velocity);
        group.length = event.length;
        group.role = -2;
        group.repeatLink = 0;
        group.weight = 0.0f;
    }
    rnd_context state = TakeSeededState(*controller, 0);
    MarkNoteRepetitions(&state, groups, repeatLast, repeatSecondLast);
    // With 88 and 30 percent the full share is 0.88 * 0.7 = 0.616 and the other share 0.12. Ten
    // unlinked groups then give six full chords and one other note, and the remaining three become
    // partial chords.
    AssignNoteRoles(&state, groups, chordShare * (1.0f - partialShare), 1.0f - chordShare, allowed,
                    chordNotes);
    const char* chordText =
        controller->params.Count() > 4 ? controller->params[4].format.String() : "";
    const char* otherText =
        controller->params.Count() > 5 ? controller->params[5].format.String() : "";
    ChooseGroupNotes(&state, groups, ParseGroupNoteSpecs(chordText), ParseGroupNoteSpecs(otherText),
                     chordNotes);

    PhraseNoteList& notes = instance.definition.notes;
    notes.Clear(length >= 0 ? length : -1);
    for (int32 i = 0; i < int32(groups.size()); i++) {
        int32 source = i;
        // Follows links back to a group that chose its own notes: if group 3 links by -1 and group
        // 2 by -2, group 3 plays the notes of group 0. Links are negative, so the walk always
        // ends.
        while (source >= 0 && groups[size_t(source)].repeatLink != 0)
            source += groups[size_t(source)].repeatLink;
        if (source < 0)
            continue;
        const GenericNoteGroup& from = groups[size_t(source)];
        const GenericNoteGroup& at = groups[size_t(i)];
        for (int32 k = 0; k < from.noteCount; k++) {
            // Pitch data comes from the source group, while position, length and accent stay those
            // of this group, so a repeat keeps its own place in the rhythm.
            PhraseNoteEvent event =
                MakeRhythmEvent(at.position, at.length, uint8(at.accent),
                                from.notes[k].flags | 0x800, from.notes[k].bytes[0]);
            event.scaleSteps = from.notes[k].bytes[1];
            event.semitones = from.notes[k].bytes[2];
            event.octave = from.notes[k].bytes[3];
            notes.AddEvent(event);
        }
    }
}
