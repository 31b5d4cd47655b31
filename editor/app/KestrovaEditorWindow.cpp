// The editor window's contents: the theme and the system's own colour entries, the document
// context with its main screen, the three tabs and the callback that keeps the window's layers
// and keys in step with the selected tab, and the pulse that lets the document follow the
// host.
//
// Building runs once on the host's UI thread while the window's looper already runs, so
// everything that touches the tree or the document happens under the window lock. A lock
// that is refused (another thread claimed the window for its teardown) builds nothing, and
// the build reports that to the unit as a failure instead of a document. The automatic update
// check only starts here: it runs on a thread of its own, and its result reaches the Support
// page through the window's queue (KestrovaEditorSupport.cpp).
#include "editor/app/KestrovaEditor.h"

#include <algorithm>
#include <cmath>

#include "editor/screen/KestrovaMainScreen.h"
#include "framework/PMessage.h"
#include "plugin/KestrovaContext.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UITabGroup.h"

namespace {

constexpr const char* kBuiltInTheme = "Dark V5";
constexpr const char* kThemeResetMarker = "resetV5theme";
constexpr uint32 kGenerateButtonColor = 0x570000;
constexpr uint32 kSettingsTabFlag = 0x2000000;
// How long the pulse sleeps unwoken while a preview plays (microseconds).
constexpr uint64 kPreviewLookMicroseconds = 1000000;

struct ColorEntry {
    uint32 id;
    uint32 value; // ARGB from 0x01000000 up, else the entry it follows with its modifier
    const char* name;
};

// The editor side's own entries, in this order.
constexpr ColorEntry kEditorColors[] = {
    {0x200000, 0xF00000, "Workspace"},
    {0x210000, 0x200134, "Workspace Grid"},
    {0x220000, 0x20014E, "Workspace Grid Beat"},
    {0x230000, 0x20011A, "Workspace Shaded Key"},
    {0x250000, 0xFF728972, "Workspace Chord Note"},
    {0x260000, 0x250134, "Workspace Chord Root Note"},
    {0x270000, 0x250000, "Workspace Chord Note Transposed"},
    {0x280000, 0x260000, "Workspace Chord Root Note Transposed"},
    {0x290000, 0x35A0E8BE, "Workspace Rubberbox Selection"},
    {0x2E0000, 0xFF000000, "Note Unselected Label"},
    {0x2F0000, 0xFFFFFFFF, "Note Selected Label"},
    {0x2A0000, 0xFFF1AD63, "Absolute Note"},
    {0x2B0000, 0xFF46AA64, "Chord Note"},
    {0x2C0000, 0xFF63AAF1, "Scale Note"},
    {0x2D0000, 0xFFF16363, "Out-of-scale Note"},
    {0x020000, 0x200000, "Timeline Background"},
    {0x030000, 0xFF6FB4E0, "Timeline Selected Range Active"},
    {0x040000, 0xFF4F7F9E, "Timeline Selected Range Inactive"},
    {0x050000, 0xFFFFFFFF, "Timeline Normal Text"},
    {0x060000, 0xFF000000, "Timeline Selected Text"},
    {0x070000, 0xFFAAAAAA, "Timeline Grid"},
    {0x080000, 0xFF333333, "Timeline Selected Grid"},
    {0x090000, 0xFFAAAAAA, "Timeline Playhead"},
    {0x0D0000, 0xFF2C465A, "Phrase Selected Note"},
    {0x1C0000, 0x030000, "Timeline Vertical Bar Selected Color"},
    {0x1D0000, 0x090000, "Timeline Vertical Bar Unselected Color"},
    {0x3B0000, 0xFF089EFD, "Modal Pop-Up Edge Color "},
    {0x3CFFFF, 2, "Modal Pop-Up Edge Width"},
    {0x3DFFFF, 8, "Modal Pop-Up Corner Rounding"},
    {0x500000, 0xFFBAFFBF, "PLAY button color"},
    {0x510000, 0xFF9ED3FF, "STOP button color"},
    {0x520000, 0xA00000, "LOOP button color"},
    {0x530000, 0xFFFFCCCC, "RECORD button color"},
    {0x540000, 0xA00000, "FF/REW button color"},
    {0x550000, 0xA00000, "METRONOME button color"},
    {0x560000, 0xFFFFA0A0, "CLEAR button color"},
    {kGenerateButtonColor, 0xFFFF9393, "GENERATE button color"},
    {0x580000, 0xFFFFC6F7, "DICE button color"},
    {0x590000, 0xA00000, "File menu button color"},
    {0x5A0000, 0xA00000, "Track button color"},
    {0x5B0000, 0xA00000, "Mode button color"},
    {0x5C0000, 0xFFBEB5FF, "PALETTE button color"},
    {0x5D0000, 0xFFFFBF49, "UNDO/REDO button color"},
};

// Entries of the older interface that the editor side has no use for, first to last id.
constexpr struct {
    uint32 first;
    uint32 last;
} kRemovedColorRanges[] = {
    {0x0A0000, 0x0C0000}, {0x0E0000, 0x0F0000}, {0x100000, 0x1B0000}, {0x1E0000, 0x1F0000},
    {0x300000, 0x3A0000}, {0x400000, 0x4F0000}, {0xBA0000, 0xBA0000},
};

void RedrawWhenPainting(UIWindowBase* window)
{
    if (window->PaintBlockCounter() >= 0)
        window->InvalidateAll();
}

} // namespace

