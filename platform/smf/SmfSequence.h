// SmfSequence.h — a whole Standard MIDI File held as plain event lists: what a caller reads
// when it wants every event of a file at once (the fuzzer's and the tests' round trips, a
// tool that copies a file), and writes back through SmfWriter.
//
// Events keep the file's order within each track. Meta and system-exclusive bytes live in
// one shared byte store, so reading a file makes a few large allocations, not one per event.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"

struct SmfSequenceEvent {
    enum Kind : uint8 { kChannel = 0, kSysEx = 1, kMeta = 2 };

    int64 time = 0; // file ticks from the start of the track
    uint8 kind = kChannel;
    uint8 status = 0; // channel: the status byte; sysex: F0 or F7; meta: the type
    uint8 data1 = 0;  // channel messages only
    uint8 data2 = 0;
    uint32 offset = 0; // sysex and meta: where their bytes start in the byte store
    uint32 length = 0; // ... and how many there are

    friend bool operator==(const SmfSequenceEvent&, const SmfSequenceEvent&) = default;
};

struct SmfSequenceTrack {
    std::vector<SmfSequenceEvent> events;
    int64 endTime = 0; // the end-of-track event's time

    friend bool operator==(const SmfSequenceTrack&, const SmfSequenceTrack&) = default;
};

struct SmfSequence {
    int32 format = 1;
    int32 division = 96;
    std::vector<SmfSequenceTrack> tracks;
    std::vector<uint8> bytes; // the meta and system-exclusive data of every track

    friend bool operator==(const SmfSequence&, const SmfSequence&) = default;
};

// Reads a file. kOK, or kFailed with the reader's report in `error` (when given) and
// `sequence` untouched.
int32 ReadSmfSequence(const void* bytes, size_t size, SmfSequence& sequence,
                      std::string* error = nullptr);

// Writes the sequence as a file into `out` (replaced). kOK, or kFailed with `out` empty when
// the file cannot hold it: a bad format or division, no track, a time beyond 32 bits or
// going back within a track, an event the writer refuses.
int32 WriteSmfSequence(const SmfSequence& sequence, std::vector<uint8>& out);
