// Loading a VST3 module the way a Linux host does: dlopen the library inside the bundle,
// ModuleEntry with the library handle, GetPluginFactory, and in reverse at the end: release
// the factory, ModuleExit, dlclose.
//
// The module is foreign code and its answers are outside data. Every step that can fail
// undoes the ones before it (a refused entry still closes the library; a missing factory
// still exits the module), and the tables read from the factory go through zeroed structs
// whose text fields are read bounded, so a factory that fills a field to its end or fails
// a call leaves a shorter listing, never a bad read.
#include "platform/vst3/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "framework/Status.h"
#include "platform/vst3/ModuleEntry.h"
#include "platform/vst3/Strings.h"

namespace vst3 {
namespace {

constexpr const char kBundleSuffix[] = ".vst3";

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string DynamicLoaderError()
{
    const char* text = dlerror();
    return text != nullptr ? text : "unknown dynamic loader error";
}

} // namespace

std::string BundleLibraryPath(const std::string& bundlePath)
{
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    const size_t slash = bundle.rfind('/');
    const std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const size_t suffixLength = sizeof(kBundleSuffix) - 1;
    if (name.size() <= suffixLength ||
        name.compare(name.size() - suffixLength, suffixLength, kBundleSuffix) != 0)
        return {};
    const std::string stem = name.substr(0, name.size() - suffixLength);
    return bundle + "/Contents/" + kBundleArchitecture + "/" + stem + ".so";
}

ModuleLoader::~ModuleLoader()
{
    Unload();
}

int32 ModuleLoader::Fail(ModuleLoadError error, std::string text)
{
    fError = error;
    fErrorText = std::move(text);
    return kFailed;
}

int32 ModuleLoader::Load(const std::string& bundlePath)
{
    if (IsLoaded())
        return Fail(ModuleLoadError::kAlreadyLoaded, "a module is already loaded: " + fLibraryPath);
    fError = ModuleLoadError::kNone;
    fErrorText.clear();

    const std::string libraryPath = BundleLibraryPath(bundlePath);
    if (libraryPath.empty())
        return Fail(ModuleLoadError::kNotABundle, "not a .vst3 bundle: " + bundlePath);
    if (!IsFolder(bundlePath))
        return Fail(ModuleLoadError::kNoBundle, "no such bundle: " + bundlePath);
    if (!IsFile(libraryPath))
        return Fail(ModuleLoadError::kNoLibrary, "the bundle has no library " + libraryPath);

    dlerror();
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return Fail(ModuleLoadError::kOpenFailed, DynamicLoaderError());

    auto getFactory =
        reinterpret_cast<GetPluginFactoryFunction>(dlsym(library, kGetPluginFactoryName));
    auto enter = reinterpret_cast<ModuleEntryFunction>(dlsym(library, kModuleEntryName));
    auto exit = reinterpret_cast<ModuleExitFunction>(dlsym(library, kModuleExitName));
    if (getFactory == nullptr || enter == nullptr || exit == nullptr) {
        const char* missing = getFactory == nullptr ? kGetPluginFactoryName
                              : enter == nullptr    ? kModuleEntryName
                                                    : kModuleExitName;
        dlclose(library);
        return Fail(ModuleLoadError::kMissingEntryPoint,
                    std::string(libraryPath) + " does not export " + missing);
    }

    if (!enter(library)) {
        dlclose(library);
        return Fail(ModuleLoadError::kEntryRefused, "ModuleEntry refused " + libraryPath);
    }
    IPluginFactory* factory = getFactory();
    if (factory == nullptr) {
        exit();
        dlclose(library);
        return Fail(ModuleLoadError::kNoFactory,
                    "GetPluginFactory gave no factory in " + libraryPath);
    }

    fLibrary = library;
    fExit = reinterpret_cast<void*>(exit);
    fLibraryPath = libraryPath;
    fFactory = InterfacePtr<IPluginFactory>::Adopt(factory);
    ReadFactory();
    return kOK;
}

void ModuleLoader::ReadFactory()
{
    PFactoryInfo factoryInfo;
    std::memset(&factoryInfo, 0, sizeof(factoryInfo));
    fHasFactoryInfo = fFactory->getFactoryInfo(&factoryInfo) == kResultOk;
    if (fHasFactoryInfo) {
        fFactoryInfo.vendor = UTF8FieldToString(factoryInfo.vendor);
        fFactoryInfo.url = UTF8FieldToString(factoryInfo.url);
        fFactoryInfo.email = UTF8FieldToString(factoryInfo.email);
        fFactoryInfo.flags = factoryInfo.flags;
    }

    InterfacePtr<IPluginFactory2> factory2 = QueryInterface<IPluginFactory2>(fFactory.Get());
    fFactory3 = QueryInterface<IPluginFactory3>(fFactory.Get());

    int32 count = fFactory->countClasses();
    if (count < 0)
        count = 0;
    if (count > kMaxClasses)
        count = kMaxClasses;
    for (int32 index = 0; index < count; index++) {
        PClassInfo info;
        std::memset(&info, 0, sizeof(info));
        if (fFactory->getClassInfo(index, &info) != kResultOk)
            continue;
        ClassDescription description;
        description.cid = UidFromBytes(info.cid);
        description.cardinality = info.cardinality;
        description.category = UTF8FieldToString(info.category);
        description.name = UTF8FieldToString(info.name);

        PClassInfo2 info2;
        std::memset(&info2, 0, sizeof(info2));
        if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
            description.infoLevel = 2;
            description.classFlags = info2.classFlags;
            description.subCategories = UTF8FieldToString(info2.subCategories);
            description.vendor = UTF8FieldToString(info2.vendor);
            description.version = UTF8FieldToString(info2.version);
            description.sdkVersion = UTF8FieldToString(info2.sdkVersion);
        }

        PClassInfoW infoW;
        std::memset(&infoW, 0, sizeof(infoW));
        if (fFactory3 && fFactory3->getClassInfoUnicode(index, &infoW) == kResultOk) {
            description.infoLevel = 3;
            description.classFlags = infoW.classFlags;
            description.name = UTF16FieldToUTF8(infoW.name);
            description.subCategories = UTF8FieldToString(infoW.subCategories);
            description.vendor = UTF16FieldToUTF8(infoW.vendor);
            description.version = UTF16FieldToUTF8(infoW.version);
            description.sdkVersion = UTF16FieldToUTF8(infoW.sdkVersion);
        }
        fClasses.push_back(std::move(description));
    }
}

