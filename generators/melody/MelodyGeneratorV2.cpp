// "Melody Generator v2": free notes are the enabled degrees of a scale (the song's scale at
// the note, or the scale of the chord there), the first and last notes follow their rules,
// and the search of MelodySearch.cpp picks the line.
//
// What is delicate: every rhythm note must get exactly one position record, or the records
// shift against the notes and pitches land on the wrong notes; first- and last-note values
// outside the choice lists therefore take the note nearest the middle of the range. The
// stored pitch form depends on the scale choice: scale degrees of the song's scale, or
// chord notes of the chord in force, so that the line follows later chord changes.

#include <algorithm>
#include <memory>

#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MelodyPrivate.h"
#include "generators/melody/MelodySearch.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr uint32 kControllerFlags = 0xa00c0;
// A first-note value of 160 therefore means note 60, while values below 100 are rule numbers
// handed to FirstNoteByRule.
constexpr int32 kFixedFirstNote = 100; // "firstnote" from 100 on: the note value - 100

// clang-format off
constexpr melody::ParamRow kRows[kMelodyV2ParamCount] = {
    {"scaleprob", "Scale tone usage|Tonic (I)|Supertonic (II)|Mediant (III)|Subdominant (IV)|"
                  "Dominant (V)|Submediant (VI)|Subtonic (VII)|-|Use the master track scale",
     57, 6, 513, 0.0f, 127.0f, 29.0f, 0.0f, 0.0f, "", "", "", "",
     "Enable/disable scale tones.\nWithout the master track scale the scale is the chord's "
     "scale: an E minor chord gives the E minor scale."},
    {"allowedmotion", "Allowed motion|-Allowed up-motion:|  Minor Second|  Major Second|"
                      "  Minor 3rd|  Major 3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|"
                      "  Major 6th|  Octave|#FutureBit10|#FutureBit11|-Allowed down-motion:|"
                      "  Minor Second|  Major Second|  Minor 3rd|  Major 3rd|  Perfect 4th|"
                      "  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
     57, 6, 513, 0.0f, 4187134.0f, 2089470.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify allowed intervals for steps and leaps"},
    {"firstnote", "First note|Chord root note|Any chord note|Any scale note in note range|"
                  "Near to middle scale note in note range",
     57, 3, 1, 0.0f, 88.0f, 0.0f, 0.0f, 0.0f, "", "", "", "", "Specify first note of the melody"},
    {"lastnote", "Last note|Tonic|Step above tonic|Step below tonic|Last chord root note (tonic "
                 "if chord is I)|Any chord note|Any scale note in note range|Near to middle "
                 "scale note in note range|Any note",
     57, 3, 1, 0.0f, 7.0f, 3.0f, 0.0f, 2.0f, "", "", "", "", "Specify last note of the melody"},
    {"afterleap", "After leap|Step in the opposite direction|Step in any directions|Step or "
                  "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                  "leap (allow 2 leaps in the same direction)",
     57, 3, 1, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify rule to execute after a leap."},
    {"stepleapprop", "Steps/Leaps proportion", 57, 5, 1, 0.0f, 100.0f, 70.0f, 0.0f, 0.0f,
     "%.0f", "Steps: %.0f %%", "", "Leaps: %.0f %%",
     melody::kStepLeapHelp},
    {"repetition", "Note repetition", 1, 0, 1, 0.0f, 100.0f, 10.0f, 0.0f, 0.0f, "%.1f %%", "0",
     "", "100%",
     melody::kRepetitionHelp},
    {"noterange", "Note range", 57, 8, 1, 12.0f, 96.0f, 43.0f, 65.0f, 6.0f, "%s", "C0", "",
     "C7", "Specify the melody note range"},
    {"expectedmovemnt", "Movement", 1, 0, 1, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, "%.1f %%",
     "Random", "", "Expected",
     melody::kExpectedHelp},
};
// clang-format on

// The working scale at a note: the song's scale, or the scale of the chord there.
void WorkingScale(SongContext& context, int32 tick, bool master, const BasicChord& chord,
                  Scale& out)
{
    // Without a song scale at the tick the major scale stands in, so the candidate building always
    // has degrees to work with.
    if (master) {
        const Scale* song = context.GetScaleAt(tick);
        if (song != nullptr)
            out = *song;
        else
            out.SetToMajor();
    } else {
        out.SetFromChord(&chord);
    }
}

// The pitch classes of the enabled degrees (bits 0..6), ascending.
void AddEnabledDegrees(allowed_notes_info& record, const Scale& scale, int32 enabled)
{
    // Only seven degrees have a bit of their own. The limit keeps a longer scale from reading bit
    // 7, which belongs to the master scale switch, as one more degree.
    const int32 count = std::clamp(scale.noteCount, 0, 7);
    for (int32 j = 0; j < count; j++) {
        // DegreePitch adds the root without wrapping, so root 11 plus an offset of 7 gives 18,
        // stored as pitch class 6. The second modulo keeps a negative sum within 0..11.
        if ((enabled >> j) & 1)
            record.AddCandidate(int16((melody::DegreePitch(scale, j) % 12 + 12) % 12));
    }
    // With root 9 the wrapped classes do not come out in order. The order matters because the
    // fallback in BuildMoveCandidates adds notes in candidate order and random picks index into
    // that list, so a fixed seed depends on it.
    std::sort(record.candidates, record.candidates + record.candidateCount);
}

} // namespace

void InitializeMelodyGeneratorV2(PhraseController& controller)
{
    controller.name = "Melody Generator v2";
    controller.flags = kControllerFlags;
    // Parameters are read back by index, so the rows must stay in the order of
    // MelodyGeneratorV2Param.
    melody::AddParams(controller, kRows, kMelodyV2ParamCount);
    controller.apply = GenerateMelodyV2;
}

// Works in three passes over the same note index: one candidate record per note, one search over
// all records, then the picks written back as pitches.
void GenerateMelodyV2(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags)
{
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // Declared at function scope because context may point to it until the last note is written.
    SongContext fallback;
    context = melody::ContextOrFallback(context, fallback);
    const PhraseController& params = *controller;
    // Parameters are read once, at the start of the instance, so one set of values governs the
    // whole line.
    const int32 at = instance.position;
    const int32 scaleTones = melody::ParamInt(params, kMelodyV2ScaleTones, at);
    // The default 2089470 is above the 1000000 at which ParamInt saturates, which would change the
    // bits, hence ParamBits.
    const uint32 motion = melody::ParamBits(params, kMelodyV2AllowedMotion, at);
    const int32 firstRule = melody::ParamInt(params, kMelodyV2FirstNote, at);
    const int32 lastRule = melody::ParamInt(params, kMelodyV2LastNote, at);
    const int32 afterLeap = melody::ParamInt(params, kMelodyV2AfterLeap, at);
    const float stepProportion = melody::ParamValue(params, kMelodyV2StepLeap, at) / 100.0f;
    const float repetition = melody::ParamValue(params, kMelodyV2Repetition, at) / 100.0f;
    const float expectedness = melody::ParamValue(params, kMelodyV2Expected, at) / 100.0f;
    int32 low = 0;
    int32 high = 127;
    melody::ParamRange(params, kMelodyV2NoteRange, low, high);
    // Any bit from 7 up selects the song's scale. The default 29 has only bits 0, 2, 3 and 4, so
    // it uses the chord's scale with degrees I, III, IV and V.
    const bool master = (scaleTones >> 7) != 0;

    // The note rules below draw from this copy first and the search afterwards. Adding, dropping
    // or reordering a draw changes the melody a stored seed gives.
    rnd_context random = melody::GeneratorRandom(*controller);
    if (!melody::CopyRhythmToNotes(instance))
        return;
    PhraseNoteList& notes = instance.definition.notes;
    const int32 count = notes.events.Count();

    MelodyPositionList positions;
    Scale scale;
    BasicChord chord;
    for (int32 i = 0; i < count; i++) {
        // The sum is formed in 64 bits so that it cannot overflow before it is clamped.
        const int32 t = ClampTick(int64(at) + notes.events.ItemAt(i).position);
        melody::ChordAt(*context, t, context->GetScaleAt(t), chord);
        WorkingScale(*context, t, master, chord, scale);
        auto record = std::make_unique<allowed_notes_info>();
        record->position = t;
        // For a range of 43 to 65 the middle is 54; in C major that is no scale note, and 55 is
        // tried before 53, so the result is 55.
        const int32 middle = melody::NearestScaleNote(scale, (low + high) / 2);
        const bool last = i == count - 1;
        // Tested before the last-note rules, so a rhythm of a single note follows the first-note
        // rule.
        if (i == 0) {
            // A fixed value ignores the note range here, but the search rejects picks outside it,
            // and with this sole candidate the whole search then fails.
            const int32 note = firstRule >= kFixedFirstNote
                                   ? std::clamp(firstRule - kFixedFirstNote, 0, 127)
                                   : melody::FirstNoteByRule(firstRule, chord, scale, low, high,
                                                             &random);
            record->absolute = 1;
            record->AddCandidate(int16(note));
        } else if (!last || lastRule == 7) {
            // These are pitch classes with absolute left unset, so the search matches them in any
            // octave of the range. With no degree enabled the list stays empty and the search
            // cannot get past this position.
            AddEnabledDegrees(*record, scale, scaleTones);
        } else if (lastRule >= 0 && lastRule <= 2) {
            // Not marked absolute, so the search gets no target note and the line is not steered
            // towards its ending.
            record->AddCandidate(melody::TonicRuleCandidate(scale, lastRule));
        } else {
            // Rule 6 keeps this value.
            int32 note = middle;
            // Folding moves by octaves: a lowest chord note of 72 becomes 60 in the range 43 to
            // 65.
            if (lastRule == 3)
                note = melody::FoldIntoRange(melody::LowestVoicedNote(chord), low, high);
            else if (lastRule == 4)
                note = melody::FoldIntoRange(melody::RandomVoicedNote(chord, &random), low, high);
            else if (lastRule == 5)
                note = melody::NearestScaleNote(scale,
                                                melody::RandomNoteInRange(low, high, &random));
            // An absolute last note becomes the search's target. With 48 as the previous note, 60
            // as target and four notes remaining, the need is 3 semitones per note, which favours
            // a step up.
            record->absolute = 1;
            record->AddCandidate(int16(note));
        }
        // The search repeats a note by its repetition rule only if its pitch class is among these.
        melody::FillChordTones(*record, chord);
        positions.AddItem(record.release());
    }

    // Bits 1..9 allow upward and bits 13..21 downward intervals. The default sets 1..8 and 13..20,
    // everything except the octaves.
    const MelodyIntervals intervals = BuildMelodyIntervals(motion);
    // Bound 0 means no upper limit besides the range. The scale passed is the one left by the last
    // note, and the expected-movement rule uses it for every position. The result can be ignored,
    // since a failed search leaves either its near miss or empty records, which the loop below
    // handles.
    SearchMelodyPath(positions, 0, afterLeap, stepProportion, intervals, repetition, low, high,
                     expectedness, &scale, &random, true);

    bool stopped = false;
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent& event = notes.events.ItemAt(i);
        const allowed_notes_info& record = *positions.ItemAt(i);
        // The first record without a pick ends the line: all later notes are cleared too.
        if (stopped || record.pickCount < 1) {
            stopped = true;
            melody::ClearPitch(event);
            continue;
        }
        const int32 note = record.CurrentNote();
        // A near miss can hold 0 as its last note, taken from the lowest candidate. Only this note
        // is cleared; the following ones still get their pitches.
        if (note < 1) {
            melody::ClearPitch(event);
            continue;
        }
        const int32 t = record.position;
        if (master) {
            const Scale* song = context->GetScaleAt(t);
            Scale songScale;
            if (song != nullptr)
                songScale = *song;
            melody::WriteScaleDegree(event, songScale, note);
        } else {
            // Both chord and scale still hold the last note's values after the first loop, so they
            // are rebuilt for this note before encoding against them.
            melody::ChordAt(*context, t, context->GetScaleAt(t), chord);
            scale.SetFromChord(&chord);
            EncodedPitch encoded;
            EncodeNotePitch(1, note, &scale, &chord, encoded);
            ApplyEncodedPitch(encoded, event);
        }
        // Both forms also carry the plain note the search picked.
        event.pitch = int16(note);
    }
}
