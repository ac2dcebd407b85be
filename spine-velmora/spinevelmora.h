#pragma once

struct spAtlasPage;

// The three functions the skeletal runtime leaves to its host.

// The page's renderer object becomes texture (a TextureBase, not
// referenced); the page takes its padded and image sizes. texture must not
// be null; application is not used.
void _spAtlasPage_createTexture(spAtlasPage* page, void* texture, void* application);
// The texture belongs to the clip: nothing to do.
void _spAtlasPage_disposeTexture(spAtlasPage* page);
// The whole file (a path already transformed to a native one), in a buffer
// from the runtime's allocator, without a terminating zero; null when it
// cannot be opened or read, or is longer than the runtime's file cap.
char* _spUtil_readFile(const char* path, int* length);

// Hands the three to the runtime; idempotent.
void spinevelmora_install();
