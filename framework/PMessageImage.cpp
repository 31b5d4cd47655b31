// The flattened message 'PMSG': how a message leaves memory for the settings file, shortcut
// files, drags and queued images. The writer is simple; the reader is the delicate part, since
// the bytes come from files and other programs. It parses into a local message, checks every
// length against the bytes the header declares before it copies, bounds the nesting depth
// (each level is a recursion) and commits only a complete image, so a bad image leaves the
// target as it was.
//
// The image. All words are 32-bit, in the writer's byte order (little-endian for every image
// this system writes); a reader that meets the magic byte-reversed reads the whole image so.
//   int32   magic 'PMSG' (0x504D5347; little-endian bytes "GSMP")
//   int32   total size: the buffer size the writer was given (its callers give exactly the
//           flattened size); the reader takes it as the image's extent
//   int32   what code
//   ...     field records, in field order:
//             int32   data size: the nested image's size for 'MSGG', else the field's size
//             int32   type code
//             int32   name area length L = (name length + 4) & ~3 (4 to 32)
//             char[L] name, its NUL, zero padding
//             ...     data, zero-padded to a multiple of 4; for 'MSGG' the nested message's
//                     complete image, which declares its own byte order
//   int32   terminator 0
//
// A field whose data is empty (an empty 'PBUF') also begins with a 0 word. The reader takes a
// 0 word for such a field when it is not the last word of the image and a well-formed record
// header follows (a type, a name area inside the image holding a NUL); otherwise it is the
// terminator. Older readers stopped at such a field and lost the fields after it.
//
// In swapped order the data of numeric types is reversed per value (table in ValueWidth);
// every other type's data is bytes. A swapped field shorter than its type's width keeps the
// bytes no whole value covers as they are.

#include "framework/PMessage.h"

#include <cstring>
#include <memory>

#include "framework/Status.h"

namespace {

constexpr uint32 kImageMagic = 0x504D5347;         // 'PMSG'; little-endian bytes "GSMP"
constexpr uint32 kSwappedImageMagic = 0x47534D50;  // the magic of an opposite-order image
constexpr uint32 kHeaderSize = 12;                 // magic, total size, what
constexpr uint32 kRecordHeaderSize = 12;           // data size, type, name area length
constexpr uint32 kSmallestImage = kHeaderSize + 4; // header and terminator
static_assert(kImageMagic == 'PMSG', "the magic is the four-character code");

uint32 Swap32(uint32 value)
{
    return __builtin_bswap32(value);
}

uint32 LoadWord(const uint8* at, bool swapped)
{
    uint32 value;
    std::memcpy(&value, at, sizeof(value));
    return swapped ? Swap32(value) : value;
}

void StoreWord(uint8* at, uint32 value)
{
    std::memcpy(at, &value, sizeof(value));
}

uint64 PaddedTo4(uint64 size)
{
    return (size + 3) & ~uint64(3);
}

uint32 NameAreaLength(const char* name)
{
    return (uint32(std::strlen(name)) + 4) & ~uint32(3);
}

// The width of one value whose bytes a swapped image reverses; 1 for data kept as bytes.
uint32 ValueWidth(uint32 type)
{
    switch (type) {
    case 'LLNG':
    case 'ULLG':
    case 'DBLE':
    case 'OFFT':
        return 8;
    case 'LONG':
    case 'ULNG':
    case 'FLOT':
    case 'RECT': // four floats
    case 'BPNT': // two floats
        return 4;
    case 'SHRT':
    case 'USHT':
        return 2;
    default:
        return 1;
    }
}

void ReverseValues(uint32 type, uint8* data, uint32 size)
{
    const uint32 width = ValueWidth(type);
    if (width == 1)
        return;
    for (uint32 start = 0; start + width <= size; start += width) {
        for (uint32 i = 0; i < width / 2; i++) {
            const uint8 byte = data[start + i];
            data[start + i] = data[start + width - 1 - i];
            data[start + width - 1 - i] = byte;
        }
    }
}

// A record header at `at` with `left` bytes up to the image's end: a nonzero type and a name
// area that lies inside the image, leaves room for the terminator and holds the name's NUL.
bool IsRecordHeader(const uint8* at, uint32 left, bool swapped)
{
    if (left < kRecordHeaderSize + 4)
        return false;
    const uint32 type = LoadWord(at + 4, swapped);
    const uint32 nameArea = LoadWord(at + 8, swapped);
    return type != 0 && nameArea > 0 && nameArea <= left - kRecordHeaderSize - 4 &&
           std::memchr(at + kRecordHeaderSize, 0, nameArea) != nullptr;
}

} // namespace

// ---- writing ----

int32 PMessage::FlattenedSize() const
{
    int64 size = kSmallestImage;
    for (const Field& field : fFields) {
        const uint32 dataSize =
            field.type == 'MSGG' ? uint32(static_cast<const PMessage*>(field.data)->FlattenedSize())
                                 : field.size;
        size += kRecordHeaderSize + NameAreaLength(field.name) + int64(PaddedTo4(dataSize));
    }
    return size > INT32_MAX ? INT32_MAX : int32(size);
}

