// A lower folder's header that reaches up into the main screen: the rooms check names it.
#pragma once

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
