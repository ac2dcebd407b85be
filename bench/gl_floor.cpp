// The floor the sprites benchmark is measured against: N 32x32 quads of one
// texture (bench/sprites/ball.png) bouncing around a 320x480 screen, moved in
// C++ and drawn with raw OpenGL ES 1.1, each frame finished before the next
// (glFinish; a window also presents). Two ways of drawing: one
// glLoadMatrixf + glDrawElements per quad, and one batch (positions
// transformed on the CPU, one glDrawElements per 16,384 quads). Prints the
// median milliseconds per frame of each. With --split, the batch is also
// drawn in pieces of each of the given numbers of indices (the table the
// player's piece size is chosen from), the ways of drawing taking turns in
// rounds so that a busy machine weighs on all alike.
//
//   gl_floor [--windowed] [--frames F] [--warm W] [--split K,K,...] N...

#include <GLES/gl.h>
#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "glsurface.h"
#include "sdlwindowsurface.h"

namespace {

constexpr int kWidth = 320, kHeight = 480;
// The last of 16,384 quads uses vertices 65,532 to 65,535, the top of what a GLushort index can
// name.
constexpr int kQuadsPerDraw = 16384; // 4 vertices each within 16-bit indices

// Reads the PNG as RGBA through libpng's simplified API, premultiplies it and uploads it as one
// texture level; returns 0, with no GL name made, if either read fails. Only the width is passed
// back, so the quads drawn from it are square.
GLuint loadTexture(const char* path, int* size)
{
    png_image image;
    // The simplified API wants a zeroed image with its version set before the first read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return 0;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so it has to follow the RGBA assignment; here it gives
    // width times height times 4 bytes.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return 0;
    // Premultiplied, as the engine keeps its textures.
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<unsigned char>((pixels[i + c] * pixels[i + 3] + 127) / 255);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // With no mipmaps uploaded, the default minifying filter would leave the texture incomplete,
    // so both filters are set to nearest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    *size = static_cast<int>(image.width);
    return name;
}

// Positions and velocities in parallel arrays, one entry per quad. max_x and max_y are the largest
// top-left corner that keeps a quad on screen, e.g. 288 and 448 for a 32-pixel ball.
struct Scene
{
    std::vector<float> x, y, vx, vy;
    float max_x = 0, max_y = 0;

    Scene(int n, int size) : x(n), y(n), vx(n), vy(n), max_x(float(kWidth - size)), max_y(float(kHeight - size))
    {
        // Fixed seed, so every run starts each count from the same layout; velocities fall in [-2,
        // 2) pixels per frame.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < n; ++i) {
            x[i] = unit(random) * max_x;
            y[i] = unit(random) * max_y;
            vx[i] = unit(random) * 4 - 2;
            vy[i] = unit(random) * 4 - 2;
        }
    }

    // A move that would leave [0, max] reverses that axis's velocity and keeps the old coordinate
    // for this frame, so no quad ever leaves the screen.
    void step()
    {
        for (size_t i = 0; i < x.size(); ++i) {
            float nx = x[i] + vx[i], ny = y[i] + vy[i];
            if (nx < 0 || nx > max_x) {
                vx[i] = -vx[i];
                nx = x[i];
            }
            if (ny < 0 || ny > max_y) {
                vy[i] = -vy[i];
                ny = y[i];
            }
            x[i] = nx;
            y[i] = ny;
        }
    }
};