void KestrovaEditor::SelectTheme()
{
    UIColorManager* colors = UIColorManager::Get();
    if (colors == nullptr)
        return;
    colors->SelectBuiltInTheme(kBuiltInTheme, false);
    if (PMessage* settings = Settings()) {
        // Settings that lack the marker were saved before this theme: their colours are not
        // taken, and the marker says from now on that the saved ones are.
        if (settings->GetBool(kThemeResetMarker)) {
            colors->ReadColors(settings);
        } else {
            const uint8 yes = 1;
            settings->RemoveName(kThemeResetMarker);
            settings->AddData(kThemeResetMarker, 'BOOL', 1, &yes);
        }
    }
    for (const ColorEntry& entry : kEditorColors) {
        if (entry.id == kGenerateButtonColor) // to the end of the list, with its default
            colors->RemoveEntries(entry.id, entry.id);
        colors->SetEntry(entry.id, entry.value, entry.name);
    }
    for (const auto& range : kRemovedColorRanges)
        colors->RemoveEntries(range.first, range.last);
}

KestrovaContext* KestrovaEditor::BuildEditorWindow()
{
    UIWindowBase* window = GetWindow();
    if (window == nullptr || fUnit == nullptr || fDocument != nullptr)
        return nullptr;
    // The unit's context is the root over the application settings: the document context
    // becomes its child, so its settings live there (and the document it leaves behind).
    SelectTheme();
    // (The option label width is measured by the document context when it is made.)
    window->SetPopUpHelpMode(enable_help != 0 ? 2 : 0);
    window->HidePopUpHelp();

    if (!window->LockWindow())
        return nullptr; // the window is being torn down: nothing is built
    StartAutomaticUpdateCheck();
    window->SuspendPainting();
    RedrawWhenPainting(window);

    auto* root = new UIBackground(0);
    root->SetFlags(kElementDrawsItself);
    root->SetLayoutMode(kLayoutRow);
    root->SetSpacing(0);
    root->SetSizeLimits(400, 64000, 100, 64000, 1.0f);
    window->SetRootElement(root, true, false);

    // Every page is measured: the window's smallest size stays one for all of them.
    fMainTabs = new UITabGroup(kTabsWrap | kTabsMeasureEveryPage);
    fMainTabs->changeHandler = [this](UITabGroup* tabs) { MainTabChanged(tabs); };
    root->AddChild(fMainTabs);

    // The instance's own document: a new one until the host hands it a state.
    fDocument =
        new KestrovaContext(fUnit, fHandler, fUnit->RendererFactory(), fUnit->DataFolder().String(),
                            KestrovaContext::Start::kNewDocument);
    // From here on the document is the window lock's holder's (the host's UI thread's while
    // no window shows it), and every operation checks that on entry.
    fDocument->SetOwnerTest(&KestrovaEditor::OwnsDocument, this);
    fDocument->SetPulseRequest(
        [](void* unit) { static_cast<KestrovaPluginUnit*>(unit)->WakePulse(); }, fUnit);
    // From here on what the window runs draws from the document's own random state.
    window->SetRandomState(&fDocument->RandomState());
    RandomContextScope random(fDocument->RandomState());
    fMainScreen = KestrovaMainScreen::Create(*this, *fDocument);
    fDocument->SetViews(fMainScreen.get());
    fMainTabs->AddTab("Kestrova", fMainScreen->Panel());
    fDocument->CreateEmptyPhrase();

    fSettingsTabs = new UITabGroup(kTabsMeasureEveryPage);
    fSettingsTabs->SetFlags(fSettingsTabs->Flags() | kSettingsTabFlag);
    fSettingsTabs->AddTab("Miscellaneous", GenerateMiscellaneousPanel());
    fSettingsTabs->AddTab("User Interface", GenerateColorSettingsPanel());
    fSettingsTabs->AddTab("Keyboard Shortcuts", GenerateShortcutsPanel());
    fMainTabs->AddTab("Settings", fSettingsTabs);
    fMainTabs->AddTab("Support", GenerateAboutPanel());
    ApplyUpdateCheckResult(); // a check that answered at once

    window->ResumePainting();
    RedrawWhenPainting(window);

    // The document's phrase into the views, then the tree laid out at the window's size.
    // Still under the lock: the window's looper may already hand keys to the document.
    fDocument->ReloadPhraseState();
    FixSmallestSize();
    const PRect bounds = window->Bounds();
    root->LayoutNow(bounds.Width(), bounds.Height());
    fMainScreen->ZoomTimelineIfPending();
    window->UnlockWindow();
    window->InvalidateAll();
    StartPulse();
    return fDocument;
}

