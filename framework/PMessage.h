// PMessage.h — a what code plus an ordered list of named, typed fields: the framework's
// posted message, its settings store and the record that drags and files carry.
//
// Field types and their data (sizes in bytes):
//   'RECT' PRect, four floats 16     'BPNT' PPoint, two floats 8    'BYTE' int8 1
//   'UBYT' uint8 1                    'SHRT' int16 2                  'LONG' int32 4
//   'LLNG' int64 8                    'FLOT' float 4                  'BOOL' bool 1
//   'PNTR' a pointer, in-process only 8
//   'CSTR' UTF-8 text with its NUL, length + 1
//   'PBUF' raw bytes, any size (an empty buffer is a field of size 0)
//   'MSGG' a nested PMessage owned by this one; its size carries no meaning
// 'ANYT' is no field type: passed to IndexOf it matches every type.
//
// Several fields may share a name, also with the same type; they keep the order in which they
// were added and the finders take the first unless an index n asks for the n-th. Names are cut
// to 31 characters. A message is not locked: one thread at a time.
#pragma once

#include <functional>
#include <utility>

#include "framework/TArray.h"
#include "framework/Types.h"

class Context;
struct PPoint;
struct PRect;

// The sum, modulo 2^32, of the text's bytes read as consecutive little-endian 32-bit words,
// the last short word padded with zero bytes. A cheap name key: "abcde" gives 0x646362C6.
int32 StringWordSum(const char* text);

class PMessage {
public:
    using ReplyFunction = std::function<bool(PMessage* message, void* userValue)>;
    using Callback = bool (*)(void* userValue, PMessage* message);

    static constexpr int32 kMaxNameLength = 31;
    static constexpr int32 kInlineBytes = 16;     // data up to this size lives in the record
    static constexpr int32 kMaxNestingDepth = 64; // deepest image Unflatten accepts

    // Life cycle. Copies are deep: heap blocks are duplicated and nested messages copied.
    PMessage(); // what 0, no fields (room for 8)
    explicit PMessage(uint32 what);
    PMessage(const PMessage& other);            // also copies reply, callback, user value, target
    PMessage& operator=(const PMessage& other); // empties this message's fields first
    ~PMessage();
    void MakeEmpty(); // frees all field data; what and the rest stay

    // Dispatch parts, read by the looper; never flattened.
    uint32 What() const { return fWhat; }
    void SetWhat(uint32 what) { fWhat = what; }
    const ReplyFunction& Reply() const { return fReply; }
    void SetReply(ReplyFunction reply) { fReply = std::move(reply); }
    Callback GetCallback() const { return fCallback; }
    void SetCallback(Callback callback) { fCallback = callback; }
    void* UserValue() const { return fUserValue; }
    void SetUserValue(void* userValue) { fUserValue = userValue; }
    Context* Target() const { return fTarget; } // borrowed
    void SetTarget(Context* target) { fTarget = target; }

    // Adding, replacing and removing. The message owns every field's data; for 'MSGG' `data`
    // is a PMessage* allocated with new that the message takes over, and `size` is ignored.
    void AddData(const char* name, uint32 type, uint32 size, const void* data);
    void ReplaceData(const char* name, uint32 type, uint32 size, const void* data);
    void RemoveName(const char* name); // every field of the name, whatever its type

    PMessage* AddString(const char* name, const char* text); // returns this message
    PMessage* AddInt32(const char* name, int32 value);
    PMessage* AddPointer(const char* name, void* pointer);
    void ReplaceString(const char* name, const char* text);
    void ReplaceInt32(const char* name, int32 value);
    void ReplaceFloat(const char* name, float value);
    void ReplacePointer(const char* name, void* pointer);
    void ReplaceInt16Value(int16 value);                            // 'SHRT' "val"
    void ReplaceMessage(const char* name, const PMessage& message); // stores a copy

    // Finding. A field matches when its name equals `name` byte for byte (null matches the
    // empty name) and its type is `type`; a field of the name but another type is absent.
    int32 IndexOf(const char* name, uint32 type, int32 n = 0) const; // -1 when absent
    int32 CountFields() const { return fFields.Count(); }
    // The n-th matching field's bytes (for 'MSGG' the nested PMessage*) and size; 0, or -1
    // when absent. The pointer stays valid until the message changes.
    int32 FindData(const char* name, uint32 type, const void** data, uint32* size,
                   int32 n = 0) const;

