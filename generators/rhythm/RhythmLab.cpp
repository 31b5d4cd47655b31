// The "Rhythm Lab" pattern: laying lanes from accent patterns or custom lists, combining
// them into weighted candidates, drawing the rhythm, and its "RpuS" chunk.
//
// The delicate parts: a lane keeps what an earlier length laid and only adds from the old
// length on, so relaying must start its walk at the same bar offsets as the first laying;
// the draw must never advance the stored seed (the same pattern renders the same rhythm
// until reseeded); and the chunk reader parses into a local pattern and commits at the end.
//
// "RpuS", version 1, little-endian:
//   int32   tag 0x53757052 (bytes "RpuS")
//   uint8   version, 1
//   int32   length
//   int32   note count
//   float   emphasis
//   uint64  seed, two words
//   int8    lane count N, 3 (1..3 accepted)
//   ...     N - 1 pairs of uint8 operation, uint8 mode
//   ...     N lanes as "tsln"
//   ...     N preset names, zero-terminated ("" : the lane repeats its custom list)
//   ...     N custom lanes as "tsln"

#include "generators/rhythm/RhythmLab.h"

#include <algorithm>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/StoredChunkEdit.h"
#include "phrase/PhraseInstance.h"

namespace {

// Turns three lanes of weighted positions into one rhythm and keeps the settings as chunk bytes
// inside the controller. GenerateRhythmLab parses a pattern from those bytes, fits it to the
// wanted length, renders it and stores it back only if its length or seed changed. SetLength lays
// each lane from its preset or custom list; Render lets BuildCandidates merge the lanes and then
// draws from the result by weight, taking each candidate at most once. Lanes must be laid before
// Render, which reads only what they already hold.
constexpr const char* kDefaultLanePresets[RhythmLabPattern::kLaneCount] = {
    "1/4 and 1/8 accented in 4/4", "1/4T accented in 2/4", "4 in 3/4"};
constexpr int32 kMaxPresetName = 255;

PhraseNoteEvent MakeLaneEvent(int32 position, float weight, uint8 velocity)
{
    PhraseNoteEvent event;
    event.position = position;
    // An event at tick 0 gets full weight whatever its step says. Render takes a first candidate
    // of full weight without a draw, so this normally puts a note on the start.
    event.velocityFactor = position == 0 ? 1.0f : weight;
    event.flags = 0;
    event.pitch = 0;
    event.enteredPitch = 0;
    event.velocity = velocity;
    return event;
}

void EmptyList(PhraseNoteList& list, int32 newLength)
{
    list.Clear(newLength);
}

void CutLane(PhraseNoteList& lane, int32 newLength)
{
    lane.SetPitchMarkerFrom(newLength);
    lane.length = newLength;
}

bool ReadName(PBuffer& buffer, PString& out)
{
    const int32 left = buffer.BytesLeft();
    if (left <= 0)
        return false;
    const uint8* at = buffer.Data() + buffer.Position();
    // The search stops at the bytes left, so a name without its terminator fails instead of being
    // read past the end.
    const void* end = std::memchr(at, 0, size_t(left));
    if (end == nullptr)
        return false;
    const int32 textLength = int32(static_cast<const uint8*>(end) - at);
    out.SetTo(reinterpret_cast<const char*>(at), std::min(textLength, kMaxPresetName));
    // Moves by the full text length, not the shortened one: a name of 300 characters is kept as
    // 255 but still skips 301 bytes, leaving the reader on the next field.
    buffer.SetPosition(buffer.Position() + textLength + 1);
    return true;
}

// Bends a weight around the mean: e at 0.5 keeps it, 1 drives strong weights to 1 and weak ones to
// the floor, 0.25 flattens all to the mean, and below that the order turns over. With mean 0.5,
// weights 0.8 and 0.4 become 0.9 and 0.2 at e 0.75, but 0.25 and 0.75 at e 0.125. The branches
// meet at 0.25 and 0.5, so there are no jumps.
float ReshapeWeight(float w, float e, float mean)
{
    float result = w;
    if (e > 0.5f) {
        result = w >= mean ? w + (1.0f - w) * 2.0f * (e - 0.5f) : w * (1.0f - 2.0f * (e - 0.5f));
    } else if (e >= 0.25f) {
        result = (w - mean) * (e - 0.25f) * 4.0f + mean;
    } else {
        result = w >= mean ? 4.0f * e * mean : 1.0f - 4.0f * e * (1.0f - mean);
    }
    // The floor keeps each candidate drawable, since Render uses a weight of 0 to mark one as
    // already taken.
    return result < 0.01f ? 0.01f : result;
}

} // namespace

