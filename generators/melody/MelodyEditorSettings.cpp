// The motive settings, their copies and their chunks. What is delicate: the readers take
// every count from outside bytes, so each count is checked against the bytes left before
// anything is allocated, and the 'Melo' reader parses into a fresh object and takes it over
// only at the end; a 'MelO' weight count above the 11 slots is read up to 11 and the rest
// skipped.

#include "generators/melody/MelodyEditorSettings.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/PBuffer.h"
#include "generators/StoredChunkEdit.h"
#include "music/Scale.h"
#include "phrase/PhraseController.h"

namespace {

// Holds the settings of a melody editor together with its lists of ideas and segments, copies them
// deeply and converts them to a binary chunk and back. An idea nests a note list, a rhythm chunk
// and a melody chunk; a segment carries its variations inline. Save, Load and MeasureChunk walk
// the same layout separately, so a change to the format must be made in all three and tied to a
// version. Load publishes its result through CopyFrom, and Reset afterwards hands the shared
// values to the segments, which do not store them.
constexpr int32 kMeloFirstVersion = 1;
// Tag, version, one further word and the note count, as MeasureChunk walks them.
constexpr int32 kNoteListHeadSize = 16;
// Bytes per note in a version-1 list; MeasureChunk takes 32 for version 2.
constexpr int32 kNoteListV1Record = 24;
// Tag and version, the least the options loaders need before they can judge a chunk.
constexpr int32 kOptionsChunkMin = 8;
// A constant start, so a new variation is reproducible until it gets a seed of its own.
constexpr rnd_context kVariationSeed = {0x12345678ABCDEF01ull, 0xBABEFACE12345678ull};
// Written as the last two bytes; Load reads past it without comparing the value.
constexpr int16 kEndMark = 0;

int32 Left(const PBuffer& buffer)
{
    return buffer.Size() - buffer.Position();
}

// Two uint64 (recent chunks) or two int32 combined into both words (old ones).
rnd_context ReadSeed(PBuffer& buffer, bool wide)
{
    rnd_context seed;
    if (wide) {
        seed.s0 = buffer.ReadUInt64();
        seed.s1 = buffer.ReadUInt64();
        return seed;
    }
    // Read into named values because the operands of | have no fixed evaluation order. The first
    // word becomes the high half: 1 and 2 give 0x0000000100000002 in both s0 and s1.
    const uint32 a = buffer.ReadUInt32();
    const uint32 b = buffer.ReadUInt32();
    seed.s0 = seed.s1 = (uint64(a) << 32) | b;
    return seed;
}

// Writes the wide form only, so the chunk must carry a version for which its loader passes wide as
// true, such as 2 in the options chunks.
void WriteSeed(PBuffer& buffer, const rnd_context& seed)
{
    buffer.AddUInt64(seed.s0);
    buffer.AddUInt64(seed.s1);
}

// Skips a word when four bytes are left.
void SkipWordIfPresent(PBuffer& buffer)
{
    if (Left(buffer) >= 4)
        buffer.SetPosition(buffer.Position() + 4);
}

void ReadFloats(PBuffer& buffer, float* out, int32 count)
{
    for (int32 i = 0; i < count; i++)
        out[i] = buffer.ReadFloat();
}

void WriteFloats(PBuffer& buffer, const float* values, int32 count)
{
    for (int32 i = 0; i < count; i++)
        buffer.AddFloat(values[i]);
}

// The smallest byte count an idea can take: an empty 'NLst' head and two bare chunk heads.
constexpr int32 kMinIdeaBytes = kNoteListHeadSize + 2 * kOptionsChunkMin;
// The smallest segment: nine words (a version-1 segment has no stretch word).
constexpr int32 kMinSegmentBytes = 9 * 4;
// The smallest variation: seven words and two int32 seed words.
constexpr int32 kMinVariationBytes = 9 * 4;

// The version is that of the enclosing settings chunk, as a segment has none of its own. The reads
// must keep the order of WriteSegment. Degrees per octave, note length and velocity values are not
// in the record; Reset supplies them.
void ReadSegment(PBuffer& buffer, int32 version, MelodyEditorSettings::MelodySegment& segment)
{
    segment.rhythm = buffer.ReadInt32();
    segment.melody = buffer.ReadInt32();
    segment.length = buffer.ReadInt32();
    segment.shift = buffer.ReadInt32();
    segment.transpose = buffer.ReadInt32();
    segment.flags = buffer.ReadInt32();
    segment.endingStart = buffer.ReadInt32();
    segment.endingEnd = buffer.ReadInt32();
    segment.endingKind = buffer.ReadInt32();
    // Version 1 has no such word, and reading one would take the following field for the stretch.
    // 1.0 stands in for it.
    if (version == 1)
        segment.stretch = 1.0f;
    else
        segment.stretch = buffer.ReadFloat();
    // Passes the three filler words WriteSegment puts before the variation count.
    for (int32 i = 0; i < 3; i++)
        SkipWordIfPresent(buffer);
    int32 count = 0;
    if (Left(buffer) >= 4)
        count = buffer.ReadInt32();
    // Bounded by the bytes present: a damaged count cannot make a huge array.
    const int32 fit = Left(buffer) / kMinVariationBytes;
    // A count that is too large is cut down here, not refused: with 80 bytes left the fit is 80 /
    // 36 = 2, so 1000 becomes 2, and a negative count becomes 0. The 36 bytes assume the narrow
    // seed; a record with a wide seed takes 44, so for those the bound is looser.
    count = std::clamp(count, 0, fit);
    for (int32 i = 0; i < count; i++) {
        // Starting from the defaults leaves no member unset that the record does not hold.
        MelodyEditorSettings::MelodyVariation variation = MelodyEditorSettings::NewVariation();
        variation.type = buffer.ReadInt32();
        variation.enabled = buffer.ReadInt32();
        variation.a = buffer.ReadInt32();
        variation.b = buffer.ReadInt32();
        variation.c = buffer.ReadInt32();
        // Two separate statements fix the order of the reads; as arguments of one call they could
        // be evaluated either way round.
        const float f1 = buffer.ReadFloat();
        const float f2 = buffer.ReadFloat();
        MelodyEditorSettings::SetVariationFloats(variation, f1, f2);
        variation.seed = ReadSeed(buffer, version >= 4);
        segment.variations.variations.Add(variation);
    }
}

// Writes the newest segment layout, stretch word and wide seeds included, so it fits only a
// settings chunk saved under the current version.
void WriteSegment(PBuffer& buffer, const MelodyEditorSettings::MelodySegment& segment)
{
    buffer.AddInt32(segment.rhythm);
    buffer.AddInt32(segment.melody);
    buffer.AddInt32(segment.length);
    buffer.AddInt32(segment.shift);
    buffer.AddInt32(segment.transpose);
    buffer.AddInt32(segment.flags);
    buffer.AddInt32(segment.endingStart);
    buffer.AddInt32(segment.endingEnd);
    buffer.AddInt32(segment.endingKind);
    buffer.AddFloat(segment.stretch);
    // Three filler words, twelve zero bytes in all, which ReadSegment and MeasureChunk step over.
    // Dropping one would shift the variation count.
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    buffer.AddFloat(0.0f);
    // The count comes first because the records carry no end mark. Each record is seven words and
    // a 16-byte seed, 44 bytes.
    buffer.AddInt32(segment.variations.variations.Count());
    for (const MelodyEditorSettings::MelodyVariation& variation : segment.variations.variations) {
        buffer.AddInt32(variation.type);
        buffer.AddInt32(variation.enabled);
        buffer.AddInt32(variation.a);
        buffer.AddInt32(variation.b);
        buffer.AddInt32(variation.c);
        buffer.AddFloat(MelodyEditorSettings::VariationF1(variation));
        buffer.AddFloat(MelodyEditorSettings::VariationF2(variation));
        WriteSeed(buffer, variation.seed);
    }
}

void CopyIdea(const MelodyEditorSettings::NoteListWithOptions& from,
              MelodyEditorSettings::NoteListWithOptions& to)
{
    to.notes = from.notes;
    to.melody = from.melody;
    to.rhythm = from.rhythm;
    // The mark is cleared and not copied, so a copied idea does not count as generated whatever
    // its source was.
    to.generated = 0;
}

} // namespace

