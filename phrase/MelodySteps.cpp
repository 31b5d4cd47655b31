// The melody options and the six variation steps on basic note lists.
//
// The merge step weighs notes by a table indexed by pitch modulo the weight modulus; stored
// options may carry any modulus and notes may be pitchless or negative, so the modulus is
// held within the table, negative pitches wrap to a table entry and pitchless notes do not
// count. Random indices are trunc(draw x count), held inside the count.
#include "phrase/MelodySteps.h"

#include <utility>

#include "phrase/NoteList.h"

namespace {

// A modulus of exactly 7 selects the seven-entry table; every other modulus reads the twelve-entry
// one.
constexpr int32 kDefaultWeightModulus = 7;
constexpr float kDegreeWeights[7] = {1.0f, 0.3f, 0.8f, 0.3f, 1.0f, 0.3f, 0.6f};
constexpr float kPitchClassWeights[12] = {1.0f, 0.1f, 0.3f, 0.1f, 0.8f, 0.3f,
                                          0.1f, 1.0f, 0.1f, 0.3f, 0.1f, 0.2f};
// If no note ends at the cut, the top stays at this value, so an ordinary target counts as higher
// and the connection approaches it from below.
constexpr int32 kNoTopPitch = -10000;

// Summed in 64 bits, so a position near the int32 limit does not wrap.
int64 EndOf(const BasicNote& note)
{
    return int64(note.position) + note.length;
}

int32 Clamp32(int64 value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32(value));
}

// Takes one draw, so a draw of 0.6 with count 4 gives 2. A count of 0 would return -1, so callers
// must have at least one item to choose from.
int32 RandomIndex(int32 count, rnd_context& state)
{
    int32 index = int32(RandomFloat(&state) * float(count));
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

// The first threshold the span reaches wins, so the pairs must be listed from largest to smallest.
// With {512, 256}, {256, 128} a span of 300 gives 128. A span below every threshold gives 0, which
// callers take as nothing to do.
int32 StepFor(int64 span, std::initializer_list<std::pair<int32, int32>> steps)
{
    for (const auto& step : steps) {
        if (span >= step.first)
            return step.second;
    }
    return 0;
}

// Averages the table weights of the group's pitched notes, so a chord does not outweigh a single
// note merely by having more notes.
float GroupWeight(NoteList& list, int32 group, int32 modulus)
{
    TArray<BasicNote> notes;
    list.CopyGroupNotes(group, notes);
    const int32 tableSize = modulus == kDefaultWeightModulus ? 7 : 12;
    const float* table = modulus == kDefaultWeightModulus ? kDegreeWeights : kPitchClassWeights;
    // A modulus of 24 is held to 12, while 5 stays 5 and reads just the first five entries of the
    // larger table.
    const int32 m = modulus > tableSize ? tableSize : modulus;
    float sum = 0.0f;
    int32 counted = 0;
    for (const BasicNote& note : notes) {
        if (note.pitch == kPitchlessNote)
            continue;
        // The C++ remainder keeps the sign of the pitch: for -1 and m = 7 it is -1, and adding 7
        // before the second modulo gives index 6.
        const int32 remainder = ((note.pitch % m) + m) % m;
        sum += table[remainder];
        counted++;
    }
    // A group of pitchless notes weighs 0 instead of dividing by zero.
    return counted == 0 ? 0.0f : sum / float(counted);
}

void MakeLegato(NoteList& list, int32 legato)
{
    if (legato <= 0 && legato != -1)
        return;
    list.Sort();
    for (int32 i = 0; i < list.notes.Count(); i++)
        list.MakeGroupLegato(i);
    // The limit is applied after the legato pass: with legato 96, a note left 240 long is cut to
    // 96. A value of -1 skips the limit.
    if (legato > 0) {
        for (BasicNote& note : list.notes) {
            if (note.length > legato)
                note.length = legato;
        }
    }
}

void RunVariation(const MelodyVariation& variation, NoteList& list, MelodyOptions& options)
{
    switch (variation.type) {
    case kMelodyDisplacementStep:
        ApplyDisplacementStep(list, variation.a, variation.b, variation.c, variation.seed);
        break;
    case kMelodyPitchStep:
        ApplyPitchStep(list, variation.a, variation.b, variation.c, variation.seed);
        break;
    case kMelodyMergeStep:
        ApplyMergeStep(list, variation.a, options, variation.seed);
        break;
    case kMelodySplitStep:
        ApplySplitStep(list, variation.a, variation.seed);
        break;
    case kMelodyGraceNoteStep:
        ApplyGraceNoteStep(list, variation.a, variation.b, variation.c, variation.seed);
        break;
    // The connection step lands here because it edits the previous segment's list;
    // ApplyMelodyOptions runs it in its join part.
    default:
        break;
    }
}

} // namespace

