// The message itself: fields in a plain array of 64-byte records, data of up to 16 bytes in
// the record and longer data in a heap block, nested messages behind a pointer. The record
// array is plain data, so every place that copies, replaces or drops a record decides by hand
// what happens to the block or message it points to: copies duplicate it, replacement and
// removal free it, and nothing else may. Replacement builds the new record before freeing the
// old one, so a caller may pass data that lives in the field being replaced.

#include "framework/PMessage.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/DebugCheck.h"
#include "framework/Status.h"

namespace {

constexpr int32 kInitialFieldRoom = 8;
constexpr int32 kFieldGrowth = 16;

} // namespace

int32 StringWordSum(const char* text)
{
    if (text == nullptr)
        return 0;
    const size_t length = std::strlen(text);
    uint32 sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32 word = 0;
        for (size_t b = 0; b < 4 && i + b < length; b++)
            word |= uint32(uint8(text[i + b])) << (8 * b);
        sum += word;
    }
    return int32(sum);
}

// ---- life cycle ----

PMessage::PMessage() : PMessage(0) {}

PMessage::PMessage(uint32 what) : fWhat(what)
{
    fFields.SetGrowth(kFieldGrowth);
    fFields.SetCapacity(kInitialFieldRoom);
}

PMessage::PMessage(const PMessage& other)
    : fWhat(other.fWhat), fReply(other.fReply), fCallback(other.fCallback),
      fUserValue(other.fUserValue), fTarget(other.fTarget), fFields(other.fFields)
{
    for (Field& field : fFields) {
        if (field.data == nullptr)
            continue;
        if (field.type == 'MSGG') {
            field.data = new PMessage(*static_cast<const PMessage*>(field.data));
        } else {
            void* block = std::malloc(field.size);
            if (block != nullptr)
                std::memcpy(block, field.data, field.size);
            else
                field.size = 0; // memory exhaustion is not reported
            field.data = block;
        }
    }
}

PMessage& PMessage::operator=(const PMessage& other)
{
    if (this == &other)
        return *this;
    // `other` may be one of our own nested messages, which emptying this message deletes: take
    // everything from it before letting go of the old fields.
    PMessage copy(other);
    MakeEmpty();
    fWhat = copy.fWhat;
    fReply = std::move(copy.fReply);
    fCallback = copy.fCallback;
    fUserValue = copy.fUserValue;
    fTarget = copy.fTarget;
    fFields = std::move(copy.fFields); // growth step included
    return *this;
}

PMessage::~PMessage()
{
    MakeEmpty();
}

void PMessage::MakeEmpty()
{
    for (Field& field : fFields)
        FreeFieldData(field);
    fFields.MakeEmpty();
}

// ---- field records ----

void PMessage::SetFieldName(Field& field, const char* name)
{
    std::memset(field.name, 0, sizeof(field.name));
    if (name == nullptr)
        return;
    const size_t length = strnlen(name, kMaxNameLength);
    std::memcpy(field.name, name, length);
}

void PMessage::StoreFieldData(Field& field, uint32 type, uint32 size, const void* data)
{
    field.type = type;
    field.size = size;
    field.data = nullptr;
    std::memset(field.inlineBytes, 0, sizeof(field.inlineBytes));
    if (type == 'MSGG') {
        field.data = const_cast<void*>(data); // takes ownership
        return;
    }
    void* target = field.inlineBytes;
    if (size > uint32(kInlineBytes)) {
        target = std::malloc(size);
        if (target == nullptr) {
            field.size = 0; // memory exhaustion is not reported
            return;
        }
        field.data = target;
    }
    if (data != nullptr)
        std::memcpy(target, data, size);
    else
        std::memset(target, 0, size);
}

void PMessage::FreeFieldData(Field& field)
{
    if (field.data == nullptr)
        return;
    if (field.type == 'MSGG')
        delete static_cast<PMessage*>(field.data);
    else
        std::free(field.data);
    field.data = nullptr;
}

bool PMessage::NameMatches(const Field& field, const char* name)
{
    return std::strcmp(field.name, name != nullptr ? name : "") == 0;
}

// ---- adding, replacing, removing ----

void PMessage::AddData(const char* name, uint32 type, uint32 size, const void* data)
{
    if (type == 'MSGG') {
        DEBUG_CHECK(data != this, "a message cannot hold itself");
        if (data == nullptr || data == this)
            return;
    }
    Field field;
    SetFieldName(field, name);
    StoreFieldData(field, type, size, data);
    fFields.Add(field);
}

