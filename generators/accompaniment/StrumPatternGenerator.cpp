// The "Strum Pattern Generator": the chord as six strings (the six notes counted down from
// the top), struck on every rhythm note by a stored strum pattern of strings, stroke, mute and
// spreads; each string rings until struck or stopped again. Muted strums can send a keyswitch.
//
// The pattern lives in parameter 0's envelope points (layout in AccompanimentGenerators.h),
// so the phrase model saves it with the controller. That envelope keeps its points in tick
// order (it sorts them when it loads) and saves only the tick, the value, the curve parameter
// and the curve kind of each. So each entry also writes its place in the pattern and its
// spread into the curve parameter, as 256 x (place + 1) + spread, and the points are kept in
// the envelope's own tick order: the generator reads the entries in the order of their
// places, and a pattern comes back from a document with its spread and its order. A curve
// parameter below 256 (the 0 of patterns saved before) means "not stored": the unsaved byte
// gives the spread, and the entries are read in the order they are held.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kStrumParams[] = {
    {"strumpattern", "UI", 57, 25, 1, 100, 1, 1, "", "", "", ""},
    {"strongpluckvelo", "Hard Pluck Velocity", 57, 15, 0, 127, 120, 0x41, "", "", "",
     "Specify Hard Pluck Velocity from 0 to 127 (max).\nDefault: 120"},
    {"medpluckvelo", "Normal Pluck Velocity", 57, 15, 0, 127, 100, 0x41, "", "", "",
     "Specify Normal Pluck Velocity from 0 to 127 (max).\nDefault: 100"},
    {"softpluckvelo", "Soft Pluck Velocity", 57, 15, 0, 127, 80, 0x41, "", "", "",
     "Specify Soft Pluck Velocity from 0 to 127 (max).\nDefault: 80"},
    {"muteks", "Mute Keyswitch", 57, 15, 0, 127, 26, 0x41, "", "", "",
     "Specify Mute Keyswitch note from 0 to 127.\nDefault: D1 (26)"},
    {"lastusedstrm", "Last Used Strums", 57, 15, 0, 127, 0, 0x41, "", "", "", ""},
    {"usesoftstrumasmute", "Use soft strum as mute", 57, 15, 0, 1, 0, 0x41, "", "", "", ""},
    {"usenonmutedks", "Use keyswitch for non-muted notes", 57, 15, 0, 1, 0, 0x41, "", "", "",
     ""},
    {"nonmuteks", "Non-mute Keyswitch", 57, 15, 0, 127, 27, 0x41, "", "", "",
     "Specify Non-Mute Keyswitch note from 0 to 127.\nDefault: D#1 (27)"},
    {"useautomute", "Use auto-mute for short notes", 57, 15, 0, 1, 0, 0x41, "", "", "", ""},
    {"automute", "Auto-mute Note Length", 57, 15, 1, 8, 2, 0x41, "", "", "",
     "Specify note length for auto-muting short notes"},
};
// clang-format on

struct StrumState {
    uint32 strings;
    uint8 stroke;
    int32 successorCount;
    int32 successors[4];
};

const StrumState kStrumStates[9] = {
    {0x0, 4, 3, {1, 2, 6, 0}},       {0x63, 1, 2, {4, 6, 0, 0}},
    {0xC63, 1, 2, {3, 4, 0, 0}},     {0x18C63, 1, 3, {5, 4, 6, 0}},
    {0x6318C60, 1, 4, {5, 3, 7, 8}}, {0x6318C00, 2, 3, {3, 1, 7, 0}},
    {0x6318C63, 3, 3, {1, 2, 8, 0}}, {0x6018C60, 1, 2, {5, 6, 0, 0}},
    {0x6018000, 1, 1, {5, 0, 0, 0}},
};

constexpr uint32 kAllStringsNormal = 0x6318C63;
constexpr int32 kGeneratedSpread = 3;
constexpr uint32 kStringFlags = 0xA01;
constexpr uint32 kKeyswitchFlags = 0x8C800;
constexpr int32 kMaxStoredPlace = 65534; // 256 x 65535 + 255 stays exact in a float

float SpreadFactor(int32 code)
{
    switch (code & 3) {
    case 1:
        return 0.2f;
    case 2:
        return 0.3f;
    case 3:
        return 0.5f;
    default:
        return 0.0f;
    }
}