RhythmLabPattern::RhythmLabPattern()
{
    for (int32 k = 0; k < kLaneCount; k++) {
        EmptyList(lanes[k], 0);
        EmptyList(customLanes[k], 0);
        // Presets are held by pointer, not copied, so the accent patterns must outlive every
        // pattern that refers to them.
        lanePresets[k] = &FindAccentPattern(kDefaultLanePresets[k]);
    }
}

void RhythmLabPattern::CopyFrom(const RhythmLabPattern& other)
{
    if (this == &other)
        return;
    length = other.length;
    noteCount = other.noteCount;
    emphasis = other.emphasis;
    seed = other.seed;
    lanes = other.lanes;
    std::copy(std::begin(other.laneOperations), std::end(other.laneOperations), laneOperations);
    std::copy(std::begin(other.laneModes), std::end(other.laneModes), laneModes);
    lanePresets = other.lanePresets;
    customLanes = other.customLanes;
}

// ---- laying the lanes ----

void RhythmLabPattern::SetLength(int32 ticks)
{
    if (ticks == length)
        return;
    // The old length is passed on because the lane setters compare it with the new one to choose
    // between cutting, extending and laying afresh.
    const int32 previous = length;
    length = ticks;
    for (PhraseNoteList& lane : lanes)
        lane.length = ticks;
    for (int32 k = 0; k < kLaneCount; k++) {
        if (lanePresets[k] != nullptr) {
            SetLanePreset(k, lanePresets[k], previous);
        } else {
            const PhraseNoteList custom = customLanes[k];
            SetLaneList(k, custom, previous);
        }
    }
}

void RhythmLabPattern::SetPreset(const char* name)
{
    lanePresets[0] = &FindAccentPattern(name);
    // A previous length of 0 forces a fresh laying; any other value would keep events of the
    // former preset. Lanes 1 and 2 are left alone.
    SetLanePreset(0, lanePresets[0], 0);
}

// Step 4 of laying a lane: walks the steps cyclically, bar after bar, appending the events
// from `previousLength` on and closing each event at the next one.
void RhythmLabPattern::WalkSteps(int32 k, const AccentStep* steps, int32 stepCount,
                                 int32 barLength, int32 previousLength)
{
    PhraseNoteList& lane = lanes[k];
    if (stepCount > 0 && barLength > 0) {
        int32 s = 0;
        int64 bar = 0;
        int32 laid = 0;
        // The cap counts the events added by this call; steps skipped below previousLength do not
        // use it up.
        while (laid < kMaxLaneEvents) {
            const int64 t = int64(steps[s].tick) + bar;
            // Leaving at the first tick past the end relies on the steps being in tick order
            // within the bar.
            if (t >= length)
                break;
            // Runs for skipped steps too, and the last write counts. With steps at 0 and 512 in a
            // bar of 1024, growing from 1024 to 2048 ends with the kept event at 512 closed by the
            // new one at 1024, giving it length 512.
            if (!lane.events.IsEmpty()) {
                PhraseNoteEvent& last = lane.events[lane.events.Count() - 1];
                last.length = ClampTick(t - last.position);
            }
            if (t >= previousLength) {
                lane.events.Add(MakeLaneEvent(int32(t), steps[s].weightPercent / 100.0f,
                                              steps[s].velocity));
                laid++;
            }
            if (++s == stepCount) {
                s = 0;
                bar += barLength;
            }
        }
    }
    // The last event has no successor, so it reaches to the end of the pattern. This also
    // stretches a kept event when the walk added nothing.
    if (!lane.events.IsEmpty()) {
        PhraseNoteEvent& last = lane.events[lane.events.Count() - 1];
        last.length = ClampTick(int64(length) - last.position);
    }
}

