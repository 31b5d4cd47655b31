// MidiFileExport.h — a song written as a Standard MIDI File: format 1 at 96 ticks per
// quarter note, a conductor track (name, meter, tempo and the song's tempo, meter and chord
// changes), then one chunk per written track with that track's rendered channel events.
//
// The caller (the song's export) chooses the tracks, tempo and meter (Song::PrepareExport),
// sets the song's export range, and holds the song's lock around the call. The chunks of the
// tracks are Song::WriteMidiTrack's (SongMidiExport.cpp).
//
// Threads: whichever thread holds the song's lock. Nothing here is process-wide but the
// renderer registered below, so two songs may be written on two threads at once.
#pragma once

#include <vector>

#include "framework/Types.h"

class Song;
class Track;
class TrackEventList;

constexpr int32 kMidiExportDivision = 96; // file ticks per quarter note (the song has 256)

// The largest file tick an export writes: every delta of a file fits in 28 bits, so a tick
// from 0 to this one is always reachable. It lies past 700 million song ticks.
constexpr int64 kMidiExportMaxTick = 0x0FFFFFFF;

// The file tick of song tick `tick` in an export starting at `start`: 3/8 of the distance,
// rounded to the nearest tick (halves upward), held at kMidiExportMaxTick. An import places a
// file's times so that this gives the export tick nearest to them (MidiRecordReader.h).
constexpr int64 MidiExportTick(int64 tick, int64 start)
{
    const int64 file = ((tick - start) * 3 + 4) >> 3;
    return file > kMidiExportMaxTick ? kMidiExportMaxTick : file;
}

// The controllers a file's import turns into lanes, so that an export never sends one of them
// twice with one value (the import would take the repeat for no change): every controller the
// controller table takes over (no fine half, parameter number, undefined or channel-mode
// number), but for bank select and the Data Entry and its steps (6, 96, 97), which set the
// parameter that the numbers left out would have chosen.
bool IsMidiLaneController(int32 controller);

// Writes the file at `path` (UTF-8). `trackCount` is the song's track count; `selected`,
// when given, holds one byte per track (non-zero: written) and `selectedCount` the number
// of non-zero ones; null writes every track. `tempo` is in beats per minute, written as the
// nearest whole number of microseconds per quarter note; one below 1 (or not a number)
// stands as 120. kOK; kFailed when the file cannot be opened (nothing is written) or a write
// fails (the partial file is removed).
int32 WriteMidiFile(const char* path, int32 trackCount, float tempo, Song* song,
                    const char* songName, int32 numerator, int32 denominator, int32 selectedCount,
                    const uint8* selected);
// The same file into `out` (replaced). kOK, or kFailed with `out` empty.
int32 WriteMidiFileToMemory(std::vector<uint8>& out, int32 trackCount, float tempo, Song* song,
                            const char* songName, int32 numerator, int32 denominator,
                            int32 selectedCount, const uint8* selected);

// How the export renders a track before writing it: into `out`, the export's own list
// (never one playback reads). Without a registered renderer (tests register one) it is
// Song::RenderTrackForExport: the track rendered again, over [0, 0x7FFFFF) when the song's
// exportRenderMode is 0 and every event otherwise; should the song's lock be refused, the
// notes and lanes the instances hold as they stand (RenderInstancesForExport). Called with
// the song's lock held.
using MidiExportRenderer = void (*)(Song& song, Track& track, TrackEventList& out);
void SetMidiExportRenderer(MidiExportRenderer renderer);
MidiExportRenderer GetMidiExportRenderer();
// The fallback, for renderers that end with it.
void RenderInstancesForExport(Song& song, Track& track, TrackEventList& out);