// The place in the pattern a point stores, or -1 when it stores none.
int32 StoredPlace(const CCEnvelopePoint& point)
{
    const float v = point.curveParameter;
    if (!(v >= 256.0f && v < 16777216.0f))
        return -1;
    return int32(v) / 256 - 1;
}

void StorePlaceAndSpread(CCEnvelopePoint& point, int32 place, int32 spread)
{
    place = std::clamp(place, 0, kMaxStoredPlace);
    spread = std::clamp(spread, 0, 255);
    point.curveParameter = float(256 * (place + 1) + spread);
    point.spare = uint8(spread);
}

// The indexes of the points in strum order: by their stored places when every point has
// one, else as they are held.
std::vector<int32> StrumOrder(const TArray<CCEnvelopePoint>& points)
{
    std::vector<int32> order(static_cast<size_t>(points.Count()));
    bool placed = true;
    for (int32 i = 0; i < points.Count(); i++) {
        order[size_t(i)] = i;
        placed = placed && StoredPlace(points[i]) >= 0;
    }
    if (placed)
        std::stable_sort(order.begin(), order.end(), [&](int32 a, int32 b) {
            return StoredPlace(points[a]) < StoredPlace(points[b]);
        });
    return order;
}

uint8 ClampVelocity(double velocity)
{
    if (!(velocity >= 10.0))
        return 10;
    return uint8(velocity > 127.0 ? 127 : int32(velocity));
}

PhraseNoteEvent Keyswitch(int32 position, int32 note)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = 64;
    event.velocity = 100;
    event.flags = kKeyswitchFlags;
    event.noteIndex = SaturateInt8(note);
    event.enteredPitch = int16(note);
    return event;
}

} // namespace

int32 StrumEntrySpread(const CCEnvelopePoint& point)
{
    if (StoredPlace(point) >= 0)
        return int32(point.curveParameter) % 256;
    return point.spare;
}

void FillStrumPattern(PhraseController& controller, int32 first, int32 count, rnd_context* state,
                      uint32 stringMask)
{
    if (controller.params.IsEmpty())
        return;
    CCEnvelope& envelope = controller.params[0].envelope;
    if (first == 0)
        envelope.RemoveAllPoints();
    first = std::max(first, 0);
    const StrumState* current =
        &kStrumStates[kStrumStates[0].successors[DrawIndex(3, RandomDraw(state))]];
    for (int32 i = first; i < count; i++) {
        uint32 strings = current->strings;
        if ((strings & ~stringMask) == 0)
            strings = kAllStringsNormal;
        strings &= ~stringMask;
        CCEnvelopePoint& point = envelope.points[envelope.SetPoint(int32(strings), 0.0f)];
        point.curveKind = current->stroke;
        StorePlaceAndSpread(point, i, kGeneratedSpread);
        const int32 next = DrawIndex(current->successorCount, RandomDraw(state));
        current = &kStrumStates[current->successors[next]];
    }
    envelope.InvalidateCache();
}

void InitializeStrumPatternGenerator(PhraseController& controller)
{
    controller.name = "Strum Pattern Generator";
    controller.flags = 0x8020000;
    AddParams(controller, kStrumParams, 11);
    controller.params[0].intValue = 0; // the string mask
    controller.apply = GenerateStrumPattern;
}

