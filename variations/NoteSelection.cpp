// NoteSelection.cpp — the note selection engine of the variations.
#include "variations/NoteSelection.h"

#include "phrase/PhraseNoteEvent.h"

namespace {

// The remainder operator takes the sign of the dividend, so a negative value has the modulus added
// back: -256 with modulus 512 leaves -256 and returns 256. This lets the beat tests treat times
// before zero like later ones. The modulus must be positive.
int32 PositiveMod(int64 value, int32 modulus)
{
    const int64 remainder = value % modulus;
    return int32(remainder < 0 ? remainder + modulus : remainder);
}

// Shuffles 0..count-1: two entries are swapped; with more, each position j is swapped with a
// drawn other position.
void ShuffleOrder(TArray<int32>& order, int32 count, rnd_context* random)
{
    order.SetGrowth(128);
    for (int32 i = 0; i < count; ++i)
        order.Add(i);
    // No random number is drawn on this path, so the caller's random state does not advance for
    // two entries.
    if (count == 2) {
        std::swap(order[0], order[1]);
        return;
    }
    if (count < 2)
        return;
    for (int32 j = 0; j < count; ++j) {
        const float u = RandomFloat(random);
        // Draws at the very top go straight to the last index, and the check below catches a
        // product that still reaches count. With 5 entries, u = 0.5 gives 2.
        int32 e = u > 0.999f ? count - 1 : int32(float(count) * u);
        if (e >= count)
            e = count - 1;
        // A draw of j itself moves to the right neighbour, or to the left one at the end. With 3
        // entries, j = 2 and e = 2 become e = 1. At least three entries are left here, so that
        // neighbour exists.
        if (e == j)
            e = j < count - 1 ? e + 1 : e - 1;
        std::swap(order[j], order[e]);
    }
}

// Scales one draw to 0..count-1: with 4 entries, u = 0.6 gives 2. The count must be at least 1,
// because 0 would return -1.
int32 PickOne(int32 count, rnd_context* random)
{
    const float u = RandomFloat(random);
    int32 pick = u > 0.99f ? count - 1 : int32(float(count) * u);
    return pick >= count ? count - 1 : pick;
}

// Event number of every note (a new event where the grid start changes); returns the count.
int32 NumberEvents(const TArray<PhraseNoteEvent>& notes, TArray<int32>& eventOf)
{
    eventOf.SetGrowth(128);
    int32 count = 0;
    for (int32 i = 0; i < notes.Count(); ++i) {
        // Only neighbours are compared, so notes of one event must be adjacent in the list. Grid
        // starts 0, 0, 256 get the numbers 0, 0, 1 and the result is 2; a grid start that comes
        // back later opens a new event.
        if (i == 0 || notes[i].GridStart() != notes[i - 1].GridStart())
            ++count;
        eventOf.Add(count - 1);
    }
    return count;
}

// Appends the notes of one event in list order. An event number that does not occur adds nothing.
int32 AppendEvent(const TArray<int32>& eventOf, int32 event, TArray<int32>& indices)
{
    int32 added = 0;
    for (int32 i = 0; i < eventOf.Count(); ++i) {
        if (eventOf[i] == event) {
            indices.Add(i);
            ++added;
        }
    }
    return added;
}

} // namespace

