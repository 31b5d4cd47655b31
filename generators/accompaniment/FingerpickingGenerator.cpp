// The "Fingerpicking Generator": the selected notes as guitar strings. One or two dedicated
// bass strings fall on the first note of every bar (and of every restart); the others are
// picked in a step pattern, built in (chosen at random for the number of strings) or typed as
// string numbers, one or more strings per rhythm note, optionally ringing until picked again.
//
// With no picking string left above the bass strings (a selection no longer than them), the
// string order is empty: the picked notes then stay on the bass element they would otherwise
// leave, the first selection element.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "generators/accompaniment/AccompanimentPrivate.h"
#include "phrase/SongContext.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kFingerpickingParams[] = {
    {"notesel", "Notes to use:", 57, 32, 0, 15, 0, 1, "#1,#2,#3,#4,#5", "", "",
     "Set which notes the phrase generator uses.\nBy default the [b]Fingerpicking "
     "Generator[/b] uses 5 chord notes,\nbut any notes or voicing can be used"},
    {"bass", "Dedicated Bass|None|Bottom Note|Bottom Two Notes", 57, 15, 0, 2, 1, 1, "", "", "",
     "Bass notes are placed to whole bars (and restart positions).\nThey are treated "
     "differently from other notes"},
    {"retrigger", "Retrigger", 1, 0, 0, 32, 8, 0x4000001, "%.0f", "OFF", "32",
     "Specify if/when the pattern is restarted in quarter note offset.\n0 means the pattern is "
     "continuous, and never restarts."},
    {"sustain", "Sustain Notes|No|Yes", 57, 15, 0, 1, 1, 1, "", "", "",
     "When checked, each note will last until the next note on the same string."},
    {"pattern", "Custom pattern (optional):", 57, 36, 0, 2, 1, 1, "", "", "",
     "Enter string pattern, leave empty to use a random pattern.\nStrings are numbered from 6 "
     "(lowest) to 1 (highest). Separate the events with blanks; an event may name several "
     "strings at once, for example \"6 53 4 21\".\n[b]The dedicated bass setting is ignored for "
     "custom patterns.[/b]"},
};

// One row of built-in patterns: the first `count` slots of `steps` and `lengths` belong together.
// A step is a bit mask in which bit j stands for entry j of the string order that
// GenerateFingerpicking builds, not for selection element j. Several bits sound together, so 10 (2
// + 8) picks entries 1 and 3.
struct PickingPatterns {
    int32 count;
    const uint8* steps[8];
    int32 lengths[8];
};

const uint8 kTwo[] = {1, 2};
const uint8 kThree0[] = {1, 6}, kThree1[] = {1, 6, 1}, kThree2[] = {1, 2, 4},
            kThree3[] = {1, 2, 4, 2}, kThree4[] = {1, 2, 1, 4};
const uint8 kFour0[] = {1, 2, 4, 8}, kFour1[] = {1, 10, 4, 10}, kFour2[] = {1, 2, 4, 2, 8, 2},
            kFour3[] = {1, 2, 1, 4, 1, 8}, kFour4[] = {1, 2, 5, 2, 9, 2},
            kFour5[] = {1, 2, 4, 8, 4, 2};
const uint8 kFive0[] = {1, 2, 4, 8, 16}, kFive1[] = {1, 2, 4, 8, 16, 4},
            kFive2[] = {1, 2, 4, 1, 8, 16}, kFive3[] = {1, 2, 4, 2, 8, 2, 16, 2};
const uint8 kSix0[] = {1, 2, 4, 8, 16, 32}, kSix1[] = {1, 2, 4, 1, 8, 16, 1, 32},
            kSix2[] = {1, 2, 4, 2, 8, 2, 16, 32};

// Nothing checks the counts and lengths against the arrays, so they must be changed along with
// them; slots past a row's count are null.
const PickingPatterns kPatterns[5] = { // P = 2 or fewer, 3, 4, 5, 6 or more
    {1, {kTwo}, {2}},
    {5, {kThree0, kThree1, kThree2, kThree3, kThree4}, {2, 3, 3, 4, 4}},
    {6, {kFour0, kFour1, kFour2, kFour3, kFour4, kFour5}, {4, 4, 6, 6, 6, 6}},
    {4, {kFive0, kFive1, kFive2, kFive3}, {5, 6, 6, 8}},
    {3, {kSix0, kSix1, kSix2}, {6, 8, 8}},
};
// clang-format on

} // namespace

