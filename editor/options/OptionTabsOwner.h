// OptionTabsOwner.h — what the option tabs ask of the editor object whose main screen holds
// them: its window, and a message shown centred over it. The editor object is the one that
// implements it and hands it down when it builds the main screen; the tabs see nothing else
// of it, so this folder needs nothing from the folders above.
#pragma once

class UIWindowBase;

class OptionTabsOwner {
public:
    virtual ~OptionTabsOwner() = default;
    // The editor's window; null while it is closed. Any thread (the pointer is published
    // atomically).
    virtual UIWindowBase* GetWindow() const = 0;
    // A message centred over the editor's window, fading by itself. Window threads.
    virtual void ShowCenteredMessage(const char* text) = 0;
};
