// Rhythm regeneration on the document context: a new rhythm under the phrase's pitches, from
// one of the rhythm generators, from the rearranged notes and rests of the phrase itself, or
// from a dropped MIDI file.
//
// The phrase is seen as events (notes that start together, each lasting to the next start).
// A new rhythm is made for the free time only, with one note per free event; the locked
// events are put back into it and the working notes' pitches are mapped onto it event by
// event. The delicate part is the locked events. They must come out exactly as they were, so
// before they go back in, the new rhythm is stretched piece by piece so that the free notes
// that precede each locked event end where that event began: the locked event then lands on
// its own start, keeps its index (and with it its pitches), and the free notes around it keep
// the shape the generator gave them. Finally the locked notes themselves are put back as they
// were stored.
//
// Randomness comes from the process-wide generator in a fixed order (the generator's seed
// words, the rearrangement's draws), so that a repeat start, which puts that state back,
// gives the same result again.
#include <algorithm>
#include <memory>
#include <vector>

#include "framework/Random.h"
#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmMaker.h"
#include "phrase/NoteGroups.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseControllerParams.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"

namespace {

constexpr int32 kRestGroup = 1;        // a group of no notes that only holds time
constexpr int32 kLengthUnit = 256;     // a dropped rhythm's length is a multiple of this
constexpr int32 kRhythmNotePitch = 60; // the placeholder of a locked event in a rhythm
constexpr int32 kFreeRangeEnd = 0x7fff0000;
constexpr int32 kCoarseRedraws = 3; // draws of a second group before taking a neighbour

// The events of the working notes with what the regeneration needs of them.
struct EventPlan {
    TObjectList<NoteList::event_info*> events; // owns them; in start order
    int32 lockedCount = 0;
    int64 lockedLength = 0;
    int32 freeCount = 0;
    int64 target = 0; // the free time
};

void PlanEvents(const PhraseNoteList& working, int32 tolerance, EventPlan& plan)
{
    NoteList notes;
    working.ToNoteList(notes);
    notes.CollectEventInfo(plan.events, tolerance, 0, true);
    for (const NoteList::event_info* event : plan.events) {
        if (!event->has_locked)
            continue;
        plan.lockedCount++;
        plan.lockedLength += std::max(event->gap, 0);
    }
    plan.freeCount = plan.events.Count() - plan.lockedCount;
    plan.target = int64(working.length) - plan.lockedLength;
}

// The bar of the document's meter; 256 ticks (one beat, not a bar) for a meter of an unknown
// note value or a numerator outside 1..16.
int32 BarLength(Signature signature)
{
    const int32 numerator = signature.numerator;
    const int32 denominator = signature.denominator;
    const bool known = denominator == 1 || denominator == 2 || denominator == 4 ||
                       denominator == 8 || denominator == 16;
    if (!known || numerator < 1 || numerator > 16)
        return 256;
    return numerator * (1024 / denominator);
}

// One rhythm generator as the "Rhythm Gen." buttons set it up.
struct GeneratorSetup {
    const char* name;
    bool useMaker;
    int32 seededParam; // -1: none
};

constexpr GeneratorSetup kGenerators[6] = {
    {"Probabilistic Rhythm", true, 2}, {"Subdivision", true, 1},
    {"Generic Rhythm", true, 0},       {"Euclidean Rhythm", true, -1},
    {"Polyrhythm", true, -1},          {"Modern Irregular Rhythm", false, 0},
};

void SetGeneratorParams(PhraseController& controller, int32 algorithm, const KestrovaOptions& o)
{
    switch (algorithm) {
    case 1:
        controller.SetParamValue("division", 0.0f);
        controller.SetParamValue("density", 0.8f);
        controller.SetParamValue("randomness", o.probabilistic_randomness);
        controller.SetParamValue("stresslevels", 2.0f);
        break;
    case 2:
        controller.SetParamValue("mode", float(o.subdivision_mode));
        controller.SetParamValue("numsub", 6.0f);
        break;
    case 3:
        controller.SetParamValue("stresslevels", 2.0f);
        break;
    case 4:
        controller.SetParamValue("offset", float(o.euclidean_offset));
        break;
    case 6:
        controller.SetParamValue("division", float(o.rhythm_division));
        controller.SetParamValue("divused", float(o.rhythm_allowed_lengths));
        controller.SetParamValue("longnote", 0.0f);
        controller.SetParamValue("longlen", 1.0f);
        controller.SetParamValue("lengths", float(o.rhythm_event_length));
        break;
    default:
        break;
    }
}

// Renders the generator over `target` ticks with about `count` events into `rhythm`.
void MakeGeneratorRhythm(int32 algorithm, int32 target, int32 count, int32 period,
                         const KestrovaOptions& options, Signature signature, NoteList& rhythm)
{
    const GeneratorSetup& setup = kGenerators[algorithm - 1];
    std::unique_ptr<PhraseController> controller(CreateRhythmControllerByName(setup.name));
    SetGeneratorParams(*controller, algorithm, options);
    if (setup.useMaker)
        GenerateRhythmWithCount(controller.get(), target, count, period);
    if (setup.seededParam >= 0 && controller->params.Count() > 0) {
        const int32 index = std::min(setup.seededParam, controller->params.Count() - 1);
        rnd_context& seed = controller->params[index].random;
        seed.s0 = RandomStep(nullptr);
        seed.s1 = RandomStep(nullptr);
    }

    SongContext context;
    context.Reset();
    context.signature = (signature.numerator & 0xff) | (signature.denominator & 0xff) << 8;
    PhraseInstance instance;
    instance.definition.length = target;
    instance.cachedLength = target;
    controller->Apply(&instance, &context);
    PhraseNoteList& notes = instance.definition.rhythmNotes;
    const int32 made = instance.definition.length;
    if (made != target) {
        notes.ClipToLength(target);
        notes.MarkRangeFree(target, kFreeRangeEnd);
        notes.RemoveFree();
        notes.ScaleTime(target, made);
        notes.length = made;
    }
    notes.ToNoteList(rhythm);
    // With a repetition period the generator fills one period only: the pattern repeats
    // until every free event has a note, and when the last repetition runs past the free
    // time the whole rhythm is drawn in to fit it (cutting it there would leave the last
    // events without a note, where they would keep their old places among the new ones).
    if (period > 0 && period < target && !rhythm.notes.IsEmpty() && rhythm.notes.Count() < count) {
        rhythm.RepeatToCount(count, period);
        int64 end = 0;
        for (const BasicNote& note : rhythm.notes)
            end = std::max(end, int64(note.position) + std::max(note.length, 0));
        if (end > target) {
            for (BasicNote& note : rhythm.notes) {
                const int64 start = int64(note.position) * target / end;
                const int64 stop = (int64(note.position) + std::max(note.length, 0)) * target / end;
                note.position = ClampTick(start);
                note.length = ClampTick(std::max<int64>(stop - start, 1));
            }
        }
        rhythm.length = target;
    }
}

// The free time of `rhythm` stretched piece by piece: for each locked event, the free notes
// before it end at its start in the free time (its start less the locked time before it).
void AlignFreeNotes(NoteList& rhythm, const EventPlan& plan)
{
    rhythm.Sort();
    const int32 count = rhythm.notes.Count();
    struct Knot {
        int64 from;
        int64 to;
    };
    std::vector<Knot> knots{{0, 0}};
    int32 freeBefore = 0;
    int64 lockedBefore = 0;
    for (const NoteList::event_info* event : plan.events) {
        if (!event->has_locked) {
            freeBefore++;
            continue;
        }
        if (freeBefore < count) {
            const int64 from = rhythm.notes[freeBefore].position;
            const int64 to = int64(event->start) - lockedBefore;
            if (from >= knots.back().from && to >= knots.back().to)
                knots.push_back({from, to});
        }
        lockedBefore += std::max(event->gap, 0);
    }
    const int64 end = std::max<int64>(rhythm.length, knots.back().from);
    knots.push_back({end, std::max(plan.target, knots.back().to)});

    auto warp = [&knots](int64 tick) {
        for (size_t i = 1; i < knots.size(); i++) {
            if (tick > knots[i].from && i + 1 < knots.size())
                continue;
            const Knot& a = knots[i - 1];
            const Knot& b = knots[i];
            if (b.from <= a.from)
                return b.to;
            const int64 offset = std::clamp<int64>(tick - a.from, 0, b.from - a.from);
            return a.to + offset * (b.to - a.to) / (b.from - a.from);
        }
        return knots.back().to;
    };
    for (BasicNote& note : rhythm.notes) {
        const int64 start = warp(note.position);
        const int64 stop = warp(int64(note.position) + std::max(note.length, 0));
        note.position = ClampTick(start);
        note.length = ClampTick(std::max<int64>(stop - start, 1));
    }
    rhythm.length = ClampTick(plan.target);
}

} // namespace

