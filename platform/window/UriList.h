// UriList.h — the "text/uri-list" of a file drag: one URI a line (CR LF, a bare LF is taken
// too), lines starting with '#' are comments. Only file URIs become paths: "file:///path"
// or "file://localhost/path", percent-decoded. Other schemes, other hosts, relative or
// malformed URIs and paths that decode to a NUL are skipped.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

constexpr size_t kMaxUriListBytes = 1 << 20; // a longer list is refused as a whole
constexpr int32 kMaxUriListPaths = 1024;     // further URIs are ignored
constexpr int32 kMaxUriPathBytes = 4096;     // a longer path is skipped

// Appends the paths of `size` bytes of a uri-list to `paths` (the bytes need not end in a
// NUL). Returns the number of paths added; -1 (nothing added) for a null or oversized list.
int32 ParseUriList(const char* data, size_t size, std::vector<PString>* paths);

// The uri-list of `paths` (absolute paths; others are left out), CR LF after each URI, with
// every byte outside the unreserved set and '/' percent-encoded.
PString MakeUriList(const std::vector<PString>& paths);
