// ChordProgression: copying and editing, fitting to a total length, and the "cprg" chunk.
//
// The chunk is read into locals and committed at the end, so a damaged progression in a
// saved state leaves the one in memory as it was. The reader trusts the chunk's size field
// to bound everything inside it: a chord reader then cannot run into whatever follows the
// chunk, and a chunk cut short is told from a short one.

#include "music/ChordProgression.h"

#include <cstring>
#include <memory>

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

constexpr char kTagBytes[4] = {'c', 'p', 'r', 'g'};
constexpr int32 kHeaderSize = 12;              // size, tag, version

int32 RoundUpToFour(int32 value)
{
    return int32((int64(value) + 3) & ~int64(3));
}

}  // namespace

ChordProgression::ChordProgression() = default;

ChordProgression::~ChordProgression() = default;

void ChordProgression::Assign(const ChordProgression* other)
{
    if (other == this)
        return;
    fChords.MakeEmpty();
    if (other == nullptr)
        return;
    fName = other->fName;
    for (const BasicChord* chord : other->fChords)
        fChords.AddItem(new BasicChord(*chord));
}

void ChordProgression::InsertChord(const BasicChord& chord, int32 index)
{
    fChords.InsertItem(new BasicChord(chord), index);
}

void ChordProgression::RecalcPositions(int32 totalLength)
{
    if (fChords.IsEmpty())
        return;

    // Lays the chords end to end and returns where the last one ends. 64 bits: a few long
    // chords must not wrap round and pass for a short progression.
    auto layOut = [this]() {
        int64 position = 0;
        for (BasicChord* chord : fChords) {
            chord->fStart = int32(position);
            position += chord->fLength;
        }
        return position;
    };

    int64 sum = layOut();
    BasicChord* last = fChords.ItemAt(fChords.Count() - 1);
    if (sum < totalLength)
        last->fLength = totalLength - last->fStart;
    // Each round deletes the last chord or makes the progression end exactly at the total.
    while (sum > totalLength) {
        last = fChords.ItemAt(fChords.Count() - 1);
        if (fChords.Count() >= 2 && last->fStart >= totalLength)
            fChords.RemoveItemAt(fChords.Count() - 1);
        else
            last->fLength = totalLength - last->fStart;
        sum = layOut();
    }
}

// The "cprg" chunk, version 1. It starts at the writer's position rounded up to a multiple
// of 4 (the skipped bytes mean nothing); offsets from there, little-endian:
//   0      int32   chunk size, from offset 0 to the end of the closing padding
//   4      4 bytes "cprg"
//   8      int32   version, 1
//   12     string  name, UTF-8 with a closing zero (n + 1 bytes)
//   13+n   int32   chord count, 0..256
//   17+n   ...     one 'chrd' chunk per chord, in list order
//   end    0..3    zero padding to a multiple of 4 from the start of the buffer
// A chunk may end right after the name: a progression with that name and no chords.
int32 ChordProgression::Write(PBuffer& buffer) const
{
    if (fChords.Count() > kMaxChords)
        return kFailed;

    while ((buffer.Position() & 3) != 0)
        buffer.AddUInt8(0);
    const int32 start = buffer.Position();
    buffer.AddInt32(8);
    buffer.AddData(kTagBytes, 4);
    buffer.AddInt32(kChunkVersion);
    buffer.AddString(fName);
    buffer.AddInt32(fChords.Count());
    for (const BasicChord* chord : fChords)
        chord->Write(buffer);
    while ((buffer.Position() & 3) != 0)
        buffer.AddUInt8(0);

    const int32 end = buffer.Position();
    buffer.SetPosition(start);
    buffer.AddInt32(end - start);
    buffer.SetPosition(end);
    return kOK;
}

int32 ChordProgression::Read(PBuffer& buffer)
{
    if (buffer.Data() == nullptr || buffer.Size() <= 0)
        return kFailed;
    const int32 start = RoundUpToFour(buffer.Position());
    if (start >= buffer.Size() || buffer.Size() - start < kHeaderSize)
        return kFailed;

    // The header, read in place so that the buffer's position moves only on success.
    const uint8* chunk = buffer.Data() + start;
    const int32 available = buffer.Size() - start;
    int32 size = 0;
    int32 version = 0;
    std::memcpy(&size, chunk, 4);
    std::memcpy(&version, chunk + 8, 4);
    if (std::memcmp(chunk + 4, kTagBytes, 4) != 0 || version != kChunkVersion)
        return kFailed;
    if (size <= kHeaderSize || size > available)
        return kFailed;

    // Everything else is read from a view that ends where the chunk does.
    PBuffer body;
    body.SetView(chunk, size);
    body.SetPosition(kHeaderSize);
    if (std::memchr(chunk + kHeaderSize, 0, size_t(size - kHeaderSize)) == nullptr)
        return kFailed;
    PString name;
    body.ReadString(name);

    TObjectList<BasicChord*> chords;           // owns what it holds until the commit
    if (body.BytesLeft() > 0) {
        if (body.BytesLeft() < 4)
            return kFailed;
        const int32 count = body.ReadInt32();
        if (count < 0 || count > kMaxChords)
            return kFailed;
        for (int32 i = 0; i < count; i++) {
            auto chord = std::make_unique<BasicChord>();
            if (chord->Read(body) != kOK)
                return kFailed;
            chords.AddItem(chord.release());   // takes ownership
        }
    }

    fName = name;
    fChords = std::move(chords);
    buffer.SetPosition(start + size);
    return kOK;
}
