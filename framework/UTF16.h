// UTF16.h — our own UTF-8 <-> UTF-16 (char16_t) conversion, for texts that cross to the
// platform or the plug-in host.
//
// Both directions take an explicit length and never read past it, and can stop at a capacity
// on a code-point boundary (the VST3 layer's fixed fields use that). Malformed input is not an
// error: each byte of a bad UTF-8 sequence and each unpaired surrogate becomes U+FFFD, as
// the Windows code-page conversion does, so every text converts to something.
#pragma once

#include "framework/Types.h"

constexpr char16_t kReplacementCharacter = 0xFFFD;

// Units UTF8ToUTF16 writes for `length` bytes of UTF-8; never more than `length`.
int32 UTF16LengthOfUTF8(const char* text, int32 length);
// Converts `length` bytes; `out` holds at least UTF16LengthOfUTF8 units (or `length`).
// Writes no terminator. Returns the units written.
int32 UTF8ToUTF16(const char* text, int32 length, char16_t* out);
// The same into `capacity` units at most, whole code points only (a surrogate pair is never
// cut in half); `bytesRead` (may be null) receives the bytes converted, `length` when all fit.
int32 UTF8ToUTF16(const char* text, int32 length, char16_t* out, int32 capacity,
                  int32* bytesRead);

// Bytes UTF16ToUTF8 writes for `units` UTF-16 units; never more than 3 × `units`.
int32 UTF8LengthOfUTF16(const char16_t* text, int32 units);
// Converts `units` units; `out` holds at least UTF8LengthOfUTF16 bytes (or 3 × `units`).
// Writes no terminator. Returns the bytes written.
int32 UTF16ToUTF8(const char16_t* text, int32 units, char* out);
// The same into `capacity` bytes at most, whole sequences only; `unitsRead` (may be null)
// receives the units converted, `units` when all fit.
int32 UTF16ToUTF8(const char16_t* text, int32 units, char* out, int32 capacity,
                  int32* unitsRead);

// Units before the first zero unit.
int32 UTF16Length(const char16_t* text);
