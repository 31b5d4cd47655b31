// Phrase controller parameters: copying and moving, the value an apply step reads, and the
// "tc_p" chunk with its two older versions.
//
// The reader is the delicate part. It loads into a parameter its setup already made, so it
// takes only what a chunk may change and never the stored kind. Everything before the
// envelope is parsed into locals; the envelope comes last and its own reader commits only a
// whole lane, so the fields are committed after it and a chunk that fails anywhere leaves
// the parameter exactly as set up. Point counts of the older versions are checked against
// the bytes left before any point is made.
#include "phrase/PhraseControllerParams.h"

#include <cstring>
#include <utility>

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

// Reads a zero-terminated text only when its terminator lies inside the buffer.
bool ReadTerminatedText(PBuffer& buffer, PString& out)
{
    const int32 left = buffer.BytesLeft();
    if (left <= 0)
        return false;
    const uint8* at = buffer.Data() + buffer.Position();
    if (std::memchr(at, 0, size_t(left)) == nullptr)
        return false;
    buffer.ReadString(out);
    return true;
}

} // namespace

// ---- life cycle ----

PhraseControllerParam::PhraseControllerParam() = default;

PhraseControllerParam& PhraseControllerParam::operator=(const PhraseControllerParam& other)
{
    if (this == &other)
        return *this;
    key = other.key;
    label = other.label;
    help = other.help;
    format = other.format;
    flags = other.flags;
    options = other.options;
    kind = other.kind;
    minimum = other.minimum;
    maximum = other.maximum;
    for (int32 i = 0; i < 4; i++)
        limits[i] = other.limits[i];
    random = other.random;
    intValue = other.intValue;
    lowText = other.lowText;
    midText = other.midText;
    highText = other.highText;
    format2 = other.format2;
    text2 = other.text2;
    format3 = other.format3;
    text3 = other.text3;
    action = other.action;
    envelope.CopyConstruct(other.envelope);
    spec.CopyFrom(other.spec);
    value = other.value;
    value2 = other.value2;
    value3 = other.value3;
    return *this;
}

void PhraseControllerParam::MoveAssign(PhraseControllerParam& other)
{
    if (this == &other)
        return;
    key = std::move(other.key);
    label = std::move(other.label);
    help = std::move(other.help);
    format = std::move(other.format);
    flags = other.flags;
    options = other.options;
    kind = other.kind;
    minimum = other.minimum;
    maximum = other.maximum;
    for (int32 i = 0; i < 4; i++)
        limits[i] = other.limits[i];
    random = other.random;
    intValue = other.intValue;
    lowText = std::move(other.lowText);
    midText = std::move(other.midText);
    highText = std::move(other.highText);
    format2 = std::move(other.format2);
    text2 = std::move(other.text2);
    format3 = std::move(other.format3);
    text3 = std::move(other.text3);
    action = std::move(other.action);
    other.action = nullptr; // a moved-from function is only "valid"; make it empty
    envelope.CopyConstruct(other.envelope);
    spec = std::move(other.spec);
    other.spec = UIspec();
    value = other.value;
    value2 = other.value2;
    value3 = other.value3;
    // What the other gave up reads as empty, not as whatever a move leaves behind.
    for (PString* text :
         {&other.key, &other.label, &other.help, &other.format, &other.lowText, &other.midText,
          &other.highText, &other.format2, &other.text2, &other.format3, &other.text3})
        text->SetTo("");
}

void PhraseControllerParam::Destroy()
{
    spec.items.DeleteArray();
    for (PString* text : {&spec.help, &spec.format, &spec.minText, &spec.maxText, &spec.label})
        text->SetTo("");
    envelope.Destroy();
    action = nullptr;
    for (PString* text : {&key, &label, &help, &format, &lowText, &midText, &highText, &format2,
                          &text2, &format3, &text3})
        text->SetTo("");
}

// ---- values ----

float PhraseControllerParam::GetValueAt(int32 position) const
{
    if (IsConstant())
        return value;
    return envelope.ValueAt(position); // 0 without points
}

TArray<PString> PhraseControllerParam::GetChoiceNames() const
{
    TArray<PString> names;
    const char* text = label.String();
    const char* bar = std::strchr(text, '|');
    while (bar != nullptr) {
        const char* start = bar + 1;
        bar = std::strchr(start, '|');
        PString name;
        name.SetTo(start, bar != nullptr ? int32(bar - start) : -1);
        names.Add(std::move(name));
    }
    return names;
}

