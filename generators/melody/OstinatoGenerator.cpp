// "Rest", "Random Note Generator" and "Ostinato Generator".
//
// What is delicate in the ostinato: the change mask keeps the first three events and the bar
// starts unchanged, the draws come in a fixed order (mask, interval shuffle, then one per
// varied note), and the retrigger walk restarts the rhythm at growing offsets until the root
// length is filled: the offset is kept in 64 bits and every position saturates, so a huge
// root length cannot overflow.

#include "generators/melody/OstinatoGenerator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "generators/melody/MelodyPrivate.h"
#include "music/Signature.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr uint32 kOstinatoNote = 0x841;
// Ticks in a quarter note; a 4/4 bar is 4 * 1024 / 4 = 1024 ticks, four of these.
constexpr int32 kQuarter = 256;
// The most notes one ostinato writes: a huge root length over a short rhythm stops here.
constexpr int32 kMaxOstinatoNotes = 65536;

// clang-format off
constexpr OstinatoPattern kPatterns[kOstinatoPatternCount] = {
    {3, {0, 1, 2}, {0, 0, 0}},
    {3, {2, 1, 0}, {0, 0, 0}},
    {4, {0, 1, 2, 1}, {}},
    {4, {2, 1, 0, 1}, {}},
    {4, {0, 2, 1, 2}, {}},
    {4, {2, 0, 1, 0}, {}},
    {4, {0, 1, 0, 2}, {}},
    {4, {2, 1, 2, 0}, {}},
    {8, {0, 1, 2, 0, 2, 1, 0, 2}, {}},
    {10, {0, 1, 2, 1, 0, 2, 1, 0, 1, 2}, {}},
    {2, {1, 0}, {0, 0}},
    {4, {1, 0, 0, 0}, {}},
    {4, {0, 1, 2, 2}, {0, 0, 0, 1}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {4, 0, 3, 0, 2, 0, 1, 0}},
    {8, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 3, 0, 4}},
    {6, {0, 1, 2, 2, 2, 1}, {0, 0, -1, 0, -1, 0}},
    {8, {0, 1, 2, 2, 2, 1, 0, 1}, {0, 0, -1, 0, -1, 0, 0, 0}},
    {16, {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
         {0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 1, 0, -1, 0}},
    {16, {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0},
         {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0}},
};

// GenerateRandomNote reads these by index, 0 for the note range and 1 for the velocity range, so
// the order must stay.
constexpr melody::ParamRow kRandomNoteRows[] = {
    {"noterange", "Note Range", 57, 8, 1, 0.0f, 127.0f, 0.0f, 127.0f, 1.0f, "%s", "C-1", "",
     "G9", "Specify note range where a random note is selected from"},
    {"velocity", "Velocity Range", 57, 8, 1, 0.0f, 127.0f, 0.0f, 127.0f, 1.0f, "%.0f", "0", "",
     "127", "Specify velocity range"},
};

