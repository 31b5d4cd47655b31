// The "Strings Staccato Generator": up to sixteen voices, each repeating a short rhythmic
// cell of its own on one chord note, from an octave above the chord down through the lower
// octaves. The one generator here without rhythm input: the cells come from a table, chosen
// at random per voice within a density class.
//
// "poly" and "density" index fixed tables (16 voices, 6 density lists); values stored out of
// their ranges are clamped into them.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kStaccatoParams[] = {
    {"poly", "Polyphony", 1, 0, 3, 12, 9, 0x4000001, "%.0f", "3", "12", "Specify polyphony."},
    {"density", "Density|Low|Low+Medium|Low+Medium+High|Medium|Medium+High|High", 57, 3, 0, 5, 2,
     1, "", "", "",
     "Specify note density:\nLow: cells with fewer than 4 events per 4 beats\nMedium: cells "
     "with exactly 4 events per 4 beats\nHigh: cells with more than 4 events per 4 beats"},
};

// Both fields are in ticks, and the offset counts from the start of the cell, so a first offset
// above 0 makes the cell open with a rest.
struct CellEvent {
    int16 offset;
    int16 length;
};
struct StaccatoCell {
    int32 length;
    // Must lie between 1 and 8: the generator reads the first event without a check and wraps at
    // this count, so unused slots are never played.
    int32 count;
    CellEvent events[8];
};

// Offsets ascend within a row and stay below its length, which keeps each voice's position growing
// and lets the generator's loop end. Every note also ends before the next one of its cell starts.
const StaccatoCell kCells[24] = {
    {1024, 4, {{0, 200}, {256, 200}, {512, 200}, {768, 200}}},
    {1024, 2, {{0, 200}, {512, 200}}},
    {1024, 2, {{256, 200}, {768, 200}}},
    {1024, 4, {{0, 150}, {192, 50}, {512, 150}, {704, 50}}},
    {1024, 6, {{0, 100}, {256, 100}, {384, 100}, {512, 100}, {768, 100}, {896, 100}}},
    {1024, 8, {{0, 100}, {128, 50}, {256, 100}, {384, 100}, {512, 100}, {640, 50}, {768, 100},
               {896, 100}}},
    {1024, 4, {{0, 100}, {384, 100}, {512, 100}, {896, 100}}},
    {1024, 6, {{0, 100}, {128, 200}, {384, 100}, {512, 100}, {640, 200}, {896, 100}}},
    {1024, 4, {{128, 200}, {384, 100}, {640, 200}, {896, 100}}},
    {1024, 4, {{0, 200}, {256, 100}, {512, 200}, {768, 100}}},
    {1024, 2, {{384, 100}, {896, 100}}},
    {1024, 8, {{0, 100}, {128, 100}, {256, 100}, {384, 100}, {512, 100}, {640, 100}, {768, 100},
               {896, 100}}},
    {1024, 4, {{0, 200}, {384, 100}, {512, 200}, {896, 100}}},
    {1024, 4, {{0, 100}, {128, 200}, {512, 100}, {640, 200}}},
    {1024, 4, {{256, 50}, {384, 50}, {768, 50}, {896, 50}}},
    {1024, 2, {{0, 320}, {512, 320}}},
    {1024, 4, {{0, 100}, {128, 320}, {512, 100}, {640, 320}}},
    {1024, 2, {{128, 50}, {640, 50}}},
    {1024, 8, {{0, 100}, {128, 50}, {192, 50}, {384, 100}, {512, 100}, {640, 50}, {704, 50},
               {896, 100}}},
    {1024, 8, {{0, 100}, {192, 50}, {256, 100}, {384, 100}, {512, 100}, {704, 50}, {768, 100},
               {896, 100}}},
    {1024, 2, {{256, 100}, {768, 100}}},
    {512, 4, {{128, 50}, {320, 30}, {384, 30}, {480, 30}}},
    {512, 4, {{0, 100}, {192, 50}, {256, 30}, {448, 30}}},
    {512, 5, {{0, 200}, {256, 30}, {288, 30}, {352, 30}, {416, 30}}},
};

