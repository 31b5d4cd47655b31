// The "Piano Chord Pattern Generator": a right hand of block chords or an arpeggio pattern
// through a four-voice voicing with the 7th to 13th placed by rule, and a left hand (the bass
// part below) that follows the chord notes, the rhythm, or lays a one-bar figure on every bar.
//
// Delicate: an odd "pianopattern" means the parameter was never set; the apply step stores
// 384 (both hands) into it. The chord part can be left out of the result (bit 8 clear) and
// still be followed by the bass: its notes are marked free, followed, then removed.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>

#include "generators/accompaniment/AccompanimentPrivate.h"
#include "phrase/SongContext.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kPianoParams[] = {
    {"pianopattern", "UI", 57, 24, 1, 100, 1, 0x01, "", "", "", ""},
    {"position", "Position", 57, 15, 0, 3, 0, 0x41, "", "", "",
     "Decide if the root note, the 3rd or 5th should be in the bass."},
    {"mode", "Mode", 57, 15, 0, 10, 8, 0x41, "", "", "",
     "Decide between rhythmic chords or arpeggiated chords.\nThe rhythm generator will be used "
     "in both cases for the left hand."},
    {"7th", "7th note placement", 57, 15, 0, 1, -2, 0x41, "", "", "",
     "7th note placement (if the chord includes the note, otherwise this is ignored)."},
    {"7thdrop", "7th note drop by one octavee", 57, 15, 0, 1, 1, 0x41, "", "", "",
     "Drop the 7th note by one octave."},
    {"9th", "9th note placement", 57, 15, 0, 1, -1, 0x41, "", "", "",
     "9th note placement (if the chord includes the note, otherwise this is ignored)."},
    {"9thdrop", "9th note drop by one octavee", 57, 15, 0, 1, 1, 0x41, "", "", "",
     "Drop the 9th note by one octave."},
    {"11th", "11th note placement", 57, 15, 0, 1, -1, 0x41, "", "", "",
     "11th note placement (if the chord includes the note, otherwise this is ignored)."},
    {"11thdrop", "11th note drop by one octavee", 57, 15, 0, 1, 1, 0x41, "", "", "",
     "Drop the 11th note by one octave."},
    {"13th", "13th note placement", 57, 15, 0, 1, -1, 0x41, "", "", "",
     "13th note placement (if the chord includes the note, otherwise this is ignored)."},
    {"13thdrop", "13th note drop by one octavee", 57, 15, 0, 1, 1, 0x41, "", "", "",
     "Drop the 13th note by one octave."},
    {"bass", "Bass Pattern", 57, 15, 0, 1, -10, 0x41, "", "", "", "Specify Bass Pattern."},
    {"bassvelo", "Bass Velocity", 57, 15, 0, 127, 90, 0x41, "", "", "",
     "Specify Bass Velocity from 0 to 127 (max)."},
    {"humanstart", "Humanize Note Start Times", 57, 15, 0, 1, 0, 0x41, "", "", "",
     "Humanize Note Start Times."},
    {"humanstart2", "Humanize Note Start Times For Simultaneous Notes", 57, 15, 0, 1, 0, 0x41,
     "", "", "", "Humanize Simultaneous Note Start Times."},
    {"humanlength", "Humanize Note Length", 57, 15, 0, 1, 0, 0x41, "", "", "",
     "Humanize Note Lengths."},
    {"humanvelo", "Humanize Note Velocities", 57, 15, 0, 1, 0, 0x41, "", "", "",
     "Humanize Note Velocities."},
    {"rootless", "Rootless", 57, 15, 0, 1, 0, 0x41, "", "", "",
     "Omit the root note.\nIgnored for patterns without the root note, e.g. 3-5-7"},
};

// One playable voice of the right hand. The four voicing slots and the four extensions share this
// form, so either can be handed to append, and a voicing's 7th can be swapped for the extension's
// 7th.
struct PianoVoice {
    uint32 flags;
    uint8 index; // 0 root, 1 third, 2 fifth, 3 seventh, 4 ninth, 5 eleventh, 6 thirteenth
    int8 octave;
};

