// Length and velocity edits of phrase note lists, and the two steps the document context
// runs over collected note groups (random group velocity, accents per group).
//
// Velocity bytes are written only from values clamped into 0..127 (8..127 where an edit adds
// to them), so no edit here ever leaves a byte that would be read as a symbol. A null random
// state means the process-wide generator: those calls are the editing side's.
#include "phrase/PhraseNoteList.h"

#include "framework/Random.h"
#include "phrase/NoteList.h"

namespace {

// Only AddToLengths applies this floor; the other length edits here can store shorter values.
constexpr int32 kShortestLength = 32;
constexpr int32 kLowestAddedVelocity = 8;
// About 1/127, so a velocity of 127 becomes a factor of about 1.0.
constexpr float kVelocityToUnit = 0.007874016f;

// A lock wins over the selection: a locked event is left out even when it is selected and
// onlySelected is set.
bool Concerned(const PhraseNoteEvent& event, bool onlySelected)
{
    return !event.IsLocked() && (!onlySelected || event.IsSelected());
}

int32 ClampInt(int32 value, int32 lowest, int32 highest)
{
    return value < lowest ? lowest : (value > highest ? highest : value);
}

float ClampFloat(float value, float lowest, float highest)
{
    // Written as a negated comparison so that NaN, which fails every comparison, lands on the
    // lowest value. A plain "value < lowest" would let it through to the uint8 casts of the
    // callers.
    if (!(value >= lowest))
        return lowest;
    return value > highest ? highest : value;
}

// The next start after event i, or the list's end after the last event.
int64 GapAfter(const PhraseNoteList& list, int32 i)
{
    // Events that start together have a gap of 0 for all but the last of them, because only the
    // next entry is looked at.
    const int64 next = i + 1 < list.events.Count() ? list.events[i + 1].position : list.length;
    return next - list.events[i].position;
}

bool GroupHasLocked(const PhraseNoteList& list, const NoteList::event_info& group)
{
    for (const int32 index : group.note_indices) {
        if (index >= 0 && index < list.events.Count() && list.events[index].IsLocked())
            return true;
    }
    return group.has_locked;
}

// Every member of the group, selected ones only with onlySelected, gets the velocity.
void SetGroupVelocity(PhraseNoteList& list, const NoteList::event_info& group, bool onlySelected,
                      uint8 velocity, float factor)
{
    for (const int32 index : group.note_indices) {
        if (index < 0 || index >= list.events.Count())
            continue;
        PhraseNoteEvent& event = list.events[index];
        if (onlySelected && !event.IsSelected())
            continue;
        event.velocity = velocity;
        event.velocityFactor = factor;
    }
}

} // namespace

// Locks and selection play no part here. Events at 0, 240 and 600 in a list of length 960 get gaps
// of 240, 360 and 360.
void PhraseNoteList::MakeLegato()
{
    for (int32 i = 0; i < events.Count(); i++)
        events[i].length = ClampTick(GapAfter(*this, i));
}

void PhraseNoteList::SetLengthsWithinGaps(int32 newLength)
{
    for (int32 i = 0; i < events.Count(); i++) {
        PhraseNoteEvent& event = events[i];
        event.length = newLength;
        // The wanted length is stored first and then cut back: with 480 wanted at position 0 and
        // the next event at 240, the result is 240. The second check against the list's length is
        // the only limit for the last event.
        if (i + 1 < events.Count() && events[i + 1].position < event.End())
            event.length = ClampTick(int64(events[i + 1].position) - event.position);
        if (event.End() > length)
            event.length = ClampTick(int64(length) - event.position);
    }
}

void PhraseNoteList::SetLengths(int32 newLength, bool onlySelected)
{
    for (PhraseNoteEvent& event : events) {
        if (Concerned(event, onlySelected))
            event.length = newLength;
    }
    TrimLengths();
}

void PhraseNoteList::AddToLengths(int32 delta, bool onlySelected)
{
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        // Added in 64 bits so that a large delta cannot wrap before the limits apply. A length of
        // 100 with a delta of -90 gives 10 and is raised to 32.
        const int64 changed = int64(event.length) + delta;
        event.length = changed < kShortestLength ? kShortestLength : ClampTick(changed);
    }
    TrimLengths();
}

