// Writing a song as a Standard MIDI File: the header, the conductor track and the framing of
// the track chunks, through the file kit (platform/smf). The track chunks themselves are
// Song::WriteMidiTrack's (SongMidiExport.cpp).
//
// The conductor track, in file ticks of 96 per quarter note:
//   00 FF 03 <len> name
//   00 FF 58 04 nn dd 18 08        the opening meter; dd is the power of two of the
//                                  denominator, 2 (a quarter) for anything but 1..16
//   00 FF 51 03 tt tt tt           60000000 / tempo to the nearest microsecond, highest
//                                  byte first
//   (where the segments in force at the start have a meter or tempo of their own, these
//   two carry it, and no change follows at tick 0)
//   the changes of the song's chord segments in tick order, each a meta event: 0x51 where
//   the tempo in force changes, 0x58 where the meter does, and, with the preference
//   "xprtchordsasmarker" on, a 0x06 marker with the chord symbol of every segment
//   00 FF 2F 00                    at the end of the export range, as every chunk's
//
// What is delicate: tempos. A tempo below 1 would divide by zero (the host reports 0 before
// its first block), and one below 4 beats per minute needs more than the 24 bits a tempo
// event holds; the first stands as 120 and the second is held at the largest value.
#include "song/MidiFileExport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "framework/PString.h"
#include "framework/Status.h"
#include "framework/TList.h"
#include "music/BasicChord.h"
#include "music/MusicPreferences.h"
#include "platform/os/Files.h"
#include "platform/os/ReplacingFile.h"
#include "platform/smf/SmfWriter.h"
#include "song/Song.h"
#include "song/SongFragment.h"

namespace {

constexpr uint8 kMetaMarker = 0x06;
constexpr uint8 kMetaTempo = 0x51;
constexpr uint8 kMetaTimeSignature = 0x58;
constexpr int32 kMaxMarkerLength = 127;
constexpr uint32 kMaxTempoMicroseconds = 0xFFFFFF;

std::atomic<MidiExportRenderer> sRenderer{nullptr};

// One collected meta event of the conductor track.
struct qv_meta_event {
    int32 tick = 0; // file ticks
    int32 type = 0;
    int32 length = 0;
    uint8 data[128] = {};
};

// What the kit's callbacks share during one export.
struct ExportState {
    Song* song = nullptr;
    int32 trackCount = 0;
    float tempo = 120.0f;
    const char* songName = "";
    int32 numerator = 4;
    int32 denominator = 4;
    const uint8* selected = nullptr;
    // The kit asks for chunks 0..n-1; these are the song's track indices (+1) behind them.
    std::vector<int32> chunkTracks;
    // Where the bytes go: a file, or memory.
    int32 file = os::kNoFile;
    std::vector<uint8>* memory = nullptr;
};

ExportState MakeExportState(Song* song, int32 trackCount, float tempo, const char* songName,
                            int32 numerator, int32 denominator, const uint8* selected)
{
    ExportState state;
    state.song = song;
    state.trackCount = trackCount;
    state.tempo = tempo;
    state.songName = songName;
    state.numerator = numerator;
    state.denominator = denominator;
    state.selected = selected;
    return state;
}

uint8 DenominatorCode(int32 denominator)
{
    switch (denominator) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 8:
        return 3;
    case 16:
        return 4;
    default:
        return 2; // 4, and every value a meter cannot have
    }
}

