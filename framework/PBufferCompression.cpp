// PBuffer's compressed image: a tag, the raw and packed sizes, and one zlib stream.
//
// Both directions work in a single call over whole blocks, so the image stays byte-for-byte
// what one deflate call writes. The delicate side is reading: the raw size comes from a file,
// and trusting it would let eight hostile bytes demand a 2 GiB block. It is held to what the
// packed bytes can possibly expand to (deflate never exceeds 1032:1) and to a ceiling, the
// packed size to the bytes actually present, and the result is built in a local buffer that
// replaces this one only when the stream ended inside the room and its checksum matched.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "framework/DebugCheck.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

constexpr int32 kImageHeaderBytes = 12;
constexpr int64 kMostDeflateExpansion = 1032; // 258-byte matches at 2 bits each

// The room the writer leaves for the stream. Two deflate implementations' bounds are taken
// together so that images stay writable whichever bound is the larger for a size.
int64 CompressionRoom(int64 raw)
{
    const int64 blockBound = raw + raw / 31744 * 5 + 133;
    const int64 ratioBound = raw * 110 / 100 + 128;
    const int64 zlibBound = int64(compressBound(uLong(raw)));
    return std::max({blockBound, ratioBound, zlibBound});
}

} // namespace

int32 PBuffer::CompressTo(PBuffer& out, uint32 tag) const
{
    DEBUG_CHECK(&out != this, "a buffer cannot be compressed into itself");
    DEBUG_CHECK(out.IsOwned(), "the compressed image needs a buffer of its own");
    int32 raw = 0;
    if (fData != nullptr)
        raw = fPosition < 0 ? 0 : (fPosition > fSize ? fSize : fPosition);
    const int64 room = CompressionRoom(raw);
    out.fPosition = 0;
    if (room + kImageHeaderBytes > INT32_MAX || !out.Reserve(int32(room) + kImageHeaderBytes, 0))
        return kFailed;
    out.AddUInt32(tag).AddInt32(0).AddInt32(0);

    static const uint8 kNothing = 0;
    uLongf packed = uLongf(room);
    const int status =
        compress2(out.fData + kImageHeaderBytes, &packed, fData != nullptr ? fData : &kNothing,
                  uLong(raw), Z_DEFAULT_COMPRESSION);
    if (status != Z_OK) {
        out.fPosition = 0;
        return kFailed;
    }
    out.fPosition = 4;
    out.AddInt32(raw).AddInt32(int32(packed));
    out.fPosition = kImageHeaderBytes + int32(packed);
    return kOK;
}

int32 PBuffer::Decompress(PBuffer& in, bool tagAlreadyRead, int32 maxRawSize)
{
    DEBUG_CHECK(&in != this, "a buffer cannot be unpacked into itself");
    if (!tagAlreadyRead)
        in.ReadUInt32();
    const int32 raw = in.ReadInt32();
    const int32 packed = in.ReadInt32();
    if (raw < 0 || packed < 0)
        return kFailed;
    if (packed > in.BytesLeft()) {
        in.fPosition = in.fSize;
        return kFailed;
    }
    static const uint8 kNothing = 0;
    const uint8* stream = packed > 0 ? in.fData + in.fPosition : &kNothing;
    in.fPosition += packed;
    if (raw > maxRawSize || int64(raw) > int64(packed) * kMostDeflateExpansion)
        return kFailed;

    PBuffer unpacked;
    if (!unpacked.Reserve(raw, 0))
        return kFailed;
    z_stream inflater = {};
    inflater.next_in = const_cast<Bytef*>(stream);
    inflater.avail_in = uInt(packed);
    inflater.next_out = unpacked.fData; // never null: an empty result still has a block
    inflater.avail_out = uInt(raw);
    if (inflateInit(&inflater) != Z_OK)
        return kFailed;
    const int status = inflate(&inflater, Z_FINISH);
    const uLong produced = inflater.total_out;
    inflateEnd(&inflater);
    if (status != Z_STREAM_END)
        return kFailed;

    // A raw size above what the stream holds is tolerated, but the unwritten tail of the
    // block is not offered for reading.
    unpacked.fSize = int32(produced);
    unpacked.fPosition = 0;
    *this = std::move(unpacked);
    return kOK;
}
