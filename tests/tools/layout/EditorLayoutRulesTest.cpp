// The editor's layout checked by rules, not pictures, on every screen a user reaches: the
// seven option tabs of the main screen, the three Settings pages, Support, every pop-up panel
// of the option tabs and the menus of the menu fields, at the smallest size the view allows
// and at 1900 x 1000, over a new document and over the demo document loaded as a host loads a
// state. The rules: every shown child lies inside its parent, no two shown siblings overlap,
// every text fits the box it is drawn in, every value control shows one of its forms, every
// menu lies inside the screen, and the roll and its ruler fill the view they are given. Each
// pop-up panel is checked again after each of its check boxes is clicked, and clicked back.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "editor/harmony/UITimeline.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/app/KestrovaEditor.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/options/OptionTabs.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/Status.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tools/host/HostRun.h"
#include "tools/host/HostWindow.h"
#include "tools/layout/EditorLayout.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIMenuTracker.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UISelectorGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITabGroup.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

constexpr float kSlack = 1; // rounding of the layout
constexpr int32 kScreenWidth = 1920;
constexpr int32 kScreenHeight = 1080;

std::string KindOf(const UIElement* element)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*element).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && name != nullptr ? name : typeid(*element).name();
    std::free(name);
    return kind;
}

std::string Describe(const UIElement* element)
{
    std::string text = KindOf(element);
    if (element->Name() != nullptr)
        text += " \"" + std::string(element->Name()) + "\"";
    if (const auto* label = dynamic_cast<const UIString*>(element))
        text += " '" + std::string(label->Text().String()) + "'";
    else if (const auto* button = dynamic_cast<const UIButton*>(element))
        text += " '" + std::string(button->Label().String()) + "'";
    const PRect& f = element->Frame();
    char frame[96];
    std::snprintf(frame, sizeof(frame), " [%.0f,%.0f %.0fx%.0f]", f.left, f.top, f.Width(),
                  f.Height());
    return text + frame;
}

bool Shown(const UIElement* element)
{
    return element != nullptr && !element->IsHidden() && element->Frame().Width() >= 1 &&
           element->Frame().Height() >= 1;
}

bool Inside(const PRect& inner, const PRect& outer)
{
    return inner.left >= outer.left - kSlack && inner.top >= outer.top - kSlack &&
           inner.right <= outer.right + kSlack && inner.bottom <= outer.bottom + kSlack;
}

bool Overlap(const PRect& a, const PRect& b)
{
    const float width = std::min(a.right, b.right) - std::max(a.left, b.left);
    const float height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > kSlack && height > kSlack;
}

class Findings {
public:
    explicit Findings(std::string where) : fWhere(std::move(where)) {}
    void Add(const std::string& what) { fLines.push_back(fWhere + ": " + what); }
    const std::vector<std::string>& Lines() const { return fLines; }
    void SetWhere(std::string where) { fWhere = std::move(where); }

private:
    std::string fWhere;
    std::vector<std::string> fLines;
};

// The text of a label or a button fits its box.
void CheckText(const UIElement* element, Findings& found)
{
    if (const auto* label = dynamic_cast<const UIString*>(element)) {
        if (label->Text().IsEmpty())
            return;
        int32 width = 0, height = 0;
        label->GetTextSize(&width, &height);
        const bool wraps = label->wrapWidth != 0 || label->LayoutMode() == kLayoutWrappedText;
        if (!wraps && float(width) > label->Frame().Width() + kSlack)
            found.Add("text wider than its box (" + std::to_string(width) +
                      " px): " + Describe(label));
        return;
    }
    if (const auto* button = dynamic_cast<const UIButton*>(element)) {
        // An icon button shows its icon; its label is the pop-up help's.
        if (button->Label().IsEmpty() || button->icon != nullptr || button->kind == kButtonKindIcon)
            return;
        if (button->labelWidth > element->Frame().Width() + kSlack)
            found.Add("label wider than its button (" + std::to_string(int(button->labelWidth)) +
                      " px): " + Describe(button));
    }
}

