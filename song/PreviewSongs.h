// PreviewSongs.h — a phrase instance wrapped into a small song of one track, for playback
// and export of the phrase being edited.
//
// CreatePhrasePreviewSong places a copy of the instance on the song's only chord segment
// (the root) with the given chord and scale: the document context exports it when the
// phrase is dragged out as a MIDI file. CreateInstancePreviewSong places the instance
// itself on a song of one part, line and chord segment: the host-synchronised renderer
// plays it. Both return a new song the caller owns; a tempo below 1 gives 120 BPM. With
// CreateInstancePreviewSong the song's track owns the instance from then on.
//
// Threads: the editing thread.
#pragma once

#include "framework/Types.h"

class BasicChord;
class InstrumentDef;
class PhraseInstance;
class Scale;
class Song;

Song* CreatePhrasePreviewSong(PhraseInstance& instance, float tempo, const BasicChord* chord,
                              const Scale* scale, InstrumentDef* instrument);
Song* CreateInstancePreviewSong(PhraseInstance& instance, float tempo, const Scale* scale,
                                InstrumentDef* instrument);