bool IsExportDenominator(int32 denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

void SetTempoBytes(uint8* out, uint32 microseconds)
{
    if (microseconds > kMaxTempoMicroseconds)
        microseconds = kMaxTempoMicroseconds;
    out[0] = uint8(microseconds >> 16);
    out[1] = uint8(microseconds >> 8);
    out[2] = uint8(microseconds);
}

// Rounded to the nearest microsecond: a tempo read from a file (60000000 / microseconds, in
// single precision) gives back the microseconds it was read from.
uint32 TempoMicroseconds(float tempo)
{
    const double micros = 60000000.0 / double(tempo); // never below 1 here
    return micros >= double(kMaxTempoMicroseconds) ? kMaxTempoMicroseconds
                                                   : uint32(std::lround(micros));
}

void SetSignatureBytes(uint8* out, int32 numerator, int32 denominator)
{
    out[0] = uint8(numerator);
    out[1] = DenominatorCode(denominator);
    out[2] = 0x18; // MIDI clocks per metronome click
    out[3] = 0x08; // thirty-seconds per quarter note
}

int32 ChordNotationAt(const SongFragment* fragment)
{
    for (const SongFragment* f = fragment; f != nullptr; f = f->parent) {
        if (f->chordNotation >= 0)
            return f->chordNotation;
    }
    return 0;
}

// The chord segments of the song that overlap the export range, in the tree's order.
void CollectExportSegments(Song& song, TList<SongFragment*>& segments)
{
    SongFragment* root = song.Root();
    if (root == nullptr)
        return;
    TList<SongFragment*> all;
    root->CollectByLevel(&all, kFragmentChordSegment);
    for (SongFragment* segment : all) {
        if (segment == nullptr)
            continue;
        if (int64(segment->start) + segment->length >= song.exportStart &&
            segment->start < song.exportEnd)
            segments.AddItem(segment);
    }
}

int32 SegmentTick(const Song& song, const SongFragment& segment)
{
    const int64 start = std::max<int64>(song.exportStart, segment.start);
    return int32(MidiExportTick(start, song.exportStart));
}

void CollectConductorEvents(const ExportState& state, std::vector<qv_meta_event>& events)
{
    Song& song = *state.song;
    TList<SongFragment*> segments;
    CollectExportSegments(song, segments);

    float currentTempo = state.tempo;
    int32 currentNumerator = state.numerator;
    int32 currentDenominator = state.denominator;
    for (SongFragment* segment : segments) {
        const int32 tick = SegmentTick(song, *segment);
        const float tempo = segment->GetTempo();
        if (tempo != currentTempo) {
            qv_meta_event& event = events.emplace_back();
            event.tick = tick;
            event.type = kMetaTempo;
            event.length = 3;
            SetTempoBytes(event.data, TempoMicroseconds(tempo));
            currentTempo = tempo;
        }
        int16 packed = 0;
        segment->GetTimeSignature(&packed);
        const int32 numerator = int8(packed & 0xFF);
        const int32 denominator = (packed >> 8) & 0xFF;
        const int32 compareNumerator = currentNumerator <= 0 ? 4 : currentNumerator;
        const int32 compareDenominator =
            IsExportDenominator(currentDenominator) ? currentDenominator : 4;
        if (numerator != compareNumerator || denominator != compareDenominator) {
            qv_meta_event& event = events.emplace_back();
            event.tick = tick;
            event.type = kMetaTimeSignature;
            event.length = 4;
            SetSignatureBytes(event.data, numerator, denominator);
            currentNumerator = numerator;
            currentDenominator = denominator;
        }
    }

    if (GetExportChordsAsMarkers() == 0)
        return;
    for (SongFragment* segment : segments) {
        BasicChord chord(*segment->GetChord()); // naming may refresh the chord's fit flags
        PString text;
        chord.BuildChordText(text, ChordNotationAt(segment), segment->GetScale(), true, false,
                             nullptr, false, nullptr);
        qv_meta_event& event = events.emplace_back();
        event.tick = SegmentTick(song, *segment);
        event.type = kMetaMarker;
        event.length = std::min(text.Length(), kMaxMarkerLength);
        std::memcpy(event.data, text.String(), size_t(event.length));
    }
}

// Takes the changes of `type` at tick 0 out of `events` (sorted by tick) into `data`: the
// last of them is the value in force when the file begins.
void TakeOpeningValue(std::vector<qv_meta_event>& events, int32 type, uint8* data, int32 length)
{
    for (auto event = events.begin(); event != events.end() && event->tick == 0;) {
        if (event->type != type) {
            ++event;
            continue;
        }
        std::memcpy(data, event->data, size_t(length));
        event = events.erase(event);
    }
}

int32 WriteConductorTrack(const ExportState& state, SmfTrackWriter& chunk)
{
    std::vector<qv_meta_event> events;
    events.reserve(128);
    CollectConductorEvents(state, events);
    // Same-tick records keep the order they were collected in: tempo, meter, then markers.
    std::stable_sort(
        events.begin(), events.end(),
        [](const qv_meta_event& a, const qv_meta_event& b) { return a.tick < b.tick; });
    // One tempo and one meter at tick 0: where the segments change the caller's values there,
    // the file opens with the segments' values instead of both, one after the other.
    uint8 signature[4];
    SetSignatureBytes(signature, state.numerator, state.denominator);
    TakeOpeningValue(events, kMetaTimeSignature, signature, 4);
    uint8 tempo[3];
    SetTempoBytes(tempo, TempoMicroseconds(state.tempo));
    TakeOpeningValue(events, kMetaTempo, tempo, 3);

    const Song& song = *state.song;
    chunk.SetEndTick(uint32(std::max<int64>(MidiExportTick(song.exportEnd, song.exportStart), 0)));
    if (chunk.TrackName(0, state.songName) != kOK ||
        chunk.MetaEvent(0, kMetaTimeSignature, signature, 4) != kOK ||
        chunk.MetaEvent(0, kMetaTempo, tempo, 3) != kOK)
        return kFailed;
    for (const qv_meta_event& event : events) {
        if (chunk.MetaEvent(uint32(event.tick), uint8(event.type), event.data, event.length) != kOK)
            return kFailed;
    }
    return kOK;
}

// The kit's track-writer hook: chunk 0 is the conductor track, every other one a song track.
int32 mywritetracklist(void* user, int32 index, SmfTrackWriter& chunk)
{
    auto& state = *static_cast<ExportState*>(user);
    if (index == 0)
        return WriteConductorTrack(state, chunk);
    return Song::WriteMidiTrack(state.chunkTracks[size_t(index)] - 1, state.song, chunk);
}

// The kit's byte hook: a run of the file's bytes, in order.
int32 MidiPutc(void* user, const void* bytes, int32 count)
{
    auto& state = *static_cast<ExportState*>(user);
    if (state.memory != nullptr) {
        const auto* first = static_cast<const uint8*>(bytes);
        state.memory->insert(state.memory->end(), first, first + count);
        return kOK;
    }
    return os::WriteFile(state.file, bytes, count) == count ? kOK : kFailed;
}

int32 WriteExport(ExportState& state)
{
    if (state.song == nullptr || state.trackCount < 0)
        return kFailed;
    if (!(state.tempo >= 1.0f) || !std::isfinite(state.tempo))
        state.tempo = 120.0f;
    if (state.songName == nullptr)
        state.songName = "";
    // The chunks follow from the selection itself, so the header's count always matches
    // them, whatever selectedCount says.
    state.chunkTracks.assign(1, 0);
    for (int32 i = 0; i < state.trackCount; i++) {
        if (state.selected == nullptr || state.selected[i] != 0)
            state.chunkTracks.push_back(i + 1);
    }
    SmfWriteCallbacks callbacks;
    callbacks.user = &state;
    callbacks.writeTrack = mywritetracklist;
    callbacks.writeBytes = MidiPutc;
    return WriteSmf(1, int32(state.chunkTracks.size()), kMidiExportDivision, callbacks);
}

} // namespace

