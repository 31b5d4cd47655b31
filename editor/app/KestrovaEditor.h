// KestrovaEditor.h — the editor object of one plug-in object: its preferences, the keyboard
// shortcut registry, the editor window with its tabs "Kestrova", "Settings" and "Support",
// the document context it builds into the window, and the preview output through which the
// document plays.
//
// The plug-in unit makes it at the first window open (through the factory that
// RegisterKestrovaEditor gives the unit at start-up), loads its preferences, the databases,
// starts the window and calls BuildEditorWindow; from then on the document plays on the
// output buses. It lives until the plug-in object is destroyed: closing the host's view
// keeps it and the window's contents (the unit re-attaches them to the next window).
//
// Cut into files by what the user reaches: KestrovaEditor.cpp (construction, the window's
// life and the unit's calls), KestrovaEditorWindow.cpp (the tabs, the theme, the pulse),
// KestrovaEditorPreferences.cpp, KestrovaEditorShortcuts.cpp (the Shortcuts page and the key
// prompt), KestrovaEditorSupport.cpp (the Support page and the update check),
// KestrovaEditorSettings.cpp (the "Miscellaneous" page and the notices),
// KestrovaEditorColors.cpp (the "User Interface" page) and KestrovaEditorMessages.cpp (the
// window's message handler, the file dialogs and the theme files). What the pages keep is in
// KestrovaEditorPages.h.
//
// The main screen and its option tabs see the editor only as the MainScreenOwner it hands
// them when it builds the screen (editor/screen/MainScreenOwner.h).
//
// Threads: construction, destruction and the unit's calls on the host's UI thread; the rest
// on the window's threads under the window lock (its looper for messages and keys, its task
// thread for the pulse, the application thread for the pointer).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "database/InstrumentDB.h"
#include "editor/app/KeyboardFocusHandler.h"
#include "editor/app/SharedEditorPreferences.h"
#include "editor/screen/MainScreenOwner.h"
#include "framework/Object.h"
#include "framework/PMessage.h"
#include "framework/PString.h"
#include "framework/Types.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/UIGeometry.h"
#include "ui/widgets/PreferenceCollectionItem.h"

class HttpsClient;
class KestrovaContext;
class KestrovaMainScreen;
class PFont;
class RTMidiOutput;
class RTSongRendererHandler;
class UIButton;
class UIElement;
class UIList;
class UIString;
class UITabGroup;
class UIWindowBase;
struct EditorPageState;
struct SupportSettings;
struct UIWindowTask;

// Makes the unit of every plug-in object of the process open this editor: the module calls
// it at start-up (its first entry), before any plug-in object exists. Host UI thread.
void RegisterKestrovaEditor();

// The main screen's focus group 'kvrt' ("Kestrova", taking no global shortcuts), made
// current, with its seventeen actions and their default shortcuts, in the order of the
// Shortcuts page and the shortcut file.
void AddMainScreenShortcuts(KeyboardFocusHandler& registry);

// What tests and tools give the editor in place of the system's.
struct KestrovaEditorOptions {
    // The largest window the screen allows, in pixels; empty: the window's own answer.
    std::function<void(float* width, float* height)> screenSize;
    // The HTTPS client of the update checks (borrowed; it must outlive the editor); null: a
    // libcurl client, made when the first check with a configured host starts.
    HttpsClient* updateClient = nullptr;
    // Seconds since 1970; empty: the system clock.
    std::function<uint32()> clock;
    // The window task that pulses the document (tests that drive PulseDocument turn it off).
    bool pulse = true;
};

// Where a window opens. `stored` is the frame "win" of the settings (used when `hasStored`),
// W x H the largest window the screen allows. Off the screen the stored frame moves to
// (8, 30); it is clipped to W x H and widened to 1000 or heightened to 600 when narrower or
// lower than 400. Without one a 1000 x 600 frame is centred (smaller on a smaller screen).
PRect PlaceEditorWindow(const PRect& stored, bool hasStored, float screenWidth, float screenHeight);

class KestrovaEditor : public Object, public KestrovaUnitEditor, public MainScreenOwner {
public:
    static constexpr const char* kWindowName = "editorwindow";
    static constexpr const char* kWindowTitle = "Kestrova v1.5.0 (x64)";
    static constexpr uint32 kWindowType = 0x24003F;
    static constexpr uint32 kWorkspaceColor = 0xF00000;
    static constexpr const char* kVersion = "1.5.0";
    static constexpr int32 kMemberPreferenceCount = 35;

    // `window` is borrowed (the unit's, embedded or offscreen); null makes a window of the
    // editor's own. `unit` and `handler` outlive the editor. The log function is not used:
    // start-up lines go to the unit's StartupLog.
    KestrovaEditor(KestrovaPluginUnit* unit, RTSongRendererHandler* handler, StartupLogFunction log,
                   UIWindowBase* window, KestrovaEditorOptions options = {});
    // Saves the preferences, stores the window frame, quits the window, then lets the
    // document go (it leaves itself in the settings) before the preview output.
    ~KestrovaEditor() override;

