#include "pluginlist.h"

#include "ggplugin.h"
#include "lsqlite3.h"
#include "lualibraries.h"
#include "vrkb.h"

void plugins_registerAll()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // The order is the host's start and unload order; a plugin built later
    // takes the place marked for it.
    registerPlugin(vrkb_pluginMain);      // "vrkb"
    // "media" (GMedia) joins here.
    // "gamekit" (Game Kit) joins here.
    // "iad" (iAd) joins here.
    registerPlugin(lsqlite3_pluginMain);  // "lsqlite3"
    registerPlugin(luasocket_pluginMain); // "socket.core", "mime.core"
    registerPlugin(lfs_pluginMain);       // "lfs"
    // "qsaccount" (QSAccountForVelmora) joins here.
    registerPlugin(bitop_pluginMain);     // "bit"
    // "tunelua" joins here.
    // "tapjoylua" joins here.
    registerPlugin(json_pluginMain);      // "json", "json.safe"
}
