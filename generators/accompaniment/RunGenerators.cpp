// The two run generators. "Dyads Run Generator" walks the scale a degree per rhythm note from
// the degree nearest middle C and doubles each note at a diatonic interval (and again in
// lower octaves for more polyphony). "Piano Run Generator" plays cells of chord notes
// (straddles, breakups, waterfalls) that climb or fall an octave each time they repeat, for
// a number of rhythm notes up and down.
//
// The degree of a dyad run is an int8 in the note's pitch form. A run longer than the byte
// can count is carried into the octave shift by whole scale octaves instead of wrapping.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <cstring>

#include "generators/accompaniment/AccompanimentPrivate.h"
#include "phrase/SongContext.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kDyadsParams[] = {
    {"direction", "Motion|Upwards|Downwards", 57, 15, 0, 1, 1, 1, "", "", "",
     "Specify motion direction."},
    {"interval", "Interval|Third|Fourth|Fifth|Sixth|Seventh|Octave", 57, 15, 0, 5, 0, 1, "", "",
     "", "Specify interval."},
    {"poly", "Polyphony", 1, 0, 2, 12, 2, 0x4000001, "%.0f", "2", "12", "Specify polyphony."},
};

const ParamRow kPianoRunParams[] = {
    {"tech", "Technique|Straddle|Straddle Without Middle Note|2-1 Breakup|3-1 Breakup|Waterfall|"
     "Waterfall Using Inversions", 57, 16, 0, 5, 5, 1, "", "", "", "Specify technique to use."},
    {"direction", "Motion|Upwards|Downwards|Up-Down|Down-Up|Up-Down-Up-Down...|"
     "Down-Up-Down-Up...", 57, 15, 0, 3, 2, 1, "", "", "", "Specify motion direction."},
    {"upmotion", "Up Motion Range", 1, 0, 1, 40, 19, 0x4000001, "%.0f", "1", "40",
     "Specify the number of events when moving up."},
    {"dnmotion", "Down Motion Range", 1, 0, 1, 40, 22, 0x4000001, "%.0f", "1", "40",
     "Specify the number of events when moving down."},
};

// The cells, written as events of chord-note indexes joined by "&", each with an optional
// octave offset "(+1)" or "(-1)" within the cell. Rows: technique, up then down; the two
// waterfalls have a three-note and a four-note form.
const char* const kStraddleCells[4][2] = {
    {"0&2, 1, 1&3, 2, 2&1(+1), 3", "0&2, 1, 1&2(-1), 3(-1), 3(-1)&1(-1), 2(-1)"},
    {"0&2, 1&3, 2&1(+1)", "0&2, 1&2(-1), 3(-1)&1(-1)"},
    {"1&2, 0, 2&3, 1, 0(+1)&1(+1), 2", "1&2, 0, 0&1, 2(-1), 2(-1)&3(-1), 1(-1)"},
    {"1&2&3, 0, 2&3&1(+1), 1, 0(+1)&1(+1)&2(+1), 2",
     "1&2&3, 0, 0&1&2, 2(-1), 2(-1)&3(-1)&1, 1(-1)"},
};
const char* const kWaterfallCells[2][2][2] = { // [inversions][size 3, 4][up, down]
    {{"0, 1, 2", "2, 1, 0"}, {"0, 1, 2, 3", "3, 2, 1, 0"}},
    {{"0, 1, 2, 1, 2, 0(+1), 2, 0(+1), 1(+1)", "2, 1, 0, 1, 0, 2(-1), 0, 2(-1), 1(-1)"},
     {"0, 1, 2, 3, 1, 2, 3, 0(+1), 2, 3, 0(+1), 1(+1), 3, 0(+1), 1(+1), 2(+1)",
      "3, 2, 1, 0, 2, 1, 0, 3(-1), 1, 0, 3(-1), 2(-1), 0, 3(-1), 2(-1), 1(-1)"}},
};
// clang-format on

struct CellNote {
    int8 index;
    int8 octave;
};
struct CellEvent {
    int32 count = 0;
    CellNote notes[3] = {};
};
struct Cell {
    CellEvent events[16];
    int32 count = 0;
    int32 step = 1; // octave step of each repeat
};

void ParseCell(const char* text, int32 step, Cell& cell)
{
    cell = Cell();
    cell.step = step;
    CellEvent event;
    for (const char* p = text;; p++) {
        if (*p >= '0' && *p <= '9' && event.count < 3) {
            CellNote note = {int8(*p - '0'), 0};
            if (std::strncmp(p + 1, "(+1)", 4) == 0)
                note.octave = 1;
            else if (std::strncmp(p + 1, "(-1)", 4) == 0)
                note.octave = -1;
            event.notes[event.count++] = note;
        } else if ((*p == ',' || *p == '\0') && event.count > 0 && cell.count < 16) {
            cell.events[cell.count++] = event;
            event = CellEvent();
        }
        if (*p == '\0')
            break;
    }
}

void CellFor(int32 technique, bool up, int32 chordSize, Cell& cell)
{
    if (technique < 0 || technique > 5)
        technique = 0;
    const int32 way = up ? 0 : 1;
    const char* text = technique < 4 ? kStraddleCells[technique][way]
                                     : kWaterfallCells[technique - 4][chordSize >= 4 ? 1 : 0][way];
    ParseCell(text, up ? 1 : -1, cell);
}

