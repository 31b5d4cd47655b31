// The "Arpeggiator": the selected notes one at a time on the rhythm, in a shape order over a
// key range (a range wider than the selection climbs into higher octaves), with optional
// restarts every few quarter notes and an optional fill that sustains each pitch until its
// next attack.
//
// The shape order is a table of at most 1024 indexes; Random Neighbor fills 1023 and every
// other shape fewer than 4 x 16.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <vector>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kArpeggiatorParams[] = {
    {"notesel", "Notes to use:", 57, 32, 0, 15, 0, 1, "#1,#2,#3,#4,#5,#6,#7", "", "",
     "Set which notes the phrase generator uses.\nBy default the [b]Arpeggiator[/b] uses chord "
     "notes,\nbut any notes can be used"},
    {"shape", "Shape|Up|Down|Up-Down|Up&Down|Down-Up|Down&Up|Converge|Diverge|Con&Diverge|"
     "Pinky Up|Pinky Up-Down|Thumb Up|Thumb Up-Down|Random|Random Neighbor", 57, 16, 0, 14, 0, 1,
     "", "", "",
     "Specify ARP shape. 'Up&Down' and 'Down&Up' shapes repeat the top and bottom note."},
    {"keyrange", "Key Range", 1, 0, 1, 16, 3, 0x4000001, "%.0f", "1", "16",
     "Specify the number of chord notes to use."},
    {"retrigger", "Retrigger", 1, 0, 0, 32, 4, 0x4000001, "%.0f", "OFF", "32",
     "Specify if/when the pattern is restarted in quarter note offset.\n0 means the pattern is "
     "continuous, and never restarts."},
    {"fill", "Fill Between Notes", 57, 2, 0, 1, 0, 1, "%.0f", "", "", ""},
    {"fillvelo", "Velocity For Filled Notes", 1, 0, 0, 127, 100, 0x4000001, "%.0f", "0", "127",
     "Specify the 'Note On' velocity used when the previous option is enabled. When 0, the "
     "default velocity is used."},
};
// clang-format on

constexpr int32 kMaxShapeEntries = 1024;

// Both ends are included, and nothing is added when `to` lies below `from`. The narrowing to int8
// holds because BuildArpeggioShape limits the range to 127.
void AddAscending(TArray<int8>& order, int32 from, int32 to)
{
    for (int32 i = from; i <= to; i++)
        order.Add(int8(i));
}

void AddDescending(TArray<int8>& order, int32 from, int32 to)
{
    for (int32 i = from; i >= to; i--)
        order.Add(int8(i));
}

// Takes indexes from both ends inward: k = 5 gives 0 4 1 3 2.
void AddConverge(TArray<int8>& order, int32 k)
{
    for (int32 low = 0, high = k - 1; low <= high; low++, high--) {
        order.Add(int8(low));
        // For an odd k both ends meet in the middle, which would otherwise be added twice.
        if (high != low)
            order.Add(int8(high));
    }
}

// What makes two notes the same pitch for the fill step. Position, length and velocity are left
// out, so repeated attacks of one pitch compare equal.
struct PitchForm {
    uint32 flags;
    int8 noteIndex;
    int8 octave;
    int8 scaleSteps;
    int8 semitones;
    bool operator==(const PitchForm&) const = default;
};

PitchForm FormOf(const PhraseNoteEvent& note)
{
    // The order must follow the fields of PitchForm; four of them are int8, so a swap would
    // compile unnoticed.
    return {note.flags, note.noteIndex, note.octave, note.scaleSteps, note.semitones};
}

} // namespace

