// Chord text into a chord: a root (note name, roman numeral or degree number), a quality
// token looked up among the short names of the registered chord vocabulary, an optional slash
// bass and an optional voicing in square brackets.
//
// The vocabulary is the only table of qualities: "Cm7" parses only when some record has the
// short name "m7". What the parser cannot place it retries on a shorter text (the part before
// the last blank, else one character less), ending with the major triad; the retries run in a
// loop over a text of bounded length, so no input can make it recurse deeply or run long.
//
// Two readings differ from a plain walk of the rules on purpose. A note name is taken modulo
// 12: "Cb" is the B chord and "/Cb" the bass B (a root below C no longer falls back to C, and
// such a bass is no longer dropped). And the voicing between the brackets is taken from the
// text as it was given, blanks included, because voicing names ("1ST INV") contain blanks.
#include <cstring>
#include <string>

#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/MusicPreferences.h"

namespace {

// Texts beyond this are read by their first bytes only: no chord text comes near it, and the
// shortening retries cost the square of the length.
constexpr size_t kMaxParsedLength = 1024;

bool IsRomanStart(char c)
{
    return c == 'I' || c == 'V' || c == 'X' || c == 'i' || c == 'v' || c == 'x';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsNoteLetter(char c)
{
    return (c >= 'A' && c <= 'H') || (c >= 'a' && c <= 'h');
}

// The pitch class of a note letter, -1 for anything else.
int32 NoteLetterValue(char c)
{
    switch (c) {
    case 'C':
    case 'c':
        return 0;
    case 'D':
    case 'd':
        return 2;
    case 'E':
    case 'e':
        return 4;
    case 'F':
    case 'f':
        return 5;
    case 'G':
    case 'g':
        return 7;
    case 'A':
    case 'a':
        return 9;
    case 'B':
    case 'b':
    case 'H':
    case 'h':
        return 11;
    default:
        return -1;
    }
}

int32 PitchClassOf(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// Whether the character after a second "b" or "#" lets it double the alteration.
bool DoublesAccidental(char c)
{
    return (c >= 'A' && c <= 'I') || c == 'V' || c == 'X' || (c >= 'a' && c <= 'i') || c == 'v' ||
           c == 'x' || IsDigit(c);
}

struct Numeral {
    const char* lower;
    const char* upper;
    int32 degreeIndex;
};

// Longer numerals first where a shorter one is their prefix.
constexpr Numeral kNumerals[] = {
    {"iii", "III", 2}, {"xii", "XII", 11}, {"viii", "VIII", 7}, {"vii", "VII", 6},
    {"xi", "XI", 10},  {"vi", "VI", 5},    {"iv", "IV", 3},     {"ix", "IX", 8},
    {"ii", "II", 1},   {"i", "I", 0},      {"x", "X", 9},       {"v", "V", 4},
};

// The numeral at text[pos]: its degree index, and its length (0 when there is none).
int32 ReadNumeral(const std::string& text, size_t pos, size_t* length, bool* lowerCase)
{
    const char* at = text.c_str() + pos;
    for (const Numeral& numeral : kNumerals) {
        const size_t n = std::strlen(numeral.lower);
        if (std::strncmp(at, numeral.lower, n) == 0) {
            *length = n;
            *lowerCase = true;
            return numeral.degreeIndex;
        }
        if (std::strncmp(at, numeral.upper, n) == 0) {
            *length = n;
            *lowerCase = false;
            return numeral.degreeIndex;
        }
    }
    *length = 0;
    return -1;
}

bool IsTerminator(char c)
{
    return c == '\0' || c == ' ' || c == ';' || c == '&' || c == '\r' || c == '\n' || c == '\t' ||
           c == '[';
}

// The end of the quality token from `pos`. A "/" ends it always (`slashAlways`) or only when
// a note letter follows it.
size_t TokenEnd(const std::string& text, size_t pos, bool slashAlways)
{
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsTerminator(c))
            break;
        if (c == '/' && (slashAlways || IsNoteLetter(pos + 1 < text.size() ? text[pos + 1] : 0)))
            break;
        pos++;
    }
    return pos;
}

// The first vocabulary chord whose short names accept `token`, or, for an empty token, whose
// name is exactly "Major" when no earlier one matched by short name. Null when none does or a
// record without a chord ends the walk. `byNameRule` tells which way it matched.
const BasicChord* LookUpQuality(const char* token, bool* byNameRule)
{
    *byNameRule = false;
    const int32 count = CountDatabaseChords();
    for (int32 i = 0; i < count; i++) {
        const BasicChord* chord = DatabaseChordAt(i);
        if (chord == nullptr)
            return nullptr;
        if (chord->MatchesShortName(token))
            return chord;
        if (token[0] == '\0' && chord->fName == "Major") {
            *byNameRule = true;
            return chord;
        }
    }
    return nullptr;
}

// The working copy: blanks and parentheses gone, the glyph accidentals as letters, leading
// control and non-ASCII bytes skipped.
std::string WorkingCopy(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '(' && c != ')')
            out += c;
    }
    const auto replace = [&out](const char* glyph, char letter) {
        const size_t n = std::strlen(glyph);
        for (size_t at = out.find(glyph); at != std::string::npos; at = out.find(glyph, at + 1))
            out.replace(at, n, 1, letter);
    };
    replace("\xE2\x99\xAF", '#'); // U+266F
    replace("\xE2\x99\xAD", 'b'); // U+266D
    size_t skip = 0;
    while (skip < out.size()) {
        const unsigned char c = static_cast<unsigned char>(out[skip]);
        if (!((c >= 1 && c <= 32) || c >= 128))
            break;
        skip++;
    }
    return out.substr(skip);
}

