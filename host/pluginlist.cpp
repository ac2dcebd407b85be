#include "pluginlist.h"

#include "ggamekit.h"
#include "ggplugin.h"
#include "gmedia.h"
#include "iadbanner.h"
#include "lsqlite3.h"
#include "lualibraries.h"
#include "qsaccountplugin.h"
#include "tapjoylua.h"
#include "tunelua.h"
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
    registerPlugin(gmedia_pluginMain);    // "media"
    registerPlugin(gamekit_pluginMain);   // "gamekit"
    registerPlugin(iad_pluginMain);       // "iad"
    registerPlugin(lsqlite3_pluginMain);  // "lsqlite3"
    registerPlugin(luasocket_pluginMain); // "socket.core", "mime.core"
    registerPlugin(lfs_pluginMain);       // "lfs"
    registerPlugin(qsaccount_pluginMain); // "qsaccount"
    registerPlugin(bitop_pluginMain);     // "bit"
    registerPlugin(tunelua_pluginMain);   // "tunelua"
    registerPlugin(tapjoylua_pluginMain); // "tapjoylua"
    registerPlugin(json_pluginMain);      // "json", "json.safe"
}
