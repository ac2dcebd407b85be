#pragma once

#include <string>
#include <vector>

#include "gevent.h"

// Application life-cycle events and small device services.

enum
{
    GAPPLICATION_OPEN_URL_EVENT = 2,
    GAPPLICATION_START_EVENT = 3,
    GAPPLICATION_EXIT_EVENT = 4,
    GAPPLICATION_PAUSE_EVENT = 5, // suspend
    GAPPLICATION_RESUME_EVENT = 6,
    GAPPLICATION_BACKGROUND_EVENT = 7,
    GAPPLICATION_FOREGROUND_EVENT = 8,
    GAPPLICATION_MEMORY_LOW_EVENT = 9,
    GAPPLICATION_ORIENTATION_CHANGE_EVENT = 10, // an int Orientation; handled by the script host, queued by nothing here
};

// Made with gevent_createEventStruct1: the text lies right behind the record.
struct gdevice_OpenUrlEvent
{
    const char* url;
};

void gdevice_init();
void gdevice_cleanup();

g_id gdevice_addCallback(gevent_Callback callback, void* udata);
void gdevice_removeCallback(gevent_Callback callback, void* udata);
// Queued by the host's life-cycle handlers; free: the queue frees the record.
void gdevice_enqueueEvent(int type, void* event, int free);

// The host's content scale (pixels per point), read by the screen density.
void gdevice_setContentScale(float scale);
int gdevice_getScreenDensity();

// Headless runs and tests: opened URLs are only recorded, never handed to
// the desktop.
void gdevice_setRecordOpenedUrls(bool record);
std::vector<std::string> gdevice_getOpenedUrls();
void gdevice_clearOpenedUrls();

// "iOS", system version, device model, idiom name, machine name.
std::vector<std::string> getDeviceInfo();
void setKeepAwake(bool awake);
std::string getLocale();
std::string getLanguage();
void vibrate();
// Only http, https and mailto URLs are opened, with xdg-open and no shell.
void openUrl(const char* url);
bool canOpenUrl(const char* url);