    // Object's state slots: the editor keeps no state of its own there.
    void SaveState(PBuffer* buffer) override;
    int32 LoadState(PBuffer* buffer) override;

    UIWindowBase* GetWindow() const override { return fWindow.load(std::memory_order_acquire); }
    KestrovaContext* Document() const { return fDocument; }
    KestrovaMainScreen* MainScreen() const { return fMainScreen.get(); } // null before the build
    KeyboardFocusHandler& Shortcuts() { return *fShortcuts; }
    RTMidiOutput* Output() const override { return fOutput.get(); }
    KestrovaPluginUnit* Unit() const override { return fUnit; }
    UITabGroup* MainTabs() const { return fMainTabs; }
    UITabGroup* SettingsTabs() const { return fSettingsTabs; }
    const PRect& WindowFrameSetting() const { return fWindowFrame; } // placed at construction
    bool HasStoredFrame() const { return fFrameFromSettings; }
    PreferenceCollection& PreferenceItems() { return fPreferenceItems; }
    PFont* DefaultFont() const { return fDefaultFont; }
    PFont* BoldFont() const { return fBoldFont; }
    int32 UpdateStatus() const { return fUpdateStatus; }
    // A number no other editor of the process has: what the window's own messages name the
    // editor's window by.
    uint32 WindowID() const { return fWindowID; }

    // ---- What the unit asks (KestrovaUnitEditor). Host UI thread. ----
    void SetRequestedFrame(const EditorFrame& frame) override;
    void SetPreviewSampleRate(int32 rate) override;
    void LoadPreferences() override;
    void StartWindow() override;
    // Builds the window's tabs over a new document context: the context, or null when
    // nothing was built (the window lock was refused: the window is being torn down).
    KestrovaContext* BuildEditorWindow() override;
    // Lays the window's tree out once (a layout measures every page: each option tab, each
    // Settings page, Support, whichever shows) and makes the largest smallest size any of
    // them needs the window's smallest size, never less than an earlier call found; the page
    // shown stays.
    // A window smaller than that asks for the size (its host, when embedded). Window lock
    // held.
    void FixSmallestSize() override;
    // After `page` (the main screen's) changed in place: FixSmallestSize when the page now
    // needs more room than it needed at the last fix, else only a new layout of the page at
    // the window's next pass (the smallest size stays what it is). Window lock held.
    void FixSmallestSizeIfGrown(UIElement* page) override;
    // The smallest size FixSmallestSize fixed last, in surface pixels (0 before the first).
    float SmallestWidth() const { return fSmallestWidth; }
    float SmallestHeight() const { return fSmallestHeight; }
    bool HasWindow() override { return GetWindow() != nullptr; }
    EditorFrame WindowFrame() override;
    // The window lock; without a window (closed) nothing else uses the document: true.
    bool LockWindow() override;
    void UnlockWindow() override;
    // Called by the unit while it holds LockWindow: that hold is given back before the
    // window quits, so the UnlockWindow that follows finds no window and does nothing.
    void DetachWindow() override;
    bool ReattachWindow(void* window, const EditorFrame& frame) override;
    void RunWindow() override;
    void PostTempo() override;
    void HideWindow() override; // also ends the pulse
    RTMidiOutput* PreviewOutput() override;
    bool UsesHostTempo() override { return use_host_tempo != 0; }
    bool RelativeSyncToHost() override; // the process-wide value
    void PostHostSignature(int32 numerator, int32 denominator) override;
    void SendSampleRate(int32 rate) override; // any thread: only posts
    void ShowMessageBox(const char* caption, const char* text) override;
    void ShowCenteredMessage(const char* text) override;
    void RebuildOptionPanels() override;
    void ClearDatabaseViews() override;

    // ---- What the main screen reads of the preferences (MainScreenOwner). ----
    int32 NoteOverlap() const override { return overlap; }
    bool UsesColorIcons() const override { return use_color_icons != 0; }

    // ---- Preferences (KestrovaEditorPreferences.cpp). Host UI thread. ----
    void SavePreferences();
    // The five note-shading presets '0001' .. '0005'; other codes change nothing. False then.
    bool ApplyVelocityShadingPreset(uint32 code);
    // Pushes the process-wide preferences to the sources their readers use (the last editor
    // to load sets them for all); after every load and every change of one of them.
    void PublishSharedPreferences();
    // Takes them back from the sources, which the Settings pages may have changed.
    void CollectSharedPreferences();
    // The preview instrument of chord previews; an empty name is none.
    void SetChordPreviewInstrument(const InstrumentDef& instrument);
    const InstrumentDef& ChordPreviewInstrument() const { return fChordPreviewInstrument; }
    // The pop-up help period of a "helpdly" value: 128, 512 or 1024 ms; -1 for other values.
    static int64 HelpDelayMilliseconds(int32 value);