// Children inside their parent, shown siblings apart, texts in their boxes, all the way down.
// The content of a scrolling view may lie beyond it (that is what the scrolling is for).
void CheckTree(const UIElement* parent, Findings& found)
{
    CheckText(parent, found);
    // A shown value control shows one of its forms (buttons, menu, check box): one given too
    // little room for any shows nothing, or what it showed last, piled up.
    if (const auto* control = dynamic_cast<const UIUniversalControllerBase*>(parent);
        control != nullptr && control->ShownControl() == UIUniversalControllerBase::kShownNone)
        found.Add("no room for any form of " + Describe(parent));
    // A scrolling view's content lies beyond it (that is what the scrolling is for), and a
    // scroll group's border lies around its bars and content.
    const bool scrolls = dynamic_cast<const UITimelineView*>(parent) != nullptr ||
                         dynamic_cast<const UIList*>(parent) != nullptr;
    const bool composite = dynamic_cast<const UIScrollGroup*>(parent) != nullptr;
    std::vector<const UIElement*> shown;
    for (int32 i = 0; i < parent->CountChildren(); i++) {
        const UIElement* child = parent->ChildAt(i);
        if (!Shown(child))
            continue;
        if (!scrolls && !Inside(child->Frame(), parent->Frame()))
            found.Add(Describe(child) + " lies outside its parent " + Describe(parent));
        shown.push_back(child);
    }
    for (size_t i = 0; i < shown.size() && !composite; i++) {
        for (size_t j = i + 1; j < shown.size(); j++) {
            if (Overlap(shown[i]->Frame(), shown[j]->Frame()))
                found.Add(Describe(shown[i]) + " overlaps " + Describe(shown[j]) + " in " +
                          Describe(parent));
        }
    }
    for (const UIElement* child : shown)
        CheckTree(child, found);
}

// The menu of every shown menu field opened where the field opens it lies inside the screen
// (the editor's window at the screen's top-left corner).
void CheckMenus(UIElement* element, Findings& found)
{
    if (!Shown(element))
        return;
    if (auto* field = dynamic_cast<UIMenuField*>(element)) {
        UIPopUp* popUp = field->GetPopUp();
        if (popUp != nullptr && popUp->CountItems() > 0) {
            if (!popUp->IsBuilt()) {
                popUp->BuildMenu();
                popUp->SetBuilt(true);
            }
            const PRect& f = field->Frame();
            const PRect screen{0, 0, float(kScreenWidth), float(kScreenHeight)};
            UIMenuTrackingState state(*popUp->Menu(), int32(f.left), int32(std::max(1.0f, f.top)),
                                      screen);
            const UIMenuTrackingState::Level& level = state.LevelAt(0);
            const PRect shownRect{float(level.x), float(level.y),
                                  float(level.x + level.layout.width),
                                  float(level.y + level.visibleHeight)};
            if (!Inside(shownRect, screen))
                found.Add("the menu of " + Describe(field) + " leaves the screen");
        }
    }
    for (int32 i = 0; i < element->CountChildren(); i++)
        CheckMenus(element->ChildAt(i), found);
}

// The roll and its ruler fill the timeline view's width.
void CheckRoll(KestrovaMainScreen& screen, Findings& found)
{
    UITimelineView* view = screen.TimelineView();
    PhraseEditorElement2* roll = screen.PhraseEditor();
    if (!Shown(view) || roll == nullptr)
        return;
    view->LayOutContent(); // as its drawing does
    const float viewRight = view->Frame().right;
    const float reach = UITimeline::kZoomOutMargin + 2 * kSlack;
    if (roll->Frame().right < viewRight - reach)
        found.Add("the roll ends " + std::to_string(int(viewRight - roll->Frame().right)) +
                  " px before its view's right edge: " + Describe(roll));
    const PRect ruler = view->Timeline()->Frame();
    if (ruler.right < viewRight - reach)
        found.Add("the ruler ends " + std::to_string(int(viewRight - ruler.right)) +
                  " px before its view's right edge");
}