// ---- the "tc_p" chunk ----
//
// Version 3, little-endian; texts UTF-8 with a closing zero.
//   int32   tag 0x705F6374 (bytes "tc_p")
//   int32   version, 3
//   int32   flags & 3
//   uint64  random, first word
//   uint64  random, second word
//   float   limits[4]
//   int32   intValue
//   float   value
//   float   value2
//   float   value3
//   int32   kind (read past: the setup's kind stays)
//   uint8   1 and then lowText when kind is 19, else 0
//   uint8   1 and then format when kind is 32 or 36, else 0
//   ...     envelope as its 'Mcrv' chunk
//   int16   0
// Version 2 has the same fields up to the two texts, then in place of the 'Mcrv' chunk an
// int32 count n and n points of 12 bytes (int32 tick, float value, 4 bytes unused). Version 1
// has no kind word and no text flags: after value3 comes lowText when the setup's kind is 19
// or format when it is 32, then the points as in version 2. The closing int16 is read past
// when present; every field before it must be there.

void PhraseControllerParam::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    buffer.AddInt32(flags & (kParamConstant | kParamSecondMode));
    buffer.AddUInt64(random.s0);
    buffer.AddUInt64(random.s1);
    for (float limit : limits)
        buffer.AddFloat(limit);
    buffer.AddInt32(intValue);
    buffer.AddFloat(value);
    buffer.AddFloat(value2);
    buffer.AddFloat(value3);
    buffer.AddInt32(kind);
    if (kind == kParamKindText) {
        buffer.AddUInt8(1);
        buffer.AddString(lowText);
    } else {
        buffer.AddUInt8(0);
    }
    if (kind == kParamKindNoteText || kind == kParamKindNoteText2) {
        buffer.AddUInt8(1);
        buffer.AddString(format);
    } else {
        buffer.AddUInt8(0);
    }
    envelope.Save(buffer);
    buffer.AddInt16(0);
}

int32 PhraseControllerParam::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    constexpr int32 kFixedSize = 4 + 4 + 4 + 16 + 16 + 4 + 12; // through value3
    if (buffer.BytesLeft() < kFixedSize)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag)
        return fail();
    const int32 version = buffer.ReadInt32();
    if (version < 1 || version > 3)
        return fail();

    const int32 storedFlags = buffer.ReadInt32();
    int32 readFlags = flags & ~(kParamConstant | kParamSecondMode);
    readFlags |= storedFlags & kParamConstant;
    if ((storedFlags & kParamSecondMode) != 0 && (options & 3) != 0)
        readFlags |= kParamSecondMode;
    rnd_context readRandom;
    readRandom.s0 = buffer.ReadUInt64();
    readRandom.s1 = buffer.ReadUInt64();
    float readLimits[4];
    for (float& limit : readLimits)
        limit = buffer.ReadFloat();
    const int32 readIntValue = buffer.ReadInt32();
    float readValue = buffer.ReadFloat();
    const float readValue2 = buffer.ReadFloat();
    float readValue3 = buffer.ReadFloat();
    // Three choices were added at the front of this parameter's list after it was stored.
    if (key == "lastnote" && readValue3 == 0.0f) {
        readValue3 = 2.0f;
        readValue += 3.0f;
    }

    PString readLowText = lowText;
    PString readFormat = format;
    if (version == 1) {
        if (kind == kParamKindText && !ReadTerminatedText(buffer, readLowText))
            return fail();
        if (kind == kParamKindNoteText && !ReadTerminatedText(buffer, readFormat))
            return fail();
    } else {
        if (buffer.BytesLeft() < 4 + 1)
            return fail();
        buffer.ReadInt32(); // the stored kind never replaces the setup's
        if (buffer.ReadUInt8() != 0 && !ReadTerminatedText(buffer, readLowText))
            return fail();
        if (buffer.BytesLeft() < 1)
            return fail();
        if (buffer.ReadUInt8() != 0 && !ReadTerminatedText(buffer, readFormat))
            return fail();
    }

    if (version == 3) {
        // The lane reader commits only a whole lane; after it nothing can fail.
        if (envelope.Load(buffer) != kOK)
            return fail();
    } else {
        constexpr int32 kOldPointSize = 12;
        if (buffer.BytesLeft() < 4)
            return fail();
        const int32 count = buffer.ReadInt32();
        if (count < 0 || int64(count) * kOldPointSize > buffer.BytesLeft())
            return fail();
        envelope.RemoveAllPoints();
        for (int32 i = 0; i < count; i++) {
            const int32 tick = buffer.ReadInt32();
            const float pointValue = buffer.ReadFloat();
            buffer.ReadInt32();
            envelope.SetPoint(tick, pointValue);
        }
    }
    if (buffer.BytesLeft() >= 2)
        buffer.ReadInt16();

    flags = readFlags;
    random = readRandom;
    for (int32 i = 0; i < 4; i++)
        limits[i] = readLimits[i];
    intValue = readIntValue;
    value = readValue;
    value2 = readValue2;
    value3 = readValue3;
    lowText = std::move(readLowText);
    format = std::move(readFormat);
    return kOK;
}
