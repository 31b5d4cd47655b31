// EditorFixture.h — a plug-in unit over a data folder of the test's own, and the editor
// objects made over it, headless (a window of the editor's own, without a window kit) unless
// a test gives one; each test starts from empty settings and the process-wide defaults.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "editor/app/KestrovaEditor.h"
#include "editor/app/SharedEditorPreferences.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "music/MusicPreferences.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/UIKeyboard.h"

namespace editor_test {

// The keyboard as a test holds it.
class HeldKeys : public UIKeyboardState {
public:
    bool control = false;
    bool shift = false;
    bool IsKeyDown(UIStateKey key) override
    {
        return (control && (key == UIStateKey::Control || key == UIStateKey::LeftControl)) ||
               (shift && (key == UIStateKey::Shift || key == UIStateKey::LeftShift));
    }
    bool IsLockOn(UIStateKey) override { return false; }
};

inline void NoSleep(int32) {}

// Whether `condition` comes true within about three seconds.
inline bool WaitFor(const std::function<bool()>& condition)
{
    for (int32 i = 0; i < 600; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class EditorFixture : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kestrova-editor-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        fFolder = folder;
        ApplicationFolders folders;
        folders.documents = fFolder.c_str();
        folders.publicDocuments = fFolder.c_str();
        folders.temp = fFolder.c_str();
        application = std::make_unique<PApplication>(folders);
        ResetMusicPreferences();
        ResetPhraseEditorPreferences();
        ResetSharedEditorPreferences();
        fPreviousKeys = SetKeyboardState(&keys);
    }
    void TearDown() override
    {
        editor.reset();
        if (unit != nullptr) {
            unit->Teardown();
            unit->ReleaseReference();
            unit = nullptr;
        }
        SetKeyboardState(fPreviousKeys);
        application.reset();
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }

    UnitOptions Options(UnitEditorFactory factory = nullptr)
    {
        UnitOptions options;
        options.editorFactory = std::move(factory);
        options.holderTimer = false;
        options.holderHelper = false;
        options.sleep = NoSleep;
        return options;
    }
    KestrovaPluginUnit& MakeUnit(UnitEditorFactory factory = nullptr)
    {
        unit = new KestrovaPluginUnit(application.get(), Options(std::move(factory)));
        return *unit;
    }
    // The options of a headless editor on a 1920 x 1080 screen, without the window's pulse
    // (and, with no update host in the settings, without a network).
    static KestrovaEditorOptions Headless()
    {
        KestrovaEditorOptions options;
        options.screenSize = [](float* width, float* height) {
            *width = 1920;
            *height = 1080;
        };
        options.pulse = false;
        return options;
    }
    // An editor made as the unit makes it, straight over the unit (made when needed).
    KestrovaEditor& MakeEditor(KestrovaEditorOptions options = Headless(),
                               UIWindowBase* window = nullptr)
    {
        if (unit == nullptr)
            MakeUnit();
        editor = std::make_unique<KestrovaEditor>(unit, unit->Holder(), nullptr, window,
                                                  std::move(options));
        return *editor;
    }
    // The unit's first-open steps over a headless editor, up to the built window.
    KestrovaContext* OpenEditor(KestrovaEditorOptions options = Headless())
    {
        KestrovaEditor& made = MakeEditor(std::move(options));
        made.LoadPreferences();
        made.StartWindow();
        return made.BuildEditorWindow();
    }
    PMessage* Settings() { return application->Settings(); }

    HeldKeys keys;
    std::unique_ptr<PApplication> application;
    KestrovaPluginUnit* unit = nullptr; // one reference
    std::unique_ptr<KestrovaEditor> editor;

private:
    std::string fFolder;
    UIKeyboardState* fPreviousKeys = nullptr;
};

} // namespace editor_test
