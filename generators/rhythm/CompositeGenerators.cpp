// The composite generators. What is delicate: the Phrase Container's cache of rendered slot
// instances, kept in its controller (the phrase list in phraseDefs, the slot instances in
// phraseInstances, the seed of the last rebuild in random2, and its arrangement, phrase
// count and length in listValues[0..2]); the random arrangement picks among the chosen
// phrases only, and at most four phrases are chosen.

#include "generators/rhythm/CompositeGenerators.h"

#include <algorithm>
#include <memory>

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"

namespace {

constexpr uint32 kPercussionFlags = 0x1020000;
constexpr uint32 kContainerFlags = 0x30000;
constexpr uint32 kMorpherFlags = 0x20000;
constexpr int32 kMaxContainerPhrases = 4;
// Slots of one container render: a long instance over short phrases must not make
// millions of nested renders.
constexpr int32 kMaxContainerSlots = 1024;
// Four beats of 256 ticks. The container writes it into a listed phrase whose length is 0 or less,
// because a slot must have a positive length for the running position to advance.
constexpr int32 kDefaultPhraseLength = 1024;
// Compared by content, not by pointer, so any text equal to it selects a drawn letter for each
// slot.
constexpr const char* kRandomPattern = "random";

constexpr RhythmParamRow kPercussionParams[] = {
    {"complexui", "UI", 1, 57, 23, 1, 100, 1, "", nullptr, nullptr, nullptr, nullptr},
};

// The apply step reads these rows by index, so their order is fixed: 0 phrase count, 1
// arrangement, 3 keep order. The count is a menu index starting at 0, so a stored 1 means two
// phrases. The container's random state is taken with index 1.
constexpr RhythmParamRow kContainerParams[] = {
    {"numphr", "Number of phrases|1|2|3|4", 1, 57, 13, 0, 3, 1, "", nullptr, nullptr, nullptr,
     "Specify number of phrases to be used from the phrase list"},
    {"arrangement", "Arrangement|AAAA...|ABABAB...", 1, 57, 14, 0, 10, 0, "", nullptr, nullptr,
     nullptr, "Specify arrangement of phrases.\nThe menu items depend on the number of phrases."},
    {"list", "Phrase List", 1, 57, 11, 1, 100, 1, "", nullptr, nullptr, nullptr,
     "List of phrases to choose from."},
    {"phrcont_inorder", "Preserve phrase order (A: 1st, B: 2nd, C: 3rd...)", 0x1000001, 57, 2, 0, 1,
     0, "%.0f", nullptr, nullptr, nullptr,
     "The phrases will be selected in the order as they are in the list.\nBy default they are "
     "selected randomly from the list."},
};

constexpr RhythmParamRow kMorpherParams[] = {
    {"src", "Source phrase", 0x40, 0, 0, 0, 1, 0, "", nullptr, nullptr, nullptr, nullptr},
    {"hsnap", "Quantization|Disable Note Movement In Time|1/4|1/8|1/16|1/32|1/64|1/128", 1, 57, 3,
     0, 6, 0, "", nullptr, nullptr, nullptr,
     "Specify how horizontally moving notes are quantized.\nMoving notes in time changes the "
     "rhythm of the phrase."},
    {"vsnap", "Vertical Movement|Disable Vertical Note Movement|Snap To Semitones|Snap To Scale", 1,
     57, 3, 0, 1, 1, "", nullptr, nullptr, nullptr,
     "Specify if vertically moving notes are allowed.\nWhen snapped to scale the notes will "
     "guaranteed to be scale notes."},
    {"pair", "Pair Note Additions And Removals", 1, 57, 2, 0, 1, 1, "", nullptr, nullptr, nullptr,
     "When checked adding a target note and removing a\nsource note are done in one step, which "
     "gives a smoother transition."},
    {"chord2gether", "Handle Chord Notes Together", 1, 57, 2, 0, 1, 0, "", nullptr, nullptr,
     nullptr,
     "When checked chord notes with no offset will be\nhandled (added or removed) together."},
    {"xpose", "Apply Automatic Transposition", 1, 57, 2, 0, 1, 1, "", nullptr, nullptr, nullptr,
     "Specify if transposition is applied to the generated phrases.\nThe highest notes of the "
     "phrases are matched; guitar chords ignore it."},
};

// Patterns by the number of phrases in use (2, 3, 4 and more) and the arrangement value.
constexpr const char* kPatterns2[] = {"AB",   "AAAB", "AABA", "AABB", "ABAA",         "ABBA",
                                      "ABBB", "AAB",  "ABA",  "ABB",  kRandomPattern, "A"};
// The position of an entry is the stored arrangement value, so reordering a table changes what
// existing values play. The random entry sits at a different place in each table: index 10 for two
// phrases, 7 for three and 6 for four.
constexpr const char* kPatterns3[] = {"ABCA",   "ABCB",   "ABCC",   "ABAC",
                                      "ABBC",   "AABC",   "ABC",    kRandomPattern,
                                      "AABACA", "ABACAB", "ABCCBA", "ABCBAB"};
constexpr const char* kPatterns4[] = {"ABCD",     "ABACAD",   "ABABCD",       "AABBCD",
                                      "AABBCCDD", "AABACADA", kRandomPattern, "ABCDCB",
                                      "ABCDCBA",  "ABCDDCBA", "ABBACCADD",    "AABAACAAD"};

// Installed for the Phrase Morpher, which has parameters but no apply step of its own; calling it
// leaves the target as it was.
void NoApply(PhraseController*, const PhraseApplyTarget&, SongContext*, uint32) {}

// Holds a value to the int8 range before narrowing. A plain cast would wrap: 200 would become -56,
// where this gives 127.
int8 SaturateInt8(int32 value)
{
    return int8(std::clamp(value, -128, 127));
}

// The track's pitch written into one note.
void EncodePercussionPitch(PhraseNoteEvent& event, int16 pitch)
{
    event.pitch = pitch;
    event.scaleSteps = 0;
    event.semitones = 0;
    // The sign and size of the pitch choose one of three encodings. From 0 up it is the note index
    // itself. From -1 to -9 it becomes index 0 to 8, so -3 gives 2. Below -9 the index is 0 and
    // the distance beyond -9 goes into the octave, so -11 gives octave -2.
    if (pitch >= 0) {
        event.flags = 0x4800;
        event.noteIndex = SaturateInt8(pitch);
    } else if (pitch >= -9) {
        event.flags = 0x801;
        event.noteIndex = int8(-pitch - 1);
    } else {
        event.flags = 0x880;
        event.noteIndex = 0;
        event.octave = SaturateInt8(int32(pitch) + 9);
    }
}

// Limits a list to the ticks before `end`. After the clip, everything from `end` up to the largest
// tick is marked free, and the last step drops the marked entries, so the order of the three calls
// matters.
void CutNotes(PhraseNoteList& notes, int32 end)
{
    notes.ClipToLength(end);
    notes.MarkRangeFree(end, INT32_MAX);
    notes.RemoveFree();
}

// A track's rhythm fitted to `length` as a definition's rhythm is.
void FitRhythm(PhraseController& rhythm, PhraseNoteList& notes, int32 length)
{
    const int32 rhythmLength = notes.length;
    // Three cases: a shorter rhythm is stretched or repeated, a longer one is cut, and an equal
    // one is left alone. A rhythm length of 0 or less also falls through unchanged, since there is
    // no period to repeat or scale.
    if (rhythmLength > 0 && rhythmLength < length) {
        if (rhythm.stretchToLength != 0) {
            notes.ScaleTime(rhythmLength, length);
        } else {
            // The repeat works on a period of rhythmLength ticks, so notes past that period are
            // removed first; otherwise they would be mixed with the next copy.
            CutNotes(notes, rhythmLength);
            // Variations need both a count and an order; if either is 0 the rhythm is repeated
            // plainly. The seed is the stored state of the first parameter, passed by pointer to
            // const, or null for a controller without parameters.
            const rnd_context* seed = rhythm.params.IsEmpty() ? nullptr : &rhythm.params[0].random;
            if (rhythm.repeatVariations != 0 && rhythm.repeatOrder != 0)
                notes.RepeatWithVariations(rhythmLength, length, uint32(rhythm.repeatVariations),
                                           uint32(rhythm.repeatOrder), seed);
            else
                notes.RepeatToLength(rhythmLength, length);
        }
    } else if (rhythmLength > length && length > 0) {
        CutNotes(notes, length);
    }
}

// Renders one track into a temporary instance and appends the result to `out` with the track's
// pitch. Only the trial's rhythm list is read, so a track controller that writes its notes
// elsewhere, as the two apply steps below do, adds nothing here.
void RenderPercussionTrack(PhraseController::PercussionTrackInfo& track, int32 length,
                           SongContext* context, PhraseNoteList& out)
{
    if (track.switches[0] != 0 || track.controller == nullptr)
        return; // muted
    PhraseInstance trial(nullptr);
    // Both lengths are set because an apply step may read the cached length or the definition's;
    // CompositeInstanceLength, for one, falls back to the definition only when the cached length
    // is 0.
    trial.definition.length = length;
    trial.cachedLength = length;
    track.controller->Apply(&trial, context);
    PhraseNoteList& notes = trial.definition.rhythmNotes;
    FitRhythm(*track.controller, notes, length);
    // The track's offset is in ticks and is applied after the rhythm has been fitted, so it moves
    // the repeated copies too. The sum is formed in 64 bits to avoid overflow, and the list is
    // clipped again because a positive shift can push notes past the end.
    if (track.value != 0) {
        for (PhraseNoteEvent& event : notes.events) {
            if (!event.IsFree())
                event.position = ClampTick(int64(event.position) + track.value);
        }
        notes.ClipToLength(length);
    }
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.IsFree())
            continue;
        PhraseNoteEvent copy(event);
        EncodePercussionPitch(copy, track.note);
        out.AddEvent(copy);
    }
}