PhraseNoteList KestrovaContext::NoDroppedRhythm()
{
    PhraseNoteList none;
    none.Clear(0);
    return none;
}

void KestrovaContext::RegenerateRhythm(int32 algorithm)
{
    if (algorithm < 0) {
        if (fLastRhythmAlgorithm == 0)
            return;
        BeginOperation(kRhythmOperation);
        algorithm = fLastRhythmAlgorithm;
    } else {
        if (algorithm < 1 || algorithm > 7)
            return;
        TakeSnapshot(kRhythmOperation, 1, 1);
    }
    fLastRhythmAlgorithm = algorithm;

    PhraseNoteList& working = fPhrase->workingNotes;
    EventPlan plan;
    PlanEvents(working, fNoteOnTolerance, plan);
    if (plan.freeCount <= 0 || plan.target <= 0)
        return;

    if (algorithm == 7) {
        if (!RearrangeNotesAndRests()) {
            WindowLock lock(fViews);
            if (KestrovaContextViews* views = lock.Views())
                views->ShowInfoBubble("Rearranging notes is not possible due to conditions.");
            return;
        }
        CommitOperation(false);
        return;
    }

    const int32 period = int32(std::min<int64>(
        int64(BarLength(fSignature)) * std::max<int16>(fOptions.rhythm_repetition_bars, 0),
        INT32_MAX));
    NoteList rhythm;
    MakeGeneratorRhythm(algorithm, ClampTick(plan.target), plan.freeCount, period, fOptions,
                        fSignature, rhythm);
    FinishRhythm(rhythm,
                 algorithm == 6 ? int32(NoteList::FromRhythm) : fOptions.rhythm_event_length_mode);
}