void CheckScreen(UIWindowBase& window, int32 width, int32 height, Findings& found)
{
    UIElement* root = window.RootElement();
    root->LayoutNow(float(width), float(height));
    const PRect bounds{0, 0, float(width), float(height)};
    if (!Inside(root->Frame(), bounds))
        found.Add("the root leaves the window: " + Describe(root));
    CheckTree(root, found);
    CheckMenus(root, found);
}

// Every check box of the panel in layer `layer` ticked or unticked as a click does, the
// panel laid out as the window lays it out then, and its rules checked; then the box clicked
// back and the rules checked again: a group a box shows or hides is measured anew.
void CheckToggles(UIWindowBase& window, uint32 layer, Findings& found)
{
    const layer_info* info = window.FindLayer(layer);
    if (info == nullptr || info->element == nullptr)
        return;
    std::vector<UICheckBox*> boxes;
    const std::function<void(UIElement*)> collect = [&](UIElement* element) {
        if (!Shown(element))
            return;
        if (auto* box = dynamic_cast<UICheckBox*>(element); box != nullptr && box->IsEnabled())
            boxes.push_back(box);
        for (int32 i = 0; i < element->CountChildren(); i++)
            collect(element->ChildAt(i));
    };
    collect(info->element);
    for (UICheckBox* box : boxes) {
        for (const char* click : {"ticked", "ticked back"}) {
            const PRect frame = box->Frame();
            const int32 x = int32((frame.left + frame.right) / 2);
            const int32 y = int32((frame.top + frame.bottom) / 2);
            MouseButtonEvent press{x, y, 1, 1, 0};
            window.HandleMouseButton(&press);
            MouseButtonEvent release{x, y, -1, 0, 0};
            window.HandleMouseButton(&release);
            window.RecalculateLayout2(true);
            info = window.FindLayer(layer);
            if (info == nullptr || info->element == nullptr) {
                found.Add("\"" + std::string(box->Label().String()) + "\" " + click +
                          " closed the panel");
                return;
            }
            Findings after("\"" + std::string(box->Label().String()) + "\" " + click);
            CheckTree(info->element, after);
            for (const std::string& line : after.Lines())
                found.Add(line);
        }
    }
}

