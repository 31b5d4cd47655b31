// Drops onto the phrase editor. The element reads no dropped file itself: the owner's
// file-dropped callback gets the path (the main screen loads a dropped MIDI file into the
// phrase); without a callback the element tells its window with an empty 'DrpM', which the
// document context handles. A path is whatever the window put in the message: it is handed
// on, never opened here.
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PLooper.h"
#include "framework/PMessage.h"
#include "ui/core/UIWindowInterface.h"

namespace {

constexpr uint32 kDropMessage = '_DRP';
constexpr uint32 kDropNoticeMessage = 'DrpM';

} // namespace

void PhraseEditorElement2::MessageReceived(PPoint point, PMessage* message)
{
    if (message == nullptr || message->What() != kDropMessage) {
        UIElement::MessageReceived(point, message);
        return;
    }
    if (fFileDropped) {
        fFileDropped(message->FindString("file"));
        return;
    }
    if (auto* looper = dynamic_cast<PLooper*>(EditorWindow()))
        looper->PostMessage(kDropNoticeMessage);
}
