// "Retro Rhythm", "Simple Divisions", "Toggle Divisions" and "Follow Track". What is
// delicate: Simple Divisions moves starts and ends within 6 ticks before a beat onto the
// beat, so triplets stay on the grid; Toggle Divisions joins sounding segments except at the
// finest selected boundary; and Follow Track renders another track, which may itself follow
// this one, so a per-thread list of the tracks being followed cuts such cycles short.

#include "generators/rhythm/DivisionRhythms.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/InstanceTrack.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// clang-format off
constexpr RhythmParamRow kRetroParams[] = {
    {"insert", "Patterns|One note on beat|Two notes, 16th note before and after beat|Two notes, "
     "8th note before and after beat|Two notes, 16th note before and a note on beat|Two notes, "
     "8th note before and a note on beat", 1, 57, 6, 0, 31, 31, "", nullptr, nullptr, nullptr,
     "Specify the possible patterns to insert to each beat"},
    {"length", "Note Length|Short|Medium|Long", 1, 57, 15, 0, 2, 1, "", nullptr, nullptr,
     nullptr, "Specify note length"},
};

// The menu order is the index into SimpleDivisionTicks: entries 0 to 18 have fixed tick values and
// the last four are counted in bars. The accents are small negative codes or plain values up to
// 127, and the apply step keeps only their low byte.
constexpr RhythmParamRow kSimpleDivisionParams[] = {
    {"division", "Division|4/4|3/4|4/4T|2/4|3/8|2/4T|1/4|3/16|1/4T|1/8|3/32|1/8T|1/16|3/64|"
     "1/16T|1/32|3/128|1/32T|1/64|1 Bar|2 Bars|3 Bars|4 Bars", 1, 57, 16, 0, 22, 6, "",
     nullptr, nullptr, nullptr, "Division for inserting note events."},
    {"weakaccent", "Weak Accent", 1, 57, 31, -3, 127, -2, "", nullptr, nullptr, nullptr,
     "Note accent for other than strong accent events."},
    {"strgaccent", "Strong Accent", 1, 57, 31, -3, 127, -1, "", nullptr, nullptr, nullptr,
     "Note accent for strong accent events."},
    {"accentevery", "Strong Accent Every", 0x4000001, 1, 0, 0, 32, 4, "%.0f", "OFF", nullptr,
     "32", "Insert strong accent every Nth beat.\n0 means using only weak accented notes,\n1 "
     "places a strong accent on every beat..."},
};

// The value is a bit set: bit i selects the i-th menu entry and the i-th entry of the two toggle
// tables below. A stored 8 therefore means bit 3, the 1/4 toggle.
constexpr RhythmParamRow kToggleParams[] = {
    {"toggle", "Toggle Every|4/4|3/4|2/4|1/4|1/4T|1/8|1/8T|1/16", 1, 57, 18, 0, 255, 8, "%.0f",
     nullptr, nullptr, nullptr, ""},
};

constexpr RhythmParamRow kFollowTrackParams[] = {
    {"trackid", "Track", 1, 0, 9, 0, 255, 0, "", nullptr, nullptr, nullptr,
     "Specify track to copy rhythm from"},
};
// clang-format on

constexpr int32 kSimpleTicks[19] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                    96,   85,  64,  48,  42,  32,  24,  21,  16};
// Ordered from longest to shortest, which the apply step relies on to find the finest selected
// period. Triplet periods are cut to whole ticks: 512 / 3 becomes 170 and 256 / 3 becomes 85.
constexpr int32 kTogglePeriods[8] = {1024, 768, 512, 256, 170, 128, 85, 64};
constexpr bool kToggleTriplet[8] = {false, false, false, false, true, false, true, false};
// A beat is cut at each sixteenth (64, 128, 192) and each eighth triplet (85, 170), so one set of
// segments can express both grids. The starts and the lengths below must agree; the lengths add up
// to 256.
constexpr int32 kSegmentStarts[6] = {0, 64, 85, 128, 170, 192};
constexpr int32 kSegmentLengths[6] = {64, 21, 43, 42, 22, 64};