    // ---- Window and tabs (KestrovaEditorWindow.cpp). Window threads. ----
    // The tab group's callback: the layer mask follows the selected tab, and the main
    // screen's tab gives the keys back to its focus group.
    void MainTabChanged(UITabGroup* tabs);
    // The pages of the Settings and Support tabs, built once with the window; the tab groups
    // own them.
    UIElement* GenerateMiscellaneousPanel(); // KestrovaEditorSettings.cpp
    UIElement* GenerateColorSettingsPanel(); // KestrovaEditorColors.cpp
    UIElement* GenerateShortcutsPanel();     // KestrovaEditorShortcuts.cpp
    UIElement* GenerateAboutPanel();         // KestrovaEditorSupport.cpp

    // ---- Notices and the pages' refreshes (KestrovaEditorSettings.cpp). ----
    // A notice centred over the window that fades in, holds and fades out by itself; the
    // editor refers to the newest one. The layer, 0 when none could be shown.
    uint32 ShowNotice(uint32 color, int32 cornerFactor, int32 margin, const char* title,
                      float titleSize, uint32 titleColor, const char* secondLine = nullptr,
                      uint32 secondColor = 0, float secondSize = 0);
    uint32 ShowRestartNotice(); // after a change that takes effect at the next start
    const EditorPageState& Pages() const { return *fPages; }
    // Re-reads the colour and shape rows of the "User Interface" page after a theme change;
    // any thread, under the window lock (nothing while the window is torn down).
    void UpdateColorControls();
    UIList* ColorSettingsList() const;

    // ---- The Support page and the update check (KestrovaEditorSupport.cpp). ----
    // "Version 1.5.0 (VST3 x64) (Built on <Mmm dd yyyy>)".
    static PString GetVersionText();
    const SupportSettings& Support() const;
    // The check button ('Chk!'): the download page once a newer version is known, else a
    // check on its own thread whose result the window shows. Window looper thread.
    void PressCheckButton();
    // Shows the result a check handed over, once the Support page is there. Window threads,
    // window lock held.
    void ApplyUpdateCheckResult();

    // ---- Keyboard (KestrovaEditorShortcuts.cpp). Window looper thread. ----
    void AddShortcutsToList(UIList* list);
    void OpenShortcutPrompt(UIButton* button);
    void OnShortcutKey(int32 key, int32 modifiers, int32 character);
    void ClearPromptedShortcut(); // "Set <Unassigned>"
    bool IsCapturingKey() const { return fCapturingKey; }
    // Loads a shortcut file under the window lock and lists the rows again (the file
    // dialog's thread). kOK, or kFailed and nothing changed.
    int32 ImportShortcuts(const char* path);
    // A key press as the window's key message gives it.
    void HandleKeyMessage(int32 key, int32 modifiers, int32 character);
    UIList* ShortcutList() const { return fShortcutList; }

    // ---- Member preferences, named by their keys (35 with those of `shared`). ----
    int32 font_scaling = 100;
    int32 midi_import_scale_detection = 0;
    int32 use_utf8_for_sharp_flat = 1;
    int32 highlight_c_note = 1;
    int32 auto_set_font_size = 1;
    int32 font_size_delta = 0;
    int32 invert_piano_roll_scrolling_direction = 0;
    int32 base_octave = -1;
    int32 allow_font_and_style_adjustments = 0;
    int32 chord_detection_options = 5;
    int32 use_host_tempo = 1;
    int32 use_host_signature = 1;
    int32 use_color_icons = 1;
    int32 plugin_window_always_on_top = 0;
    // The process-wide members no lower layer keeps ("vst_use_relative_sync_to_host",
    // "send_keystroke_to_lorimund", the chord styles, the tonality, harmony and distance
    // colours, "use_other_render_driver", "disable_ui_scaling"), registered in place.
    SharedEditorPreferences shared;

