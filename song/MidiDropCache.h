// MidiDropCache.h — the import context of the MIDI file dropped last and the two songs made
// from it, kept so that several drop targets and repeated drops of one file share a single
// read and conversion.
//
// One cache serves the process (Shared, made at its first use). It holds one reference to
// the context of the last file that loaded, and owns the songs of variants 0 and 1 (each
// made at its first request); a file that fails to load is not kept, so asking for it again
// reads it again (and fails again, unless it was mended meanwhile). A file is known by its
// path, size and modification time: one saved again under the same path is read again.
// Only regular files are read: a folder, device, pipe or socket dropped on a window is
// refused at once (opening a pipe would wait for a writer).
//
// Threads: drops arrive on window threads; a mutex keeps two of them from loading into the
// cache at once. The context and songs handed out are borrowed: they stay valid until a
// different file (or the same one changed) is asked for, so a caller uses them on its own
// thread before the next drop, or inside UseSong, which holds the cache meanwhile.
#pragma once

#include <functional>
#include <mutex>

#include "framework/PString.h"
#include "framework/Types.h"

class MidiImportContext;
class Song;

class MidiDropCache {
public:
    static MidiDropCache& Shared();

    MidiDropCache() = default;
    ~MidiDropCache(); // releases the context
    MidiDropCache(const MidiDropCache&) = delete;
    MidiDropCache& operator=(const MidiDropCache&) = delete;

    // The loaded context of `path`: the cached one when `path` is null, or names the same
    // file (byte for byte) with the size and modification time it had when it was read;
    // else a new context named "MIDI Drop Context" that replaces it once it loaded. Null
    // when the path is no regular file or the file cannot be loaded (`error`, when given,
    // says why); the cache then holds nothing.
    MidiImportContext* GetContext(const char* path, PString* error = nullptr);
    // The song of `variant` (0 or 1) made from the context GetContext gives for `path`,
    // converted at the first request. Null when the file cannot be loaded or the variant is
    // neither.
    Song* GetSong(const char* path, int32 variant, PString* error = nullptr);
    // Calls `use` with what GetSong gives (null included) while the cache is locked, so that
    // no drop on another window's thread replaces the song before `use` is done with it.
    // `use` must not call the cache.
    void UseSong(const char* path, int32 variant, const std::function<void(Song*)>& use,
                 PString* error = nullptr);
    void Clear();

private:
    MidiImportContext* GetContextLocked(const char* path, PString* error);
    Song* GetSongLocked(const char* path, int32 variant, PString* error);
    void ClearLocked();

    std::mutex fLock;
    MidiImportContext* fContext = nullptr; // one reference
    int64 fSize = 0;                       // of fContext's file when it was read
    int64 fModifiedTime = 0;
    Song* fSongs[2] = {nullptr, nullptr}; // owned; made from fContext
};
