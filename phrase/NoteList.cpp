// Basic note lists: the 'NLst' chunk, sorting and cleaning, position-group queries, the
// rhythm of a list and the group summaries that rhythm displacement and mapping choose from.
//
// Every query sorts first and works on the sorted order, so indices it hands out (pointers,
// note_indices) refer to that order and are invalidated by the next change. Groups for the
// queries are runs of exactly equal positions; the summaries group by a tolerance measured
// from each group's first note, not from the previous note.
#include "phrase/NoteList.h"

#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"

NoteList::NoteList(const NoteList& other) = default;

NoteList& NoteList::operator=(const NoteList& other) = default;

BasicNote& AddNewNote(TArray<BasicNote>& notes)
{
    notes.Add(BasicNote());
    return notes[notes.Count() - 1];
}

// ---- the 'NLst' chunk ----
//
// Little-endian.
//   int32   tag 0x4E4C7374 (bytes "tsLN")
//   int32   version, 1 or 2
//   int32   length
//   int32   note count n
//   ...     n notes of int32 each: position, length, pitch, velocity (float bits),
//           source_index, flags; version 2 adds semitone_offset, octave (24 or 32 bytes)
// The count is checked against the bytes left before anything is reserved.

int32 NoteList::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < 16)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag)
        return fail();
    const int32 version = buffer.ReadInt32();
    if (version != 1 && version != 2)
        return fail();
    const int32 newLength = buffer.ReadInt32();
    const int32 count = buffer.ReadInt32();
    const int32 noteSize = version == 1 ? kVersion1NoteSize : kVersion2NoteSize;
    if (count < 0 || count > buffer.BytesLeft() / noteSize)
        return fail();

    TArray<BasicNote> parsed;
    if (count > 0)
        parsed.Reserve(count);
    for (int32 i = 0; i < count; i++) {
        BasicNote& note = AddNewNote(parsed);
        note.position = buffer.ReadInt32();
        note.length = buffer.ReadInt32();
        note.pitch = buffer.ReadInt32();
        note.velocity = buffer.ReadFloat();
        note.source_index = buffer.ReadInt32();
        note.flags = buffer.ReadInt32();
        if (version == 2) {
            note.semitone_offset = buffer.ReadInt32();
            note.octave = buffer.ReadInt32();
        }
    }
    length = newLength;
    notes = std::move(parsed);
    return kOK;
}

void NoteList::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(2);
    buffer.AddInt32(length);
    buffer.AddInt32(notes.Count());
    for (const BasicNote& note : notes) {
        buffer.AddInt32(note.position);
        buffer.AddInt32(note.length);
        buffer.AddInt32(note.pitch);
        buffer.AddFloat(note.velocity);
        buffer.AddInt32(note.source_index);
        buffer.AddInt32(note.flags);
        buffer.AddInt32(note.semitone_offset);
        buffer.AddInt32(note.octave);
    }
}

// ---- order and cleaning ----

void NoteList::Sort()
{
    notes.Sort([](const BasicNote& a, const BasicNote& b) { return a.position < b.position; });
}

void NoteList::RemoveInvalid()
{
    const int32 count = notes.Count();
    int32 kept = 0;
    for (int32 i = 0; i < count; i++) {
        const BasicNote& note = notes[i];
        if (note.length < 0 || note.pitch == kPitchlessNote)
            continue;
        if (kept != i)
            notes[kept] = note;
        kept++;
    }
    notes.SetCount(kept);
}

// ---- position groups ----

int32 NoteList::FindGroupStart(int32 index, int32* groupEnd)
{
    Sort();
    const int32 count = notes.Count();
    if (index < 0)
        return -1;
    int32 group = 0;
    for (int32 first = 0; first < count;) {
        int32 last = first + 1;
        while (last < count && notes[last].position == notes[first].position)
            last++;
        if (group == index) {
            *groupEnd = last;
            return first;
        }
        group++;
        first = last;
    }
    return -1;
}

namespace {

// Distances and ends of notes read from outside may lie beyond the tick range: they are
// computed wide and held at its edges.
int32 ClampToInt32(int64 value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32(value));
}

// The span of the group [first, end) of sorted notes.
int32 SpanOf(const TArray<BasicNote>& notes, int32 first, int32 end, int32 length)
{
    const int32 next = end < notes.Count() ? notes[end].position : length;
    return ClampToInt32(int64(next) - notes[first].position);
}

bool HasPitchedNote(const TArray<BasicNote>& notes, int32 first, int32 end)
{
    for (int32 i = first; i < end; i++) {
        if (notes[i].pitch != kPitchlessNote)
            return true;
    }
    return false;
}

} // namespace

int32 NoteList::CountGroups()
{
    Sort();
    const int32 count = notes.Count();
    int32 groups = 0;
    for (int32 i = 0; i < count; i++) {
        if (i == 0 || notes[i].position != notes[i - 1].position)
            groups++;
    }
    return groups;
}

int32 NoteList::GetGroupPosition(int32 index)
{
    int32 end = 0;
    const int32 first = FindGroupStart(index, &end);
    return first < 0 ? 0 : notes[first].position;
}

int32 NoteList::GetGroupSpan(int32 index)
{
    int32 end = 0;
    const int32 first = FindGroupStart(index, &end);
    return first < 0 ? 0 : SpanOf(notes, first, end, length);
}

int32 NoteList::GetGroupNotes(int32 index, TArray<BasicNote*>& groupNotes)
{
    int32 end = 0;
    const int32 first = FindGroupStart(index, &end);
    if (first < 0)
        return 0;
    groupNotes.MakeEmpty();
    for (int32 i = first; i < end; i++)
        groupNotes.Add(&notes[i]);
    return SpanOf(notes, first, end, length);
}

