// KestrovaToolbar.h — the top row of the main screen: preview and loop, the scale with its
// "More" list, tempo, time signature and phrase length, dragging the phrase out as a MIDI
// file, saved phrases, and restart, undo and redo.
//
// Every control calls an operation of the document context or changes one of its fields and
// refreshes the views. The main screen builds the row once (Build) and owns this object; the
// row's elements belong to the window's tree. The handlers are public so that the screen's
// views and the tests can run them as a click does.
//
// Window looper thread, window lock held.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "framework/PString.h"
#include "framework/Types.h"
#include "music/Signature.h"

namespace os {
class OwnedFolder;
}

class KestrovaMainScreen;
class UIButton;
class UIElement;
class UIScaleController2;
class UISignatureController;
class UITempoController2;
template <typename T> class UIValueSelector;
using layer_id = uint32;

class KestrovaToolbar {
public:
    explicit KestrovaToolbar(KestrovaMainScreen& screen);
    ~KestrovaToolbar();

    // The row, for the caller to add to the page.
    UIElement* Build();

    // The controls (the tree owns them).
    UIButton* preview = nullptr;
    UIButton* loop = nullptr;
    UIButton* more = nullptr;
    UITempoController2* tempo = nullptr;
    UISignatureController* signature = nullptr;
    UIValueSelector<int>* length = nullptr;
    UIButton* drag = nullptr;
    UIButton* presets = nullptr;
    UIButton* restart = nullptr;
    UIButton* undo = nullptr;
    UIButton* redo = nullptr;

    // The phrase length in units of the signature: value and format from the context.
    void ShowLength(int32 ticks);
    // The length selector's format, "%u/<denominator>".
    static PString LengthFormat(Signature signature);

    // Handlers, as the controls call them.
    void PreviewClicked();
    void LoopClicked();
    void ScaleChanged(UIScaleController2* controller);
    void MoreClicked();
    void ChooseOtherScale(int32 index); // the "More" menu's choice
    void TempoChanged();
    void SignatureChanged();
    void LengthChanged();
    // The drag-out: writes the phrase as a MIDI file and starts the system drag of it.
    // False (with the message shown) when the file could not be written.
    bool DragClicked();
    void PresetsClicked(int32 mouseButton);
    void SavePreset();
    layer_id BrowsePresets();
    bool LoadPreset(const PString& name);
    void RestartClicked(int32 modifiers);
    void RestoreOriginal(layer_id layer); // the confirmation's link; 0: none to close
    void UndoClicked();
    void RedoClicked();

    // The name a new saved phrase gets at `now`: the local time, and " (2)", " (3)", ...
    // after it while a saved phrase of that name exists.
    PString PresetName(std::time_t now) const;
    // Where the dragged file goes: "Kestrova <counter>.mid" in a folder of the toolbar's own
    // that only the user may enter (made at the first drag in the runtime folder, else in the
    // temporary folder). What was dragged out stays there for the life of the process, the
    // editor's window closed or not: a host may read a dropped file late, or link it rather
    // than copy it. A toolbar made later removes the folders of processes that ended. The file
    // is made there exclusively: an earlier file of the name is never written over. Empty
    // when no such folder could be made.
    PString DragFilePath(int32 counter) const;

    // The clock the preset names read (tests set their own).
    std::function<std::time_t()> clock;
    // The last file written for a drag, and the layer of the open restart confirmation.
    PString lastDragFile;
    layer_id restartLayer = 0;

private:
    UIButton* MakeTransportButton(uint32 icon, const char* label, const char* help,
                                  uint32 colorEntry, bool restartStyle);

    KestrovaMainScreen& fScreen;
    int32 fLengthValue = 16;
    // Where the drag folder is made: the runtime folder, else the application's temporary one.
    std::string DragFolderBase() const;

    // Made by the first DragFilePath; the process keeps it, with its files, when the toolbar
    // goes.
    mutable os::OwnedFolder* fDragFolder = nullptr;
};
