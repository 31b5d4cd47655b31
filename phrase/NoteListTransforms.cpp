// Small in-place transforms of basic note lists: interval scaling, repetition to a count,
// splitting at a tick, group legato, velocity randomisation, clearing a range, and the two
// time edits the displacement and melody steps share (closing up a range, opening time).
//
// Ends are computed in 64 bits; a note marked for removal gets length -1 and goes with the
// next RemoveInvalid. RandomizeVelocities draws from a copy of the state it is given, so the
// caller's seed never moves.
#include "phrase/NoteList.h"

#include <algorithm>
#include <cmath>

#include "framework/Random.h"

namespace {

// These methods edit the list's notes in place, in one or two passes. Several lean on the order of
// the notes: interval scaling measures from the first, repetition takes its period from the last,
// and legato expects notes of equal start side by side. Range edits sort each note by where it
// starts and ends relative to the range, then move, shorten or mark it.
constexpr int32 kQuarter = 256;

int64 EndOf(const BasicNote& note)
{
    return int64(note.position) + note.length;
}

int32 Clamp32(int64 value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32(value));
}

} // namespace

void NoteList::ScalePitchIntervals(float factor)
{
    if (notes.IsEmpty())
        return;
    const int32 first = notes[0].pitch;
    for (BasicNote& note : notes) {
        // Adding 0.5 before the floor rounds halves upwards on both sides: from a first pitch of
        // 60 with factor 1.5, 63 becomes 65 and 57 becomes 56.
        const double scaled = std::floor(double(int64(note.pitch) - first) * factor + 0.5);
        // NaN falls back to the first pitch, and the clamp keeps the cast to int64 defined for
        // huge or infinite factors.
        const double held = scaled != scaled ? 0.0 : std::clamp(scaled, -4e9, 4e9);
        note.pitch = Clamp32(int64(first) + int64(held));
    }
}

void NoteList::RepeatToCount(int32 count, int32 period)
{
    const int32 original = notes.Count();
    if (original == 0 || original >= count)
        return;
    if (period < 1) {
        const int64 end = EndOf(notes[original - 1]);
        // Rounds the last note's end up to a whole quarter: an end of 300 gives 512, while exactly
        // 256 stays 256.
        period = Clamp32((end + kQuarter - 1) / kQuarter * kQuarter);
        if (period < 1)
            period = kQuarter; // a list ending at or before 0 repeats by quarters
    }
    notes.Reserve(count);
    for (int64 shift = period; notes.Count() < count; shift += period) {
        // Copies come only from the original notes, and the count is tested here too, so the last
        // round may stop partway.
        for (int32 i = 0; i < original && notes.Count() < count; i++) {
            BasicNote copy = notes[i];
            copy.position = Clamp32(copy.position + shift);
            notes.Add(copy);
        }
    }
}

void NoteList::SplitAt(int32 position)
{
    for (int32 i = 0; i < notes.Count(); i++) {
        BasicNote& note = notes[i];
        // Both tests are strict, so a note starting or ending exactly at the split stays whole.
        // Appended tails start there and are not split again.
        if (!(note.position < position && EndOf(note) > position))
            continue;
        BasicNote tail = note;
        tail.position = position;
        // The tail must be measured before the head is shortened, since EndOf reads the current
        // length.
        tail.length = Clamp32(EndOf(note) - position);
        note.length = Clamp32(int64(position) - note.position);
        notes.Add(tail);
    }
    Sort();
}

void NoteList::MakeGroupLegato(int32 index)
{
    if (index < 0 || index >= notes.Count())
        return;
    const int32 start = notes[index].position;
    // The last group has no following note and stretches to the end of the list.
    int64 target = length;
    int32 end = index;
    while (end < notes.Count() && notes[end].position == start)
        end++;
    if (end < notes.Count())
        target = notes[end].position;
    for (int32 i = index; i < end; i++)
        notes[i].length = Clamp32(target - start);
}

void NoteList::RandomizeVelocities(float centre, float range, const rnd_context* state)
{
    rnd_context copy = state != nullptr ? *state : *ProcessRandomContext();
    const float low = centre - range / 2.0f;
    const float high = centre + range / 2.0f;
    for (BasicNote& note : notes) {
        // Each note takes one draw in list order, so the same state and order give the same
        // velocities.
        const float value = RandomFloat(&copy) * (high - low) + low;
        // The negated test also sends NaN to 0.
        note.velocity = !(value >= 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
    }
}

void NoteList::ClearRange(int32 start, int32 rangeLength, bool keepTails)
{
    if (rangeLength <= 0)
        return;
    const int64 end = int64(start) + rangeLength;
    // Tails wait in their own array because adding to the list during the loop could move the
    // notes being iterated.
    TArray<BasicNote> tails;
    for (BasicNote& note : notes) {
        const int64 position = note.position;
        const int64 noteEnd = EndOf(note);
        if (position >= end)
            continue;
        if (position < start) {
            if (noteEnd > end && keepTails) {
                BasicNote tail = note;
                tail.position = Clamp32(end);
                tail.length = Clamp32(noteEnd - end);
                tails.Add(tail);
            }
            if (noteEnd > start)
                note.length = Clamp32(start - position);
        } else if (noteEnd > end && keepTails) {
            note.position = Clamp32(end);
            note.length = Clamp32(noteEnd - end);
        } else {
            note.length = -1;
        }
    }
    for (const BasicNote& tail : tails)
        notes.Add(tail);
    RemoveInvalid();
}

void NoteList::CloseUpRange(int32 from, int32 to, bool keepInnerTails)
{
    const int64 distance = int64(to) - from;
    if (distance <= 0)
        return;
    for (BasicNote& note : notes) {
        const int64 position = note.position;
        const int64 end = EndOf(note);
        if (position >= to) {
            note.position = Clamp32(position - distance);
        } else if (position < from) {
            // A note spanning the whole range loses just the closed distance: closing 256 to 512
            // turns 200..600 into 200..344.
            if (end > to)
                note.length = Clamp32(note.length - distance);
            else if (end > from)
                note.length = Clamp32(int64(from) - position);
        } else if (end > to && keepInnerTails) {
            note.position = from;
            note.length = Clamp32(end - distance - from);
        } else {
            note.length = -1;
        }
    }
    RemoveInvalid();
}

// With inclusive set, a note starting at the tick moves and one ending there grows; otherwise both
// keep their start, and the one ending there is unchanged.
void NoteList::OpenTimeAt(int32 tick, int32 distance, bool inclusive)
{
    for (BasicNote& note : notes) {
        const bool moves = inclusive ? note.position >= tick : note.position > tick;
        if (moves)
            note.position = Clamp32(int64(note.position) + distance);
        else if (inclusive ? EndOf(note) >= tick : EndOf(note) > tick)
            note.length = Clamp32(int64(note.length) + distance);
    }
}

void NoteList::ClipNotesToLength()
{
    for (BasicNote& note : notes) {
        // Notes starting at or past the end are only marked here; they stay in the list until
        // RemoveInvalid runs.
        if (note.position >= length)
            note.length = -1;
        else if (EndOf(note) >= length)
            note.length = length - note.position;
    }
}
