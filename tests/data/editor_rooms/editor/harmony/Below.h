// A folder may include those below it: the rooms check leaves this one alone.
#pragma once

#include "editor/phrase/PhraseEditorElement2.h"
