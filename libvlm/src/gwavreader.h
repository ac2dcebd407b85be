#pragma once

#include <cstddef>
#include <string>

// The reader of RIFF/WAVE files (8- and 16-bit PCM, mono or stereo) over
// the engine's streams, so scrambled resource files read as plain ones.
void* wavReaderOpen(const char* fileName, int* numChannels, int* sampleRate, int* bitsPerSample,
                    unsigned int* numSamples, int* error);
void wavReaderClose(void* handle);
size_t wavReaderRead(void* handle, size_t size, void* data);
long wavReaderSeek(void* handle, long offset, int whence);
long wavReaderTell(void* handle);

// What a WAV file the reader refuses as unsupported holds ("MS-ADPCM",
// "24-bit PCM", ...), for its error message; empty for any other file.
std::string wavReaderUnsupportedFormat(const char* fileName);
