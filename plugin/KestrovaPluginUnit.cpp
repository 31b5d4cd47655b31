// The plug-in unit as far as this build needs it: until an editor exists it is only a
// store. A state given before the first window open is cached whole (position reset, the
// bytes copied), so a later chunk replaces an earlier one and the instance saved before its
// window ever opened writes back exactly what it was last given.
#include "plugin/KestrovaPluginUnit.h"

#include <cstring>

#include "plugin/playback/RTSongRendererHandler.h"

KestrovaPluginUnit::KestrovaPluginUnit(PApplication* application)
    : fApplication(application), fHolder(std::make_unique<RTSongRendererHandler>())
{
}

KestrovaPluginUnit::~KestrovaPluginUnit() = default;

void KestrovaPluginUnit::AddReference()
{
    fReferences.fetch_add(1, std::memory_order_relaxed);
}

void KestrovaPluginUnit::ReleaseReference()
{
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int32 KestrovaPluginUnit::SaveState(PBuffer& buffer)
{
    buffer.SetPosition(0);
    if (fStateCached && fCachedState.Position() > 0)
        buffer.AddData(fCachedState.Data(), fCachedState.Position());
    return 0;
}

int32 KestrovaPluginUnit::LoadState(PBuffer& buffer)
{
    // The bytes the caller hands over are the buffer's whole valid content, from 0 to its
    // size when it is being read.
    PBuffer copy;
    if (buffer.Size() > 0)
        copy.AddData(buffer.Data(), buffer.Size());
    fCachedState = std::move(copy);
    fStateCached = true;
    return 0;
}

void KestrovaPluginUnit::Teardown()
{
    fTornDown.store(true, std::memory_order_release);
}
