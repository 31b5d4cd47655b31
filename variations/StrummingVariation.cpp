// StrummingVariation.cpp — "Strumming": the notes of a chord that start together are spread
// out string after string, with an optional velocity ramp, then equal pitches that now
// overlap are trimmed.
//
// The strum groups are all found before any note moves, so a moved note never starts a
// chord of its own. A group holds at most 128 strings; a longer run of equal grid starts
// (only possible with repeated pitches) is strummed over its first 128 pitched notes.
#include <algorithm>
#include <vector>

#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

constexpr int32 kMaxStrings = 128;

// One chord to be strummed, with the settings that held at its place in the song. Only the first
// count entries are filled in. An entry packs two numbers: note 3 with pitch 60 is 3 * 65536 + 60
// = 196668.
struct StrumGroup {
    int32 gridStart = 0;
    int32 delay = 0;
    int32 count = 0;
    int32 entries[kMaxStrings]; // note index << 16 | pitch, by pitch ascending
    int32 velocityChange = 0;
    int32 firstVelocity = 0;
};

enum StrumDirection : int32 {
    kDownstroke = 0,
    kUpstroke = 1,
    kDownUpAlternating = 2,
    kUpDownAlternating = 3,
    kAutomatic = 4,
};

// A velocity byte as strumming reads it: the accents at guitar levels.
int32 StrumVelocity(uint8 velocity)
{
    // 253 to 255 are accents, not loudness, so they must become levels before a ramp can be added.
    // Values up to 127 pass through, and the other high values count as 100.
    switch (velocity) {
    case 255:
        return 120;
    case 254:
        return 100;
    case 253:
        return 80;
    default:
        return velocity < 128 ? velocity : 100;
    }
}

// Collects the chords in event order without changing a note. A run is found by comparing
// neighbours, so notes with the same grid start must stand next to each other in the list.
void FindStrumGroups(const PhraseController& controller, const PhraseInstance& instance,
                     std::vector<StrumGroup>& groups)
{
    const TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    for (int32 i = 0; i < events.Count();) {
        const PhraseNoteEvent& note = events[i];
        if (note.pitch < 0) {
            ++i;
            continue;
        }
        // Delay and velocity settings are read at the song position of the chord's first note, so
        // automation can change them within a phrase.
        const int32 song = SongTick(instance, note.position);
        const float strum = VariationParamAt(controller, 1, song);
        int32 end = i + 1;
        while (end < events.Count() && events[end].GridStart() == note.GridStart())
            ++end;
        // With no delay a chord forms no group at all, so its velocity ramp is skipped as well and
        // its notes count as unstrummed.
        if (strum == 0.0f || end - i < 2) {
            ++i;
            continue;
        }
        StrumGroup& group = groups.emplace_back();
        group.gridStart = note.GridStart();
        // The full setting of 100 gives 64 ticks per string, a quarter of a 256 tick beat; 50
        // gives 32.
        group.delay = TruncateToTicks(strum * 0.64f);
        group.velocityChange = VariationIntAt(controller, 2, song);
        group.firstVelocity = VariationIntAt(controller, 3, song);
        for (int32 k = i; k < end && group.count < kMaxStrings; ++k) {
            if (IsMidiPitch(events[k].pitch))
                group.entries[group.count++] = (k << 16) | events[k].pitch;
        }
        // Compares the low 16 bits, the pitch. The stable sort leaves equal pitches in their event
        // order.
        std::stable_sort(group.entries, group.entries + group.count,
                         [](int32 a, int32 b) { return (a & 0xFFFF) < (b & 0xFFFF); });
        // Jumps past the whole run, including notes beyond the 128th, so that the rest does not
        // form a second group.
        i = end;
    }
}

// String 0 stays in place and each further one is a delay later: with 32 ticks, string 3 moves by
// 96. A first velocity of 1 or more replaces the note's own: 100 with a change of -10 gives string
// 2 a velocity of 80.
void StrumString(PhraseNoteEvent& note, const StrumGroup& group, int32 string)
{
    const int64 shift = int64(string) * group.delay;
    note.position = ClampTick(note.position + shift);
    note.timingOffset = ClampTick(note.timingOffset + shift);
    if (group.firstVelocity >= 1) {
        note.velocity = ClampMidiDataByte(int32(
            std::clamp<int64>(group.firstVelocity + int64(string) * group.velocityChange, 0, 127)));
        note.velocityFactor = 1.0f;
    } else if (group.velocityChange != 0) {
        // Without a first velocity the ramp starts from each note's own level. An accent of 255
        // reads as 120, so a change of -5 gives 110 on string 2.
        note.velocity = ClampMidiDataByte(int32(std::clamp<int64>(
            StrumVelocity(note.velocity) + int64(string) * group.velocityChange, 0, 127)));
        note.velocityFactor = 1.0f;
    }
    if (note.length < 1)
        note.flags |= kNoteToRemove;
}

// Ascending plays from the lowest pitch up, which is the downstroke. When pitch changes are
// counted, equal pitches share a string: 40, 40, 47 get strings 0, 0, 1 instead of 0, 1, 2.
void StrumGroupNotes(TArray<PhraseNoteEvent>& events, const StrumGroup& group, bool ascending,
                     bool countPitchChanges)
{
    int32 string = 0;
    int32 previousPitch = -1;
    for (int32 k = 0; k < group.count; ++k) {
        const int32 entry = group.entries[ascending ? k : group.count - 1 - k];
        const int32 pitch = entry & 0xFFFF;
        if (countPitchChanges) {
            if (k > 0 && pitch != previousPitch)
                ++string;
            previousPitch = pitch;
        } else {
            string = k;
        }
        StrumString(events[entry >> 16], group, string);
    }
}

