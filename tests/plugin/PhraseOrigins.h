// PhraseOrigins.h — phrases as each road into the document makes them: notes entered with the
// phrase editor's pencil (stored relative to the chord under them), notes read from a MIDI
// file (absolute pitches), and what the phrase's pitch form of every note is, to compare.
#pragma once

#include <algorithm>
#include <ostream>
#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseNoteList.h"

namespace phrase_origin {

// The pencil's encoding of a new note (the phrase instance's default: a chord note plus
// scale steps, or plus semitones outside the scale).
constexpr int32 kPencilEncoding = 3;

// C major, its tonic triad over the whole phrase.
inline Scale CMajor()
{
    Scale scale;
    scale.SetToMajor();
    return scale;
}
inline BasicChord CMajorChord(int32 length)
{
    BasicChord chord;
    const int16 triad[] = {0, 4, 7};
    chord.InitFromNotes("Major", 3, triad, false);
    chord.fRoot = 0;
    chord.fStart = 0;
    chord.fLength = length;
    return chord;
}

// A note entered at `pitch` with the pencil under `chord` in `scale`, velocity byte as given
// (the pencil's own is 255, full).
inline PhraseNoteEvent DrawnNote(int32 position, int32 length, int32 pitch, const Scale& scale,
                                 const BasicChord& chord, uint8 velocity = 255, uint32 flags = 0)
{
    PhraseNoteEvent note;
    note.position = position;
    note.length = length;
    note.pitch = int16(pitch);
    note.enteredPitch = 0;
    note.velocity = velocity;
    EncodedPitch encoded;
    BasicChord resolved(chord);
    EncodeNotePitch(kPencilEncoding, pitch, &scale, &resolved, encoded);
    ApplyEncodedPitch(encoded, note);
    note.flags |= flags;
    return note;
}

// A note as the MIDI file import brings it in.
inline PhraseNoteEvent ImportedNote(int32 position, int32 length, int32 pitch, uint8 velocity,
                                    uint32 flags = 0)
{
    PhraseNoteEvent note;
    note.position = position;
    note.length = length;
    note.pitch = int16(pitch);
    note.enteredPitch = int16(pitch);
    note.noteIndex = int8(pitch);
    note.velocity = velocity;
    note.flags = kNoteImported | flags;
    return note;
}

// The pitch form of one note: its mode and encoding bits, index, offsets and octave.
struct PitchForm {
    uint32 mode;
    int32 noteIndex;
    int32 scaleSteps;
    int32 semitones;
    int32 octave;
    friend bool operator==(const PitchForm&, const PitchForm&) = default;
};
inline std::ostream& operator<<(std::ostream& out, const PitchForm& f)
{
    return out << "{mode " << std::hex << f.mode << std::dec << " index " << f.noteIndex
               << " steps " << f.scaleSteps << " semitones " << f.semitones << " octave "
               << f.octave << "}";
}
// The flag bits that say how a note's pitch is computed.
constexpr uint32 kPitchFormBits = kNoteChordMode | kNoteScaleDegreeMode | kNoteAbsoluteMode |
                                  kNoteSemitoneEncoding | kNoteScaleStepEncoding | kNoteBassMode |
                                  kNoteMayWrap | kNoteCountFromTop | kNoteFixedPitch;

// The pitch forms of the notes in the order they start (list order among equal starts).
inline std::vector<PitchForm> PitchForms(const PhraseNoteList& notes)
{
    std::vector<const PhraseNoteEvent*> sounding;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            sounding.push_back(&event);
    }
    std::stable_sort(sounding.begin(), sounding.end(),
                     [](auto* a, auto* b) { return a->position < b->position; });
    std::vector<PitchForm> out;
    for (const PhraseNoteEvent* event : sounding) {
        out.push_back({event->flags & kPitchFormBits, event->noteIndex, event->scaleSteps,
                       event->semitones, event->octave});
    }
    return out;
}

} // namespace phrase_origin
