// Tests of the plug-in register (empty in this system, answering "no plug-in loaded") and of
// the drum map value: its copies share entries and own their arrays, and its note index.

#include "database/InstrumentManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "database/InstrumentDB.h"

// Checks two unrelated things: a plug-in manager reached through static calls, and a drum map that
// looks up entries by note. The manager is one shared object that outlives each test, so the tests
// that touch it must leave its loaded list empty for the others. The drum map tests build their
// own entries, add them to a map as raw pointers, and let either BuildIndex or the first lookup
// fill the note index.
TEST(InstrumentManagerTest, OnlyVstiInstrumentsAskTheRegister)
{
    // Another test in the same process may have created the manager already, so the loop below is
    // held to "unchanged" and not to "absent".
    const bool existed = InstrumentManager::Exists();
    const int32 kinds[] = {kInstrumentMIDI, kInstrumentSoundFont, kInstrumentMIDIVariant,
                           kInstrumentVST3, kInstrumentOtherPlugin};
    for (const int32 kind : kinds) {
        SCOPED_TRACE(kind);
        InstrumentDef instrument;
        instrument.kind = kind;
        EXPECT_EQ(InstrumentManager::FindLoadedPlugin(instrument), nullptr);
    }
    EXPECT_EQ(InstrumentManager::Exists(), existed); // not made for them

    InstrumentDef vsti;
    vsti.kind = kInstrumentVSTi;
    EXPECT_EQ(InstrumentManager::FindLoadedPlugin(vsti), nullptr);
    EXPECT_TRUE(InstrumentManager::Exists());
    InstrumentManager* manager = InstrumentManager::Get();
    EXPECT_EQ(manager, InstrumentManager::Get());
    EXPECT_EQ(manager->CountLoadedPlugins(), 0);
    EXPECT_EQ(manager->CountAvailablePlugins(), 0);
}

TEST(InstrumentManagerTest, LoadedPluginsAnswerByIdAndType)
{
    InstrumentManager* manager = InstrumentManager::Get();
    // Only the addresses matter: they serve as three distinct handles, and the ints are never
    // read.
    int handles[3];
    const int32 ids[] = {0x20000001, 0x30000002, 0x10000003};
    for (int32 i = 0; i < 3; i++) {
        auto* info = new InstrumentManager::LoadedPluginInfo;
        info->pluginID = ids[i];
        info->name = "Synth";
        info->handle = &handles[i];
        manager->AddLoadedPlugin(info); // takes ownership
    }
    const struct {
        int32 kind;
        int32 pluginID;
        void* handle;
    } cases[] = {
        {kInstrumentVSTi, 0x20000001, &handles[0]}, {kInstrumentVSTi, 0x30000002, &handles[1]},
        {kInstrumentVSTi, 0x10000003, nullptr},     {kInstrumentVSTi, 0x20000009, nullptr},
        {kInstrumentVST3, 0x20000001, nullptr},
    };
    // The null answers have different causes. 0x10000003 is in the list, as its removal below
    // proves, but is still not found as a VSTi; 0x20000009 was never added; and the VST3 case
    // carries a loaded id but the wrong kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pluginID);
        InstrumentDef instrument;
        instrument.kind = c.kind;
        instrument.pluginID = c.pluginID;
        EXPECT_EQ(InstrumentManager::FindLoadedPlugin(instrument), c.handle);
    }
    for (const int32 id : ids)
        EXPECT_TRUE(manager->RemoveLoadedPlugin(id));
    // A second removal of the same id reports false. The empty list matters beyond this test,
    // since the test above expects a count of 0 whichever runs first.
    EXPECT_FALSE(manager->RemoveLoadedPlugin(ids[0]));
    EXPECT_EQ(manager->CountLoadedPlugins(), 0);
}

