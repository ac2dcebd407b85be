#pragma once

#include <string>

#include "host.h"
#include "playeroptions.h"

// The folders of a run: the project ("|R|", read-only), the documents
// ("|D|", by default a folder of the user's data named for the project)
// and the temporary folder ("|T|", by default one made for the run and
// removed after it), and where the screenshot goes. Each function prints
// its reason, or gives it, when a folder cannot be had: the run then ends
// with status 1 before anything started.

// Makes the command line's folders absolute, checks the project folder
// (options->project; none in player mode, whose projects come over the
// link) and makes the writable folders, then enters the documents folder.
bool prepareFolders(PlayerOptions* options, host_Directories* dirs);

// Removes the temporary folder that prepareFolders made (none: nothing);
// it runs at exit too.
void removeTempDir();

// The screenshot is written beside its name and then renamed over it: its
// folder must exist and be writable, and the name must not be a folder's.
// Checked before the run, which would otherwise be played for nothing;
// nothing is made here.
bool checkScreenshotPath(const std::string& path, std::string* error);