// The text between the `ordinal`-th "[" of `original` (counting from 0) and the next "]".
std::string VoicingText(const std::string& original, int32 ordinal)
{
    size_t at = std::string::npos;
    for (size_t i = 0; i < original.size(); i++) {
        if (original[i] == '[' && ordinal-- == 0) {
            at = i;
            break;
        }
    }
    if (at == std::string::npos)
        return std::string();
    const size_t close = original.find(']', at + 1);
    return original.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
}

} // namespace

bool BasicChord::MatchesShortName(const char* text) const
{
    if (text == nullptr)
        return false;
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z' && c != 'M')
            c = char(c - 'A' + 'a');
    }
    const char* names = fShortName.String();
    const char* entry = names;
    while (true) {
        const char* comma = std::strchr(entry, ',');
        const size_t length = comma != nullptr ? size_t(comma - entry) : std::strlen(entry);
        if (length == folded.size() && std::strncmp(entry, folded.c_str(), length) == 0)
            return true;
        if (comma == nullptr)
            return false;
        entry = comma + 1;
        while (*entry == ' ')
            entry++;
    }
}

void BasicChord::ParseName(const char* text)
{
    if (text == nullptr || text[0] == '\0') {
        ResetToMajor();
        return;
    }
    std::string given(text, strnlen(text, kMaxParsedLength));
    while (true) {
        const std::string work = WorkingCopy(given);
        const int8 rememberedRootAlteration = fRootAlteration;
        fBass = -1;
        fRootAlteration = 0;
        fBassAlteration = 0;
        fNoteCount = 0;

        size_t pos = 0;
        const auto at = [&work](size_t i) { return i < work.size() ? work[i] : '\0'; };

        // A degree accidental: "b", "bb", "#", "##".
        int32 prefix = 0;
        if (at(pos) == 'b' || at(pos) == '#') {
            const char sign = at(pos);
            const char next = at(pos + 1);
            const bool counts = IsRomanStart(next) || IsNoteLetter(next) || IsDigit(next) ||
                                (sign == '#' && next == '#');
            if (counts) {
                prefix = sign == 'b' ? -1 : 1;
                pos++;
                if (at(pos) == sign && DoublesAccidental(at(pos + 1))) {
                    prefix *= 2;
                    pos++;
                }
            }
        }

        const char first = at(pos);
        size_t end = pos; // where the token (or the bass) ended
        if (IsRomanStart(first) || IsDigit(first)) {
            const bool roman = IsRomanStart(first);
            int32 degreeIndex = 0;
            bool lowerCase = false;
            if (roman) {
                size_t length = 0;
                degreeIndex = ReadNumeral(work, pos, &length, &lowerCase);
                pos += length;
            } else if (work.compare(pos, 2, "12") == 0 || work.compare(pos, 2, "11") == 0 ||
                       work.compare(pos, 2, "10") == 0) {
                degreeIndex = (work[pos] - '0') * 10 + (work[pos + 1] - '0') - 1;
                pos += 2;
            } else {
                degreeIndex = first - '0' - 1;
                pos++;
            }
            end = TokenEnd(work, pos, true);
            std::string token = work.substr(pos, end - pos);
            if (roman && lowerCase && token.empty())
                token = "m";
            bool byNameRule = false;
            if (const BasicChord* type = LookUpQuality(token.c_str(), &byNameRule)) {
                *this = *type;
                fIsScaleDegree = true;
                fRoot = int16(degreeIndex);
                fRootAlteration = int8(prefix);
            }
            if (at(end) == '/') {
                end++;
                int32 alteration = 0;
                if (at(end) == 'b' || at(end) == '#') {
                    alteration = at(end) == 'b' ? -1 : 1;
                    end++;
                }
                fBassAlteration = int8(alteration);
                if (roman) {
                    size_t length = 0;
                    bool bassLower = false;
                    const int32 bass = ReadNumeral(work, end, &length, &bassLower);
                    if (length > 0) {
                        fBass = int16(bass);
                        end += length;
                    }
                } else if (work.compare(end, 2, "12") == 0 || work.compare(end, 2, "11") == 0 ||
                           work.compare(end, 2, "10") == 0) {
                    fBass = int16((work[end] - '0') * 10 + (work[end + 1] - '0') - 1);
                    end += 2;
                } else if (end < work.size()) {
                    fBass = int16(work[end] - '1');
                    end++;
                }
            }
        } else {
            const size_t tokenStart = pos;
            int32 rootValue = fRoot;
            if (IsNoteLetter(first)) {
                rootValue = NoteLetterValue(first);
                pos++;
                if (at(pos) == '#') {
                    rootValue++;
                    pos++;
                } else if (at(pos) == 'b') {
                    rootValue--;
                    pos++;
                }
            } else {
                fRootAlteration = rememberedRootAlteration;
            }
            end = TokenEnd(work, pos, false);
            int32 octave = -1000;
            if (at(pos) == '2' || at(pos) == '3' || at(pos) == '4') {
                octave = (at(pos) - '0') - GetBaseOctave();
                pos++;
            }
            const std::string quality = work.substr(pos, end - pos);
            bool byNameRule = false;
            const BasicChord* type = LookUpQuality(quality.c_str(), &byNameRule);
            if (type != nullptr) {
                *this = *type;
                SetRootNote(int16(PitchClassOf(rootValue)));
            }
            if (type == nullptr || byNameRule) {
                const std::string whole = work.substr(tokenStart, end - tokenStart);
                if (const BasicChord* other = LookUpQuality(whole.c_str(), &byNameRule);
                    other != nullptr && !byNameRule) {
                    *this = *other;
                    SetRootNote(int16(PitchClassOf(rootValue)));
                }
            }
            if (octave != -1000 && IsSet())
                fOctave = octave;
            if (at(end) == '/' && IsNoteLetter(at(end + 1))) {
                int32 bass = NoteLetterValue(at(end + 1));
                end += 2;
                if (at(end) == '#') {
                    bass++;
                    end++;
                } else if (at(end) == 'b') {
                    bass--;
                    end++;
                }
                fBass = int16(PitchClassOf(bass));
            }
        }
        if (at(end) == '[') {
            int32 ordinal = 0;
            for (size_t i = 0; i < end; i++)
                ordinal += work[i] == '[' ? 1 : 0;
            SetVoicing(PString(VoicingText(given, ordinal).c_str()));
        }

        if (IsSet()) {
            ResetGuitarFingering();
            fKind = kKeyboardChord;
            ComputeHarmony();
            return;
        }
        const size_t blank = given.rfind(' ');
        given.resize(blank != std::string::npos ? blank : given.size() - 1);
        if (given.empty())
            break;
    }
    ResetToMajor();
}
