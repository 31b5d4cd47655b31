/*
 * Wraps the folder-row callback of a list view, so that two number fields are built again each
 * time the view reports the matching row. Rows are matched by the last level of their path. Each
 * field reads its default when built and writes it on later changes, so the defaults carry the
 * values from one rebuild to the next.
 */
#include "ui/values/GeneratorLengthFields.h"

#include <cstring>

#include "database/ItemTemplates.h"
#include "ui/core/PFontManager.h"
#include "ui/values/UIGenericValueController.h"
#include "ui/widgets/DatabaseUI.h"

namespace {

constexpr const char* kFolderName = "Generators";
constexpr const char* kBarsHelp = "Default length of the inserted phrase generator.";
constexpr const char* kBeatsHelp =
    "Default length of the inserted phrase generator.\n'Beat' is the time signature denominator.";
constexpr float kFieldTop = 2;
constexpr float kFieldGap = 4;

// The folder's own name: the last level of its path.
bool IsGeneratorsFolder(const DatabaseFolderRow& row)
{
    const char* path = row.path.String();
    const char* slash = std::strrchr(path, '\\');
    return std::strcmp(slash != nullptr ? slash + 1 : path, kFolderName) == 0;
}

} // namespace

void AddGeneratorLengthFields(DatabaseFolderRow* row, PFont* font)
{
    if (row == nullptr || !IsGeneratorsFolder(*row))
        return;
    int32 width = 0;
    // The measured text is two letters longer than the folder name, which leaves a gap before the
    // first field. Without a font manager the width stays 0 and the fields start at the
    // indentation.
    if (PFontManager* fonts = PFontManager::Existing())
        fonts->GetStringWidth("Generatorsss", &width, nullptr, font);
    float x = row->Indentation() + float(width);
    const auto add = [row, &x](int32 limit, const char* format, const char* help, int32& value) {
        auto* field = new UIGenericValueController(limit, format);
        field->SetPopUpHelp(help);
        // Set before onChange is attached: SetValue reports, and filling the field would otherwise
        // write to the default.
        field->SetValue(value);
        field->onChange = [&value](UIGenericValueController* changed) {
            value = changed->Value();
        };
        field->ComputePreferredSize();
        const float w = field->PreferredWidth() > 0 ? field->PreferredWidth() : 0;
        const float h = field->PreferredHeight() > 0 ? field->PreferredHeight() : 0;
        field->SetFrame(PRect{x, kFieldTop, x + w, kFieldTop + h});
        row->AddChild(field);
        // Shared by both calls: a first field at 110 and 40 wide puts the second at 154.
        x += w + kFieldGap;
    };
    add(32, "%d Bar", kBarsHelp, DefaultGeneratorBars());
    add(64, "%d Beat", kBeatsHelp, DefaultGeneratorBeats());
}

void ShowGeneratorLengths(DatabaseUI& view)
{
    DatabaseUI::FolderRowCallback before = std::move(view.folderRowCallback);
    PFont* font = view.font;
    view.folderRowCallback = [before = std::move(before), font](DatabaseFolderRow* row) {
        if (before)
            before(row);
        AddGeneratorLengthFields(row, font);
    };
}
