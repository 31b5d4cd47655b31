// Phrase note lists: the default content, ordering and insertion, the removal passes, the
// conversion to and from basic note lists, section mapping and the "tsln" chunk.
//
// InsertEvent is the delicate part: it reuses a run of free slots only when the run lies
// directly before the insertion point (a used event in between clears it), and in the
// monophonic form it overwrites an event of the same position and shortens the event before
// so that one voice never overlaps itself. The reader parses into a local array and commits
// only a whole chunk; its event count is checked against the bytes before anything is
// reserved.
#include "phrase/PhraseNoteList.h"

#include <cmath>
#include <utility>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/NoteList.h"

namespace {

constexpr int32 kDefaultNoteSpacing = 128;
constexpr int16 kDefaultNotePitch = 60;
constexpr float kVelocityToUnit = 0.007874016f; // 1 / 127 in single precision

// Cuts `event` so that it ends no later than `tick`.
void CutToEndAt(PhraseNoteEvent& event, int32 tick)
{
    if (int64(event.position) + event.length > tick) {
        const int64 length = int64(tick) - event.position;
        event.length = length < INT32_MIN ? INT32_MIN : int32(length);
    }
}

// A velocity of 0..1 as a stored velocity byte; whatever the value, never above 127.
uint8 UnitToVelocityByte(float unit)
{
    const float scaled = unit * 127.0f;
    if (!(scaled >= 0.0f))
        return 0;
    if (scaled >= 127.0f)
        return 127;
    return uint8(scaled);
}

// A default event (AddDefaultEvent) made into the imported note a BasicNote stands for.
void SetImportedEvent(const BasicNote& note, PhraseNoteEvent& event)
{
    event.position = note.position;
    event.length = note.length;
    event.flags = kNoteImported | ((note.flags & kBasicNoteSelected) != 0 ? kNoteSelected : 0) |
                  ((note.flags & kBasicNoteLocked) != 0 ? kNoteLocked : 0);
    event.pitch = int16(note.pitch);
    event.enteredPitch = int16(note.pitch);
    event.noteIndex = int8(note.pitch);
    event.velocity = UnitToVelocityByte(note.velocity);
}

int32 TruncateToInt32(double value)
{
    if (!(value > -2147483648.0))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32(value);
}

} // namespace

PhraseNoteList::PhraseNoteList()
{
    for (int32 position = 0; position + kDefaultNoteSpacing <= length;
         position += kDefaultNoteSpacing) {
        PhraseNoteEvent& event = AddDefaultEvent(events);
        event.position = position;
        event.length = kDefaultNoteSpacing;
        event.flags = kNoteGeneratedRhythm;
        event.pitch = kDefaultNotePitch;
        event.enteredPitch = kDefaultNotePitch;
        event.noteIndex = int8(kDefaultNotePitch);
    }
}

void PhraseNoteList::Clear(int32 newLength)
{
    events.MakeEmpty();
    if (newLength >= 0)
        length = newLength;
}

void PhraseNoteList::RemoveAll()
{
    events.MakeEmpty();
}

int32 PhraseNoteList::AddEvent(const PhraseNoteEvent& event)
{
    events.Add(PhraseNoteEvent(event));
    return events.Count() - 1;
}

bool PhraseNoteList::EventGoesBefore(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    if (a.position != b.position)
        return a.position < b.position;
    if (a.noteIndex != b.noteIndex)
        return a.noteIndex < b.noteIndex;
    if (a.scaleSteps == 0 && b.scaleSteps == 0) {
        if (a.semitones != b.semitones)
            return a.semitones < b.semitones;
    } else if (a.scaleSteps != b.scaleSteps) {
        return a.scaleSteps < b.scaleSteps;
    }
    return a.octave < b.octave;
}

bool PhraseNoteList::SortEvents()
{
    const int32 count = events.Count();
    if (count < 2)
        return false;
    bool ordered = true;
    for (int32 i = 1; i < count && ordered; i++)
        ordered = events[i].position >= events[i - 1].position;
    if (ordered)
        return false;
    events.Sort(EventGoesBefore);
    return true;
}

