#pragma once

#include "appdelegate.h"

#include <string>

// The account kit's own services for the shell: URLs go to its connectors,
// the device token to its push registration, active pushes to the scripts'
// "qsaccount" bridge.
AccountKitServices* accountkit_kitServices();

// Gives the game its own kit store (session, keychain, local
// notifications), named by its QSA_BUNDLE_ID, else by its identity.
void accountkit_selectStore(const std::string& identity);
