// Feeds arbitrary text to the chord text parser over a small registered vocabulary. Whatever
// the text, the result is a set chord with no more notes than a chord holds, a note-name
// chord's root and bass are pitch classes, and its symbol parses again.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "music/BasicChord.h"
#include "music/ChordNames.h"
#include "music/MusicLookup.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

std::vector<BasicChord>& Vocabulary()
{
    static std::vector<BasicChord> chords = [] {
        struct Type {
            const char* name;
            const char* shortName;
            std::vector<int16> notes;
        };
        const Type types[] = {
            {"Major", ",M,Maj", {0, 4, 7}},
            {"Minor", "m, min,-", {0, 3, 7}},
            {"Dominant 7th", "7,dom", {0, 4, 7, 10}},
            {"Major 7th", "maj7,M7", {0, 4, 7, 11}},
            {"5th", "5", {0, 7}},
            {"Sus 4", "sus4,sus", {0, 5, 7}},
            {"Major 6/9", "69,6/9", {0, 4, 7, 9, 14}},
            {"Dominant 7th b9", "7b9", {0, 4, 7, 10, 13}},
            {"Empty", "", {}},
        };
        std::vector<BasicChord> list(sizeof(types) / sizeof(types[0]));
        for (size_t i = 0; i < list.size(); i++) {
            list[i].InitFromNotes(types[i].name, int32(types[i].notes.size()),
                                  types[i].notes.data(), false);
            list[i].fShortName = types[i].shortName;
        }
        return list;
    }();
    return chords;
}

void Register()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    MusicLookup lookup;
    lookup.CountChords = [] { return int32(Vocabulary().size()); };
    lookup.ChordAt = [](int32 index) -> const BasicChord* {
        return index >= 0 && index < int32(Vocabulary().size()) ? &Vocabulary()[size_t(index)]
                                                                : nullptr;
    };
    lookup.ParseChordName = [](BasicChord& chord, const char* text) { chord.ParseName(text); };
    SetMusicLookup(lookup);
}

void CheckChord(const BasicChord& chord)
{
    Check(chord.IsSet());
    Check(chord.fNoteCount > 0 && chord.fNoteCount <= BasicChord::kMaxNotes);
    if (!chord.fIsScaleDegree) {
        Check(chord.fRoot >= 0 && chord.fRoot < 12);
        Check(chord.fBass >= -1 && chord.fBass < 12);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    Register();
    const std::string text(reinterpret_cast<const char*>(data), size);
    BasicChord chord;
    chord.ParseName(text.c_str());
    CheckChord(chord);

    PString symbol;
    chord.BuildChordText(symbol, kChordStyleRomanKeepPlain, nullptr, true, true, nullptr, false,
                         nullptr);
    BasicChord again;
    again.ParseName(symbol.String());
    CheckChord(again);

    // Parsing into a chord that already holds something.
    chord.ParseName(text.c_str());
    CheckChord(chord);
    return 0;
}