// ---- variations ----

float MelodyEditorSettings::VariationF1(const MelodyVariation& v)
{
    float f = 0.0f;
    // The float lives as raw bits in the first unused slot. memcpy moves the bits without the
    // undefined behaviour of reading the slot through a float pointer.
    std::memcpy(&f, &v.unused[0], sizeof f);
    return f;
}

float MelodyEditorSettings::VariationF2(const MelodyVariation& v)
{
    float f = 0.0f;
    std::memcpy(&f, &v.unused[1], sizeof f);
    return f;
}

void MelodyEditorSettings::SetVariationFloats(MelodyVariation& v, float f1, float f2)
{
    // Counterpart of VariationF1 and VariationF2: the same slots, bits unchanged, so a value
    // survives saving and loading exactly.
    std::memcpy(&v.unused[0], &f1, sizeof f1);
    std::memcpy(&v.unused[1], &f2, sizeof f2);
}

MelodyEditorSettings::MelodyVariation MelodyEditorSettings::NewVariation()
{
    MelodyVariation variation;
    variation.type = kMelodyDisplacementStep;
    // A new variation starts switched off, and two new ones share the same seed. Callers that want
    // different draws must set the seed themselves.
    variation.enabled = 0;
    variation.seed = kVariationSeed;
    return variation;
}