// Writes one record into `room` bytes; returns the bytes written, or -1 when it does not fit.
int32 PMessage::FlattenField(const Field& field, uint8* out, uint32 room) const
{
    const PMessage* nested =
        field.type == 'MSGG' ? static_cast<const PMessage*>(field.data) : nullptr;
    const uint32 dataSize = nested != nullptr ? uint32(nested->FlattenedSize()) : field.size;
    const uint32 nameArea = NameAreaLength(field.name);
    const uint64 recordSize = kRecordHeaderSize + nameArea + PaddedTo4(dataSize);
    if (recordSize > room)
        return kFailed;

    StoreWord(out, dataSize);
    StoreWord(out + 4, field.type);
    StoreWord(out + 8, nameArea);
    uint8* name = out + kRecordHeaderSize;
    std::memset(name, 0, nameArea);
    std::memcpy(name, field.name, std::strlen(field.name));
    uint8* data = name + nameArea;
    std::memset(data + dataSize, 0, size_t(PaddedTo4(dataSize) - dataSize));
    if (nested != nullptr) {
        if (nested->Flatten(data, dataSize) != kOK)
            return kFailed;
    } else if (dataSize > 0) {
        std::memcpy(data, field.Bytes(), dataSize);
    }
    return int32(recordSize);
}

int32 PMessage::Flatten(void* buffer, uint32 size) const
{
    const uint32 room = size & ~uint32(3);
    // Checked in full before the first byte, so a refused image leaves the buffer as it was.
    if (buffer == nullptr || room < kSmallestImage || uint32(FlattenedSize()) > room)
        return kFailed;

    uint8* out = static_cast<uint8*>(buffer);
    StoreWord(out, kImageMagic);
    StoreWord(out + 4, size);
    StoreWord(out + 8, fWhat);
    uint32 position = kHeaderSize;
    for (const Field& field : fFields) {
        const int32 written = FlattenField(field, out + position, room - position - 4);
        if (written < 0)
            return kFailed;
        position += uint32(written);
    }
    StoreWord(out + position, 0);
    return kOK;
}

// ---- reading ----

int32 PMessage::ParseImage(const uint8* image, uint32 size, int32 depth, PMessage* parsed)
{
    if (size < kSmallestImage)
        return kFailed;
    const uint32 magic = LoadWord(image, false);
    if (magic != kImageMagic && magic != kSwappedImageMagic)
        return kFailed;
    const bool swapped = magic == kSwappedImageMagic;

    // The image ends where its header says; bytes the caller has beyond that are not ours.
    const uint32 end = LoadWord(image + 4, swapped);
    if (end < kSmallestImage || end > size)
        return kFailed;
    parsed->fWhat = LoadWord(image + 8, swapped);

    uint32 position = kHeaderSize;
    while (true) {
        if (end - position < 4)
            return kFailed; // no terminator
        const uint8* record = image + position;
        const uint32 left = end - position;
        const uint32 dataSize = LoadWord(record, swapped);
        if (dataSize == 0 && !IsRecordHeader(record, left, swapped))
            return kOK;
        if (left < kRecordHeaderSize)
            return kFailed;
        const uint32 type = LoadWord(record + 4, swapped);
        const uint32 nameArea = LoadWord(record + 8, swapped);
        if (nameArea == 0 || nameArea > left - kRecordHeaderSize)
            return kFailed;
        const char* name = reinterpret_cast<const char*>(record + kRecordHeaderSize);
        if (std::memchr(name, 0, nameArea) == nullptr)
            return kFailed;
        const uint32 dataLeft = left - kRecordHeaderSize - nameArea;
        if (PaddedTo4(dataSize) > dataLeft)
            return kFailed;
        const uint8* data = record + kRecordHeaderSize + nameArea;

        if (type == 'MSGG') {
            // A nested image that cannot be read (or lies too deep) adds no field; the rest
            // of this image is still read.
            if (depth < kMaxNestingDepth) {
                auto nested = std::make_unique<PMessage>();
                if (ParseImage(data, dataSize, depth + 1, nested.get()) == kOK)
                    parsed->AddData(name, 'MSGG', sizeof(PMessage*), nested.release());
            }
        } else {
            parsed->AddData(name, type, dataSize, data);
            if (swapped) {
                Field& field = parsed->fFields[parsed->fFields.Count() - 1];
                ReverseValues(type, static_cast<uint8*>(field.Bytes()), field.size);
            }
        }
        position += kRecordHeaderSize + nameArea + uint32(PaddedTo4(dataSize));
    }
}

void PMessage::TakeFieldsFrom(PMessage& parsed)
{
    MakeEmpty();
    fFields = std::move(parsed.fFields);
}

int32 PMessage::Unflatten(PMessage* target, const void* image, uint32 size)
{
    if (target == nullptr || image == nullptr)
        return kFailed;
    PMessage parsed;
    if (ParseImage(static_cast<const uint8*>(image), size, 0, &parsed) != kOK)
        return kFailed;
    target->fWhat = parsed.fWhat;
    target->TakeFieldsFrom(parsed);
    return kOK;
}

int32 PMessage::Unflatten(PMessage* target, const void* image)
{
    if (target == nullptr || image == nullptr)
        return kFailed;
    const uint8* bytes = static_cast<const uint8*>(image);
    const uint32 magic = LoadWord(bytes, false);
    if (magic != kImageMagic && magic != kSwappedImageMagic)
        return kFailed;
    return Unflatten(target, image, LoadWord(bytes + 4, magic == kSwappedImageMagic));
}