void RhythmLabPattern::SetLanePreset(int32 k, const AccentPattern* preset, int32 previousLength)
{
    if (k < 0 || k >= kLaneCount)
        return;
    // A lane has one source at a time: taking a preset empties the custom list, and SetLaneList
    // clears the preset pointer. SetLength tells the two apart by that pointer.
    lanePresets[k] = preset;
    EmptyList(customLanes[k], 0);
    PhraseNoteList& lane = lanes[k];
    if (previousLength > 0 && length < previousLength) {
        CutLane(lane, length);
        return;
    }
    if (previousLength <= 0)
        EmptyList(lane, length >= 0 ? length : -1);
    if (preset == nullptr)
        return;
    WalkSteps(k, preset->steps.data(), std::min(preset->stepCount, kMaxAccentSteps),
              preset->length, std::max(previousLength, 0));
}

void RhythmLabPattern::SetLaneList(int32 k, const PhraseNoteList& custom, int32 previousLength)
{
    if (k < 0 || k >= kLaneCount)
        return;
    lanePresets[k] = nullptr;
    // The caller may pass the lane's own custom list; the code below reads the member, never the
    // argument.
    if (&custom != &customLanes[k])
        customLanes[k] = custom;
    PhraseNoteList& lane = lanes[k];
    if (previousLength > 0 && length < previousLength) {
        CutLane(lane, length);
        return;
    }
    // The custom list as steps: its events before its own length, in order.
    TArray<AccentStep> steps;
    for (const PhraseNoteEvent& event : customLanes[k].events) {
        AccentStep step;
        step.tick = event.position;
        // WalkSteps divides by 100, so a factor of 0.75 travels as 75 and comes back as 0.75.
        step.weightPercent = event.velocityFactor * 100.0f;
        step.velocity = event.velocity;
        steps.Add(step);
    }
    const int32 barLength = customLanes[k].length;
    if (previousLength <= 0) {
        EmptyList(lane, length >= 0 ? length : -1);
        if (barLength <= 0) {
            // Nothing to repeat by: the custom events before the length, as they are.
            MergePhraseNoteEvents(lane, customLanes[k].events, 0, length);
            return;
        }
    }
    // An empty list has no first element to point at; WalkSteps checks the count before it touches
    // the pointer.
    WalkSteps(k, steps.IsEmpty() ? nullptr : &steps[0], steps.Count(), barLength,
              std::max(previousLength, 0));
}

// ---- candidates and the draw ----

void RhythmLabPattern::CombineLane(PhraseNoteList& base, const PhraseNoteList& lane,
                                   uint8 operation, uint8 mode)
{
    // Lanes meet only on exactly equal positions; timing offsets are not considered until
    // BuildCandidates folds them in.
    auto laneHas = [&lane](int32 position) {
        for (const PhraseNoteEvent& event : lane.events) {
            if (event.position == position)
                return true;
        }
        return false;
    };
    switch (operation) {
    case kLaneUnion: {
        // New events wait in their own list, so base does not change while it is being searched
        // and met points into it.
        TArray<PhraseNoteEvent> added;
        for (const PhraseNoteEvent& event : lane.events) {
            PhraseNoteEvent* met = nullptr;
            for (PhraseNoteEvent& own : base.events) {
                if (own.position == event.position) {
                    met = &own;
                    break;
                }
            }
            if (met == nullptr) {
                added.Add(event);
                continue;
            }
            // Velocities are compared as signed bytes. For 100 and 60, mode 0 gives 100, mode 1
            // gives 80 and mode 2 gives 60; any other mode keeps the base velocity. The base
            // weight stays in every mode.
            const int32 a = int8(met->velocity);
            const int32 b = int8(event.velocity);
            if (mode == 0)
                met->velocity = uint8(std::max(a, b));
            else if (mode == 1)
                met->velocity = uint8((a + b) >> 1);
            else if (mode == 2)
                met->velocity = uint8(std::min(a, b));
        }
        if (!added.IsEmpty())
            MergePhraseNoteEvents(base, added, 0, -1);
        break;
    }
    // Both operations drop the same events; they differ only in the sort at the end.
    case kLaneSubtract:
    case kLaneRemove:
        base.RemoveEventsIf([&](const PhraseNoteEvent& event) { return laneHas(event.position); });
        break;
    case kLaneIntersect:
        base.RemoveEventsIf([&](const PhraseNoteEvent& event) { return !laneHas(event.position); });
        break;
    // An operation outside these cases leaves base as it was.
    default:
        return;
    }
    base.FixOverlaps();
    if (operation == kLaneUnion || operation == kLaneRemove)
        base.SortEvents();
}