constexpr int32 kSliderFlags = 0x4000001;
// GenerateOstinato reads these by index, 0 to 5, so rows can't be reordered on their own. The
// choices in the pattern row must also keep the order of kPatterns, because the stored value is
// used directly as the table index.
constexpr melody::ParamRow kOstinatoRows[] = {
    {"pattern", "Pattern|1-3-5|5-3-1|1-3-5-3|5-3-1-3|1-5-3-5|5-1-3-1|1-3-1-5|5-3-5-1|"
                "1-3-5-1-5-3-1-5|1-3-5-3-1-5-3-1-3-5|3-1|3-1-1-1|1-3-5-6|1-2-1-3-1-4-1-5|"
                "5-1-4-1-3-1-2-1|1-3-4-5-4-3|1-3-4-5-4-3-1-3|5-1-4-1 V|5-1-5-1 V",
     57, 16, 1, 0.0f, 18.0f, 2.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify pattern to use. 1=lowest chord note, 3=3rd, 5=5th, etc."},
    {"repeat", "Repeat Notes", 1, 0, kSliderFlags, 1.0f, 4.0f, 1.0f, 0.0f, 0.0f, "%.0fx", "1x",
     "", "4x", "You can repeat individual notes upto 4 times if you want."},
    {"retrigger", "Pattern Length (Retrigger)", 1, 0, kSliderFlags, 1.0f, 32.0f, 8.0f, 0.0f,
     0.0f, "%.0f/4", "1/4", "", "32/4",
     "Specify pattern length. The number of variations are set for the pattern length."},
    {"chdbase", "Insert Chord Root Note Every", 1, 0, kSliderFlags, 0.0f, 32.0f, 8.0f, 0.0f,
     0.0f, "%.0f", "OFF", "", "32",
     "Insert chord root note one octave below every Nth event (not 1/4 note!)."},
    {"numvaria", "Changed Notes Count", 1, 0, kSliderFlags, 0.0f, 32.0f, 4.0f, 0.0f, 0.0f,
     "%.0f", "NONE", "", "32",
     "Here set the number of notes to change randomly in 'pattern length' duration.\n"
     "Downbeats and the first 3 notes are never changed."},
    {"allowedmotion", "Possible Intervals|+1 Scale Step|+2 Scale Steps|+3 Scale Steps|+4 Scale "
                      "Steps|+5 Scale Steps|+6 Scale Steps|+7 Scale Steps| -1 Scale Step| -2 "
                      "Scale Steps| -3 Scale Steps| -4 Scale Steps| -5 Scale Steps| -6 Scale "
                      "Steps| -7 Scale Steps",
     57, 6, 1, 0.0f, 16383.0f, 1927.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify allowed up-motion intervals"},
};
// clang-format on

// The stored state of parameter `index` (seeded when its first word is 0), as a copy.
rnd_context StoredRandom(PhraseController& controller, int32 index)
{
    rnd_context random{};
    if (controller.params.Count() == 0)
        return random;
    // An index past the end falls back to the last parameter.
    PhraseControllerParam& param =
        controller.params.ItemAt(std::min(index, controller.params.Count() - 1));
    // The seed is written into the parameter itself, so later renders find it there and start from
    // the same state.
    if (param.random.s0 == 0)
        SeedRandomContext(&param.random);
    // Callers draw from the copy, which leaves the stored state where it was and makes a repeated
    // render give the same notes.
    return param.random;
}

// An index among n from a draw: n - 1 above 0.999, else trunc(n * x).
int32 IndexFromDraw(int32 n, rnd_context* random)
{
    const float x = RandomFloat(random);
    if (x > 0.999f)
        return n - 1;
    // For n = 5, a draw of 0.5 gives 2. n must be at least 1, since the clamp needs an upper bound
    // that is not below 0.
    return std::clamp(int32(float(n) * x), 0, n - 1);
}

// Gives the full range 0..127 when the parameter is missing. The two ends are not sorted;
// RoundedInRange interpolates correctly either way round.
void StoredRange(const PhraseController& controller, int32 index, int32& low, int32& high)
{
    low = 0;
    high = 127;
    if (index < controller.params.Count()) {
        const PhraseControllerParam& param = controller.params.ItemAt(index);
        low = std::clamp(melody::SaturateToInt(param.value), 0, 127);
        high = std::clamp(melody::SaturateToInt(param.value2), 0, 127);
    }
}

int32 RoundedInRange(int32 low, int32 high, float x)
{
    // Rounds to the nearest value, so the ends get half the share of inner values: for 60..62,
    // draws below 0.25 give 60, those below 0.75 give 61 and the rest 62. The clamp keeps the
    // result within the int8 and uint8 fields it is cast to.
    return std::clamp(int32(std::floor(float(low) + x * float(high - low) + 0.5f)), 0, 127);
}

} // namespace

const OstinatoPattern& GetOstinatoPattern(int32 index)
{
    // An index outside the table selects its first or last pattern.
    return kPatterns[std::clamp(index, 0, kOstinatoPatternCount - 1)];
}

// ---- "Rest" ----

void InitializeRest(PhraseController& controller)
{
    controller.name = "Rest";
    controller.flags = 0x100000;
    controller.apply = GenerateRest;
}

void GenerateRest(PhraseController* controller, const PhraseApplyTarget& target,
                  SongContext* context, uint32 flags)
{
    (void)controller;
    (void)context;
    (void)flags;
    if (target.instance == nullptr)
        return;
    const int32 root = melody::InstanceRootLength(*target.instance);
    // Every negative root length is passed on as -1.
    target.instance->definition.notes.Clear(root >= 0 ? root : -1);
}

// ---- "Random Note Generator" ----

void InitializeRandomNoteGenerator(PhraseController& controller)
{
    controller.name = "Random Note Generator";
    controller.flags = 0x20000;
    melody::AddParams(controller, kRandomNoteRows, int32(std::size(kRandomNoteRows)));
    controller.apply = GenerateRandomNote;
}

void GenerateRandomNote(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 flags)
{
    (void)context;
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    rnd_context random = StoredRandom(*controller, 0);
    const int32 root = melody::InstanceRootLength(*target.instance);
    PhraseNoteList& notes = target.instance->definition.notes;
    notes.Clear(root >= 0 ? root : -1);
    int32 low = 0;
    int32 high = 127;
    int32 quiet = 0;
    int32 loud = 127;
    StoredRange(*controller, 0, low, high);
    StoredRange(*controller, 1, quiet, loud);
    // The pitch is drawn before the velocity; swapping the two would change what a stored state
    // produces.
    const float x1 = RandomFloat(&random);
    const float x2 = RandomFloat(&random);
    PhraseNoteEvent event;
    event.position = 0;
    event.timingOffset = 0;
    event.length = root;
    event.flags = kNoteFixedPitch;
    // For this fixed-pitch note the field holds a value of 0..127, whereas the ostinato stores a
    // chord note number in it.
    event.noteIndex = int8(RoundedInRange(low, high, x1));
    event.velocity = uint8(RoundedInRange(quiet, loud, x2));
    event.velocityFactor = 1.0f;
    notes.AddEvent(event);
}

// ---- "Ostinato Generator" ----

void InitializeOstinatoGenerator(PhraseController& controller)
{
    controller.name = "Ostinato Generator";
    controller.flags = 0x40;
    melody::AddParams(controller, kOstinatoRows, int32(std::size(kOstinatoRows)));
    controller.apply = GenerateOstinato;
}

// Builds a mask of notes to vary and a shuffled list of intervals, then walks the rhythm notes,
// giving each the next pattern step. One set of parameter values, read at the instance's position,
// serves the whole phrase.
void GenerateOstinato(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags)
{
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const OstinatoPattern& pattern = GetOstinatoPattern(melody::ParamInt(*controller, 0, at));
    const int32 repeat = std::max(1, melody::ParamInt(*controller, 1, at));
    // The upper bound keeps `window` within int32: 100000 * 256 is 25600000. A value of 0 turns
    // the restarts off.
    const int32 retrigger = std::clamp(melody::ParamInt(*controller, 2, at), 0, 100000);
    const int32 rootEvery = melody::ParamInt(*controller, 3, at);
    const int32 varied = melody::ParamInt(*controller, 4, at);
    const int32 motion = melody::ParamInt(*controller, 5, at);
    const int16 packed = int16(context != nullptr ? context->signature : 0x0404);
    const Signature signature = Signature::FromPacked(packed);
    // Bar length in ticks: 3/4 gives 3 * 1024 / 4 = 768. An invalid signature falls back to 256,
    // which also keeps the modulus by `bar` below from dividing by zero.
    const int32 bar = signature.IsValid() ? signature.numerator * 1024 / signature.denominator
                                          : 256;

    rnd_context random = StoredRandom(*controller, 1);
    const PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    const int32 rhythmCount = rhythm.events.Count();
    const int32 window = retrigger * kQuarter;

    // 1. The change mask: the first three events and the bar starts never change.
    TArray<uint8> mask;
    // Counts the rhythm events that start within one retrigger window.
    int32 inside = 0;
    for (const PhraseNoteEvent& event : rhythm.events)
        inside += event.position >= 0 && event.position < window ? 1 : 0;
    const int32 offBar = inside - rhythm.CountBarStarts(window, packed);
    // The mask should end up with one entry per event in the window. With 16 events and 2 bar
    // starts, offBar is 14: 12 entries are open to selection, 3 zeros go in front, and the bar
    // start at event 8 adds one more, making 16.
    if (offBar > 3) {
        for (int32 i = 0; i < offBar - 2; i++)
            mask.Add(0);
        mask.SelectRandomSubset(varied, &random);
        for (int32 i = 0; i < 3; i++)
            mask.InsertAt(0, 0);
        // Starts at 3 because the first three entries are already fixed. Going upwards matters:
        // each insertion shifts the later entries, so entry j lines up with event j only once the
        // earlier bar starts are in place.
        for (int32 j = 3; j < inside && j < rhythmCount; j++) {
            if (rhythm.events.ItemAt(j).position % bar == 0)
                mask.InsertAt(0, std::min(j, mask.Count()));
        }
    } else {
        // The walk indexes the mask modulo its count, so it must not be empty; a single 0 means
        // that no note is varied.
        mask.Add(0);
    }

    // 2. The intervals, shuffled.
    TArray<int8> intervals;
    for (int32 bit = 0; bit < 14; bit++) {
        // Bits 0..6 stand for +1..+7 and bits 7..13 for -1..-7. A value of 1927 has bits 0, 1, 2
        // and 7 to 10 set, which gives +1, +2, +3, -1, -2, -3 and -4.
        if ((motion >> bit) & 1)
            intervals.Add(int8(bit < 7 ? bit + 1 : -(bit - 6)));
    }
    // At least one interval is needed, because IndexFromDraw can't choose from none.
    if (intervals.IsEmpty())
        intervals.Add(1);
    const int32 count = intervals.Count();
    // Two intervals are swapped without a draw; longer lists take one draw per entry.
    if (count == 2) {
        std::swap(intervals[0], intervals[1]);
    } else if (count >= 3) {
        for (int32 i = 0; i < count; i++) {
            int32 b = IndexFromDraw(count, &random);
            // A draw that hits the entry itself moves to a neighbour, the previous one at the end
            // of the list, so each pass swaps two different entries.
            if (b == i)
                b = i == count - 1 ? i - 1 : i + 1;
            std::swap(intervals[i], intervals[b]);
        }
    }

    // 3. The walk over the rhythm, restarted every `retrigger` quarters.
    const int32 root = melody::InstanceRootLength(instance);
    PhraseNoteList& notes = instance.definition.notes;
    // Only the output list is cleared; the rhythm being read is a separate list in the same
    // definition.
    notes.Clear(rhythm.length);
    int32 k = 0; // pattern position, from 0 here
    // Notes already played on the current pattern step, compared with `repeat`.
    int32 c = 0;
    int64 offset = 0;
    // Quarter at which the next restart is due; `end` is in ticks, so the comparison scales this
    // by kQuarter.
    int64 boundary = retrigger;
    // Counts the rhythm notes written and runs on across restarts, so the mask and the spacing of
    // the root notes continue instead of beginning again. Added root notes are not counted.
    int32 j = 0;
    int64 end = 0;
    int32 a = 0;
    while (a < rhythmCount && notes.events.Count() < kMaxOstinatoNotes) {
        const PhraseNoteEvent* source = &rhythm.events.ItemAt(a++);
        // Restarts once the last note's end reaches the boundary. With retrigger 8 the first
        // restart comes at 2048 ticks: offset becomes 2048, the boundary moves to 16 quarters, and
        // event 0 is used now with event 1 to follow.
        if (retrigger > 0 && end >= boundary * kQuarter) {
            boundary += retrigger;
            k = 0;
            offset += int64(retrigger) * kQuarter;
            source = &rhythm.events.ItemAt(0);
            a = 1;
        }
        // The copy keeps the rhythm note's length; position, pitch and velocity are replaced
        // below.
        PhraseNoteEvent event = *source;
        event.position = ClampTick(int64(source->position) + offset);
        event.flags = kOstinatoNote;
        event.velocity = kVelocityFull;
        event.semitones = 0;
        event.octave = 0;
        if (event.position >= root)
            break;
        c++;
        event.noteIndex = pattern.chordNotes[k];
        event.scaleSteps = pattern.scaleSteps[k];
        // With repeat 2, the chord notes 0, 1, 2 come out as 0, 0, 1, 1, 2, 2.
        if (c >= repeat) {
            c = 0;
            k = (k + 1) % pattern.length;
        }
        // The interval is added to the pattern's own steps, so -1 varied by -2 becomes -3.
        // Unvaried notes take no draw, which means that a change to the mask also shifts the draws
        // of later notes.
        if (mask[j % mask.Count()] != 0)
            event.scaleSteps = int8(event.scaleSteps + intervals[IndexFromDraw(count, &random)]);
        notes.AddEvent(event);
        // Note 0 gets a root note as well: with rootEvery 8 they fall on notes 0, 8, 16 and so on.
        if (rootEvery > 0 && j % rootEvery == 0) {
            // The bass shares the note's position and length, but clears its steps so that a
            // pattern offset or a variation doesn't move it off the root.
            PhraseNoteEvent bass = event;
            bass.noteIndex = 0;
            bass.scaleSteps = 0;
            bass.octave = -1;
            notes.AddEvent(bass);
        }
        j++;
        // Summed in 64 bits, because a saturated position plus a length could pass the int32
        // range.
        end = int64(event.position) + event.length;
        if (end >= root)
            break;
    }
    // A restart can write a note earlier than the one before it: with retrigger 8, a note at 3000
    // that follows a long gap triggers a restart at 2048.
    notes.SortEvents();
}
