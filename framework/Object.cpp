// Registered member variables: each record knows where its variable lives, how big it is, its
// name and its default, and moves the variable to and from a message field.
//
// The delicate part is loading: the message may come from a settings file, so a field's size
// is never trusted. A scalar is copied only from a field of at least its width, a text is
// cut to the room of its array, and an array takes at most its own size from a 'PBUF' field.
// 'CSTR' members (a char pointer variable) get a copy of the text that their record owns and
// frees at the next load or when the object goes, so the variable never points into the
// message and nothing leaks.
#include "framework/Object.h"

#include <cstring>
#include <memory>

#include "framework/DebugCheck.h"
#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/PString.h"

namespace {

// The width of one value of a scalar type; 0 for the other types.
uint32 ScalarUnit(uint32 type)
{
    switch (type) {
    case 'LONG':
    case 'FLOT':
        return 4;
    case 'SHRT':
        return 2;
    case 'BYTE':
    case 'UBYT':
        return 1;
    case 'RECT':
        return 16;
    case 'BPNT':
        return 8;
    default:
        return 0;
    }
}

bool IsTextType(uint32 type)
{
    return type == 'CARR' || type == 'PSTR' || type == 'CSTR';
}

} // namespace

uint32 MemberNameHash(const char* name)
{
    if (name == nullptr)
        return 0;
    static constexpr uint32 kWeights[3] = {1, 256, 65536};
    uint32 sum = 0;
    for (int32 i = 0; name[i] != '\0'; i++)
        sum += uint32(uint8(name[i])) * kWeights[i % 3];
    return sum & 0xFFFFFF;
}

struct Object::MemberRecord {
    uint32 type;
    void* data; // the registered variable
    uint32 size;
    uint32 nameHash;
    char name[kMaxMemberNameLength + 1];
    uint8 defaultValue[kDefaultBytes]; // texts NUL-terminated
    std::unique_ptr<char[]> ownedText; // a 'CSTR' member's loaded text
};

Object::~Object()
{
    if (fMembers == nullptr)
        return;
    for (MemberRecord* member : *fMembers)
        delete member;
    delete fMembers;
}

void Object::SaveState(PBuffer* buffer) {}

int32 Object::LoadState(PBuffer* buffer)
{
    return 0;
}

// ---- registration ----

void Object::AddMemberVariable(uint32 type, void* variable, uint32 size, const char* name,
                               const void* defaultValue)
{
    DEBUG_CHECK(type != 'OBJC', "an 'OBJC' member is registered with its Object pointer");
    AddRecord(type, variable, size, name, defaultValue);
}

void Object::AddMemberVariable(uint32 type, Object* object, uint32 size, const char* name,
                               const void* defaultValue)
{
    AddRecord(type, object, size, name, defaultValue);
}

void Object::AddRecord(uint32 type, void* variable, uint32 size, const char* name,
                       const void* defaultValue)
{
    DEBUG_CHECK(variable != nullptr, "a member variable needs its address");
    DEBUG_CHECK(type != 'CARR' || size > 0, "a 'CARR' member needs room for its NUL");
    auto member = std::make_unique<MemberRecord>();
    member->type = type;
    member->data = variable;
    member->size = size;
    std::memset(member->name, 0, sizeof(member->name));
    if (name != nullptr)
        std::memcpy(member->name, name, strnlen(name, kMaxMemberNameLength));
    member->nameHash = MemberNameHash(member->name);
    std::memset(member->defaultValue, 0, sizeof(member->defaultValue));
    if (defaultValue != nullptr) {
        if (IsTextType(type)) {
            const char* text = static_cast<const char*>(defaultValue);
            std::memcpy(member->defaultValue, text, strnlen(text, kDefaultBytes - 1));
        } else if (const uint32 unit = ScalarUnit(type); unit > 0) {
            std::memcpy(member->defaultValue, defaultValue, unit);
        }
    }
    if (fMembers == nullptr)
        fMembers = new TList<MemberRecord*>;
    fMembers->AddItem(member.release()); // the list's record from here on
}