MelodyEditorSettings::MelodyVariation&
MelodyEditorSettings::MelodySegment::AddVariation(int32 kind, int32 a, int32 b, int32 c,
                                                  rnd_context* seeds)
{
    return variations.AddVariation(kind, a, b, c, seeds);
}

// ---- the options chunks ----

void MelodyEditorSettings::MelodyOptions::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    // Version 2 stands for the wide seed written below; version 1 held two 32-bit words in that
    // place.
    buffer.AddInt32(2);
    buffer.AddFloat(stepProbability);
    buffer.AddFloat(repeatProbability);
    buffer.AddFloat(returnProbability);
    buffer.AddInt32(reserved);
    buffer.AddInt32(afterLeapMode);
    WriteSeed(buffer, seed);
    buffer.AddInt32(degreesPerOctave);
    buffer.AddInt32(startDegreeMask);
    buffer.AddInt32(strongPositionFlags);
    // Three filler words that Load reads and drops.
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    // This count covers the up and down leap arrays, one after the other. The degree weights have
    // no stored count, so changing kDegreeWeights changes the format.
    buffer.AddInt32(kLeapWeights);
    WriteFloats(buffer, leapUpWeights, kLeapWeights);
    WriteFloats(buffer, leapDownWeights, kLeapWeights);
    WriteFloats(buffer, degreeWeights, kDegreeWeights);
}

// A wrong tag or version puts the read position back, so the caller can try something else there.
// Past that check the members are overwritten directly: a later -1 leaves the fields read so far
// in place and the position advanced.
int32 MelodyEditorSettings::MelodyOptions::Load(PBuffer& buffer)
{
    if (Left(buffer) < kOptionsChunkMin)
        return -1;
    const int32 start = buffer.Position();
    const uint32 tag = buffer.ReadUInt32();
    const int32 version = buffer.ReadInt32();
    if (tag != kChunkTag || (version != 1 && version != 2)) {
        buffer.SetPosition(start);
        return -1;
    }
    stepProbability = buffer.ReadFloat();
    repeatProbability = buffer.ReadFloat();
    returnProbability = buffer.ReadFloat();
    reserved = buffer.ReadInt32();
    afterLeapMode = buffer.ReadInt32();
    seed = ReadSeed(buffer, version == 2);
    degreesPerOctave = buffer.ReadInt32();
    startDegreeMask = buffer.ReadInt32();
    strongPositionFlags = buffer.ReadInt32();
    // A stored 0 is replaced by 5, so a load cannot leave the flags empty, and a saved 0 does not
    // come back as 0.
    if (strongPositionFlags == 0)
        strongPositionFlags = 5;
    // The three filler words and the weight count need 16 bytes.
    if (Left(buffer) < 16)
        return -1;
    buffer.ReadInt32();
    buffer.ReadInt32();
    buffer.ReadInt32();
    const int32 count = buffer.ReadInt32();
    if (count <= 0)
        return -1;
    // At most the 11 slots are filled; the rest of each stored array is skipped.
    const int32 kept = std::min(count, kLeapWeights);
    // Worked out in 64 bits, since a huge stored count times 4 would overflow int32. A count of 20
    // keeps 11 and skips 9 * 4 = 36 bytes after each array; a count of 3 skips nothing and leaves
    // the other eight slots as they were.
    const int64 skip = int64(count - kept) * 4;
    ReadFloats(buffer, leapUpWeights, kept);
    // Held at the end of the buffer, so an oversized skip cannot place the position outside it.
    buffer.SetPosition(int32(std::min<int64>(buffer.Position() + skip, buffer.Size())));
    ReadFloats(buffer, leapDownWeights, kept);
    buffer.SetPosition(int32(std::min<int64>(buffer.Position() + skip, buffer.Size())));
    // These follow the second leap array directly, so both skips must have been made or they would
    // be read from leftover leap weights.
    ReadFloats(buffer, degreeWeights, kDegreeWeights);
    return 0;
}

