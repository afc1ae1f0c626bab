// What the plug-in's file publishes: its entry for load and unload, and the item
// entry by ordinal 240, without a name. Nothing else is exported.
#include "todayplugin/plugin.h"

PLAT_MODULE_EXPORTS(DllMain, {TODAY_ORDINAL_INITIALIZEITEM, (void*)&InitializeCustomItem});