// Every later note of the same pitch ends an earlier one; a note that another of its pitch
// starts at or before goes.
void TrimEqualPitches(TArray<PhraseNoteEvent>& events)
{
    for (int32 a = 0; a < events.Count(); ++a) {
        PhraseNoteEvent& first = events[a];
        if (first.pitch < 0)
            continue;
        for (int32 b = a + 1; b < events.Count(); ++b) {
            const PhraseNoteEvent& later = events[b];
            if (later.pitch != first.pitch)
                continue;
            // The end is worked out anew for each later note, so several can shorten it in turn. A
            // note at 0 of length 300 with the same pitch again at 256 is cut to 256.
            if (first.position < later.position && first.End() >= later.position)
                first.length = later.position - first.position;
            // Of two equal pitches at one start, the one further on in the list survives.
            // Strumming may have changed the time order, which is why positions are compared and
            // not indexes.
            if (later.position <= first.position)
                first.flags |= kNoteToRemove;
        }
    }
}

void ApplyStrummingVariation(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
        if (events.Count() == 0)
            return;
        // A mark left from earlier work would make RemoveMarked at the end delete a note that
        // should stay.
        for (PhraseNoteEvent& note : events)
            note.flags &= ~kNoteToRemove;
        const int32 unstrummed = VariationIntAt(*controller, 4, instance.position);
        std::vector<StrumGroup> groups;
        FindStrumGroups(*controller, instance, groups);
        std::vector<bool> grouped(size_t(events.Count()), false);
        const int32 direction = VariationIntAt(*controller, 0, instance.position);
        // Everything but the two upstroke choices begins downwards, the automatic one included.
        bool ascending = direction != kUpstroke && direction != kUpDownAlternating;
        for (size_t g = 0; g < groups.size(); ++g) {
            const StrumGroup& group = groups[g];
            // Done before the direction is checked, so even a direction out of range keeps chord
            // notes from getting the unstrummed velocity.
            for (int32 k = 0; k < group.count; ++k)
                grouped[group.entries[k] >> 16] = true;
            if (direction < kDownstroke || direction > kAutomatic)
                continue;
            // Turns from group to group; single notes in between do not count as a stroke.
            if (g > 0 && (direction == kDownUpAlternating || direction == kUpDownAlternating))
                ascending = !ascending;
            // Chords less than 256 ticks after the previous one alternate, and a wider gap starts
            // again with a downstroke. Starts at 0, 128, 256 and 768 give down, up, down, down.
            if (direction == kAutomatic && g > 0)
                ascending =
                    int64(group.gridStart) - groups[g - 1].gridStart < 256 ? !ascending : true;
            StrumGroupNotes(events, group, ascending, direction == kDownstroke);
        }
        if (unstrummed > 0) {
            for (int32 i = 0; i < events.Count(); ++i) {
                if (!grouped[i]) {
                    events[i].velocity = ClampMidiDataByte(unstrummed);
                    events[i].velocityFactor = 1.0f;
                }
            }
        }
        // Has to follow the strumming, because the new starts are what creates the overlaps. The
        // notes marked on the way are then removed in one go, so the indexes held by the groups
        // stay valid until they are no longer needed.
        TrimEqualPitches(events);
        instance.renderedNotes.RemoveMarked();
    });
}

} // namespace

// The five parameters are read by index, and the direction labels must keep the order of
// StrumDirection. The delay defaults to 0, so no chord is strummed until it is raised.
void InitStrummingVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Strumming",
                      "Simulates guitar strumming by offseting\nnotes that begin at the same time.",
                      0, ApplyStrummingVariation);
    AddVariationParam(
        controller, ChoiceParam("direction",
                                "Direction|Downstroke|Upstroke|Down-Up Alternating Stroke|Up-Down "
                                "Alternating Stroke|Automatic",
                                "Specify downstroke, upstroke or alternating stroke.\n'Automatic' "
                                "means that short notes are strummed alternating\nbut it always "
                                "begins with a downstroke.",
                                "", 57, 3, 4, 0));
    AddVariationParam(controller, SliderParam("strumming", "Strumming Delay",
                                              "Strumming delay between strings, max. 1/4th beat",
                                              "%.0f", 31, 0, 100, 0, "0", "", "MAX"));
    AddVariationParam(controller,
                      SliderParam("deltavelo", "Velocity Change",
                                  "You can make the loudness ('note on' velocity) change for each "
                                  "string ",
                                  "%.0f", 31, -30, 30, 0, "-30", "", "+30"));
    // At 0 the ramp builds on each note's own velocity instead of a fixed first one.
    AddVariationParam(
        controller, SliderParam("firstvelo", "First Note Velocity",
                                "(Optional) specify velocity of the first strum note.\nLeave it on "
                                "zero to not change any velocities.",
                                "%.0f", 31, 0, 127, 0, "0", "", "127"));
    // Applies to the notes outside the strum groups; 0 leaves their velocities alone.
    AddVariationParam(
        controller,
        SliderParam("restvelo", "Unstrum Notes Velocity",
                    "(Optional) specify velocity for unstrum notes.\nLeave it on zero to "
                    "not change any velocities.",
                    "%.0f", 31, 0, 127, 0, "0", "", "127"));
}