// A degree and octave shift as the note's int8 fields: a degree beyond the byte moves by
// whole scale octaves of `degrees` into the octave shift.
void CarryDegree(int64 degree, int64 octave, int32 degrees, PhraseNoteEvent& note)
{
    if (degrees > 0 && (degree > 127 || degree < -128)) {
        int64 wrapped = degree % degrees;
        if (wrapped < 0)
            wrapped += degrees;
        octave += (degree - wrapped) / degrees;
        degree = wrapped;
    }
    note.noteIndex = SaturateInt8(int32(std::clamp<int64>(degree, -128, 127)));
    note.octave = SaturateInt8(int32(std::clamp<int64>(octave, -128, 127)));
}

} // namespace

void InitializeDyadsRunGenerator(PhraseController& controller)
{
    controller.name = "Dyads Run Generator";
    controller.flags = 0xC0;
    AddParams(controller, kDyadsParams, 3);
    controller.apply = GenerateDyadsRun;
}

void GenerateDyadsRun(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const bool up = ParamInt(*controller, 0, at) == 0;
    const int32 interval = ParamInt(*controller, 1, at);
    const int32 poly = ParamInt(*controller, 2, at);
    LocalRandom(*controller, 1); // seeded for the controller's sake; nothing is drawn

    PhraseNoteList& notes = instance.definition.notes;
    notes = instance.definition.rhythmNotes;
    notes.ConvertToRhythm();
    const int32 count = notes.events.Count();
    if (count == 0)
        return;

    const Scale* scale = context != nullptr ? context->GetScaleAt(at) : nullptr;
    int8 offset = 0;
    int8 octave = 0;
    int32 start = scale != nullptr ? scale->FindNearestDegree(60, offset, octave) : 0;
    if (start < 0) {
        start = 0;
        octave = 0;
    }
    const int32 degrees = scale != nullptr && scale->noteCount > 0 ? scale->noteCount : 7;
    const int64 steps = int64(interval) + 2;
    int64 degree = start;
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent& note = notes.events[i];
        note.flags = 0x12;
        note.scaleSteps = 0;
        note.semitones = 0;
        CarryDegree(degree, octave, degrees, note);
        const int64 base = degree;
        degree += up ? 1 : -1;
        // The added voices of this note: the interval above, then the pair again in each
        // lower octave (odd voices the interval, even ones the note's own degree).
        for (int32 voice = 2; voice <= poly && voice <= 12; voice++) {
            PhraseNoteEvent copy(notes.events[i]);
            const int64 voiceDegree = (voice == 2 || voice % 2 == 1) ? base + steps : base;
            const int64 voiceOctave = voice == 2 ? octave : -int64((voice - 1) / 2);
            CarryDegree(voiceDegree, voiceOctave, degrees, copy);
            notes.events.Add(std::move(copy));
        }
    }
    notes.SortEvents();
}

void InitializePianoRunGenerator(PhraseController& controller)
{
    controller.name = "Piano Run Generator";
    controller.flags = 0xC0;
    AddParams(controller, kPianoRunParams, 4);
    controller.apply = GeneratePianoRun;
}

void GeneratePianoRun(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 technique = ParamInt(*controller, 0, at);
    const int32 direction = ParamInt(*controller, 1, at);
    const int32 upRange = ParamInt(*controller, 2, at);
    const int32 downRange = ParamInt(*controller, 3, at);
    LocalRandom(*controller, 1); // seeded for the controller's sake; nothing is drawn
    const int32 length = InstanceLength(instance);

    int32 chordSize = 3;
    if (context != nullptr) {
        if (const BasicChord* chord = context->GetChordAt(at))
            chordSize = std::clamp(chord->fResolvedCount, 3, 4);
    }
    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);
    const TArray<PhraseNoteEvent>& rhythm = instance.definition.rhythmNotes.events;

    bool up = direction == 0 || direction == 2 || direction == 4;
    Cell cell;
    CellFor(technique, up, chordSize, cell);
    int32 base = 0;
    int32 counter = 0;
    int32 next = 0;
    for (int32 r = 0; r < rhythm.Count() && cell.count > 0;) {
        if (next >= cell.count) {
            base += cell.step;
            next = 0;
        }
        const CellEvent& event = cell.events[next++];
        for (int32 i = 0; i < event.count; i++) {
            PhraseNoteEvent note(rhythm[r]);
            note.flags = 0x841;
            note.noteIndex = event.notes[i].index;
            note.scaleSteps = 0;
            note.semitones = 0;
            note.octave = SaturateInt8(base + event.notes[i].octave);
            note.velocity = kVelocityFull;
            notes.events.Add(std::move(note));
        }
        r++;
        counter++;
        if (direction == 0 || direction == 1) {
            if (counter == (direction == 0 ? upRange : downRange))
                break;
        } else if (direction >= 2 && direction <= 5) {
            if (up && counter == upRange) {
                if (direction == 3)
                    break;
                up = false;
            } else if (!up && counter == downRange) {
                if (direction == 2)
                    break;
                up = true;
            } else {
                continue;
            }
            CellFor(technique, up, chordSize, cell);
            counter = 0;
            next = 0;
        }
    }
    notes.SortEvents();
}
