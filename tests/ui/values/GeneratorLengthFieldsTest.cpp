// The "Generators" folder row of a database list view: two counted fields at the right of its
// text that show and store the default length of an inserted phrase generator.
#include "ui/values/GeneratorLengthFields.h"

#include <gtest/gtest.h>

#include <string>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/ItemTemplates.h"
#include "ui/core/PFontManager.h"
#include "ui/values/UIGenericValueController.h"
#include "ui/widgets/DatabaseUI.h"
#include "ui/widgets/UIList.h"

namespace {

// Gives null when the child is missing its expected type, which the callers assert on before they
// use it.
UIGenericValueController* FieldOf(DatabaseFolderRow& row, int32 index)
{
    return dynamic_cast<UIGenericValueController*>(row.ChildAt(index));
}

// The default lengths are shared by the whole program and the fields write to them. Setting them
// at both ends makes a test start from 1 bar and 0 beats and leaves the same behind.
struct DefaultLengths {
    DefaultLengths() { DefaultGeneratorBars() = 1, DefaultGeneratorBeats() = 0; }
    ~DefaultLengths() { DefaultGeneratorBars() = 1, DefaultGeneratorBeats() = 0; }
};

TEST(GeneratorLengthFieldsTest, GeneratorsRowShowsAndStoresTheDefaultLengths)
{
    DefaultLengths defaults;
    PFontManager* fonts = PFontManager::Get();
    // The fields are placed by the width of the row's text, so a font must be loaded first. The
    // font manager is shared, hence the check for faces that an earlier test loaded.
    if (fonts->FaceCount() == 0)
        fonts->LoadEmbeddedFonts();
    DatabaseFolderRow row("Generators", "Generators", nullptr);
    AddGeneratorLengthFields(&row, nullptr);
    ASSERT_EQ(row.CountChildren(), 2);
    UIGenericValueController* bars = FieldOf(row, 0);
    UIGenericValueController* beats = FieldOf(row, 1);
    ASSERT_NE(bars, nullptr);
    ASSERT_NE(beats, nullptr);
    EXPECT_EQ(std::string(bars->Text().String()), "1 Bar");
    EXPECT_EQ(std::string(beats->Text().String()), "0 Beats");
    EXPECT_EQ(bars->Maximum(), 32);
    EXPECT_EQ(beats->Maximum(), 64);
    int32 textWidth = 0;
    // The left edge is measured with two extra letters on the row's name, which leaves a gap that
    // grows with the font.
    fonts->GetStringWidth("Generatorsss", &textWidth, nullptr, nullptr);
    EXPECT_FLOAT_EQ(bars->Frame().left, float(textWidth)); // right of the row's text
    EXPECT_FLOAT_EQ(bars->Frame().top, 2.0f);
    EXPECT_GT(beats->Frame().left, bars->Frame().right - 0.5f);

    // Setting a field stores the default at once, without a separate step to apply it. The stored
    // value is the clamped one: 99 beats become 64.
    bars->SetValue(4);
    beats->SetValue(99); // clamped to its limit
    EXPECT_EQ(DefaultGeneratorBars(), 4);
    EXPECT_EQ(DefaultGeneratorBeats(), 64);
}

// The folder's own name decides, and it must match in full. "Generators" nested under "Phrases"
// gets the fields, while "Rhythm" inside "Generators" does not, nor does a name that merely begins
// alike.
TEST(GeneratorLengthFieldsTest, OnlyAFolderNamedGeneratorsGetsThem)
{
    struct Case {
        const char* name;
        const char* path;
        int32 fields;
    };
    for (const Case& c : {Case{"Generators", "Phrases\\Generators", 2},
                          Case{"Generator Presets", "Generator Presets", 0},
                          Case{"Rhythm", "Generators\\Rhythm", 0}}) {
        DefaultLengths defaults;
        DatabaseFolderRow row(c.name, c.path, nullptr);
        AddGeneratorLengthFields(&row, nullptr);
        EXPECT_EQ(row.CountChildren(), c.fields) << c.path;
    }
    AddGeneratorLengthFields(nullptr, nullptr); // nothing to add to
}

TEST(GeneratorLengthFieldsTest, ListViewAddsThemAfterItsOwnCallback)
{
    DefaultLengths defaults;
    Database2 database(0);
    auto* item = new DatabaseItem;
    item->name = "Arp";
    item->group = database.GetGroupIndex("Generators");
    database.AddItem(item);
    DatabaseUI view(&database);
    int32 folders = 0;
    // The owner's callback is set before ShowGeneratorLengths, which must keep calling it while
    // adding its own work. Both come before RegenerateList, since the callback runs as the folder
    // rows are made.
    view.folderRowCallback = [&folders](DatabaseFolderRow*) { folders++; };
    ShowGeneratorLengths(view);
    view.SetGroupTemplate("{group}");
    view.RegenerateList();
    EXPECT_GE(folders, 1);
    int32 withFields = 0;
    for (int32 i = 0; i < view.List()->CountItems(); i++) {
        // The list may hold rows that are not folders; the cast gives null for them and they are
        // passed over.
        auto* row = dynamic_cast<DatabaseFolderRow*>(view.List()->ItemAt(i));
        if (row != nullptr && row->CountChildren() == 2)
            withFields++;
    }
    EXPECT_EQ(withFields, 1);
}

} // namespace
