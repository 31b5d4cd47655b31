// UpdateCheck.h — asking the maker's server whether a newer version exists.
//
// The check itself (the HTTPS request, the reply's version marker, the comparison with our
// own version) is not built yet: CheckForUpdate answers "no information" until it is, and
// the editor's automatic check (KestrovaEditor::BuildEditorWindow) shows nothing then.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

// -1 no answer (nothing is shown), 0 up to date, 1 a newer version, its text in `version`.
// Blocks the calling thread for the duration of the request. Host UI thread.
int32 CheckForUpdate(PString* version);