// Same scheme as the melody options: tag, version 2 for the wide seed, the fields, then three
// filler words.
void MelodyEditorSettings::RhythmOptions::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(2);
    buffer.AddFloat(density);
    buffer.AddInt32(engine);
    buffer.AddFloat(expectedness);
    WriteSeed(buffer, seed);
    buffer.AddInt32(sixteenths);
    buffer.AddInt32(0);
    buffer.AddInt32(0);
    buffer.AddInt32(0);
}

// Refuses a wrong tag or version with the position put back, as the melody options do. There is no
// failure after that point.
int32 MelodyEditorSettings::RhythmOptions::Load(PBuffer& buffer)
{
    if (Left(buffer) < kOptionsChunkMin)
        return -1;
    const int32 start = buffer.Position();
    const uint32 tag = buffer.ReadUInt32();
    const int32 version = buffer.ReadInt32();
    if (tag != kChunkTag || (version != 1 && version != 2)) {
        buffer.SetPosition(start);
        return -1;
    }
    density = buffer.ReadFloat();
    engine = buffer.ReadInt32();
    expectedness = buffer.ReadFloat();
    seed = ReadSeed(buffer, version == 2);
    sixteenths = buffer.ReadInt32();
    // The filler may be cut off at the end of the data without making the load fail.
    for (int32 i = 0; i < 3; i++)
        SkipWordIfPresent(buffer);
    return 0;
}

// ---- the settings ----

MelodyEditorSettings::MelodyEditorSettings()
{
    rng.s0 = RandomStep(nullptr);
    rng.s1 = RandomStep(nullptr);
}

// Takes over the given state without drawing new random numbers. Load and ReseedChunk build their
// working objects this way.
MelodyEditorSettings::MelodyEditorSettings(const rnd_context& seed) : rng(seed) {}

// Copies member by member. Load also delivers its result through this method, so a new member left
// out here would be lost on loading as well as on copying.
void MelodyEditorSettings::CopyFrom(const MelodyEditorSettings& other)
{
    // Needed because the lists are emptied next; copying an object onto itself would lose its
    // segments and ideas.
    if (&other == this)
        return;
    segments.MakeEmpty();
    ideas.MakeEmpty();
    // Null entries are dropped, so the copy may hold fewer items than the source.
    for (const MelodySegment* segment : other.segments) {
        if (segment != nullptr)
            segments.AddItem(new MelodySegment(*segment));
    }
    for (const NoteListWithOptions* idea : other.ideas) {
        if (idea == nullptr)
            continue;
        // Ideas go through CopyIdea and not a plain copy, because the generated mark must be
        // cleared. The pointer is handed to the list only once the copy is complete.
        auto copy = std::make_unique<NoteListWithOptions>();
        CopyIdea(*idea, *copy);
        ideas.AddItem(copy.release());
    }
    signature = other.signature;
    rhythmFeel = other.rhythmFeel;
    rhythmDensityMin = other.rhythmDensityMin;
    rhythmDensityMax = other.rhythmDensityMax;
    rhythmEngine = other.rhythmEngine;
    rhythmExpectedness = other.rhythmExpectedness;
    rhythmSixteenths = other.rhythmSixteenths;
    octaveOffset = other.octaveOffset;
    stepProbabilityMin = other.stepProbabilityMin;
    stepProbabilityMax = other.stepProbabilityMax;
    repeatProbabilityMin = other.repeatProbabilityMin;
    repeatProbabilityMax = other.repeatProbabilityMax;
    returnProbabilityMin = other.returnProbabilityMin;
    returnProbabilityMax = other.returnProbabilityMax;
    afterLeapMode = other.afterLeapMode;
    startDegreeMask = other.startDegreeMask;
    degreesPerOctave = other.degreesPerOctave;
    std::copy(std::begin(other.degreeWeights), std::end(other.degreeWeights), degreeWeights);
    std::copy(std::begin(other.leapUpWeights), std::end(other.leapUpWeights), leapUpWeights);
    std::copy(std::begin(other.leapDownWeights), std::end(other.leapDownWeights), leapDownWeights);
    lowPitch = other.lowPitch;
    highPitch = other.highPitch;
    lowDegree = other.lowDegree;
    highDegree = other.highDegree;
    maxNoteLength = other.maxNoteLength;
    velocity = other.velocity;
    velocitySpread = other.velocitySpread;
    velocitySeed = other.velocitySeed;
    melodyIdeaCount = other.melodyIdeaCount;
    rhythmIdeaCount = other.rhythmIdeaCount;
    shiftProbability = other.shiftProbability;
    transposeProbability = other.transposeProbability;
    retrogradeProbability = other.retrogradeProbability;
    mirrorProbability = other.mirrorProbability;
    stretchProbability = other.stretchProbability;
    endingCutProbability = other.endingCutProbability;
    endingHoldProbability = other.endingHoldProbability;
    std::copy(std::begin(other.variationProbability), std::end(other.variationProbability),
              variationProbability);
    std::copy(std::begin(other.reserved), std::end(other.reserved), reserved);
    // The random state is copied too, so both objects continue with the same sequence.
    rng = other.rng;
}