// Fills `order` with indexes 0..k-1 and leaves it with at least one entry. Shapes that turn around
// store one direction only; `bounce` and `repeatEnds` tell GenerateArpeggiator how to walk back.
void BuildArpeggioShape(int32 shape, int32 k, rnd_context* state, ArpeggioShape& out)
{
    k = std::clamp(k, 1, 127);
    out.order.MakeEmpty();
    out.bounce = false;
    out.repeatEnds = false;
    TArray<int8>& order = out.order;
    // A single key must leave here: the pinky and thumb loops would add nothing for k = 1, and the
    // neighbor walk would step to index 1.
    if (k == 1 || shape == 0) {
        AddAscending(order, 0, k - 1);
        return;
    }
    switch (shape) {
    case 1:
        AddDescending(order, k - 1, 0);
        break;
    case 2:
    case 3:
        // For k = 4, shape 2 plays 0 1 2 3 2 1 0 1, while shape 3 repeats the ends: 0 1 2 3 3 2 1
        // 0 0.
        AddAscending(order, 0, k - 1);
        out.bounce = true;
        out.repeatEnds = shape == 3;
        break;
    case 4:
    case 5:
        AddDescending(order, k - 1, 0);
        out.bounce = true;
        out.repeatEnds = shape == 5;
        break;
    case 6:
        AddConverge(order, k);
        break;
    case 7: {
        AddConverge(order, k);
        // The converging order read backwards, from the middle outward: k = 5 gives 2 3 1 4 0.
        std::reverse(order.begin(), order.end());
        break;
    }
    case 8: {
        int32 low = 0;
        int32 high = k - 1;
        // The low index climbs through the whole range while the high one falls, and an index
        // equal to the last entry is skipped. For k = 4 this gives 0 3 1 2 1 3; the break leaves
        // out a closing 0, since the repeat starts with it.
        while (high >= 0) {
            if (order.IsEmpty() || order[order.Count() - 1] != low)
                order.Add(int8(low));
            if (++low > k - 1)
                break;
            if (order.IsEmpty() || order[order.Count() - 1] != high)
                order.Add(int8(high));
            high--;
        }
        break;
    }
    case 9:
    case 10:
        // The top index follows each lower one: k = 4 gives 0 3 1 3 2 3.
        for (int32 i = 0; i <= k - 2; i++) {
            order.Add(int8(i));
            order.Add(int8(k - 1));
        }
        if (shape == 10) {
            for (int32 i = k - 2; i >= 1; i--) {
                order.Add(int8(i));
                order.Add(int8(k - 1));
            }
        }
        break;
    case 11:
    case 12:
        // Index 0 comes before each higher one: k = 4 gives 0 1 0 2 0 3, and shape 12 goes on with
        // 0 2 0 1.
        for (int32 i = 1; i <= k - 1; i++) {
            order.Add(0);
            order.Add(int8(i));
        }
        if (shape == 12) {
            for (int32 i = k - 2; i >= 1; i--) {
                order.Add(0);
                order.Add(int8(i));
            }
        }
        break;
    case 13:
        AddAscending(order, 0, k - 1);
        // Entries only trade places, so each index still occurs exactly once. The second draw is
        // taken only when the first one calls for a swap.
        for (int32 i = 0; i <= k - 2; i++) {
            if (RandomDraw(state) >= 0.5f) {
                const float r2 = RandomDraw(state);
                const int32 j = std::clamp(int32(r2 * float(k - i - 2) + float(i + 1)), 0, k - 1);
                std::swap(order[i], order[j]);
            }
        }
        break;
    case 14: {
        int32 e = DrawIndex(k, RandomDraw(state));
        order.Add(int8(e));
        // A walk in steps of one that turns back at either end without using a draw. The whole
        // path is laid out in advance, so a retrigger replays it from its start.
        for (int32 i = 1; i < kMaxShapeEntries - 1; i++) {
            if (e == 0)
                e = 1;
            else if (e == k - 1)
                e = std::max(k - 2, 0);
            else
                e = RandomDraw(state) >= 0.5f ? e + 1 : e - 1;
            order.Add(int8(e));
        }
        break;
    }
    default:
        // A shape number outside the list plays upward.
        AddAscending(order, 0, k - 1);
        break;
    }
}

void InitializeArpeggiator(PhraseController& controller)
{
    controller.name = "Arpeggiator";
    controller.flags = 0x40;
    // The count must equal the rows of the table, and GenerateArpeggiator reads them as parameters
    // 0 to 5 in that order.
    AddParams(controller, kArpeggiatorParams, 6);
    controller.apply = GenerateArpeggiator;
}

