// Reading a Standard MIDI File of about 1 MB and 16 tracks from memory, beside libsmf
// reading the same bytes in the same run. The file is what sequencers write: running status
// throughout, note-offs as note-ons of velocity 0, controllers and pitch bends between the
// notes, a conductor track with tempo and meter changes.
//
//   ReadSmfEvents       our reader, every channel message decoded into a handler call
//   ReadSmfSequence     our reader into event lists (every event stored, as libsmf does)
//   ImportContextLoad   the MIDI import: records per channel, notes paired, controllers kept
//   LibsmfLoad          smf_load_from_memory, then smf_delete
#include <benchmark/benchmark.h>

#include <smf.h>

#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfReader.h"
#include "platform/smf/SmfSequence.h"
#include "song/MidiImportContext.h"

namespace {

// Writes a MIDI variable-length quantity: seven bits a byte, highest group first, the top bit set
// on every byte but the last. The groups are cut off lowest first and then read backwards. For
// 1920 they are 0x00 and 0x0F, so 0x8F 0x00 goes out. Four groups hold 28 bits, so the value must
// stay below 2^28.
void AppendQuantity(std::vector<uint8>& out, uint32 value)
{
    uint8 groups[4];
    int count = 0;
    // The test comes last, so a value of 0 still gives its one byte.
    do {
        groups[count++] = uint8(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.push_back(uint8(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// The length stands ahead of the data, high byte first, so the body must be complete, its
// end-of-track event included, before it is passed in.
void AppendChunk(std::vector<uint8>& file, const std::vector<uint8>& body)
{
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const uint32 length = uint32(body.size());
    file.insert(file.end(),
                {uint8(length >> 24), uint8(length >> 16), uint8(length >> 8), uint8(length)});
    file.insert(file.end(), body.begin(), body.end());
}

std::vector<uint8> MakeFile(size_t targetSize)
{
    constexpr int32 kTracks = 16;
    // Six bytes of header data: format 1, 17 tracks with the conductor, and 0x01E0, which is 480
    // ticks a quarter note.
    std::vector<uint8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, kTracks + 1, 0x01, 0xE0};
    std::vector<uint8> conductor;
    for (uint32 bar = 0; bar < 64; bar++) {
        // Deltas count from the event before: the first bar is at 0, each later one four quarters
        // of 480 ticks on.
        AppendQuantity(conductor, bar == 0 ? 0 : 1920);
        const uint32 micros = 500000 + bar * 1000;
        conductor.insert(conductor.end(),
                         {0xFF, 0x51, 3, uint8(micros >> 16), uint8(micros >> 8), uint8(micros)});
        // The leading 0 delta puts the meter on the tempo's tick. The denominator is a power of
        // two, so 2 means quarters and the meters alternate between 3/4 and 4/4.
        conductor.insert(conductor.end(), {0x00, 0xFF, 0x58, 4, uint8(3 + bar % 2), 2, 24, 8});
    }
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x2F, 0x00});
    AppendChunk(file, conductor);

    // The bytes already written come off the target: for 1 << 20 they are 1049, which leaves 65470
    // for each track.
    const size_t perTrack = (targetSize - file.size()) / kTracks;
    uint32 seed = 12345;
    // A linear congruential generator that wraps at 32 bits. The upper half is returned because
    // the low bits repeat after short periods. The seed runs on from track to track, so the tracks
    // differ.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int32 track = 0; track < kTracks; track++) {
        std::vector<uint8> body = {0x00, 0xFF, 0x03, 5, 'T', 'r', 'a', 'c', 'k'};
        const uint8 channel = uint8(track);
        // No status byte is 0, so the track's first event writes its status. After that one is
        // written only when it changes.
        uint8 running = 0;
        auto event = [&](uint32 delta, uint8 status, uint8 data1, uint8 data2, bool two) {
            AppendQuantity(body, delta);
            if (status != running)
                body.push_back(status);
            running = status;
            body.push_back(data1);
            if (two)
                body.push_back(data2);
        };
        event(0, uint8(0xC0 | channel), uint8(track * 5), 0, false);
        // One pass adds at most 17 bytes, so a body ends no more than 4 bytes, the end-of-track
        // event, above its share.
        while (body.size() + 16 < perTrack) {
            const uint8 note = uint8(36 + next() % 60);
            event(next() % 240, uint8(0x90 | channel), note, uint8(40 + next() % 80), true);
            // Velocity 0 ends the note under the same 0x90 status, so no status byte is needed
            // here. A controller or bend below makes the next note-on write its status again.
            event(60 + next() % 400, uint8(0x90 | channel), note, 0, true);
            if (next() % 4 == 0)
                event(next() % 30, uint8(0xB0 | channel), uint8(next() % 2 ? 7 : 11),
                      uint8(next() % 128), true);
            if (next() % 8 == 0)
                event(next() % 30, uint8(0xE0 | channel), uint8(next() % 128), uint8(next() % 128),
                      true);
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        AppendChunk(file, body);
    }
    return file;
}

const std::vector<uint8>& TestFile()
{
    // Built on the first call and then shared, so all the readers get the same bytes. The
    // benchmarks call this before their loops, which keeps the building out of the timing.
    static const std::vector<uint8> sFile = MakeFile(1 << 20);
    return sFile;
}

class CountingHandler : public SmfReadHandler {
public:
    int64 notes = 0;
    int64 others = 0;
    // The comparison adds 1 for a sounding note and 0 for a note-off written with velocity 0.
    void NoteOn(int64, int32, int32, int32 velocity) override { notes += velocity > 0; }
    void Controller(int64, int32, int32, int32) override { others++; }
    void PitchBend(int64, int32, int32, int32) override { others++; }
};

void ReadSmfEvents(benchmark::State& state)
{
    const std::vector<uint8>& file = TestFile();
    for (auto _ : state) {
        CountingHandler handler;
        if (ReadSmf(file.data(), file.size(), handler) != kOK)
            state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(handler.notes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void ReadSmfSequence(benchmark::State& state)
{
    const std::vector<uint8>& file = TestFile();
    for (auto _ : state) {
        // Made afresh in each pass, so filling and freeing the lists are both timed, as they are
        // for libsmf.
        SmfSequence sequence;
        if (ReadSmfSequence(file.data(), file.size(), sequence) != kOK)
            state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(sequence.tracks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void ImportContextLoad(benchmark::State& state)
{
    const std::vector<uint8>& file = TestFile();
    for (auto _ : state) {
        MidiImportContext context;
        PString error;
        PString notes;
        if (context.LoadFromMemory(file.data(), file.size(), error, notes) != kOK)
            state.SkipWithError("the file was refused");
        benchmark::DoNotOptimize(context.CountTracks());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void LibsmfLoad(benchmark::State& state)
{
    const std::vector<uint8>& file = TestFile();
    for (auto _ : state) {
        smf_t* smf = smf_load_from_memory(file.data(), int(file.size()));
        // A null result must leave the loop here, before the track count is read through it.
        if (smf == nullptr) {
            state.SkipWithError("libsmf refused the file");
            break;
        }
        benchmark::DoNotOptimize(smf->number_of_tracks);
        smf_delete(smf);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

} // namespace

BENCHMARK(ReadSmfEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSmfSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(ImportContextLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(LibsmfLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