void RhythmLabPattern::BuildCandidates(PhraseNoteList& out) const
{
    out = lanes[0];
    out.length = length;
    // Lanes are applied in turn, each to the result so far, so their order matters: lane 2 acts on
    // lanes 0 and 1 already combined.
    for (int32 k = 1; k < kLaneCount; k++) {
        if (laneOperations[k - 1] != kLaneOff)
            CombineLane(out, lanes[k], laneOperations[k - 1], laneModes[k - 1]);
    }
    for (PhraseNoteEvent& event : out.events) {
        // Folding the offset in can move an event before the start, where it is held at 0, or past
        // the end, where it is removed below. It can also change the order, hence the sort that
        // follows: Render expects the earliest candidate first.
        event.position = std::max(0, ClampTick(int64(event.position) + event.timingOffset));
        event.timingOffset = 0;
    }
    out.SortEvents();
    const int32 end = length;
    out.RemoveEventsIf([end](const PhraseNoteEvent& event) { return event.position >= end; });
    out.FixOverlaps();
    // At 0.5 reshaping would change nothing, and an empty list would make the mean a division by
    // 0.
    if (emphasis == 0.5f || out.events.IsEmpty())
        return;
    double sum = 0.0;
    for (const PhraseNoteEvent& event : out.events)
        sum += event.velocityFactor;
    // Taken over all weights before the first is changed, so each one is bent around the same
    // mean.
    const float mean = float(sum / out.events.Count());
    for (PhraseNoteEvent& event : out.events)
        event.velocityFactor = ReshapeWeight(event.velocityFactor, emphasis, mean);
}