std::string SizeText(int32 width, int32 height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Walks every screen of the editor as it opened, at the size it opened at.
bool WalkScreens(KestrovaEditor& editor, int32 width, int32 height, const std::string& document,
                 Findings& found)
{
    UIWindowBase* window = editor.GetWindow();
    KestrovaMainScreen* screen = editor.MainScreen();
    UITabGroup* tabs = editor.MainTabs();
    UITabGroup* settings = editor.SettingsTabs();
    if (window == nullptr || screen == nullptr || tabs == nullptr || settings == nullptr)
        return false;
    const std::string prefix = document + " at " + SizeText(width, height) + ", ";
    tabs->SelectTab(0);
    for (int32 i = 0; i < kOptionTabCount; i++) {
        found.SetWhere(prefix + "option tab " + kOptionTabs[i].caption);
        screen->OptionSelector()->Select(i);
        CheckScreen(*window, width, height, found);
        CheckRoll(*screen, found);
    }
    // The pop-up panels, each opened under the Rhythm tab's button as its settings button
    // opens it.
    screen->OptionSelector()->Select(0);
    window->RootElement()->LayoutNow(float(width), float(height));
    OptionTabs& options = screen->Tabs();
    const struct {
        const char* name;
        std::function<UIElement*()> build;
    } panels[] = {
        {"algorithm 1 settings", [&] { return options.PrepareAlgoOptionMenu(1); }},
        {"algorithm 2 settings", [&] { return options.PrepareAlgoOptionMenu(2); }},
        {"More chord settings", [&] { return options.PrepareChordMoreOptionMenu(); }},
        {"More pitch offset settings", [&] { return options.PreparePitchOffsetMoreOptionMenu(); }},
        {"More melody settings", [&] { return options.PrepareOtherMelodyOptions(); }},
        {"Markov settings", [&] { return options.PrepareMarkovSettings(); }},
        {"Display options", [&] { return options.PrepareMelodyEditorOptionsMenu(); }},
    };
    for (const auto& panel : panels) {
        found.SetWhere(prefix + "panel " + panel.name);
        const uint32 layer =
            OptionTabs::OpenSettingsPanel(screen->TabButton(0), panel.build(), panel.name);
        if (layer == 0) {
            found.Add("did not open");
            continue;
        }
        window->RecalculateLayout2(true);
        layer_info* info = window->FindLayer(layer);
        if (info != nullptr && info->element != nullptr) {
            const PRect bounds{0, 0, float(width), float(height)};
            if (!Inside(info->element->Frame(), bounds))
                found.Add("the panel leaves the window: " + Describe(info->element));
            CheckTree(info->element, found);
            CheckMenus(info->element, found);
            CheckToggles(*window, layer, found);
        }
        info = window->FindLayer(layer);
        if (info != nullptr)
            window->CloseLayer(info, true, false);
    }
    // The toolbar's "More" list of scales opens under its button, a long list too.
    found.SetWhere(prefix + "the scale's \"More\" menu");
    const PRect more = screen->Toolbar().more->Frame();
    UINativeMenu scales;
    for (int32 i = 0; i < 60; i++) {
        UINativeMenuEntry entry;
        entry.id = i + 1;
        entry.text = "C Harmonic Minor (Aeolian #7)";
        scales.Insert(-1, entry);
    }
    UIMenuTrackingState list(scales, int32(more.left), int32(more.bottom),
                             PRect{0, 0, float(kScreenWidth), float(kScreenHeight)});
    const UIMenuTrackingState::Level& level = list.LevelAt(0);
    if (level.y != int32(more.bottom))
        found.Add("opens at y = " + std::to_string(level.y) + ", not under its button");
    if (level.y + level.visibleHeight > kScreenHeight)
        found.Add("leaves the screen at the bottom");

    for (int32 i = 0; i < settings->CountTabs(); i++) {
        found.SetWhere(prefix + "Settings page " + settings->TabAt(i)->label);
        tabs->SelectTab(1);
        settings->SelectTab(i);
        CheckScreen(*window, width, height, found);
    }
    found.SetWhere(prefix + "Support");
    tabs->SelectTab(2);
    CheckScreen(*window, width, height, found);
    tabs->SelectTab(0);
    return true;
}

class EditorLayoutRulesTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrova-layout-rules-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        fFolder = pattern;
        const char* previous = std::getenv("XDG_DATA_HOME");
        fHadData = previous != nullptr;
        fSavedData = fHadData ? previous : "";
        setenv("XDG_DATA_HOME", fFolder.c_str(), 1);
    }
    void TearDown() override
    {
        if (fHadData)
            setenv("XDG_DATA_HOME", fSavedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }

    // The smallest size the view of this document accepts.
    static bool SmallestSize(const std::vector<uint8>& state, int32* width, int32* height)
    {
        EditorLayoutRequest request;
        request.state = state;
        EditorLayoutAnswer answer;
        std::string error;
        return InspectEditor(
                   request,
                   [&](KestrovaEditor&, vst3::IPlugView* view, int32, int32, std::string&) {
                       vst3::ViewRect smallest{0, 0, 1, 1};
                       if (view->checkSizeConstraint(&smallest) != vst3::kResultOk)
                           return false;
                       *width = smallest.right - smallest.left;
                       *height = smallest.bottom - smallest.top;
                       return true;
                   },
                   answer, error) == kOK;
    }

    std::string fFolder;
    bool fHadData = false;
    std::string fSavedData;
};

} // namespace

