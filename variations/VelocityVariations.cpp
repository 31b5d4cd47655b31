// VelocityVariations.cpp — how loud each note sounds from its place in time: "Velocity
// Generator", "Velocity", "Velocity Range", "Accents 4ths/8ths/16ths", and the built-in track
// variations "Expression" and "Audio Gain".
//
// On a phrase instance a velocity variation writes the velocity byte and resets the factor
// to 1; over a track window it writes only the factor (value / 127), so the phrase's own
// velocities survive for the next render. Most parameters are read at each note's song tick.
//
// "Velocity Generator" is the one variation whose randomness is not repeatable: its
// "Randomness" draws from what a null random context means (the process-wide generator on the
// editing thread, the render's own state on a render worker), and redrawing its graph
// reseeds the controller.
#include <algorithm>
#include <cmath>

#include "phrase/InstanceTrack.h"
#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"
#include "variations/VelocityCurves.h"

namespace {

// Turns a note's place in time into loudness. Each setup at the end of the file appends parameters
// and, except for Audio Gain, the matching apply callback reads them back by their position in
// that list, so the two must change together. The callbacks walk the rendered notes and store a
// result in each. Velocity, Velocity Range and the accents share WriteVelocity; the generator
// writes its notes itself, and Expression writes only the factor. The generator also keeps state
// in its controller: a redraw flag on its parameters leads to a reseed and a rebuilt graph before
// any note is handled.
constexpr float kPerVelocity = 0.007874016f;  // 1 / 127
constexpr int32 kRedrawGraph = 0x10000000;    // a parameter asks for the graph again
constexpr int32 kMaxGraphTicks = 1024 * 1024; // 1024 bars of 4/4: 32769 points

// Writes `value` (0..127) to the road's place: the byte on an instance, the factor in a window.
void WriteVelocity(PhraseNoteEvent& note, float value, bool window)
{
    // The comparison is written so that NaN fails it and becomes 0; std::clamp would pass NaN on
    // to the uint8 conversion, which is undefined for it.
    value = value >= 0.0f ? std::min(value, 127.0f) : 0.0f; // NaN too
    if (window) {
        note.velocityFactor = value * kPerVelocity;
    } else {
        // The fraction is dropped, so 99.9 is stored as 99. Staying at or below 127 also keeps the
        // byte clear of 253..255, which Expression reads as accent codes.
        note.velocity = uint8(value);
        note.velocityFactor = 1.0f;
    }
}

// ---- Velocity Generator ----

enum GeneratorParam : int32 {
    // These values are positions in the controller's parameter list, so they must follow the order
    // of the AddVariationParam calls in InitVelocityGeneratorVariation.
    kFunction = 0,
    kGraph = 1,
    kFrequency = 2,
    kAmplitude = 3,
    kPhase = 4,
    kOffset = 5,
    kLinearity = 6,
    kRandomness = 7,
};

// One reading of the wave's parameters at a single tick, so that a caller can reuse it for many
// notes or take a fresh one for each.
struct WaveSettings {
    int32 function = 0;
    float frequency = 0.0f;
    float amplitude = 0.0f;
    float phase = 0.0f;
    float offset = 0.0f;
    float linearity = 0.0f;
    float randomness = 0.0f;
};

// The function is passed in rather than read here: the apply picks it once at tick 0, while the
// other values may differ from tick to tick.
WaveSettings ReadWave(const PhraseController& controller, int32 function, int32 tick)
{
    WaveSettings wave;
    wave.function = function;
    wave.frequency = VariationParamAt(controller, kFrequency, tick);
    wave.amplitude = VariationParamAt(controller, kAmplitude, tick);
    wave.phase = VariationParamAt(controller, kPhase, tick);
    wave.offset = VariationParamAt(controller, kOffset, tick);
    wave.linearity = VariationParamAt(controller, kLinearity, tick);
    wave.randomness = VariationParamAt(controller, kRandomness, tick);
    return wave;
}

} // namespace

