// The 'KVro' state blob of the document context (layout in KestrovaContext.h).
//
// The reader parses the whole blob into a KestrovaDocumentState before the context takes
// anything over, so a blob that fails anywhere leaves the document exactly as it was. The
// fixed part (152 bytes) must be there whole: every field up to the signature is needed, so a
// blob cut anywhere before it is refused, and so is one cut before or inside its phrase: a
// blob holds no phrase only when its phrase byte says so. The nested chunks check their own
// lengths; the Markov state, which only the melody generators can read, is kept as the bytes
// it was stored as, measured by the measure the generators register (without one such a blob
// is refused rather than misread).
//
// The writer writes the parts it holds: beat timing and rhythm seeds always, the Markov
// state when the document has one. A blob therefore reads back and writes again to the same
// bytes.
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseRegistry.h"
#include "plugin/KestrovaContext.h"

namespace {

// Calls `field` for every option field, in blob order.
template <typename Options, typename Visitor> void VisitOptions(Options& o, Visitor&& field)
{
    field(o.voicing_lowest_note);
    field(o.voicing_highest_note);
    field(o.voicing_allow_repeat);
    field(o.voicing_min_distance);
    field(o.voicing_density);
    field(o.voicing_note_range);
    field(o.progression_chord_count);
    field(o.displacement_direction);
    field(o.displacement_scope);
    field(o.displacement_count);
    field(o.displacement_offset);
    field(o.pitch_offset_note_count);
    field(o.pitch_offset_chromatic);
    field(o.pitch_offset_up_mask);
    field(o.pitch_offset_down_mask);
    field(o.probabilistic_randomness);
    field(o.subdivision_mode);
    field(o.euclidean_offset);
    field(o.rhythm_repetition_bars);
    field(o.rhythm_event_length_mode);
    field(o.midi_rhythm_skip_events);
    field(o.accent_random_amount);
    field(o.spare_float);
    field(o.spare_short);
    field(o.accent_random_target);
    field(o.accent_strong_every);
    field(o.accent_strong_at);
    field(o.accent_strong_percent);
    field(o.accent_weak_percent);
    field(o.contour_factor);
    field(o.connect_note_count);
    field(o.connect_note_position);
    field(o.connect_note_length);
    field(o.slice_count);
    field(o.slice_boundary);
    field(o.slice_steps);
    field(o.slice_note_mode);
    field(o.slice_extra_a);
    field(o.slice_extra_b);
    field(o.rhythm_division);
    field(o.rhythm_allowed_lengths);
    field(o.rhythm_event_length);
    field(o.notes_rests_order_change);
    field(o.notes_rests_change_count);
    field(o.notes_rests_pair_rest);
    field(o.short_note_min_length);
    field(o.new_chords_count);
}

void WriteField(PBuffer& buffer, int16 value) { buffer.AddInt16(value); }
void WriteField(PBuffer& buffer, int32 value) { buffer.AddInt32(value); }
void WriteField(PBuffer& buffer, float value) { buffer.AddFloat(value); }
void ReadField(PBuffer& buffer, int16& value) { buffer.ReadInt16(&value); }
void ReadField(PBuffer& buffer, int32& value) { buffer.ReadInt32(&value); }
void ReadField(PBuffer& buffer, float& value) { buffer.ReadFloat(&value); }

// The reader rules of the option fields. They only replace values no control offers, so
// that whatever the Rhythm Gen. tab can set comes back from the blob as it was saved: the
// division 0 is "1/32", an order change of 0 "Preserve order" and an empty set of allowed
// lengths the user's own choice (the generator then keeps to one division).
void ApplyReaderRules(KestrovaOptions& o)
{
    if (o.rhythm_event_length == 0)
        o.rhythm_event_length = 2;
    if (o.notes_rests_order_change < 0)
        o.notes_rests_order_change = 0;
    else if (o.notes_rests_order_change > 2)
        o.notes_rests_order_change = 2;
    if (o.notes_rests_change_count == 0)
        o.notes_rests_change_count = 1;
    if (o.new_chords_count == 0)
        o.new_chords_count = 1;
}

// The signature word: numerator in byte 0, denominator in byte 1, byte 3 the marker 0x01.
// A zero numerator or denominator is no meter: the word is refused.
bool SignatureFromWord(int32 word, Signature& out)
{
    if (word < 0x01000000 || word > 0x01FFFFFF)
        return false;
    const int32 numerator = word & 0xFF;
    const int32 denominator = (word >> 8) & 0xFF;
    if (numerator == 0 || denominator == 0)
        return false;
    out = Signature(int8(numerator), int8(denominator));
    return true;
}

int32 SignatureWord(Signature signature)
{
    return int32(uint8(signature.numerator)) | (int32(uint8(signature.denominator)) << 8) |
           0x01000000;
}

} // namespace

