// Degree arithmetic on a Scale: pitches to degrees and back, counting and stepping by scale
// degrees. Generators and editors move melodies with these, and scale-degree chords find
// their pitches through GetDegreePitchClass. Nothing here changes the scale.
//
// Two results look odd and are kept because stored phrases were made with them: the
// remainder in GetDegreePitchClass keeps the sign of the sum (a flattened C gives -1, not
// 11), and TransposeByDegrees searches from the pitch itself, so a whole multiple of the
// note count leaves the pitch where it is instead of moving it by octaves.

#include "music/Scale.h"

namespace {

int32 PitchClass(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

int32 ClampCount(int32 count)
{
    return count < 0 ? 0 : (count > Scale::kMaxNotes ? Scale::kMaxNotes : count);
}

// Floor division by 12, so that octaves below the reference count down evenly.
int32 OctavesBelow(int32 value)
{
    return value >= 0 ? value / 12 : -((-value + 11) / 12);
}

}  // namespace

int32 Scale::FindNearestDegree(int16 pitch, int8& offset, int8& octave) const
{
    offset = 0;
    octave = 0;
    const int32 count = ClampCount(noteCount);
    if (count == 0)
        return -1;

    const int32 pitchClass = PitchClass(pitch);
    int32 bestDistance = 1000;
    int32 bestIndex = -1;
    int32 bestOffset = 0;
    int32 bestOctave = 0;
    for (int32 i = 0; i < count; i++) {
        const int32 note = notes[i];
        if (PitchClass(root + note) == pitchClass) {
            octave = int8((pitch - 60 - root - note) / 12);
            return i;
        }
        // Move the pitch by whole octaves into m - 6 <= h < m + 6.
        const int32 reference = 60 + root + note;
        const int32 octaves = OctavesBelow(pitch - (reference - 6));
        const int32 distance = pitch - 12 * octaves - reference;
        const int32 magnitude = distance < 0 ? -distance : distance;
        // On a tie the degree below the pitch wins over the one above it.
        if (magnitude < bestDistance ||
            (magnitude == bestDistance && bestOffset < 0 && distance > 0)) {
            bestDistance = magnitude;
            bestIndex = i;
            bestOffset = distance;
            bestOctave = octaves;
        }
    }
    offset = int8(bestOffset);
    octave = int8(bestOctave);
    return bestIndex;
}

int16 Scale::GetDegreePitchClass(int32 degree, int32 alteration) const
{
    const bool useNamingList = namingNoteCount > 0;
    const int16* reference = useNamingList ? namingNotes : notes;
    const int32 count = ClampCount(useNamingList ? namingNoteCount : noteCount);
    if (count == 0)
        return int16((root + alteration) % 12);
    if (degree < 0)
        degree = 0;
    if (degree >= count)
        degree = count - 1;
    for (int32 pitchClass = 0; pitchClass < 12; pitchClass++) {
        const ScaleDegreeEntry& entry = degreeTable[pitchClass];
        if (entry.degree == degree && entry.accidental == alteration)
            return int16(pitchClass);
    }
    return int16((reference[degree] + root + alteration) % 12);
}

bool Scale::CountStepsBetween(int16 from, int16 to, int8& steps, bool targetMustBeInScale) const
{
    if (targetMustBeInScale && !ContainsNote(to))
        return false;
    int32 count = 0;
    int32 position = from;
    const int32 target = to;
    if (position < target) {
        while (position <= target - 12) {
            position += 12;
            count += noteCount;
        }
        if (position < target) {
            for (int32 p = position + 1; p <= target; p++) {
                if (p >= 128 || ContainsNote(int16(p)))
                    count++;
            }
        }
    } else if (position > target) {
        while (position >= target + 12) {
            position -= 12;
            count -= noteCount;
        }
        if (position > target) {
            for (int32 p = target; p < position; p++) {
                if (p <= 0 || ContainsNote(int16(p)))
                    count--;
            }
        }
    }
    steps = int8(count);
    return true;
}

int16 Scale::TransposeByDegrees(int16 pitch, int32 steps) const
{
    const int32 count = ClampCount(noteCount);
    if (steps == 0 || count == 0 || !ContainsNote(pitch))
        return pitch;
    const int32 degree = degreeTable[PitchClass(pitch)].degree;
    if (degree >= kMaxNotes)
        return pitch;
    int32 target = (degree + steps) % count;
    if (target < 0)
        target += count;
    const int32 direction = steps > 0 ? 1 : -1;
    for (int32 i = 0; i < 24; i++) {
        const int32 p = pitch + direction * i;
        if (ContainsNote(int16(p)) && degreeTable[PitchClass(p)].degree == target)
            return int16(p);
    }
    return pitch;
}
