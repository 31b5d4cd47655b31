// PlaybackServices.h — what the playback side registers with the layers below it at start-up.
#pragma once

// Makes FluidSynth the SoundFont player behind the instruments, gives the databases the
// creator of the preview output, and makes the process's MIDI-input handler, so that no audio
// thread ever has to. Host UI thread, from the plug-in's construction; later calls do nothing.
void RegisterPlaybackServices();