MelodyVariation& MelodySegmentVariations::AddVariation(int32 type, int32 a, int32 b, int32 c,
                                                       rnd_context* seeds)
{
    // An existing entry is returned as it stands: the new parameters are ignored and nothing is
    // drawn from the seeds.
    for (MelodyVariation& variation : variations) {
        if (variation.type == type)
            return variation;
    }
    MelodyVariation added;
    added.type = type;
    added.enabled = 1;
    added.a = a;
    added.b = b;
    added.c = c;
    added.seed.s0 = RandomStep(seeds);
    added.seed.s1 = RandomStep(seeds);
    variations.Add(added);
    SortVariations();
    // Sorting may have moved the new entry, so it is found again by its type, which the first loop
    // showed to be unique. The returned reference names a slot, and a later sort can put another
    // entry there.
    for (MelodyVariation& variation : variations) {
        if (variation.type == type)
            return variation;
    }
    return variations[variations.Count() - 1];
}

void MelodySegmentVariations::SortVariations()
{
    // Insertion sort: stable, and segments hold a handful of entries.
    for (int32 i = 1; i < variations.Count(); i++) {
        // Copied because the shifting overwrites its slot. For types 100, 600, 400 the last pass
        // moves 600 to slot 2 and puts 400 into slot 1.
        const MelodyVariation moving = variations[i];
        int32 j = i;
        for (; j > 0 && variations[j - 1].type > moving.type; j--)
            variations[j] = variations[j - 1];
        variations[j] = moving;
    }
}

// Pitch and time offsets, interval scaling, mirroring and the join run whatever `apply` says. The
// variations come before them; the cut, legato and velocities of `list` come last. Without
// `apply`, those outer stages are skipped.
void ApplyMelodyOptions(MelodyOptions& options, NoteList& list, NoteList* previous, bool apply,
                        bool join)
{
    options.applyFlag = apply ? 1 : 0;
    if (apply) {
        for (const MelodyVariation& variation : options.variations) {
            if (variation.enabled != 0)
                RunVariation(variation, list, options);
        }
    }
    for (BasicNote& note : list.notes)
        note.pitch = Clamp32(int64(note.pitch) + options.pitchOffset);
    for (BasicNote& note : list.notes) {
        // The end is taken before the position changes, so a note pushed over the start loses just
        // its front. At position 10, length 100 and offset -40 the moved end is 70, giving
        // position 0 and length 70. A length of -1 marks a note for RemoveInvalid.
        const int64 end = EndOf(note);
        note.position = Clamp32(int64(note.position) + options.positionOffset);
        const int64 movedEnd = end + options.positionOffset;
        if (note.position < 0) {
            note.length = movedEnd <= 0 ? -1 : Clamp32(movedEnd);
            note.position = 0;
        } else if (note.position > list.length) {
            note.length = -1;
        }
    }
    list.ScalePitchIntervals(options.intervalFactor);
    // Read after transposing and scaling but before mirroring, so it is the unmirrored first
    // pitch.
    options.firstPitch = list.notes.IsEmpty() ? 0 : list.notes[0].pitch;
    if ((options.mirrorFlags & 1) != 0) {
        // The old end becomes the new start: in a list of 1920, a note at 0 of length 480 moves to
        // 1440. This reverses the order, hence the sort.
        for (BasicNote& note : list.notes)
            note.position = Clamp32(int64(list.length) - note.length - note.position);
        list.Sort();
    }
    int32 highest = -1;
    int32 lowest = -1;
    for (int32 i = 0; i < list.notes.Count(); i++) {
        const int32 pitch = list.notes[i].pitch;
        highest = i == 0 || pitch > highest ? pitch : highest;
        lowest = i == 0 || pitch < lowest ? pitch : lowest;
    }
    // Reflecting about the extremes keeps the range: between 60 and 72, pitch 62 becomes 70. The
    // two extremes are written back in this case alone; otherwise the options keep their earlier
    // values.
    if ((options.mirrorFlags & 2) != 0) {
        for (BasicNote& note : list.notes) {
            note.pitch = Clamp32(int64(lowest) + highest - note.pitch);
            note.semitone_offset = Clamp32(-int64(note.semitone_offset));
            note.octave = Clamp32(-int64(note.octave));
        }
        options.highestPitch = highest;
        options.lowestPitch = lowest;
    }
    // The connection aims at the first pitch after all transposing and mirroring above. It runs
    // before legato and velocities, so the notes it adds go through both.
    if (join && previous != nullptr) {
        if (!list.notes.IsEmpty()) {
            for (const MelodyVariation& variation : options.variations) {
                if (variation.enabled != 0 && variation.type == kMelodyConnectionStep)
                    ApplyConnectionStep(*previous, list.notes[0].pitch, variation.a, variation.b);
            }
        }
        MakeLegato(*previous, options.legato);
        previous->RandomizeVelocities(options.velocityCentre, options.velocityRange,
                                      &options.velocitySeed);
    }
    if (!apply)
        return;
    // Notes starting inside the window from start up to, but not including, end are dropped. A
    // negative cutEnd uses the segment end.
    if (options.cutStart >= 0 && (options.cutMode & 3) != 0) {
        const int64 start = options.cutStart;
        const int64 end = options.cutEnd < 0 ? options.segmentEnd : options.cutEnd;
        for (BasicNote& note : list.notes) {
            if (note.position >= start && note.position < end) {
                note.length = -1;
            } else if (note.position < start) {
                // Bit 0 wins when both bits are set. With start 960 and end 1200, a note at 720 of
                // length 240 ends exactly at start: cutting leaves it alone, extending makes it
                // 480 long.
                if ((options.cutMode & 1) != 0 && EndOf(note) > start)
                    note.length = Clamp32(start - note.position);
                else if ((options.cutMode & 1) == 0 && EndOf(note) >= start)
                    note.length = Clamp32(end - note.position);
            }
        }
        // The dropped notes must be gone before the legato pass walks the groups.
        list.RemoveInvalid();
    }
    MakeLegato(list, options.legato);
    list.RandomizeVelocities(options.velocityCentre, options.velocityRange, &options.velocitySeed);
}

