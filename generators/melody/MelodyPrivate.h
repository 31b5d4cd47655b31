// MelodyPrivate.h — what the melody generators of this folder share: reading parameters at
// the instance's position, the generator's random state, the rhythm they give pitches to,
// the chord and scale helpers, and adding parameters from table rows.
#pragma once

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"

class PhraseController;
class PhraseInstance;
class PhraseNoteList;
class SongContext;
struct PhraseControllerParam;
struct PhraseNoteEvent;
struct allowed_notes_info;

namespace melody {

// One parameter row of a generator's setup.
struct ParamRow {
    const char* key;
    const char* label;
    int32 kind;
    int32 valueType;
    int32 flags;
    float minimum;
    float maximum;
    float value;
    float value2;
    float value3;
    const char* format;
    const char* lowText;
    const char* midText;
    const char* highText;
    const char* help;
};
void AddParams(PhraseController& controller, const ParamRow* rows, int32 count);

// Help texts both melody generators show.
inline constexpr const char* kStepLeapHelp =
    "Specify the proportion of steps and leaps.\nThe ideal value lies between 50% and 70%; "
    "other rules can override it.";
inline constexpr const char* kRepetitionHelp =
    "Note repetition probability.\n0% means no repetition. Only chord notes are repeated, "
    "and a repetition is not guaranteed.";
inline constexpr const char* kExpectedHelp =
    "Specify the probability of 'expected' movement.\nAt 100% the seventh moves up to the "
    "root and the fourth down to the third; the movement is not always possible.";

// Parameter i at `position` (0 when the controller has fewer).
float ParamValue(const PhraseController& controller, int32 index, int32 position);
// The same truncated toward zero, NaN as 0, saturated at +-1000000.
int32 ParamInt(const PhraseController& controller, int32 index, int32 position);
int32 SaturateToInt(float value);
// A bit-set parameter (allowed motion): its stored value as the bits it stands for, which
// the saturation above would cut off; NaN and negative values are 0, at most 24 bits.
uint32 ParamBits(const PhraseController& controller, int32 index, int32 position);
// The stored low and high ends of a range parameter (the last one when there are fewer).
void ParamRange(const PhraseController& controller, int32 index, int32& low, int32& high);
// The generator's random state: the one of parameter 1 (0 with a single parameter), seeded
// when its first word is 0; returned as a copy that the generation advances.
rnd_context GeneratorRandom(PhraseController& controller);

// `context`, or `fallback` reset to one C major bar when there is none.
SongContext* ContextOrFallback(SongContext* context, SongContext& fallback);
// The instance's root length (linked root, else cached length filled from the definition).
int32 InstanceRootLength(PhraseInstance& instance);
// The instance's notes become its rhythm as rhythm notes; false when there is none.
bool CopyRhythmToNotes(PhraseInstance& instance);

// The chord in force at a tick, resolved in `scale` (a copy the caller owns).
void ChordAt(SongContext& context, int32 tick, const Scale* scale, BasicChord& out);
int16 LowestVoicedNote(const BasicChord& chord);   // 60 without voiced notes
int16 RandomVoicedNote(const BasicChord& chord, rnd_context* random);
// The pitch classes of the chord's resolved notes, in chord order, into a record.
void FillChordTones(allowed_notes_info& record, const BasicChord& chord);
// The first of n, n+1, n-1, ..., n+6, n-6 in the scale; n itself when none is.
int32 NearestScaleNote(const Scale& scale, int32 note);
// While below low add 12; otherwise while above high subtract 12.
int32 FoldIntoRange(int32 note, int32 low, int32 high);
// (degree `index` + root) of the scale, without the modulo; root alone without degrees.
int32 DegreePitch(const Scale& scale, int32 index);
// A random note low + trunc((upper - low) * r), upper - 1 above 0.99, low below 0.
int32 RandomNoteInRange(int32 low, int32 upper, rnd_context* random);
// The first note by rules 0..3 (lowest chord note, random chord note, random scale note in
// the range, scale note nearest the middle); any other rule gives the middle one.
int32 FirstNoteByRule(int32 rule, const BasicChord& chord, const Scale& scale, int32 low,
                      int32 high, rnd_context* random);
// The tonic-based candidate of rules 0..2: the tonic (degree 0 + root, no modulo), or the
// pitch class of the second or of the last degree.
int16 TonicRuleCandidate(const Scale& scale, int32 rule);
// Clears a note's pitch: flags 0, note byte 255.
void ClearPitch(PhraseNoteEvent& event);
// The scale-degree form of a pitch in a scale: flags 0x12, degree, 0, alteration, octave.
void WriteScaleDegree(PhraseNoteEvent& event, const Scale& scale, int32 pitch);

} // namespace melody
