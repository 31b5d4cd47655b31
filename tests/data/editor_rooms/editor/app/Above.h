// The top folder may include every folder below it.
#pragma once

#include "editor/screen/KestrovaMainScreen.h"
