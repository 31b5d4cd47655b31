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
//
// Lead sheets spell some qualities in ways the vocabulary does not list, and a plain walk
// would read them as another chord ("C^7" as C, "C(b5)" as B5, "C7/b9" as C7 over B,
// "Cm7[b5]" as Cm7 voiced "b5"). Those spellings are read as the chord they name, and only
// where the text as written matches nothing, so no quality the vocabulary lists changes:
//   - "^" and a "j" outside "maj" are the major seventh's triangle, "Δ";
//   - "add6" is the sixth ("6"), a "/" or "," inside the quality joins ("m/maj7", "7/b9": a
//     slash before "b" and a digit is an alteration, not a bass), a bare alteration of the
//     fifth is the triad's ("b5" as "Mb5", "#5" and "+5" as "aug");
//   - a group in parentheses belongs to the quality, never to the root ("C(b5)"), and a
//     plain number there is an added tone: "(9)" is "add9", or replaces the seventh before it
//     ("7(9)" is "9");
//   - square brackets holding a tension rather than a voicing ("m7[b5]", "m[maj7]") add it to
//     the quality when the vocabulary then knows the chord.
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
// a note letter follows it that is not the flat of an alteration ("7/b9").
size_t TokenEnd(const std::string& text, size_t pos, bool slashAlways)
{
    const auto at = [&text](size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (pos < text.size()) {
        const char c = text[pos];
        if (IsTerminator(c))
            break;
        if (c == '/' && (slashAlways || (IsNoteLetter(at(pos + 1)) &&
                                         !(at(pos + 1) == 'b' && IsDigit(at(pos + 2))))))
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

// Where the first group in parentheses stood in the working copy: [start, end), npos when
// there is none (an unclosed group runs to the end).
struct Group {
    size_t start = std::string::npos;
    size_t end = std::string::npos;
};

// The working copy: blanks and parentheses gone, the glyph accidentals as letters, leading
// control and non-ASCII bytes skipped; `group` receives the first parenthesised group.
std::string WorkingCopy(const std::string& text, Group* group)
{
    std::string out;
    out.reserve(text.size());
    *group = Group();
    for (char c : text) {
        if (c == '(' && group->start == std::string::npos)
            group->start = out.size();
        else if (c == ')' && group->start != std::string::npos && group->end == std::string::npos)
            group->end = out.size();
        if (c != ' ' && c != '(' && c != ')')
            out += c;
    }
    const auto moveBack = [group](size_t from, size_t by) {
        for (size_t* at : {&group->start, &group->end}) {
            if (*at != std::string::npos && *at > from)
                *at = *at >= from + by ? *at - by : from;
        }
    };
    const auto replace = [&out, &moveBack](const char* glyph, char letter) {
        const size_t n = std::strlen(glyph);
        for (size_t at = out.find(glyph); at != std::string::npos; at = out.find(glyph, at + 1)) {
            out.replace(at, n, 1, letter);
            moveBack(at, n - 1);
        }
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
    for (size_t* at : {&group->start, &group->end}) {
        if (*at != std::string::npos)
            *at = *at >= skip ? *at - skip : 0;
    }
    return out.substr(skip);
}

// A vocabulary chord matched by a short name (never by the empty token's name rule).
const BasicChord* LookUpShortName(const std::string& token)
{
    bool byNameRule = false;
    const BasicChord* chord = LookUpQuality(token.c_str(), &byNameRule);
    return chord != nullptr && !byNameRule ? chord : nullptr;
}

// The quality token in the vocabulary's spelling: the triangle for "^" and for a "j" on its
// own ("mj" is "maj"), "6" for "add6", and no "/" or "," between its parts.
std::string RespellQuality(const std::string& token)
{
    std::string out;
    for (size_t i = 0; i < token.size(); i++) {
        const char c = token[i];
        const char before = i > 0 ? token[i - 1] : '\0';
        const bool isJ = c == 'j' || c == 'J';
        if (isJ && (before == 'm' || before == 'M'))
            out += "aj"; // "mj7" is "maj7"
        else if (c == '^' || (isJ && before != 'a' && before != 'A'))
            out += "\xCE\x94"; // U+0394
        else if (c != '/' && c != ',')
            out += c;
    }
    for (size_t at = out.find("add6"); at != std::string::npos; at = out.find("add6", at))
        out.replace(at, 4, "6");
    return out;
}

// The chord a lead-sheet spelling of a quality names, once the token as written matched
// nothing: the respelled token, then a bare alteration of the fifth read on the triad.
const BasicChord* LookUpRespelled(const std::string& token)
{
    const std::string respelled = RespellQuality(token);
    if (respelled.empty())
        return nullptr;
    if (respelled != token) {
        if (const BasicChord* chord = LookUpShortName(respelled))
            return chord;
    }
    if (respelled == "#5" || respelled == "+5")
        return LookUpShortName("aug");
    const bool alteration = (respelled[0] == 'b' || respelled[0] == '#' || respelled[0] == '-' ||
                             respelled[0] == '+') &&
                            respelled.size() > 1 && IsDigit(respelled[1]);
    return alteration ? LookUpShortName("M" + respelled) : nullptr;
}

// The token as written, else its lead-sheet respelling.
const BasicChord* LookUpWithRespellings(const std::string& token)
{
    if (const BasicChord* chord = LookUpShortName(token))
        return chord;
    return LookUpRespelled(token);
}

// A plain number in parentheses inside the quality [pos, end) is an added tone: "(9)" reads
// as "add9", or, after a seventh, replaces it ("7(9)" as "9"). Null when the quality holds no
// such group or neither reading is known.
const BasicChord* LookUpAddedTone(const std::string& work, size_t pos, size_t end,
                                  const Group& group)
{
    if (group.start == std::string::npos || group.start < pos || group.start >= end)
        return nullptr;
    const size_t groupEnd = std::min(group.end, end);
    const std::string number = work.substr(group.start, groupEnd - group.start);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return nullptr;
    const std::string base = work.substr(pos, group.start - pos);
    const std::string rest = work.substr(groupEnd, end - groupEnd);
    if (const BasicChord* chord = LookUpWithRespellings(base + "add" + number + rest))
        return chord;
    if (!base.empty() && base.back() == '7')
        return LookUpWithRespellings(base.substr(0, base.size() - 1) + number + rest);
    return nullptr;
}

// A tension in square brackets right after the quality ("m7[b5]", "m[maj7]"): the chord the
// quality and the tension name together, with `end` moved past the "]". Null, `end`
// untouched, when the brackets hold a voicing (fields, values, a name) or the vocabulary does
// not know the chord.
const BasicChord* LookUpBracketedTension(const std::string& work, const std::string& quality,
                                         size_t* end)
{
    const size_t open = *end;
    const size_t close = work.find(']', open + 1);
    const std::string inside =
        work.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    if (inside.empty() || inside.find_first_of(";,@:$") != std::string::npos)
        return nullptr;
    bool named = false;
    for (char c : inside)
        named = named || c == '#' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!named)
        return nullptr;
    const BasicChord* chord = LookUpWithRespellings(quality + inside);
    if (chord != nullptr)
        *end = close == std::string::npos ? work.size() : close + 1;
    return chord;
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
        Group group;
        const std::string work = WorkingCopy(given, &group);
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
            const BasicChord* type = LookUpAddedTone(work, pos, end, group);
            if (type == nullptr)
                type = LookUpQuality(token.c_str(), &byNameRule);
            if (type == nullptr)
                type = LookUpRespelled(token);
            if (at(end) == '[') {
                if (const BasicChord* tension = LookUpBracketedTension(work, token, &end))
                    type = tension;
            }
            if (type != nullptr) {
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
                // An accidental inside parentheses belongs to the quality: "C(b5)".
                const bool inGroup = pos == group.start;
                if (!inGroup && at(pos) == '#') {
                    rootValue++;
                    pos++;
                } else if (!inGroup && at(pos) == 'b') {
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
            const BasicChord* type = LookUpAddedTone(work, pos, end, group);
            if (type == nullptr) {
                type = LookUpQuality(quality.c_str(), &byNameRule);
                if (type == nullptr || byNameRule) {
                    const std::string whole = work.substr(tokenStart, end - tokenStart);
                    if (const BasicChord* other = LookUpShortName(whole))
                        type = other;
                }
                if (type == nullptr)
                    type = LookUpRespelled(quality);
            }
            if (at(end) == '[') {
                if (const BasicChord* tension = LookUpBracketedTension(work, quality, &end))
                    type = tension;
            }
            if (type != nullptr) {
                *this = *type;
                SetRootNote(int16(PitchClassOf(rootValue)));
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