// Appends the used events of `source`, moved by `shift` ticks; an event at 256 with a shift of
// 1024 lands at 1280. The position is set through the index AddEvent returns. `source` and `out`
// must be different lists, since `out` grows during the loop, and the caller sorts at the end.
void AppendShifted(const PhraseNoteList& source, int32 shift, PhraseNoteList& out)
{
    for (const PhraseNoteEvent& event : source.events) {
        if (event.IsFree())
            continue;
        const int32 index = out.AddEvent(event);
        out.events[index].position = ClampTick(int64(event.position) + shift);
    }
}

// The letters A..D mapped to phrase indices.
struct ContainerChoice {
    // The identity mapping stays in place when the phrase list is empty. Each index then fails the
    // container's check against the list size, so no slot is made.
    int32 phrase[kMaxContainerPhrases] = {0, 1, 2, 3};
};

// Decides which listed phrase each letter stands for. `phrases` must not exceed
// kMaxContainerPhrases, which the caller ensures by clamping. In random mode the state advances
// once per letter, and the container goes on drawing from the same state afterwards.
ContainerChoice ChoosePhrases(int32 phrases, int32 listSize, bool inOrder, rnd_context& state)
{
    ContainerChoice choice;
    if (listSize <= 0)
        return choice;
    if (inOrder) {
        // A list shorter than the number of letters repeats its last phrase: with two phrases and
        // four letters the result is 0, 1, 1, 1.
        for (int32 k = 0; k < phrases; k++)
            choice.phrase[k] = std::min(k, listSize - 1);
        return choice;
    }
    TArray<int32> left;
    for (int32 i = 0; i < listSize; i++)
        left.Add(i);
    for (int32 k = 0; k < phrases; k++) {
        const float draw = PeekFloat(state);
        const int32 at = PickIndex(left.Count(), draw);
        choice.phrase[k] = left[at];
        RandomStep(state);
        // Removing the drawn entry keeps letters distinct while phrases remain. The last entry is
        // never removed, so the pick always has a candidate and surplus letters share it: a list
        // of two with four letters may give 1, 0, 0, 0.
        if (left.Count() > 1)
            left.RemoveAt(at);
    }
    return choice;
}

} // namespace

