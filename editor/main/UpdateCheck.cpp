// The update check. Until the request is built it gives no answer.
#include "editor/main/UpdateCheck.h"

int32 CheckForUpdate(PString* version)
{
    (void)version;
    return -1;
}