// With direction 0, scope 0 closes up time inside a long group and any other scope moves the next
// group earlier. With another direction, scope 0 opens time at a group and any other scope moves
// that group's start later. An offset of 0 or less derives the distance from the span.
void ApplyDisplacementStep(NoteList& list, int32 direction, int32 scope, int32 offset,
                           rnd_context seed)
{
    if (list.notes.IsEmpty())
        return;
    const bool automatic = offset <= 0;
    if (direction == 0 && scope == 0) {
        const int32 count = list.CountSoundingGroups(256);
        if (count == 0)
            return;
        int32 position = 0;
        const int32 span = list.GetSoundingGroup(RandomIndex(count, seed), 256, nullptr, &position);
        // Twice the automatic distance fits the span: 600 gives 256, so the closed range runs from
        // 256 to 512 after the group's start.
        const int32 distance =
            automatic ? (span >= 1024 ? 512 : (span >= 512 ? 256 : 128)) : offset;
        const int64 from = int64(position) + distance;
        list.CloseUpRange(Clamp32(from), Clamp32(from + distance), true);
        return;
    }
    if (direction != 0)
        list.Sort();
    const int32 group = RandomIndex(list.CountGroups(), seed);
    const int32 position = list.GetGroupPosition(group);
    const int32 span = list.GetGroupSpan(group);
    if (direction == 0) {
        const int32 distance =
            automatic ? StepFor(span, {{512, 256}, {256, 128}, {128, 64}, {64, 32}}) : offset;
        if (distance == 0)
            return;
        const int64 next = int64(position) + span;
        // Moves the boundary between two groups earlier while the later notes keep their ends. For
        // a group at 0 with span 480 the distance is 128: notes starting at 480 move to 352 and
        // grow by 128, and notes ending at 480 now end at 352.
        for (BasicNote& note : list.notes) {
            if (note.position == next) {
                note.position = Clamp32(next - distance);
                note.length = Clamp32(int64(note.length) + distance);
            } else if (EndOf(note) == next) {
                note.length = Clamp32(int64(note.length) - distance);
            }
        }
        list.RemoveInvalid();
        return;
    }
    if (scope == 0) {
        const int32 distance =
            automatic ? StepFor(span, {{256, 256}, {128, 128}, {64, 64}, {32, 32}}) : offset;
        if (distance == 0)
            return;
        list.OpenTimeAt(position, distance, false);
        list.ClipNotesToLength();
        list.RemoveInvalid();
        return;
    }
    const int32 distance =
        automatic ? StepFor(span, {{512, 256}, {256, 128}, {128, 64}, {64, 32}}) : offset;
    if (distance == 0)
        return;
    // The opposite boundary move: a group at 480 with span 480 starts at 608 and is 128 shorter,
    // and notes that ended at 480 are extended to 608.
    for (BasicNote& note : list.notes) {
        if (note.position == position) {
            note.position = Clamp32(int64(position) + distance);
            note.length = Clamp32(int64(note.length) - distance);
        } else if (EndOf(note) == position) {
            note.length = Clamp32(int64(note.length) + distance);
        }
    }
    list.RemoveInvalid();
}

