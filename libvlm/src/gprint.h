#pragma once

// Diagnostic lines on standard error, filtered by one global log level
// (fixed at 1: verbose lines are never printed). Standard output is left to
// the scripts' print.

void gprint_verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
void gprint_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void gprint_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
