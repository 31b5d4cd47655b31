// The document context's accent and timing operations: strong and weak velocities on a beat
// or event grid, random velocities for notes or whole events, and the beat-position edit
// of the Timing tab.
//
// What is delicate:
//   - Events are the groups NoteList::CollectEventInfo forms over a converted copy of the
//     working notes; its sort is not stable, so each group's member indices are mapped back
//     to event indices of the working list (through the copies' source indices) before a
//     group step writes velocities.
//   - The options come from a stored blob: a strong-accent period below 1 counts as 1 (the
//     beat grid takes a remainder by it), percentages are held to plain velocities 0..127
//     (128 and above would read as symbolic accents), a random amount outside 0..1 or not a
//     number is held to that range.
//   - A timing edit maps every unlocked note from the beat positions the edit began with to
//     the new ones, always from the snapshot taken when the edit began, so a drag applied in
//     many steps ends where one step to the final positions would. Locked notes stay.
#include <algorithm>
#include <cmath>

#include "phrase/NoteList.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"

namespace {

constexpr float kVelocityToFactor = 0.007874016f; // 1 / 127

int16 PlainVelocity(int16 percent)
{
    return int16(std::clamp<int32>(percent, 0, 127));
}

// The events of the working notes, each with the event indices of its notes.
void CollectEvents(PhraseNoteList& working, int32 tolerance,
                   TObjectList<NoteList::event_info*>& events)
{
    NoteList notes;
    working.ToNoteList(notes);
    notes.CollectEventInfo(events, tolerance, 0, true);
    for (NoteList::event_info* event : events) {
        for (int32& index : event->note_indices)
            index = notes.notes[index].source_index;
    }
}

} // namespace

void KestrovaContext::ApplyAccents()
{
    TakeSnapshot(kAccentSetOperation, 1, 1);
    PhraseNoteList& working = fPhrase->workingNotes;
    const bool onlySelected = HasSelectedNotes(working);
    const int32 every = std::max<int32>(fOptions.accent_strong_every, 1);
    const int16 strong = PlainVelocity(fOptions.accent_strong_percent);
    const int16 weak = PlainVelocity(fOptions.accent_weak_percent);
    if (fOptions.accent_strong_at == 1) {
        TObjectList<NoteList::event_info*> events;
        CollectEvents(working, fNoteOnTolerance, events);
        GroupAccents accents;
        accents.list = &working;
        accents.period = every;
        accents.accentVelocity = strong;
        accents.normalVelocity = weak;
        accents.onlySelected = onlySelected;
        for (int32 k = 0; k < events.Count(); k++)
            AccentGroups(accents, *events.ItemAt(k), k);
    } else {
        const int64 period = int64(every) * BeatUnit(fSignature);
        for (PhraseNoteEvent& event : working.events) {
            if (event.IsFree() || event.IsLocked() || (onlySelected && !event.IsSelected()))
                continue;
            const int64 phase = (int64(event.position) - event.timingOffset) % period;
            const bool isWeak = fNoteOnTolerance < phase && phase < period - fNoteOnTolerance;
            const int16 value = isWeak ? weak : strong;
            event.velocity = uint8(value);
            event.velocityFactor = float(value) * kVelocityToFactor;
        }
    }
    CommitOperation(false);
}

void KestrovaContext::RandomizeAccents(bool fromSnapshot, bool newVariant)
{
    StartRandomOperation(kAccentRandomOperation, fromSnapshot, newVariant);
    PhraseNoteList& working = fPhrase->workingNotes;
    const float stored = fOptions.accent_random_amount;
    const float amount = std::isfinite(stored) ? std::clamp(stored, 0.0f, 1.0f) : 0.0f;
    if (amount != 0.0f) {
        const bool onlySelected = HasSelectedNotes(working);
        if (fOptions.accent_random_target != 0) {
            PhraseNoteList::VelocitySpread spread;
            spread.onlySelected = onlySelected;
            spread.spread = amount;
            working.RandomizeVelocities(spread);
        } else {
            TObjectList<NoteList::event_info*> events;
            CollectEvents(working, fNoteOnTolerance, events);
            GroupVelocitySpread spread;
            spread.list = &working;
            spread.spread = amount;
            spread.onlySelected = onlySelected;
            for (NoteList::event_info* event : events)
                RandomizeGroupVelocity(spread, *event);
        }
    }
    CommitOperation(false);
}

void KestrovaContext::BeginTimingEdit()
{
    timing_edit_start = fBeatTiming;
    TakeSnapshot(kTimingEditOperation, 1, 1);
}

void KestrovaContext::ApplyTiming(const BeatTiming& newTiming)
{
    BeginOperation(kTimingEditOperation);
    fTimeEdit = true;
    fBeatTiming = newTiming;
    for (PhraseNoteEvent& event : fPhrase->workingNotes.events) {
        if (event.IsFree() || event.IsLocked())
            continue;
        const int32 evenStart = timing_edit_start.UnwarpTick(event.position);
        const int32 evenEnd = timing_edit_start.UnwarpTick(event.End());
        const int32 start = fBeatTiming.WarpTick(evenStart);
        event.position = start;
        event.length = std::max<int32>(ClampTick(int64(fBeatTiming.WarpTick(evenEnd)) - start), 0);
        event.timingOffset = 0;
    }
    WindowLock lock(fViews);
    KestrovaContextViews* views = lock.Views();
    if (views != nullptr)
        views->InvalidateEditor();
    if (views != nullptr && fBeatTiming.signature != fSignature)
        views->SetSignature(fBeatTiming.signature);
}