float VelocityFunctionValue(int32 tick, int32 function, float frequency, float amplitude,
                            float phase, float offset, int32 length)
{
    // Ticks become beats here, so `frequency` counts cycles per beat: at 0.5 a cycle takes two
    // beats, or 512 ticks.
    const float g = float(tick) / 256.0f;
    const float x = g * frequency + phase;
    // Position within the cycle, 0 up to 1. Subtracting the floor keeps it positive for negative x
    // too: -0.25 gives 0.75.
    const float u = x - std::floor(x);
    switch (function) {
    case 0:
        // The offset is doubled in each wave because WaveVelocity later halves the result; an
        // offset of 0.25 thus moves the velocity by 0.25 of full scale before bending and
        // clamping.
        return std::sin(g * 6.28f * frequency + phase * 6.28f) * amplitude + 2.0f * offset;
    case 1: {
        // Starts at 0, peaks at +1 a quarter into the cycle, crosses 0 at the half, reaches -1 at
        // three quarters and climbs back to 0.
        const float y = u < 0.25f
                            ? 4.0f * u
                            : (u < 0.75f ? 1.0f - 4.0f * (u - 0.25f) : 4.0f * (u - 0.75f) - 1.0f);
        return y * amplitude + 2.0f * offset;
    }
    case 2:
        // A falling saw: +1 at the start of the cycle, 0 halfway, close to -1 just before it
        // restarts.
        return (1.0f - 2.0f * u) * amplitude + 2.0f * offset;
    case 3:
        return u < 0.5f ? 2.0f * offset + amplitude : 2.0f * offset - amplitude;
    case 4:
        // 512 / length * g equals 2 * tick / length, so with phase 0 the ramp climbs from -1 to 1
        // over the length. For 4096 ticks, tick 2048 gives 0.125 * 8 - 1 = 0, the middle.
        // Frequency plays no part, and a length of 0 or less counts as 1024 to avoid dividing by
        // it.
        return (512.0f / float(length > 0 ? length : 1024) * g + 2.0f * phase - 1.0f) * amplitude +
               2.0f * offset;
    default:
        // WaveVelocity turns this 0 into 0.5 when linearity and randomness are 0, so an unknown
        // function yields a flat medium velocity, not silence.
        return 0.0f;
    }
}

float ApplyLinearityCurve(float value, float linearity)
{
    // The exponent grows from 1 to 11 with the linearity, while 0 and 1 stay fixed. At linearity
    // 0.1 it is 2, so 0.5 becomes 1 - 0.25 = 0.75. The caller clamps only afterwards, so `value`
    // may exceed 1; fabs keeps the base of pow from being negative, which would give NaN for a
    // fractional exponent.
    if (linearity > 0.0f)
        return 1.0f - std::pow(std::fabs(1.0f - value), 1.0f + 10.0f * linearity);
    if (linearity < 0.0f) {
        // The mirror case: at linearity -0.1 the value 0.5 becomes 0.25. The power is taken of the
        // magnitude and the sign put back, so an input below 0 stays below 0 and is later clamped
        // to silence.
        const float bent = std::pow(std::fabs(value), 1.0f + 10.0f * -linearity);
        return value < 0.0f ? -bent : bent;
    }
    return value;
}

