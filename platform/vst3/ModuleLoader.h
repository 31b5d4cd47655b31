// ModuleLoader.h — the host side of a VST3 module on Linux: open a bundle, enter the module,
// list its classes, create instances, and unload. kestrova-host and the tests use it.
#pragma once

#include <string>
#include <vector>

#include "platform/vst3/Factory.h"
#include "platform/vst3/InterfaceSupport.h"

namespace vst3 {

// The folder of a bundle's library for this machine.
#if defined(__x86_64__)
constexpr const char* kBundleArchitecture = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kBundleArchitecture = "aarch64-linux";
#else
#error "no VST3 bundle architecture folder known for this processor"
#endif

// The library of a bundle: "dir/X.vst3" gives "dir/X.vst3/Contents/x86_64-linux/X.so" (a
// closing '/' on the bundle is allowed). Empty when the path does not name a ".vst3".
std::string BundleLibraryPath(const std::string& bundlePath);

enum class ModuleLoadError : int32 {
    kNone,
    kAlreadyLoaded,     // Load on a loader that holds a module
    kNotABundle,        // the path does not end in ".vst3"
    kNoBundle,          // there is no such folder
    kNoLibrary,         // the bundle holds no Contents/<architecture>/<stem>.so
    kOpenFailed,        // the dynamic loader refused the library
    kMissingEntryPoint, // GetPluginFactory, ModuleEntry or ModuleExit is not exported
    kEntryRefused,      // ModuleEntry returned false
    kNoFactory,         // GetPluginFactory returned null
};

// What the factory says about its vendor; texts are UTF-8.
struct FactoryDescription {
    std::string vendor;
    std::string url;
    std::string email;
    int32 flags = 0;
};

// What the factory says about one class, merged from the class infos it offers; texts are
// UTF-8, the Unicode info's where there is one.
struct ClassDescription {
    Uid cid{};
    int32 cardinality = 0;
    std::string category;
    std::string name;
    int32 infoLevel = 1; // 1: PClassInfo only; 2: and PClassInfo2; 3: and PClassInfoW
    uint32 classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

// Holds one module at a time; host UI thread.
class ModuleLoader {
public:
    // More classes than this are not listed: a factory whose count is wild cannot make the
    // listing run for ever.
    static constexpr int32 kMaxClasses = 1024;

    ModuleLoader() = default;
    ~ModuleLoader(); // unloads
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Opens the bundle, enters the module, takes its factory and lists its classes. kOK, or
    // kFailed with Error() and ErrorText() saying why; a failed load leaves nothing open.
    int32 Load(const std::string& bundlePath);

    // Releases the factory, calls ModuleExit and closes the library. Every instance made
    // through the loader must have been released before: its code goes with the library.
    void Unload();

    bool IsLoaded() const { return fLibrary != nullptr; }
    ModuleLoadError Error() const { return fError; }
    const std::string& ErrorText() const { return fErrorText; }
    const std::string& LibraryPath() const { return fLibraryPath; }
    void* LibraryHandle() const { return fLibrary; }

    IPluginFactory* Factory() const { return fFactory.Get(); } // borrowed
    bool HasFactoryInfo() const { return fHasFactoryInfo; }
    const FactoryDescription& FactoryInfo() const { return fFactoryInfo; }
    const std::vector<ClassDescription>& Classes() const { return fClasses; }
    const ClassDescription* FindClass(const std::string& name) const; // first of that name

    // Gives the factory the host's context (IPluginFactory3 only, else kNotImplemented).
    tresult SetHostContext(FUnknown* context);

    // Asks the factory for an instance of class `cid` through interface `iid`; the caller
    // owns the reference put in *obj. kNotInitialized when nothing is loaded.
    tresult CreateInstance(const Uid& cid, const Uid& iid, void** obj);

    template <class I> InterfacePtr<I> Create(const Uid& cid)
    {
        void* obj = nullptr;
        if (CreateInstance(cid, I::kIID, &obj) != kResultOk || obj == nullptr)
            return {};
        return InterfacePtr<I>::Adopt(static_cast<I*>(obj));
    }

    // A symbol of the open library; null when it has none or nothing is open.
    void* FindSymbol(const char* name) const;

private:
    int32 Fail(ModuleLoadError error, std::string text);
    void ReadFactory();

    void* fLibrary = nullptr; // from dlopen
    void* fExit = nullptr;    // ModuleExit of the open library
    std::string fLibraryPath;
    ModuleLoadError fError = ModuleLoadError::kNone;
    std::string fErrorText;
    InterfacePtr<IPluginFactory> fFactory;
    InterfacePtr<IPluginFactory3> fFactory3;
    bool fHasFactoryInfo = false;
    FactoryDescription fFactoryInfo;
    std::vector<ClassDescription> fClasses;
};

} // namespace vst3