// Voicings [group][position][slot] as (index offset from Y, octave); group C ignores Y.
const int8 kVoicings[3][4][4][2] = {
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}}, {{1, -1}, {2, -1}, {0, 0}, {3, -1}},
     {{2, -1}, {0, 0}, {1, 0}, {3, -1}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}}, {{1, -1}, {2, -1}, {3, -1}, {0, 0}},
     {{2, -1}, {3, -1}, {0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {{{0, -1}, {1, -1}, {2, -1}, {3, -1}}, {{0, -1}, {2, -1}, {3, -1}, {1, 0}},
     {{0, -1}, {3, -1}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
};

// Indexed by mode, each digit naming a voicing slot, so digits must stay within 0 to 3. Entries 1
// to 13 use slots 0 to 2, 14 to 17 use all four, and 18 to 29 use slots 1 to 3; the voicing group
// is chosen by the same boundaries. Entry 0 is a placeholder, as mode 0 plays block chords, and
// the other entries must not be empty.
const char* const kArpeggioPatterns[30] = {
    "", "012", "021", "102", "120", "201", "210", "0121", "0212", "1020", "1202", "2010",
    "2101", "10210", "0123", "0213", "3210", "3120", "123", "132", "213", "231", "312", "321",
    "1232", "1323", "2131", "2313", "3121", "3212",
};
// clang-format on

constexpr uint32 kVoiceFlags = 0x901;

} // namespace

void InitializePianoChordPatternGenerator(PhraseController& controller)
{
    controller.name = "Piano Chord Pattern Generator";
    controller.flags = 0x4020000;
    // The generator reads rows by number, including a computed index for the 7th to 13th, so
    // inserting or moving a row shifts the meaning of those that follow.
    AddParams(controller, kPianoParams, 18);
    controller.apply = GeneratePianoChordPattern;
}

void GeneratePianoChordPattern(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext* context, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 length = InstanceLength(instance);
    const int32 signature =
        context != nullptr ? context->signature : SongContext::kDefaultSignature;

    int32 parts = ParamInt(*controller, 0, at);
    if ((parts & 1) != 0) {
        // This is 256 + 128, the chord bit and the bass bit tested near the end. Storing it makes
        // the value even, so the next run takes it as set.
        parts = 384;
        if (!controller->params.IsEmpty())
            controller->params[0].value = 384.0f;
    }
    const int32 position = ParamInt(*controller, 1, at);
    const int32 mode = ParamInt(*controller, 2, at);
    int32 placement[4];
    bool drop[4];
    for (int32 e = 0; e < 4; e++) {
        // Placement and drop rows alternate from row 3: the 7th uses rows 3 and 4, the 13th rows 9
        // and 10. In the arpeggio branch -1, -2 and -3 attach the note to the root, 3rd or 5th, a
        // positive n plays it on every nth rhythm note, and 0 leaves it out.
        placement[e] = ParamInt(*controller, 3 + 2 * e, at);
        drop[e] = ParamInt(*controller, 4 + 2 * e, at) != 0;
    }
    const int32 bass = ParamInt(*controller, 11, at);
    const uint8 bassVelocity = uint8(ParamInt(*controller, 12, at));
    const bool rootless = ParamInt(*controller, 17, at) > 0;

    // The limits follow the pattern table: up to 13 three voices from slot 0, up to 17 four
    // voices, above that the patterns that skip slot 0.
    const int32 group = mode <= 13 ? 0 : (mode <= 17 ? 1 : 2);
    const int32 row = position >= 0 && position <= 2 ? position : 3;
    // Rootless moves every voice up one chord note, so root, 3rd, 5th becomes 3rd, 5th, 7th. The
    // last group needs no shift: its slot 0 holds the root in every row, and its patterns do not
    // play that slot.
    const int32 y = rootless && group < 2 ? 1 : 0;
    PianoVoice voicing[4];
    for (int32 slot = 0; slot < 4; slot++)
        voicing[slot] = {kVoiceFlags, uint8(kVoicings[group][row][slot][0] + y),
                         kVoicings[group][row][slot][1]};
    PianoVoice extensions[4];
    for (int32 e = 0; e < 4; e++)
        extensions[e] = {kVoiceFlags, uint8(3 + e), int8(drop[e] ? -1 : 0)};
    // Keeps the bass an octave below the voicing's root in the first two groups: position 0 has
    // the root at -1 and the bass at -2, positions 1 to 3 have them at 0 and -1.
    const int32 bassOctave = position > 0 ? -1 : -2;

    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);
    const TArray<PhraseNoteEvent>& rhythm = instance.definition.rhythmNotes.events;
    auto append = [&](const PhraseNoteEvent& beat, const PianoVoice& voice) {
        PhraseNoteEvent note;
        note.position = beat.position;
        note.timingOffset = beat.timingOffset;
        note.length = beat.length;
        note.velocity = beat.velocity;
        note.flags = voice.flags;
        note.noteIndex = int8(voice.index);
        note.octave = voice.octave;
        notes.events.Add(std::move(note));
    };

    if (mode == 0) {
        for (const PhraseNoteEvent& beat : rhythm) {
            // Block chords use three slots only, since the 7th is added with the extensions. Here
            // all extensions sound on every beat and the placement values are not consulted.
            for (int32 slot = 0; slot < 3; slot++) {
                const PianoVoice& voice = voicing[slot];
                // In a rootless chord the shifted voicing already contains the 7th. Taking it from
                // extensions[0] makes it obey the drop setting, and the loop below then starts at
                // the 9th so that the 7th is not doubled.
                append(beat, rootless && voice.index == 3 ? extensions[0] : voice);
            }
            for (int32 e = rootless ? 1 : 0; e < 4; e++)
                append(beat, extensions[e]);
        }
    } else {
        const char* pattern = kArpeggioPatterns[mode >= 1 && mode <= 29 ? mode : 1];
        // The pattern advances one step per rhythm note and wraps without regard to bar lines:
        // "0121" over six notes plays slots 0, 1, 2, 1, 0, 1.
        const char* cursor = pattern;
        for (const PhraseNoteEvent& beat : rhythm) {
            const PianoVoice& slotVoice = voicing[*cursor - '0'];
            const PianoVoice& voice = rootless && slotVoice.index == 3 ? extensions[0] : slotVoice;
            append(beat, voice);
            // Holds the chord note just played. Once an extension is added it becomes 3 or more,
            // which matches none of the tests, so at most one extension joins each step. With
            // placements -2, -1, -1, -1 the root brings only the 9th, and the 3rd brings the 7th.
            int32 last = voice.index;
            for (int32 e = rootless ? 1 : 0; e < 4; e++) {
                const int32 p = placement[e];
                if ((p == -1 && last == 0) || (p == -2 && last == 1) || (p == -3 && last == 2)) {
                    append(beat, extensions[e]);
                    last = 3 + e;
                }
            }
            // Wrapping here keeps the cursor off the terminator, which would otherwise be turned
            // into a slot number at the next note.
            if (*++cursor == '\0')
                cursor = pattern;
        }
        // A second pass for positive placements, counted over rhythm notes and independent of the
        // arpeggio step: a value of 2 over five notes plays on notes 0, 2 and 4. Skipping zero
        // also keeps it out of the modulo below.
        for (int32 e = 0; e < 4; e++) {
            const int32 every = placement[e];
            if (every <= 0)
                continue;
            for (int32 i = 0; i < rhythm.Count(); i++) {
                if (i % every != 0)
                    continue;
                // Unlike append, this copies the whole rhythm event, so the scale and semitone
                // shifts it may carry have to be cleared for the extension to sound at its own
                // pitch.
                PhraseNoteEvent note(rhythm[i]);
                note.flags = extensions[e].flags;
                note.noteIndex = int8(extensions[e].index);
                note.scaleSteps = 0;
                note.semitones = 0;
                note.octave = extensions[e].octave;
                notes.events.Add(std::move(note));
            }
        }
    }

    const bool keepChords = (parts & 0x100) != 0;
    if (!keepChords) {
        // Marking has to happen before the bass is generated, or the new bass notes would be
        // marked and removed too. Deleting the chords at this point would leave the bass nothing
        // to follow.
        for (PhraseNoteEvent& note : notes.events) {
            if (note.position >= 0 && note.position < length)
                note.flags = kNoteFreeSlot;
        }
    }
    // Runs after the chord part because bass values -1 to -4 copy the timing of generated notes
    // whose index is 0 to 3. The bass is appended to the same list with flags of its own.
    if (bass != 0 && (parts & 0x80) != 0)
        GeneratePianoPatternBass(notes, instance.definition.rhythmNotes, length, signature, bass,
                                 bassOctave, bassVelocity);
    if (!keepChords)
        notes.RemoveFree();
    // Voices, nth-note extensions and bass are appended in separate passes, so the list is not in
    // time order until this point.
    notes.SortEvents();
}