namespace {

// The wave's velocity 0..1 at `tick`.
float WaveVelocity(const WaveSettings& wave, int32 tick, int32 length)
{
    float x = VelocityFunctionValue(tick, wave.function, wave.frequency, wave.amplitude, wave.phase,
                                    wave.offset, length);
    // Subtracting half the randomness centres the noise: a draw of 0.5 changes nothing. At
    // randomness 0 no number is drawn, so the shared generator does not advance.
    if (wave.randomness > 0.0f)
        x += RandomShortDraw() * wave.randomness - wave.randomness / 2.0f;
    // Maps the wave's -1..1 onto 0..1 before bending, since the curve has its fixed points at 0
    // and 1.
    const float r = ApplyLinearityCurve((x + 1.0f) * 0.5f, wave.linearity);
    // Clamping comes last because offset, noise and a large amplitude can each push the wave out
    // of range.
    return std::clamp(r, 0.0f, 1.0f);
}

// The parameters that shape the curve. The graph itself is left out, so a redraw flag on it
// neither starts a redraw nor gets cleared.
constexpr int32 kWaveParams[] = {kFunction, kFrequency, kAmplitude, kPhase,
                                 kOffset,   kLinearity, kRandomness};

// Does nothing unless a wave parameter carries the redraw flag; then it reseeds, samples the wave
// into the graph's envelope and clears the flags.
void RedrawGraphIfAsked(PhraseController& controller, int32 function, int32 length)
{
    bool asked = false;
    // The index check lets a controller with fewer parameters than the setup creates pass through.
    for (int32 index : kWaveParams)
        asked = asked || (index < controller.params.Count() &&
                          (controller.params[index].flags & kRedrawGraph) != 0);
    if (!asked)
        return;
    controller.Reseed();
    if (controller.params.Count() >= 2) {
        CCEnvelope& graph = controller.params[kGraph].envelope;
        graph.RemoveAllPoints();
        // A stored length can be anything; the graph shows at most kMaxGraphTicks of it.
        const int32 shown = std::clamp(length, 0, kMaxGraphTicks);
        // One point every 32 ticks, an eighth of a beat. The extra 0.125 makes the test m < shown
        // + 32, so the end gets its point as well: 1024 ticks give m = 0 to 1024, 33 points. The
        // wave receives the full `length`, not `shown`, so a linear ramp keeps its slope when the
        // graph is cut short.
        for (int32 m = 0; float(m) / 256.0f < float(shown) / 256.0f + 0.125f; m += 32)
            graph.SetPoint(m, WaveVelocity(ReadWave(controller, function, m), m, length));
    }
    // Without clearing the flags, each later apply would reseed the controller and rebuild the
    // graph again.
    for (int32 index : kWaveParams) {
        if (index < controller.params.Count())
            controller.params[index].flags &= ~kRedrawGraph;
    }
}

// The length the wave spans over a track window: that of the song of the track of the
// window's first instance; 4096 when there is no instance, or its track no song.
int32 WindowSongLength(const PhraseRenderWindow& window)
{
    constexpr int32 kWithoutSong = 4096;
    if (window.instances == nullptr || window.instances->IsEmpty())
        return kWithoutSong;
    // The first instance alone decides, so one length serves all notes of the window.
    const PhraseInstance* first = window.instances->ItemAt(0);
    const int32 length =
        first != nullptr && first->track != nullptr ? first->track->SongLength() : 0;
    // Never returns 0 or less, which keeps the ramp and the graph limit meaningful for an empty
    // song.
    return length > 0 ? length : kWithoutSong;
}

// Settles the length first, because the graph, its limit and the linear ramp all depend on it. It
// then writes factors on song time for a window, or bytes on phrase time for a single instance.
void ApplyVelocityGeneratorVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext*, uint32)
{
    // Read at tick 0 only, so one function holds for the whole apply even if the other parameters
    // vary.
    const int32 function = FloorParam(VariationParamAt(*controller, kFunction, 0));
    int32 length = 4096;
    if (target.window != nullptr)
        length = WindowSongLength(*target.window);
    else if (target.instance != nullptr)
        length = target.instance->GetRootLength();
    RedrawGraphIfAsked(*controller, function, length);
    // Refreshed on each apply, not just on a redraw, because the length can change without any
    // parameter asking for a new graph. 4096 ticks give 16 beats.
    if (controller->params.Count() > kGraph)
        controller->params[kGraph].limits[0] = float(length) / 256.0f;
    if (target.window != nullptr) {
        ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32) {
            for (PhraseNoteEvent& note : instance.renderedNotes.events) {
                // In a window the wave runs along the song, so the same phrase placed later meets
                // a different part of it, and the parameters are read afresh for each note.
                const int32 song = SongTick(instance, note.position);
                note.velocityFactor =
                    WaveVelocity(ReadWave(*controller, function, song), song, length);
            }
        });
        return;
    }
    if (target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // On an instance the settings are read once, at its start, and the wave runs over the note's
    // position inside the phrase.
    const WaveSettings wave = ReadWave(*controller, function, instance.position);
    for (PhraseNoteEvent& note : instance.renderedNotes.events) {
        // WaveVelocity is already within 0..1, so the product fits the byte; 0.5 gives 63.5 and is
        // stored as 63.
        note.velocity = uint8(TruncateToTicks(WaveVelocity(wave, note.position, length) * 127.0f));
        note.velocityFactor = 1.0f;
    }
}

