// The update check: the reply parser, the version comparison, the request over the HTTPS
// client, the decisions of the automatic check and the check button, and the task that runs
// a check on its own thread.
//
// The reply is untrusted. The parser looks for the marker only inside the bytes it was given,
// takes at most kMaxVersionTextLength bytes after it, and hands out a copy in which anything
// but printable ASCII becomes '?' and the rich-text brackets become parentheses, so a reply
// can neither add markup nor bytes a label cannot show. The request itself is fixed: the host
// comes from the settings and is checked, the path and query are constants.
#include "editor/app/UpdateCheck.h"

#include <string_view>

#include "framework/DebugCheck.h"
#include "platform/net/HttpsClient.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "ui/core/UIKeyboard.h"

namespace {

// Control runs one way: UpdateCheckTask::Run calls CheckForUpdate, which feeds the body fetched by
// FetchUpdateInfo to ParseUpdateReply, and that compares versions through ParseVersion and
// IsNewerVersion. The result travels as 1, 0 or -1, beside a version string that is filled only
// for 1. The decision and outcome functions touch neither network nor window; they turn these
// numbers into data for the caller to apply. Two atomic flags link the task's threads: the
// destructor sets fCancel, the worker sets fDone.
constexpr const char* kUpToDateText = "Kestrova is up to date.";
constexpr const char* kErrorText = "Error connecting to server.";
constexpr const char* kDownloadLabel = "['DL!!'] Download Update";
constexpr const char* kAutomaticDownloadHelp =
    "Open the update URL in your web browser.\nThe installer is not executed.\n";
constexpr const char* kManualDownloadHelp =
    "Open the update URL in your web browser.\nThe installer is downloaded but not executed.\n";
// Without betas, a found build number counts against this one.
constexpr uint8 kOwnBuildNumber = 1;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Moves the caller's pointer past the digits, so the separator can be tested next. Without a digit
// it gives 0 and the pointer stays. The cast wraps at every step: "256" goes 2, 25, then 256,
// which is stored as 0.
uint8 ReadNumber(const char*& c)
{
    uint8 value = 0;
    while (IsDigit(*c)) {
        value = uint8(value * 10 + (*c - '0'));
        c++;
    }
    return value;
}

// '<' is included so that markup directly after the version stays out of it. A tab does not end
// the text; Displayable turns it into '?'.
bool EndsVersionText(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '<' || c == '\0';
}

char Displayable(char c)
{
    if (c == '[')
        return '(';
    if (c == ']')
        return ')';
    // Bytes from 0x80 up fail this range test whether char is signed or unsigned.
    return c > ' ' && c <= '~' ? c : '?';
}

// `format` must hold exactly one %s, for the version. The outcome keeps `help` as a bare pointer,
// so it must outlive the outcome; both callers pass constants.
UpdateCheckOutcome NewerVersionOutcome(const char* format, const PString& version, const char* help)
{
    UpdateCheckOutcome outcome;
    outcome.setsStatusLine = true;
    outcome.statusLine = PString::Format(format, version.String());
    outcome.relabelsButton = true;
    outcome.buttonLabel = kDownloadLabel;
    outcome.buttonHelp = help;
    outcome.setsUpdateStatus = true;
    outcome.updateStatus = kUpdateStatusNewer;
    return outcome;
}

} // namespace

void ParseVersion(const char* text, version_info* info)
{
    version_info parsed;
    const char* c = text != nullptr ? text : "";
    parsed.major = ReadNumber(c);
    // Each further number is read only after a dot, so missing parts keep their 0: "1.6" gives 1,
    // 6, 0, 0.
    if (*c == '.') {
        parsed.minor = ReadNumber(++c);
        if (*c == '.') {
            parsed.patch = ReadNumber(++c);
            if (*c == '.')
                parsed.build = ReadNumber(++c);
        }
    }
    // Starts where the numbers stopped and skips whatever stands before the beta mark, so
    // "1.6.0b2" and "1.6.0-b2" read alike.
    for (; *c != '\0'; c++) {
        if (*c == 'b') {
            parsed.beta = 1;
            parsed.betaNumber = ReadNumber(++c);
            break;
        }
        // Reading c[1] stays inside the string: *c is 'B' here, so the next byte is at worst the
        // terminator.
        if (*c == 'B' && (c[1] == 'e' || c[1] == 'E')) {
            parsed.beta = 1;
            // Also stops at the terminator, so a "Beta" without a number gives beta number 0.
            while (*c != '\0' && !IsDigit(*c))
                c++;
            parsed.betaNumber = ReadNumber(c);
            break;
        }
    }
    *info = parsed;
}

