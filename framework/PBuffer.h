// PBuffer.h — the growable byte buffer every chunk is written into and read back from.
//
// One buffer serves two roles. Being written, `Size` is the bytes allocated and `Position`
// the bytes written so far. Being read, `Size` is the end of the valid bytes and `Position`
// the read position. Values are little-endian. A read that starts at or past the end yields
// 0 (an empty string) and leaves the position alone, which is how readers of older, shorter
// chunks get their defaults. A view (SetView) reads memory someone else owns in place: it
// never frees, grows or writes that memory.
#pragma once

#include "framework/Types.h"

class PString;

class PBuffer {
public:
    PBuffer();                                 // no data, size 0, position 0, owning
    PBuffer(const PBuffer& other);             // an owning copy, as operator=
    PBuffer(PBuffer&& other);                  // takes the block (or the view)

    // Virtual functions keep this order.
    virtual ~PBuffer();                        // frees the data when owned
    virtual void Flatten(PBuffer& out);        // appends the 'PBuf' image to `out`
    // Rebuilds this buffer from a 'PBuf' image at `in`'s read position. 0, or -1 at the end
    // of `in`, on a wrong tag, or when the image claims more bytes than `in` holds; on -1
    // this buffer is unchanged.
    virtual int32 Unflatten(PBuffer& in);

    PBuffer& operator=(const PBuffer& other);  // owning copy of size bytes and the position
    PBuffer& operator=(PBuffer&& other);

    // Storage.
    // Makes sure at least `needed` bytes are allocated; growing allocates needed + extra
    // and keeps the old bytes. False only when memory ran out (the buffer is then as it was).
    bool Reserve(int32 needed, int32 extra);
    void MakeEmpty();                          // frees owned data: no data, size 0, position 0
    // Reads `size` bytes at `data` in place from position 0; `data` must outlive the view.
    void SetView(const void* data, int32 size);

    // State.
    uint8* Data() { return fData; }            // null until something was reserved
    const uint8* Data() const { return fData; }
    int32 Size() const { return fSize; }
    int32 Position() const { return fPosition; }
    void SetPosition(int32 position);          // clamped to 0 .. size
    int32 BytesLeft() const;                   // size - position, never below 0
    bool IsOwned() const { return fNotOwned == 0; }

    // Writing at the position; each grows the buffer by what it needs plus 16 KiB.
    PBuffer& AddInt8(int8 value);
    PBuffer& AddUInt8(uint8 value);
    PBuffer& AddInt16(int16 value);
    PBuffer& AddUInt16(uint16 value);
    PBuffer& AddInt32(int32 value);
    PBuffer& AddUInt32(uint32 value);
    PBuffer& AddInt64(int64 value);
    PBuffer& AddUInt64(uint64 value);
    PBuffer& AddFloat(float value);
    PBuffer& AddDouble(double value);
    PBuffer& AddData(const void* data, int32 length);
    PBuffer& AddString(const PString& text);   // UTF-8 bytes and the terminating NUL
    PBuffer& AddString(const char* text);      // null writes an empty string

    // Reading at the position. A value that does not lie wholly inside the buffer reads as
    // 0: one starting at or past the end leaves the position, one cut off by the end moves
    // the position to the end (so a reader walking a damaged chunk always finishes).
    PBuffer& ReadInt8(int8* out);
    PBuffer& ReadUInt8(uint8* out);
    PBuffer& ReadInt16(int16* out);
    PBuffer& ReadUInt16(uint16* out);
    PBuffer& ReadInt32(int32* out);
    PBuffer& ReadUInt32(uint32* out);
    PBuffer& ReadInt64(int64* out);
    PBuffer& ReadUInt64(uint64* out);
    PBuffer& ReadFloat(float* out);
    PBuffer& ReadDouble(double* out);
    int8 ReadInt8();
    uint8 ReadUInt8();
    int16 ReadInt16();
    uint16 ReadUInt16();
    int32 ReadInt32();
    uint32 ReadUInt32();
    int64 ReadInt64();
    uint64 ReadUInt64();
    float ReadFloat();
    double ReadDouble();
    // Copies `length` bytes to `out` when that many are left (true); otherwise zero-fills
    // `out` and moves the position as a cut-off value does (false).
    bool ReadData(void* out, int32 length);
    // Reads a NUL-terminated string and steps past the terminator. At or past the end the
    // string becomes empty and the position stays; a string the end cuts off before its
    // terminator is taken up to the end.
    PBuffer& ReadString(PString& out);

    // Files. Paths are UTF-8; '\' separates folders as '/' does.
    // Loads the whole file, ready to be read (position 0, size the file size, plus one 0
    // byte when `terminate`). 0, or -1 when the file cannot be opened, is a folder, holds
    // more than `maxBytes` (nothing is read then) or is not read in full; on -1 the buffer is
    // unchanged.
    int32 LoadFile(const char* path, bool terminate, int64 maxBytes = INT32_MAX);
    // Writes bytes 0 .. position-1 as the file `path`, whole or not at all: through a unique
    // temporary file beside it, flushed and renamed over it (os::ReplacingFile). 0, or -1
    // when it could not be written; the old file is then untouched.
    int32 SaveFile(const char* path) const;

    // Compression (zlib). The image, at the start of the buffer holding it:
    //   int32   tag, the caller's ('Sett' for the settings file, "QVCD" for record files)
    //   int32   raw size, the bytes before compression
    //   int32   packed size, the bytes of the stream that follows
    //   ...     zlib stream (RFC 1950: header, deflate data, Adler-32) of the raw bytes
    // Writes the image of bytes 0 .. position-1 into `out` from its start. 0, or -1 when the
    // compressor failed; `out` is then empty (position 0).
    int32 CompressTo(PBuffer& out, uint32 tag) const;
    // Reads an image at `in`'s read position (its tag already read when `tagAlreadyRead`) into
    // this buffer, which is then ready to be read from position 0. 0, or -1 on a negative
    // size, a raw size above `maxRawSize` or beyond what the packed bytes can expand to, a
    // packed size beyond `in`'s end, or a damaged stream; on -1 this buffer is unchanged.
    // Either way `in` moves past the packed bytes (at most to its end).
    int32 Decompress(PBuffer& in, bool tagAlreadyRead, int32 maxRawSize = kMaxRawSize);

    static constexpr int32 kGrowth = 0x4000;                  // extra room of every value write
    static constexpr int32 kMaxRawSize = 256 * 1024 * 1024;    // largest image we unpack
    static constexpr uint32 kFlattenedTag = 'PBuf';            // bytes "fuBP"

private:
    uint8* WriteRoom(int32 width);             // the position after growing; null: no room
    void WriteBytes(const void* data, int32 length);
    bool ReadRoom(int32 width);                // true when `width` bytes are left
    void Release();                            // frees owned data; fields untouched
    void AssignCopy(const PBuffer& other);
    void TakeOver(PBuffer& other);

    uint8* fData = nullptr;
    int32 fSize = 0;
    int32 fPosition = 0;
    int32 fNotOwned = 0;                       // 1: a view, the data belongs to someone else
};
