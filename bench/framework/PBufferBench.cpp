// Throughput of PBuffer's chunk writes and reads, and of its compressed image beside the same
// bytes sent through zlib directly (the wrapper's share should stay within a few per cent).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/PString.h"

namespace {

// One record of a typical chunk: a tag, a version, a name and a handful of numbers.
constexpr int32 kRecordsPerChunk = 4096;

void WriteChunk(PBuffer& buffer, const PString& name)
{
    for (int32 i = 0; i < kRecordsPerChunk; ++i) {
        buffer.AddUInt32('chrd').AddInt8(1).AddString(name);
        buffer.AddInt16(int16(i)).AddInt32(i * 7).AddFloat(float(i) * 0.5f).AddInt64(i);
    }
}

// Record text much like the databases pack: compressible, but not trivially.
std::vector<uint8> RecordText(int32 bytes)
{
    std::vector<uint8> text;
    uint32 seed = 12345;
    while (int32(text.size()) < bytes) {
        seed = seed * 1664525u + 1013904223u;
        const std::string line = "name=Chord " + std::to_string(seed % 5000) + "; shortname=c" +
                                 std::to_string(seed % 97) + "; notes=0," +
                                 std::to_string(3 + seed % 2) + ",7," + std::to_string(seed % 12) +
                                 "; group=Seventh chords; \n";
        text.insert(text.end(), line.begin(), line.end());
    }
    text.resize(size_t(bytes));
    return text;
}

constexpr int32 kImageBytes = 1 << 20;

void BM_ChunkWrite(benchmark::State& state)
{
    const PString name("Cmaj7(9)");
    int64 bytes = 0;
    for (auto _ : state) {
        PBuffer buffer;
        WriteChunk(buffer, name);
        bytes += buffer.Position();
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ChunkWrite);

void BM_ChunkRead(benchmark::State& state)
{
    PBuffer chunk;
    WriteChunk(chunk, PString("Cmaj7(9)"));
    PString name;
    int64 bytes = 0;
    for (auto _ : state) {
        PBuffer reader;
        reader.SetView(chunk.Data(), chunk.Position());
        int64 sum = 0;
        for (int32 i = 0; i < kRecordsPerChunk; ++i) {
            sum += reader.ReadUInt32() + reader.ReadInt8();
            reader.ReadString(name);
            sum += reader.ReadInt16() + reader.ReadInt32() + int64(reader.ReadFloat()) +
                   reader.ReadInt64();
        }
        benchmark::DoNotOptimize(sum);
        bytes += reader.Position();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ChunkRead);

void BM_CompressPBuffer(benchmark::State& state)
{
    const std::vector<uint8> text = RecordText(kImageBytes);
    PBuffer source;
    source.AddData(text.data(), int32(text.size()));
    for (auto _ : state) {
        PBuffer image;
        if (source.CompressTo(image, 'QVCD') != 0)
            state.SkipWithError("CompressTo failed");
        benchmark::DoNotOptimize(image.Data());
    }
    state.SetBytesProcessed(int64(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_CompressPBuffer)->Unit(benchmark::kMillisecond);

void BM_CompressZlib(benchmark::State& state)
{
    const std::vector<uint8> text = RecordText(kImageBytes);
    for (auto _ : state) {
        uLongf packed = compressBound(uLong(text.size()));
        uint8* room = static_cast<uint8*>(std::malloc(packed + 12));
        if (compress2(room + 12, &packed, text.data(), uLong(text.size()), Z_DEFAULT_COMPRESSION) !=
            Z_OK)
            state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(room);
        std::free(room);
    }
    state.SetBytesProcessed(int64(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_CompressZlib)->Unit(benchmark::kMillisecond);

void BM_DecompressPBuffer(benchmark::State& state)
{
    const std::vector<uint8> text = RecordText(kImageBytes);
    PBuffer source;
    source.AddData(text.data(), int32(text.size()));
    PBuffer image;
    source.CompressTo(image, 'QVCD');
    for (auto _ : state) {
        PBuffer reader;
        reader.SetView(image.Data(), image.Position());
        PBuffer unpacked;
        if (unpacked.Decompress(reader, false) != 0)
            state.SkipWithError("Decompress failed");
        benchmark::DoNotOptimize(unpacked.Data());
    }
    state.SetBytesProcessed(int64(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_DecompressPBuffer)->Unit(benchmark::kMillisecond);

void BM_DecompressZlib(benchmark::State& state)
{
    const std::vector<uint8> text = RecordText(kImageBytes);
    std::vector<uint8> packed(compressBound(uLong(text.size())));
    uLongf packedSize = uLongf(packed.size());
    compress2(packed.data(), &packedSize, text.data(), uLong(text.size()), Z_DEFAULT_COMPRESSION);
    for (auto _ : state) {
        uLongf rawSize = uLongf(text.size());
        uint8* room = static_cast<uint8*>(std::malloc(rawSize));
        if (uncompress(room, &rawSize, packed.data(), packedSize) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(room);
        std::free(room);
    }
    state.SetBytesProcessed(int64(state.iterations()) * kImageBytes);
}
BENCHMARK(BM_DecompressZlib)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
