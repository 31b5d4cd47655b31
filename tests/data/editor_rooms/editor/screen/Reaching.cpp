// A main screen source that reaches the editor object's folder by a relative path: the rooms
// check names it too.
#include "../app/Above.h"
#include "editor/options/OptionTabs.h"
