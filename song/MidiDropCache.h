// MidiDropCache.h — the import context of the MIDI file dropped last, kept so that several
// drop targets and repeated drops of one file share a single read.
//
// One cache serves the process (Shared, made at its first use). It holds one reference to
// the context of the last file that loaded; a file that fails to load is not kept, so asking
// for it again reads it again (and fails again, unless it was mended meanwhile).
//
// Threads: drops arrive on window threads; a mutex keeps two of them from loading into the
// cache at once. The context handed out is borrowed: it stays valid until a different file
// is asked for, so a caller uses it on its own thread before the next drop.
#pragma once

#include <mutex>

#include "framework/PString.h"

class MidiImportContext;

class MidiDropCache {
public:
    static MidiDropCache& Shared();

    MidiDropCache() = default;
    ~MidiDropCache(); // releases the context
    MidiDropCache(const MidiDropCache&) = delete;
    MidiDropCache& operator=(const MidiDropCache&) = delete;

    // The loaded context of `path`: the cached one when its path is the same (byte for
    // byte) or `path` is null, else a new context named "MIDI Drop Context" that replaces
    // it once it loaded. Null when the file cannot be loaded (`error`, when given, says
    // why); the cache then holds nothing.
    MidiImportContext* GetContext(const char* path, PString* error = nullptr);
    void Clear();

private:
    std::mutex fLock;
    MidiImportContext* fContext = nullptr; // one reference
};
