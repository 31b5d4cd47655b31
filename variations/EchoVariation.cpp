// EchoVariation.cpp — "MIDI Echo": every note repeated a number of times at a fixed delay,
// each repetition softer (or louder) by a percentage, every second echo optionally swung.
//
// On a phrase an echo's factor is the decay to the power of its number, set and not limited
// (decay 200 gives 2, 4, 8): the note-on is held at 127 where it is rendered. Over a track it
// multiplies the note's own factor and is limited to 1. Over a track window the echoes of an
// instance are bounded by its echo room (note count times the larger repetition count at its
// start and end, at most kMaxEchoes each), whatever an envelope asks in between.
#include <algorithm>
#include <vector>

#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

constexpr int32 kEchoDelays[] = {512, 384, 256, 192, 170, 128, 85, 64, 51, 42, 32, 16};
constexpr int32 kEchoDelayCount = int32(sizeof(kEchoDelays) / sizeof(kEchoDelays[0]));
constexpr int32 kSliderDelay = 12;
constexpr int32 kMaxEchoes = 16; // the repetitions slider's top

enum EchoParam : int32 {
    kDelayParam = 0,
    kSliderParam = 1,
    kRepeatsParam = 2,
    kDecayParam = 3,
    kSwingParam = 4
};

int32 Repetitions(const PhraseController& controller, int32 tick)
{
    return std::clamp(VariationIntAt(controller, kRepeatsParam, tick), 0, kMaxEchoes);
}

int32 SliderDelay(const PhraseController& controller, int32 tick)
{
    return std::max(TruncateToTicks(VariationParamAt(controller, kSliderParam, tick) * 256.0f), 0);
}

struct EchoSettings {
    int32 delay = 0;
    int32 repeats = 0;
    float decay = 0.0f;
    int32 swing = 0;
};

EchoSettings ReadEcho(const PhraseController& controller, int32 tick, int32 delay)
{
    EchoSettings settings;
    settings.delay = delay;
    settings.repeats = Repetitions(controller, tick);
    settings.decay = VariationParamAt(controller, kDecayParam, tick) * 0.01f;
    settings.swing =
        TruncateToTicks(float(delay) * 0.01f * VariationParamAt(controller, kSwingParam, tick));
    return settings;
}

// Appends the echoes of `note` and shortens it to the delay. `ownFactor` multiplies the decay
// (the track road, where `limited` holds every factor at 1 at most).
void EchoNote(PhraseNoteEvent& note, const EchoSettings& echo, float ownFactor, bool limited,
              int32 room, std::vector<PhraseNoteEvent>& echoes)
{
    const int32 count = std::min(echo.repeats, room);
    float factor = ownFactor;
    for (int32 k = 0; k < count; ++k) {
        factor *= echo.decay;
        PhraseNoteEvent copy(note);
        copy.position = ClampTick(int64(note.position) + int64(k + 1) * echo.delay +
                                  (k % 2 == 0 ? echo.swing : 0));
        copy.velocityFactor = limited ? std::clamp(factor, 0.0f, 1.0f) : std::max(factor, 0.0f);
        if (k < count - 1 && note.length > echo.delay)
            copy.length = echo.delay;
        echoes.push_back(std::move(copy));
    }
    if (count >= 1 && note.length > echo.delay)
        note.length = echo.delay;
}

void InsertEchoes(PhraseNoteList& list, std::vector<PhraseNoteEvent>& echoes)
{
    list.InsertEventsWithoutSamePitchOverlap(echoes.data(), int32(echoes.size()));
}

void EchoInstance(const PhraseController& controller, PhraseInstance& instance, int32 delayIndex)
{
    const int32 delay = delayIndex >= 0 && delayIndex < kEchoDelayCount
                            ? kEchoDelays[delayIndex]
                            : SliderDelay(controller, instance.position);
    const EchoSettings echo = ReadEcho(controller, instance.position, delay);
    if (echo.repeats == 0)
        return;
    std::vector<PhraseNoteEvent> echoes;
    for (PhraseNoteEvent& note : instance.renderedNotes.events)
        EchoNote(note, echo, 1.0f, false, kMaxEchoes, echoes);
    InsertEchoes(instance.renderedNotes, echoes);
}

void EchoWindowInstance(const PhraseController& controller, PhraseInstance& instance,
                        const PhraseRenderWindow& window, int32 delayIndex)
{
    PhraseNoteList& list = instance.renderedNotes;
    const int32 end = SongTick(instance, instance.GetRootLength());
    int64 room = int64(list.events.Count()) *
                 std::max(Repetitions(controller, instance.position), Repetitions(controller, end));
    std::vector<PhraseNoteEvent> echoes;
    EchoSettings last;
    bool treated = false;
    for (PhraseNoteEvent& note : list.events) {
        const int32 song = SongTick(instance, note.position);
        if (song < window.start)
            continue;
        if (song >= window.end)
            break;
        int32 delay = 0;
        if (delayIndex >= 0 && delayIndex < kEchoDelayCount)
            delay = kEchoDelays[delayIndex];
        else if (delayIndex == kSliderDelay)
            delay = SliderDelay(controller, song);
        last = ReadEcho(controller, song, delay);
        treated = true;
        const int32 allowed = int32(std::min<int64>(room, kMaxEchoes));
        const size_t before = echoes.size();
        EchoNote(note, last, note.velocityFactor, true, allowed, echoes);
        room -= int64(echoes.size() - before);
    }
    if (treated)
        list.length = ClampTick(int64(list.length) + int64(last.delay) * last.repeats);
    InsertEchoes(list, echoes);
}

void ApplyMIDIEchoVariation(PhraseController* controller, const PhraseApplyTarget& target,
                            SongContext*, uint32)
{
    const int32 delayIndex = FloorParam(VariationParamAt(*controller, kDelayParam, 0));
    if (target.window != nullptr) {
        ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32) {
            EchoWindowInstance(*controller, instance, *target.window, delayIndex);
        });
    } else if (target.instance != nullptr) {
        EchoInstance(*controller, *target.instance, delayIndex);
    }
}

} // namespace

void InitMIDIEchoVariation(PhraseController& controller)
{
    InitVariationHead(controller, "MIDI Echo", "Repeat notes delayed", 0x80000001u,
                      ApplyMIDIEchoVariation);
    AddVariationParam(
        controller,
        ChoiceParam("delay",
                    "Delay|2/4|3/8|1/4|3/16|2/3 Quarter Note|1/8|1/3 Quarter Note|1/16|1/5 "
                    "Quarter Note|1/6 Quarter Note|1/32|1/64|Use Slider:",
                    "Specify note delay. Delay can be expressed in beats or\narbitrary "
                    "values can be set by using the slider.",
                    "%.0f", 1, 3, 13, 5, 48));
    AddVariationParam(controller, SliderParam("sdelay", "Delay", "Delay from 0 to 2 beats", "%.3f",
                                              31, 0, 2, 0.5f, "None", "1", "2 Beats"));
    AddVariationParam(controller, SliderParam("numreps", "Repetitions", "Note repetition count.",
                                              "%.0f", 31, 0, 16, 4, "0", "", "16"));
    AddVariationParam(controller,
                      SliderParam("decay", "Decay",
                                  "Change of note on velocity between each echo in percent.",
                                  "%.0f %%", 31, 0, 200, 90, "0", "", "200%"));
    AddVariationParam(controller, SliderParam("swing", "Swing",
                                              "Delays every 2nd echo with the amount specified.",
                                              "%.0f", 31, 0, 100, 0, "0", "+1/4", "+1/2"));
}
