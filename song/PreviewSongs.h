// PreviewSongs.h — a phrase instance wrapped into a small song of one track, for playback
// and export of the phrase being edited.
//
// CreatePhrasePreviewSong places a copy of the instance on the song's only chord segment
// (the root) with the given chord and scale: the document context exports it when the
// phrase is dragged out as a MIDI file. CreateInstancePreviewSong places the instance
// itself on a song of one part, line and chord segment: the host-synchronised renderer
// plays it. Both return a new song the caller owns (null when none could be made); a tempo
// below 1 gives 120 BPM.
//
// CreateInstancePreviewSong takes the instance over whatever happens: placed, it is the
// song's track's, which lets go at once of what it cannot keep (a connector such as a
// "Phrase Morpher" with no phrase before it); else it is deleted. A caller that goes on
// using it looks for it in the song's track first.
//
// Threads: the editing thread.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "music/Signature.h"

class BasicChord;
class InstrumentDef;
class PhraseInstance;
class Scale;
class Song;

// `signature` is the song's meter (the phrase's, which its export writes); one that is no
// meter gives 4/4.
Song* CreatePhrasePreviewSong(PhraseInstance& instance, float tempo, const BasicChord* chord,
                              const Scale* scale, InstrumentDef* instrument,
                              Signature signature = Signature(4, 4));
Song* CreateInstancePreviewSong(std::unique_ptr<PhraseInstance> instance, float tempo,
                                const Scale* scale, InstrumentDef* instrument);