void RhythmLabPattern::Render(PhraseNoteList& out)
{
    // This is the one place where Render changes the pattern itself, and the caller has to store
    // it for the seed to last.
    if (seed.s0 == 0 && seed.s1 == 0)
        SeedRandomContext(&seed);
    rnd_context state = seed;

    PhraseNoteList candidates;
    BuildCandidates(candidates);
    TArray<PhraseNoteEvent>& pool = candidates.events;
    const int32 n = pool.Count();

    out.Clear(length >= 0 ? length : -1);
    int32 picks = noteCount > n ? n : noteCount;
    // A note count of 0 asks for all candidates: with 12 of them, counts of 0 and 20 both give 12
    // notes, and 5 gives 5.
    if (picks == 0)
        picks = n;
    // The sure first note counts as one of the picks, and its weight drops to 0 before the sums
    // are taken, so it cannot be drawn again.
    if (n > 0 && pool[0].velocityFactor >= 1.0f && picks > 0) {
        out.AddEvent(pool[0]);
        pool[0].velocityFactor = 0.0f;
        // Here picks is 0 only when there are no candidates at all, and a single fallback note
        // stands in for them.
        picks--;
    } else if (picks == 0) {
        PhraseNoteEvent note;
        note.position = 0;
        note.length = 256;
        note.velocityFactor = 1.0f;
        note.flags = kNoteGeneratedRhythm;
        note.pitch = 60;
        note.enteredPitch = 60;
        note.noteIndex = 60;
        note.velocity = 100;
        out.AddEvent(note);
    }

    // Two separate sums, because as long as a full-weight candidate remains the draw considers no
    // weaker one.
    float strongSum = 0.0f;
    float weakSum = 0.0f;
    for (const PhraseNoteEvent& event : pool) {
        if (event.velocityFactor >= 1.0f)
            strongSum += event.velocityFactor;
        else
            weakSum += event.velocityFactor;
    }
    while (picks > 0) {
        // Reads 31 bits from the current state without stepping it, so the first draw comes from
        // the seed itself.
        const float r = float(((state.s0 + state.s1) >> 32) & 0x7FFFFFFF) * (1.0f / 2147483648.0f);
        const bool strong = strongSum > 0.0f;
        int32 picked = -1;
        float running = 0.0f;
        for (int32 i = 0; i < n && picked < 0; i++) {
            const float w = pool[i].velocityFactor;
            if (strong) {
                if (w < 1.0f)
                    continue;
                running += w;
                if (running > r * strongSum)
                    picked = i;
            } else {
                running += w;
                // With weights 0.2, 0.5, 0.3 and r at 0.6, the running totals 0.2, then 0.7, pick
                // the second. Its weight becomes 0 and the sum 0.5, so r at 0.5 next gives a
                // target of 0.25 and picks the third.
                if (r * weakSum < running)
                    picked = i;
            }
        }
        if (picked < 0)
            break;
        out.AddEvent(pool[picked]);
        (strong ? strongSum : weakSum) -= pool[picked].velocityFactor;
        pool[picked].velocityFactor = 0.0f;
        if (weakSum < 0.0f)
            break;
        picks--;
        RandomStep(state);
    }
    // Notes arrive in the order they were drawn, so they are put in time order before MakeLegato
    // works on them.
    out.SortEvents();
    out.MakeLegato();
}

// ---- the chunk ----

void RhythmLabPattern::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddInt32(length);
    buffer.AddInt32(noteCount);
    buffer.AddFloat(emphasis);
    buffer.AddUInt64(seed.s0);
    buffer.AddUInt64(seed.s1);
    // The fields must be written in the order Load reads them; a change here needs the same change
    // there and in the version.
    buffer.AddInt8(kLaneCount);
    for (int32 k = 0; k < kLaneCount - 1; k++) {
        buffer.AddUInt8(laneOperations[k]);
        buffer.AddUInt8(laneModes[k]);
    }
    for (const PhraseNoteList& lane : lanes)
        lane.Save(buffer);
    // Pointers mean nothing outside this run, so presets are stored by name and looked up again on
    // loading.
    for (const AccentPattern* preset : lanePresets)
        buffer.AddString(preset != nullptr ? preset->name : "");
    for (const PhraseNoteList& custom : customLanes)
        custom.Save(buffer);
}

int32 RhythmLabPattern::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    auto fail = [&buffer, start]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    // The fixed part takes 34 bytes: 4 tag, 1 version, 4 length, 4 note count, 4 emphasis, 16 seed
    // and 1 lane count. A failure puts the reader back where it started.
    if (buffer.BytesLeft() < 34 || buffer.ReadUInt32() != kChunkTag ||
        buffer.ReadUInt8() != kChunkVersion)
        return fail();
    RhythmLabPattern loaded;
    loaded.length = buffer.ReadInt32();
    loaded.noteCount = buffer.ReadInt32();
    loaded.emphasis = buffer.ReadFloat();
    loaded.seed.s0 = buffer.ReadUInt64();
    loaded.seed.s1 = buffer.ReadUInt64();
    const int32 count = buffer.ReadInt8();
    // Room for three lanes, two operation pairs and three presets: anything else is damage.
    if (count < 1 || count > kLaneCount)
        return fail();
    // One pair fewer than lanes, since lane 0 is the base that the others are combined with.
    for (int32 k = 0; k < count - 1; k++) {
        loaded.laneOperations[k] = buffer.ReadUInt8();
        loaded.laneModes[k] = buffer.ReadUInt8();
    }
    for (int32 k = 0; k < count; k++) {
        if (loaded.lanes[k].Load(buffer) != kOK)
            return fail();
    }
    for (int32 k = 0; k < count; k++) {
        PString name;
        if (!ReadName(buffer, name))
            return fail();
        loaded.lanePresets[k] = name.IsEmpty() ? nullptr : &FindAccentPattern(name.String());
    }
    for (int32 k = 0; k < count; k++) {
        // An unreadable custom lane is emptied and loading goes on, unlike a laid lane or a name,
        // which fails the whole chunk.
        if (loaded.customLanes[k].Load(buffer) != kOK)
            EmptyList(loaded.customLanes[k], 0);
    }
    CopyFrom(loaded);
    return kOK;
}