// The tracks whose Follow Track render is in progress on this thread, innermost last.
thread_local const InstanceTrack* tFollowing[kMaxFollowDepth] = {};
// Number of valid entries in tFollowing. Being per thread, the pair needs no lock, but each
// increment must be matched by a decrement before the render returns.
thread_local int32 tFollowDepth = 0;

bool StartsAt(const PhraseNoteList& list, int32 tick)
{
    for (const PhraseNoteEvent& event : list.events) {
        if (event.GridStart() == tick)
            return true;
    }
    return false;
}

// Returns the position of set bit number `n`, counted from 0, among the low five. With mask 26
// (bits 1, 3 and 4) and n = 1 the result is 3. `n` goes down only at set bits, thanks to the
// short-circuit; too large an `n` gives 0.
int32 NthSetBit(int32 mask, int32 n)
{
    for (int32 bit = 0; bit < 5; bit++) {
        if ((mask & (1 << bit)) != 0 && n-- == 0)
            return bit;
    }
    return 0;
}

int32 RoundUpNearBeat(int32 tick)
{
    // Remainders 251 to 255 move up to the next beat, so 255 becomes 256 and 511 becomes 512,
    // while 250 stays. This absorbs the ticks lost when triplet lengths are cut to whole numbers.
    return tick % 256 > 250 ? ClampTick((int64(tick) / 256 + 1) * 256) : tick;
}

} // namespace

int32 SimpleDivisionTicks(int32 index, int32 signature)
{
    index = std::clamp(index, 0, 22);
    if (index < 19)
        return kSimpleTicks[index];
    const int32 numerator = signature & 0xFF;
    const int32 denominator = (signature >> 8) & 0xFF;
    // The low byte of the signature is the numerator and the next byte the denominator. An
    // unsupported pair leaves one beat as the bar. In 3/4 a bar is 3 * 1024 / 4 = 768 ticks, so
    // choice 20, two bars, gives 1536.
    int32 bar = 256;
    if (numerator >= 1 && numerator <= 16 &&
        (denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
         denominator == 16))
        bar = numerator * 1024 / denominator;
    return bar * (index - 18);
}

void InitializeRetroRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Retro Rhythm", 0x20000, kRetroParams, GenerateRetroRhythm);
}

void InitializeSimpleDivisions(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Simple Divisions", 0, kSimpleDivisionParams,
                         GenerateSimpleDivisions);
}

void InitializeToggleDivisions(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Toggle Divisions", 0, kToggleParams, GenerateToggleDivisions);
}

void InitializeFollowTrack(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Follow Track", kControllerFollowsTrack, kFollowTrackParams,
                         GenerateFollowTrack);
}

void GenerateRetroRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    // Each of the low five bits allows one figure; every beat picks among the allowed ones.
    int32 mask = ReadParamInt(*controller, 0, at);
    // No figure among the five bits (0, or only higher bits): the note on the beat.
    if ((mask & 31) == 0)
        mask = 1;
    const int32 lengthChoice = ReadParamInt(*controller, 1, at);
    // The divisor sets both note lengths used below: 12, 8 and 6 give 64, 96 and 128 ticks on the
    // beat and half of that beside it. A controller without the second parameter gets the short
    // notes.
    const int32 divisor = controller->params.Count() < 2
                              ? 12
                              : (lengthChoice == 0 ? 12 : (lengthChoice == 1 ? 8 : 6));
    int32 figures = 0;
    for (int32 bit = 0; bit < 5; bit++)
        figures += (mask >> bit) & 1;
    rnd_context state = TakeSeededState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // Only whole beats get a figure; a length below 256 leaves the rhythm empty.
    const int32 beats = length / 256;
    const int32 onBeat = 768 / divisor;
    const int32 aside = 384 / divisor;
    auto insert = [&rhythm](int64 tick, int32 noteLength, bool onlyWhenFree) {
        const int32 position = ClampTick(tick);
        if (onlyWhenFree && StartsAt(rhythm, position))
            return;
        InsertRhythmEvent(rhythm, MakeRhythmEvent(position, noteLength, 255, 0));
    };
    for (int32 k = 0; k < beats; k++) {
        const int64 b = int64(k) * 256;
        // A note before the first beat has no room in front of tick 0, so it wraps to the end of
        // the phrase, where it leads into the next pass: with length 1024 and x = 64 it lands at
        // 960.
        auto before = [k, b, length](int32 x) { return k > 0 ? b - x : int64(length) - x; };
        // One number is drawn for every beat even when a single figure is allowed, so the number
        // of draws depends on the length alone.
        const float r = RandomFloat(&state);
        switch (NthSetBit(mask, PickIndex(figures, r, 0.99f))) {
        case 0:
            insert(b, onBeat, false);
            break;
        case 1:
            insert(b + 64, aside, false);
            insert(before(64), aside, false);
            break;
        case 2:
            // The eighth after one beat is the same tick as the eighth before the next: beat 0
            // writes 128, and beat 1 asks for 256 - 128 = 128. The free check prevents doubled
            // notes there. Sixteenths lie at 64 and 192 and do not meet in this way.
            insert(b + 128, aside, true);
            insert(before(128), aside, true);
            break;
        case 3:
            insert(b, onBeat, false);
            insert(before(64), aside, false);
            break;
        default:
            insert(b, onBeat, false);
            insert(before(128), aside, true);
            break;
        }
    }
}

void GenerateSimpleDivisions(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int32 signature =
        context != nullptr ? context->signature : SongContext::kDefaultSignature;
    const int32 division = controller->params.Count() == 0
                               ? 1024
                               : SimpleDivisionTicks(ReadParamInt(*controller, 0, at), signature);
    // Accents travel as bytes in the velocity, so -2 is stored as 254 and -1 as 255.
    const uint8 weak = uint8(ReadParamInt(*controller, 1, at) & 0xFF);
    const uint8 strong = uint8(ReadParamInt(*controller, 2, at) & 0xFF);
    const int32 every = ReadParamInt(*controller, 3, at);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    if (length < 1)
        return;
    int32 position = 0;
    // Walks from note to note until the length is reached. The loop ends because a division is at
    // least 16 ticks. For 1/8T it gives starts 0, 85 and 170; the third end, 255, is rounded to
    // 256, so the next triplet begins on the beat and the error does not build up.
    for (int64 n = 0;; n++) {
        position = RoundUpNearBeat(position);
        const int32 end =
            RoundUpNearBeat(ClampTick(std::min<int64>(length, int64(position) + division)));
        // The zero test comes first, both to mean weak accents only and to keep the modulo from
        // dividing by zero. With 4, notes 0, 4, 8 and so on are strong.
        const bool accented = every != 0 && n % every == 0;
        rhythm.AddEvent(MakeRhythmEvent(position, end - position, accented ? strong : weak, 0x800));
        if (end >= length)
            break;
        position = end;
    }
}

