// The drop cache: one loaded import context at a time. A context is cached only after its
// file loaded, so a failed read never leaves records behind for a later request to turn into
// a song as though the file had been read.
#include "song/MidiDropCache.h"

#include <cstring>

#include "framework/Status.h"
#include "song/MidiImportContext.h"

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
    if (fContext != nullptr)
        fContext->Release();
    fContext = nullptr;
}

MidiImportContext* MidiDropCache::GetContext(const char* path, PString* error)
{
    std::lock_guard<std::mutex> lock(fLock);
    if (fContext != nullptr &&
        (path == nullptr || std::strcmp(fContext->Path().String(), path) == 0))
        return fContext;
    if (fContext != nullptr)
        fContext->Release();
    fContext = nullptr;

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
    return fContext;
}
