// KestrovaEditorPages.h — what the editor's Settings and Support pages keep between messages,
// and the rules they share: the support addresses in the application settings, the release
// notes, the shape-property rows of the "User Interface" page, the timing of notices, the
// extensions of the files the dialogs save and the small building helpers of the pages.
//
// The pages themselves are KestrovaEditor's (KestrovaEditorSupport.cpp,
// KestrovaEditorSettings.cpp, KestrovaEditorColors.cpp); the window's message handler carries
// out what they post (KestrovaEditorMessages.cpp).
//
// Threads: the state is used on the editor window's threads under the window lock, and on the
// host's UI thread while it builds, detaches or destroys the editor. The exceptions are the
// update check's result, which the check's own thread hands over under `resultMutex`, and the
// lifeline through which a file dialog's thread reaches the editor.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "editor/app/UpdateCheck.h"
#include "framework/PString.h"
#include "framework/Types.h"
#include "platform/net/HttpsClient.h"

class KestrovaEditor;
class PFont;
class PMessage;
class PhraseEditorElement2;
class UIElement;
class UIList;
class UIMenuField;
class UISliderControl;
class UIString;
class UIUniversalController;
class UIValueSelectorBase;

// ---- the support addresses: settings of the system, every one empty unless set ----

// 'CSTR' keys of the application settings. The reader keeps them as they are (it never writes
// them): whoever runs a server puts them into the settings file.
constexpr const char* kUpdateHostSetting = "support_update_host";     // a host name, no scheme
constexpr const char* kDownloadPageSetting = "support_download_page"; // an https:// address
constexpr const char* kUserGuidePageSetting = "support_user_guide_page";
constexpr const char* kForumPageSetting = "support_forum_page";
constexpr const char* kSupportMailSetting = "support_mail_address"; // name@host
constexpr int32 kMaxSupportSettingBytes = 1024;

// The five texts; a key that is missing, not a text or longer than kMaxSupportSettingBytes is
// empty. What they hold is checked where they are used (host names by the update check, pages
// and addresses by the shell opener), so a bad one only does nothing.
SupportSettings ReadSupportSettings(const PMessage* settings);

// ---- the release notes of the Support page ----

constexpr int32 kMaxReleaseNoteLines = 128;
extern const char* const kReleaseNotes; // this version's; lines end with a carriage return

struct ReleaseNoteLine {
    bool heading = false; // the line began with '='; `text` is the rest
    PString text;
    bool hasSecondPart = false; // the line held a tab: `second` is what follows it
    PString second;
};
// The lines of a notes text, split at carriage returns, at most kMaxReleaseNoteLines.
std::vector<ReleaseNoteLine> SplitReleaseNotes(const char* text);

// ---- the shape-property rows of the "User Interface" page ----

struct ShapeChoice {
    int32 value;
    PString label;
};
struct ShapePropertyRow {
    uint32 id; // the number entry, ending in 0xFFFF
    std::vector<ShapeChoice> choices;
    const char* help;
    const char* searchText; // null: the label
    bool choosesByValue;    // the marked item is the one whose value is the entry's, clamped
};
// The row of a number entry; false for an entry that gets no row.
bool FindShapePropertyRow(uint32 id, ShapePropertyRow* row);
// The index of the item to mark for the entry's current value: the value clamped to the
// choices as an index, or, for a row that chooses by value, the item of the value clamped to
// 0 .. 30; -1 when none matches.
int32 MarkedShapeChoice(const ShapePropertyRow& row, int32 value);
// Marks exactly that item of a shape row's menu and updates its face.
void MarkShapeChoice(UIMenuField* field, const ShapePropertyRow& row, int32 value);

// ---- notices ----

// The title size a notice uses: 16 and 20 become 24; 0 or less keeps the default font (0).
float NoticeTitleSize(float size);
// How long a notice stays at full strength: 6 s when its title and second line hold more than
// 100 characters together, else 3 s.
uint64 NoticeHoldMicroseconds(const char* title, const char* secondLine);
constexpr uint64 kNoticeFadeIn = 300000;
constexpr uint64 kNoticeFadeOut = 500000;

// ---- building helpers the pages share (KestrovaEditorSettings.cpp) ----

// A page's panel: "Window background" as a column with these margins, taking the presses that
// nothing on it takes.
UIElement* MakePageBackground(float left, float top, float right, float bottom);
// A settings page's list, at least 400 x 440, in a vertically scrolling group "prefscroller"
// added to `page`.
UIList* AddSettingsList(UIElement* page);
void AddListHeading(UIList* list, const char* text, PFont* bold); // not selectable
UIElement* MakeRow();                             // children side by side, as wide as they are
UIElement* MakeSpacer(float width, float height); // of exactly that size
// A choice control (`mode` one of UIUniversalControllerBase's) bound to `variable`.
UIUniversalController* MakeChoice(int32 mode, const char* label, float labelWidth, int32* variable,
                                  std::initializer_list<std::pair<const char*, int32>> values,
                                  const char* help);

// ---- the files the dialogs save ----

// `name` with `extension` appended unless it ends with it exactly (case counts).
PString WithExtension(const char* name, const char* extension);

// ---- what the editor keeps ----

// What work on another thread (a file dialog's step after the choice) holds to reach its
// editor: the editor clears it first thing when it goes, under the mutex, so it waits out a
// step under way and no later step finds it.
struct EditorLifeline {
    std::mutex mutex;
    KestrovaEditor* editor = nullptr; // null once the editor is going
};

struct EditorPageState {
    std::shared_ptr<EditorLifeline> lifeline = std::make_shared<EditorLifeline>();

    // The Support page and its update check. `client` is the options' or `ownClient`.
    SupportSettings support;
    HttpsClient* client = nullptr;
    std::unique_ptr<HttpsClient> ownClient;
    std::unique_ptr<UpdateCheckTask> updateTask; // under the window lock
    bool manualCheckWanted = false;              // the next result shows as the button's
    mutable std::mutex resultMutex;              // guards the four below
    bool resultReady = false;
    int32 result = -1;
    PString newerVersion;

    // The "User Interface" page.
    UIList* colorList = nullptr; // the page's rows, tagged; lives with the window's tree
    UISliderControl* shadingSliders[6] = {};
    PhraseEditorElement2* shadingSample = nullptr;
    UIValueSelectorBase* scrollSelectors[4] = {};
    float scrolling[4] = {}; // what the four selectors show; the shared values follow them

    // The last notice.
    uint32 noticeLayer = 0;
    UIString* noticeTitle = nullptr;
    UIString* noticeSecondLine = nullptr;
};