void GenerateStrumPattern(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext*, uint32)
{
    if (controller == nullptr || target.instance == nullptr || controller->params.IsEmpty())
        return;
    PhraseInstance& instance = *target.instance;
    const int32 at = instance.position;
    const int32 length = InstanceLength(instance);
    const int32 hard = ParamInt(*controller, 1, at);
    const int32 normal = ParamInt(*controller, 2, at);
    const int32 soft = ParamInt(*controller, 3, at);
    const int32 muteKeyswitch = ParamInt(*controller, 4, at);
    const bool softAsMute = ParamInt(*controller, 6, at) != 0;
    const bool unmutedKeyswitch = ParamInt(*controller, 7, at) != 0;
    const int32 openKeyswitch = ParamInt(*controller, 8, at);
    const bool autoMute = ParamInt(*controller, 9, at) != 0;
    const int64 autoMuteLength = int64(ParamInt(*controller, 10, at)) * 32;

    PhraseNoteList& notes = instance.definition.notes;
    ResetNoteList(notes, length);
    const TArray<PhraseNoteEvent>& rhythm = instance.definition.rhythmNotes.events;
    const int32 count = rhythm.Count();
    controller->params[std::min(5, controller->params.Count() - 1)].value = float(count);

    PhraseControllerParam& patternParam = controller->params[0];
    const uint32 mask = uint32(patternParam.intValue);
    const TArray<CCEnvelopePoint>& points = patternParam.envelope.points;
    rnd_context patternRandom = LocalRandom(*controller, 0);
    if (points.IsEmpty() || points[StrumOrder(points)[0]].tick == 0)
        FillStrumPattern(*controller, 0, count, &patternRandom, mask);
    else if (points.Count() < count)
        FillStrumPattern(*controller, points.Count(), count, &patternRandom, mask);
    rnd_context velocityRandom = LocalRandom(*controller, 1);
    if (points.IsEmpty())
        return;
    const std::vector<int32> order = StrumOrder(points);

    int32 lastNote[6] = {-1, -1, -1, -1, -1, -1};
    enum { kNone, kMuted, kOpen } keyswitchState = kNone;
    for (int32 i = 0; i < count; i++) {
        const PhraseNoteEvent& beat = rhythm[i];
        const CCEnvelopePoint& entry = points[order[size_t(std::min(i, points.Count() - 1))]];
        const uint32 strings = uint32(entry.tick);
        const uint8 stroke = entry.curveKind;
        const int32 spread = StrumEntrySpread(entry);
        int64 t = beat.position;
        const bool muted = (stroke & 4) != 0 || (autoMute && beat.length < autoMuteLength);
        if (muted) {
            if (!softAsMute)
                notes.events.Add(Keyswitch(beat.position, muteKeyswitch));
            keyswitchState = kMuted;
        } else {
            if (unmutedKeyswitch && keyswitchState != kOpen)
                notes.events.Add(Keyswitch(beat.position, openKeyswitch));
            keyswitchState = kOpen;
        }
        const float strokeSpread = SpreadFactor(stroke >> 3);
        double strumFactor = 1.0;
        if (strokeSpread > 0.0f)
            strumFactor = 1.0 - strokeSpread + 2.0 * strokeSpread * RandomFloat(&velocityRandom);
        const bool upstroke = (stroke & 3) == 2;
        for (int32 k = 0; k < 6; k++) {
            const int32 s = upstroke ? 5 - k : k;
            const uint32 code = (strings >> (5 * s)) & 31;
            const uint32 stringClass = code & 7;
            if (stringClass != 0 && lastNote[s] >= 0) {
                PhraseNoteEvent& previous = notes.events[lastNote[s]];
                previous.length = ClampTick(t - previous.position);
                lastNote[s] = -1;
            }
            // Classes 5 to 7 are never written by the fill; they play as normal strings.
            int32 velocity = 255;
            if (stringClass == 2)
                velocity = soft;
            else if (stringClass == 4)
                velocity = hard;
            else if (stringClass >= 3)
                velocity = normal;
            if (strokeSpread > 0.0f)
                velocity = ClampVelocity(std::trunc(velocity * strumFactor));
            const float stringSpread = SpreadFactor(code >> 3);
            if (stringSpread > 0.0f) {
                const double factor =
                    1.0 - stringSpread + 2.0 * stringSpread * RandomFloat(&velocityRandom);
                velocity = ClampVelocity(std::trunc(velocity * factor));
            }
            if (softAsMute && muted)
                velocity = soft;
            if (stringClass < 2)
                continue;
            PhraseNoteEvent note = MakeNote(ClampTick(t), beat.length, kStringFlags, s - 6, 0,
                                            uint8(std::clamp(velocity, 0, 255)));
            lastNote[s] = notes.events.Count();
            notes.events.Add(std::move(note));
            t += spread;
        }
    }
    if (count > 0) {
        const int64 end = int64(rhythm[count - 1].position) + rhythm[count - 1].length;
        for (const int32 index : lastNote) {
            if (index >= 0)
                notes.events[index].length = ClampTick(end - notes.events[index].position);
        }
    }
    notes.SortEvents();
}