// The first field that differs decides: 1.6.0 against 1.5.9 is settled at minor, 6 > 5, and patch
// is not looked at.
bool IsNewerVersion(const version_info& found, const version_info& own)
{
    if (found.major != own.major)
        return found.major > own.major;
    if (found.minor != own.minor)
        return found.minor > own.minor;
    if (found.patch != own.patch)
        return found.patch > own.patch;
    const bool foundBeta = found.beta != 0;
    const bool ownBeta = own.beta != 0;
    // With equal numbers a release outranks its betas: a found 1.6.0 is newer than an own 1.6.0b2,
    // but not the reverse.
    if (foundBeta != ownBeta)
        return ownBeta;
    if (foundBeta)
        return found.betaNumber > own.betaNumber;
    return found.build > kOwnBuildNumber;
}

int32 ParseUpdateReply(const char* reply, int32 length, PString* newerVersion)
{
    if (reply == nullptr || length <= 0)
        return -1;
    // The view carries its length, so the reply needs no terminator and the search cannot run past
    // it.
    const std::string_view text(reply, size_t(length));
    const std::string_view marker(kUpdateMarker);
    const size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return -1;
    const size_t start = at + marker.size();
    size_t end = start;
    while (end < text.size() && !EndsVersionText(text[end])) {
        // Tested before the step, so 32 characters followed by an end pass, while a 33rd rejects
        // the whole reply. Cutting the text instead could change the number that is compared.
        if (end - start == size_t(kMaxVersionTextLength))
            return -1;
        end++;
    }
    // A reply that ends right after the marker gives end == start, and the short circuit then
    // keeps text[start] from being read past the end.
    if (end == start || !IsDigit(text[start]))
        return -1;

    char version[kMaxVersionTextLength + 1];
    size_t count = 0;
    for (size_t i = start; i < end; i++)
        version[count++] = Displayable(text[i]);
    version[count] = '\0';

    version_info found;
    version_info own;
    ParseVersion(version, &found);
    ParseVersion(kOwnVersionText, &own);
    // Returning here leaves *newerVersion untouched; it is written only together with the result
    // 1.
    if (!IsNewerVersion(found, own))
        return 0;
    if (newerVersion != nullptr)
        newerVersion->SetTo(version);
    return 1;
}

PString UpdateQuery()
{
    return PString::Format("a=%u&b=%u", 0u, unsigned(kUpdateQueryB));
}

int32 FetchUpdateInfo(PString* reply, const char* query, const SupportSettings& settings,
                      HttpsClient& client, const std::atomic<bool>* cancel)
{
    if (reply == nullptr || !IsValidHostName(settings.updateHost.String()))
        return -1;
    HttpsRequest request;
    request.host = settings.updateHost;
    request.port = 443;
    request.pathAndQuery.SetTo(kUpdatePath);
    if (query != nullptr && query[0] != '\0') {
        request.pathAndQuery += "?";
        request.pathAndQuery += query;
    }
    // Checked after the query is appended, so the caller's query is covered as well as the
    // constant path.
    if (!IsValidRequestPath(request.pathAndQuery.String()))
        return -1;
    request.userAgent.SetTo(kUpdateUserAgent);
    request.caFile = settings.caFile;
    request.connectTimeoutMs = settings.connectTimeoutMs;
    request.totalTimeoutMs = settings.totalTimeoutMs;
    request.maxReplyBytes = kMaxUpdateReplyBytes;
    request.cancel = cancel;
    const HttpsReply answer = client.Get(request);
    if (answer.result != HttpsResult::kOK)
        return -1;
    reply->SetTo(answer.body.data(), int32(answer.body.size()));
    return 0;
}

// A failed request and an unusable reply both end as -1, so callers cannot tell them apart.
int32 CheckForUpdate(PString* newerVersion, const SupportSettings& settings, HttpsClient& client,
                     const std::atomic<bool>* cancel)
{
    PString reply;
    if (FetchUpdateInfo(&reply, UpdateQuery().String(), settings, client, cancel) != 0)
        return -1;
    return ParseUpdateReply(reply.String(), reply.Length(), newerVersion);
}

AutomaticCheckDecision DecideAutomaticCheck(uint32 now, uint32 interval, uint32 lastCheck,
                                            int32 modifiers)
{
    AutomaticCheckDecision decision;
    decision.lastCheck = lastCheck;
    // A skipped check hands back the old lastCheck, so the next start is still measured from the
    // last check that ran.
    if ((modifiers & kModifierControl) != 0 || interval == 0)
        return decision;
    // The cast keeps the sum in 32 bits, where it wraps. With lastCheck 1000000 and interval 86400
    // the check runs from 1086400 on, that second included.
    if (now >= uint32(lastCheck + interval)) {
        decision.check = true;
        decision.lastCheck = now;
    }
    return decision;
}

