// AccompanimentGenerators.h — the chord-driven accompaniment generators: chord stacks, bass
// lines, arpeggios, dyad and piano runs, strums, fingerpicking, piano and modern chord
// patterns, the rhythm mapper and the strings staccato texture.
//
// Each generator is a setup (`Initialize...`, handed to the registry by
// RegisterAccompanimentGenerators) and an apply callback (`Generate...`) that rebuilds the
// instance's note list, most of them from its rhythm list. The notes carry chord- or
// scale-relative pitch forms that the phrase model resolves against the chord and scale in
// force at each note when the phrase is rendered, so a generated part follows later chord
// edits without being generated again.
//
// Random numbers come from a local copy of one parameter's stored state; the stored state is
// only ever seeded (when its first word is 0), never advanced, so an unchanged controller
// renders the same notes every time. Seeding steps the process-wide random state: every apply
// step here runs on the editing thread or a render worker, never on the audio thread.
#pragma once

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseController.h"

class PhraseInstance;
class PhraseNoteList;
class SongContext;

// Start-up: hands every setup of this folder to the registry by its row name. Call before
// the PhraseDB is made (beside RegisterRhythmGenerators).
void RegisterAccompanimentGenerators();

// ---- "Chord Generator": every rhythm note becomes the stack of the selected notes ----
void InitializeChordGenerator(PhraseController& controller);
void GenerateChord(PhraseController* controller, const PhraseApplyTarget& target,
                   SongContext* context, uint32 flags);

// ---- "Bass Generator": a movement shape through the allowed bass notes ----
void InitializeBassGenerator(PhraseController& controller);
void GenerateBass(PhraseController* controller, const PhraseApplyTarget& target,
                  SongContext* context, uint32 flags);
// Gives each of n notes a group 0..k-1 (runs of neighbours, every number used; k < n), the
// light neighbours merged first. `groups` holds n entries.
void GroupNotesByWeight(int32 n, const int32* weights, int32 k, int32* groups);
// The start of the lightest pair of neighbouring groups whose start is not excluded, the
// earliest on equal weights; -1 when there is none.
int32 FindLightestGroupPair(int32 n, const int32* weights, const int32* groups, int32 excludedCount,
                            const int32* excluded);
// k ascending indexes out of 0..n-1, always 0 first (k < n); null state: process-wide.
void KeepRandomSubset(int32 k, int32 n, int32* indexes, rnd_context* state);

// ---- "Arpeggiator": the selection one note at a time, in one of fifteen shapes ----
void InitializeArpeggiator(PhraseController& controller);
void GenerateArpeggiator(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);
// The shape order of shape `shape` over `keyRange` indexes (at most 1024 entries).
struct ArpeggioShape {
    TArray<int8> order;
    bool bounce = false;
    bool repeatEnds = false;
};
void BuildArpeggioShape(int32 shape, int32 keyRange, rnd_context* state, ArpeggioShape& out);

// ---- "Dyads Run Generator" and "Piano Run Generator" ----
void InitializeDyadsRunGenerator(PhraseController& controller);
void GenerateDyadsRun(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags);
void InitializePianoRunGenerator(PhraseController& controller);
void GeneratePianoRun(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags);

// ---- "Strum Pattern Generator": six strings, a stored strum pattern ----
//
// The pattern lives in parameter 0's envelope points, one point per strum, held in the
// envelope's tick order; each point says its place in the pattern:
//   tick            strings word: six 5-bit codes, string s in bits 5s..5s+4 (class in
//                   bits 0-2: 0 ring on, 1 stop, 2 soft, 3 normal, 4 hard; spread in 3-4)
//   value           0
//   curveParameter  256 x (place in the pattern + 1) + spread in ticks between strings, so
//                   both are saved with the envelope; below 256 (0 in patterns saved before)
//                   means "not stored": the spread is the unsaved byte `spare` and the
//                   entries play in the order they are held
//   curveKind       stroke byte: bits 0-1 direction (2 up), bit 2 mute, bits 3-4 spread
//   spare           the spread again (the envelope does not save this byte)
void InitializeStrumPatternGenerator(PhraseController& controller);
void GenerateStrumPattern(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);
// Writes entries first..count-1 of the pattern (first 0 empties it); null state: process-wide.
void FillStrumPattern(PhraseController& controller, int32 first, int32 count, rnd_context* state,
                      uint32 stringMask);
int32 StrumEntrySpread(const CCEnvelopePoint& point);

// ---- "Fingerpicking Generator" ----
void InitializeFingerpickingGenerator(PhraseController& controller);
void GenerateFingerpicking(PhraseController* controller, const PhraseApplyTarget& target,
                           SongContext* context, uint32 flags);
// The step masks of a typed pattern ("6 53 4 21"): string 6 is bit 0, string 1 bit 5.
void ParseFingerpickingPattern(const char* text, TArray<uint8>& steps);

// ---- "Piano Chord Pattern Generator" and its left hand ----
void InitializePianoChordPatternGenerator(PhraseController& controller);
void GeneratePianoChordPattern(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext* context, uint32 flags);
// Appends the bass part for pattern `bass` (-1..-4 follow the chord notes, > 0 every Nth
// rhythm note, -10..-27 bar figures) to `generated`; never changes what is there.
void GeneratePianoPatternBass(PhraseNoteList& generated, const PhraseNoteList& rhythm, int32 length,
                              int32 signature, int32 bass, int32 octave, uint8 velocity);

// ---- "Modern Chord Pattern Generator": long notes chords, short ones bass ----
void InitializeModernChordPatternGenerator(PhraseController& controller);
void GenerateModernChordPattern(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext* context, uint32 flags);

// ---- "Rhythm Mapper": the stored original phrase re-timed to the rhythm ----
void InitializeRhythmMapper(PhraseController& controller);
void GenerateRhythmMapper(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);

// ---- "Strings Staccato Generator": voices repeating cells of their own ----
void InitializeStringsStaccatoGenerator(PhraseController& controller);
void GenerateStringsStaccato(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);
