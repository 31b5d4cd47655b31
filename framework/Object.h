// Object.h — the base of classes whose settings persist: registered member variables that
// are stored into and loaded from a PMessage as named, typed fields.
//
// A class registers some of its members in its constructor, each with a type code, a name
// and a default; StoreMembers writes them all into a message and LoadMembers reads them
// back, falling back to each member's default when its field is missing.
//
//   type    variable                 stored as                loaded from, or when missing
//   'LONG'  int32                    'LONG', 4 bytes          first 'LONG' field; default
//   'SHRT'  int16                    'SHRT', 2 bytes          first 'SHRT' field; default
//   'BYTE'  int8                     'BYTE', 1 byte           first 'BYTE' field; default
//   'UBYT'  uint8                    'UBYT', 1 byte           first 'UBYT' field; default
//   'FLOT'  float                    'FLOT', 4 bytes          first 'FLOT' field; default
//   'RECT'  four floats (PRect)      'RECT', 16 bytes         first 'RECT' field; default
//   'BPNT'  two floats (PPoint)      'BPNT', 8 bytes          first 'BPNT' field; default
//   'CARR'  char array of `size`     'CSTR', text and NUL     at most size-1 characters; default
//   'PSTR'  PString                  'CSTR', text and NUL     set into the string; default
//   'CSTR'  const char* variable     'CSTR' (none for null)   a copy the record owns; default
//   'OBJC'  an Object                'PBUF', its SaveState    its LoadState; left as it is
// A field of the right name but another type counts as missing. A scalar variable of two or
// more units is an array: it is stored as one 'PBUF' field of all its bytes and loaded from
// the first 'PBUF' field of its name (at most its size), left as it is when there is none.
#pragma once

#include "framework/TList.h"
#include "framework/Types.h"

class PBuffer;
class PMessage;

// The 24-bit name hash of a member: the name's bytes as unsigned values weighted 1, 256 and
// 65536 in turn, summed, low 24 bits kept. "ab" gives 0x006261. Null hashes to 0.
uint32 MemberNameHash(const char* name);

class Object {
public:
    static constexpr int32 kMaxMemberNameLength = 31;
    static constexpr int32 kDefaultBytes = 128;

    Object() = default;
    // Registered members point into the object itself, so a copy would point into the
    // original: objects are not copied.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual functions keep this order.
    virtual ~Object();                        // frees the member records
    virtual void SaveState(PBuffer* buffer);  // does nothing here
    virtual int32 LoadState(PBuffer* buffer); // 0, or -1 for a buffer it cannot read; 0 here

    // Appends a member record; the caller sets the variable to its default itself and keeps
    // it alive as long as the object. The name is cut to 31 characters. `defaultValue` is,
    // for 'CARR', 'PSTR' and 'CSTR', a const char* text (null: empty, at most 127 characters
    // kept); for the scalar types a pointer to one value of the type (null: zero); for
    // 'OBJC' and arrays it is not used. An 'OBJC' member is registered through the overload
    // taking the Object itself, so that a subclass pointer converts to its Object correctly.
    void AddMemberVariable(uint32 type, void* variable, uint32 size, const char* name,
                           const void* defaultValue);
    void AddMemberVariable(uint32 type, Object* object, uint32 size, const char* name,
                           const void* defaultValue);

    // Writes every registered variable into the message, in registration order: every field
    // of a member's name is removed first, whatever its type, so storing again leaves one
    // field per name. A member of an unknown type only has its name removed.
    void StoreMembers(PMessage* message);
    // Reads every registered variable from the message by the table above; never fails as a
    // whole. The message is not changed.
    void LoadMembers(const PMessage* message);

    int32 CountMembers() const { return fMembers != nullptr ? fMembers->Count() : 0; }

private:
    struct MemberRecord;

    void AddRecord(uint32 type, void* variable, uint32 size, const char* name,
                   const void* defaultValue);
    void StoreMember(MemberRecord& member, PMessage* message);
    void LoadMember(MemberRecord& member, const PMessage* message);

    // Owns the list and its records; made by the first registration.
    TList<MemberRecord*>* fMembers = nullptr;
};