// ---- Velocity ----

void ApplyVelocityVariation(PhraseController* controller, const PhraseApplyTarget& target,
                            SongContext*, uint32)
{
    // Truncating before WriteVelocity makes both roads use the same whole step: a parameter of
    // 100.7 gives byte 100 on an instance and 100 / 127 in a window.
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            WriteVelocity(
                note,
                std::trunc(VariationParamAt(*controller, 0, SongTick(instance, note.position))),
                target.window != nullptr);
    });
}

// ---- Velocity Range ----

enum BeatClass : int32 { kDownbeat = 0, kOnBeat = 1, kOffBeat = 2, kEighth = 3, kSixteenth = 4 };

// Returns a BeatClass, whose value also picks the parameter pair the caller reads. The place in
// the bar gives a first answer, and the place within the beat overrides it for notes nearer to an
// 8th or 16th position.
int32 ClassifyBeat(int64 tick, int32 signature, int32 origin)
{
    const int64 bar = SnapToSignatureUnit(signature, ClampTick(tick), origin);
    const int32 barLength = VariationBarLength(signature);
    int32 beat;
    // With four beats of 256 ticks the bar has 1024. Notes up to 32 ticks late, or within the last
    // 32 before the next bar, count as downbeats; 480..544 is the third beat with 32 ticks either
    // side.
    if ((signature & 0xFF) == 4) {
        if ((tick >= bar && tick <= bar + 32) || tick >= bar + 992)
            beat = kDownbeat;
        else if (tick < bar + 480 || tick > bar + 544)
            beat = kOffBeat;
        else
            beat = kOnBeat;
    } else {
        // Other numerators have no on-beat. In 3/4 the bar is 768 ticks, so offsets 33 to 735 are
        // off-beat and those from 736 on belong to the next downbeat.
        if (tick >= bar && tick <= bar + 32)
            beat = kDownbeat;
        else if (tick < bar + barLength - 32)
            beat = kOffBeat;
        else
            beat = kDownbeat;
    }
    // Counted from song tick 0, not from the bar. Adding 256 keeps it positive for ticks before
    // the start: -64 gives 192.
    const int64 m = ((tick % 256) + 256) % 256;
    // The windows centre on 128 for 8ths and on 64 and 192 for 16ths. With a 4/4 bar starting at
    // 0, tick 520 has m = 8 and stays on-beat, while tick 640 has m = 128 and becomes an 8th.
    if (m >= 96 && m <= 159)
        return kEighth;
    if ((m >= 32 && m <= 95) || (m >= 160 && m <= 223))
        return kSixteenth;
    return beat;
}

void ApplyVelocityRangeVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                 SongContext* context, uint32)
{
    // One copy serves all targets of this apply, so the numbers a note gets depend on the order in
    // which notes are visited, yet repeat on the next render.
    rnd_context random = CopyVariationRandom(*controller);
    const int32 signature =
        context != nullptr ? context->signature : SongContext::kDefaultSignature;
    const int32 origin = context != nullptr ? context->signatureStart : 0;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            const int32 song = SongTick(instance, note.position);
            // Drawn for each note whatever its class or range, so editing one class's range does
            // not shift the numbers the other notes receive.
            const float draw = RandomFloat(&random);
            const int32 beat = ClassifyBeat(song, signature, origin);
            // Parameters come in pairs of minimum and range: an 8th (class 3) reads 6 and 7. With
            // minimum 60, range 40 and a draw of 0.5 the velocity is 80.
            const float minimum = VariationParamAt(*controller, 2 * beat, song);
            const float range = VariationParamAt(*controller, 2 * beat + 1, song);
            WriteVelocity(note, std::trunc(std::clamp(minimum + draw * range, 0.0f, 127.0f)),
                          target.window != nullptr);
        }
    });
}

// ---- Accents 4ths/8ths/16ths ----

void ApplyAccents4ths8ths16thsVariation(PhraseController* controller,
                                        const PhraseApplyTarget& target, SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            const int32 song = SongTick(instance, note.position);
            // Place within the beat, 0..255, also for negative song ticks.
            const int32 m = ((song % 256) + 256) % 256;
            const int32 quarter = VariationIntAt(*controller, 0, song);
            const int32 eighth = VariationIntAt(*controller, 1, song);
            const int32 sixteenth = VariationIntAt(*controller, 2, song);
            // Held in 64 bits so that adding and subtracting the int32 parameters cannot overflow
            // before the clamp.
            const int64 base = instance.GetAccentVelocity(note.velocity);
            int64 value;
            // Raising one level lowers the next finer one. With base 80, a quarter setting of 20
            // and the others 0, notes within 15 ticks of a beat get 100, those at 113..142 get 60,
            // and the rest stay at 80.
            if (m < 16 || m > 240)
                value = base + quarter;
            else if (m >= 113 && m <= 142)
                value = base + eighth - quarter;
            else
                value = base + sixteenth - eighth;
            WriteVelocity(note, float(std::clamp<int64>(value, 0, 127)), target.window != nullptr);
        }
    });
}

// ---- Expression ----

void ApplyExpressionVariation(PhraseController* controller, const PhraseApplyTarget& target,
                              SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            const int32 song = SongTick(instance, note.position);
            const float expression = VariationParamAt(*controller, 0, song);
            // Read as signed, the bytes 255, 254 and 253 become -1, -2 and -3, the codes for
            // strong, medium and weak accents.
            const int8 velocity = int8(note.velocity);
            float accent;
            // Negating the code gives the parameter index: -2 reads parameter 2, the medium
            // accent, as a percentage. Other bytes are plain velocities, scaled so that 127 gives
            // 1.
            if (velocity >= -3 && velocity <= -1)
                accent = VariationParamAt(*controller, -velocity, song) * 0.01f;
            else
                accent = float(velocity) * kPerVelocity;
            // A controller without the fifth parameter skips the backbeat step altogether.
            if (controller->params.Count() > 4) {
                const float backbeat = VariationParamAt(*controller, 4, song) * 0.01f;
                if (backbeat > 0.0f) {
                    // The comparison is exact, so it uses the note's GridStart rather than its
                    // position. 256 and 768 are beats two and four of a 1024-tick bar counted from
                    // song tick 0. An emphasis of 20 lifts an accent of 0.8 to 1.0 there and
                    // lowers it to 0.6 elsewhere.
                    const int64 phase = (int64(instance.position) + note.GridStart()) % 1024;
                    if (phase == 256 || phase == 768)
                        accent = std::min(accent + backbeat, 1.0f);
                    else
                        accent = std::max(accent - backbeat, 0.0f);
                }
            }
            // The velocity byte is left alone on both roads, so an accent code survives for the
            // next apply. Expression above 100 saturates: 200 with an accent of 0.6 gives 1.2,
            // held at 1.
            note.velocityFactor = std::clamp(expression * accent * 0.01f, 0.0f, 1.0f);
        }
    });
}

