// Drum-map conversion: the drum-map text, the name scoring and the note remapping.
//
// Scoring splits both names into words, normalises them (lower case, common abbreviations
// spelt out, compound abbreviations split into two words) and rewards words the other name
// has: a drum's own word (snare, tom, cymbal) counts most, qualifiers (open, low, 808) a
// little, the word "drum" hardly; missing words cost in the same order.
#include "song/DrumMapConversion.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "database/InstrumentManager.h"
#include "phrase/InstanceTrack.h"
#include "phrase/PhraseInstance.h"

namespace {

// Keeps a phrase on the same drums across a change of drum map by going through their names.
// UpdateDrumMapText turns the pitches of the rendered notes into text and needs the old map to do
// it. ConvertForNewDrumMap parses that text back into records, gives each one the best-scoring
// entry of the new map, rewrites the instance and empties the text, so a second call with it
// changes nothing. Neither function reads this switch, the only changing state kept here between
// calls; testing it is left to callers.
std::atomic<bool> sConversionEnabled{false};

constexpr const char* kQualifierWords[] = {"open", "close", "closed", "mute",  "low",  "mid",
                                           "high", "short", "long",   "pedal", "room", "floor",
                                           "elec", "808",   "1",      "2",     "3",    "4"};
// A best score has to exceed this. Two names that are both just "drum" reach 1 + 1 = 2 and fail,
// while two made of the same single qualifier reach 3 + 3 = 6 and pass.
constexpr int32 kMatchThreshold = 3;
constexpr int32 kGeneratedNoteLimit = 188;

struct DrumConversion { // a "conv" record
    std::string name;
    int32 oldNote = 0;
    int32 newNote = 0;
    // While this is false, newNote is still its initial 0 and no target, so the lookup returns
    // null for the record and the note stays.
    bool matched = false;
};

bool IsQualifier(const std::string& word)
{
    for (const char* qualifier : kQualifierWords) {
        if (word == qualifier)
            return true;
    }
    return false;
}

// Leading, trailing and doubled separators yield no parts: "a;;b;" gives "a" and "b", and an empty
// text gives an empty list.
std::vector<std::string> SplitSkippingEmpty(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

std::vector<std::string> NormalisedWords(const char* name)
{
    std::vector<std::string> words = SplitSkippingEmpty(name != nullptr ? name : "", ' ');
    struct Replacement {
        const char* from;
        const char* to;
    };
    static const Replacement kWhole[] = {{"hi", "high"},   {"lo", "low"},  {"sd", "snare"},
                                         {"hh", "hi-hat"}, {"bd", "bass"}, {"electric", "elec"}};
    struct Split {
        const char* from;
        const char* first;
        const char* second;
    };
    static const Split kSplits[] = {{"bd1", "bass", "1"},      {"bd2", "bass", "2"},
                                    {"lo-mid", "low", "mid"},  {"low-mid", "low", "mid"},
                                    {"hi-mid", "high", "mid"}, {"chh", "closed", "hi-hat"},
                                    {"ohh", "open", "hi-hat"}};
    // The size is read again on every pass because a split appends its second word: "CHH" becomes
    // "closed", and the added "hi-hat" is visited later. No appended word is itself split, so the
    // loop ends.
    for (size_t i = 0; i < words.size(); i++) {
        std::string& word = words[i];
        for (char& c : word) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        for (const Replacement& r : kWhole) {
            if (word == r.from) {
                word = r.to;
                break;
            }
        }
        for (const Split& s : kSplits) {
            if (word == s.from) {
                // Assigned before the push_back, which may reallocate the vector and leave the
                // reference dangling; the break then keeps it from being used again.
                word = s.first;
                words.push_back(s.second); // normalised in its own turn
                break;
            }
        }
    }
    return words;
}

// Scores one direction only: words found just in `other` cost nothing here, and a repeated word
// counts each time it occurs.
int32 ScoreWords(const std::vector<std::string>& words, const std::vector<std::string>& other)
{
    int32 score = 0;
    for (const std::string& word : words) {
        bool present = false;
        for (const std::string& candidate : other)
            present = present || candidate == word;
        if (IsQualifier(word))
            score += present ? 3 : -2;
        else if (word == "drum")
            score += present ? 1 : -1;
        else
            score += present ? 10 : -5;
    }
    return score;
}

} // namespace

void SetDrumMapConversionEnabled(bool enabled)
{
    sConversionEnabled.store(enabled, std::memory_order_relaxed);
}

bool IsDrumMapConversionEnabled()
{
    return sConversionEnabled.load(std::memory_order_relaxed);
}

// Adding both directions makes extra words in either name cost. "SD 1" against "Snare 2" compares
// snare, 1 with snare, 2 and gets 10 - 2 = 8 each way, 16 in all. A null name counts as one
// without words.
int32 ScoreDrumNames(const char* oldName, const char* entryName)
{
    const std::vector<std::string> a = NormalisedWords(oldName);
    const std::vector<std::string> b = NormalisedWords(entryName);
    return ScoreWords(b, a) + ScoreWords(a, b);
}

PString UpdateDrumMapText(const PhraseInstance& instance, drummap* map)
{
    PString text;
    if (map == nullptr)
        return text;
    bool used[128] = {};
    for (const PhraseNoteEvent& event : instance.renderedNotes.events) {
        if (event.flags != kNoteFreeSlot && event.pitch >= 0 && event.pitch < 128)
            used[event.pitch] = true;
    }
    for (int32 pitch = 0; pitch < 128; pitch++) {
        if (!used[pitch])
            continue;
        // A pitch without an entry in the map is left out of the text, so no record is made for it
        // later.
        if (const DrumEntry* entry = map->FindEntryForNote(uint8(pitch)))
            text += PString::Format("%.63s=%d;", entry->name, int32(entry->note));
    }
    return text;
}

void ConvertForNewDrumMap(PhraseInstance& instance, PString& drumMapText, const drummap* newMap)
{
    if (drumMapText.IsEmpty())
        return;
    std::vector<DrumConversion> records;
    for (const std::string& item : SplitSkippingEmpty(drumMapText.String(), ';')) {
        const std::vector<std::string> parts = SplitSkippingEmpty(item, '=');
        // "Snare=38" is read, while "Snare=" (one part) and "A=B=38" (three) are skipped.
        if (parts.size() != 2)
            continue;
        DrumConversion record;
        record.name = parts[0];
        record.oldNote = int32(std::strtol(parts[1].c_str(), nullptr, 0));
        records.push_back(record);
    }
    if (newMap != nullptr) {
        for (DrumConversion& record : records) {
            int32 best = 0;
            const DrumEntry* winner = nullptr;
            for (const DrumEntry* entry : newMap->entries) {
                if (entry == nullptr)
                    continue;
                const int32 score = ScoreDrumNames(record.name.c_str(), entry->name);
                // Strictly greater, so of several entries with the same score the earliest in the
                // map wins.
                if (score > 0 && (winner == nullptr || score > best)) {
                    best = score;
                    winner = entry;
                }
            }
            if (winner != nullptr && best > kMatchThreshold) {
                record.newNote = winner->note;
                record.matched = true;
            }
        }
    }
    // The first record with the old note decides, even if it is unmatched and a later one is not.
    // The result points into `records`, which must not grow from here on.
    auto find = [&](int32 oldNote) -> const DrumConversion* {
        for (const DrumConversion& record : records) {
            if (record.oldNote == oldNote)
                return record.matched ? &record : nullptr;
        }
        return nullptr;
    };

    if ((instance.definition.flags & kDefGenerated) != 0) {
        // Only the first event in use is consulted; the closing break ends the loop whether or not
        // it matched. The new note replaces the transposition as an offset from 60, so 48 gives
        // -12.
        for (const PhraseNoteEvent& event : instance.renderedNotes.events) {
            if (event.flags == kNoteFreeSlot)
                continue;
            const DrumConversion* record = event.noteIndex >= 0 ? find(event.noteIndex) : nullptr;
            if (record != nullptr && record->newNote < kGeneratedNoteLimit) {
                instance.transposeAmount = record->newNote - 60;
                if (instance.track != nullptr)
                    instance.track->InvalidateRendering();
            }
            break;
        }
    } else {
        // Each note is looked up once, by its old index, so exchanged drums do not chain: with 38
        // going to 40 and 40 to 38, both end up right.
        for (PhraseNoteEvent& event : instance.definition.notes.events) {
            if (event.flags == kNoteFreeSlot || (event.flags & kNoteFixedPitch) == 0 ||
                event.noteIndex < 0)
                continue;
            if (const DrumConversion* record = find(event.noteIndex))
                event.noteIndex = int8(record->newNote & 0xFF);
        }
    }
    drumMapText = "";
}