int32 PhraseNoteList::InsertEvent(const PhraseNoteEvent& event, bool monophonic)
{
    // Copied first: `event` may be one of our own events, which the edits below move.
    PhraseNoteEvent copy(event);
    const int32 position = copy.position;
    const int32 count = events.Count();
    int32 freeRun = -1;
    int32 stop = count;
    for (int32 i = 0; i < count; i++) {
        const PhraseNoteEvent& current = events[i];
        if (current.IsFree()) {
            if (freeRun < 0)
                freeRun = i;
            continue;
        }
        if (current.position > position) {
            stop = i;
            break;
        }
        freeRun = -1;
    }

    if (freeRun >= 0) {
        if (monophonic && freeRun > 0 && events[freeRun - 1].position == position) {
            events[freeRun - 1] = std::move(copy);
            return freeRun - 1;
        }
        events[freeRun] = std::move(copy);
        if (monophonic && freeRun > 0)
            CutToEndAt(events[freeRun - 1], position);
        return freeRun;
    }

    if (stop < count) {
        if (monophonic && stop > 0 && events[stop - 1].position == position) {
            events[stop - 1] = std::move(copy);
            return stop - 1;
        }
        events.Add(std::move(copy), stop);
        if (monophonic && stop > 0)
            CutToEndAt(events[stop - 1], position);
        return stop;
    }

    if (monophonic && count > 0 && events[count - 1].position == position) {
        events[count - 1] = std::move(copy);
        return count - 1;
    }
    events.Add(std::move(copy));
    if (monophonic && count > 0)
        CutToEndAt(events[count - 1], position);
    return count;
}

void PhraseNoteList::MarkRangeFree(int32 from, int32 to)
{
    for (PhraseNoteEvent& event : events) {
        if (event.position >= from && event.position < to)
            event.flags = kNoteFreeSlot;
    }
}

void PhraseNoteList::RemoveMarked()
{
    RemoveEventsIf([](const PhraseNoteEvent& event) { return (event.flags & kNoteToRemove) != 0; });
}

void PhraseNoteList::RemoveFree()
{
    RemoveEventsIf([](const PhraseNoteEvent& event) { return event.IsFree(); });
}

void PhraseNoteList::RemoveInvalidPitches()
{
    RemoveEventsIf([](const PhraseNoteEvent& event) { return !IsMidiPitch(event.pitch); });
}

NoteList& PhraseNoteList::ToNoteList(NoteList& out) const
{
    out.notes.DeleteArray();
    out.notes.SetGrowth(TArray<BasicNote>::kInitialGrowth);
    out.length = length;
    const int32 count = events.Count();
    if (count > 0)
        out.notes.Reserve(count);
    for (int32 i = 0; i < count; i++) {
        const PhraseNoteEvent& event = events[i];
        BasicNote& note = AddNewNote(out.notes);
        note.position = event.position;
        note.length = event.length;
        note.pitch = event.noteIndex;
        note.semitone_offset = event.semitones;
        note.octave = event.octave;
        note.source_index = i;
        note.flags = ((event.flags & kNoteSelected) != 0 ? kBasicNoteSelected : 0) |
                     ((event.flags & kNoteLocked) != 0 ? kBasicNoteLocked : 0);
        note.velocity = float(ResolveVelocityByte(event.velocity)) * kVelocityToUnit;
    }
    return out;
}

void PhraseNoteList::FromNoteList(const NoteList& in)
{
    // `in` cannot be part of this list, so the events may go first.
    events.MakeEmpty();
    length = in.length;
    const int32 count = in.notes.Count();
    if (count > events.Capacity())
        events.Reserve(count);
    for (int32 i = 0; i < count; i++)
        SetImportedEvent(in.notes[i], AddDefaultEvent(events));
}

void PhraseNoteList::RetimeFromNoteList(const NoteList& in)
{
    // The pitch of a BasicNote is the event's noteIndex byte, which is a pitch only for
    // absolute and imported notes: rebuilding a chord-relative note from it would make its
    // chord index a MIDI note. So every note that knows its event goes back as that event.
    TArray<PhraseNoteEvent> rebuilt;
    const int32 count = in.notes.Count();
    if (count > 0)
        rebuilt.Reserve(count);
    for (int32 i = 0; i < count; i++) {
        const BasicNote& note = in.notes[i];
        const int32 source = note.source_index;
        if (source < 0 || source >= events.Count()) {
            SetImportedEvent(note, AddDefaultEvent(rebuilt));
            continue;
        }
        const PhraseNoteEvent& from = events[source];
        if (from.IsFree())
            continue;
        PhraseNoteEvent copy(from);
        copy.position = note.position;
        copy.length = note.length;
        const float unit = float(ResolveVelocityByte(from.velocity)) * kVelocityToUnit;
        if (note.velocity != unit)
            copy.velocity = UnitToVelocityByte(note.velocity);
        rebuilt.Add(std::move(copy));
    }
    events = std::move(rebuilt);
    length = in.length;
}