void KestrovaContext::ApplyRhythmFromMIDI(bool repeat)
{
    if (repeat)
        BeginOperation(kMidiRhythmOperation);
    else
        TakeSnapshot(kMidiRhythmOperation, 1, 1);

    bool anyDropped = false;
    for (const PhraseNoteEvent& event : fMidiRhythmNotes.events)
        anyDropped = anyDropped || !event.IsFree();
    if (fMidiRhythmNotes.length <= 0 || !anyDropped) {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            views->ShowErrorBubble("Drop a MIDI file first");
        return;
    }

    EventPlan plan;
    PlanEvents(fPhrase->workingNotes, fNoteOnTolerance, plan);
    if (plan.freeCount <= 0 || plan.target <= 0)
        return;

    NoteList rhythm;
    fMidiRhythmNotes.ToNoteList(rhythm);
    rhythm.Sort();
    TArray<BasicNote>& notes = rhythm.notes;

    if (fOptions.midi_rhythm_skip_events > 0) {
        const int32 skip = std::min<int32>(fOptions.midi_rhythm_skip_events, notes.Count() - 1);
        for (int32 i = 0; i < skip && notes.Count() >= 2; i++)
            notes.RemoveAt(0);
        const int64 shift = notes.IsEmpty() ? 0 : notes[0].position;
        for (BasicNote& note : notes) {
            const int64 start = int64(note.position) - shift;
            const int64 end = start + note.length;
            if (end <= 0) {
                note.length = -1;
            } else if (start < 0) {
                note.position = 0;
                note.length = ClampTick(end);
            } else {
                note.position = ClampTick(start);
            }
            if (note.position > rhythm.length)
                note.length = -1;
        }
        rhythm.RemoveInvalid();
    }

    const int64 period =
        int64(BarLength(fSignature)) * std::max<int16>(fOptions.rhythm_repetition_bars, 0);
    if (period > 0 && period <= INT32_MAX) {
        for (BasicNote& note : notes) {
            if (note.position >= period)
                note.length = -1;
            else if (int64(note.position) + note.length > period)
                note.length = int32(period - note.position);
        }
        rhythm.RemoveInvalid();
        if (!notes.IsEmpty())
            rhythm.RepeatToCount(plan.freeCount, int32(period));
    }
    if (notes.IsEmpty())
        return;
    if (notes.Count() < plan.freeCount)
        rhythm.RepeatToCount(plan.freeCount, -1);
    rhythm.Sort();
    if (notes.Count() > plan.freeCount)
        notes.SetCount(plan.freeCount);
    const int64 lastEnd =
        int64(notes[notes.Count() - 1].position) + notes[notes.Count() - 1].length;
    const int64 rounded =
        (std::max<int64>(lastEnd, 0) + kLengthUnit - 1) / kLengthUnit * kLengthUnit;
    rhythm.length = ClampTick(rounded);

    FinishRhythm(rhythm, fOptions.rhythm_event_length_mode);
}