TEST_F(EditorLayoutRulesTest, EveryScreenKeepsTheRulesAtTheSmallestAndALargeSize)
{
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    const struct {
        const char* name;
        std::vector<uint8> state;
    } documents[] = {{"a new document", {}}, {"the demo document", demo}};
    for (const auto& document : documents) {
        int32 smallestWidth = 0, smallestHeight = 0;
        ASSERT_TRUE(SmallestSize(document.state, &smallestWidth, &smallestHeight)) << document.name;
        const std::pair<int32, int32> sizes[] = {{smallestWidth, smallestHeight}, {1900, 1000}};
        for (const auto& [width, height] : sizes) {
            EditorLayoutRequest request;
            request.state = document.state;
            request.width = width;
            request.height = height;
            EditorLayoutAnswer answer;
            std::string error;
            Findings found(document.name);
            ASSERT_EQ(kOK, InspectEditor(
                               request,
                               [&](KestrovaEditor& editor, vst3::IPlugView*, int32 w, int32 h,
                                   std::string&) {
                                   return WalkScreens(editor, w, h, document.name, found);
                               },
                               answer, error))
                << document.name << " at " << SizeText(width, height) << ": " << error;
            std::string all;
            for (const std::string& line : found.Lines())
                all += line + "\n";
            EXPECT_EQ(0u, found.Lines().size()) << found.Lines().size() << " broken rules:\n"
                                                << all;
        }
    }
}

TEST_F(EditorLayoutRulesTest, TheSmallestSizeIsOneForEveryScreen)
{
    // Whichever screen shows, the view offers one smallest size, and every screen fits it.
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    for (const std::vector<uint8>& state : {std::vector<uint8>(), demo}) {
        EditorLayoutRequest request;
        request.state = state;
        EditorLayoutAnswer answer;
        std::string error;
        ASSERT_EQ(kOK, InspectEditor(
                           request,
                           [&](KestrovaEditor& editor, vst3::IPlugView* view, int32 width,
                               int32 height, std::string&) {
                               UIElement* root = editor.GetWindow()->RootElement();
                               KestrovaMainScreen* screen = editor.MainScreen();
                               vst3::ViewRect first{0, 0, 1, 1};
                               EXPECT_EQ(vst3::kResultOk, view->checkSizeConstraint(&first));
                               auto measure = [&](const std::string& name) {
                                   root->LayoutNow(float(width), float(height));
                                   vst3::ViewRect smallest{0, 0, 1, 1};
                                   EXPECT_EQ(vst3::kResultOk, view->checkSizeConstraint(&smallest));
                                   EXPECT_EQ(first.right, smallest.right) << name;
                                   EXPECT_EQ(first.bottom, smallest.bottom) << name;
                                   EXPECT_LE(root->MinWidth(), float(smallest.right)) << name;
                                   EXPECT_LE(root->MinHeight(), float(smallest.bottom)) << name;
                               };
                               editor.MainTabs()->SelectTab(0);
                               for (int32 i = 0; i < kOptionTabCount; i++) {
                                   screen->OptionSelector()->Select(i);
                                   measure(kOptionTabs[i].caption);
                               }
                               editor.MainTabs()->SelectTab(1);
                               for (int32 i = 0; i < editor.SettingsTabs()->CountTabs(); i++) {
                                   editor.SettingsTabs()->SelectTab(i);
                                   measure(editor.SettingsTabs()->TabAt(i)->label);
                               }
                               editor.MainTabs()->SelectTab(2);
                               measure("Support");
                               editor.MainTabs()->SelectTab(0);
                               return true;
                           },
                           answer, error))
            << error;
    }
}

namespace {

// The frames of every shown element of the option tab's panel, in tree order, with what
// each is.
void CollectFrames(const UIElement* element, std::vector<std::string>& out)
{
    if (!Shown(element))
        return;
    const PRect& f = element->Frame();
    char frame[80];
    std::snprintf(frame, sizeof(frame), " [%.0f,%.0f %.0fx%.0f]", f.left, f.top, f.Width(),
                  f.Height());
    out.push_back(KindOf(element) + frame);
    for (int32 i = 0; i < element->CountChildren(); i++)
        CollectFrames(element->ChildAt(i), out);
}

} // namespace