void SetMidiExportRenderer(MidiExportRenderer renderer)
{
    sRenderer.store(renderer);
}

MidiExportRenderer GetMidiExportRenderer()
{
    return sRenderer.load();
}

int32 WriteMidiFile(const char* path, int32 trackCount, float tempo, Song* song,
                    const char* songName, int32 numerator, int32 denominator, int32 selectedCount,
                    const uint8* selected)
{
    if (path == nullptr || song == nullptr)
        return kFailed;
    ExportState state =
        MakeExportState(song, trackCount, tempo, songName, numerator, denominator, selected);
    // Whole or not at all: a cut-off file must not pass for an export (a drag-out hands it
    // to the host), and a failed export leaves what was at `path` as it was.
    os::ReplacingFile file;
    if (file.Open(path) != 0)
        return kFailed;
    state.file = file.Descriptor();
    if (WriteExport(state) != kOK)
        return kFailed; // the file abandons its temporary copy
    state.file = os::kNoFile;
    return file.Commit() == 0 ? kOK : kFailed;
}

int32 WriteMidiFileToMemory(std::vector<uint8>& out, int32 trackCount, float tempo, Song* song,
                            const char* songName, int32 numerator, int32 denominator,
                            int32 selectedCount, const uint8* selected)
{
    out.clear();
    ExportState state =
        MakeExportState(song, trackCount, tempo, songName, numerator, denominator, selected);
    state.memory = &out;
    if (WriteExport(state) != kOK) {
        out.clear();
        return kFailed;
    }
    return kOK;
}