// Turns typed text into the same kind of step masks, with string 6 as bit 0 and string 1 as bit 5.
// "6 53 4 21" gives 1, 10, 4, 48. The result holds at least one step, which the caller needs
// because it indexes and wraps by the count.
void ParseFingerpickingPattern(const char* text, TArray<uint8>& steps)
{
    steps.MakeEmpty();
    if (text == nullptr)
        text = "";
    const char* p = text;
    while (true) {
        while (*p == ' ')
            p++;
        if (*p == '\0')
            break;
        uint8 mask = 0;
        // Only a space ends an event. Other characters are skipped without splitting it, and a
        // repeated digit sets the same bit again.
        for (; *p != '\0' && *p != ' '; p++) {
            if (*p >= '1' && *p <= '6')
                mask |= uint8(1 << ('6' - *p));
        }
        // An event without a digit from 1 to 6 still takes up a step, on string 6.
        steps.Add(mask != 0 ? mask : uint8(1));
    }
    if (steps.IsEmpty())
        steps.Add(1); // blanks only: one step on string 6
}

void InitializeFingerpickingGenerator(PhraseController& controller)
{
    controller.name = "Fingerpicking Generator";
    controller.flags = 0x20000;
    // GenerateFingerpicking reads these parameters by position, so the table's row order and the
    // count of 5 have to change together with its indexes.
    AddParams(controller, kFingerpickingParams, 5);
    controller.apply = GenerateFingerpicking;
}

