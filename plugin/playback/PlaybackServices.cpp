// The start-up registrations of the playback side. The hooks live in the databases (which sit
// below the plug-in core); registering them here, explicitly, keeps the link graph acyclic and
// leaves nothing to static initialisation.
#include "plugin/playback/PlaybackServices.h"

#include "database/SoundFontPlayer.h"
#include "plugin/playback/FluidSynthPlayer.h"
#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"

void RegisterPlaybackServices()
{
    RegisterFluidSynthPlayer();
    SetPreviewOutputCreator(RTMidiOutput::EnsureCurrent);
    RTMidiEventHandler::Get();
}

void ShutdownPlaybackServices()
{
    RTMidiEventHandler::Destroy();
    RTMidiOutput::DestroyStandIn();
}