void KestrovaContext::FinishRhythm(NoteList& rhythm, int32 mapOption)
{
    PhraseNoteList& working = fPhrase->workingNotes;
    EventPlan plan;
    PlanEvents(working, fNoteOnTolerance, plan);
    if (plan.lockedCount > 0)
        AlignFreeNotes(rhythm, plan);

    // Each locked event goes in at its index, taking its own duration.
    for (int32 j = 0; j < plan.events.Count(); j++) {
        const NoteList::event_info* event = plan.events.ItemAt(j);
        if (!event->has_locked)
            continue;
        rhythm.Sort();
        const int32 duration = std::max(event->gap, 0);
        const int32 at = j < rhythm.notes.Count() ? rhythm.notes[j].position : rhythm.length;
        rhythm.length = ClampTick(int64(rhythm.length) + duration);
        for (BasicNote& note : rhythm.notes) {
            if (note.position >= at)
                note.position = ClampTick(int64(note.position) + duration);
        }
        rhythm.ClipNotesToLength();
        rhythm.RemoveInvalid();
        BasicNote& placeholder = AddNewNote(rhythm.notes);
        placeholder.position = at;
        placeholder.length = duration;
        placeholder.pitch = kRhythmNotePitch;
        placeholder.velocity = 1.0f;
        rhythm.Sort();
    }
    if (rhythm.notes.Count() > plan.events.Count())
        rhythm.notes.SetCount(plan.events.Count());

    NoteList source;
    working.ToNoteList(source);
    const NoteList mapped = source.MapRhythmToNotes2(
        rhythm, NoteList::MapOption(std::clamp(mapOption, 0, 3)), fNoteOnTolerance);

    TArray<PhraseNoteEvent> locked;
    for (const PhraseNoteEvent& event : working.events) {
        if (!event.IsFree() && event.IsLocked())
            locked.Add(event);
    }
    working.RetimeFromNoteList(mapped);
    working.length = rhythm.length; // the phrase takes the new rhythm's length
    fTimeEdit = true;               // the pitches go on as they sounded
    if (!locked.IsEmpty()) {
        working.RemoveEventsIf([](const PhraseNoteEvent& event) { return event.IsLocked(); });
        working.AppendEvents(locked);
    }
    CommitOperation(false);
}