// Takes the upper of the two middle values on an even count, e.g. the third smallest of four.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bool windowed = false;
    int frames = 100, warm = 20;
    std::vector<int> counts;
    std::vector<int> splits;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--windowed"))
            windowed = true;
        else if (!std::strcmp(argv[i], "--split") && i + 1 < argc)
            for (char* p = argv[++i]; *p;) {
                // strtol advances p past the digits. Values are rounded down to whole triangles,
                // e.g. 100 becomes 99, and values below 3 are dropped, so a piece never splits a
                // triangle.
                const long k = std::strtol(p, &p, 10);
                if (k >= 3)
                    splits.push_back(static_cast<int>(k / 3 * 3));
                while (*p == ',')
                    ++p;
            }
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--warm") && i + 1 < argc)
            warm = std::max(0, std::atoi(argv[++i]));
        else
            counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty())
        counts = {1000, 5000, 20000};

    glsurface_keepFreedMemory(); // as the player does: this is its floor
    std::string error;
    std::unique_ptr<GLSurface> surface;
    if (windowed) {
        // A window surface needs SDL's video subsystem up first.
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "gl_floor: %s\n", SDL_GetError());
            return 1;
        }
        surface = SdlWindowSurface::create("gl_floor", kWidth, kHeight, &error);
    } else {
        surface = glsurface_createHeadless(kWidth, kHeight, &error);
    }
    if (!surface || !surface->setFramebuffer()) {
        std::fprintf(stderr, "gl_floor: no GL surface: %s\n", error.c_str());
        return 1;
    }

    int size = 0;
    const std::string texturePath = std::string(VELMORA_BENCH_DIR) + "/sprites/ball.png";
    const GLuint texture = loadTexture(texturePath.c_str(), &size);
    if (!texture) {
        std::fprintf(stderr, "gl_floor: cannot read %s\n", texturePath.c_str());
        return 1;
    }

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is kHeight and top is 0, so (0, 0) is the top-left pixel and y grows downwards.
    glOrthof(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    // One and one-minus-source-alpha is the blend for the premultiplied texels made in
    // loadTexture.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClearColor(1, 1, 1, 1);

    const float s = static_cast<float>(size);
    const float quad[8] = {0, 0, s, 0, s, s, 0, s};
    const float quadTex[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const GLushort quadIndices[6] = {0, 1, 2, 0, 2, 3};

    for (int n : counts) {
        Scene scene(n, size);
        // Eight floats per quad, the x and y of its four corners. The texture coordinates never
        // change, so they are filled once below.
        std::vector<float> vertices(static_cast<size_t>(n) * 8), texcoords(static_cast<size_t>(n) * 8);
        // Indices for one draw's quads at most; each draw reuses them because its vertex pointers
        // are moved to that draw's first quad.
        std::vector<GLushort> indices(static_cast<size_t>(std::min(n, kQuadsPerDraw)) * 6);
        // Quad q uses vertices 4q to 4q+3 as two triangles; q = 1 gives 4, 5, 6, 4, 6, 7.
        for (size_t q = 0; q < indices.size() / 6; ++q)
            for (int k = 0; k < 6; ++k)
                indices[q * 6 + k] = static_cast<GLushort>(q * 4 + quadIndices[k]);
        for (int q = 0; q < n; ++q)
            std::memcpy(&texcoords[static_cast<size_t>(q) * 8], quadTex, sizeof quadTex);

        // Way 0: per quad; 1: one batch; 2 on: the batch in pieces.
        const int ways = 2 + static_cast<int>(splits.size());
        // With pieces to compare, the ways take turns over four rounds, each timing a quarter of
        // the frames, e.g. 25 of 100.
        const int rounds = splits.empty() ? 1 : 4;
        std::vector<std::vector<double>> times(static_cast<size_t>(ways));
        for (int round = 0; round < rounds; ++round)
            for (int way = 0; way < ways; ++way) {
                const bool batched = way > 0;
                const int piece = way >= 2 ? splits[static_cast<size_t>(way - 2)] : 0;
                // Only the first round warms fully; later rounds run 2 untimed frames.
                const int warmFrames = round == 0 ? warm : 2;
                // Frames are timed end to end, so the CPU's moving and vertex building count along
                // with the drawing.
                auto previous = std::chrono::steady_clock::now();
                for (int f = 0; f < warmFrames + frames / rounds; ++f) {
                    scene.step();
                    glClear(GL_COLOR_BUFFER_BIT);
                    if (batched) {
                        glLoadIdentity();
                        for (int q = 0; q < n; ++q) {
                            float* v = &vertices[static_cast<size_t>(q) * 8];
                            for (int k = 0; k < 4; ++k) {
                                v[k * 2] = quad[k * 2] + scene.x[q];
                                v[k * 2 + 1] = quad[k * 2 + 1] + scene.y[q];
                            }
                        }
                        for (int first = 0; first < n; first += kQuadsPerDraw) {
                            // For 20,000 quads the first draw has 98,304 indices and the second
                            // the remaining 3,616 quads' 21,696.
                            const int count = std::min(kQuadsPerDraw, n - first) * 6;
                            glVertexPointer(2, GL_FLOAT, 0, &vertices[static_cast<size_t>(first) * 8]);
                            glTexCoordPointer(2, GL_FLOAT, 0, &texcoords[static_cast<size_t>(first) * 8]);
                            // A piece of 999 draws 333 triangles at a time, the last draw taking
                            // whatever is left.
                            const int step = piece > 0 ? piece : count;
                            for (int at = 0; at < count; at += step)
                                glDrawElements(GL_TRIANGLES, std::min(step, count - at), GL_UNSIGNED_SHORT,
                                               indices.data() + at);
                        }
                    } else {
                        glVertexPointer(2, GL_FLOAT, 0, quad);
                        glTexCoordPointer(2, GL_FLOAT, 0, quadTex);
                        // Column-major, so entries 12 and 13 are the x and y translation for each
                        // quad.
                        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                        for (int q = 0; q < n; ++q) {
                            matrix[12] = scene.x[q];
                            matrix[13] = scene.y[q];
                            glLoadMatrixf(matrix);
                            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, quadIndices);
                        }
                    }
                    surface->presentFramebuffer();
                    // Finishing after the present keeps a frame's rasterisation inside its own
                    // time.
                    glFinish();
                    const auto now = std::chrono::steady_clock::now();
                    // Warm frames are run but not recorded; previous still moves on, so the first
                    // timed frame starts where the last warm one ended.
                    if (f >= warmFrames)
                        times[static_cast<size_t>(way)].push_back(
                            std::chrono::duration<double, std::milli>(now - previous).count());
                    previous = now;
                }
            }
        for (int way = 0; way < ways; ++way) {
            if (way < 2)
                std::printf("gl_floor %d %s: %.3f ms per frame\n", n, way ? "one batch" : "per quad",
                            median(times[static_cast<size_t>(way)]));
            else
                std::printf("gl_floor %d split %d: %.3f ms per frame\n", n, splits[static_cast<size_t>(way - 2)],
                            median(times[static_cast<size_t>(way)]));
        }
        std::fflush(stdout);
    }
    glDeleteTextures(1, &texture);
    // The surface goes before SDL_Quit, which it may still need while being destroyed.
    surface.reset();
    if (windowed)
        SDL_Quit();
    return 0;
}