void PhraseNoteList::RandomLengthsOnGrid(int32 grid, rnd_context* state)
{
    // The grid is a divisor below, so zero must be turned away here.
    if (grid <= 0)
        return;
    for (int32 i = 0; i < events.Count(); i++) {
        const int64 steps = GapAfter(*this, i) / grid;
        const float draw = RandomFloat(state);
        // Maps the draw onto 1 up to the number of whole grid steps in the gap, and the cast then
        // drops the fraction. A gap of 480 on a grid of 120 has 4 steps; a draw of 0.5 gives 2.5,
        // so the length is 2 * 120 = 240.
        const double multiple = double(draw) * double(steps - 1) + 1.0;
        events[i].length = ClampTick(int64(grid) * int64(multiple));
    }
}

void PhraseNoteList::AddToVelocities(int16 delta, bool onlySelected)
{
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        // Bytes from 128 up turn negative in this cast, which marks them as symbols rather than
        // plain velocities. They are resolved to a number first, 254 to 100 and the others through
        // MidiVelocity, so a delta of 20 on 254 stores 120.
        int32 velocity = int8(event.velocity);
        if (velocity < 0)
            velocity = event.velocity == 254 ? 100 : event.MidiVelocity();
        velocity = int16(velocity + delta);
        event.velocity = uint8(ClampInt(velocity, kLowestAddedVelocity, 127));
        event.velocityFactor = 1.0f;
    }
}

void PhraseNoteList::SetVelocities(int16 velocity, bool onlySelected)
{
    const uint8 value = ClampMidiDataByte(velocity);
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        event.velocity = value;
        event.velocityFactor = 1.0f;
    }
}

// Applies to locked and unselected events too and leaves velocityFactor as it was. The cast drops
// the fraction, so 101 scaled by 0.5 is stored as 50.
void PhraseNoteList::ScaleVelocities(float factor)
{
    for (PhraseNoteEvent& event : events) {
        const float scaled = float(event.MidiVelocity()) * factor;
        event.velocity = uint8(ClampFloat(scaled, 0.0f, 127.0f));
    }
}

void PhraseNoteList::RandomizeVelocities(const VelocitySpread& spread)
{
    // Half the width of the random band: a spread of 1.0 reaches 63.5 to either side. With
    // velocity 64 and a spread of 0.2, a draw of 0 gives 51.3 and a draw of 0.5 gives back 64.
    const float range = spread.spread * 63.5f;
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, spread.onlySelected))
            continue;
        const float draw = RandomFloat(spread.state);
        const float value =
            ClampFloat((float(event.MidiVelocity()) - range) + draw * 2.0f * range, 0.0f, 127.0f);
        event.velocity = uint8(value);
        // Taken from the value before truncation, so the factor keeps the fraction that the byte
        // loses.
        event.velocityFactor = value * kVelocityToUnit;
    }
}

void RandomizeGroupVelocity(const GroupVelocitySpread& context, NoteList::event_info& group)
{
    // One locked member exempts the whole group. The test comes before the draw, so a skipped
    // group does not advance the random state.
    if (context.list == nullptr || GroupHasLocked(*context.list, group))
        return;
    const float half = context.spread * 0.5f;
    // A single draw serves the group, so its members end up with one common velocity. This works
    // on the 0..1 scale: an average of 0.5, a spread of 0.2 and a draw of 1.0 give 0.6, stored as
    // byte 76.
    const float draw = RandomFloat(context.state);
    const float value =
        ClampFloat((group.average_velocity - half) + draw * 2.0f * half, 0.0f, 1.0f);
    SetGroupVelocity(*context.list, group, context.onlySelected, uint8(value * 127.0f), value);
}

void AccentGroups(const GroupAccents& context, NoteList::event_info& group, int32 groupIndex)
{
    if (context.list == nullptr || GroupHasLocked(*context.list, group))
        return;
    // With a period of 4, groups 0, 4 and 8 are accented. A period of zero or less accents
    // nothing, and testing it first keeps the modulo from dividing by zero.
    const bool accented = context.period > 0 && groupIndex % context.period == 0;
    const int32 velocity =
        ClampInt(accented ? context.accentVelocity : context.normalVelocity, 0, 255);
    SetGroupVelocity(*context.list, group, context.onlySelected, uint8(velocity),
                     float(velocity) * kVelocityToUnit);
}
