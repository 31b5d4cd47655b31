// SoundFontPlayer.h — what the instruments need of the plug-in core's SoundFont preview
// player and of its preview output, and the hooks through which the plug-in core supplies
// them. The databases sit below the plug-in core, so the core registers its player factory
// at start-up; until it does, a silent stand-in answers every call.
#pragma once

#include "framework/Types.h"

class SoundFontPlayer {
public:
    static constexpr int32 kPlayerChannels = 64;

    virtual ~SoundFontPlayer() = default;

    // The id of the SoundFont at `path`. A path already loaded gets one more reference and its
    // id; a new one is loaded with one reference. -1 for null or a file that cannot be loaded.
    virtual int32 LoadSoundFont(const char* path) = 0;
    // Drops one reference; the last one unloads the SoundFont. An unknown id does nothing.
    virtual void UnloadSoundFont(int32 id) = 0;
    // Selects that bank and program of the SoundFont on a player channel (0-63). An unknown
    // id, a channel out of range or a missing preset changes nothing.
    virtual void SelectProgram(int32 id, int32 program, int32 bank, int32 channel) = 0;

    // The process-wide player, made by the registered factory on the first call after it was
    // registered; the silent stand-in (never kept) while none is. Any thread; never null.
    static SoundFontPlayer* Get();
    // Whether the process-wide player has been made.
    static bool Exists();
};

// Makes the player; the accessor owns the result for the rest of the process.
using SoundFontPlayerFactory = SoundFontPlayer* (*)();
// Registers the factory. A player already made stays: ids handed out refer to it.
void SetSoundFontPlayerFactory(SoundFontPlayerFactory factory);
// Tests: deletes the player made so far, so that the next Get makes one again through the
// registered factory. Nothing may still hold an id it handed out, and no thread may use it.
void ResetSoundFontPlayer();

// The process-wide preview output is the plug-in core's; an instrument assigned to a preview
// only asks that it exists. The core registers the function that creates it when missing.
using PreviewOutputCreator = void (*)();
void SetPreviewOutputCreator(PreviewOutputCreator creator);
void EnsurePreviewOutput(); // calls the registered creator; nothing while none is