// Direction 1 lowers, 2 or more draws up or down for each pick, and the rest raise. Picks are
// single notes and may repeat, so one note can move several steps. The extra direction draw also
// changes which notes later rounds pick.
void ApplyPitchStep(NoteList& list, int32 count, int32 direction, int32 step, rnd_context seed)
{
    if (list.notes.IsEmpty() || count <= 0)
        return;
    // Raising the step to at least 1 keeps a negative value from reversing the direction.
    if (step < 1)
        step = 1;
    for (int32 i = 0; i < count; i++) {
        BasicNote& note = list.notes[RandomIndex(list.notes.Count(), seed)];
        bool down = direction == 1;
        if (direction >= 2)
            down = RandomFloat(&seed) >= 0.5f;
        note.pitch = Clamp32(int64(note.pitch) + (down ? -step : step));
    }
}

// Each round takes the neighbouring pair with the smallest combined span, drops its lighter group
// and gives that time back after the other. Counts and spans are read afresh because every round
// edits the list.
void ApplyMergeStep(NoteList& list, int32 count, MelodyOptions& options, rnd_context seed)
{
    // Just 0 is written back; a negative modulus is replaced by 7 for this run and stays stored.
    if (options.weightModulus == 0)
        options.weightModulus = kDefaultWeightModulus;
    const int32 modulus = options.weightModulus > 0 ? options.weightModulus : kDefaultWeightModulus;
    for (int32 round = 0; round < count && list.CountGroups() >= 2; round++) {
        const int32 groups = list.CountGroups();
        int64 smallest = INT64_MAX;
        for (int32 k = 0; k + 1 < groups; k++) {
            const int64 sum = int64(list.GetGroupSpan(k)) + list.GetGroupSpan(k + 1);
            smallest = sum < smallest ? sum : smallest;
        }
        TArray<int32> pairs;
        for (int32 k = 0; k + 1 < groups; k++) {
            if (int64(list.GetGroupSpan(k)) + list.GetGroupSpan(k + 1) == smallest)
                pairs.Add(k);
        }
        const int32 k = pairs[RandomIndex(pairs.Count(), seed)];
        // On equal weights the first group goes.
        const bool removeFirst = GroupWeight(list, k, modulus) <= GroupWeight(list, k + 1, modulus);
        const int32 removed = removeFirst ? k : k + 1;
        const int32 position = list.GetGroupPosition(removed);
        const int32 span = list.GetGroupSpan(removed);
        // Computed before the list is edited. For spans 120 and 240 from position 0, removing the
        // first group closes 0 to 120 and reopens 120 at 240, behind the survivor; removing the
        // second closes and reopens at 120.
        const int64 reopen = removeFirst ? int64(position) + list.GetGroupSpan(k + 1) : position;
        list.CloseUpRange(position, Clamp32(int64(position) + span), false);
        list.OpenTimeAt(Clamp32(reopen), span, true);
        list.ClipNotesToLength();
        list.RemoveInvalid();
    }
}

void ApplySplitStep(NoteList& list, int32 count, rnd_context seed)
{
    for (int32 round = 0; round < count; round++) {
        // Measured again each round, so the pieces of an earlier split compete with the other
        // groups.
        const int32 longest = list.GetLongestSpan();
        if (longest == 0)
            return;
        const int32 groups = list.CountSoundingGroups(longest);
        if (groups == 0)
            return;
        int32 position = 0;
        list.GetSoundingGroup(RandomIndex(groups, seed), longest, nullptr, &position);
        // The split point is rounded down to a grid: 960 gives half 480, grid 128 and a split at
        // 384. Spans below 128 round to 0 and stay whole.
        int32 half = longest / 2;
        const int32 grid = half >= 512 ? 256 : (half >= 256 ? 128 : 64);
        half = half / grid * grid;
        if (half > 0)
            list.SplitAt(Clamp32(int64(position) + half));
    }
}

