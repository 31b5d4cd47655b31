// The Markov state's next-note choice and generation: scoring every learned note as a
// stand-in for the last generated note, ranking, the expectedness draw, the structure
// replay, and rendering the generated notes into a phrase.
//
// What is delicate: the draws (one per choice unless expectedness is 1.0) must come in a
// fixed order so that a fixed random state gives a fixed melody; indexes from a loaded chunk
// or a replayed history are held to the learned range; positions saturate and a generation
// stops after kMaxGeneratedNotes notes, or after kMaxStandingNotes in a row that do not move
// on, so steps of 0 or negative steps from a damaged chunk cannot make it run for long; a
// phrase holds at most kMaxRenderedEvents events; and notes without length are dropped.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseNoteList.h"

namespace {

int32 AddTicks(int32 a, int64 b)
{
    return ClampTick(int64(a) + b);
}

bool InRange(int32 note, int32 lowest, int32 highest)
{
    if (lowest == highest)
        return note == lowest;
    return note >= lowest && note < highest;
}

// The last note of `notes` from the end (0: the last), or null.
const MarkovState::MarkovNote* FromEnd(const TArray<MarkovState::MarkovNote>& notes, int32 back)
{
    const int32 index = notes.Count() - 1 - back;
    return index >= 0 ? &notes[index] : nullptr;
}

constexpr uint32 kRenderedNote = 0xc000;

} // namespace

float RhythmLikeness(int32 x, int32 y)
{
    if (x == y)
        return 1.0f;
    if (x <= 0 || y <= 0)
        return 0.0f;
    const float larger = float(std::max(x, y));
    const float smaller = float(std::min(x, y));
    const float r = larger / smaller - 1.0f;
    return r < 0.2f ? 1.0f - r : 0.0f;
}

int32 MarkovMelodyContext(const TArray<MarkovState::MarkovNote>& notes, int32 k)
{
    uint32 packed = 0;
    for (int32 j = 0; j < 4; j++) {
        const int32 earlier = k - j - 1;
        const uint8 byte = earlier >= 0 && k < notes.Count()
                               ? uint8(notes[k].pitch - notes[earlier].pitch)
                               : uint8(127);
        packed |= uint32(byte) << (8 * j);
    }
    return int32(packed);
}

// 1.8 to the power -d for the byte differences 0 .. 255.
struct DecayTable {
    float values[256];
    DecayTable()
    {
        for (int32 d = 0; d < 256; d++)
            values[d] = std::pow(1.8f, -float(d));
    }
};

float Decay(int32 difference)
{
    static const DecayTable table; // built on first use
    return table.values[std::min(std::abs(difference), 255)];
}

float MelodyContextSimilarity(int32 a, int32 b)
{
    auto byteOf = [](int32 packed, int32 j) { return int8(uint32(packed) >> (8 * j)); };
    auto conflict = [](int8 x, int8 y) { return (x < 0 && y > 0) || (x > 0 && y < 0); };
    const int8 a0 = byteOf(a, 0);
    const int8 b0 = byteOf(b, 0);
    if (a0 == 127 || b0 == 127 || conflict(a0, b0))
        return 0.0f;
    float result = 0.8f * Decay(a0 - b0);
    const float factors[3] = {0.6f, 0.5f, 0.4f};
    for (int32 j = 1; j < 4; j++) {
        const int8 x = byteOf(a, j);
        const int8 y = byteOf(b, j);
        if (x == 127 || y == 127 || conflict(x, y))
            break;
        result += factors[j - 1] * Decay(x - y);
    }
    return result;
}

int32 MarkovState::ElementDuration(const StructureElement& element)
{
    const int32 n = element.length;
    switch (element.denominator) {
    case 0:
    case 3: // no quarter to divide by: counted in quarters
    case 4:
        return n * 256;
    case 1:
        return n * 1024;
    case 2:
        return n * 512;
    default:
        return (n * 256) / (element.denominator / 4);
    }
}

void MarkovState::ScoreCandidate(int32 index, const NoteArray& generated,
                                 IndexAndGoodness& out) const
{
    ScoreCandidate(index, generated, MarkovMelodyContext(generated, generated.Count() - 1), out);
}