void ApplyAudioGainVariation(PhraseController*, const PhraseApplyTarget&, SongContext*, uint32)
{
    // A holder of its "gain" parameter: the audio-track renderer reads it.
}

// SliderParam with different value flags and no middle text, shared by the setups below except
// Expression and Audio Gain.
VariationParamSpec VelocitySlider(const char* key, const char* label, const char* help,
                                  const char* format, uint32 capabilities, float minimum,
                                  float maximum, float value, const char* minText,
                                  const char* maxText)
{
    VariationParamSpec spec = SliderParam(key, label, help, format, capabilities, minimum, maximum,
                                          value, minText, "", maxText);
    spec.valueFlags = 0x9000001;
    return spec;
}

} // namespace

void InitVelocityGeneratorVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Velocity Generator",
                      "Sets note on velocity values based on a function.\nThis is especially "
                      "useful for electronic "
                      "music. When\nadded to a track, parameters are automatable.",
                      0x400001, ApplyVelocityGeneratorVariation);
    // The maximum of 4 is the index of the last choice; the five entries must keep the order of
    // the cases in VelocityFunctionValue.
    VariationParamSpec function =
        ChoiceParam("function", "Function|Sine|Triangle|Sawtooth|Square|Linear",
                    "Specify function. Not all parameter names are valid for all "
                    "functions,\ne.g. for Linear 'Frequency' is ignored.",
                    "%.0f", 1, 3, 4, 0, 48);
    function.valueFlags = 0x19000001;
    AddVariationParam(controller, function);
    // Must stay second, since kGraph is 1. The pointer is kept because the spec has no fields for
    // the limits.
    PhraseControllerParam* graph =
        AddVariationParam(controller, {.key = "graf",
                                       .label = "Function",
                                       .help = "Displays current function",
                                       .format = "%.3f",
                                       .valueFlags = 2,
                                       .capabilities = 66,
                                       .control = 7,
                                       .minimum = 0,
                                       .maximum = 1,
                                       .value = 0,
                                       .auxValue = 48});
    // A starting value only: the first apply replaces it with the real length.
    graph->limits[0] = 4.0f;  // the graph's length in beats
    graph->limits[1] = 16.0f; // its view value
    // The default of 0.1 cycles per beat makes one cycle last ten beats.
    AddVariationParam(
        controller,
        VelocitySlider("p1", "Frequency",
                       "First parameter of function selected above,\ntypically frequency "
                       "from 0 to 1/beat.",
                       "%.3f", 31, 0, 1, 0.1f, "0.0", "1.0"));
    // A negative amplitude turns the wave upside down.
    AddVariationParam(
        controller,
        VelocitySlider("p2", "Amplitude",
                       "Second parameter of function selected above,\ntypically amplitude.", "%.3f",
                       31, -1, 1, 1, "-1.0", "1.0"));
    // Capabilities are 1 here, where the neighbouring sliders have 31, in line with the help text
    // ruling out automation.
    AddVariationParam(
        controller,
        VelocitySlider("p3", "Phase",
                       "Third parameter of function selected above,\ntypically phrase. This "
                       "cannot be automated.",
                       "%.3f", 1, 0, 1, 0, "0.0", "1.0"));
    AddVariationParam(
        controller,
        VelocitySlider("p4", "Offset",
                       "Fourth parameter of function selected above,\ntypically vertical "
                       "offset.",
                       "%.3f", 31, -1, 1, 0, "-1.0", "1.0"));
    AddVariationParam(controller, VelocitySlider("linearity", "Linearity", "Set linearity.", "%.3f",
                                                 31, -1, 1, 0, "-1.0", "1.0"));
    VariationParamSpec randomness =
        VelocitySlider("rnd", "Randomness", "Random value to be added or subtracted.", "%.3f", 31,
                       0, 1, 0, "0.0", "1.0");
    randomness.valueFlags = 0xd000001;
    AddVariationParam(controller, randomness);
}

void InitVelocityVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Velocity",
                      "Sets note on velocity values overwriting the original values.\nIt is "
                      "especially useful to use "
                      "in envelope mode.",
                      0x400001, ApplyVelocityVariation);
    AddVariationParam(controller,
                      VelocitySlider("velo", "Velocity", "Velocity value from 0 to 127.", "%.0f",
                                     31, 0, 127, 100, "0", "127"));
}

void InitVelocityRangeVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Velocity Range",
        "Sets note on velocity values depending on the note position.\nDownbeat=1st beat of the "
        "bar\nOn-beat: 3rd beat of the bar (when there are 4 beats per bar)\nOff-beat: the 2nd and "
        "4th "
        "beat of the bar and other subdivisions (e.g. 1/8)\nIt is especially useful to use in "
        "envelope "
        "mode.",
        0x400001, ApplyVelocityRangeVariation);
    const char* const rangeExample =
        "E.g. if you need a random value between 60 and 100,\nset 60 as the 'minimum' "
        "and 40 as the 'random range'";
    // The rows alternate minimum and random range in BeatClass order, because the apply reads 2 *
    // class and 2 * class + 1. The default downbeat pair, 100 and 27, just reaches 127.
    const struct {
        const char* key;
        const char* label;
        PString help;
        float value;
    } rows[] = {
        {"downvelo", "Downbeat Minimum Vel.",
         "Minimum velocity value from 0 to 127.\nDownbeat=1st beat of the bar", 100},
        {"downrnd", "Downbeat Random Range",
         PString("Random range added to minimum velocity.\nDownbeat=1st beat of the bar\n") +=
         rangeExample,
         27},
        {"onvelo", "On-beat Minimum Vel.",
         "Minimum velocity value from 0 to 127.\nOn-beat: 3rd beat of the bar (when there are 4 "
         "beats per bar)",
         80},
        {"onrnd", "On-beat Random Range",
         PString("Random range added to minimum velocity.\nOn-beat: 3rd beat of the bar (when "
                 "there are 4 beats per "
                 "bar)\n") += rangeExample,
         30},
        {"offvelo", "Off-beat Minimum Vel.",
         "Minimum velocity value from 0 to 127.\nOff-beat: the 2nd and 4th beat of the bar", 60},
        {"offrnd", "Off-beat Random Range",
         PString("Random range added to minimum velocity.\nOff-beat: the 2nd and 4th beat of the "
                 "bar\n") += rangeExample,
         30},
        {"eighthvelo", "8th Note Minimum Vel.",
         "Minimum velocity value from 0 to 127 for 8th notes.", 50},
        {"eighthrnd", "8th Note Random Range",
         PString("Random range added to minimum velocity.\n") += rangeExample, 30},
        {"sixteenthvelo", "16th Note Minimum Vel.",
         "Minimum velocity value from 0 to 127 for 16th notes.\n", 50},
        {"sixteenthrnd", "16th Note Random Range",
         PString("Random range added to minimum velocity.\n") += rangeExample, 30},
    };
    // The bound is written out, so it must follow the number of rows.
    for (int32 i = 0; i < 10; ++i) {
        const bool minimum = i % 2 == 0;
        PhraseControllerParam* param = AddVariationParam(
            controller,
            VelocitySlider(rows[i].key, rows[i].label, "", "%.0f", 31, 0, 127, rows[i].value,
                           minimum ? "0" : "+0", minimum ? "127" : "+127"));
        // The spec takes only a const char*, so the assembled text is assigned to the finished
        // parameter instead.
        param->help = rows[i].help;
    }
}