void ApplyGraceNoteStep(NoteList& list, int32 count, int32 mode, int32 graceLength,
                        rnd_context seed)
{
    // The copy keeps the original groups and records which were used, while grace notes go into
    // `list`. Its positions therefore stay valid for later rounds.
    NoteList choices(list);
    // Leaves at least 64 of the span to the main note.
    const int32 minimumSpan = Clamp32(int64(graceLength) + 64);
    for (int32 round = 0; round < count; round++) {
        const int32 groups = choices.CountSoundingGroups(minimumSpan);
        if (groups < 2)
            return;
        int32 position = 0;
        TArray<BasicNote*> chosen;
        // Drawing from groups - 1 leaves out the last sounding group, which has no sounding group
        // after it to lead into.
        const int32 span = choices.GetSoundingGroup(RandomIndex(groups - 1, seed), minimumSpan,
                                                    &chosen, &position);
        const int64 next = int64(position) + span;
        int64 before = 0;
        int64 after = 0;
        int32 beforeCount = 0;
        int32 afterCount = 0;
        for (const BasicNote& note : list.notes) {
            if (note.position == position) {
                before += note.pitch;
                beforeCount++;
            } else if (note.position == next) {
                after += note.pitch;
                afterCount++;
            }
        }
        // Compares average pitches without dividing: 60 and 64 before a single 67 gives 124 * 1 <
        // 67 * 2, so the chosen group is lower.
        const bool lower =
            beforeCount > 0 && afterCount > 0 && before * afterCount < after * beforeCount;
        // Mode 0 puts the grace note on the side the melody comes from, mode 1 on the far side.
        // Modes 2 and 3 fix it above or below, and other modes repeat the pitch.
        int32 step = 0;
        switch (mode) {
        case 0:
            step = lower ? -1 : 1;
            break;
        case 1:
            step = lower ? 1 : -1;
            break;
        case 2:
            step = 1;
            break;
        case 3:
            step = -1;
            break;
        default:
            break;
        }
        // With span 480 and grace length 60, main notes are held to 420, where the grace note
        // starts.
        const int64 longest = int64(span) - graceLength;
        // Collected separately because adding to the array while looping over it could move its
        // storage.
        TArray<BasicNote> graces;
        for (BasicNote& note : list.notes) {
            if (note.position == position && note.length > longest)
                note.length = Clamp32(longest);
            if (note.position == next) {
                BasicNote grace = note;
                grace.position = Clamp32(next - graceLength);
                grace.length = graceLength;
                grace.pitch = Clamp32(int64(note.pitch) + step);
                graces.Add(grace);
            }
        }
        for (const BasicNote& grace : graces)
            list.notes.Add(grace);
        list.Sort();
        // These pointers lead into `choices`, not `list`, so the sounding notes keep their pitch
        // and the group is not chosen again.
        for (BasicNote* note : chosen)
            note->pitch = kPitchlessNote;
    }
}

void ApplyConnectionStep(NoteList& previous, int32 targetPitch, int32 count, int32 stepLength)
{
    if (previous.notes.IsEmpty())
        return;
    const int64 end = previous.length;
    // Two steps of 120 before an end of 1920 put the cut at 1680; the tail is closed up before the
    // new notes go in.
    const int64 cut = end - int64(count) * stepLength;
    previous.CloseUpRange(Clamp32(cut), Clamp32(end), false);
    int32 top = kNoTopPitch;
    for (const BasicNote& note : previous.notes) {
        if (EndOf(note) == cut && note.pitch > top)
            top = note.pitch;
    }
    auto add = [&previous, stepLength](int64 position, int32 pitch) {
        BasicNote& note = AddNewNote(previous.notes);
        note.position = Clamp32(position);
        note.length = stepLength;
        note.pitch = pitch;
        note.velocity = 1.0f;
    };
    const int32 t = targetPitch;
    if (count == 1) {
        // Approaches from the side of the old top: for target 60, a top of 64 gives 61 and a top
        // of 55 gives 59. An equal top gives 59.
        add(end - stepLength, t < top ? t + 1 : t - 1);
    } else if (count == 2) {
        // The same idea in two steps: a top of 64 gives 62, 61 and a top of 55 gives 58, 59. Here
        // an equal top approaches from above.
        const int32 sign = t > top ? -1 : 1;
        add(end - 2 * int64(stepLength), t + 2 * sign);
        add(end - stepLength, t + sign);
    }
    previous.Sort();
}
