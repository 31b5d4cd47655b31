#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace os {

void* OpenSharedLibrary(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            return library;
    }
    return nullptr;
}

void* FindSharedFunction(void* library, const char* name)
{
    return library != nullptr ? dlsym(library, name) : nullptr;
}

std::string SharedLibraryPath(void* library)
{
    link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr)
        return std::string();
    return map->l_name;
}

bool IsSharedLibraryLoaded(const char* name)
{
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        return false;
    dlclose(library); // only the reference the check took
    return true;
}

} // namespace os