void GenerateToggleDivisions(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 stored = ReadParamInt(*controller, 0, instance.position) & 0xFF;
    const int32 mask = stored != 0 ? stored : 0x08;
    int32 straight = 0;
    int32 triplet = 0;
    for (int32 i = 0; i < 8; i++) {
        // Later entries overwrite earlier ones, and the periods fall with the index, so each
        // variable ends up with the finest selected period of its kind, or 0 if there is none.
        if ((stored & (1 << i)) != 0)
            (kToggleTriplet[i] ? triplet : straight) = kTogglePeriods[i];
    }
    const int32 beats = std::max(0, length / 256);
    std::vector<uint8> on(size_t(beats) * 6, 0);
    auto position = [](size_t segment) {
        return int64(segment / 6) * 256 + kSegmentStarts[segment % 6];
    };
    for (int32 i = 0; i < 8; i++) {
        if ((mask & (1 << i)) == 0)
            continue;
        const int64 d = kTogglePeriods[i];
        // Periods of a beat or more sound for one beat at the start of each period; shorter ones
        // alternate, on for one period and off for the next. 2/4 covers beats 0, 2, 4, while 1/8
        // covers the first half of every beat.
        const int64 stride = d >= 256 ? d : 2 * d;
        const int64 window = d >= 256 ? 256 : d;
        for (int64 s = 0; s < length; s += stride) {
            const int64 from = s - 6;
            const int64 to = s + window;
            // Every segment of an earlier beat starts before `from`.
            size_t k = size_t(std::max<int64>(0, from / 256) * 6);
            for (; k < on.size(); k++) {
                const int64 p = position(k);
                if (p >= to)
                    break;
                // Selections combine by flipping, not by adding. With 1/4 and 1/8 chosen, beat 0
                // is switched on as a whole and its first half is flipped off again, leaving 128
                // to 255; in beat 1 only the 1/8 window applies, so 256 to 383 sounds.
                if (p >= from)
                    on[k] ^= 1;
            }
        }
    }
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    for (size_t k = 0; k < on.size(); k++) {
        if (!on[k])
            continue;
        const int64 p = position(k);
        const int32 within = int32(p % 512);
        const bool straightBoundary = straight != 0 && p % straight == 0;
        // Triplet boundaries are tested with a tolerance of under 6 ticks, since the cut periods
        // miss the segment starts slightly: 341 % 85 is 1. Taking the position within two beats
        // first keeps that error from growing over a long phrase.
        const bool nearTriplet =
            triplet != 0 && !(within % triplet >= 6 && within % triplet <= triplet - 6);
        // A segment extends the last note only if the segment right before it also sounds and no
        // boundary lies between them, so the added length is contiguous. A full beat under 1/4
        // alone grows from 64 to 256 in this way.
        if (k > 0 && on[k - 1] && !straightBoundary && !nearTriplet && !rhythm.events.IsEmpty()) {
            PhraseNoteEvent& last = rhythm.events[rhythm.events.Count() - 1];
            last.length = ClampTick(int64(last.length) + kSegmentLengths[k % 6]);
        } else {
            rhythm.AddEvent(MakeRhythmEvent(ClampTick(p), kSegmentLengths[k % 6], 255, 0x800));
        }
    }
}

void GenerateFollowTrack(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 id = controller->params.IsEmpty() ? 0 : controller->params[0].intValue;
    // The rhythm is started before the checks below, so each early return leaves an empty rhythm
    // and not the previous one.
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    InstanceTrack* own = instance.track;
    if (own == nullptr || !own->IsInSong() || id == own->TrackId())
        return;
    // A track already being followed further out on this thread means the tracks follow
    // each other: its rhythm is what is being made, so this one stays empty.
    for (int32 i = 0; i < tFollowDepth; i++) {
        // Both ends are tested. If A follows B and B follows A, rendering A records A; the nested
        // render of B then finds that its target is already recorded and returns, which ends the
        // recursion.
        if (tFollowing[i] == own || tFollowing[i]->TrackId() == id)
            return;
    }
    // Also the bound of the array written next: a chain of different tracks forms no cycle but
    // could still run past its end.
    if (tFollowDepth >= kMaxFollowDepth)
        return;
    tFollowing[tFollowDepth++] = own;
    PhraseNoteList followed;
    // Fetched into a local list so that a failed request leaves the started, empty rhythm
    // untouched. The entry is popped right after, whatever the result, so it is present only
    // during the nested render.
    const bool found = own->GetTrackRenderedNotes(id, instance.position, length, followed);
    tFollowDepth--;
    if (found) {
        rhythm = std::move(followed);
        // The move replaces the whole list, its length included, so the length of this instance is
        // put back.
        if (length >= 0)
            rhythm.length = length;
    }
}