// Derives the degree limits from the pitch limits and passes the shared note settings on to the
// segments. Without a scale the limits stay, but the segments are still updated. Call it after
// changing these settings or loading, since the segments hold their own copies.
void MelodyEditorSettings::Reset(const Scale* scale)
{
    if (scale != nullptr) {
        const auto nearest = [scale](int32 pitch) {
            int8 offset = 0;
            int8 octave = 0;
            const int32 degree =
                scale->FindNearestDegree(int16(std::clamp(pitch, 0, 127)), offset, octave);
            // Counts degrees across octaves: degree 2 in octave 5 of a seven-note scale is 2 + 5 *
            // 7 = 37. The semitone offset is dropped, and a scale that yields no degree gives 0.
            return degree < 0 ? 0 : degree + int32(octave) * scale->noteCount;
        };
        lowDegree = nearest(lowPitch);
        highDegree = nearest(highPitch);
        // A scale without notes must not set this to 0, so the former value stays. It has to be
        // settled before the loop below copies it.
        if (scale->noteCount > 0)
            degreesPerOctave = scale->noteCount;
    }
    for (MelodySegment* segment : segments) {
        segment->degreesPerOctave = degreesPerOctave;
        segment->maxNoteLength = maxNoteLength;
        segment->velocity = velocity;
        segment->velocitySpread = velocitySpread;
        segment->velocitySeed = velocitySeed;
    }
}