int32 WriteStateBlob(PBuffer& buffer, const KestrovaDocumentState& state)
{
    buffer.AddInt32(int32(kStateBlobTag));
    buffer.AddInt32(kStateBlobVersion);
    buffer.AddFloat(state.tempo);
    VisitOptions(state.options, [&](auto value) { WriteField(buffer, value); });
    for (int32 i = 0; i < 4; i++)
        buffer.AddInt32(0);
    buffer.AddInt32(SignatureWord(state.signature));
    if (state.chords.Write(buffer) != kOK)
        return kFailed;
    if (state.scale.Write(buffer) != kOK)
        return kFailed;
    buffer.AddUInt8(state.hasNotes ? 1 : 0);
    if (state.hasNotes)
        state.notes.Save(buffer);
    int16 parts = kStatePartBeatTiming | kStatePartRhythmSeeds;
    if (state.markov != nullptr)
        parts |= kStatePartMarkov;
    buffer.AddInt16(parts);
    state.beatTiming.Save(buffer);
    if (state.markov != nullptr)
        buffer.AddData(state.markov->bytes.data(), int32(state.markov->bytes.size()));
    state.rhythmSeeds.Save(buffer);
    return kOK;
}

int32 ReadStateBlob(PBuffer& buffer, KestrovaDocumentState& state)
{
    if (buffer.BytesLeft() < kStateBlobFixedSize)
        return kFailed;
    if (buffer.ReadUInt32() != kStateBlobTag || buffer.ReadInt32() != kStateBlobVersion)
        return kFailed;
    state.tempo = buffer.ReadFloat();
    VisitOptions(state.options, [&](auto& value) { ReadField(buffer, value); });
    ApplyReaderRules(state.options);
    for (int32 i = 0; i < 4; i++)
        buffer.ReadInt32();
    if (!SignatureFromWord(buffer.ReadInt32(), state.signature))
        return kFailed;

    if (state.chords.Read(buffer) != kOK)
        return kFailed;
    if (state.scale.Read(buffer) != kOK)
        return kFailed;
    // The phrase byte is always written. A blob that ends before it, or whose phrase does not
    // read, is damaged: taken as a document without a phrase it would stand in for the
    // user's phrase with none (or with an earlier load's), so it is refused.
    if (buffer.BytesLeft() < 1)
        return kFailed;
    state.hasNotes = buffer.ReadUInt8() != 0;
    if (state.hasNotes && state.notes.Load(buffer) != kOK)
        return kFailed;

    // Parts absent altogether read as none (a blob that ends after its phrase); one byte of
    // them is a cut word.
    int16 parts = 0;
    if (buffer.BytesLeft() == 1)
        return kFailed;
    if (buffer.BytesLeft() >= 2)
        parts = buffer.ReadInt16();
    if ((parts & kStatePartBeatTiming) != 0) {
        if (state.beatTiming.Load(buffer) != kOK)
            return kFailed;
    } else if (state.signature.numerator >= 1 && state.signature.numerator <= BeatTiming::kMaxBeats) {
        state.beatTiming.signature = state.signature;
        state.beatTiming.Reset();
    } else {
        state.beatTiming = BeatTiming(); // a meter the groove cannot hold: even 4/4
    }
    state.markov.reset();
    if ((parts & kStatePartMarkov) != 0) {
        const int32 left = buffer.BytesLeft();
        const uint8* at = buffer.Data() + buffer.Position();
        const int32 size = left >= 4 ? MeasureGeneratorChunk(kMarkovStateTag, at, left) : -1;
        if (size < 8 || size > left)
            return kFailed;
        auto chunk = std::make_unique<PhraseStoredChunk>();
        chunk->tag = kMarkovStateTag;
        chunk->bytes.assign(at, at + size);
        buffer.SetPosition(buffer.Position() + size);
        state.markov = std::move(chunk);
    }
    if ((parts & kStatePartRhythmSeeds) != 0) {
        if (state.rhythmSeeds.Load(buffer) != kOK)
            return kFailed;
    } else {
        state.rhythmSeeds = TimingTransform();
    }
    return kOK;
}
