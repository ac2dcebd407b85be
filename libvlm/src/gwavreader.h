#pragma once

#include <cstddef>

// The reader of RIFF/WAVE files (8- and 16-bit PCM, mono or stereo) over
// the engine's streams, so scrambled resource files read as plain ones.
void* wavReaderOpen(const char* fileName, int* numChannels, int* sampleRate, int* bitsPerSample,
                    unsigned int* numSamples, int* error);
void wavReaderClose(void* handle);
size_t wavReaderRead(void* handle, size_t size, void* data);
long wavReaderSeek(void* handle, long offset, int whence);
long wavReaderTell(void* handle);