// ---- storing ----

void Object::StoreMembers(PMessage* message)
{
    DEBUG_CHECK(message != nullptr, "StoreMembers needs a message");
    if (message == nullptr || fMembers == nullptr)
        return;
    for (MemberRecord* member : *fMembers)
        StoreMember(*member, message);
}

void Object::StoreMember(MemberRecord& member, PMessage* message)
{
    message->RemoveName(member.name);
    const uint32 unit = ScalarUnit(member.type);
    if (unit > 0) {
        if (member.size >= 2 * unit)
            message->AddData(member.name, 'PBUF', member.size, member.data);
        else
            message->AddData(member.name, member.type, unit, member.data);
        return;
    }
    switch (member.type) {
    case 'CARR': {
        const char* text = static_cast<const char*>(member.data);
        PString copy;
        copy.SetTo(text, int32(strnlen(text, member.size)));
        message->AddString(member.name, copy.String());
        break;
    }
    case 'PSTR':
        message->AddString(member.name, static_cast<const PString*>(member.data)->String());
        break;
    case 'CSTR':
        if (const char* text = *static_cast<const char* const*>(member.data))
            message->AddString(member.name, text);
        break;
    case 'OBJC': {
        PBuffer state;
        state.Reserve(1024, 0);
        static_cast<Object*>(member.data)->SaveState(&state);
        message->AddData(member.name, 'PBUF', uint32(state.Position()), state.Data());
        break;
    }
    default:
        break; // an unknown type stores nothing
    }
}

// ---- loading ----

void Object::LoadMembers(const PMessage* message)
{
    DEBUG_CHECK(message != nullptr, "LoadMembers needs a message");
    if (message == nullptr || fMembers == nullptr)
        return;
    for (MemberRecord* member : *fMembers)
        LoadMember(*member, message);
}

void Object::LoadMember(MemberRecord& member, const PMessage* message)
{
    const void* data = nullptr;
    uint32 size = 0;
    const uint32 unit = ScalarUnit(member.type);
    if (unit > 0) {
        if (member.size >= 2 * unit) {
            if (message->FindData(member.name, 'PBUF', &data, &size) == 0 && size > 0)
                std::memcpy(member.data, data, size < member.size ? size : member.size);
            return;
        }
        // A field narrower than its type (a damaged file) counts as missing.
        if (message->FindData(member.name, member.type, &data, &size) == 0 && size >= unit)
            std::memcpy(member.data, data, unit);
        else
            std::memcpy(member.data, member.defaultValue, unit);
        return;
    }

    const char* defaultText = reinterpret_cast<const char*>(member.defaultValue);
    switch (member.type) {
    case 'CARR': {
        if (member.size == 0)
            break;
        const char* text = message->FindString(member.name);
        if (text == nullptr)
            text = defaultText;
        char* array = static_cast<char*>(member.data);
        const size_t length = strnlen(text, member.size - 1);
        std::memmove(array, text, length);
        array[length] = '\0';
        break;
    }
    case 'PSTR': {
        const char* text = message->FindString(member.name);
        static_cast<PString*>(member.data)->SetTo(text != nullptr ? text : defaultText);
        break;
    }
    case 'CSTR': {
        const char* text = message->FindString(member.name);
        if (text == nullptr)
            text = defaultText;
        const size_t length = std::strlen(text);
        auto copy = std::make_unique<char[]>(length + 1);
        std::memcpy(copy.get(), text, length + 1);
        *static_cast<const char**>(member.data) = copy.get();
        member.ownedText = std::move(copy); // frees the text of the previous load
        break;
    }
    case 'OBJC':
        if (message->FindData(member.name, 'PBUF', &data, &size) == 0) {
            PBuffer state;
            state.SetView(data, int32(size));
            static_cast<Object*>(member.data)->LoadState(&state);
        }
        break;
    default:
        break; // unknown types are skipped
    }
}