const char* PhraseContainerPattern(int32 phrases, int32 arrangement)
{
    if (arrangement < 0)
        return "A";
    // The upper bound may stop at 10 although the table has twelve entries, because entry 11 is
    // "A", the same as the fallback. The returned pointers refer to string literals and must not
    // be freed.
    if (phrases == 2)
        return arrangement <= 10 ? kPatterns2[arrangement] : "A";
    if (phrases == 3)
        return arrangement <= 11 ? kPatterns3[arrangement] : "A";
    if (phrases >= 4)
        return arrangement <= 11 ? kPatterns4[arrangement] : "A";
    return "A";
}

int32 CompositeInstanceLength(PhraseInstance& instance)
{
    if (instance.linked != nullptr)
        return instance.GetRootLength();
    // Fills the cache as a side effect. Once it is not 0, a later change of the definition's
    // length does not show here until the cached length is set back to 0. A linked instance
    // bypasses the cache.
    if (instance.cachedLength == 0)
        instance.cachedLength = instance.definition.length;
    return instance.cachedLength;
}

void InitializePercussionGenerator(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Percussion Generator", kPercussionFlags, kPercussionParams,
                         GeneratePercussion);
}

void InitializePhraseContainer(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Phrase Container", kContainerFlags, kContainerParams,
                         GeneratePhraseContainer);
}

