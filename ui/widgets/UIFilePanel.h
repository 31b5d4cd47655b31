// UIFilePanel.h — asks the user for a file or a folder with the desktop's file dialog
// (platform/dialogs ChooseFiles), on a looper thread of its own named "filepanell", so that
// the window's looper keeps running while the dialog is up. Not an element.
//
// Use: make the panel with new, set `filter`, call Go. Go hands the panel to its looper: the
// looper runs the dialog, calls the result callback after a confirmed choice (on the looper's
// thread; a callback that touches elements takes the window lock itself), then deletes the
// panel and ends. Nothing may use the panel after Go.
#pragma once

#include <functional>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

class PLooper;
class PMessage;
class UIWindowBase;
struct FileDialogFilter;
struct FileDialogRequest;

// Kind flags, tested in this order: folder (0x4 without 0x2), save, several files, else
// one file to open.
constexpr uint32 kFilePanelSave = 0x1;
constexpr uint32 kFilePanelNotFolder = 0x2;
constexpr uint32 kFilePanelFolder = 0x4;
constexpr uint32 kFilePanelSeveral = 0x8;

class UIFilePanel {
public:
    using ResultCallback = std::function<void(UIFilePanel* panel)>;

    static constexpr uint32 kStartDialog = 'GO!!';
    static constexpr int32 kMaxFileTypes = 8;

    // Null texts are empty.
    UIFilePanel(uint32 kindFlags, const char* folder, const char* fileName, const char* title,
                ResultCallback callback);
    virtual ~UIFilePanel();

    // Starts the dialog and returns at once with the status of posting the start message.
    // The panel belongs to its looper from here on, whatever the result.
    int32 Go(UIWindowBase* window);

    // The dialog itself, on the calling thread: asks, stores the status (0 after a choice, -1
    // after a cancel) and the result, and calls the callback after a choice. Go runs it on
    // the looper thread; tests call it directly.
    void RunDialog();
    // What RunDialog asks the dialogs for.
    FileDialogRequest MakeRequest() const;

    // "name:pattern:name:pattern..." as at most 8 dialog file types; a name without its
    // pattern is dropped. A pattern may list several, separated by ';'.
    static std::vector<FileDialogFilter> ParseFilter(const char* filter);

    int32 status = 0; // -1 while the dialog runs and after a failure or cancel
    ResultCallback callback;
    uint32 kindFlags;
    PString folder;
    PString fileName; // proposed by the save dialog
    PString title;
    PString filter;                 // set by the caller before Go
    PString result;                 // the chosen path; several each followed by "\n"
    PLooper* looper = nullptr;      // the "filepanell" looper while it runs
    UIWindowBase* window = nullptr; // the window that asked; only remembered

private:
    static bool HandleMessage(void* panel, PMessage* message);
};
