// The drop cache: one loaded import context at a time, and the songs made from it. A context
// is cached only after its file loaded, so a failed read never leaves records behind for a
// later request to turn into a song as though the file had been read. The songs go with
// their context: a different file replaces all three, and so does the same path once its
// size or modification time differs from what they were when it was read. The file is
// looked at before it is read, so the cache keeps the values of the bytes it read or older
// ones: a file that changes while it is read is read again at the next request.
#include "song/MidiDropCache.h"

#include <cstring>

#include "framework/Status.h"
#include "platform/os/Files.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"

MidiDropCache& MidiDropCache::Shared()
{
    static MidiDropCache sCache; // made by the first drop that needs it
    return sCache;
}

MidiDropCache::~MidiDropCache()
{
    Clear();
}

void MidiDropCache::Clear()
{
    std::lock_guard<std::mutex> lock(fLock);
    ClearLocked();
}

void MidiDropCache::ClearLocked()
{
    for (Song*& song : fSongs) {
        delete song;
        song = nullptr;
    }
    if (fContext != nullptr)
        fContext->Release();
    fContext = nullptr;
}

MidiImportContext* MidiDropCache::GetContext(const char* path, PString* error)
{
    std::lock_guard<std::mutex> lock(fLock);
    return GetContextLocked(path, error);
}

Song* MidiDropCache::GetSong(const char* path, int32 variant, PString* error)
{
    std::lock_guard<std::mutex> lock(fLock);
    return GetSongLocked(path, variant, error);
}

void MidiDropCache::UseSong(const char* path, int32 variant, const std::function<void(Song*)>& use,
                            PString* error)
{
    std::lock_guard<std::mutex> lock(fLock);
    use(GetSongLocked(path, variant, error));
}

Song* MidiDropCache::GetSongLocked(const char* path, int32 variant, PString* error)
{
    if (variant != 0 && variant != 1)
        return nullptr;
    MidiImportContext* context = GetContextLocked(path, error);
    if (context == nullptr)
        return nullptr;
    if (fSongs[variant] == nullptr)
        fSongs[variant] = context->ConvertToSong(variant);
    return fSongs[variant];
}

MidiImportContext* MidiDropCache::GetContextLocked(const char* path, PString* error)
{
    os::PathInfo file;
    const bool regular = path != nullptr && os::StatPath(path, &file) && file.isRegularFile;
    if (fContext != nullptr &&
        (path == nullptr || (regular && std::strcmp(fContext->Path().String(), path) == 0 &&
                             file.size == fSize && file.modifiedTime == fModifiedTime))) {
        if (error != nullptr)
            error->SetTo("");
        return fContext;
    }
    ClearLocked();
    if (!regular) {
        if (error != nullptr)
            error->SetTo("The requested MIDI file could not be opened.\n");
        return nullptr;
    }

    auto* context = new MidiImportContext(nullptr, "MIDI Drop Context");
    PString loadError;
    PString notes;
    if (context->LoadFile(path, loadError, notes) != kOK) {
        if (error != nullptr)
            error->SetTo(loadError.String());
        context->Release();
        return nullptr;
    }
    if (error != nullptr)
        error->SetTo("");
    fContext = context;
    fSize = file.size;
    fModifiedTime = file.modifiedTime;
    return fContext;
}
