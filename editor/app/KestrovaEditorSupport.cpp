// The Support page: the product's name and version, the update-check controls, the user
// guide, the feedback buttons and the release notes; and the editor's side of the update
// check, which runs on a thread of its own (UpdateCheckTask) and never on the host's UI
// thread or the window's.
//
// How a result travels. The check's thread stores it in the page state under its mutex and
// posts 'UpdR' to the window; the window's looper takes it from there and shows it. The
// message carries nothing, so a stray 'UpdR' finds nothing to show. A result that arrives
// before the Support page exists (the automatic check starts while the window is built) waits
// in the state until the build has made the page. Starting, awaiting and ending a check all
// happen under the window lock, so the task is never started on one thread while another
// destroys it.
//
//   button pressed            no check under way            a check under way
//   update status 1           opens the download page       opens the download page
//   otherwise                 starts one; its result shows  its result shows as the
//                             as the button's               button's (not as automatic)
//
// The support addresses are settings of the system (KestrovaEditorPages.h); nothing is built
// in, and with no update host the check answers -1 without touching the network.
#include <cstring>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/KestrovaEditorPages.h"
#include "editor/app/UpdateCheck.h"
#include "framework/PMessage.h"
#include "platform/net/HttpsClient.h"
#include "platform/shell/ShellOpener.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIURLString.h"

const char* const kReleaseNotes =
    "=v1.5.0 (June 15, 2026)  \r"
    "Implemented a new UI rendering engine with improved window resizing, drag-and-drop, and "
    "enhanced text editing.\r"
    "Note editing completely reworked: click to create, double-click to remove, Ctrl-click to "
    "select, Alt-click to split/glue notes.\r"
    "Alt key shows scissors/glue cursor over notes\r"
    "New option for 'Show note information': chord/scale note\r"
    "VST plug-in component removed\r"
    "[Windows] New installer\r"
    "[Windows] Plug-in now digitally signed\r"
    "General usability and performance improvements\r";

namespace {

constexpr uint32 kLinkHoverColor = 0xFF9BC0FF;
constexpr uint32 kVersionHeadingColor = 0xFFF9D190;
constexpr uint32 kSecondPartColor = 0xFF90D1F9;
constexpr uint32 kNoticeFontStyle = 256;
constexpr uint32 kCheckButtonMessage = 'Chk!';
constexpr uint32 kValueMessage = '!i32';
constexpr uint32 kUpdateResultMessage = 'UpdR';
constexpr const char* kProductName = "Kestrova";
constexpr const char* kMakerNotice = "Made by the Kestrova developers.";
constexpr const char* kTrademarkNotice =
    "VST is a trademark of [b]Steinberg Media Technologies GmbH[/b],\nregistered in Europe and "
    "other countries.";
constexpr float kFeedbackButtonMaxWidth = 2300;
constexpr float kButtonMaxHeight = 60;

const struct {
    const char* label;
    int32 seconds;
} kCheckIntervals[] = {
    {"Never", 0},
    {"Daily", 86400},
    {"Weekly", 604800},
    {"Monthly", 2592000},
};

UIElement* Heading(const char* text)
{
    return new UIString(text, nullptr, UIString::kLabelColor, true);
}

UIElement* Separator()
{
    const uint32 colors[2] = {0xFF1E1E1E, 0xFF5A5A5A};
    return new UIBorder(colors);
}

UIButton* SizedButton(UIButton* button, float minWidth, float maxWidth, const char* help)
{
    button->SetSizeLimits(minWidth, maxWidth, -1, kButtonMaxHeight);
    button->SetPopUpHelp(help);
    return button;
}

} // namespace

// ---- the support addresses ----

SupportSettings ReadSupportSettings(const PMessage* settings)
{
    SupportSettings support;
    if (settings == nullptr)
        return support;
    const struct {
        const char* key;
        PString SupportSettings::*text;
    } keys[] = {
        {kUpdateHostSetting, &SupportSettings::updateHost},
        {kDownloadPageSetting, &SupportSettings::downloadPage},
        {kUserGuidePageSetting, &SupportSettings::userGuidePage},
        {kForumPageSetting, &SupportSettings::forumPage},
        {kSupportMailSetting, &SupportSettings::mailAddress},
    };
    for (const auto& key : keys) {
        const char* value = settings->FindString(key.key);
        if (value != nullptr && std::strlen(value) <= size_t(kMaxSupportSettingBytes))
            (support.*key.text).SetTo(value);
    }
    return support;
}

// ---- the release notes ----