int32 RhythmLabPattern::MeasureChunk(const uint8* data, int32 size)
{
    if (data == nullptr || size < 4)
        return -1;
    PBuffer view;
    view.SetView(data, size);
    RhythmLabPattern scratch;
    if (scratch.Load(view) != kOK)
        return -1;
    return view.Position();
}

// On failure out keeps its former content, because Load commits only after a full parse.
// ConfigureRhythmLab relies on this to go on with a freshly constructed pattern.
int32 RhythmLabPattern::FromController(const PhraseController& controller, RhythmLabPattern& out)
{
    const PhraseStoredChunk* chunk = controller.rhythmPattern.get();
    if (chunk == nullptr || chunk->bytes.empty())
        return kFailed;
    PBuffer view;
    view.SetView(chunk->bytes.data(), int32(chunk->bytes.size()));
    return out.Load(view);
}

void RhythmLabPattern::StoreInto(PhraseController& controller) const
{
    PBuffer buffer;
    Save(buffer);
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = kChunkTag;
    chunk->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
    // Replaces the chunk object, so a raw pointer taken from rhythmPattern earlier must not be
    // used after this call.
    controller.rhythmPattern = std::move(chunk);
}

void RhythmLabPattern::ReseedChunk(PhraseStoredChunk& chunk)
{
    RhythmLabPattern pattern;
    // The edit touches only the seed, so the same candidates remain and just the picks among them
    // change.
    EditStoredChunk(chunk, pattern, [](RhythmLabPattern& read) { SeedRandomContext(&read.seed); });
}

// ---- the controller ----

void GenerateRhythmLab(PhraseController* controller, const PhraseApplyTarget& target,
                       SongContext* context, uint32 flags)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 length = GetGenerateLength(*controller, instance, context);
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    // Cleared before the pattern is read, so a missing or unreadable pattern leaves an empty
    // rhythm instead of the previous notes.
    rhythm.Clear(length);
    RhythmLabPattern pattern;
    if (RhythmLabPattern::FromController(*controller, pattern) != kOK)
        return;
    const int32 oldLength = pattern.length;
    const rnd_context oldSeed = pattern.seed;
    pattern.SetLength(length);
    pattern.Render(rhythm);
    // Storing the seed made by a first Render is what keeps later applies on the same rhythm; an
    // unchanged pattern skips the rewrite.
    if (pattern.length != oldLength || !(pattern.seed == oldSeed))
        pattern.StoreInto(*controller);
}

void SetUpRhythmLab(PhraseController& controller)
{
    controller.apply = GenerateRhythmLab;
    RhythmLabPattern pattern;
    pattern.SetLength(1024);
    pattern.StoreInto(controller);
}

void ConfigureRhythmLab(PhraseController& controller, const char* preset, int32 noteCount,
                        float emphasis)
{
    RhythmLabPattern pattern;
    if (RhythmLabPattern::FromController(controller, pattern) != kOK)
        pattern.SetLength(1024);
    // Lays lane 0 over the current length, so the length must be settled first. The other lanes
    // and the seed of a loaded pattern are kept.
    pattern.SetPreset(preset);
    pattern.noteCount = noteCount;
    pattern.emphasis = emphasis;
    pattern.StoreInto(controller);
}
