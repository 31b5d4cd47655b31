// The "Modern Chord Pattern Generator": long rhythm notes become chords of the chosen chord
// notes (all at once or one at random), short ones bass notes, and chord and bass notes can
// be stretched to the next chord or bass.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <vector>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kModernParams[] = {
    {"chordplacement", "Chord Placement|None|Auto|All", 57, 15, 0, 2, 1, 1, "", "", "",
     "Select which events represent chord notes."},
    {"chordnote", "Chord Notes|Root|3rd|5th|7th|9th|Root -1 Octave|3rd -1 Octave|5th -1 Octave|"
     "7th -1 Octave|9th -1 Octave", 57, 17, 0, 1023, 7, 1, "", "", "",
     "Select the usable chord notes. You can select multiple values."},
    {"chordpolyphony", "Chord Polyphony|Full Polyphony|One Chord Note At A Time", 57, 15, 0, 3, 0,
     1, "", "", "", "Chord notes usage: polyphonic or monophonic."},
    {"chordnotelen", "Chord Note Length|As In Rhythm|Until Next Chord|Until Next Chord-16th Note|"
     "16th Note", 57, 15, 0, 3, 2, 1, "", "", "", "Chord notes length option"},
    {"bassplacement", "Bass Placement|None|Auto|All", 57, 15, 0, 2, 1, 1, "", "", "",
     "Select which events represent bass notes."},
    {"bassnote", "Bass Note|Random|Chord Root|3rd|5th", 57, 15, 0, 3, 0, 1, "", "", "",
     "Select the bass note. You can specify octave offset below."},
    {"bassoctave", "Bass Note Octave|-1|-2|-3", 57, 17, 0, 15, 1, 1, "", "", "",
     "Select the bass note octave offset. You can select multiple values."},
    {"bassnotelen", "Bass Note Length|As In Rhythm|Until Next Bass|Until Next Bass-16th Note|"
     "16th Note", 57, 15, 0, 3, 3, 1, "", "", "", "Chord notes length option"},
};
// clang-format on

constexpr uint32 kChordNoteFlags = 0x901;
constexpr uint32 kBassNoteFlags = 0x801;
// Twice the 64 ticks that the length options call a 16th note, so an eighth. A note of exactly
// this length counts as long: the tests below pair >= with <, so in Auto no note falls into both
// groups or neither.
constexpr int32 kLongNote = 128;

// Timing, length and velocity come from the rhythm note, while flags and pitch are the caller's.
// Fields not set here keep the defaults of a new event, so pitch details of the rhythm note do not
// leak in.
PhraseNoteEvent FromBeat(const PhraseNoteEvent& beat, uint32 flags, int32 index, int32 octave)
{
    PhraseNoteEvent note;
    note.position = beat.position;
    note.timingOffset = beat.timingOffset;
    note.length = beat.length;
    note.velocity = beat.velocity;
    note.flags = flags;
    note.noteIndex = SaturateInt8(index);
    note.octave = SaturateInt8(octave);
    return note;
}

int32 Stretched(int64 from, int64 to, bool less16th)
{
    int64 length = to - from;
    // The shortened form leaves a 64-tick gap but never goes below 64: a distance of 256 gives
    // 192, while 100 gives 64 rather than 36. At distances under 64 the note therefore overlaps
    // the next one.
    if (less16th)
        length = std::max<int64>(length - 64, 64);
    return ClampTick(length);
}

} // namespace

void InitializeModernChordPatternGenerator(PhraseController& controller)
{
    controller.name = "Modern Chord Pattern Generator";
    controller.flags = 0x20000;
    // The count must match the rows of the table, and the row order is a contract: the generator
    // reads its values by index, not by name.
    AddParams(controller, kModernParams, 8);
    controller.apply = GenerateModernChordPattern;
}

