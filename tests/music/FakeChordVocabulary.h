// A chord vocabulary for music tests that have no chord database: a list of chord types
// registered through the music lookup table for the life of the object.
#pragma once

#include <deque>
#include <initializer_list>
#include <vector>

#include "music/BasicChord.h"
#include "music/MusicLookup.h"

namespace musictest {

struct ChordType {
    const char* name;
    const char* shortName;
    std::vector<int16> notes;
};

class FakeChordVocabulary {
public:
    explicit FakeChordVocabulary(std::initializer_list<ChordType> types)
    {
        for (const ChordType& type : types) {
            BasicChord& chord = fChords.emplace_back();
            chord.InitFromNotes(type.name, int32(type.notes.size()), type.notes.data(), false);
            chord.fShortName = type.shortName;
        }
        sActive = this;
        MusicLookup lookup = GetMusicLookup();
        lookup.CountChords = [] { return int32(sActive->fChords.size()); };
        lookup.ChordAt = [](int32 index) -> const BasicChord* {
            if (index < 0 || index >= int32(sActive->fChords.size()))
                return nullptr;
            return &sActive->fChords[size_t(index)];
        };
        lookup.ParseChordName = [](BasicChord& chord, const char* text) { chord.ParseName(text); };
        SetMusicLookup(lookup);
    }
    ~FakeChordVocabulary()
    {
        sActive = nullptr;
        SetMusicLookup(MusicLookup());
    }
    FakeChordVocabulary(const FakeChordVocabulary&) = delete;
    FakeChordVocabulary& operator=(const FakeChordVocabulary&) = delete;

    const std::deque<BasicChord>& Chords() const { return fChords; }

private:
    static inline FakeChordVocabulary* sActive = nullptr;
    std::deque<BasicChord> fChords; // stable addresses
};

} // namespace musictest