    // ---- Explicit preferences (read and written one by one). ----
    PString ui_font;
    PString ui_chord_font;
    char cp_midiport[128] = {};
    int32 vst_cp_midich = 1;
    PString vst_chordpreviewgroup;
    PString vst_chordpreviewinstrument;
    int32 transpose_mode = 0;
    int32 snap = 0;
    int32 grid = 0;
    int32 pesnap = 0;
    int32 pegrid = 0;
    int32 pe_algo = 3;
    int32 chord_notation = 0;
    int32 enable_help = 0;
    int32 noteheight2 = 0;
    char lastver[16] = {};
    int32 notepreview = 0;
    int32 overlap = 0;
    int32 disablescrl = 0;
    int32 mupal = 0;
    int32 updlastchk = 0;
    int32 updchkint = 604800;
    int32 helpdly = 2;
    int32 genlength = 1;
    int32 noteshp = 2;
    int32 velo0dhue = 0;
    int32 velo127dhue = 0;
    int32 velo0sat = 50;
    int32 velo64sat = 24;
    int32 velo128sat = 255;
    int32 velo0bri = 38;
    int32 velo64bri = 255;
    int32 velo128bri = 255;
    int32 xprtchordsasmarker = 0;

private:
    void RegisterMemberPreferences();
    void CreatePreferenceItems();
    bool DispatchAction(uint32 focusID, uint32 actionID, bool global);
    void PlaceWindow(); // constructor steps: the stored frame and its placement
    void InstallWindowHandlers(UIWindowBase* window);
    void StartPulse();
    void StopPulse();
    void ApplyFontSize();
    void SelectTheme();
    void StartAutomaticUpdateCheck();
    void StartUpdateCheck();
    void DeliverUpdateResult(int32 result, const PString& newerVersion); // any thread
    void StopUpdateCheck();        // cancels a check under way and waits for its thread
    void RefreshShadingControls(); // the six sliders and the sample, after a preset
    void ShowScrollSettings();     // the four selectors, after "Reset"
    void ClosePrompt();
    action_info* PromptedAction() const;        // the action of the prompt's button; null for none
    void EndPrompt(int32 key, int32 modifiers); // closes it, giving the action that shortcut
    void RefillShortcutList();
    PMessage* Settings() const;

    KestrovaEditorOptions fOptions;
    KestrovaPluginUnit* fUnit;       // borrowed; gives the application and its settings
    RTSongRendererHandler* fHandler; // borrowed; shared with the document context
    std::unique_ptr<KeyboardFocusHandler> fShortcuts;
    PreferenceCollection fPreferenceItems; // the three rows of the Settings tab, in order
    std::unique_ptr<PreferenceCollectionItem> fRelativeSyncItem;
    std::unique_ptr<PreferenceCollectionItem> fInvertScrollingItem;
    std::unique_ptr<PreferenceCollectionItem> fAlwaysOnTopItem;

    // Null while closed (detached). Changed on the host's UI thread only, and only while
    // no other thread is inside the document (DetachWindow holds the window lock); read by
    // the window's threads through the views' lock.
    std::atomic<UIWindowBase*> fWindow{nullptr};
    UIElement* fKeptRoot = nullptr;     // owned while no window holds it
    UIWindowTask* fPulseTask = nullptr; // the window's while queued
    UITabGroup* fMainTabs = nullptr;    // the window's tree owns both
    UITabGroup* fSettingsTabs = nullptr;
    float fSmallestWidth = 0; // FixSmallestSize's, in surface pixels
    float fSmallestHeight = 0;
    float fMainPageWidth = 0; // the main screen's smallest size at the last fix
    float fMainPageHeight = 0;
    PMessage fUISettings; // a copy of the settings' "uisettings"
    PRect fWindowFrame{0, 0, 200, 200};
    bool fFrameFromSettings = false;
    PFont* fDefaultFont = nullptr; // one reference each
    PFont* fBoldFont = nullptr;
    InstrumentDef fChordPreviewInstrument;
    bool fHasChordPreviewInstrument = false;

    std::unique_ptr<RTMidiOutput> fOutput;
    KestrovaContext* fDocument = nullptr;            // one reference; a child of the unit's context
    std::unique_ptr<KestrovaMainScreen> fMainScreen; // the document's views; after the document

    UIButton* fDownloadButton = nullptr; // the Support page's, when it has them
    UIString* fUpdateStatusText = nullptr;
    int32 fUpdateStatus = 0;
    std::unique_ptr<EditorPageState> fPages; // never null
    const uint32 fWindowID;
    // The host's UI thread, which made the editor: it owns the document while no window
    // shows it (closed, or not yet built).
    const uint32 fHostThread;
    static bool OwnsDocument(void* editor); // the document's owner test

    // The Shortcuts page and its key prompt.
    UIList* fShortcutList = nullptr; // the page's; lives with the window's tree
    UIButton* fPromptButton = nullptr;
    uint32 fPromptLayer = 0;
    bool fCapturingKey = false;
};

// The window's handler for every message code (the editor's user value), on the window's
// looper thread, taking the window lock for its work (KestrovaEditorMessages.cpp): key
// messages, the codes of the Settings and Support pages' controls, the theme and shortcut file
// dialogs and the plug-in's tempo and signature notices. False only for '_DRP', which the
// window goes on with; true for every other message, handled or not.
bool mainwindow_message_handler(void* editor, PMessage* message);