void GenerateFingerpicking(PhraseController* controller, const PhraseApplyTarget& target,
                           SongContext* context, uint32)
{
    if (controller == nullptr || target.instance == nullptr || controller->params.IsEmpty())
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    int32 bassStrings = std::max(ParamInt(*controller, 1, at), 0);
    const int32 retrigger = ParamInt(*controller, 2, at);
    const bool sustain = ParamInt(*controller, 3, at) != 0;
    // With fewer than five parameters the last one is read instead; the check for an empty list
    // above keeps this index from becoming -1.
    const PString custom(ParamText(*controller, std::min(4, controller->params.Count() - 1)));
    rnd_context random = LocalRandom(*controller, 1);

    TArray<PhraseNoteEvent> selection;
    ParseSelection(*controller, 0, selection);
    const int32 length = InstanceLength(instance);
    const int32 signature =
        context != nullptr ? context->signature : SongContext::kDefaultSignature;

    std::vector<int32> order;
    const bool typed = !custom.IsEmpty();
    if (typed) {
        // A typed pattern addresses all six strings directly, so the bass pass is switched off and
        // the order stays 0 to 5: string 6 is selection element 0.
        bassStrings = 0;
        for (int32 i = 0; i < 6; i++)
            order.push_back(i);
        while (selection.Count() < 6) {
            PhraseNoteEvent& element = AddDefaultEvent(selection);
            element.flags = 0x201;
            // The count already includes the new element, so each filler gets its own place as
            // note index: after five selected notes the sixth gets 5.
            element.noteIndex = int8(selection.Count() - 1);
        }
    } else {
        const int32 picking = selection.Count() - bassStrings;
        for (int32 i = 0; i < picking; i++)
            order.push_back(i);
        // Two strings are always swapped, without a random draw, so the pattern 1, 2 starts on the
        // upper element.
        if (picking == 2) {
            std::swap(order[0], order[1]);
        } else if (picking > 2) {
            for (int32 i = 0; i < picking; i++) {
                int32 c = DrawIndex(picking, RandomFloat(&random), 0.999f);
                // A draw of the position itself moves to a neighbour, so every pass really swaps.
                // The last position steps back to stay in range: with four strings, 3 becomes 2.
                if (c == i)
                    c = i < picking - 1 ? c + 1 : c - 1;
                std::swap(order[size_t(i)], order[size_t(c)]);
            }
        }
    }
    const int32 d = selection.Count();
    auto elementAt = [&](int32 index) -> const PhraseNoteEvent& {
        return selection[std::clamp(index, 0, d - 1)];
    };

    PhraseNoteList& notes = instance.definition.notes;
    notes = instance.definition.rhythmNotes;
    TArray<PhraseNoteEvent>& events = notes.events;

    // `n` is the next bar start or restart, and the first note at or after it takes the bass,
    // alternating between the bass strings from bar to bar. The cursor only moves forward, so the
    // events must be in position order.
    if (bassStrings > 0) {
        const int64 bar = BarTicks(signature);
        const int64 restartSpan = int64(retrigger) * 256;
        int64 n = 0;
        int64 restartBase = 0;
        int32 counter = 0;
        int32 cursor = 0;
        while (n < notes.length) {
            while (cursor < events.Count() && events[cursor].position < n)
                cursor++;
            if (cursor >= events.Count())
                break;
            TakePitchForm(events[cursor], elementAt(counter % bassStrings), kGeneratedMark);
            // A restart due no later than the next bar replaces it, and bars are then counted from
            // there. With retrigger 8 (2048 ticks) and a bar of 768, the targets are 0, 768, 1536,
            // 2048, 2816.
            if (retrigger > 0 && restartBase + restartSpan <= n + bar) {
                restartBase += restartSpan;
                n = restartBase;
                counter = 0;
            } else {
                n += bar;
                counter++;
            }
        }
    }

    TArray<uint8> steps;
    if (typed) {
        ParseFingerpickingPattern(custom.String(), steps);
    } else {
        const int32 picking = d - bassStrings;
        // More than six picking strings share the last row. Its masks reach only the first six
        // entries of the order, so the shuffle decides which strings are heard.
        const int32 row = std::clamp(picking, 2, 6) - 2;
        const PickingPatterns& patterns = kPatterns[row];
        int32 choice = 0;
        if (picking >= 3) {
            rnd_context peek = random; // the value the next draw would give
            choice = std::clamp(int32(RandomFloat(&peek) * float(patterns.count)), 0,
                                patterns.count - 1);
        }
        for (int32 i = 0; i < patterns.lengths[choice]; i++)
            steps.Add(patterns.steps[choice][i]);
    }

    // Extra notes are collected apart because adding to `events` inside the loop could move the
    // array under the `note` reference.
    TArray<PhraseNoteEvent> added;
    int32 step = 0;
    int64 restart = retrigger;
    const int32 original = events.Count();
    for (int32 i = 0; i < original; i++) {
        PhraseNoteEvent& note = events[i];
        // A note already in chord mode keeps its pitch and uses up no step. The restart check
        // comes after this, so a restart falling on such a note takes effect at the next picked
        // one.
        if ((note.flags & kNoteChordMode) != 0)
            continue;
        if (retrigger > 0 && int64(note.position) >= restart * 256) {
            step = 0;
            restart += retrigger;
        }
        const uint8 mask = steps[step];
        bool first = true;
        for (int32 j = 0; j < 6; j++) {
            if ((mask & (1 << j)) == 0)
                continue;
            // No picking strings: the note stays on the first (bass) element.
            const int32 element =
                order.empty() ? 0
                              : bassStrings + order[size_t(std::min<size_t>(j, order.size() - 1))];
            // The first string of a step reuses the rhythm note itself; each further one becomes a
            // copy with the same timing and velocity.
            if (first) {
                TakePitchForm(note, elementAt(element), kGeneratedMark);
                first = false;
            } else {
                PhraseNoteEvent extra;
                extra.position = note.position;
                extra.timingOffset = note.timingOffset;
                extra.length = note.length;
                extra.velocity = note.velocity;
                extra.velocityFactor = note.velocityFactor;
                TakePitchForm(extra, elementAt(element), kGeneratedMark);
                added.Add(std::move(extra));
            }
        }
        step = (step + 1) % steps.Count();
    }
    MergePhraseNoteEvents(notes, added, 0, -1);
    notes.SortEvents();

    // This relies on the sort above, as the search only looks forward. Notes at the same position
    // are passed over, so a chord cannot cut itself to zero length. With note index 0 at ticks 0
    // and 512, the first lasts 512; without a later match a note rings to the end of the phrase.
    if (sustain) {
        const int32 count = events.Count();
        for (int32 i = 0; i < count; i++) {
            PhraseNoteEvent& note = events[i];
            int64 end = length;
            for (int32 j = i + 1; j < count; j++) {
                if (events[j].position > note.position && events[j].noteIndex == note.noteIndex) {
                    end = events[j].position;
                    break;
                }
            }
            note.length = ClampTick(end - note.position);
        }
    }
}
