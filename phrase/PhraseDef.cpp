// Phrase definitions: life cycle, copying, reseeding, lane warping and audio-clip mixing.
// The 'PDef' chunk lives in PhraseDefChunk.cpp.

#include "phrase/PhraseDef.h"

#include <algorithm>
#include <cmath>

#include "phrase/ControllerLane.h"
#include "phrase/ControllerNames.h"
#include "phrase/PhraseController.h"

namespace {

constexpr int32 kWarpThinning = 128; // map entries closer than this to the last kept go

} // namespace

void CopyNoteList(const PhraseNoteList& from, PhraseNoteList& to)
{
    if (&from == &to)
        return;
    to.length = from.length;
    to.events = from.events;
}

PhraseDef::PhraseDef()
{
    // The copy constructor delegates to this one, so a copied definition registers the hooks as
    // well.
    RegisterControllerLaneHooks();
}

PhraseDef::~PhraseDef()
{
    Destroy();
}

PhraseDef& PhraseDef::operator=(const PhraseDef& other)
{
    CopyFrom(other, true);
    return *this;
}

void PhraseDef::Destroy()
{
    // Only owned data goes. The flags, `channels`, `frames` and `peakCount` keep their values, so
    // a reader has to test the pointers, as MixAudio does with `samples`.
    generator.reset();
    rhythmController.reset();
    lane.reset();
    lanes.reset();
    samples.reset();
    peaks.reset();
    notes.Clear(-1);
    rhythmNotes.Clear(-1);
}

void PhraseDef::CopyFrom(const PhraseDef& other, bool withControllers)
{
    // Without this test a self-copy would release its own arrays and controllers before reading
    // them.
    if (&other == this)
        return;
    length = other.length;
    name = other.name;
    category = other.category;
    flags = other.flags;
    CopyNoteList(other.notes, notes);
    CopyNoteList(other.rhythmNotes, rhythmNotes);
    timing = other.timing;
    audioFile = other.audioFile;
    samples.reset();
    peaks.reset();
    channels = other.channels;
    frames = other.frames;
    peakCount = other.peakCount;
    // The counts above are copied even when the source has no samples, leaving `samples` null
    // beside a nonzero `frames`. Widening before the multiplication keeps large clips from
    // overflowing int32; 2 channels of 1000 frames give 2000 floats.
    if (other.samples != nullptr && other.channels > 0 && other.frames > 0) {
        const size_t count = size_t(other.channels) * size_t(other.frames);
        samples = std::make_unique<float[]>(count);
        std::copy(other.samples.get(), other.samples.get() + count, samples.get());
    }
    // A `peakCount` of 0 is valid here and still copies two values.
    if (other.peaks != nullptr && other.peakCount >= 0) {
        const size_t count = size_t(other.peakCount) + 2;
        peaks = std::make_unique<uint32[]>(count);
        std::copy(other.peaks.get(), other.peaks.get() + count, peaks.get());
    }
    generator.reset();
    rhythmController.reset();
    if (withControllers) {
        if (other.generator != nullptr)
            generator = std::make_unique<PhraseController>(*other.generator);
        if (other.rhythmController != nullptr)
            rhythmController = std::make_unique<PhraseController>(*other.rhythmController);
    }
    lanes.reset();
    // Lanes without a point are dropped, so the copy holds null and HasLanePoints gives false for
    // both.
    if (other.HasLanePoints())
        lanes = std::make_unique<CCEnvelopeList>(*other.lanes);
}

bool PhraseDef::HasLanePoints() const
{
    return lanes != nullptr && lanes->HasPoints();
}

void PhraseDef::Reseed(bool withRhythm)
{
    // Set even without a generator to reseed.
    flags |= kDefRegenerate;
    if (generator != nullptr)
        generator->Reseed();
    if (withRhythm && (flags & kDefStoredRhythm) != 0 && rhythmController != nullptr)
        rhythmController->Reseed();
    // The generator's reseed also gave the seeds stored in its chunks (a "Motive Generator"'s
    // settings, a Rhythm Lab pattern) fresh values: its next render makes new notes from them.
}