void KestrovaEditor::FixSmallestSize()
{
    UIWindowBase* window = GetWindow();
    UIElement* root = window != nullptr ? window->RootElement() : nullptr;
    if (root == nullptr || fMainTabs == nullptr)
        return;
    const PRect bounds = window->Bounds();
    // The pages change without their handlers: nothing but the measure may notice.
    auto handler = std::move(fMainTabs->changeHandler);
    fMainTabs->changeHandler = nullptr;
    const int32 mainShown = fMainTabs->selectedTab;
    const int32 settingsShown = fSettingsTabs != nullptr ? fSettingsTabs->selectedTab : -1;
    float width = fSmallestWidth, height = fSmallestHeight;
    auto measure = [&] {
        root->LayoutNow(bounds.Width(), bounds.Height());
        width = std::max(width, root->MinWidth());
        height = std::max(height, root->MinHeight());
    };
    // Each layout measures every page (both tab groups measure the pages they do not show,
    // the option selector the panels it does not show), but a page needs its full room only
    // once it was laid out itself: each page is shown and laid out once, the option panels
    // each in the option selector's room, and the pages measured after them take their room.
    const int32 count = fMainTabs->CountTabs();
    for (int32 i = 0; i < count; i++) {
        fMainTabs->SelectTab(i);
        const UIElement* page = fMainTabs->TabAt(i)->page;
        if (page == fSettingsTabs && fSettingsTabs != nullptr) {
            for (int32 k = 0; k < fSettingsTabs->CountTabs(); k++) {
                fSettingsTabs->SelectTab(k);
                measure();
            }
        } else {
            measure();
        }
        if (fMainScreen != nullptr && page == fMainScreen->Panel()) {
            fMainScreen->LayOutOptionPanels();
            if (i == count - 1)
                measure();
        }
    }
    if (fSettingsTabs != nullptr && settingsShown >= 0)
        fSettingsTabs->SelectTab(settingsShown);
    fMainTabs->SelectTab(std::max(mainShown, 0));
    fMainTabs->changeHandler = std::move(handler);
    root->LayoutNow(bounds.Width(), bounds.Height());
    const UIElement* page = fMainScreen != nullptr ? fMainScreen->Panel() : nullptr;
    const float pageWidth = page != nullptr ? page->MinWidth() : 0;
    const float pageHeight = page != nullptr ? page->MinHeight() : 0;
    fSmallestWidth = width;
    fSmallestHeight = height;
    fMainPageWidth = pageWidth;
    fMainPageHeight = pageHeight;
    const float scale = window->GetScaleFactor() > 0 ? window->GetScaleFactor() : 1;
    const float smallestWidth = std::ceil(width / scale);
    const float smallestHeight = std::ceil(height / scale);
    window->SetMinimumSizeOverrides(smallestWidth, smallestHeight);
    window->RecalculateLayout2(true);
    if (bounds.Width() / scale < smallestWidth || bounds.Height() / scale < smallestHeight)
        window->ResizeTo(std::max(bounds.Width() / scale, smallestWidth),
                         std::max(bounds.Height() / scale, smallestHeight), true);
}

