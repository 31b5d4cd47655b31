// The file panel. The delicate part is its life: the panel is handed to the "filepanell"
// looper in Go and deleted on that looper's thread once the dialog and the callback are done,
// so the window that asked may close meanwhile; the panel therefore never reaches back into
// the window after the dialog. The looper's handler sees only the start message, and the
// looper quits right after it, so no later message can reach the deleted panel.
#include "ui/widgets/UIFilePanel.h"

#include <string>

#include "framework/PLooper.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/os/Files.h"
#include "platform/os/KnownFolders.h"

namespace {

// Splits at every `separator`; an empty text gives no pieces.
std::vector<PString> Pieces(const char* text, char separator)
{
    std::vector<PString> pieces;
    if (text == nullptr || *text == '\0')
        return pieces;
    const char* start = text;
    for (const char* at = text;; at++) {
        if (*at == separator || *at == '\0') {
            PString piece;
            piece.SetTo(start, int32(at - start));
            pieces.push_back(std::move(piece));
            if (*at == '\0')
                break;
            start = at + 1;
        }
    }
    return pieces;
}

PString Copied(const char* text)
{
    PString copy;
    copy.SetTo(text); // null gives ""
    return copy;
}

FileDialogRequest::Kind DialogKind(uint32 flags)
{
    using Kind = FileDialogRequest::Kind;
    if ((flags & kFilePanelFolder) != 0 && (flags & kFilePanelNotFolder) == 0)
        return Kind::kFolder;
    if ((flags & kFilePanelSave) != 0)
        return Kind::kSave;
    if ((flags & kFilePanelSeveral) != 0)
        return Kind::kOpenSeveral;
    return Kind::kOpen;
}

} // namespace

UIFilePanel::UIFilePanel(uint32 kindFlags, const char* folder, const char* fileName,
                         const char* title, ResultCallback callback)
    : callback(std::move(callback)), kindFlags(kindFlags), folder(Copied(folder)),
      fileName(Copied(fileName)), title(Copied(title))
{
}

UIFilePanel::~UIFilePanel() = default;

std::vector<FileDialogFilter> UIFilePanel::ParseFilter(const char* filter)
{
    std::vector<FileDialogFilter> types;
    const std::vector<PString> pieces = Pieces(filter, ':');
    for (size_t i = 0; i + 1 < pieces.size() && types.size() < size_t(kMaxFileTypes); i += 2) {
        FileDialogFilter type;
        type.name = pieces[i];
        for (PString& pattern : Pieces(pieces[i + 1].String(), ';'))
            if (!pattern.IsEmpty())
                type.patterns.push_back(std::move(pattern));
        if (!type.patterns.empty())
            types.push_back(std::move(type));
    }
    return types;
}

FileDialogRequest UIFilePanel::MakeRequest() const
{
    using Kind = FileDialogRequest::Kind;
    FileDialogRequest request;
    request.kind = DialogKind(kindFlags);
    request.title = title;
    if (request.kind != Kind::kFolder)
        request.filters = ParseFilter(filter.String());
    const bool folderExists = !folder.IsEmpty() && os::IsFolder(folder.String());
    if (request.kind == Kind::kSave) {
        // A save dialog always opens somewhere real: a folder that is gone gives the home.
        std::string start = folderExists ? folder.String() : os::HomeFolder();
        if (!fileName.IsEmpty()) {
            if (start.empty() || start.back() != '/')
                start += '/';
            start += fileName.String();
        }
        request.start.SetTo(start.c_str());
    } else if (folderExists) {
        request.start = folder; // the others simply do not set a folder they cannot open
    }
    return request;
}

void UIFilePanel::RunDialog()
{
    status = -1;
    const FileDialogRequest request = MakeRequest();
    const std::vector<PString> paths = ChooseFiles(request);
    if (paths.empty())
        return; // cancelled, or no dialog to ask
    PString chosen;
    if (request.kind == FileDialogRequest::Kind::kOpenSeveral) {
        for (const PString& path : paths) {
            chosen += path;
            chosen += "\n";
        }
    } else {
        chosen = paths.front();
    }
    result = chosen;
    status = 0;
    if (callback)
        callback(this);
}

bool UIFilePanel::HandleMessage(void* user, PMessage* message)
{
    auto* panel = static_cast<UIFilePanel*>(user);
    if (message->What() != kStartDialog)
        return true;
    PLooper* own = panel->looper;
    panel->RunDialog();
    panel->looper = nullptr;
    delete panel; // nothing uses the panel after its dialog
    own->PostMessage(PLooper::kQuitRequest);
    return true;
}

int32 UIFilePanel::Go(UIWindowBase* owner)
{
    status = -1;
    window = owner;
    auto* own = new PLooper("filepanell");
    looper = own;
    own->AddHandler(PLooper::kAnyWhat, &UIFilePanel::HandleMessage, this);
    if (own->Run() == 0) {
        own->Quit();
        delete this;
        return kFailed;
    }
    const int32 posted = own->PostMessage(kStartDialog);
    if (posted != kOK) {
        own->Quit(); // the start message never came: the handler never runs
        delete this;
    }
    return posted;
}