TEST_F(EditorLayoutRulesTest, TheOptionTabsLayOutAlikeWhicheverWayTheDocumentArrived)
{
    // The demo document loaded as a host loads a state, and a new document: the same
    // controls in the same places on every option tab.
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    int32 smallestWidth = 0, smallestHeight = 0;
    ASSERT_TRUE(SmallestSize({}, &smallestWidth, &smallestHeight));
    for (const auto& [atWidth, atHeight] :
         {std::pair<int32, int32>{smallestWidth, smallestHeight}, {1900, 1000}}) {
        SCOPED_TRACE(SizeText(atWidth, atHeight));
        std::vector<std::vector<std::string>> layouts[2];
        const std::vector<uint8>* states[2] = {nullptr, &demo};
        for (int32 which = 0; which < 2; which++) {
            EditorLayoutRequest request;
            if (states[which] != nullptr)
                request.state = *states[which];
            request.width = atWidth;
            request.height = atHeight;
            EditorLayoutAnswer answer;
            std::string error;
            ASSERT_EQ(kOK, InspectEditor(
                               request,
                               [&](KestrovaEditor& editor, vst3::IPlugView*, int32 width,
                                   int32 height, std::string&) {
                                   KestrovaMainScreen* screen = editor.MainScreen();
                                   editor.MainTabs()->SelectTab(0);
                                   for (int32 i = 0; i < kOptionTabCount; i++) {
                                       screen->OptionSelector()->Select(i);
                                       editor.GetWindow()->RootElement()->LayoutNow(float(width),
                                                                                    float(height));
                                       std::vector<std::string> frames;
                                       CollectFrames(screen->OptionSelector()->Selected(), frames);
                                       layouts[which].push_back(frames);
                                   }
                                   return true;
                               },
                               answer, error))
                << error;
        }
        ASSERT_EQ(layouts[0].size(), layouts[1].size());
        for (size_t tab = 0; tab < layouts[0].size(); tab++) {
            const std::vector<std::string>& fresh = layouts[0][tab];
            const std::vector<std::string>& loaded = layouts[1][tab];
            // A tab whose controls follow the phrase (the Chords tab's rows for polyphonic
            // phrases) shows other controls for another phrase: only the same controls compare.
            auto kinds = [](const std::vector<std::string>& frames) {
                std::vector<std::string> out;
                for (const std::string& frame : frames)
                    out.push_back(frame.substr(0, frame.find(" [")));
                return out;
            };
            if (kinds(fresh) != kinds(loaded))
                continue;
            for (size_t i = 0; i < fresh.size(); i++) {
                if (fresh[i] != loaded[i]) {
                    ADD_FAILURE() << kOptionTabs[tab].caption << ": element " << i << " is "
                                  << fresh[i] << " in a new document, " << loaded[i]
                                  << " after the state loaded";
                    break;
                }
            }
        }
    }
}