void MarkovState::ScoreCandidate(int32 index, const NoteArray& generated, int32 lastContext,
                                 IndexAndGoodness& out) const
{
    out = IndexAndGoodness{};
    out.index = index;
    const MarkovNote& learned = notes[index];
    const MarkovNote& next = notes[std::min(index + 1, notes.Count() - 1)];
    const MarkovNote& last = generated[generated.Count() - 1];
    out.rhythm = (RhythmLikeness(learned.length, last.length) +
                  RhythmLikeness(learned.step, last.step)) /
                 2.0f;
    out.samePitch = learned.pitch == last.pitch ? 1.0f : 0.0f;
    const int32 k = ScaleSize();
    out.sameScaleNote = learned.pitch % k == last.pitch % k ? 1.0f : 0.0f;
    out.melodyContext = MarkovMelodyContext(notes, index);
    out.melody = MelodyContextSimilarity(lastContext, out.melodyContext);

    const int32 degree = int32(last.pitch) + next.pitch - learned.pitch;
    const int32 target = FromDegreePitch(degree, next.accidental);
    const int32 previous = FromDegreePitch(last.pitch, last.accidental);
    if (!InRange(target, lowestNote, highestNote)) {
        const bool falling = next.pitch < learned.pitch;
        out.penalty = (target < lowestNote && falling) || (target > highestNote && !falling)
                          ? -6.0f
                          : -1.0f;
    }
    if (std::abs(target - previous) > biggestLeap)
        out.penalty -= 100.0f;
    if (next.members != nullptr) {
        for (const MarkovNote& member : *next.members) {
            if (!InRange(target + member.pitch, lowestNote, highestNote))
                out.penalty -= 1.0f;
        }
    }

    float steps = 0.0f;
    float lengths = 0.0f;
    const float weights[3] = {0.9f, 0.7f, 0.5f};
    for (int32 back = 1; back <= 3; back++) {
        const MarkovNote* mine = FromEnd(generated, back);
        if (index - back < 0 || mine == nullptr)
            break;
        steps += weights[back - 1] * RhythmLikeness(notes[index - back].step, mine->step);
        lengths += weights[back - 1] * RhythmLikeness(notes[index - back].length, mine->length);
        out.depth = back + 1;
    }
    out.rhythmContext = (steps + lengths) * 0.5f;
}

bool MarkovState::FindNextNote(NoteArray& generated, NoteArray& out)
{
    out.MakeEmpty();
    if (history.IsEmpty())
        generationSeed = random;

    // Sections: a letter's later occurrences replay the choices of its first.
    if (elementCount >= 1 && elements[0].length != 0 && elements[0].denominator != 0) {
        const int32 count = std::min<int32>(elementCount, kMaxStructureElements);
        currentElement = std::clamp(currentElement, 0, count - 1);
        int32 letter = std::min<int32>(elements[currentElement].letter, kSectionCount - 1);
        const int32 duration = ElementDuration(elements[currentElement]);
        if (position >= AddTicks(elementStart, duration)) {
            if (sectionLengths[letter] == 0)
                sectionLengths[letter] = AddTicks(position, -int64(elementStart));
            currentElement = (currentElement + 1) % count;
            elementStart = position;
            letter = std::min<int32>(elements[currentElement].letter, kSectionCount - 1);
            if (sectionLengths[letter] < 0) {
                sectionLengths[letter] = 0;
                sectionStarts[letter] = replayCursor = history.Count();
            } else {
                replayCursor = sectionStarts[letter];
            }
        }
        if (sectionLengths[letter] == -1) {
            sectionLengths[letter] = 0;
            sectionStarts[letter] = replayCursor = history.Count();
        } else if (sectionLengths[letter] >= 1 && !history.IsEmpty()) {
            const int32 chosen = history[std::clamp(replayCursor, 0, history.Count() - 1)];
            replayCursor++;
            history.Add(chosen);
            EmitNote(chosen, out, &generated);
            return true;
        }
    }

    if (generated.IsEmpty() || notes.Count() < 2)
        return false;
    TArray<IndexAndGoodness> candidates;
    candidates.SetGrowth(128);
    const int32 h = history.Count();
    auto past = [this, h](int32 back) { return history[h - back]; };
    const int32 lastContext = MarkovMelodyContext(generated, generated.Count() - 1);
    auto score = [&](bool withRepetitions) {
        candidates.MakeEmpty();
        for (int32 i = 0; i + 1 < notes.Count(); i++) {
            IndexAndGoodness candidate;
            ScoreCandidate(i, generated, lastContext, candidate);
            if (withRepetitions) {
                const bool forbidden =
                    ((allowedRepetitions & 1) == 0 && h >= 1 && i == past(1)) ||
                    ((allowedRepetitions & 2) == 0 && h >= 2 && i == past(1) && i == past(2)) ||
                    ((allowedRepetitions & 4) == 0 && h >= 3 && i == past(2) &&
                     past(1) == past(3)) ||
                    ((allowedRepetitions & 8) == 0 && h >= 5 && i == past(3) &&
                     past(1) == past(4) && past(2) == past(5));
                candidate.repetition = forbidden ? -100.0f : 0.0f;
            }
            candidate.goodness = candidate.rhythm + rhythmWeight * candidate.rhythmContext +
                                 melodyWeight * candidate.melody +
                                 sameScaleNoteWeight * candidate.sameScaleNote +
                                 samePitchWeight * candidate.samePitch + candidate.penalty +
                                 candidate.repetition;
            // Weights from a damaged chunk may be NaN: such a candidate ranks last, and the
            // ranking stays a strict order.
            if (!(candidate.goodness == candidate.goodness))
                candidate.goodness = -1e30f;
            candidates.Add(candidate);
        }
        // Only the best ten are ever taken: those come first, in order.
        const int32 best = std::min(candidates.Count(), 10);
        std::partial_sort(candidates.begin(), candidates.begin() + best, candidates.end(),
                          [](const IndexAndGoodness& a, const IndexAndGoodness& b) {
                              return b.goodness < a.goodness;
                          });
    };
    if (position >= chordEnd)
        chordEnd = 0;
    score(true);
    if (chordEnd > 0 && (candidates.IsEmpty() || candidates[0].goodness == 0.0f)) {
        // The pending chord ends first: the last note waits for it.
        MarkovNote& last = generated[generated.Count() - 1];
        last.step = AddTicks(last.step, int64(chordEnd) - position);
        position = chordEnd;
        chordEnd = 0;
        score(false);
    }
    if (candidates.IsEmpty())
        return false;
    const int32 kept = std::min(candidates.Count(), 10);
    const float expected = !(expectedness >= 0.0f) ? 0.0f : std::min(expectedness, 1.0f);
    const int32 e = int32(expected * 10.0f);
    int32 f = 0;
    if (e != 10) {
        const float r = RandomFloat(&random);
        f = int32(r * float(std::min(10 - e, kept)));
    }
    int32 chosen = candidates[std::clamp(f, 0, kept - 1)].index;
    if (!history.IsEmpty() && chosen == past(1) + 1) {
        chainCount++;
        if (chainCount >= longestChain) {
            if (kept > 1)
                chosen = candidates[std::clamp(f + 1, 0, kept - 1)].index;
            chainCount = 0;
        }
    } else {
        chainCount = 0;
    }
    if (history.IsEmpty())
        firstChoice = chosen;
    history.Add(chosen);
    EmitNote(chosen, out, &generated);
    return true;
}