void InitAccents4ths8ths16thsVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Accents 4ths/8ths/16ths",
        "Changes relative accents for 4th and 8th, and 8th and 16th notes.\nThese settings can be "
        "automatized.",
        0x400001, ApplyAccents4ths8ths16thsVariation);
    // Added first, then the 8th and the 16th, matching indexes 0, 1 and 2 in the apply.
    VariationParamSpec quarter =
        VelocitySlider("accent1p4", "4th vs 8th Accent",
                       "Change of accent for 4th notes.\nIncreasing the accent will decrease "
                       "the 8th note accents.",
                       "%.0f %%", 31, -100, 100, 0, "4th", "8th");
    quarter.control = 21;
    AddVariationParam(controller, quarter);
    VariationParamSpec eighth =
        VelocitySlider("accent1p8", "8th vs 16th Accent",
                       "Change of accent for 8th notes.\nIncreasing the accent will decrease "
                       "the 16th (and smaller 32th, 64th, etc) note accents.",
                       "%.0f %%", 31, -100, 100, 0, "8th", "16th");
    eighth.control = 21;
    AddVariationParam(controller, eighth);
    AddVariationParam(
        controller, VelocitySlider("accent1p16", "16th Notes Accent",
                                   "Change of accent for 16th (and smaller 32th, 64th, etc) notes",
                                   "%.0f %%", 31, -100, 100, 0, "-100%", "100%"));
}

void InitExpressionVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Expression", "Set strong/medium/weak accent note on velocities.",
                      0x400005, ApplyExpressionVariation);
    // Has to be parameter 0, so that the three accents that follow land on 1 to 3.
    VariationParamSpec expression =
        SliderParam("expression", "Expression",
                    "Note on expression from 0 (silence) to 200%.\n200% means the "
                    "velocity values are multiplied by 2.",
                    "%.0f %%", 31, 0, 200, 100, "0", "", "200%");
    expression.valueFlags = 0x1000003;
    AddVariationParam(controller, expression);
    // The row order is fixed by the accent codes: strong, medium and weak must become parameters
    // 1, 2 and 3.
    const struct {
        const char* key;
        const char* label;
        const char* level;
        float value;
    } accents[] = {
        {"strong", "Strong Accent", "strong/middle/weak", 100},
        {"middle", "Medium Accent", "strong/medium/weak", 80},
        {"weak", "Weak Accent", "strong/middle/weak", 60},
    };
    const char* const kinds[] = {"strong", "medium", "weak"};
    for (int32 i = 0; i < 3; ++i) {
        PString help("Expression used for ");
        help += kinds[i];
        help += " accent notes.\nThe rhythm generators create ";
        help += accents[i].level;
        help += "\naccent notes.";
        PhraseControllerParam* param = AddVariationParam(
            controller, SliderParam(accents[i].key, accents[i].label, "", "%.0f %%", 31, 0, 100,
                                    accents[i].value, "0", "", "100%"));
        param->help = help;
    }
    // Parameter 4, in hundredths of full scale; at its default of 0 the apply leaves the accents
    // unchanged.
    AddVariationParam(controller,
                      SliderParam("offbeat", "Backbeat Emphasis",
                                  "Emphasis for 2nd and 4th beats when\n4 beats/measure is used "
                                  "('1','2','3','4')",
                                  "%.0f", 31, 0, 50, 0, "MIN", "", "MAX"));
}

void InitAudioGainVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Audio Gain", "Set audio gain.", 0x14, ApplyAudioGainVariation);
    controller.colour = 0xFFFFFFFF;
    VariationParamSpec gain =
        SliderParam("gain", "Gain", "Audio samples will be multiplied with the gain value.", "%.2f",
                    31, 0, 4, 1, "0", "2x", "4x");
    // Replaces the flags SliderParam sets, leaving just the lowest bit.
    gain.valueFlags = 1;
    AddVariationParam(controller, gain);
}