    // Typed finders: copy exactly their type's width and return 0, or return -1 and leave
    // the variable as it was.
    int32 FindRect(const char* name, PRect* rect) const;
    int32 FindPoint(const char* name, PPoint* point) const;
    int32 FindInt8(const char* name, int8* value) const;
    int32 FindUInt8(const char* name, uint8* value) const;
    int32 FindInt16(const char* name, int16* value) const;
    int32 FindInt32(const char* name, int32* value, int32 n = 0) const;
    int32 FindFloat(const char* name, float* value) const;
    int32 FindMessage(const char* name, PMessage* message) const; // assigns a copy
    void* FindPointer(const char* name) const;                    // null when absent
    // Texts point into the field and stay valid until the message changes; a 'CSTR' field
    // whose data does not end in a NUL counts as absent.
    const char* FindString(const char* name, int32 n = 0) const; // null when absent
    const char* FindPString(const char* name, const char* defaultText) const;

    // Getters that answer a default when the field is absent.
    int8 GetInt8Value() const;              // 'BYTE' "val", else 0
    int16 GetInt16Value() const;            // 'SHRT' "val", else 0
    float GetFloatValue() const;            // 'FLOT' "val", else 0
    int32 GetInt32(const char* name) const; // else 0
    int64 GetInt64(const char* name) const; // else 0
    bool GetBool(const char* name) const;   // else false
    // Without a 'LONG' field of the name: removes every field of the name, adds one holding
    // the default and returns the default.
    int32 GetInt32WithDefault(const char* name, int32 defaultValue);
    // Without a 'CSTR' field of the name: with a default, removes every field of the name,
    // adds the default and returns the `defaultText` pointer itself; with null, returns null.
    const char* GetStringWithDefault(const char* name, const char* defaultText);
    // 'BPNT' "drop_point", the window position of a drop; (0, 0) without one. A template only
    // so that this header need not know PPoint: the caller's PPoint is used.
    template <typename Point = PPoint> Point DropPoint() const;

    // What code and fields equal, nested messages compared by content; the dispatch parts
    // are not compared. Pointers compare by value.
    bool HasSameContent(const PMessage& other) const;

    // The flattened image 'PMSG' (PMessageImage.cpp). FlattenedSize is the exact byte count
    // that Flatten writes. Flatten returns 0, or -1 without writing anything when the image
    // does not fit in `size` rounded down to a multiple of 4.
    int32 FlattenedSize() const;
    int32 Flatten(void* buffer, uint32 size) const;
    // Replaces the target's what code and fields by those of an image of `size` bytes from
    // outside (a file, a setting, a drag); the dispatch parts are kept. 0, or -1 for a null
    // or bad image, leaving the target untouched.
    static int32 Unflatten(PMessage* target, const void* image, uint32 size);
    // The same for an image this process wrote, bounded by its own header's total size. Never
    // for outside bytes: the header is trusted to say how many bytes there are.
    static int32 Unflatten(PMessage* target, const void* image);

private:
    // A plain record of the field array. `data` is a heap block the message owns (size over
    // 16), the nested PMessage for 'MSGG' (owned), or null when the data is in inlineBytes.
    struct Field {
        uint32 type;
        uint32 size;
        void* data;
        uint8 inlineBytes[kInlineBytes];
        char name[kMaxNameLength + 1];

        const void* Bytes() const { return data != nullptr ? data : inlineBytes; }
        void* Bytes() { return data != nullptr ? data : inlineBytes; }
    };

    static void SetFieldName(Field& field, const char* name);
    static void StoreFieldData(Field& field, uint32 type, uint32 size, const void* data);
    static void FreeFieldData(Field& field);
    static bool NameMatches(const Field& field, const char* name);
    const Field* FindField(const char* name, uint32 type, int32 n = 0) const;
    int32 FindValue(const char* name, uint32 type, void* value, uint32 width) const;
    void StoreValue(const char* name, uint32 type, uint32 width, const void* value);

    // Image writing and reading (PMessageImage.cpp).
    int32 FlattenField(const Field& field, uint8* out, uint32 room) const;
    static int32 ParseImage(const uint8* image, uint32 size, int32 depth, PMessage* parsed);
    void TakeFieldsFrom(PMessage& parsed); // leaves `parsed` without fields

    uint32 fWhat = 0;
    ReplyFunction fReply;
    Callback fCallback = nullptr;
    void* fUserValue = nullptr;
    Context* fTarget = nullptr; // borrowed
    TArray<Field> fFields;      // owns each field's heap block or message
};

template <typename Point> Point PMessage::DropPoint() const
{
    static_assert(sizeof(Point) == 8, "a 'BPNT' field holds two floats");
    Point point{};
    FindValue("drop_point", 'BPNT', &point, sizeof(Point));
    return point;
}
