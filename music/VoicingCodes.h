// VoicingCodes.h — voicing texts, the packed codes built from them, and the named voicings.
//
// A voicing text is an optional name and "@", then variants separated by "$", one per chord
// size. A variant has one ";"-separated field per chord tone, lowest first; a field holds
// octave shifts separated by "," (empty: the tone is left out) and may begin with "+7:",
// "+9:", "+11:" or "+13:" to add that tone instead. Example: "1ST INV@1;0;0$1;0;0;0".
//
// The packed code (64 bytes, ended by a 0 byte):
//   0        end of the code
//   255      an empty field: the tone is left out
//   other    group header: bits 5-7 the kind (0 plain, 1 "+7:", 2 "+9:", 3 "+11:", 4 "+13:"),
//            bits 0-4 the number n (1..31) of signed value bytes that follow
// The extension code keeps every value of a field; the per-voice code one value per field
// (0 if present, else 1, else -1, else the smallest in size). Whatever does not fit in 64
// bytes, or beyond 31 values in a field, is dropped: texts in use stay far below.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

constexpr int32 kVoicingCodeSize = 64;
constexpr uint8 kVoicingCodeEnd = 0;
constexpr uint8 kVoicingEmptyField = 255;
constexpr uint8 kVoicingAlternativesEnd = 127;

// The header kinds, already shifted into bits 5-7.
constexpr uint8 kVoicingKindPlain = 0x00;
constexpr uint8 kVoicingKindSeventh = 0x20;
constexpr uint8 kVoicingKindNinth = 0x40;
constexpr uint8 kVoicingKindEleventh = 0x60;
constexpr uint8 kVoicingKindThirteenth = 0x80;

// The named voicings, with variants for 3 to 7 tones ("4TH INV" from 4).
extern const char* const kVoicing1stInversion;    // "1ST INV@..."
extern const char* const kVoicing2ndInversion;
extern const char* const kVoicing3rdInversion;
extern const char* const kVoicing4thInversion;
extern const char* const kVoicing3rdUp;
extern const char* const kVoicingDrop3rd;

// The first variant with `voiceCount` voices; empty when there is none.
PString SelectVoicingVariant(const PString& voicingText, int32 voiceCount);
// The ";" count, minus the "+" count, plus one: prefixed fields are not voices.
int32 CountVoicingVoices(const PString& variant);

// Write the code of one variant (a leading "[" and anything from "]" on are ignored) into
// `code`, 64 bytes. Null `code` does nothing; null or empty text writes the empty code.
void ParseExtensionCode(const char* text, uint8* code);
void ParseVoicingCode(const char* text, uint8* code);
// The text form: "1;0;0" for the per-voice code of "1;0;0", "+7:2" for 0x21 0x02.
PString FormatVoicingCode(const uint8* code);

// Bytes a code takes up to and including its 0 (an empty code: 1), at most 64.
int32 VoicingCodeLength(const uint8* code);

// Puts `variant` into `voicingText` in place of the variant with the same voice count, or
// adds it at the end.
void StoreVoicingVariant(PString& voicingText, const PString& variant);