// The order of these writes is the format. Load repeats it field by field, and MeasureChunk counts
// it in blocks, so a field inserted in the middle would shift everything after it for existing
// chunks.
void MelodyEditorSettings::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    buffer.AddInt32(rhythmFeel);
    buffer.AddFloat(rhythmDensityMin);
    buffer.AddFloat(rhythmDensityMax);
    buffer.AddInt32(rhythmEngine);
    buffer.AddFloat(rhythmExpectedness);
    buffer.AddInt32(octaveOffset);
    buffer.AddFloat(stepProbabilityMin);
    buffer.AddFloat(stepProbabilityMax);
    buffer.AddFloat(repeatProbabilityMin);
    buffer.AddFloat(repeatProbabilityMax);
    buffer.AddFloat(returnProbabilityMin);
    buffer.AddFloat(returnProbabilityMax);
    buffer.AddInt32(afterLeapMode);
    buffer.AddInt32(startDegreeMask);
    buffer.AddInt32(lowPitch);
    buffer.AddInt32(highPitch);
    buffer.AddInt32(lowDegree);
    buffer.AddInt32(highDegree);
    buffer.AddInt32(maxNoteLength);
    buffer.AddFloat(velocity);
    for (int32 word : reserved)
        buffer.AddInt32(word);
    // Sits between the reserved words and the five words from the signature to the sixteenths;
    // MeasureChunk counts on that place.
    WriteSeed(buffer, rng);
    buffer.AddInt32(signature.ToChunkWord());
    buffer.AddInt32(melodyIdeaCount);
    buffer.AddInt32(rhythmIdeaCount);
    buffer.AddInt32(degreesPerOctave);
    buffer.AddInt32(rhythmSixteenths);
    WriteFloats(buffer, degreeWeights, kDegreeWeights);
    WriteFloats(buffer, leapUpWeights, kLeapWeights);
    WriteFloats(buffer, leapDownWeights, kLeapWeights);
    // The order is that of the stored chunk, which Load spells out again. Slot 400 must stay last,
    // because chunks before version 5 end this block after twelve values.
    const float probabilities[13] = {shiftProbability,
                                     transposeProbability,
                                     retrogradeProbability,
                                     mirrorProbability,
                                     stretchProbability,
                                     endingCutProbability,
                                     endingHoldProbability,
                                     variationProbability[kVariationSlot100],
                                     variationProbability[kVariationSlot800],
                                     variationProbability[kVariationSlot600],
                                     variationProbability[kVariationSlot500],
                                     variationProbability[kVariationSlot700],
                                     variationProbability[kVariationSlot400]};
    WriteFloats(buffer, probabilities, 13);
    buffer.AddInt32(ideas.Count());
    for (const NoteListWithOptions* idea : ideas) {
        // Notes, rhythm, melody: the loader tells the three parts apart by this order.
        idea->notes.Save(buffer);
        idea->rhythm.Save(buffer);
        idea->melody.Save(buffer);
    }
    buffer.AddInt32(segments.Count());
    for (const MelodySegment* segment : segments)
        WriteSegment(buffer, *segment);
    // The velocity spread and seed belong with the velocity above but are stored behind the
    // segments, where only version 6 and later expect them.
    buffer.AddFloat(velocitySpread);
    WriteSeed(buffer, velocitySeed);
    buffer.AddInt16(kEndMark);
}