namespace {

// The returned vector owns the entries, while the maps receive only raw pointers, so it must
// outlive their use. Notes wrap at 128: entry 164 gets note 36, the same as entry 36.
std::vector<std::unique_ptr<DrumEntry>> MakeEntries(int32 count, bool active = true)
{
    std::vector<std::unique_ptr<DrumEntry>> entries;
    for (int32 i = 0; i < count; i++) {
        auto entry = std::make_unique<DrumEntry>();
        std::snprintf(entry->name, sizeof(entry->name), "Drum %d", i);
        entry->note = uint8(i % 128);
        entry->active = active ? 1 : 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

TEST(DrumMapTest, ANewMapHasNoEntryForAnyNote)
{
    drummap map;
    // -1 marks an index not built yet. The first lookup builds it, which is why the count is 0
    // after the loop although BuildIndex is not called here.
    EXPECT_EQ(map.activeCount, -1);
    EXPECT_EQ(map.entries.Count(), 0);
    EXPECT_EQ(map.entries.Growth(), 128);
    for (int32 note = 0; note < 128; note++)
        ASSERT_EQ(map.FindEntryForNote(uint8(note)), nullptr) << note;
    EXPECT_EQ(map.activeCount, 0);
}

TEST(DrumMapTest, CopiesShareEntriesInTheirOwnArrays)
{
    const struct {
        int32 count;
        bool heap; // beyond the eight inline slots
    } cases[] = {{0, false}, {3, false}, {8, false}, {10, true}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const auto entries = MakeEntries(c.count);
        drummap original;
        for (const auto& entry : entries)
            original.entries.AddItem(entry.get());
        original.BuildIndex();

        drummap copy;
        // The target starts with one item, a null one in the empty case, so an assignment that
        // appended instead of replacing would give a wrong count.
        copy.entries.AddItem(entries.empty() ? nullptr : entries[0].get());
        copy = original;
        ASSERT_EQ(copy.entries.Count(), c.count);
        for (int32 i = 0; i < c.count; i++)
            EXPECT_EQ(copy.entries.ItemAt(i), original.entries.ItemAt(i));
        // Capacity counts heap slots only: it is 0 up to eight entries, which sit in the inline
        // slots, and above 0 from the case of ten on.
        EXPECT_EQ(copy.entries.Capacity() > 0, c.heap);
        if (c.heap) {
            EXPECT_NE(copy.entries.Items(), original.entries.Items());
            EXPECT_GE(copy.entries.Capacity(), original.entries.Capacity());
        }
        EXPECT_EQ(copy.activeCount, original.activeCount);
        EXPECT_EQ(std::memcmp(copy.notes, original.notes, sizeof(copy.notes)), 0);
        EXPECT_EQ(std::memcmp(copy.entryIndexes, original.entryIndexes, sizeof(copy.notes)), 0);

        const drummap constructed(original);
        EXPECT_EQ(constructed.entries.Count(), c.count);

        // Onto itself: the same entries in the same array.
        const auto* items = original.entries.Items();
        drummap& self = original;
        // Self-assignment must not free or reallocate the array before reading it; the unchanged
        // pointer and count show that.
        original = self;
        EXPECT_EQ(original.entries.Items(), items);
        EXPECT_EQ(original.entries.Count(), c.count);
    }
}

TEST(DrumMapTest, TheIndexHoldsActiveEntriesInListOrder)
{
    auto entries = MakeEntries(300);
    // Must come before the first lookup, which builds the index from the active flags.
    entries[36]->active = 0; // note 36 is left to the entry at 164, beyond the index
    drummap map;
    for (const auto& entry : entries)
        map.entries.AddItem(entry.get());
    const struct {
        int32 note;
        int32 entry; // -1: none
    } cases[] = {{0, 0}, {35, 35}, {36, -1}, {37, 37}, {127, 127}, {128, -1}, {200, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const DrumEntry* found = map.FindEntryForNote(uint8(c.note));
        if (c.entry < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, entries[size_t(c.entry)].get());
        }
    }
    EXPECT_EQ(map.activeCount, 128); // at most 128 active entries are indexed
    // With entry 36 skipped, entries 0 to 35 fill 36 slots and entries 37 to 128 the other 92, so
    // the last slot, 127, holds entry 128. That entry also has note 0, yet the lookup of note 0
    // gives entry 0, the earlier in the list.
    EXPECT_EQ(map.entryIndexes[127], 128);
}
