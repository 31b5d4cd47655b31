// PlaybackServices.h — what the playback side registers with the layers below it at start-up.
#pragma once

// Makes FluidSynth the SoundFont player behind the instruments, gives the databases the
// creator of the preview output, and makes the process's MIDI-input handler, so that no audio
// thread ever has to. Host UI thread, from the plug-in's construction; later calls do nothing.
void RegisterPlaybackServices();

// Undoes what must not outlive the module's code: stops the MIDI-input worker and deletes the
// MIDI-input handler and the stand-in preview output (the next use makes new ones). The
// SoundFont player stays: instruments still release their references into it. Host UI thread, when
// the module is left for the last time and no plug-in object exists any more.
void ShutdownPlaybackServices();