// Returns 0, or -1 with this object unchanged. The read position is not put back on failure,
// unlike in the options loaders, so a caller that wants to retry must remember it.
int32 MelodyEditorSettings::Load(PBuffer& buffer)
{
    if (Left(buffer) < 8)
        return -1;
    const uint32 tag = buffer.ReadUInt32();
    const int32 version = buffer.ReadInt32();
    if (tag != kChunkTag || version < kMeloFirstVersion || version > kChunkVersion)
        return -1;
    // Parsed into a fresh object that starts from this one's values (older chunks leave
    // fields as they are), taken over at the end.
    MelodyEditorSettings loaded(rng);
    loaded.CopyFrom(*this);
    MelodyEditorSettings& s = loaded;
    s.rhythmFeel = buffer.ReadInt32();
    s.rhythmDensityMin = buffer.ReadFloat();
    s.rhythmDensityMax = buffer.ReadFloat();
    s.rhythmEngine = buffer.ReadInt32();
    s.rhythmExpectedness = buffer.ReadFloat();
    s.octaveOffset = buffer.ReadInt32();
    s.stepProbabilityMin = buffer.ReadFloat();
    s.stepProbabilityMax = buffer.ReadFloat();
    s.repeatProbabilityMin = buffer.ReadFloat();
    s.repeatProbabilityMax = buffer.ReadFloat();
    s.returnProbabilityMin = buffer.ReadFloat();
    s.returnProbabilityMax = buffer.ReadFloat();
    s.afterLeapMode = buffer.ReadInt32();
    s.startDegreeMask = buffer.ReadInt32();
    s.lowPitch = buffer.ReadInt32();
    s.highPitch = buffer.ReadInt32();
    s.lowDegree = buffer.ReadInt32();
    s.highDegree = buffer.ReadInt32();
    s.maxNoteLength = buffer.ReadInt32();
    s.velocity = buffer.ReadFloat();
    for (int32& word : s.reserved)
        word = buffer.ReadInt32();
    s.rng = ReadSeed(buffer, version >= 4);
    Signature meter;
    // A word that gives no valid signature leaves the current one in force; the word is consumed
    // either way.
    if (Signature::FromChunkWord(buffer.ReadInt32(), meter))
        s.signature = meter;
    s.melodyIdeaCount = buffer.ReadInt32();
    s.rhythmIdeaCount = buffer.ReadInt32();
    s.degreesPerOctave = buffer.ReadInt32();
    s.rhythmSixteenths = buffer.ReadInt32();
    // Versions 1 and 2 have no weights or probabilities, so the values copied from this object
    // remain.
    if (version >= 3) {
        ReadFloats(buffer, s.degreeWeights, kDegreeWeights);
        ReadFloats(buffer, s.leapUpWeights, kLeapWeights);
        ReadFloats(buffer, s.leapDownWeights, kLeapWeights);
        s.shiftProbability = buffer.ReadFloat();
        s.transposeProbability = buffer.ReadFloat();
        s.retrogradeProbability = buffer.ReadFloat();
        s.mirrorProbability = buffer.ReadFloat();
        s.stretchProbability = buffer.ReadFloat();
        s.endingCutProbability = buffer.ReadFloat();
        s.endingHoldProbability = buffer.ReadFloat();
        s.variationProbability[kVariationSlot100] = buffer.ReadFloat();
        s.variationProbability[kVariationSlot800] = buffer.ReadFloat();
        s.variationProbability[kVariationSlot600] = buffer.ReadFloat();
        s.variationProbability[kVariationSlot500] = buffer.ReadFloat();
        s.variationProbability[kVariationSlot700] = buffer.ReadFloat();
        // Reading this value from version 3 or 4 would swallow the idea count that follows.
        if (version >= 5)
            s.variationProbability[kVariationSlot400] = buffer.ReadFloat();
    }
    // The working object began as a copy of this one, so its old ideas must go before the stored
    // ones are added.
    s.ideas.MakeEmpty();
    if (Left(buffer) >= 4) {
        const int32 count = buffer.ReadInt32();
        // Refused here, not cut down as with the variations: with 200 bytes left at most 200 / 32
        // = 6 ideas fit, so a count of 10 fails the load.
        if (count < 0 || count > Left(buffer) / kMinIdeaBytes)
            return -1; // more ideas than the bytes could hold
        for (int32 i = 0; i < count; i++) {
            auto idea = std::make_unique<NoteListWithOptions>();
            // Must follow the order in which Save writes the three parts.
            idea->notes.Load(buffer);
            idea->rhythm.Load(buffer);
            idea->melody.Load(buffer);
            s.ideas.AddItem(idea.release());
        }
    }
    s.segments.MakeEmpty();
    const int32 segmentCount = buffer.ReadInt32();
    // Bounded by the 36 bytes of the smallest segment, which also keeps a damaged count from
    // starting a long loop.
    if (segmentCount < 0 || segmentCount > Left(buffer) / kMinSegmentBytes)
        return -1;
    for (int32 i = 0; i < segmentCount; i++) {
        auto segment = std::make_unique<MelodySegment>();
        ReadSegment(buffer, version, *segment);
        s.segments.AddItem(segment.release());
    }
    // Older chunks end with the segments; the spread and seed then stay as this object had them.
    if (version >= 6) {
        s.velocitySpread = buffer.ReadFloat();
        s.velocitySeed.s0 = buffer.ReadUInt64();
        s.velocitySeed.s1 = buffer.ReadUInt64();
        // The end mark may be absent, and its value is not compared.
        if (Left(buffer) >= 2)
            buffer.ReadInt16();
    }
    // The single point where this object changes; the returns above leave before it.
    CopyFrom(loaded);
    return 0;
}

// Gives new seeds to the variations of the segments and to the settings' own random state. The
// velocity seed, the seeds inside the ideas and the musical settings are not touched by the edit.
void MelodyEditorSettings::ReseedChunk(PhraseStoredChunk& chunk)
{
    // The zero state is just a starting value for the working object and spares the draws of the
    // default constructor.
    MelodyEditorSettings settings(rnd_context{});
    EditStoredChunk(chunk, settings, [](MelodyEditorSettings& read) {
        for (MelodySegment* segment : read.segments) {
            for (MelodyVariation& variation : segment->variations.variations) {
                variation.seed.s0 = RandomStep(nullptr);
                variation.seed.s1 = RandomStep(nullptr);
            }
        }
        read.rng.s0 = RandomStep(nullptr);
        read.rng.s1 = RandomStep(nullptr);
    });
}