uint32 UnixTimeSeconds()
{
    // The wall clock counts microseconds from 1601, so the offset to 1970 goes first and the
    // division to seconds follows. The unsigned 32-bit result lasts until 2106.
    const int64 since1970 = os::WallTimeMicroseconds() - os::kMicrosecondsFrom1601To1970;
    return uint32(since1970 / 1000000);
}

// For -1 no flag is set, so a failed automatic check changes nothing on the tab. A 0 sets the line
// but leaves the update status as it was.
UpdateCheckOutcome AutomaticCheckOutcome(int32 result, const PString& newerVersion)
{
    UpdateCheckOutcome outcome;
    if (result == 0) {
        outcome.setsStatusLine = true;
        outcome.statusLine.SetTo(kUpToDateText);
    } else if (result == 1) {
        outcome = NewerVersionOutcome("Newer version available: %s", newerVersion,
                                      kAutomaticDownloadHelp);
    }
    return outcome;
}

// Unlike the automatic check, this one gives a status line and an update status for each result,
// so a press of the button is always answered, failures included.
UpdateCheckOutcome ManualCheckOutcome(int32 result, const PString& newerVersion)
{
    if (result == 1)
        return NewerVersionOutcome("There is a newer version: %s", newerVersion,
                                   kManualDownloadHelp);
    UpdateCheckOutcome outcome;
    outcome.setsStatusLine = true;
    outcome.setsUpdateStatus = true;
    if (result == 0) {
        outcome.statusLine.SetTo(kUpToDateText);
        outcome.updateStatus = kUpdateStatusUpToDate;
    } else {
        outcome.statusLine.SetTo(kErrorText);
        outcome.updateStatus = kUpdateStatusError;
    }
    return outcome;
}

CheckButtonAction DecideCheckButton(int32 updateStatus, bool checkRunning)
{
    // Comes before the running test: once a newer version is known, the button opens the page even
    // while another check runs.
    if (updateStatus == kUpdateStatusNewer)
        return CheckButtonAction::kOpenDownloadPage;
    return checkRunning ? CheckButtonAction::kAwaitRunningCheck : CheckButtonAction::kStartCheck;
}

// ---- UpdateCheckTask ----

UpdateCheckTask::UpdateCheckTask(const SupportSettings& settings, HttpsClient& client,
                                 Finished finished)
    : fSettings(settings), fClient(client), fFinished(std::move(finished))
{
}

std::unique_ptr<UpdateCheckTask> UpdateCheckTask::Start(const SupportSettings& settings,
                                                        HttpsClient& client, Finished finished)
{
    // The constructor is private, which std::make_unique could not reach, hence the plain new.
    std::unique_ptr<UpdateCheckTask> task(
        new UpdateCheckTask(settings, client, std::move(finished)));
    // Created suspended so that fThread is stored before Run, and with it `finished`, can begin.
    task->fThread = os::CreateSuspendedThread("update check", &UpdateCheckTask::Run, task.get());
    // The unique_ptr deletes the task here, and the destructor returns early on the null fThread.
    if (task->fThread == nullptr)
        return nullptr;
    os::ResumeThread(task->fThread);
    return task;
}

UpdateCheckTask::~UpdateCheckTask()
{
    if (fThread == nullptr)
        return;
    // Waiting for the own thread would never end.
    DEBUG_CHECK(os::CurrentThreadID() != os::ThreadID(fThread),
                "an update check task destroyed from its own finished function");
    // The cancel must be set before the wait, or the wait could last the whole request. Run uses
    // the task's members until it returns, so they may go only after the thread has ended.
    fCancel.store(true);
    os::WaitForThread(fThread);
    os::CloseThread(fThread);
}

bool UpdateCheckTask::IsFinished() const
{
    return fDone.load();
}

int32 UpdateCheckTask::Run(void* argument)
{
    UpdateCheckTask* task = static_cast<UpdateCheckTask*>(argument);
    PString newerVersion;
    const int32 result =
        CheckForUpdate(&newerVersion, task->fSettings, task->fClient, &task->fCancel);
    // The flag is read once, just before the call. A destructor that starts after this test waits
    // until `finished` has returned, which is why `finished` must not wait for the destroying
    // thread.
    if (!task->fCancel.load() && task->fFinished)
        task->fFinished(result, newerVersion);
    // Stored last, so a true IsFinished means `finished` has returned. It is also set when a
    // cancel skipped the call.
    task->fDone.store(true);
    return 0;
}