void PhraseNoteList::ApplyRhythmSections(const TArray<PhraseNoteEvent>& target,
                                         const TArray<note_start>& sections,
                                         const TArray<PhraseNoteEvent>& sourceNotes, int32 end,
                                         int32 flags, TArray<PhraseNoteEvent>& out)
{
    const int32 mapped = target.Count() < sections.Count() ? target.Count() : sections.Count();
    for (int32 i = 0; i < mapped; i++) {
        const PhraseNoteEvent& targetEvent = target[i];
        const int32 spanStart = targetEvent.position;
        const int32 spanEnd = i + 1 < target.Count() ? target[i + 1].position : end;
        const double span = double(spanEnd) - double(spanStart);
        const note_start& section = sections[i];
        for (const int32 sourceIndex : section.events) {
            if (sourceIndex < 0 || sourceIndex >= sourceNotes.Count())
                continue;
            PhraseNoteEvent copy(sourceNotes[sourceIndex]);
            // A section of no length (one starting at or past the list's end) has no
            // proportion to keep: its notes go to the span's start.
            if (section.length > 0) {
                const double offset = double(copy.position) - double(section.start);
                copy.position =
                    TruncateToInt32(double(spanStart) + offset / double(section.length) * span);
            } else {
                copy.position = spanStart;
            }
            if ((flags & 1) != 0)
                copy.length = targetEvent.length;
            else
                CutToEndAt(copy, spanEnd);
            out.Add(std::move(copy));
        }
    }
}

// ---- the "tsln" chunk ----
//
// Little-endian.
//   int32   tag 0x6E6C7374 (bytes "tsln")
//   uint8   version, 1
//   int32   length
//   int32   count of events
//   ...     count events, each a 'PhNo' chunk (PhraseNoteEvent.cpp) or, in old chunks, a
//           74-byte untagged record (below)
//   int16   0, written after 'PhNo' events; chunks of untagged records have none
// The untagged record, in order: int32 position, timingOffset, length, noteIndex (low byte),
// flags, velocity (low byte), aux3, aux4, aux1, startMessage1, velocityFactor (float bits),
// enteredPitch (low half), pitch (low half), octave (low byte), aux2, startMessage2,
// scaleSteps (low byte), semitones (low byte), then 2 bytes not read.
// Every event needs at least 74 bytes, which bounds the count before anything is reserved.

void PhraseNoteList::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddInt32(length);
    buffer.AddInt32(events.Count());
    for (const PhraseNoteEvent& event : events)
        event.Save(buffer);
    buffer.AddInt16(0);
}

namespace {

void ReadLegacyRecord(PBuffer& buffer, PhraseNoteEvent& event)
{
    event.position = buffer.ReadInt32();
    event.timingOffset = buffer.ReadInt32();
    event.length = buffer.ReadInt32();
    event.noteIndex = int8(buffer.ReadInt32());
    event.flags = buffer.ReadUInt32();
    event.velocity = uint8(buffer.ReadInt32());
    event.aux3 = buffer.ReadInt32();
    event.aux4 = buffer.ReadInt32();
    event.aux1 = buffer.ReadInt32();
    event.SetStartMessage1Word(buffer.ReadUInt32());
    event.velocityFactor = buffer.ReadFloat();
    event.enteredPitch = int16(buffer.ReadInt32());
    event.pitch = int16(buffer.ReadInt32());
    event.octave = int8(buffer.ReadInt32());
    event.aux2 = buffer.ReadInt32();
    event.SetStartMessage2Word(buffer.ReadUInt32());
    event.scaleSteps = int8(buffer.ReadInt32());
    event.semitones = int8(buffer.ReadInt32());
    buffer.ReadInt16();
}

} // namespace

int32 PhraseNoteList::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < 4 + 1 + 8)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag || buffer.ReadUInt8() != kChunkVersion)
        return fail();
    const int32 newLength = buffer.ReadInt32();
    const int32 count = buffer.ReadInt32();
    if (count < 0 || count > buffer.BytesLeft() / kLegacyRecordSize)
        return fail();

    TArray<PhraseNoteEvent> parsed;
    if (count > 0)
        parsed.Reserve(count);
    bool sawLegacy = false;
    for (int32 i = 0; i < count; i++) {
        if (buffer.BytesLeft() < 4)
            return fail();
        const int32 eventStart = buffer.Position();
        const uint32 firstWord = buffer.ReadUInt32();
        buffer.SetPosition(eventStart);
        PhraseNoteEvent& event = AddDefaultEvent(parsed);
        if (firstWord == PhraseNoteEvent::kChunkTag) {
            if (const int32 status = event.Load(buffer); status != kOK) {
                fail();
                return status;                 // kNoLaneHooks says more than -1
            }
        } else {
            if (buffer.BytesLeft() < kLegacyRecordSize)
                return fail();
            ReadLegacyRecord(buffer, event);
            sawLegacy = true;
        }
    }
    if (!sawLegacy) {
        if (buffer.BytesLeft() < 2)
            return fail();
        buffer.ReadInt16();
    }

    length = newLength;
    events = std::move(parsed);
    return kOK;
}
