// The song context: chords and scales over time, their fallbacks, keyed values and bar
// snapping.
//
// The lookups walk the list in use from its start and stop at the first entry past the tick,
// so they rely on the lists being in position order; whoever fills them keeps that order.
// The fallbacks are rebuilt on every miss, so a caller that changed the returned fallback
// gets a fresh one the next time.
#include "phrase/SongContext.h"

#include <algorithm>
#include <memory>

namespace {

template <typename T, typename Position>
T* FindInForce(const TList<T*>& list, int32 tick, Position position)
{
    T* found = list.ItemAt(0);
    for (int32 i = 0; i < list.Count(); i++) {
        T* item = list.ItemAt(i);
        if (item == nullptr || tick < position(*item))
            break;
        found = item;
    }
    return found;
}

} // namespace

SongContext::SongContext()
{
    values.SetGrowth(kValueGrowth);
}

SongContext::~SongContext() = default;

void SongContext::Reset()
{
    values.MakeEmpty();
    chords.MakeEmpty();
    scales.MakeEmpty();
    Scale major;
    major.InitFromName("Major");
    auto chord = std::make_unique<BasicChord>();
    chord->InitFromName("tmp");
    chord->ResolveNotes(&major);
    chord->fStart = 0;
    chord->fLength = 1024;
    chords.AddItem(chord.release()); // takes ownership
    auto scale = std::make_unique<Scale>();
    scale->InitFromName("Major");
    scales.AddItem(scale.release()); // takes ownership
    signature = kDefaultSignature;
    signatureStart = 0;
}

BasicChord* SongContext::GetChordAt(int32 tick)
{
    const TList<BasicChord*>& list = chordSource != nullptr ? *chordSource : chords;
    if (BasicChord* found = FindInForce(list, tick, [](const BasicChord& c) { return c.fStart; }))
        return found;
    BasicChord placeholder;
    placeholder.InitFromName("tmp");
    Scale major;
    major.InitFromName("Major");
    placeholder.ResolveNotes(&major);
    fallbackChord = placeholder;
    return &fallbackChord;
}

Scale* SongContext::GetScaleAt(int32 tick)
{
    const TList<Scale*>& list = scaleSource != nullptr ? *scaleSource : scales;
    if (Scale* found = FindInForce(list, tick, [](const Scale& s) { return s.start; }))
        return found;
    Scale placeholder;
    placeholder.InitFromName("tmp");
    fallbackScale = placeholder;
    return &fallbackScale;
}

void SongContext::AddTimedValue(int32 key, int32 value)
{
    if (values.Count() >= values.Capacity()) {
        const int32 capacity = values.Capacity();
        values.Grow(std::max(capacity + std::max(capacity / 2, kValueGrowth), values.Count() + 1));
    }
    values.Add(SongContextValue{key, 0, value, 0});
}

bool SongContext::FindTimedValue(int32 key, int32& value) const
{
    for (const SongContextValue& record : values) {
        if (record.key == key) {
            value = record.value;
            return true;
        }
    }
    return false;
}

int32 SnapToSignatureUnit(int32 signature, int32 tick, int32 origin)
{
    const int32 numerator = signature & 0xFF;
    const int32 denominator = (signature >> 8) & 0xFF;
    if (numerator < 1 || numerator > 16)
        return origin;
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
        denominator != 16)
        return origin;
    const int64 bar = int64(numerator) * (1024 / denominator);
    const int64 snapped = origin + bar * ((int64(tick) - origin) / bar);
    return int32(std::clamp<int64>(snapped, INT32_MIN, INT32_MAX));
}
