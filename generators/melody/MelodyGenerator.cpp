// "Melody Generator": the candidate set of every rhythm position from the first, second-to-
// last and last note rules, an optional climax on a strong beat past the middle, and chord
// tones forced on strong beats by the mode; then the search of MelodySearch.cpp, in two
// halves around the climax when there is one.
//
// What is delicate: the climax is one record shared by both halves (the first half heads for
// it, the second starts from it); first- and last-note choices beyond the lists still give
// each note its one record; and option bit 0 is a stored request that the apply step turns
// into the second-to-last rule and clears in the controller.

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MelodyPrivate.h"
#include "generators/melody/MelodySearch.h"
#include "music/Signature.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr uint32 kControllerFlags = 0x400a00c0;
// Bit numbers follow the entries of the "meloptions" menu after its title, and the heading entries
// count too: "-Conversion:" takes bit 7, so the conversion option is bit 8, and "-Allowed Notes"
// takes bit 12, so the 2nd and 7th are bits 13 and 14. Inserting or removing a menu entry shifts
// the meaning of the option bits already stored.
constexpr int32 kOptionLastChordRoot = 1 << 0;
constexpr int32 kOptionConvert = 1 << 8;
constexpr int32 kOptionAllowSecond = 1 << 13;
constexpr int32 kOptionAllowSeventh = 1 << 14;
// Semitones above the first note, in the order of the climax menu from its entry 2 on: rule 2
// takes index 0 (3 semitones) and rule 10 takes index 8 (16 semitones). Rules 0 and 1 are "none"
// and "random" and have no entry of their own.
constexpr int16 kClimaxOffsets[9] = {3, 4, 5, 7, 8, 9, 12, 15, 16};

// Starts with a separator because it is appended to the rule names of the first-note and last-note
// menus. The first name, C#0, is pitch 13, and the names rise by semitones; the apply step turns a
// menu value back into a pitch by adding a constant, so the list must stay without gaps.
const char* const kNoteNames =
    "|C#0|D0|D#0|E0|F0|F#0|G0|G#0|A0|A#0|B0|C1|C#1|D1|D#1|E1|F1|F#1|G1|G#1|A1|A#1|B1|C2|C#2|D2"
    "|D#2|E2|F2|F#2|G2|G#2|A2|A#2|B2|C3|C#3|D3|D#3|E3|F3|F#3|G3|G#3|A3|A#3|B3|C4|C#4|D4|D#4|E4"
    "|F4|F#4|G4|G#4|A4|A#4|B4|C5|C#5|D5|D#5|E5|F5|F#5|G5|G#5|A5|A#5|B5|C6|C#6|D6|D#6|E6|F6|F#6"
    "|G6|G#6|A6|A#6|B6|C7";