namespace {

// The frames of the option tab the window shows, as it shows it, then of every option tab's
// panel as the window draws it: each tab shown in turn and the window's own layout pass run,
// as its drawing runs it.
std::vector<std::vector<std::string>> OptionTabFrames(KestrovaEditor& editor)
{
    std::vector<std::vector<std::string>> tabs;
    UIWindowBase* window = editor.GetWindow();
    KestrovaMainScreen* screen = editor.MainScreen();
    // First the tab the window shows, as it shows it, before anything is selected.
    if (window->IsLayoutPending())
        window->RecalculateLayout2(false);
    tabs.emplace_back();
    CollectFrames(screen->OptionSelector()->Selected(), tabs.back());
    editor.MainTabs()->SelectTab(0);
    for (int32 i = 0; i < kOptionTabCount; i++) {
        screen->OptionSelector()->Select(i);
        if (window->IsLayoutPending())
            window->RecalculateLayout2(false);
        std::vector<std::string> frames;
        CollectFrames(screen->OptionSelector()->Selected(), frames);
        tabs.push_back(frames);
    }
    return tabs;
}

// The option tabs' frames of the editor `request` opens.
bool OptionTabFramesOf(const EditorLayoutRequest& request,
                       std::vector<std::vector<std::string>>& frames, EditorLayoutAnswer& answer,
                       std::string& error)
{
    return InspectEditor(
               request,
               [&](KestrovaEditor& editor, vst3::IPlugView*, int32, int32, std::string&) {
                   frames = OptionTabFrames(editor);
                   return true;
               },
               answer, error) == kOK;
}

// A host's steps on the open editor.
using HostSteps = std::function<bool(vst3::IComponent*, vst3::IEditController*, vst3::IPlugView*)>;

// The component and then the controller given `state`, as a host restores a project.
bool LoadIntoOpenEditor(vst3::IComponent* component, vst3::IEditController* controller,
                        const std::vector<uint8>& state)
{
    vst3::MemoryStream stream(state.data(), int64(state.size()));
    if (component->setState(&stream) != vst3::kResultOk)
        return false;
    vst3::MemoryStream again(state.data(), int64(state.size()));
    return controller == nullptr || controller->setComponentState(&again) == vst3::kResultOk;
}

// The view given a new size; in a window the host's window takes it first, as a
// workstation's plug-in window does when the user drags its corner.
bool ResizeOpenEditor(HostWindow* window, vst3::IPlugView* view, int32 width, int32 height)
{
    if (window != nullptr && !window->Resize(width, height))
        return false;
    vst3::ViewRect size{0, 0, width, height};
    return view->onSize(&size) == vst3::kResultOk;
}

} // namespace