void PMessage::ReplaceData(const char* name, uint32 type, uint32 size, const void* data)
{
    const int32 index = IndexOf(name, type);
    if (index < 0) {
        AddData(name, type, size, data);
        return;
    }
    Field& old = fFields[index];
    if (type == 'MSGG') {
        DEBUG_CHECK(data != this, "a message cannot hold itself");
        if (data == nullptr || data == this || data == old.data)
            return;
    }
    Field replacement;
    std::memcpy(replacement.name, old.name, sizeof(old.name));
    StoreFieldData(replacement, type, size, data); // before freeing: data may live in `old`
    FreeFieldData(old);
    old = replacement;
}

void PMessage::RemoveName(const char* name)
{
    int32 index = 0;
    while (index < fFields.Count()) {
        Field& field = fFields[index];
        if (!NameMatches(field, name)) {
            index++;
            continue;
        }
        FreeFieldData(field);
        fFields.RemoveAt(index);
    }
}

PMessage* PMessage::AddString(const char* name, const char* text)
{
    if (text == nullptr)
        text = "";
    AddData(name, 'CSTR', uint32(std::strlen(text) + 1), text);
    return this;
}

PMessage* PMessage::AddInt32(const char* name, int32 value)
{
    AddData(name, 'LONG', sizeof(value), &value);
    return this;
}

PMessage* PMessage::AddPointer(const char* name, void* pointer)
{
    AddData(name, 'PNTR', sizeof(pointer), &pointer);
    return this;
}

void PMessage::StoreValue(const char* name, uint32 type, uint32 width, const void* value)
{
    ReplaceData(name, type, width, value);
}

void PMessage::ReplaceString(const char* name, const char* text)
{
    if (text == nullptr)
        text = "";
    ReplaceData(name, 'CSTR', uint32(std::strlen(text) + 1), text);
}

void PMessage::ReplaceInt32(const char* name, int32 value)
{
    StoreValue(name, 'LONG', sizeof(value), &value);
}

void PMessage::ReplaceFloat(const char* name, float value)
{
    StoreValue(name, 'FLOT', sizeof(value), &value);
}

void PMessage::ReplacePointer(const char* name, void* pointer)
{
    StoreValue(name, 'PNTR', sizeof(pointer), &pointer);
}

void PMessage::ReplaceInt16Value(int16 value)
{
    StoreValue("val", 'SHRT', sizeof(value), &value);
}

void PMessage::ReplaceMessage(const char* name, const PMessage& message)
{
    auto copy = std::make_unique<PMessage>(message);
    ReplaceData(name, 'MSGG', sizeof(PMessage*), copy.release()); // takes ownership
}

// ---- finding ----

int32 PMessage::IndexOf(const char* name, uint32 type, int32 n) const
{
    if (n < 0)
        return -1;
    for (int32 i = 0; i < fFields.Count(); i++) {
        const Field& field = fFields[i];
        if ((type == 'ANYT' || field.type == type) && NameMatches(field, name) && n-- == 0)
            return i;
    }
    return -1;
}

const PMessage::Field* PMessage::FindField(const char* name, uint32 type, int32 n) const
{
    const int32 index = IndexOf(name, type, n);
    return index < 0 ? nullptr : &fFields[index];
}

int32 PMessage::FindData(const char* name, uint32 type, const void** data, uint32* size,
                         int32 n) const
{
    const Field* field = FindField(name, type, n);
    if (field == nullptr)
        return kFailed;
    if (data != nullptr)
        *data = field->type == 'MSGG' ? field->data : field->Bytes();
    if (size != nullptr)
        *size = field->size;
    return kOK;
}

// Copies `width` bytes (at most 16) of the field. A field read from an image may hold fewer
// bytes than its type's width; its data then sits in the zero-filled inline bytes, so the copy
// stays inside the record and the missing bytes read as 0.
int32 PMessage::FindValue(const char* name, uint32 type, void* value, uint32 width) const
{
    DEBUG_CHECK(width <= uint32(kInlineBytes), "typed values are at most 16 bytes");
    const Field* field = FindField(name, type);
    if (field == nullptr)
        return kFailed;
    std::memcpy(value, field->Bytes(), width);
    return kOK;
}

int32 PMessage::FindRect(const char* name, PRect* rect) const
{
    return FindValue(name, 'RECT', static_cast<void*>(rect), 16);
}

int32 PMessage::FindPoint(const char* name, PPoint* point) const
{
    return FindValue(name, 'BPNT', static_cast<void*>(point), 8);
}

