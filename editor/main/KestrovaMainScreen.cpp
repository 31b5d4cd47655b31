// The main screen of a document. For now its page is a placeholder over the workspace colour
// and its views give the document context the window lock and the option tabs' lists; the
// context then keeps its document and plays it without showing it.
#include "editor/main/KestrovaMainScreen.h"

#include "editor/main/KestrovaEditor.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIString.h"

namespace {

constexpr const char* kPlaceholderText = "Main screen";

} // namespace

std::unique_ptr<KestrovaMainScreen> KestrovaMainScreen::Create(KestrovaEditor& editor,
                                                               KestrovaContext& context)
{
    std::unique_ptr<KestrovaMainScreen> screen(new KestrovaMainScreen(editor, context));
    auto* page = new UIBackground(KestrovaEditor::kWorkspaceColor);
    page->SetName("mainscreen");
    page->SetLayoutMode(kLayoutColumn);
    page->SetSizeLimits(400, 64000, 100, 64000, 1.0f);
    auto* label = new UIString(kPlaceholderText, nullptr, UIString::kLabelColor, true);
    label->alignment = 1;
    page->AddChild(label);
    // The room below the label: a column is no taller than its children allow.
    page->AddChild(new UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 1, 64000, 1, 64000, 1.0f));
    screen->fPanel = page;
    return screen;
}

KestrovaMainScreen::KestrovaMainScreen(KestrovaEditor& editor, KestrovaContext& context)
    : fEditor(editor), fContext(context), fOptionTabs(context, &editor)
{
}

KestrovaMainScreen::~KestrovaMainScreen() = default;

bool KestrovaMainScreen::LockWindow()
{
    return fEditor.LockWindow();
}

void KestrovaMainScreen::UnlockWindow()
{
    fEditor.UnlockWindow();
}