int32 SelectNotesForVariation(const PhraseInstance& instance, int32 mode, int32 parameter,
                              TArray<int32>& indices, bool songPositions, rnd_context* random)
{
    const TArray<PhraseNoteEvent>& notes = instance.renderedNotes.events;
    const int32 n = notes.Count();
    if (n == 0)
        return 0;
    // Held in 64 bits so that adding a note position to it cannot overflow.
    const int64 base = songPositions ? instance.position : 0;
    // The caller's list may already hold entries, so the result is the growth since this point.
    const int32 before = indices.Count();
    const auto selectIf = [&](auto&& test) {
        for (int32 i = 0; i < n; ++i) {
            if (test(notes[i]))
                indices.Add(i);
        }
    };
    switch (mode) {
    case kSelectAll:
        selectIf([](const PhraseNoteEvent&) { return true; });
        break;
    case kSelectNthNote: {
        // Negative parameters count from the end: with 8 notes, -1 is index 7. Index 8 or -9 is
        // out of range and selects nothing.
        const int64 index = parameter < 0 ? int64(n) + parameter : parameter;
        if (index >= 0 && index < n)
            indices.Add(int32(index));
        break;
    }
    case kSelectNthEvent: {
        TArray<int32> eventOf;
        const int32 m = NumberEvents(notes, eventOf);
        // Counts back from the number of events, not notes, which is why the events are numbered
        // first.
        const int64 event = parameter < 0 ? int64(m) + parameter : parameter;
        if (event >= 0 && event < m)
            AppendEvent(eventOf, int32(event), indices);
        break;
    }
    // The parameter counts steps of 256 ticks from the instance start. With 2, notes before tick
    // 512 qualify; a note exactly at 512 belongs to neither this mode nor the next.
    case kSelectBeforeTime:
        selectIf(
            [&](const PhraseNoteEvent& e) { return int64(e.position) < int64(parameter) * 256; });
        break;
    case kSelectAfterTime:
        selectIf(
            [&](const PhraseNoteEvent& e) { return int64(e.position) > int64(parameter) * 256; });
        break;
    case kSelectEvenBeats:
        selectIf(
            [&](const PhraseNoteEvent& e) { return PositiveMod(e.position + base, 512) == 0; });
        break;
    case kSelectOddBeats:
        // The grid start leaves out the timing offset, so a note played slightly early or late
        // still counts for its beat. Tick 768 qualifies, since 768 modulo 512 is 256.
        selectIf([&](const PhraseNoteEvent& e) {
            return PositiveMod(e.GridStart() + base, 512) == 256;
        });
        break;
    case kSelectRandomNotes: {
        if (parameter == 1) {
            indices.Add(PickOne(n, random));
        } else if (parameter > 1) {
            TArray<int32> order;
            ShuffleOrder(order, n, random);
            // Reading from the front of a permutation means no note is picked twice, and the limit
            // n covers a parameter larger than the list. The indices arrive in shuffled order, not
            // ascending.
            for (int32 k = 0; k < std::min(parameter, n); ++k)
                indices.Add(order[k]);
        }
        break;
    }
    case kSelectRandomEvents: {
        if (parameter < 1)
            break;
        TArray<int32> eventOf;
        const int32 m = NumberEvents(notes, eventOf);
        if (parameter == 1) {
            // The list is not empty, so there is at least one event to pick from.
            AppendEvent(eventOf, PickOne(m, random), indices);
        } else {
            TArray<int32> order;
            ShuffleOrder(order, m, random);
            // The parameter counts events, and each brings all its notes, so more indices than the
            // parameter may be added.
            for (int32 k = 0; k < std::min(parameter, m); ++k)
                AppendEvent(eventOf, order[k], indices);
        }
        break;
    }
    case kSelectShortestNote:
    case kSelectLongestNote: {
        const bool shortest = mode == kSelectShortestNote;
        int32 best = shortest ? 10000000 : 0;
        int32 at = 0;
        for (int32 i = 0; i < n; ++i) {
            // The comparison is strict, so the first of several equal notes wins. If none beats
            // the starting value, index 0 is used.
            if (shortest ? notes[i].length < best : notes[i].length > best) {
                best = notes[i].length;
                at = i;
            }
        }
        indices.Add(at);
        break;
    }
    case kSelectAllShortest:
    case kSelectAllLongest: {
        const bool shortest = mode == kSelectAllShortest;
        // Reading the first note is valid because an empty list returned earlier. Lengths 64, 32,
        // 32 give a shortest of 32, and the pass below then selects indices 1 and 2.
        int32 best = shortest ? notes[0].length : 0;
        for (int32 i = 0; i < n; ++i)
            best = shortest ? std::min(best, notes[i].length) : std::max(best, notes[i].length);
        selectIf([&](const PhraseNoteEvent& e) { return e.length == best; });
        break;
    }
    case kSelectOnBeats:
        selectIf([](const PhraseNoteEvent& e) { return PositiveMod(e.GridStart(), 256) == 0; });
        break;
    case kSelectBetweenBeats:
        selectIf([](const PhraseNoteEvent& e) { return PositiveMod(e.GridStart(), 256) != 0; });
        break;
    case kSelectShorterThan:
        selectIf([&](const PhraseNoteEvent& e) { return e.length < parameter; });
        break;
    case kSelectShortestAtPosition: {
        int32 runStart = 0;
        // Runs one step past the end so that the last run is closed too. Positions 0, 0, 256 with
        // lengths 90, 40, 50 add only index 1: the first run has two notes and its second is
        // shorter, while the lone note at 256 is skipped.
        for (int32 i = 1; i <= n; ++i) {
            if (i < n && notes[i].position == notes[runStart].position)
                continue;
            if (i - runStart >= 2) {
                int32 at = runStart;
                for (int32 k = runStart + 1; k < i; ++k) {
                    if (notes[k].length < notes[at].length)
                        at = k;
                }
                indices.Add(at);
            }
            runStart = i;
        }
        break;
    }
    default:
        break;
    }
    return indices.Count() - before;
}

float VariationParamAt(const PhraseController& controller, int32 index, int32 tick)
{
    if (index < 0 || index >= controller.params.Count())
        return 0.0f;
    return controller.params[index].GetValueAt(tick);
}

void RemoveSelectedNotes(PhraseInstance& instance, const TArray<int32>& indices)
{
    if (indices.Count() == 0)
        return;
    TArray<PhraseNoteEvent>& notes = instance.renderedNotes.events;
    // Without this clearing, a note still marked from earlier work would be removed along with the
    // selection.
    for (PhraseNoteEvent& note : notes) {
        if (!note.IsFree())
            note.flags &= ~kNoteToRemove;
    }
    // Marking first and removing in one go keeps every index valid; removing one by one would
    // shift the later ones. A duplicate index just sets the same flag again.
    for (int32 index : indices) {
        if (index >= 0 && index < notes.Count())
            notes[index].flags |= kNoteToRemove;
    }
    instance.renderedNotes.RemoveMarked();
    instance.renderedNotes.SortEvents();
}
