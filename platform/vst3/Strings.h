// Strings.h — text at the VST3 interface: UTF-8 (ours) to and from UTF-16 (String128 and
// the other char16 fields), and bounded copies into and out of the fixed 8-bit fields.
//
// Every function reads at most the count it is given and stops at the first zero, so a
// field filled to its end without a closing zero is read safely. Targets always end with a
// zero (when their capacity is at least 1), and text that does not fit is cut at a code
// point boundary: never half a surrogate pair, never part of a UTF-8 sequence. Malformed
// input (stray continuation bytes, overlong, surrogate or cut-short encodings, unpaired
// surrogates) becomes U+FFFD, one for each byte that does not begin a whole sequence, as the
// framework's codec (framework/UTF16.h), which does the converting, has it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/vst3/Base.h"

namespace vst3 {

// Writes UTF-8 `text` (at most `length` bytes; null is empty) into `target` as UTF-16.
// True when all of it fit.
bool UTF8ToUTF16(const char* text, size_t length, char16* target, int32 capacity);
bool UTF8ToUTF16(const char* text, char16* target, int32 capacity); // zero-terminated text

// Writes UTF-16 `text` (at most `count` units; null is empty) into `target` as UTF-8. True
// when all of it fit.
bool UTF16ToUTF8(const char16* text, int32 count, char* target, int32 capacity);
std::string UTF16ToUTF8(const char16* text, int32 count);

// Units before the first zero, at most `count`.
int32 UTF16Length(const char16* text, int32 count);

// Copies UTF-8 `text` (null is empty) into a fixed 8-bit field. True when all of it fit.
bool CopyUTF8(const char* text, char* target, int32 capacity);

// The text of a fixed 8-bit field of `capacity` bytes, which need not end with a zero.
std::string UTF8FromField(const char* field, int32 capacity);

// The same for whole fields.
template <size_t N> bool SetUTF16(char16 (&target)[N], const char* text)
{
    return UTF8ToUTF16(text, target, int32(N));
}

template <size_t N> std::string UTF16FieldToUTF8(const char16 (&field)[N])
{
    return UTF16ToUTF8(field, int32(N));
}

template <size_t N> bool SetUTF8(char (&target)[N], const char* text)
{
    return CopyUTF8(text, target, int32(N));
}

template <size_t N> std::string UTF8FieldToString(const char (&field)[N])
{
    return UTF8FromField(field, int32(N));
}

} // namespace vst3
