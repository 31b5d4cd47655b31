// SharedLibrary.h — a system library loaded at run time, the first time something needs it,
// rather than by the loader with the plug-in: a host pays for what the plug-in links on every
// load, and several of the libraries we use (libcurl, FluidSynth, the SVG renderer) are needed
// on few opens or late in one.
//
// A library opened here is never closed: its functions, once looked up, stay valid for the
// life of the process, and the libraries that keep per-thread data (glib) must not go while a
// thread still holds some. Callers look their functions up once, under their own once-flag or
// lock, never from a static initializer.
#pragma once

#include <initializer_list>
#include <string>

namespace os {

// The first of `names` (sonames, tried in order) that loads, resolved at once and kept loaded;
// null when none does.
void* OpenSharedLibrary(std::initializer_list<const char*> names);

// The function `name` of `library`; null when it has none (or `library` is null).
void* FindSharedFunction(void* library, const char* name);

// Looks `name` up into `function`; false (and `function` null) when the library lacks it.
template <typename Function>
bool LookUpFunction(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(FindSharedFunction(library, name));
    return function != nullptr;
}

// The file `library` was loaded from; empty when it cannot be told.
std::string SharedLibraryPath(void* library);

// Whether a library of this soname is loaded in the process now (it is not loaded by asking).
bool IsSharedLibraryLoaded(const char* name);

} // namespace os