void InitializePhraseMorpher(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Phrase Morpher", kMorpherFlags, kMorpherParams, NoApply);
    // Must follow the setup call, which supplies the parameter rows this line indexes.
    controller.params[0].envelope.SetPoint(0, 0.0f);
}

// Renders the tracks one after another into the instance's note list. A null controller, instance
// or track array returns before the list is cleared, so the earlier notes stay; an empty track
// array leaves an empty list.
void GeneratePercussion(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 /*flags*/)
{
    if (controller == nullptr || target.instance == nullptr ||
        controller->percussionTracks == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 length = CompositeInstanceLength(instance);
    PhraseNoteList& notes = instance.definition.notes;
    notes.Clear(length >= 0 ? length : -1);
    for (PhraseController::PercussionTrackInfo* track : *controller->percussionTracks) {
        if (track != nullptr)
            RenderPercussionTrack(*track, length, context, notes);
    }
    // Each track appended its notes from tick 0 on, so the combined list is out of time order
    // until this sort.
    notes.SortEvents();
}

void GeneratePhraseContainer(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 /*flags*/)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseController& c = *controller;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 phrases = std::clamp(ReadParamInt(c, 0, at) + 1, 1, kMaxContainerPhrases);
    const int32 arrangement = ReadParamInt(c, 1, at);
    // The count is checked first because a controller may hold fewer than four parameters; phrases
    // are then drawn at random.
    const bool inOrder = c.params.Count() >= 4 && ReadParamInt(c, 3, at) != 0;
    rnd_context state = TakeSeededState(c, 1);
    // Copied before anything is drawn, since choosing phrases and drawing letters both advance
    // `state`. This untouched value is what the cache is compared with and labelled by.
    const rnd_context seed = state;
    const char* pattern = PhraseContainerPattern(phrases, arrangement);
    const bool randomPattern = PString(pattern) == kRandomPattern;

    const int32 length = CompositeInstanceLength(instance);
    PhraseNoteList& notes = instance.definition.notes;
    notes.Clear(length >= 0 ? length : -1);
    if (c.phraseInstances == nullptr)
        c.phraseInstances = std::make_unique<TObjectList<PhraseInstance*>>();
    TObjectList<PhraseInstance*>& cache = *c.phraseInstances;

    int32 running = 0;
    // The cached slots are used only if seed, arrangement and phrase count all equal those of the
    // last rebuild. The instance length is not compared, because the loop below works out how many
    // slots the present length needs.
    const bool reuse = seed.s0 == c.random2.s0 && seed.s1 == c.random2.s1 &&
                       arrangement == c.listValues[0] && phrases == c.listValues[1] &&
                       cache.Count() > 0;
    if (reuse) {
        for (int32 i = 0; running < length && i < kMaxContainerSlots; i++) {
            PhraseInstance* slot = cache.ItemAt(i < cache.Count() ? i : 0);
            if (slot == nullptr || slot->definition.length <= 0)
                break;
            // The cache keeps the choice of phrases, not finished notes: every slot is rendered
            // again with the context of this call.
            slot->RenderLinked(context);
            AppendShifted(slot->renderedNotes, running, notes);
            running = ClampTick(int64(running) + slot->definition.length);
        }
    } else {
        c.random2 = seed;
        cache.MakeEmpty();
        TObjectList<PhraseDef*>* list = c.phraseDefs.get();
        const int32 listSize = list != nullptr ? list->Count() : 0;
        // These draws come before the per-slot draws of a random arrangement. Both use the same
        // state, so swapping them would change what a given seed plays.
        const ContainerChoice choice = ChoosePhrases(phrases, listSize, inOrder, state);
        TArray<int32> slotSources; // the phrase of each cached slot of this rebuild
        // Divisor for wrapping the slot number. The random arrangement never indexes its text, so
        // 1 is only a placeholder there.
        const int32 letters = randomPattern ? 1 : int32(PString(pattern).Length());
        for (int32 slot = 0; running < length && slot < kMaxContainerSlots; slot++) {
            int32 letter = 0;
            if (randomPattern) {
                letter = PickIndex(phrases, RandomFloat(&state), 1.0f);
            } else {
                // The pattern repeats until the length is filled: with "AAB", slot 4 reads letter
                // 4 % 3 = 1, which is A.
                letter = pattern[slot % letters] - 'A';
            }
            const int32 index =
                letter >= 0 && letter < kMaxContainerPhrases ? choice.phrase[letter] : -1;
            if (index < 0 || index >= listSize)
                break;
            PhraseDef* phrase = list->ItemAt(index);
            if (phrase == nullptr)
                break;
            // This changes the phrase in the list itself, not a copy, so the new length remains
            // after the render.
            if (phrase->length <= 0)
                phrase->length = kDefaultPhraseLength;
            std::unique_ptr<PhraseInstance> made;
            // A phrase that already has a slot is copied from that slot's instance instead of
            // being built again from its definition. This relies on `slotSources` and `cache`
            // growing in step, one entry each per slot, from the moment the cache was emptied.
            for (int32 i = 0; i < slotSources.Count() && made == nullptr; i++) {
                if (slotSources[i] == index)
                    made = std::make_unique<PhraseInstance>(*cache.ItemAt(i));
            }
            if (made == nullptr)
                made = std::make_unique<PhraseInstance>(phrase);
            // The position is set before rendering because generators read their parameters at the
            // instance's position. The notes are then moved by the same amount when appended.
            made->SetPosition(running);
            made->RenderLinked(context);
            AppendShifted(made->renderedNotes, running, notes);
            cache.AddItem(made.release()); // takes ownership
            slotSources.Add(index);
            running = ClampTick(int64(running) + phrase->length);
        }
    }
    // Arrangement and phrase count complete the key that the next call compares, together with the
    // seed stored on rebuild.
    c.listValues[0] = arrangement;
    c.listValues[1] = phrases;
    c.listValues[2] = length;
    notes.SortEvents();
}