std::vector<ReleaseNoteLine> SplitReleaseNotes(const char* text)
{
    std::vector<ReleaseNoteLine> lines;
    const char* c = text != nullptr ? text : "";
    while (*c != '\0' && int32(lines.size()) < kMaxReleaseNoteLines) {
        const char* end = std::strchr(c, '\r');
        if (end == nullptr)
            end = c + std::strlen(c);
        const char* tab = static_cast<const char*>(std::memchr(c, '\t', size_t(end - c)));
        ReleaseNoteLine line;
        line.heading = *c == '=';
        const char* start = line.heading ? c + 1 : c;
        line.text.SetTo(start, int32((tab != nullptr ? tab : end) - start));
        if (tab != nullptr) {
            line.hasSecondPart = true;
            line.second.SetTo(tab + 1, int32(end - tab - 1));
        }
        lines.push_back(std::move(line));
        c = *end == '\r' ? end + 1 : end;
    }
    return lines;
}

// ---- the page ----

PString KestrovaEditor::GetVersionText()
{
    return PString::Format("Version %s (VST3 x64) (Built on %s)", kVersion, __DATE__);
}

const SupportSettings& KestrovaEditor::Support() const
{
    return fPages->support;
}

UIElement* KestrovaEditor::GenerateAboutPanel()
{
    UIElement* page = MakePageBackground(16, 16, 16, 16);
    page->SetSpacing(4);

    const PString title =
        PString::Format("[f:Xolonium][*3]%s[/*][/f] [m]", kProductName) + GetVersionText();
    page->AddChild(new UIString(title.String(), nullptr, UIString::kLabelColor, false));

    UIElement* maker = MakeRow();
    PFont* noticeFont = PFontManager::Get()->GetFont("system", kNoticeFontStyle, 0, 0);
    maker->AddChild(new UIString(kMakerNotice, noticeFont, UIString::kLabelColor, true));
    if (noticeFont != nullptr)
        noticeFont->Release();
    auto* more = new UIURLString("(more \xC2\xA9...)", nullptr, kLinkHoverColor, true);
    more->SetClickHandler([this](UIURLString* link) {
        const PRect frame = link->Frame();
        ShowMessageBubble(GetWindow(), PPoint{frame.right, (frame.top + frame.bottom) / 2},
                          kSideLeft, PString(kTrademarkNotice), 0);
    });
    maker->AddChild(more);
    page->AddChild(maker);
    page->AddChild(MakeSpacer(1, 10));

    auto* intervals = new UIPopUp();
    for (const auto& interval : kCheckIntervals) {
        PMessage message(kValueMessage);
        message.AddPointer("ptr", &updchkint);
        message.AddInt32("value", interval.seconds);
        UIMenuItem* item = intervals->AddItem(new UIMenuItem(interval.label, &message));
        UIMenuItem::SetMarked(item, interval.seconds == updchkint);
    }
    auto* menu = new UIMenuField("Automatically check for updates:", "Select", -1, intervals,
                                 kMenuSingleChoice | kMenuFaceFollowsChoice);
    menu->UpdateLabel();
    menu->SetPopUpHelp("You can check for updates regularly.\nInternet connection is "
                       "required.\nNo information is sent from your machine.");
    page->AddChild(menu);

    fUpdateStatus = kUpdateStatusNotChecked;
    UIElement* check = MakeRow();
    fDownloadButton =
        SizedButton(new UIButton("['upda'] Check for updates", kCheckButtonMessage), 160, 64000,
                    "Press to check for updates on-line.\nInternet connection is required.");
    check->AddChild(fDownloadButton);
    fUpdateStatusText = new UIString(" ", fDefaultFont, UIString::kLabelColor, true);
    check->AddChild(fUpdateStatusText);
    page->AddChild(check);

    UIElement* guide = MakeRow();
    guide->AddChild(SizedButton(
        new UIButton("['book'] Open user guide", UIButton::Action([this](UIButton*) {
                         OpenURL(fPages->support.userGuidePage.String());
                     })),
        -1, -1, "Press this button to open your web browser with the on-line user guide."));
    page->AddChild(guide);

    page->AddChild(MakeSpacer(1, 10));
    page->AddChild(Heading("[*1.2]Feedback[/*]"));
    page->AddChild(Separator());
    UIElement* feedback = MakeRow();
    feedback->AddChild(SizedButton(new UIButton("['mail'] Send bug report", uint32('bug!')), 160,
                                   kFeedbackButtonMaxWidth,
                                   "Press this button to send us bug report in e-mail.\nPlease "
                                   "provide as much information as possible.\nScreenshots, crash "
                                   "dumps, screen capture ;) are welcome."));
    feedback->AddChild(SizedButton(new UIButton("['mail'] Send feature request", uint32('fea!')),
                                   160, kFeedbackButtonMaxWidth,
                                   "Press this button to request a feature in Kestrova."));
    feedback->AddChild(SizedButton(
        new UIButton("['foru'] Support forum", uint32('for!')), 160, kFeedbackButtonMaxWidth,
        "Press this button to open the support forum in a web browser."));
    page->AddChild(feedback);

    page->AddChild(MakeSpacer(1, 10));
    page->AddChild(Heading("[*1.2]History[/*]"));
    page->AddChild(Separator());
    auto* history = new UIList();
    history->SetSizeLimits(260, 64000, 50, 64000, 1.0f);
    for (const ReleaseNoteLine& line : SplitReleaseNotes(kReleaseNotes)) {
        UIElement* row = MakeRow();
        if (line.heading) {
            row->AddChild(new UIString(line.text.String(), fBoldFont, kVersionHeadingColor, true));
        } else {
            auto* bullet = new UIString("\xE2\x80\xA2", fDefaultFont, UIString::kLabelColor, true);
            bullet->fixedWidth = 8;
            row->AddChild(bullet);
            row->AddChild(
                new UIString(line.text.String(), fDefaultFont, UIString::kLabelColor, true));
        }
        history->AddElement(row)->SetUnselectable();
        if (line.hasSecondPart) {
            UIElement* second = MakeRow();
            second->AddChild(MakeSpacer(22, 1));
            second->AddChild(
                new UIString(line.second.String(), fDefaultFont, kSecondPartColor, true));
            history->AddElement(second)->SetUnselectable();
        }
    }
    page->AddChild(new UIScrollGroup(0, "histscroller", None, After, history));
    return page;
}

