// SongChords.h — chords laid over a test song: one major triad a bar, the song's structure
// brought up to date, as the track rendering tests of several folders need.
#pragma once

#include <initializer_list>

#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "song/Song.h"

namespace songtest {

// A major triad on each root in turn, one per bar of 1024 ticks from tick 0.
inline void LayMajorTriads(Song& song, std::initializer_list<int16> roots)
{
    TObjectList<BasicChord*> chords;
    for (int16 root : roots) {
        auto* chord = new BasicChord();
        const int16 triad[3] = {0, 4, 7};
        chord->InitFromNotes("Major", 3, triad, false);
        chord->SetRootNote(root);
        chord->fLength = 1024;
        chords.AddItem(chord);
    }
    song.InsertChords(0, chords);
    song.StructureChanged();
    song.UpdateStructure();
}

} // namespace songtest
