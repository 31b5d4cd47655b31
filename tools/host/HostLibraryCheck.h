// HostLibraryCheck.h — the check kestrova-host makes of a bundle's library before the
// system's dynamic loader maps it. The loader trusts the file: a library cut short, or one
// whose headers promise segments the file does not hold, is mapped past the file's end, and
// the first touch of those pages kills the host with SIGBUS inside the loader. The check
// refuses such a file with a message instead.
#pragma once

#include <cstddef>
#include <string>

#include "framework/Types.h"

// Checks the ELF image of a library for this machine (64-bit little-endian x86-64, a shared
// object): its header, its program headers and every segment's extent in the file, the
// loadable segments' sizes and alignment, the dynamic section inside a loaded segment, and
// the section headers within the file. `bytes` are the whole file. kOK, or kFailed with
// `reason` saying what is wrong.
int32 CheckLibraryImage(const uint8* bytes, size_t size, std::string& reason);

// The check of the library inside the bundle at `bundlePath` (Contents/x86_64-linux/
// <name>.so). A bundle without that library passes: the loader reports it. kOK, or kFailed
// with `error` naming the library and what is wrong with it.
int32 CheckBundleLibrary(const std::string& bundlePath, std::string& error);