// Returns the length of the chunk at the start of the data, or -1. Bytes after the chunk are
// allowed, and nothing is built while measuring. It is stricter than Load, which lets some
// trailing words be missing, so data that Load accepts may still fail here.
int32 MelodyEditorSettings::MeasureChunk(const uint8* data, int32 size)
{
    // A strict walk: every record must be there whole.
    if (data == nullptr || size < 8)
        return -1;
    PBuffer view;
    view.SetView(data, size);
    // 64 bits, so that adding a size derived from a damaged count cannot overflow before it is
    // compared.
    int64 at = 0;
    // Steps over a block only if it fits whole; on failure the offset stays where it was.
    const auto need = [&](int64 bytes) {
        if (bytes < 0 || at + bytes > size)
            return false;
        at += bytes;
        return true;
    };
    // Reads a word the walk has to look at, such as a tag, version or count. The view is
    // positioned from the offset first, since skipped blocks do not move it.
    const auto word = [&](int32& out) {
        if (at + 4 > size)
            return false;
        view.SetPosition(int32(at));
        out = view.ReadInt32();
        at += 4;
        return true;
    };
    int32 tag = 0;
    int32 version = 0;
    if (!word(tag) || uint32(tag) != kChunkTag || !word(version) || version < kMeloFirstVersion ||
        version > kChunkVersion)
        return -1;
    const bool wide = version >= 4;
    // The fixed part: 92 bytes of fields after the 8-byte head, the random state, and five words
    // from the signature on. With a wide seed that makes 92 + 16 + 20 = 128.
    if (!need(int64(100 - 8) + (wide ? 16 : 8) + 20))
        return -1;
    // Twelve probabilities, and the comparison adds 1 for the thirteenth from version 5 on.
    if (version >= 3 && !need(int64(kDegreeWeights + 2 * kLeapWeights + 12 + (version >= 5)) * 4))
        return -1;
    int32 count = 0;
    if (!word(count) || count < 0)
        return -1;
    for (int32 i = 0; i < count; i++) {
        int32 listTag = 0;
        int32 listVersion = 0;
        int32 notes = 0;
        // The single skipped word lies between the version and the note count. The product is
        // formed in 64 bits, so a count near the int32 limit fails the size test and does not
        // wrap.
        if (!word(listTag) || uint32(listTag) != NoteList::kChunkTag || !word(listVersion) ||
            (listVersion != 1 && listVersion != 2) || !need(4) || !word(notes) || notes < 0 ||
            !need(int64(notes) * (listVersion == 1 ? kNoteListV1Record : 32)))
            return -1;
        int32 optionsTag = 0;
        int32 optionsVersion = 0;
        // The chunk size constant describes version 2. The 8-byte head is already read, and
        // version 1 is another 8 bytes shorter because of its narrow seed.
        if (!word(optionsTag) || uint32(optionsTag) != RhythmOptions::kChunkTag ||
            !word(optionsVersion) || (optionsVersion != 1 && optionsVersion != 2) ||
            !need(optionsVersion == 1 ? RhythmOptions::kChunkSize - 16
                                      : RhythmOptions::kChunkSize - 8))
            return -1;
        // Five words stand before the seed and six after it, the last three being filler; the
        // weight count comes next.
        if (!word(optionsTag) || uint32(optionsTag) != MelodyOptions::kChunkTag ||
            !word(optionsVersion) || (optionsVersion != 1 && optionsVersion != 2) ||
            !need(int64(20) + (optionsVersion == 1 ? 8 : 16) + 24))
            return -1;
        int32 weights = 0;
        // Two leap arrays of four-byte floats make 8 bytes per counted weight: 11 gives 88, plus
        // the degree weights. A count of 0 is refused, as in the loader.
        if (!word(weights) || weights <= 0 || !need(int64(weights) * 8 + kDegreeWeights * 4))
            return -1;
    }
    // The same variable now holds the number of segments.
    if (!word(count) || count < 0)
        return -1;
    for (int32 i = 0; i < count; i++) {
        int32 variations = 0;
        // Nine words in version 1, ten with the stretch word later, and 12 filler bytes. A
        // variation is 28 bytes plus its seed, so three of them with wide seeds take 3 * 44 = 132.
        if (!need(version == 1 ? 9 * 4 + 12 : 10 * 4 + 12) || !word(variations) || variations < 0 ||
            !need(int64(variations) * (28 + (wide ? 16 : 8))))
            return -1;
    }
    // Spread, seed and end mark, 22 bytes. The end mark is required here, although Load does
    // without it.
    if (version >= 6 && !need(4 + 16 + 2))
        return -1;
    // The cast loses nothing, since the offset never passes the int32 size.
    return int32(at);
}
