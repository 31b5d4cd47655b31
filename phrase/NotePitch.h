// NotePitch.h — from a note's pitch form to the MIDI pitch it sounds, and back.
//
// A phrase note stores a mode (chord note, scale degree, bass, fixed or absolute pitch), an
// index in that mode and three offsets (scale steps, semitones, octaves). Its sounding pitch
// is computed against the chord and scale in force and the transposition of the instance
// holding it: the event's own ComputePitch (PhraseNoteEvent.h) for one note, and
// TransposeEventPitches for a window of notes, which is the road every render takes.
// The encodings go the other way, from a MIDI pitch to a pitch form.
//
// Transposition modes: 0 none; 1 moves chord notes by inversions, 2 the same and sorts them;
// 3 moves by whole octaves. The same value decides how scale degrees move. Amounts are
// semitones and are held within -127..127 (beyond that no MIDI pitch is left to reach).
//
// Nothing here keeps state or locks; callers serialise access to their notes.
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "phrase/PhraseNoteEvent.h"

class Scale;

constexpr int32 kMaxTransposeAmount = 127;

// Highest and lowest pitch a render pass met; pitches outside -64..191 are not counted.
struct PitchRange {
    int16 highest;
    int16 lowest;
};

// What a render pass of an instance window needs besides the chord and scale.
struct PitchPassSettings {
    int32 instancePosition = 0; // song tick of the instance; notes straddling tick 0 count
    bool transpose = false;     // apply the instance transposition to chord and scale
    bool allowWrap = false;     // indexes past the chord or scale may wrap under 0x100
    int32 transposeMode = 0;
    int32 transposeAmount = 0;
    bool keepChordVoicing = false; // the track voices chords as guitar shapes: keep the notes
};

// Recomputes `pitch` of every event whose position minus timing offset lies in
// [start, start + length), and of every event that straddles song tick 0, against `chord`
// (null: the chord "tmp") and `scale` (null: nothing happens). Chord and scale are copied
// and transposed once per call. A chord without resolved notes leaves the events alone.
// Widens `range` (may be null) by every pitch stored within -64..191.
void TransposeEventPitches(TArray<PhraseNoteEvent>& events, int32 start, int32 length,
                           const BasicChord* chord, const Scale* scale,
                           const PitchPassSettings& settings, PitchRange* range);

// Moves `count` pitches in place by inversions (modes 1, 2) or octaves (mode 3); nothing for
// a count, amount or mode of 0, or when `guitarShape` is set.
void TransposeChordVoicing(int32 mode, int32 amount, int32 count, int16* pitches, bool guitarShape);
// Moves a set of values along themselves as if they were a scale's degrees.
void TransposePitchValues(int32 mode, int32 amount, int32 count, int16* values);
// The degree index after the instance transposition; unchanged for amount or mode 0 or no
// scale (or a scale without degrees).
int16 TransposeScaleDegreeIndex(int32 index, const Scale* scale, int32 mode, int32 amount);
// The inversion move of TransposeChordVoicing over `pitches` plus one extra pitch, for
// dragging chord notes in the editor.
void FitPitchesToRange(int32 amount, int32 mode, int32 count, int16* pitches, int16& extraPitch);
// The octave shift and inversion of `chord` (resolved in `scale`) nearest to
// `referenceChord`; the chord itself without a reference, a default chord without notes.
// `lowestNoteShift`, when given, receives the semitones by which the chosen voicing moved the
// chord's lowest note (a multiple of 12; 0 when nothing moved), which its bass follows.
BasicChord FindClosestChordVoicing(const BasicChord& chord, const Scale* scale,
                                   const BasicChord* referenceChord,
                                   int32* lowestNoteShift = nullptr);

// The pitch form of a MIDI pitch in encoding mode 0..6 (0 scale degree, 1 chord note,
// 2 and 3 chord note plus scale steps, 4 bass plus scale steps, 5 bass plus semitones,
// 6 fixed). Overwrites the whole flag word. May resolve `chord` in `scale`.
struct EncodedPitch {
    uint32 flags = 0;
    int8 noteIndex = 0;
    int8 scaleSteps = 0;
    int8 semitones = 0;
    int8 octave = 0;
};
void EncodeNotePitch(int32 mode, int32 pitch, const Scale* scale, BasicChord* chord,
                     EncodedPitch& out);
// The encoding the phrase editor uses while notes are dragged: the nearest chord note is
// found here, against `chord` resolved into `scratch` (the caller's chord is left alone).
void EncodeNotePitchNearest(int32 mode, int32 pitch, BasicChord& scratch, const Scale* scale,
                            const BasicChord* chord, EncodedPitch& out);
// Writes an encoding into an event's pitch form, the whole flag word included: a caller
// that keeps the selection or lock bits puts them back.
void ApplyEncodedPitch(const EncodedPitch& encoded, PhraseNoteEvent& event);

// The flag bits that make a note's pitch form: its mode, its encoding marks and the index rules.
constexpr uint32 kNotePitchFormBits = kNoteChordMode | kNoteScaleDegreeMode | kNoteAbsoluteMode |
                                      kNoteSemitoneEncoding | kNoteScaleStepEncoding |
                                      kNoteBassMode | kNoteMayWrap | kNoteCountFromTop |
                                      kNoteFixedPitch;

// The encoding mode of EncodeNotePitch that writes a pitch back in the form the note has:
// 0 scale degree, 3 chord note, 4 bass, 6 fixed; -1 for an absolute note, whose index is its
// pitch.
int32 OwnEncodingMode(const PhraseNoteEvent& event);
// Writes a sounding pitch (0..127) into the note's own pitch form against the chord and scale
// in force where it plays (the chord is resolved here), and stores it as the note's pitch.
// Every flag outside the pitch form stays. Where the form cannot give that pitch back (a
// chord without notes, no scale) the note becomes a fixed pitch: what it sounds is kept.
void WritePitchInOwnMode(PhraseNoteEvent& event, int32 pitch, const Scale* scale,
                         const BasicChord* chord);
// The pitch `steps` degrees of `scale` away (a pitch outside the scale reaches the nearest
// degree in that direction first); semitones for a scale without degrees.
int32 StepAlongScale(int32 pitch, int32 steps, const Scale* scale);
// Writes a pitch (0..127) as a fixed pitch, keeping every flag outside the pitch form (and
// the entered pitch, which only the import's own notes carry).
void WriteFixedPitch(PhraseNoteEvent& event, int32 pitch);

// The pitch moved by whole octaves into 0..127, the range every note must sound in; a pitch
// already there comes back unchanged. An operation that would carry a note past either end
// keeps its pitch class this way.
int32 FoldIntoMidiRange(int32 pitch);

// The pitch moved back into `scale` by snapping style 1 (nearest), 2 (upper) or 3 (lower);
// a pitch in the scale, style 0 or a scale without degrees is returned unchanged.
int32 SnapPitchByStyle(int32 pitch, const Scale& scale, int32 style);

// Marks notes that start less than 24 ticks before a quarter-note line of the song as
// anticipating it: their timing offset moves their grid start onto that line.
void MarkAnticipatedEvents(TArray<PhraseNoteEvent>& events, int32 instancePosition);
