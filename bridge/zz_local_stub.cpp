// LOCAL ONLY, not committed
#include "bridge/values.h"
CFMutableDictionaryRef NewCFDictionary(REALobject) { return nullptr; }