void GenerateModernChordPattern(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext*, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 length = InstanceLength(instance);
    int32 v[8];
    for (int32 i = 0; i < 8; i++)
        v[i] = ParamInt(*controller, i, at);
    const int32 chordPlacement = v[0];
    // Ten choices, one bit each: bits 0 to 4 are root to 9th, bits 5 to 9 the same notes an octave
    // lower.
    const uint32 chordBits = uint32(v[1]) & 0x3FF;
    const int32 polyphony = v[2];
    const int32 chordLengthMode = v[3];
    const int32 bassPlacement = v[4];
    const int32 bassNote = v[5];
    const uint32 bassOctaves = uint32(v[6]);
    const int32 bassLengthMode = v[7];

    rnd_context random = LocalRandom(*controller, 0);
    // Drawn once before the loop, so a random bass stays on one chord note for the whole phrase.
    // The draw also comes before the chord draws from the same generator, so moving it would
    // change which chord notes are picked.
    int32 randomBass = 0;
    if (bassNote == 0)
        randomBass = DrawIndex(3, RandomFloat(&random));

    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);
    const TArray<PhraseNoteEvent>& rhythm = instance.definition.rhythmNotes.events;
    // Positions in the output list of chord notes still waiting for their end. Indexes are kept
    // instead of pointers because the list grows while they wait.
    std::vector<int32> pending;
    int32 lastBass = -1;
    int32 chordBitCount = 0;
    for (int32 bit = 0; bit < 10; bit++)
        chordBitCount += (chordBits >> bit) & 1;

    for (int32 i = 0; i < rhythm.Count(); i++) {
        const PhraseNoteEvent& beat = rhythm[i];
        const int32 len = beat.length;
        const bool chordEvent = chordPlacement == 2 || (chordPlacement == 1 && len >= kLongNote);
        // With a single rhythm note this is that note itself, so one long note alone passes the
        // test below and becomes bass.
        const PhraseNoteEvent& second = rhythm[rhythm.Count() > 1 ? 1 : 0];
        // When both placements are Auto and the phrase opens with two long notes, the first is
        // played as bass instead of a chord. Lengths 256, 256, 256 give bass, chord, chord;
        // without this the phrase would have no bass at all.
        const bool divertToBass = chordEvent && i == 0 && chordPlacement == 1 &&
                                  bassPlacement == 1 && len >= kLongNote &&
                                  second.length >= kLongNote;
        if (chordEvent && !divertToBass) {
            // Runs before the new chord is written, so only earlier notes are stretched to this
            // beat. It relies on the rhythm being in position order, as the distance would
            // otherwise be negative.
            if (chordLengthMode == 1 || chordLengthMode == 2) {
                for (const int32 index : pending) {
                    PhraseNoteEvent& note = notes.events[index];
                    note.length = Stretched(note.position, beat.position, chordLengthMode == 2);
                }
                pending.clear();
            }
            auto writeChordNote = [&](int32 bit) {
                // Splits the bit into chord note and octave: bit 7 gives index 2 at octave -1, the
                // 5th an octave down.
                PhraseNoteEvent note = FromBeat(beat, kChordNoteFlags, bit % 5, bit < 5 ? 0 : -1);
                if (chordLengthMode == 3)
                    note.length = 64;
                // The count before the Add is the index the new note will get, so this must stay
                // ahead of it.
                if (chordLengthMode == 1 || chordLengthMode == 2)
                    pending.push_back(notes.events.Count());
                notes.events.Add(std::move(note));
            };
            if (polyphony == 0) {
                for (int32 bit = 0; bit < 10; bit++) {
                    if ((chordBits & (1u << bit)) != 0)
                        writeChordNote(bit);
                }
            } else if (polyphony == 1 && chordBitCount > 0) {
                int32 k = DrawIndex(chordBitCount, RandomFloat(&random));
                for (int32 bit = 0; bit < 10; bit++) {
                    // The decrement runs only for set bits, so k counts usable notes, not bits.
                    // With bits 0, 2 and 5 set and k = 1, bit 0 lowers k to 0 and bit 2 is played.
                    if ((chordBits & (1u << bit)) != 0 && k-- == 0) {
                        writeChordNote(bit);
                        break;
                    }
                }
            }
            // the bass step below still runs for this note
        }
        const bool bassEvent = bassPlacement == 2 || (bassPlacement == 1 && len < kLongNote);
        if (!(bassEvent || divertToBass))
            continue;
        // Choices 1, 2 and 3 become chord note indexes 0, 1 and 2; values outside the list are
        // held to the nearest end.
        const int32 index =
            bassNote == 0 ? randomBass : (bassNote <= 1 ? 0 : (bassNote >= 3 ? 2 : bassNote - 1));
        if ((bassLengthMode == 1 || bassLengthMode == 2) && lastBass >= 0) {
            PhraseNoteEvent& previous = notes.events[lastBass];
            previous.length = Stretched(previous.position, beat.position, bassLengthMode == 2);
        }
        int32 first = -1;
        // Each set bit adds one bass note, bit 0 at octave -1 down to bit 2 at -3, so a value of 5
        // plays octaves -1 and -3. With none of these bits set no bass is written and lastBass
        // keeps its earlier value.
        for (int32 bit = 0; bit < 3; bit++) {
            if ((bassOctaves & (1u << bit)) == 0)
                continue;
            PhraseNoteEvent note = FromBeat(beat, kBassNoteFlags, index, -1 - bit);
            if (bassLengthMode == 3)
                note.length = 64;
            if (first < 0)
                first = notes.events.Count();
            notes.events.Add(std::move(note));
        }
        if (first >= 0)
            lastBass = first;
    }
    // No later bass ends the last one, so the phrase end does: from 768 in a phrase of 1024 it
    // lasts 256 ticks, or 192 with the 16th taken off.
    if (lastBass >= 0 && (bassLengthMode == 1 || bassLengthMode == 2)) {
        PhraseNoteEvent& last = notes.events[lastBass];
        last.length = Stretched(last.position, length, bassLengthMode == 2);
    }
    // Sorting must come last, because it moves notes and would make the indexes in pending and
    // lastBass point at the wrong ones.
    notes.SortEvents();
}