int32 PMessage::FindInt8(const char* name, int8* value) const
{
    return FindValue(name, 'BYTE', value, sizeof(*value));
}

int32 PMessage::FindUInt8(const char* name, uint8* value) const
{
    return FindValue(name, 'UBYT', value, sizeof(*value));
}

int32 PMessage::FindInt16(const char* name, int16* value) const
{
    return FindValue(name, 'SHRT', value, sizeof(*value));
}

int32 PMessage::FindInt32(const char* name, int32* value, int32 n) const
{
    const Field* field = FindField(name, 'LONG', n);
    if (field == nullptr)
        return kFailed;
    std::memcpy(value, field->Bytes(), sizeof(*value));
    return kOK;
}

int32 PMessage::FindFloat(const char* name, float* value) const
{
    return FindValue(name, 'FLOT', value, sizeof(*value));
}

int32 PMessage::FindMessage(const char* name, PMessage* message) const
{
    const Field* field = FindField(name, 'MSGG');
    if (field == nullptr || message == nullptr)
        return kFailed;
    *message = *static_cast<const PMessage*>(field->data);
    return kOK;
}

void* PMessage::FindPointer(const char* name) const
{
    void* pointer = nullptr;
    FindValue(name, 'PNTR', &pointer, sizeof(pointer));
    return pointer;
}

const char* PMessage::FindString(const char* name, int32 n) const
{
    const Field* field = FindField(name, 'CSTR', n);
    if (field == nullptr || field->size == 0)
        return nullptr;
    const char* text = static_cast<const char*>(field->Bytes());
    // Only a terminated text may be handed out: images from outside need not end in a NUL.
    return text[field->size - 1] == '\0' ? text : nullptr;
}

const char* PMessage::FindPString(const char* name, const char* defaultText) const
{
    const char* text = FindString(name);
    return text != nullptr ? text : defaultText;
}

// ---- getters with defaults ----

int8 PMessage::GetInt8Value() const
{
    int8 value = 0;
    FindValue("val", 'BYTE', &value, sizeof(value));
    return value;
}

int16 PMessage::GetInt16Value() const
{
    int16 value = 0;
    FindValue("val", 'SHRT', &value, sizeof(value));
    return value;
}

float PMessage::GetFloatValue() const
{
    float value = 0;
    FindValue("val", 'FLOT', &value, sizeof(value));
    return value;
}

int32 PMessage::GetInt32(const char* name) const
{
    int32 value = 0;
    FindValue(name, 'LONG', &value, sizeof(value));
    return value;
}

int64 PMessage::GetInt64(const char* name) const
{
    int64 value = 0;
    FindValue(name, 'LLNG', &value, sizeof(value));
    return value;
}

bool PMessage::GetBool(const char* name) const
{
    uint8 value = 0; // a byte, not a bool: images may hold any value
    FindValue(name, 'BOOL', &value, sizeof(value));
    return value != 0;
}

int32 PMessage::GetInt32WithDefault(const char* name, int32 defaultValue)
{
    int32 value = 0;
    if (FindValue(name, 'LONG', &value, sizeof(value)) == kOK)
        return value;
    RemoveName(name);
    AddInt32(name, defaultValue);
    return defaultValue;
}

const char* PMessage::GetStringWithDefault(const char* name, const char* defaultText)
{
    if (const char* text = FindString(name))
        return text;
    if (defaultText == nullptr)
        return nullptr;
    // The default is copied before the old fields go, in case it points into one of them.
    Field field;
    SetFieldName(field, name);
    StoreFieldData(field, 'CSTR', uint32(std::strlen(defaultText) + 1), defaultText);
    RemoveName(name);
    fFields.Add(field);
    return defaultText;
}

// ---- comparison ----

bool PMessage::HasSameContent(const PMessage& other) const
{
    if (fWhat != other.fWhat || fFields.Count() != other.fFields.Count())
        return false;
    for (int32 i = 0; i < fFields.Count(); i++) {
        const Field& a = fFields[i];
        const Field& b = other.fFields[i];
        if (a.type != b.type || std::strcmp(a.name, b.name) != 0)
            return false;
        if (a.type == 'MSGG') {
            if (!static_cast<const PMessage*>(a.data)->HasSameContent(
                    *static_cast<const PMessage*>(b.data)))
                return false;
        } else if (a.size != b.size || std::memcmp(a.Bytes(), b.Bytes(), a.size) != 0) {
            return false;
        }
    }
    return true;
}
