// RealTimeLimits.h — every fixed capacity of the plug-in's host-facing and real-time paths,
// in one place. The audio thread never grows a container, so each of these is what the
// structure holds at most; what does not fit is dropped and the block goes on.
#pragma once

#include "framework/Types.h"

// The event buffer of a plug-in object: the block's incoming MIDI on the way in, its
// outgoing events on the way out. 2064 records of 32 bytes are 66,048 bytes.
constexpr int32 kEventBufferCapacity = 2064;

// Incoming events are queued only while fewer than this are queued, so at most this many
// wait for a block; one slot always stays free.
constexpr int32 kMaxQueuedInputEvents = kEventBufferCapacity - 1;

// Short messages waiting in the wrapper for the host: a full block's worth plus a full
// block deferred from the block before (an event at or past a block's end leaves with the
// next block).
constexpr int32 kMidiOutputQueueCapacity = 2 * kEventBufferCapacity;

// Outgoing system-exclusive messages and the bytes each may hold.
constexpr int32 kSysExQueueCapacity = 16;
constexpr int32 kSysExMaxBytes = 1024;

// The MIDI output buses and their channels; an event record's bus byte selects the bus.
constexpr int32 kMidiOutputBusCount = 16;
constexpr int32 kMidiChannelsPerBus = 16;

// State streams longer than this are refused unread (host UI thread, not real-time; here so
// that every limit is found in one file).
constexpr int32 kMaxStateBytes = 64 << 20;

// ---- Playback (plugin/playback) ----

// Events one plug-in object's scheduler holds at once: preview notes and their note-offs,
// channel silencing, the note-offs of a stopping renderer. A full table drops the newest event.
constexpr int32 kSchedulerSlots = 1024;

// Tag and channel pairs whose let-through notes a scheduler remembers, so that a later
// all-notes-off releases exactly those. One pair per previewed instrument and channel or per
// track of a song; 256 is sixteen buses of sixteen channels.
constexpr int32 kHeldNoteRecords = 256;

// Renderers one holder plays at once: the host-synchronised one and the previews of the
// editor's play buttons. A registration beyond this is refused.
constexpr int32 kMaxRenderers = 32;

// Tracks of one song a song renderer plays, each with its 128 counts of sounding notes (16 KB
// a renderer). The tracks past it are not played, and counted.
constexpr int32 kMaxSongRendererTracks = 128;

// Stretches of constant tempo and signature in the tempo map a song renderer plays by: the
// renderer retimes its own copy on the audio thread when the host's tempo or rate changes, in
// room made for this many (a song has one stretch per tempo or signature change). The
// stretches past it go on at the last one's tempo, and are counted.
constexpr int32 kMaxTempoStretches = 4096;

// Jobs the audio thread hands to a holder's helper thread (retired renderers, end-of-preview
// callbacks, creating the SoundFont player) between two of its passes. The helper takes them
// every few milliseconds; a full queue leaves the job for a later block.
constexpr int32 kPlaybackHelperQueueCapacity = 256;

// SoundFont events waiting in the process-wide timed queue. Nothing takes them out yet, so
// the queue keeps the newest ones: a full queue discards its oldest event.
constexpr int32 kSynthQueueCapacity = 1024;

// Incoming MIDI messages waiting for the MIDI-input worker, shared by every plug-in object.
// A full queue drops the message; the held-key table is kept all the same.
constexpr int32 kMidiInputQueueCapacity = 1024;