void MarkovState::EmitNote(int32 chosen, NoteArray& out, const NoteArray* context)
{
    out.MakeEmpty();
    if (notes.IsEmpty())
        return;
    const int32 next = std::clamp(chosen + 1, 0, notes.Count() - 1);
    const int32 base = std::clamp(chosen, 0, notes.Count() - 1);
    MarkovNote note = notes[next];
    if (context != nullptr && !context->IsEmpty()) {
        const int32 shift = int32((*context)[context->Count() - 1].pitch) - notes[base].pitch;
        note.pitch = int16(std::clamp(int32(note.pitch) + shift, int32(INT16_MIN),
                                      int32(INT16_MAX)));
    }
    int32 v = int8(note.velocity);
    if (velocityEqualization != 0 && lastVelocity >= 0) {
        const int32 lo = lastVelocity - velocityFall;
        const int32 hi = lastVelocity + velocityRise;
        if (lo < hi) {
            v = std::clamp(v, lo, hi);
        } else {
            if (v < hi)
                v = hi;
            if (v > lo)
                v = lo;
        }
        note.velocity = uint8(v);
    }
    if (notes[next].members != nullptr && chordEnd == 0)
        chordEnd = AddTicks(position, notes[next].groupLength);
    lastVelocity = int8(uint8(v));
    position = AddTicks(position, note.step);
    out.Add(std::move(note));
}

void MarkovState::GenerateUntil(int32 target, NoteArray& generated)
{
    ResetGeneration();
    NoteArray next;
    int32 standing = 0; // notes in a row that did not take the position further
    int32 furthest = position;
    for (int32 made = 0; position < target && made < kMaxGeneratedNotes; made++) {
        if (!FindNextNote(generated, next))
            break;
        if (position < target && !next.IsEmpty())
            generated.Add(next[0]);
        standing = position > furthest ? 0 : standing + 1;
        furthest = std::max(furthest, position);
        if (standing >= kMaxStandingNotes)
            break;
    }
}

