#pragma once

#include <cstdint>

#include "gevent.h"

// Location and heading. Updates are started and stopped by counts, so each
// client's start is matched by its own stop; fixes, headings and failures
// reach the listeners through the event queue at its next tick.

enum
{
    GLOCATION_LOCATION_UPDATE_EVENT = 20,
    GLOCATION_HEADING_UPDATE_EVENT = 21,
    GLOCATION_ERROR_EVENT = 22,
};

struct glocation_LocationUpdateEvent
{
    double latitude;  // degrees
    double longitude; // degrees
    double altitude;  // metres
    double time;      // seconds since 1970-01-01
    int32_t lastKnown; // always 0 here
    int32_t mock;      // always 0 here
};
static_assert(sizeof(glocation_LocationUpdateEvent) == 40);

struct glocation_HeadingUpdateEvent
{
    double magneticHeading; // degrees
    double trueHeading;     // degrees
};

// Carries nothing.
struct glocation_ErrorEvent
{
    char unused;
};

void glocation_init();
void glocation_cleanup();

// Services on and not denied; a status not yet determined counts as
// available.
int glocation_isAvailable();
int glocation_isHeadingAvailable();

// Metres; picks the service's accuracy class (below 10 m best, below 100 m
// ten metres, below 1 km a hundred metres, below 3 km a kilometre, else
// three kilometres).
void glocation_setAccuracy(double accuracy);
double glocation_getAccuracy();
// The minimum movement in metres between two fixes.
void glocation_setThreshold(double threshold);
double glocation_getThreshold();

void glocation_startUpdatingLocation();
// A stop without a matching start does nothing.
void glocation_stopUpdatingLocation();
void glocation_startUpdatingHeading();
void glocation_stopUpdatingHeading();

g_id glocation_addCallback(gevent_Callback callback, void* udata);
void glocation_removeCallback(gevent_Callback callback, void* udata);