TEST_F(EditorLayoutRulesTest, TheOptionTabsLayOutAlikeWhenTheStateReachesAnOpenEditor)
{
    // A workstation that reopens a project attaches the view first and hands the state to the
    // component and the controller afterwards, sometimes more than once, sometimes at another
    // size than the window then takes; or it closes the editor and opens it again. Offscreen
    // and in a window embedded as a workstation embeds it, every option tab shows what a
    // freshly opened editor over the same document shows at that size.
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    int32 smallestWidth = 0, smallestHeight = 0;
    ASSERT_TRUE(SmallestSize(demo, &smallestWidth, &smallestHeight));
    // The plug-in's windows find the display where DISPLAY names it; put back at the end.
    const char* previousDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = previousDisplay != nullptr ? previousDisplay : "";
    struct RestoreDisplay {
        bool had;
        const std::string& value;
        ~RestoreDisplay()
        {
            if (had)
                setenv("DISPLAY", value.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
    } restore{previousDisplay != nullptr, savedDisplay};
    HostWindow display;
    std::string why;
    const bool windowed = VirtualDisplay::Get().IsRunning() &&
                          setenv("DISPLAY", VirtualDisplay::Get().Name(), 1) == 0 &&
                          display.Connect(VirtualDisplay::Get().Name(), false, why) == kOK;
    if (!windowed) // the offscreen roads still run
        std::fprintf(stderr, "no X display for the window roads: %s\n", why.c_str());
    // A window lies on the screen: there the large size is as much of it as the screen has.
    int32 screenWidth = 1900, screenHeight = 1000;
    if (windowed)
        display.ScreenSize(&screenWidth, &screenHeight);
    const std::pair<int32, int32> sizes[] = {{smallestWidth, smallestHeight}, {1900, 1000}};
    for (const auto& [largeWidth, largeHeight] : sizes) {
        for (HostWindow* window : {static_cast<HostWindow*>(nullptr), &display}) {
            if (window != nullptr && !windowed)
                continue;
            const bool large = largeWidth == 1900;
            const int32 width = window != nullptr ? std::min(largeWidth, screenWidth) : largeWidth;
            const int32 height =
                window != nullptr ? std::min(largeHeight, screenHeight) : largeHeight;
            const int32 w = width, h = height;
            const int32 otherWidth = large ? smallestWidth : width + 100;
            const int32 otherHeight = large ? smallestHeight : height + 100;
            const std::string where = window != nullptr ? " in a window" : " offscreen";
            // A view opens at its own size in a window: every road there ends at the size.
            const auto load = [&](vst3::IComponent* component, vst3::IEditController* controller) {
                return LoadIntoOpenEditor(component, controller, demo);
            };
            const auto resize = [&](vst3::IPlugView* view, int32 toWidth, int32 toHeight) {
                return ResizeOpenEditor(window, view, toWidth, toHeight);
            };
            const struct {
                const char* name;
                bool stateFirst;    // the state given before the view opens too
                bool offscreenOnly; // a window's view is closed with its window
                HostSteps steps;
            } roads[] = {
                {"the state loaded into the open editor", false, false,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     return resize(view, w, h) && load(c, e);
                 }},
                {"the state loaded before the view opened and again into it", true, false,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     return resize(view, w, h) && load(c, e);
                 }},
                {"the state loaded twice into the open editor", false, false,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     return resize(view, w, h) && load(c, e) && load(c, e);
                 }},
                {"the state loaded into the open editor, then the window resized", false, false,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     return load(c, e) && resize(view, w, h);
                 }},
                {"the state loaded at another size, then the window resized back", false, false,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     return resize(view, otherWidth, otherHeight) && load(c, e) &&
                            resize(view, w, h);
                 }},
                {"the editor closed, the state loaded, the editor opened again", false, true,
                 [&](vst3::IComponent* c, vst3::IEditController* e, vst3::IPlugView* view) {
                     // It opens again at the frame the state holds.
                     return view->removed() == vst3::kResultOk && load(c, e) &&
                            view->attached(nullptr, vst3::kPlatformTypeOffscreen) ==
                                vst3::kResultOk &&
                            resize(view, w, h);
                 }},
            };
            // What a freshly opened editor over the demo document shows at this size.
            EditorLayoutRequest first;
            first.state = demo;
            first.width = width;
            first.height = height;
            first.window = window;
            first.whileOpen = [&](vst3::IComponent*, vst3::IEditController*,
                                  vst3::IPlugView* view) { return resize(view, w, h); };
            std::vector<std::vector<std::string>> fresh;
            EditorLayoutAnswer answer;
            std::string error;
            ASSERT_TRUE(OptionTabFramesOf(first, fresh, answer, error)) << error << where;
            for (const auto& road : roads) {
                if (road.offscreenOnly && window != nullptr)
                    continue;
                SCOPED_TRACE(std::string(road.name) + where + " at " + SizeText(width, height));
                EditorLayoutRequest request;
                if (road.stateFirst)
                    request.state = demo;
                request.width = width;
                request.height = height;
                request.window = window;
                request.whileOpen = road.steps;
                std::vector<std::vector<std::string>> loaded;
                ASSERT_TRUE(OptionTabFramesOf(request, loaded, answer, error)) << error;
                EXPECT_EQ(width, answer.width);
                EXPECT_EQ(height, answer.height);
                ASSERT_EQ(fresh.size(), loaded.size());
                for (size_t tab = 0; tab < fresh.size(); tab++) {
                    const size_t count = std::min(fresh[tab].size(), loaded[tab].size());
                    for (size_t i = 0; i < count; i++) {
                        if (fresh[tab][i] != loaded[tab][i]) {
                            ADD_FAILURE()
                                << (tab == 0 ? "the tab shown" : kOptionTabs[tab - 1].caption)
                                << ": element " << i << " is " << fresh[tab][i]
                                << " in a freshly opened editor, " << loaded[tab][i]
                                << " after the state reached it open";
                            break;
                        }
                    }
                    EXPECT_EQ(fresh[tab].size(), loaded[tab].size()) << "tab " << tab;
                }
            }
        }
    }
}