// Builds the shape order, then writes one note per rhythm event by stepping `p` through that
// order, and last, if asked, fills the gaps of each pitch. The instance's previous notes are
// discarded.
void GenerateArpeggiator(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext*, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // All parameters are read once, at the instance's start, so a change further along does not
    // affect this pass.
    const int32 at = instance.position;
    const int32 shapeIndex = ParamInt(*controller, 1, at);
    const int32 keyRange = std::max(ParamInt(*controller, 2, at), 1);
    const int32 retrigger = ParamInt(*controller, 3, at);
    const bool fill = ParamInt(*controller, 4, at) != 0;
    const int32 fillVelocity = ParamInt(*controller, 5, at);
    rnd_context random = LocalRandom(*controller, 1);
    ArpeggioShape shape;
    BuildArpeggioShape(shapeIndex, keyRange, &random, shape);
    const int32 n = shape.order.Count();

    // Read before the note list is emptied, because the length may have to come from the
    // definition.
    const int32 length = InstanceLength(instance);
    TArray<PhraseNoteEvent> selection;
    ParseSelection(*controller, 0, selection);
    const int32 d = selection.Count();
    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);

    int32 p = 0;
    int32 direction = 1;
    int64 restart = retrigger;
    for (const PhraseNoteEvent& beat : instance.definition.rhythmNotes.events) {
        // Positions are compared in quarter notes of 256 ticks: a retrigger of 4 restarts the
        // shape at the first beat at or after tick 1024. The product is 64-bit so that it cannot
        // overflow.
        if (retrigger > 0 && int64(beat.position) >= restart * 256) {
            p = 0;
            direction = 1;
            restart += retrigger;
        }
        // The copy keeps the beat's position, length and velocity; only the pitch is replaced
        // below.
        PhraseNoteEvent note(beat);
        const int32 x = shape.order[std::clamp(p, 0, n - 1)];
        const PhraseNoteEvent& element = selection[x % d];
        TakePitchForm(note, element, kGeneratedMark);
        // Must follow TakePitchForm, which sets the plain octave. With three selected notes, index
        // 4 is the second note one octave up.
        note.octave = SaturateInt8(element.octave + x / d);
        notes.events.Add(std::move(note));

        p += direction;
        if (direction > 0 && p >= n) {
            if (shape.bounce) {
                direction = -1;
                // With a single entry n - 2 would be -1, hence the floor of 0.
                p = std::max(shape.repeatEnds ? n - 1 : n - 2, 0);
            } else {
                p = 0;
            }
        } else if (direction < 0 && p < 0) {
            p = std::min(shape.repeatEnds ? 0 : 1, n - 1);
            direction = 1;
        }
    }
    if (!fill)
        return;

    // The distinct pitches are gathered before any filler exists; fillers copy one of these forms,
    // so the list stays complete.
    std::vector<PitchForm> forms;
    for (const PhraseNoteEvent& note : notes.events) {
        const PitchForm form = FormOf(note);
        if (std::find(forms.begin(), forms.end(), form) == forms.end())
            forms.push_back(form);
    }
    // `cursor` is where the pitch last stopped sounding, from 0 on. A pitch held for ticks 0 to 64
    // and struck again at 512 gets a filler at 64 with length 448.
    for (const PitchForm& form : forms) {
        int64 cursor = 0;
        int32 lastMet = -1;
        // Fill notes appended while walking are walked too; they start at the cursor, so the
        // walk stops at them.
        for (int32 i = 0; i < notes.events.Count(); i++) {
            if (!(FormOf(notes.events[i]) == form))
                continue;
            const int32 position = notes.events[i].position;
            if (position < cursor)
                break;
            // Set after the break, so it stays on a note from the rhythm and not on a filler.
            lastMet = i;
            if (position > cursor) {
                // The event is copied before the Add, which may move the array; the cursor line
                // below indexes the list again for the same reason.
                PhraseNoteEvent filler(notes.events[i]);
                filler.position = int32(cursor);
                filler.length = ClampTick(int64(position) - cursor);
                // At 0 the filler keeps the velocity of the note it was copied from, here the
                // attack that follows the gap.
                if (fillVelocity > 0)
                    filler.velocity = uint8(std::min(fillVelocity, 255));
                notes.events.Add(std::move(filler));
            }
            cursor = int64(notes.events[i].position) + notes.events[i].length;
        }
        // After the last attack the pitch is held to the end of the list.
        if (lastMet >= 0 && cursor < notes.length) {
            PhraseNoteEvent filler(notes.events[lastMet]);
            filler.position = int32(cursor);
            filler.length = ClampTick(int64(notes.length) - cursor);
            if (fillVelocity > 0)
                filler.velocity = uint8(std::min(fillVelocity, 255));
            notes.events.Add(std::move(filler));
        }
    }
    // Fillers were appended behind the rhythm's notes, so the list has to be put back in order.
    notes.SortEvents();
}