int32 NoteList::CopyGroupNotes(int32 index, TArray<BasicNote>& groupNotes, int32* position)
{
    groupNotes.MakeEmpty();
    int32 end = 0;
    const int32 first = FindGroupStart(index, &end);
    if (position != nullptr)
        *position = first < 0 ? 0 : notes[first].position;
    if (first < 0)
        return 0;
    for (int32 i = first; i < end; i++)
        groupNotes.Add(notes[i]);
    return SpanOf(notes, first, end, length);
}

int32 NoteList::GetSoundingGroup(int32 index, int32 minimumSpan, TArray<BasicNote*>* groupNotes,
                                 int32* position)
{
    Sort();
    const int32 count = notes.Count();
    int32 sounding = 0;
    for (int32 first = 0; first < count && index >= 0;) {
        int32 end = first + 1;
        while (end < count && notes[end].position == notes[first].position)
            end++;
        const int32 span = SpanOf(notes, first, end, length);
        if (HasPitchedNote(notes, first, end) && span >= minimumSpan) {
            if (sounding == index) {
                if (groupNotes != nullptr) {
                    groupNotes->MakeEmpty();
                    for (int32 i = first; i < end; i++)
                        groupNotes->Add(&notes[i]);
                }
                if (position != nullptr)
                    *position = notes[first].position;
                return span;
            }
            sounding++;
        }
        first = end;
    }
    if (position != nullptr)
        *position = 0;
    return 0;
}

int32 NoteList::CountSoundingGroups(int32 minimumSpan)
{
    // Counted exactly as GetSoundingGroup finds them, so that every index below the count
    // names a group there.
    Sort();
    const int32 count = notes.Count();
    int32 sounding = 0;
    for (int32 first = 0; first < count;) {
        int32 end = first + 1;
        while (end < count && notes[end].position == notes[first].position)
            end++;
        if (HasPitchedNote(notes, first, end) && SpanOf(notes, first, end, length) >= minimumSpan)
            sounding++;
        first = end;
    }
    return sounding;
}

int32 NoteList::GetLongestSpan()
{
    Sort();
    const int32 count = notes.Count();
    int32 longest = 0;
    bool any = false;
    for (int32 first = 0; first < count;) {
        int32 end = first + 1;
        while (end < count && notes[end].position == notes[first].position)
            end++;
        const int32 span = SpanOf(notes, first, end, length);
        if (!any || span > longest)
            longest = span;
        any = true;
        first = end;
    }
    return longest;
}

NoteList NoteList::GetRhythm()
{
    constexpr int32 kClusterTolerance = 8;
    constexpr int32 kRhythmPitch = 60;
    Sort();
    NoteList rhythm;
    rhythm.length = length;
    const int32 count = notes.Count();
    for (int32 first = 0; first < count;) {
        const BasicNote& lead = notes[first];
        int32 longest = lead.length;
        int32 next = first + 1;
        for (; next < count && int64(notes[next].position) - lead.position <= kClusterTolerance;
             next++) {
            if (notes[next].length > longest)
                longest = notes[next].length;
        }
        BasicNote& note = AddNewNote(rhythm.notes);
        note.position = lead.position;
        note.length = longest;
        note.pitch = kRhythmPitch;
        note.velocity = lead.velocity;
        note.source_index = lead.source_index;
        first = next;
    }
    return rhythm;
}

// ---- group summaries ----

void NoteList::CollectEventInfo(TObjectList<event_info*>& out, int32 tolerance, int32 minimumGap,
                                bool includeLocked)
{
    Sort();
    const int32 count = notes.Count();
    int32 previousGap = 0;
    bool previousHasLocked = false;
    for (int32 first = 0; first < count;) {
        const int32 start = notes[first].position;
        int32 minStart = start;
        int32 maxStart = start;
        int32 maxEnd = start;
        bool hasLocked = false;
        float velocitySum = 0.0f;
        int32 end = first;
        // The first note always belongs, whatever the tolerance, so the walk always moves on.
        do {
            const BasicNote& note = notes[end];
            if (note.position < minStart)
                minStart = note.position;
            if (note.position > maxStart)
                maxStart = note.position;
            const int32 noteEnd = ClampToInt32(int64(note.position) + note.length);
            if (noteEnd > maxEnd)
                maxEnd = noteEnd;
            if ((note.flags & kBasicNoteLocked) != 0)
                hasLocked = true;
            velocitySum += note.velocity;
            end++;
        } while (end < count && notes[end].position >= int64(start) - tolerance &&
                 notes[end].position <= int64(start) + tolerance);

        const int32 gap = ClampToInt32(int64(end < count ? notes[end].position : length) - start);
        if (gap >= minimumGap && (includeLocked || !hasLocked)) {
            event_info* info = new event_info;
            info->start = start;
            info->gap = gap;
            info->min_start = minStart;
            info->max_start = maxStart;
            info->max_end = maxEnd;
            info->previous_gap = previousGap;
            info->has_locked = hasLocked;
            info->is_first = first == 0;
            info->is_last = end == count;
            info->previous_has_locked = previousHasLocked;
            info->average_velocity = velocitySum / float(end - first);
            info->note_indices.Reserve(end - first); // not the array's usual 128 slots
            for (int32 i = first; i < end; i++)
                info->note_indices.Add(i);
            out.AddItem(info); // takes ownership
        }
        previousGap = gap;
        previousHasLocked = hasLocked;
        first = end;
    }
}