void KestrovaEditor::FixSmallestSizeIfGrown(UIElement* page)
{
    if (page == nullptr)
        return;
    page->MeasureChildren();
    page->ClampSizes();
    if (page->MinWidth() > fMainPageWidth || page->MinHeight() > fMainPageHeight)
        FixSmallestSize();
    else
        page->Relayout(0, PPoint{0, 0});
}

void KestrovaEditor::MainTabChanged(UITabGroup* tabs)
{
    UIWindowBase* window = GetWindow();
    if (tabs == nullptr || window == nullptr)
        return;
    const int32 index = tabs->selectedTab;
    if (index < 0 || index > 31)
        return;
    const uint32 mask = 1u << index;
    if (mask != window->LayerMask()) {
        window->SetLayerMask(mask);
        window->InvalidateAll();
    }
    if (index == 0) {
        fShortcuts->SetFocusGroup(kMainFocusGroup);
        if (fMainScreen != nullptr)
            fMainScreen->ZoomTimelineIfPending();
    }
}

// ---- the pulse ----

void KestrovaEditor::StartPulse()
{
    UIWindowBase* window = GetWindow();
    if (!fOptions.pulse || window == nullptr || fPulseTask != nullptr)
        return;
    // On the window's task thread, holding the window lock: a pass when the task is queued,
    // then passes every 20 ms while the document asks for them (a transport edge or a host
    // notice waits), and otherwise none until the unit wakes it (a notice or edge from the
    // audio side, a preview's start, stop or end, the user's input). While a preview plays
    // the pulse also looks once a second unwoken, a net for an end whose wake was lost, well
    // before its renderer goes (the timeline reads it). The unit publishes its document only
    // once the build has returned (IsEditorBuilt): before that the pulse waits.
    KestrovaPluginUnit* unit = fUnit;
    fPulseTask = window->AddWakeableTask(
        [unit](uint64) {
            if (!unit->IsEditorBuilt())
                return UITaskStep::kAgain;
            if (unit->PulseDocument())
                return UITaskStep::kAgain;
            return unit->IsPreviewing() ? UITaskStep::kNap : UITaskStep::kSleep;
        },
        kPreviewLookMicroseconds);
    if (fPulseTask != nullptr)
        fUnit->SetPulseWake(window->TaskWake());
}

void KestrovaEditor::StopPulse()
{
    fUnit->SetPulseWake(nullptr);
    UIWindowBase* window = GetWindow();
    if (window != nullptr && fPulseTask != nullptr)
        window->CancelTask(fPulseTask); // waits out a pass in progress
    fPulseTask = nullptr;
}