// clang-format off
constexpr melody::ParamRow kRows[kMelodyParamCount] = {
    {"mode", "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord note|"
             "Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord notes only|"
             "Scale notes+chord notes (even if not all chords are on scale)",
     57, 3, 1, 0.0f, 4.0f, 1.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify if/how the melody notes adjust to chord notes."},
    {"meloptions", "Options|#  Penultimate note is step above chord root|#  Penultimate note is "
                   "step above tonic|#  Penultimate note is step below tonic|#Future3|#Future4|"
                   "#Future5|#Future6|-Conversion:|  Convert Notes To 'Chord Note+Scale Step' "
                   "Form|#Future9|#Future10|#Future11|-Allowed Notes (When Chord Notes Used):|"
                   "  Allow 2nd to be a melody note|  Allow 7th to be a melody note",
     57, 6, 257, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify other note placement options"},
    {"allowedmotion", "Allowed Motion|-Allowed Up-Motion:|  Minor Second|  Major Second|"
                      "  Minor 3rd|  Major 3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|"
                      "  Major 6th|  Octave|#FutureBit10|#FutureBit11|-Allowed Down-Motion:|"
                      "  Minor Second|  Major Second|  Minor 3rd|  Major 3rd|  Perfect 4th|"
                      "  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
     57, 6, 513, 0.0f, 4187134.0f, 4187134.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify allowed intervals for steps and leaps"},
    {"firstnote", nullptr, 57, 3, 1, 0.0f, 88.0f, 1.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify first note of the melody"},
    {"lastnote", nullptr, 57, 3, 1, 0.0f, 88.0f, 3.0f, 0.0f, 2.0f, "", "", "", "",
     "Specify last note of the melody"},
    {"mel2ndlastnote", "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last "
                       "Chord Root Note|Step Above Last Chord Root Note|Step Below Last Chord "
                       "Root Note",
     57, 3, 1, 0.0f, 88.0f, 0.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify the note before the last note of the melody"},
    {"climax", "Climax|No Climax|First Note+Random Allowed Offset|First Note+Minor 3rd (3 "
               "Semitones)|First Note+Major 3rd (4 Semitones)|First Note+Perfect 4th (5 "
               "Semitones)|First Note+Perfect 5th (7 Semitones)|First Note+Minor 6th (8 "
               "Semitones)|First Note+Major 6th (9 Semitones)|First Note+Octave|First "
               "Note+Octave+Minor 3rd (15 Semitones)|First Note+Octave+Major 3rd (16 Semitones)",
     57, 3, 1, 0.0f, 10.0f, 3.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify if there is a climax and its interval above the first note.|The climax always "
     "occurs on a strong beat.\nOnly certain intervals are allowed (in semitones):\n"
     "3,4,5,7,8,9,12,15,16"},
    {"afterleap", "After Leap|Step in the opposite direction|Step in any directions|Step or "
                  "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                  "leap (Allow 2 leaps in the same direction)",
     57, 3, 1, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f, "", "", "", "",
     "Specify rule to execute after a leap."},
    {"stepleapprop", "Steps/Leaps Proportion", 57, 5, 1, 0.0f, 100.0f, 70.0f, 0.0f, 0.0f,
     "%.0f", "Steps: %.0f %%", "", "Leaps: %.0f %%",
     melody::kStepLeapHelp},
    {"repetition", "Note Repetition", 1, 0, 1, 0.0f, 100.0f, 10.0f, 0.0f, 0.0f, "%.1f %%", "0",
     "", "100%",
     melody::kRepetitionHelp},
    {"noterange", "Note Range", 57, 8, 1, 12.0f, 96.0f, 43.0f, 65.0f, 6.0f, "%s", "C0", "",
     "C7", "Specify the melody note range"},
    {"expectedmovemnt", "Movement", 1, 0, 1, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, "%.1f %%",
     "Random", "", "Expected",
     melody::kExpectedHelp},
};
// clang-format on

struct BarPlace {
    int32 start = 0;
    int32 length = 1024;
    int32 numerator = 4;
};

// Finds the bar around a song tick from the signature in the context. The length is the numerator
// times the ticks of one beat; an invalid signature gives 256 ticks instead, so the beat tests
// below still have a length to work with.
BarPlace BarAt(const SongContext& context, int32 tick)
{
    BarPlace bar;
    const Signature signature = Signature::FromPacked(int16(context.signature));
    bar.numerator = signature.numerator;
    bar.length = signature.IsValid() ? signature.numerator * signature.BeatTicks() : 256;
    bar.start = SnapToSignatureUnit(context.signature, tick, context.signatureStart);
    return bar;
}

// A note within 32 ticks of a bar line counts as on the downbeat, whichever side it falls on. In a
// bar of 1024 ticks starting at 0 that is 0 to 32 and, for a note slightly ahead of the next bar,
// 992 and up.
bool OnDownbeat(const BarPlace& bar, int32 tick)
{
    return tick - bar.start <= 32 || tick >= bar.start + bar.length - 32;
}

// Applies to signatures with four beats only. In a bar of 1024 ticks the window is 480 to 544,
// that is 32 ticks either side of the middle at 512.
bool OnThirdBeat(const BarPlace& bar, int32 tick)
{
    return bar.numerator == 4 && tick >= bar.start + 480 && tick <= bar.start + bar.length / 2 + 32;
}

// The fold that keeps a note under the climax: below low up by octaves; otherwise down by
// octaves while above high (or the climax), never below low.
int32 ClimaxFold(int32 note, int32 low, int32 high, int32 climax)
{
    if (note < low)
        return melody::FoldIntoRange(note, low, high);
    // A climax of 0 stands for "no climax", so the plain fold into the range is enough.
    if (climax == 0)
        return melody::FoldIntoRange(note, low, high);
    // With low 43, high 65 and climax 60, a note 67 drops to 55 and a note 62 drops to 50. The
    // lower bound wins over the climax: with low 55 a note 61 stays at 61, because 49 would leave
    // the range.
    while ((note > high || note > climax) && note - 12 >= low)
        note -= 12;
    return note;
}

int32 PitchClass(int32 pitch)
{
    // The remainder of a negative number is negative in C++, so 12 is added before the second
    // remainder: -1 gives 11 rather than -1.
    return (pitch % 12 + 12) % 12;
}

// The rhythm position of the climax: the first strong note at or after the middle (the last
// strong note before it when that one is the last note), else the note nearest the middle.
int32 FindClimaxPosition(const PhraseNoteList& notes, int32 instancePosition, int32 length,
                         int32 mode, const SongContext& context)
{
    const int32 half = length / 2;
    int64 best = 2560000;
    // Stays -1 when there are no notes, which the caller reads as "no climax".
    int32 nearest = -1;
    int32 lastStrong = -1;
    const int32 count = notes.events.Count();
    for (int32 j = 0; j < count; j++) {
        const int32 p = notes.events.ItemAt(j).position;
        // Event positions are relative to the instance, while bars are laid out in song time, so
        // the strong-beat test needs the sum.
        const int32 t = ClampTick(int64(instancePosition) + p);
        // Mode 0 ignores harmony and beats, so there every note counts as strong and the first one
        // at or after the middle is taken.
        const bool strong = mode == 0 || OnDownbeat(BarAt(context, t), t);
        const int64 distance = std::abs(int64(half) - p);
        // The strict comparison keeps the earlier of two notes equally far from the middle.
        if (distance < best) {
            best = distance;
            nearest = j;
        }
        if (p < half) {
            if (strong)
                lastStrong = j;
        } else if (strong) {
            // The last note is kept for the last-note rule where possible, so a climax that would
            // land on it moves back to the last strong note of the first half. The first match
            // ends the loop, which relies on the events being in order of position.
            if (j != count - 1)
                return j;
            return lastStrong >= 0 ? lastStrong : nearest;
        }
    }
    // Reached when no strong note lies at or after the middle. A strong note found earlier is not
    // used in that case; the distance alone decides.
    return nearest;
}

} // namespace

// Fills in the controller's name, flags, parameters and apply function. The table is constant and
// leaves the first-note and last-note labels null, so it is copied and those two labels are built
// here from the rule names plus the shared note names.
void InitializeMelodyGenerator(PhraseController& controller)
{
    controller.name = "Melody Generator";
    controller.flags = kControllerFlags;
    melody::ParamRow rows[kMelodyParamCount];
    std::copy(std::begin(kRows), std::end(kRows), rows);
    const PString first = PString("First Note|Chord Root Note|Any Chord Note|Any Scale Note In "
                                  "Note Range|Near To Middle Scale Note in Note Range") +
                          kNoteNames;
    // Seven rules come before the note names here, against four in the first-note menu. C#0 is
    // therefore value 7 here and value 4 there, and the apply step adds 6 and 9 respectively to
    // reach pitch 13. Adding a rule to either menu means changing its constant and the comparisons
    // with it.
    const PString last = PString("Last Note|Tonic|Step Above Tonic|Step Below Tonic|Last Chord "
                                 "Root Note (Tonic If Chord Is I)|Any Chord Note|Any Scale Note "
                                 "In Note Range|Near To Middle Scale Note in Note Range") +
                         kNoteNames;
    // The rows only borrow these characters, so both strings must live until AddParams has
    // returned. Indexing by the parameter constants also requires the table rows to stand in the
    // order of those constants.
    rows[kMelodyFirstNote].label = first.String();
    rows[kMelodyLastNote].label = last.String();
    melody::AddParams(controller, rows, kMelodyParamCount);
    controller.apply = GenerateMelody;
}

// Replaces the pitches of the instance's notes: it copies the rhythm into the note list, builds
// one candidate record per note, lets the search pick from them, and writes the picks back.
// Without a controller, an instance or a usable rhythm it returns before any pitch is chosen.
void GenerateMelody(PhraseController* controller, const PhraseApplyTarget& target,
                    SongContext* context, uint32 flags)
{
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // Must live as long as the function, since the context pointer may refer to it from the next
    // line on.
    SongContext fallback;
    context = melody::ContextOrFallback(context, fallback);
    // The parameters read with this tick are sampled once, at the start of the instance, and hold
    // for the whole melody.
    const int32 at = instance.position;
    const PhraseController& params = *controller;
    const int32 mode = melody::ParamInt(params, kMelodyMode, at);
    int32 options = melody::ParamInt(params, kMelodyOptions, at);
    const uint32 motion = melody::ParamBits(params, kMelodyAllowedMotion, at);
    const int32 firstRule = melody::ParamInt(params, kMelodyFirstNote, at);
    const int32 lastRule = melody::ParamInt(params, kMelodyLastNote, at);
    int32 secondLastRule = melody::ParamInt(params, kMelodySecondLastNote, at);
    const int32 climaxRule = melody::ParamInt(params, kMelodyClimax, at);
    const int32 afterLeap = melody::ParamInt(params, kMelodyAfterLeap, at);
    const float stepProportion = melody::ParamValue(params, kMelodyStepLeap, at) / 100.0f;
    const float repetition = melody::ParamValue(params, kMelodyRepetition, at) / 100.0f;
    const float expectedness = melody::ParamValue(params, kMelodyExpected, at) / 100.0f;
    int32 low = 0;
    int32 high = 127;
    melody::ParamRange(params, kMelodyNoteRange, low, high);
    // Rule 4 is "Last Chord Root Note", and it overrides whatever second-to-last rule was read
    // above. The bit is cleared in the stored value as well as in the local copy: a stored 16385
    // (bits 14 and 0) becomes 16384. This changes the controller even when the rhythm copy below
    // fails.
    if ((options & kOptionLastChordRoot) != 0) {
        secondLastRule = 4;
        options &= ~kOptionLastChordRoot;
        if (controller->params.Count() > kMelodyOptions) {
            PhraseControllerParam& stored = controller->params.ItemAt(kMelodyOptions);
            stored.value = float(melody::SaturateToInt(stored.value) & ~kOptionLastChordRoot);
        }
    }

    // One random state serves the first note, the climax, the last note and then the searches, in
    // that order. An extra draw at any point shifts the results of all later ones.
    rnd_context random = melody::GeneratorRandom(*controller);
    const int32 length = melody::InstanceRootLength(instance);
    // The code below takes success to mean at least one note, since it reads the item at count - 1
    // without a further test.
    if (!melody::CopyRhythmToNotes(instance))
        return;
    PhraseNoteList& notes = instance.definition.notes;
    const int32 count = notes.events.Count();
    const int32 climaxAt =
        climaxRule > 0 ? FindClimaxPosition(notes, at, length, mode, *context) : -1;
    const int32 lastTick = ClampTick(int64(at) + notes.events.ItemAt(count - 1).position);

    MelodyPositionList positions;
    BasicChord chord;
    BasicChord lastChord;
    // The chord under the last note is worked out ahead of the loop because the second-to-last
    // note may have to lead to it.
    melody::ChordAt(*context, lastTick, context->GetScaleAt(lastTick), lastChord);
    int32 climaxNote = 0;
    for (int32 i = 0; i < count; i++) {
        const int32 t = ClampTick(int64(at) + notes.events.ItemAt(i).position);
        const Scale* scaleAt = context->GetScaleAt(t);
        Scale scale;
        if (scaleAt != nullptr)
            scale = *scaleAt;
        melody::ChordAt(*context, t, &scale, chord);
        auto record = std::make_unique<allowed_notes_info>();
        record->position = t;
        // Doubles as the result of last-note rule 6, which has no branch of its own below. For
        // notes after the first it uses the upper bound as raised by the climax.
        const int32 middle = melody::NearestScaleNote(scale, (low + high) / 2);
        if (i == 0) {
            // Values from 4 up name a pitch directly: 4 + 9 = 13, which is C#0. Smaller values are
            // rules worked out from the chord, the scale and the range.
            const int32 note = firstRule >= 4 ? std::clamp(firstRule + 9, 0, 127)
                                              : melody::FirstNoteByRule(firstRule, chord, scale,
                                                                        low, high, &random);
            // Marks the candidate as a full pitch. The records filled from scale or chord notes
            // further down hold pitch classes 0 to 11 instead and leave the octave open.
            record->absolute = 1;
            record->AddCandidate(int16(note));
            if (climaxRule > 0) {
                int32 index = climaxRule - 2;
                if (climaxRule == 1) {
                    const float r = RandomDraw(&random);
                    // Maps the draw to the nine offsets: 0.5 gives index 4, which is 8 semitones.
                    // The negated comparison also sends a NaN to index 0, and draws above 0.99 go
                    // straight to index 8 so the product can't run past the table.
                    index = !(r >= 0.0f) ? 0 : (r > 0.99f ? 8 : int32(9.0f * r));
                }
                const int32 offset = kClimaxOffsets[std::clamp(index, 0, 8)];
                // With first note 60 and rule 5 the index is 3 and the offset 7, so the target is
                // 67, moved to the nearest note of the scale under the first note. The result can
                // therefore differ from the named interval.
                climaxNote = melody::NearestScaleNote(scale, note + offset);
                if (climaxNote > high)
                    high = std::min(climaxNote, 127);
            }
        } else if (i == climaxAt) {
            // The pitch was set while handling the first note, so the loop must run in order. The
            // order of the branches also sets priority: the first note goes before the climax, and
            // the climax before the second-to-last and last note rules.
            record->absolute = 1;
            record->AddCandidate(int16(climaxNote));
        } else if (i == count - 2 && secondLastRule != 0) {
            if (secondLastRule >= 1 && secondLastRule <= 3) {
                // Rules 1 to 3 relate to the tonic of the scale under the last note, not under
                // this one, so the approach still fits when the scale changes between the two.
                const Scale* lastScale = context->GetScaleAt(lastTick);
                Scale final;
                if (lastScale != nullptr)
                    final = *lastScale;
                record->AddCandidate(melody::TonicRuleCandidate(final, secondLastRule - 1));
            } else {
                // Rules 4 to 6 start from the lowest voiced note of the last chord. Rule 5 looks
                // upward and rule 6 downward for the nearest note of the scale at this position,
                // up to 6 semitones away: from 48 in C major, rule 5 skips 49 and takes 50, and
                // rule 6 takes 47. If none is found the chord note itself stays.
                int32 note = melody::LowestVoicedNote(lastChord);
                const int32 direction = secondLastRule == 5 ? 1 : (secondLastRule == 6 ? -1 : 0);
                for (int32 k = 1; direction != 0 && k <= 6; k++) {
                    if (scale.ContainsNote(int16(note + direction * k))) {
                        note += direction * k;
                        break;
                    }
                }
                record->absolute = 1;
                // Folding comes after the step, so the note finally used is the one brought under
                // the climax and into the range.
                record->AddCandidate(int16(ClimaxFold(note, low, high, climaxNote)));
            }
        } else if (i == count - 1) {
            if (lastRule >= 0 && lastRule <= 2) {
                record->AddCandidate(melody::TonicRuleCandidate(scale, lastRule));
            } else {
                int32 note = middle;
                if (lastRule == 3) {
                    note = ClimaxFold(melody::LowestVoicedNote(chord), low, high, climaxNote);
                } else if (lastRule == 4) {
                    note = ClimaxFold(melody::RandomVoicedNote(chord, &random), low, high,
                                      climaxNote);
                } else if (lastRule == 5) {
                    // With a climax, the upper bound of the draw stays at least one below high,
                    // which may have been raised to the climax itself: climax 67 and high 67 give
                    // 66.
                    const int32 upper = climaxNote != 0 ? std::min(climaxNote, high - 1) : high;
                    note = melody::NearestScaleNote(
                        scale, melody::RandomNoteInRange(low, upper, &random));
                } else if (lastRule >= 7) {
                    // Values from 7 up name a pitch: 7 + 6 = 13, which is C#0.
                    note = std::clamp(lastRule + 6, 0, 127);
                }
                record->absolute = 1;
                record->AddCandidate(int16(note));
            }
        } else {
            const BarPlace bar = BarAt(*context, t);
            const bool downbeat = OnDownbeat(bar, t);
            // Mode 3 wants chord tones everywhere, modes 1 and 2 on downbeats, and mode 2 also on
            // the third beat of a four-beat bar. Modes 0 and 4 don't force them anywhere.
            const bool chordTone = mode == 3 || ((mode == 1 || mode == 2) && downbeat) ||
                                   (mode == 2 && OnThirdBeat(bar, t));
            if (!chordTone) {
                const int32 degrees = std::clamp(scale.noteCount, 0, Scale::kMaxNotes);
                for (int32 d = 0; d < degrees; d++)
                    record->AddCandidate(int16(PitchClass(melody::DegreePitch(scale, d))));
                // Mode 4 adds the chord notes the scale lacks, skipping those already listed. C
                // major with an E7 chord gains only G sharp, pitch class 8.
                if (mode == 4) {
                    for (int32 n = 0; n < chord.fResolvedCount && n < BasicChord::kMaxNotes; n++) {
                        const int16 pc = int16(PitchClass(chord.fResolvedNotes[n]));
                        if (std::find(record->candidates,
                                      record->candidates + record->candidateCount,
                                      pc) == record->candidates + record->candidateCount)
                            record->AddCandidate(pc);
                    }
                }
                // The added chord notes were appended after the scale notes; sorting puts the list
                // back in ascending order.
                std::sort(record->candidates, record->candidates + record->candidateCount);
            } else {
                const int32 resolved = std::clamp(chord.fResolvedCount, 0, BasicChord::kMaxNotes);
                for (int32 n = 0; n < resolved; n++)
                    record->AddCandidate(int16(PitchClass(chord.fResolvedNotes[n])));
                const int16* r = chord.fResolvedNotes;
                // Only a chord whose first three notes form a minor or major third and a perfect
                // fifth above the first qualifies for the extra notes. The size test comes first
                // so the second and third notes are read only when they exist.
                const bool triad = resolved > 2 && (r[1] - r[0] == 3 || r[1] - r[0] == 4) &&
                                   r[2] - r[0] == 7;
                if (triad && (options & kOptionAllowSeventh) != 0) {
                    // The minor seventh is tried before the major one, and the scale decides. In C
                    // major a chord on G accepts F (10 semitones up), while a chord on C rejects B
                    // flat and takes B.
                    if (scale.ContainsNote(int16(r[0] + 10)))
                        record->AddCandidate(int16(PitchClass(r[0] + 10)));
                    else if (scale.ContainsNote(int16(r[0] + 11)))
                        record->AddCandidate(int16(PitchClass(r[0] + 11)));
                }
                // The second is added only when the scale has it: in C major a chord on C gains D,
                // while one on E gains nothing, since F sharp is outside the scale.
                if (triad && (options & kOptionAllowSecond) != 0 &&
                    scale.ContainsNote(int16(r[0] + 2)))
                    record->AddCandidate(int16(PitchClass(r[0] + 2)));
            }
        }
        // The list takes over ownership of the record here.
        positions.AddItem(record.release());
    }
    for (int32 i = 0; i < count; i++) {
        allowed_notes_info& record = *positions.ItemAt(i);
        melody::ChordAt(*context, record.position, context->GetScaleAt(record.position), chord);
        melody::FillChordTones(record, chord);
    }

    const MelodyIntervals intervals = BuildMelodyIntervals(motion);
    Scale lastScale;
    if (const Scale* s = context->GetScaleAt(lastTick); s != nullptr)
        lastScale = *s;
    const bool repeatsChordTones = mode > 0;
    if (climaxAt < 0) {
        // A bound of 0 tells the search there is no climax.
        SearchMelodyPath(positions, 0, afterLeap, stepProportion, intervals, repetition, low,
                         high, expectedness, &lastScale, &random, repeatsChordTones);
    } else {
        // Two halves sharing the climax record; the lists borrow the records.
        MelodyPositionList firstHalf;
        MelodyPositionList secondHalf;
        // The records belong to the full list; without this the halves would delete them too, and
        // the climax record twice over.
        firstHalf.SetOwning(false);
        secondHalf.SetOwning(false);
        for (int32 i = 0; i < count; i++) {
            // Both tests include the climax position. With 8 notes and the climax at 4, the first
            // half holds notes 0 to 4 and the second notes 4 to 7.
            if (i <= climaxAt)
                firstHalf.AddItem(positions.ItemAt(i));
            if (i >= climaxAt)
                secondHalf.AddItem(positions.ItemAt(i));
        }
        // The two searches share the work budget of one.
        const int16 bound = int16(climaxNote);
        // The first half runs first, so the pick in the shared climax record and the random state
        // it leaves behind carry over into the second search.
        SearchMelodyPath(firstHalf, bound, afterLeap, stepProportion, intervals, repetition, low,
                         high, expectedness, &lastScale, &random, repeatsChordTones,
                         kMelodySearchWorkBudget / 2);
        SearchMelodyPath(secondHalf, bound, afterLeap, stepProportion, intervals, repetition, low,
                         high, expectedness, &lastScale, &random, repeatsChordTones,
                         kMelodySearchWorkBudget / 2);
    }

    bool stopped = false;
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent& event = notes.events.ItemAt(i);
        const allowed_notes_info& record = *positions.ItemAt(i);
        // The first record without a pick ends the melody: that note and all after it lose their
        // pitch, even if the second half found notes of its own.
        if (stopped || record.pickCount < 1) {
            stopped = true;
            melody::ClearPitch(event);
            continue;
        }
        const int32 note = record.CurrentNote();
        // Unlike a missing pick, a picked note below 1 clears just this event and lets the
        // following notes through.
        if (note < 1) {
            melody::ClearPitch(event);
            continue;
        }
        // The scale is looked up again for each note, because it may change within the phrase and
        // the encoding below is relative to it.
        Scale scale;
        if (const Scale* s = context->GetScaleAt(record.position); s != nullptr)
            scale = *s;
        if ((options & kOptionConvert) != 0) {
            // The conversion needs the chord under this note; the shared variable still holds the
            // one from an earlier use.
            melody::ChordAt(*context, record.position, &scale, chord);
            EncodedPitch encoded;
            EncodeNotePitch(3, note, &scale, &chord, encoded);
            ApplyEncodedPitch(encoded, event);
        } else {
            melody::WriteScaleDegree(event, scale, note);
        }
        // Written last, so the pitch field holds the note found by the search whichever encoding
        // was applied above.
        event.pitch = int16(note);
    }
}
