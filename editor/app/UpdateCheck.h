// UpdateCheck.h — asking the update server whether a version newer than this one exists.
//
// The check is one HTTPS GET of a fixed path and query on a configured host; the reply is
// untrusted text in which a marker introduces the latest version's text. Nothing is built
// in: with no host set the check reports -1 ("no information") without touching the
// network, and nothing in a reply is ever used as an address, a path or a command. A version
// text handed out is at most kMaxVersionTextLength bytes of printable ASCII without '[' or
// ']', so it can be shown in any label as it stands.
//
// The parts:
//   parsing and comparing      pure functions of their inputs; any thread
//   FetchUpdateInfo,           block until the reply is in (the time-outs bound it): call
//     CheckForUpdate           them only on a worker, or through UpdateCheckTask
//   the decisions and outcomes pure: when the automatic check runs, what the check button
//                              does, and what a result shows on the Support tab, as data
//                              the window thread applies
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"

class HttpsClient;
namespace os {
struct Thread;
}

constexpr const char* kOwnVersionText = "1.5.0";
constexpr const char* kUpdatePath = "/kestrovaupdatewin.php";
constexpr const char* kUpdateUserAgent = "Kestrova/1.5.0";
constexpr const char* kUpdateMarker = "atest version: "; // either case of the 'L' before it
// The query's b: this program's version as one number. Nothing about the machine is sent.
constexpr uint32 kUpdateQueryB = 150;
constexpr int32 kMaxVersionTextLength = 32;
constexpr int32 kMaxUpdateReplyBytes = 64 * 1024;

// The addresses of the Support tab and its update check: settings of the system, every one
// empty until they give it. The host must pass IsValidHostName (platform/net).
struct SupportSettings {
    PString updateHost;
    PString downloadPage; // opened by the check button once a newer version is known
    PString userGuidePage;
    PString forumPage;
    PString mailAddress;
    PString caFile; // empty: the system's trusted authorities
    int32 connectTimeoutMs = 10000;
    int32 totalTimeoutMs = 30000;
};

// Numbers wrap modulo 256; beta is 0 or 1.
struct version_info {
    uint8 major = 0, minor = 0, patch = 0, build = 0, beta = 0, betaNumber = 0;
};

// "1.6.0b2" and "1.6.0 Beta 2" both give 1, 6, 0, 0, 1, 2. Null reads as empty.
void ParseVersion(const char* text, version_info* info);
// Whether `found` is newer than `own`; without betas and with major, minor and patch equal,
// found's build number counts against 1 (this release's build).
bool IsNewerVersion(const version_info& found, const version_info& own);
// 1: the reply names a version newer than kOwnVersionText, copied into *newerVersion;
// 0: the same or an older one; -1: no marker, or a version text that is empty, does not start
// with a digit or is longer than kMaxVersionTextLength. Reads only `length` bytes.
int32 ParseUpdateReply(const char* reply, int32 length, PString* newerVersion);

// "a=0&b=<kUpdateQueryB>".
PString UpdateQuery();
// 0 with the reply's body in *reply (up to its first NUL byte) after a complete reply with
// status 200; -1 otherwise, *reply untouched. No or an invalid host: -1 and no request.
int32 FetchUpdateInfo(PString* reply, const char* query, const SupportSettings& settings,
                      HttpsClient& client, const std::atomic<bool>* cancel = nullptr);
// ParseUpdateReply on what FetchUpdateInfo fetched with UpdateQuery, or -1.
int32 CheckForUpdate(PString* newerVersion, const SupportSettings& settings, HttpsClient& client,
                     const std::atomic<bool>* cancel = nullptr);

// ---- the automatic check, when the editor window is built ----

struct AutomaticCheckDecision {
    bool check = false;
    uint32 lastCheck = 0; // the new "updlastchk"
};
// `interval` and `lastCheck` are "updchkint" and "updlastchk", `now` seconds since 1970,
// `modifiers` the GetModifierKeys bits. Ctrl or an interval of 0 skips it; otherwise it runs
// once now reaches lastCheck + interval, all unsigned 32-bit, and lastCheck becomes now.
AutomaticCheckDecision DecideAutomaticCheck(uint32 now, uint32 interval, uint32 lastCheck,
                                            int32 modifiers);
uint32 UnixTimeSeconds(); // the clock for it

// ---- what the Support tab shows ----

constexpr int32 kUpdateStatusError = -1;
constexpr int32 kUpdateStatusUpToDate = 0;
constexpr int32 kUpdateStatusNewer = 1;
constexpr int32 kUpdateStatusNotChecked = 2; // set when the Support tab is built

struct UpdateCheckOutcome {
    bool setsStatusLine = false;
    PString statusLine;
    bool relabelsButton = false;
    const char* buttonLabel = nullptr; // with its pop-up help, when relabelsButton
    const char* buttonHelp = nullptr;
    bool setsUpdateStatus = false;
    int32 updateStatus = kUpdateStatusNotChecked;
};
UpdateCheckOutcome AutomaticCheckOutcome(int32 result, const PString& newerVersion);
UpdateCheckOutcome ManualCheckOutcome(int32 result, const PString& newerVersion);

enum class CheckButtonAction : int32 {
    kOpenDownloadPage,  // a newer version is known: open SupportSettings::downloadPage
    kStartCheck,        // start an UpdateCheckTask; apply ManualCheckOutcome to its result
    kAwaitRunningCheck, // a check is under way: apply ManualCheckOutcome to its result
};
CheckButtonAction DecideCheckButton(int32 updateStatus, bool checkRunning);

// ---- running a check off the host's and the window's threads ----

// CheckForUpdate on a thread of its own. `finished` runs there once with the result, unless
// the task is destroyed before the check ends; it must neither destroy the task nor wait for
// the thread that does (post the result to the window). The client is borrowed and must
// outlive the task.
class UpdateCheckTask {
public:
    using Finished = std::function<void(int32 result, const PString& newerVersion)>;
    // Null when no thread could be started.
    static std::unique_ptr<UpdateCheckTask> Start(const SupportSettings& settings,
                                                  HttpsClient& client, Finished finished);
    ~UpdateCheckTask(); // cancels a check under way and waits for its thread to end
    UpdateCheckTask(const UpdateCheckTask&) = delete;
    UpdateCheckTask& operator=(const UpdateCheckTask&) = delete;

    bool IsFinished() const; // the thread is done with the check and with `finished`

private:
    UpdateCheckTask(const SupportSettings& settings, HttpsClient& client, Finished finished);
    static int32 Run(void* task);

    const SupportSettings fSettings;
    HttpsClient& fClient;
    const Finished fFinished;
    std::atomic<bool> fCancel{false};
    std::atomic<bool> fDone{false};
    os::Thread* fThread = nullptr; // owned
};