bool KestrovaContext::RearrangeNotesAndRests()
{
    PhraseNoteList& working = fPhrase->workingNotes;
    working.RemoveFree();
    const bool pair = fOptions.notes_rests_pair_rest != 0;
    const int32 changes = std::max<int16>(fOptions.notes_rests_change_count, 0);
    TObjectList<NoteGroup*> built;
    TArray<int32> rests;
    working.BuildNoteGroupList(built, rests, pair, fNoteOnTolerance);
    std::vector<NoteGroup*> order(built.begin(), built.end());
    const int32 count = int32(order.size());

    auto draw = [](const std::vector<int32>& items) {
        return items[size_t(RandomIndexFromDraw(int32(items.size()), RandomDraw(nullptr)))];
    };
    switch (fOptions.notes_rests_order_change) {
    case 1: {
        std::vector<int32> candidates;
        for (int32 i = 0; i + 1 < count; i++) {
            if (!order[size_t(i)]->locked && !order[size_t(i + 1)]->locked)
                candidates.push_back(i);
        }
        if (candidates.empty()) {
            if (changes > 0)
                return false;
        } else if (candidates.size() == 1) {
            if (changes > 0)
                std::swap(order[size_t(candidates[0])], order[size_t(candidates[0] + 1)]);
        } else {
            for (int32 n = 0; n < changes; n++) {
                const int32 c = draw(candidates);
                std::swap(order[size_t(c)], order[size_t(c + 1)]);
            }
        }
        break;
    }
    case 2: {
        std::vector<int32> candidates;
        for (int32 i = 0; i < count; i++) {
            if (!order[size_t(i)]->locked)
                candidates.push_back(i);
        }
        if (candidates.size() < 2) {
            if (changes > 0)
                return false;
        } else if (candidates.size() == 2) {
            if (changes > 0)
                std::swap(order[size_t(candidates[0])], order[size_t(candidates[1])]);
        } else {
            for (int32 n = 0; n < changes; n++) {
                const int32 i = draw(candidates);
                int32 j = draw(candidates);
                for (int32 redraw = 1; redraw < kCoarseRedraws && j == i; redraw++)
                    j = draw(candidates);
                if (j == i) {
                    // The neighbouring free group, never a locked one.
                    const auto at = std::find(candidates.begin(), candidates.end(), i);
                    j = at == candidates.begin() ? *(at + 1) : *(at - 1);
                }
                std::swap(order[size_t(i)], order[size_t(j)]);
            }
        }
        break;
    }
    default:
        break;
    }

    // Rests: handed out to the groups (or, paired, the leading one kept in front).
    std::vector<std::unique_ptr<NoteGroup>> restGroups;
    auto placeRestFirst = [&](int32 rest) {
        auto group = std::make_unique<NoteGroup>();
        group->kind = kRestGroup;
        group->span = rest;
        order.insert(order.begin(), group.get());
        restGroups.push_back(std::move(group));
    };
    std::vector<int32> restList(rests.begin(), rests.end());
    if (!pair) {
        if (int32(restList.size()) < count) {
            std::vector<NoteGroup*> receivers;
            for (NoteGroup* group : order) {
                if (int64(group->start) + group->span <= group->latestEnd)
                    receivers.push_back(group);
            }
            // Rests left over once every receiver has one stay unplaced: the phrase keeps
            // its length, so their time ends up after the last group.
            while (!restList.empty() && !receivers.empty()) {
                const int32 r = RandomIndexFromDraw(int32(receivers.size()), RandomDraw(nullptr));
                NoteGroup* receiver = receivers[size_t(r)];
                receivers.erase(receivers.begin() + r);
                const int32 k = RandomIndexFromDraw(int32(restList.size()), RandomDraw(nullptr));
                receiver->span = ClampTick(int64(receiver->span) + restList[size_t(k)]);
                restList.erase(restList.begin() + k);
            }
        } else {
            if (int32(restList.size()) == count + 1) {
                placeRestFirst(restList.front());
                restList.erase(restList.begin());
            }
            for (NoteGroup* group : order) {
                if (restList.empty())
                    break;
                if (group->kind == kRestGroup)
                    continue;
                const int32 k = RandomIndexFromDraw(int32(restList.size()), RandomDraw(nullptr));
                group->span = ClampTick(int64(group->span) + restList[size_t(k)]);
                restList.erase(restList.begin() + k);
            }
        }
    } else if (!restList.empty()) {
        placeRestFirst(restList.front());
    }

    // The rebuild: groups end to end, each note of a group as long as the group sounds. A
    // locked group's notes stay exactly as they were, and the groups after it follow on
    // from where it really is.
    PhraseNoteList rebuilt;
    rebuilt.Clear(working.length);
    int64 at = 0;
    for (const NoteGroup* group : order) {
        if (group->kind != kRestGroup && group->locked)
            at = group->buildStart;
        if (group->kind != kRestGroup) {
            const int32 sounding = ClampTick(int64(group->latestEnd) - group->start);
            for (const int32 index : group->members) {
                PhraseNoteEvent copy = working.events[index];
                if (!group->locked) {
                    copy.position = ClampTick(at);
                    copy.timingOffset = 0;
                    copy.length = sounding;
                }
                rebuilt.events.Add(std::move(copy));
            }
        }
        at += group->span;
    }
    working.events = std::move(rebuilt.events);
    working.SortEvents();
    return true;
}
