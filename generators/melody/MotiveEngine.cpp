// The motive engine: plans ideas and segments and renders them into phrase notes.

#include "generators/melody/MelodyEditorSettings.h"
#include "phrase/PhraseNoteList.h"
