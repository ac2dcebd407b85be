#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "glsurface.h"
#include "graphicsbase.h"
#include "sprite.h"

// A drawn sprite of the tests' own: one rectangle batch, untextured.
class RectSprite : public Sprite
{
public:
    RectSprite(Application* application, float x0, float y0, float x1, float y1,
               float r = 1, float g = 1, float b = 1, float a = 1)
        : Sprite(application)
    {
        graphics.vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        graphics.indices = {0, 1, 2, 0, 2, 3};
        graphics.setColor(r, g, b, a);
    }

    void ownBounds(float* minx, float* miny, float* maxx, float* maxy) const override
    {
        graphics.bounds(minx, miny, maxx, maxy);
    }

    void drawSelf(const Matrix&, float, float, float, float) override
    {
        ++drawCount;
        graphics.draw();
    }

    GraphicsBase graphics;
    int drawCount = 0;
};

// A stand-in stage: answers isStage and records the dirty mark.
class TestStage : public Sprite
{
public:
    using Sprite::Sprite;
    bool isStage() const override { return true; }
    void markInputListenersDirty() override { ++dirtyMarks; }
    int dirtyMarks = 0;
};

// The one headless GL surface of the sprite tests, made current for each
// test (other tests in this binary may make their own contexts current).
GLSurface* spriteTestSurface();

// Resets the GL state and the projection for a w x h surface with y down,
// as the stage's renderer does, and clears to opaque black.
void spriteTestBeginFrame(int w, int h);

// Draws the sprite on a cleared 64 x 64 frame of the surface and reads it
// back into image; every colour push must have had its pop.
void spriteTestRender(GLSurface* surface, Sprite* sprite, GLImage* image);

// The pixel as "r,g,b", each channel within 2 of the wanted value.
::testing::AssertionResult spriteTestPixelIs(const GLImage& image, int x, int y, int r, int g, int b);
