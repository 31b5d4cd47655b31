// Connecting notes: short notes, written as scale steps from the note they lead to, inserted
// into the gaps of a phrase or at its end toward the next phrase.
//
// Gaps are counted and found by one walk over the runs of equal grid start, so a gap number
// below CountGaps always exists for FindGap. Runs of pitchless events (and free slots) never
// open a gap, which is how InsertConnectingNotes keeps a used gap from being chosen again:
// its working copy turns the run before that gap pitchless.
#include "phrase/PhraseNoteList.h"

#include "framework/Random.h"
#include "music/Scale.h"

namespace {

constexpr uint8 kConnectionVelocity = 254;

bool Silent(const PhraseNoteEvent& event)
{
    return event.IsFree() || event.pitch == kNoPitch;
}

// Walks the gaps of at least minGap after runs holding a sounding event; visit(run start
// index, run end index, gap) returns false to stop. The list must be sorted.
template <typename Visit> void WalkGaps(const PhraseNoteList& list, int32 minGap, Visit visit)
{
    const TArray<PhraseNoteEvent>& events = list.events;
    const int32 count = events.Count();
    for (int32 first = 0; first < count;) {
        const int32 gridStart = events[first].GridStart();
        int32 end = first + 1;
        bool sounding = !Silent(events[first]);
        while (end < count && events[end].GridStart() == gridStart) {
            sounding = sounding || !Silent(events[end]);
            end++;
        }
        if (sounding) {
            const int64 next = end < count ? events[end].GridStart() : list.length;
            const int64 gap = next - gridStart;
            if (gap >= minGap && !visit(first, end, ClampTick(gap)))
                return;
        }
        first = end;
    }
}

// The mean pitch of the events whose grid start is `gridStart`; `fallback` for none.
int32 MeanPitchAt(const PhraseNoteList& list, int64 gridStart, int32 fallback)
{
    int64 sum = 0;
    int32 count = 0;
    for (const PhraseNoteEvent& event : list.events) {
        if (event.GridStart() == gridStart) {
            sum += event.pitch;
            count++;
        }
    }
    return count == 0 ? fallback : int32(sum / count);
}

PhraseNoteEvent ConnectionNote(int32 degree, int32 octave, int32 scaleSteps, int32 noteLength)
{
    PhraseNoteEvent note;
    note.flags = kNoteScaleDegreeMode;
    note.noteIndex = int8(degree);
    note.semitones = 0;
    note.octave = int8(octave);
    note.scaleSteps = int8(scaleSteps);
    note.velocity = kConnectionVelocity;
    note.length = noteLength;
    return note;
}

} // namespace

int32 PhraseNoteList::CountGaps(int32 minGap)
{
    SortEvents();
    int32 gaps = 0;
    WalkGaps(*this, minGap, [&gaps](int32, int32, int32) {
        gaps++;
        return true;
    });
    return gaps;
}

int32 PhraseNoteList::FindGap(int32 n, int32 minGap, TArray<PhraseNoteEvent*>* runEvents,
                              int32* runStart)
{
    SortEvents();
    int32 number = 0;
    int32 found = 0;
    int32 start = 0;
    WalkGaps(*this, minGap, [&](int32 first, int32 end, int32 gap) {
        if (number++ != n)
            return true;
        found = gap;
        start = events[first].GridStart();
        if (runEvents != nullptr) {
            for (int32 i = first; i < end; i++)
                runEvents->Add(&events[i]);
        }
        return false;
    });
    if (runStart != nullptr)
        *runStart = start;
    return found;
}

