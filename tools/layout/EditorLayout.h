// EditorLayout.h — where the editor lays out the controls a run of kestrova-host clicks: the
// plug-in made in this process from the same libraries the module is built of, its editor
// wired in as the module's first entry wires it, its view opened offscreen through the VST3
// interface (at the view's own size, or at a size given), and the editor asked where its
// controls lie. The module the host loads runs the same code at the same size, so the answer
// holds for its window. scripts/run asks through kestrova-layout; the host's tests ask here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

class HostWindow;
namespace vst3 {
class IComponent;
class IEditController;
class IPlugView;
} // namespace vst3

// What to click, one text each:
//   "tab:LABEL"      the window's main tab labelled LABEL ("Kestrova", "Settings", "Support");
//   "option:CAPTION" the main screen's option tab with that caption ("Rhythm", "Rhythm Gen.",
//                    "Melody", ...); the targets after it are looked for with its panel shown,
//                    as the click shows it;
//   "element:NAME"   the first element of the window so named (OptionTabs names the controls
//                    that are clicked from outside);
//   "undo", "redo"   the toolbar's undo and redo buttons.
//   "preview"        the toolbar's Preview button.
struct EditorLayoutRequest {
    std::vector<std::string> targets;
    int32 width = 0; // 0 0: the view's own size, as a host opens it
    int32 height = 0;
    std::vector<uint8> state; // given to the plug-in before the view opens; empty: none
    // What a host does to the open editor before it is looked at (a state loaded into the
    // component and the controller, a new size), run once the view is attached, outside the
    // window's lock, on the calling thread; false fails the call. Null: nothing.
    // Connected: the view opens in a window of it at the view's own size, embedded as a
    // workstation embeds it (HostEditor::OpenInWindow), the run loop served on the calling
    // thread until the editor has drawn; null: offscreen.
    HostWindow* window = nullptr;
    std::function<bool(vst3::IComponent* component, vst3::IEditController* controller,
                       vst3::IPlugView* view)>
        whileOpen;
};
struct EditorLayoutAnswer {
    std::vector<HostClick> clicks; // one a target, in order: a point that hits it
    int32 width = 0;               // the size the view opened at
    int32 height = 0;
};

class KestrovaEditor;

// The editor opened as for LocateEditorTargets (the request's targets are not looked at),
// handed to `visit` under its window's lock with the view it is shown in and the size it
// opened at; `visit` answers whether it found what it looked for, and says why not in its
// text. kOK when it did; kFailed with `error` otherwise.
using EditorVisitor = std::function<bool(KestrovaEditor& editor, vst3::IPlugView* view, int32 width,
                                         int32 height, std::string& error)>;
int32 InspectEditor(const EditorLayoutRequest& request, const EditorVisitor& visit,
                    EditorLayoutAnswer& answer, std::string& error);

// kOK, or kFailed with `error` naming what could not be opened or found. The plug-in takes
// its data folder from XDG_DATA_HOME, which the caller points at a folder of its own.
int32 LocateEditorTargets(const EditorLayoutRequest& request, EditorLayoutAnswer& answer,
                          std::string& error);

// The middle of the main tab labelled `label` in an editor of `width` x `height`. False when
// the editor could not be opened at that size or has no such tab.
bool FindMainTab(const char* label, int32 width, int32 height, HostClick* middle);
