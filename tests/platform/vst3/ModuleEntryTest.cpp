// The entry counting behind ModuleEntry and ModuleExit, and the macro that defines the three
// exports (here in a test program, where they are ordinary functions).
#include "platform/vst3/ModuleEntry.h"

#include <gtest/gtest.h>

#include "platform/vst3/PluginFactory.h"

using namespace vst3;

namespace {

int sFirstEntries = 0;
int sLastExits = 0;
bool sRefuse = false;

bool FirstEntry()
{
    sFirstEntries++;
    return !sRefuse;
}

void LastExit()
{
    sLastExits++;
}

IPluginFactory* MakeFactory()
{
    static PluginFactory factory({"Quenwright", "", ""}, nullptr, 0);
    return factory.Share();
}

} // namespace

KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, FirstEntry, LastExit)

TEST(ModuleEntryTest, NestedEntriesRunTheHooksOnce)
{
    int handle = 0;
    sFirstEntries = sLastExits = 0;
    sRefuse = false;
    ASSERT_EQ(ModuleEntryCount(), 0);
    EXPECT_FALSE(ModuleExit()); // no entry to match

    ASSERT_TRUE(ModuleEntry(&handle));
    ASSERT_TRUE(ModuleEntry(nullptr));
    EXPECT_EQ(ModuleEntryCount(), 2);
    EXPECT_EQ(ModuleLibraryHandle(), &handle); // the outermost entry's
    EXPECT_EQ(sFirstEntries, 1);

    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(sLastExits, 0);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(sLastExits, 1);
    EXPECT_EQ(ModuleEntryCount(), 0);
    EXPECT_EQ(ModuleLibraryHandle(), nullptr);
    EXPECT_FALSE(ModuleExit());
    EXPECT_EQ(sLastExits, 1);
}

TEST(ModuleEntryTest, RefusedEntryNeedsNoExit)
{
    int handle = 0;
    sFirstEntries = sLastExits = 0;
    sRefuse = true;
    EXPECT_FALSE(ModuleEntry(&handle));
    EXPECT_EQ(ModuleEntryCount(), 0);
    EXPECT_EQ(ModuleLibraryHandle(), nullptr);
    EXPECT_FALSE(ModuleExit());
    EXPECT_EQ(sLastExits, 0);

    sRefuse = false; // the next entry tries the set-up again
    EXPECT_TRUE(ModuleEntry(&handle));
    EXPECT_EQ(sFirstEntries, 2);
    EXPECT_TRUE(ModuleExit());
}

TEST(ModuleEntryTest, GetPluginFactoryHandsOutAReference)
{
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 0);
    EXPECT_EQ(factory->addRef(), 2u);
    EXPECT_EQ(factory->release(), 1u);
    EXPECT_EQ(factory->release(), 0u);
}