void PhraseNoteList::InsertConnectingNotes(int32 count, int32 type, int32 noteLength,
                                           rnd_context* state)
{
    if (events.IsEmpty())
        return;
    const bool twoNotes = type >= 4 && type <= 7;
    const int32 lead = twoNotes ? 2 * noteLength : noteLength;
    PhraseNoteList working = *this;
    for (int32 round = 0; round < count; round++) {
        const int32 minGap = lead + 64;
        const int32 gaps = working.CountGaps(minGap);
        if (gaps < 2)
            break;
        const int32 chosen = int32(RandomDraw(state) * float(gaps - 1));
        int32 runStart = 0;
        const int32 gap = working.FindGap(chosen, minGap, nullptr, &runStart);
        const int64 target = int64(runStart) + gap;

        const int32 before = MeanPitchAt(*this, runStart, 0);
        for (PhraseNoteEvent& event : events) {
            if (event.GridStart() == runStart && event.length > gap - lead)
                event.length = gap - lead;
        }
        const int32 after = MeanPitchAt(*this, target, 0);
        int32 step = 0;
        switch (type) {
        case 0:
        case 4:
            step = after > before ? -1 : 1;
            break;
        case 1:
        case 5:
            step = after > before ? 1 : -1;
            break;
        case 2:
        case 6:
            step = 1;
            break;
        case 3:
        case 7:
            step = -1;
            break;
        default:
            break;
        }
        TArray<int32> targets;
        for (int32 i = 0; i < events.Count(); i++) {
            if (events[i].GridStart() == target)
                targets.Add(i);
        }
        for (const int32 index : targets) {
            const PhraseNoteEvent source(events[index]);
            PhraseNoteEvent first(source);
            first.position = ClampTick(int64(source.GridStart()) - lead);
            first.timingOffset = 0;
            first.length = noteLength;
            first.scaleSteps = int8(source.scaleSteps + step);
            events.Add(std::move(first));
            if (twoNotes) {
                PhraseNoteEvent second(source);
                second.position = ClampTick(int64(source.GridStart()) - noteLength);
                second.timingOffset = 0;
                second.length = noteLength;
                second.scaleSteps = int8(source.scaleSteps - step);
                events.Add(std::move(second));
            }
        }
        for (PhraseNoteEvent& event : working.events) {
            if (event.GridStart() == runStart)
                event.pitch = kNoPitch;
        }
    }
    SortEvents();
}

bool PhraseNoteList::InsertConnectionToNextPhrase(int32 type, int32 direction, int32 noteLength,
                                                  rnd_context* state, int32 targetPitch,
                                                  const Scale& scale)
{
    if (events.IsEmpty())
        return SortEvents();
    const int32 last = events[events.Count() - 1].pitch;
    int8 offset = 0;
    int8 octave = 0;
    const int32 degree = scale.FindNearestDegree(int16(targetPitch), offset, octave);
    const int32 toward = targetPitch < last ? 1 : (targetPitch > last ? -1 : 0);
    if (type == 1) {
        ClipToLength(ClampTick(int64(length) - noteLength));
        int32 step = 0;
        if (direction == 0)
            step = toward;
        else if (direction == 1)
            step = -toward;
        else
            step = RandomDraw(state) >= 0.5f ? 1 : -1;
        if (step != 0) {
            PhraseNoteEvent note = ConnectionNote(degree, octave, step, noteLength);
            note.position = ClampTick(int64(length) - noteLength);
            InsertEvent(note, true);
        }
    } else if (type == 2) {
        ClipToLength(ClampTick(int64(length) - 2 * int64(noteLength)));
        int32 first = 0;
        int32 second = 0;
        if (direction == 0 || direction == 1) {
            const int32 sign = direction == 0 ? toward : -toward;
            first = 2 * sign;
            second = sign;
        } else {
            const bool up = RandomDraw(state) >= 0.5f;
            const bool rising = up == (targetPitch >= last);
            first = rising ? 1 : -1;
            second = -first;
        }
        if (first != 0) {
            PhraseNoteEvent early = ConnectionNote(degree, octave, first, noteLength);
            early.position = ClampTick(int64(length) - 2 * int64(noteLength));
            InsertEvent(early, false);
            PhraseNoteEvent late = ConnectionNote(degree, octave, second, noteLength);
            late.position = ClampTick(int64(length) - noteLength);
            InsertEvent(late, false);
        }
    }
    return SortEvents();
}