void PhraseDef::WarpLanes(const TimeMapEntry* map, int32 count)
{
    if (!HasLanePoints() || map == nullptr || count <= 0)
        return;
    TArray<TickPair> pairs;
    // The first entry is kept unconditionally and is what the second is measured against.
    pairs.Add(TickPair{map[0].oldPosition, map[0].newPosition});
    for (int32 i = 1; i < count; i++) {
        const TickPair& kept = pairs[pairs.Count() - 1];
        // An entry stays only if it lies more than 128 past the last kept one in both old and new
        // position, so the pairs rise strictly on both sides. With old to new 0 to 0, 100 to 150
        // and 200 to 300, the second goes because its old distance is 100, and the third stays.
        if (int64(map[i].newPosition) - kept.to <= kWarpThinning ||
            int64(map[i].oldPosition) - kept.from <= kWarpThinning)
            continue;
        pairs.Add(TickPair{map[i].oldPosition, map[i].newPosition});
    }
    for (int32 i = 0; i < lanes->CountLanes(); i++) {
        CCEnvelope* laneToWarp = lanes->LaneAt(i);
        // Note-on velocity lanes keep their point times.
        if (laneToWarp != nullptr && laneToWarp->controller != kLaneNoteOnVelocity)
            laneToWarp->WarpTimes(pairs.Data(), pairs.Count());
    }
}

void PhraseDef::SetTempo(float newTempo)
{
    tempo = newTempo;
    // With a file named, the loaded arrays stay. Otherwise `samples` becomes null and MixAudio
    // adds nothing from then on.
    if (audioFile.IsEmpty()) {
        samples.reset();
        peaks.reset();
    }
}

void PhraseDef::MixAudio(int32 first, int32 count, float* output, float startGain, float endGain,
                         float* outPeaks) const
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    const auto report = [&]() {
        if (outPeaks != nullptr) {
            outPeaks[0] = peakLeft;
            outPeaks[1] = channels == 2 ? peakRight : peakLeft;
        }
    };
    // The 64-bit sum keeps `first` near the int32 limit from wrapping. A range wholly outside the
    // clip leaves `output` untouched and reports peaks of 0.
    if (samples == nullptr || output == nullptr || count <= 0 || frames <= 0 ||
        int64(first) + count <= 0 || first >= frames || (channels != 1 && channels != 2)) {
        report();
        return;
    }
    int32 outputFrame = 0;
    int32 frame = first;
    int32 todo = count;
    if (frame < 0) {
        outputFrame = -frame;
        todo += frame;
        frame = 0;
    }
    todo = std::min(todo, frames - frame);
    const bool ramp = startGain != endGain;
    // Dividing by `count` makes the gain reach `endGain` one step after the last frame of a fully
    // covered range: 0 to 1 over 4 frames uses 0, 0.25, 0.5 and 0.75, so a following block can
    // start at 1.
    const float step = ramp ? (endGain - startGain) / float(count) : 0.0f;
    float gain = startGain;
    for (int32 i = 0; i < todo; i++, frame++, outputFrame++) {
        float left;
        float right;
        if (channels == 1) {
            left = right = samples[frame];
        } else {
            left = samples[size_t(frame) * 2];
            right = samples[size_t(frame) * 2 + 1];
        }
        if (gain != 1.0f || ramp) {
            left *= gain;
            right *= gain;
        }
        // Adds to what `output` already holds, so the caller must have initialised it.
        output[size_t(outputFrame) * 2] += left;
        output[size_t(outputFrame) * 2 + 1] += right;
        peakLeft = std::max(peakLeft, left);
        peakRight = std::max(peakRight, right);
        if (ramp)
            gain += step;
    }
    report();
}