// ---- the update check ----

void KestrovaEditor::StartAutomaticUpdateCheck()
{
    const uint32 now = fOptions.clock ? fOptions.clock() : UnixTimeSeconds();
    const AutomaticCheckDecision decision =
        DecideAutomaticCheck(now, uint32(updchkint), uint32(updlastchk), GetModifierKeys());
    if (!decision.check)
        return;
    updlastchk = int32(decision.lastCheck);
    StartUpdateCheck();
}

void KestrovaEditor::StartUpdateCheck()
{
    EditorPageState& pages = *fPages;
    if (pages.updateTask != nullptr)
        return; // one check at a time
    if (!IsValidHostName(pages.support.updateHost.String())) {
        DeliverUpdateResult(-1, PString()); // no server is configured: no information
        return;
    }
    if (pages.client == nullptr) {
        pages.ownClient = MakeCurlHttpsClient();
        pages.client = pages.ownClient.get();
    }
    if (pages.client != nullptr)
        pages.updateTask = UpdateCheckTask::Start(
            pages.support, *pages.client,
            [this](int32 result, const PString& version) { DeliverUpdateResult(result, version); });
    if (pages.updateTask == nullptr)
        DeliverUpdateResult(-1, PString());
}

void KestrovaEditor::DeliverUpdateResult(int32 result, const PString& newerVersion)
{
    EditorPageState& pages = *fPages;
    {
        std::lock_guard<std::mutex> guard(pages.resultMutex);
        pages.resultReady = true;
        pages.result = result;
        pages.newerVersion = newerVersion;
    }
    // The task is stopped before the window goes (StopUpdateCheck), so this window is alive.
    if (UIWindowBase* window = GetWindow())
        window->PostMessage(kUpdateResultMessage);
}

void KestrovaEditor::ApplyUpdateCheckResult()
{
    EditorPageState& pages = *fPages;
    if (fDownloadButton == nullptr || fUpdateStatusText == nullptr)
        return; // the Support page is not built yet: the result waits for it
    int32 result = -1;
    PString version;
    {
        std::lock_guard<std::mutex> guard(pages.resultMutex);
        if (!pages.resultReady)
            return;
        pages.resultReady = false;
        result = pages.result;
        version = pages.newerVersion;
    }
    pages.updateTask.reset(); // it has delivered: its thread is ending
    const UpdateCheckOutcome outcome = pages.manualCheckWanted
                                           ? ManualCheckOutcome(result, version)
                                           : AutomaticCheckOutcome(result, version);
    pages.manualCheckWanted = false;
    if (outcome.setsStatusLine)
        fUpdateStatusText->SetText(outcome.statusLine.String());
    if (outcome.relabelsButton) {
        fDownloadButton->SetLabel(outcome.buttonLabel);
        fDownloadButton->SetPopUpHelp(outcome.buttonHelp);
    }
    if (outcome.setsUpdateStatus)
        fUpdateStatus = outcome.updateStatus;
}

void KestrovaEditor::PressCheckButton()
{
    EditorPageState& pages = *fPages;
    bool running = pages.updateTask != nullptr;
    {
        std::lock_guard<std::mutex> guard(pages.resultMutex);
        running = running || pages.resultReady;
    }
    switch (DecideCheckButton(fUpdateStatus, running)) {
    case CheckButtonAction::kOpenDownloadPage:
        OpenURL(pages.support.downloadPage.String());
        return;
    case CheckButtonAction::kStartCheck:
        pages.manualCheckWanted = true;
        StartUpdateCheck();
        ApplyUpdateCheckResult(); // one that answered at once
        return;
    case CheckButtonAction::kAwaitRunningCheck:
        pages.manualCheckWanted = true;
        return;
    }
}

void KestrovaEditor::StopUpdateCheck()
{
    UIWindowBase* window = GetWindow();
    const bool locked = window != nullptr && window->LockWindow();
    fPages->updateTask.reset();
    fPages->manualCheckWanted = false;
    if (locked)
        window->UnlockWindow();
}
