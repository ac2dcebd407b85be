#pragma once

#include "appdelegate.h"

// The account kit's own services for the shell: URLs go to its connectors,
// the device token to its push registration, active pushes to the scripts'
// "qsaccount" bridge.
AccountKitServices* accountkit_kitServices();