void ModuleLoader::Unload()
{
    if (!IsLoaded())
        return;
    fFactory3.Reset();
    fFactory.Reset();
    reinterpret_cast<ModuleExitFunction>(fExit)();
    dlclose(fLibrary);
    fLibrary = nullptr;
    fExit = nullptr;
    fLibraryPath.clear();
    fHasFactoryInfo = false;
    fFactoryInfo = {};
    fClasses.clear();
}

const ClassDescription* ModuleLoader::FindClass(const std::string& name) const
{
    for (const ClassDescription& description : fClasses) {
        if (description.name == name)
            return &description;
    }
    return nullptr;
}

tresult ModuleLoader::SetHostContext(FUnknown* context)
{
    if (!IsLoaded())
        return kNotInitialized;
    if (!fFactory3)
        return kNotImplemented;
    return fFactory3->setHostContext(context);
}

tresult ModuleLoader::CreateInstance(const Uid& cid, const Uid& iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (!IsLoaded())
        return kNotInitialized;
    return fFactory->createInstance(cid.bytes, iid.bytes, obj);
}

void* ModuleLoader::FindSymbol(const char* name) const
{
    if (!IsLoaded() || name == nullptr)
        return nullptr;
    return dlsym(fLibrary, name);
}

} // namespace vst3