void MarkovState::PickStartNote(NoteArray& generated)
{
    const int32 count = notes.Count();
    int32 m = int32((int64(3) * count) / 4);
    if (m < 0 || m > count)
        m = count;
    int32 e = int32(RandomFloat(&random) * float(m));
    TArray<int32> beats;
    for (int32 j = 0; j < m; j++) {
        if (notes[j].sourcePosition % 256 == 0)
            beats.Add(j);
    }
    if (!beats.IsEmpty()) {
        const float r = RandomFloat(&random);
        const int32 pick = int32(r * float(beats.Count() - 1));
        e = beats[std::clamp(pick, 0, beats.Count() - 1)];
    }
    EmitNote(e - 1, generated, nullptr);
}

void MarkovState::RenderToPhrase(NoteArray& generated, PhraseDef& definition, int32 end,
                                 int32 first, int32 start) const
{
    PhraseNoteList& list = definition.notes;
    if (first <= 0)
        list.RemoveAll();
    while (list.events.Count() > std::max(first, 0))
        list.events.RemoveAt(list.events.Count() - 1);

    bool inScale[12] = {};
    for (int32 i = 0; i < ScaleSize(); i++)
        inScale[((ScaleEntry(i) + baseNote) % 12 + 12) % 12] = true;

    // The length of a note starting at `at`, cut at the end; 0 or less: not written.
    auto cutLength = [end](int32 at, int32 length) {
        if (end > 0 && int64(at) + length > end)
            return ClampTick(int64(end) - at);
        return length;
    };
    auto makeEvent = [](int32 at, int32 length, int32 pitch, uint8 velocity) {
        PhraseNoteEvent event;
        event.position = at;
        event.timingOffset = 0;
        event.length = length;
        event.velocityFactor = 1.0f;
        event.flags = kRenderedNote;
        event.pitch = int16(pitch);
        event.enteredPitch = int16(pitch);
        event.noteIndex = int8(std::clamp(pitch, -128, 127));
        event.velocity = velocity;
        return event;
    };

    int32 at = start;
    for (int32 k = std::max(first, 0);
         k < generated.Count() && list.events.Count() < kMaxRenderedEvents; k++) {
        MarkovNote& note = generated[k];
        const int32 t = FromDegreePitch(note.pitch, note.accidental);
        note.pitch = int16(t);
        if (t <= 0)
            continue;
        bool sounding[12] = {};
        sounding[t % 12] = true;
        const int32 length = cutLength(at, note.length);
        if (length > 0)
            list.AddEvent(makeEvent(at, length, t, note.velocity));
        struct Tie {
            int32 event;
            int32 shift;
        };
        Tie ties[64];
        int32 tieCount = 0;
        if (note.members != nullptr) {
            for (const MarkovNote& member : *note.members) {
                if (list.events.Count() >= kMaxRenderedEvents)
                    break;
                int32 pitch = t + member.pitch;
                bool tied = false;
                int32 shift = 0;
                const int32 pc = (pitch % 12 + 12) % 12;
                if (chordNoteMode == 1 && !inScale[pc]) {
                    int32 best = 99;
                    for (int32 c = 0; c < 12; c++) {
                        if (!inScale[c])
                            continue;
                        const int32 distance = std::abs(c - pc);
                        if (distance < best) {
                            best = distance;
                            shift = c - pc;
                            tied = false;
                        } else if (distance == best) {
                            tied = true;
                        }
                    }
                    if (best < 99)
                        pitch += shift;
                    else
                        tied = false;
                }
                sounding[(pitch % 12 + 12) % 12] = true;
                const int32 memberAt = AddTicks(at, member.step);
                const int32 memberLength = cutLength(memberAt, member.length);
                if (memberLength <= 0)
                    continue;
                if (tied && tieCount < 64)
                    ties[tieCount++] = {list.events.Count(), shift};
                list.AddEvent(makeEvent(memberAt, memberLength, pitch,
                                        uint8(member.velocity + note.velocity)));
            }
        }
        for (int32 i = 0; i < tieCount; i++) {
            PhraseNoteEvent& event = list.events[ties[i].event];
            const int32 d = event.pitch;
            const int32 neighbour = ((d + (ties[i].shift >= 0 ? 1 : -1)) % 12 + 12) % 12;
            if (sounding[neighbour]) {
                event.pitch = int16(d - 2 * ties[i].shift);
                event.enteredPitch = event.pitch;
                event.noteIndex = int8(std::clamp(int32(event.pitch), -128, 127));
            }
        }
        at = AddTicks(at, note.step);
    }
    list.SortEvents();
    if (end <= 0)
        end = ClampTick((int64(at) + 255) / 256 * 256);
    list.length = end;
    definition.length = end;
    list.TrimLengths();
}