const int8 kLow[] = {1, 2, 15, 17, 20};
const int8 kLowMedium[] = {1, 2, 15, 17, 20, 0, 3, 6, 8, 9, 10, 12, 13, 14, 16};
const int8 kAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                     21, 22, 23};
const int8 kMedium[] = {0, 3, 6, 8, 9, 10, 12, 13, 14, 16};
const int8 kMediumHigh[] = {0, 3, 6, 8, 9, 10, 12, 13, 14, 16, 4, 5, 7, 11, 18, 19, 21, 22, 23};
// Rows 21 to 23 are only 512 ticks long, so they play twice in four beats: their 4 or 5 events
// count as 8 or 10.
const int8 kHigh[] = {4, 5, 7, 11, 18, 19, 21, 22, 23};

struct DensityList {
    const int8* cells;
    int32 count;
};
// The order follows the choices of the "density" parameter, and each count must equal its list's
// size because the random draw is scaled by it.
const DensityList kDensities[6] = {
    {kLow, 5}, {kLowMedium, 15}, {kAll, 24}, {kMedium, 10}, {kMediumHigh, 19}, {kHigh, 9},
};

const int8 kVoiceNotes[16] = {0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0};
const int8 kVoiceOctaves[16] = {1, 0, 0, 0, -1, -1, -1, -2, -2, -2, -3, -3, -3, -4, -4, -4};
// One column for each of the six voices whose note is 0 (voices 0, 3, 6, 9, 12 and 15), not one
// per voice.
const bool kRootSwitches[2][6] = {
    {false, true, false, true, false, true}, // form A
    {false, true, true, false, true, false}, // form B
};
// clang-format on

constexpr int32 kVoiceCount = 16;
constexpr uint8 kStaccatoVelocity = 95;

} // namespace

// The order of the parameter rows matters: the generator reads polyphony as parameter 0 and
// density as parameter 1.
void InitializeStringsStaccatoGenerator(PhraseController& controller)
{
    controller.name = "Strings Staccato Generator";
    controller.flags = 0x20000;
    AddParams(controller, kStaccatoParams, 2);
    controller.apply = GenerateStringsStaccato;
}

void GenerateStringsStaccato(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext*, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 voices = std::clamp(ParamInt(*controller, 0, at), 0, kVoiceCount);
    const DensityList& density = kDensities[std::clamp(ParamInt(*controller, 1, at), 0, 5)];
    rnd_context random = LocalRandom(*controller, 0);
    const int32 length = InstanceLength(instance);
    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);

    const bool* switches = kRootSwitches[RandomFloat(&random) < 0.5f ? 1 : 0];
    int32 cells[kVoiceCount];
    // Cells are drawn for all sixteen voices, even those that stay silent, so from the same random
    // state a change of polyphony leaves the other voices' cells as they were.
    for (int32& cell : cells)
        cell = density.cells[DrawIndex(density.count, RandomFloat(&random))];

    int32 rootVoice = 0;
    for (int32 v = 0; v < voices; v++) {
        int32 note = kVoiceNotes[v];
        int32 octave = kVoiceOctaves[v];
        // The counter advances only when the note is 0, as the test stops early otherwise. In form
        // A, voice 3 is the second such voice, reads true and becomes note 3 in octave -1 instead
        // of note 0 in octave 0.
        if (note == 0 && switches[std::min(rootVoice++, 5)]) {
            note = 3;
            octave -= 1;
        }
        const StaccatoCell& cell = kCells[cells[v]];
        int32 k = 0;
        int64 base = 0;
        // With cell 2 and a length of 2048, notes start at 256, 768, 1280 and 1792; the next would
        // be 2304, which ends the voice. Only starts are tested, so a last note may ring past the
        // end. The 64-bit position cannot overflow near the largest length.
        for (int64 p = cell.events[0].offset; p < length;) {
            notes.events.Add(
                MakeNote(int32(p), cell.events[k].length, 0x201, note, octave, kStaccatoVelocity));
            if (++k == cell.count) {
                k = 0;
                base += cell.length;
            }
            p = base + cell.events[k].offset;
        }
    }
    // Voices are appended one after another, so a second voice usually starts before the first
    // one's last note. The scan stops at the first step back, and a list already in order, such as
    // a single voice, skips the sort.
    bool ordered = true;
    for (int32 i = 1; i < notes.events.Count() && ordered; i++)
        ordered = notes.events[i].position >= notes.events[i - 1].position;
    if (!ordered)
        notes.SortEvents();
}
