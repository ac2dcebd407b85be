/*
 * Draws a Box2D world's debug shapes as a sprite. drawSelf loads the sprite's matrix scaled from
 * metres to pixels, enables the vertex array and lets the world call back the Draw methods. Each
 * Draw method submits one or more GL primitives through primitive. Colours go through the colour
 * stack, so each primitive's tint is undone before the next.
 */
#include "b2debugdraw.h"

#include <GLES/gl.h>

#include <algorithm>
#include <cmath>

#include "b2worlded.h"
#include "colorstack.h"
#include "luaapplication.h"
#include "ogl.h"

namespace {

// Each circle is 16 points, 22.5 degrees apart.
constexpr int kCircleSegments = 16;

// One primitive in the draw's colour times (r, g, b, alpha); vertices are
// two floats each (b2Vec2's layout).
void primitive(GLenum mode, const b2Vec2* vertices, int count, const b2Color& color, float alpha)
{
    // Pushed and popped around the draw so the tint does not carry into later primitives or the
    // sprite's other drawing.
    colorStackPush();
    colorStackMultiply(color.r, color.g, color.b, alpha);
    oglVertexPointer(2, GL_FLOAT, sizeof(b2Vec2), vertices);
    oglDrawArrays(mode, 0, count);
    colorStackPop();
}

void circlePoints(const b2Vec2& center, float radius, b2Vec2* points)
{
    const float step = 2 * b2_pi / kCircleSegments;
    for (int i = 0; i < kCircleSegments; ++i) {
        const float a = i * step;
        points[i] = center + radius * b2Vec2(std::cos(a), std::sin(a));
    }
}

} // namespace

b2DebugDraw::b2DebugDraw(Application* application, LuaApplication* host) : Sprite(application), host_(host)
{
    // Only shapes are drawn until other flags are set.
    SetFlags(e_shapeBit);
}

void b2DebugDraw::drawSelf(const Matrix& worldMatrix, float, float, float, float)
{
    // Draws nothing until a world is attached.
    if (!world_)
        return;
    // Without a host, the scale falls back to 30 pixels per metre.
    scale_ = host_ ? host_->getPhysicsScale() : 30.0f;
    oglDisable(GL_TEXTURE_2D);
    // World units to pixels: the sprite's matrix scaled as glScalef scales a
    // matrix (the first two columns times the factor).
    float scaled[16];
    std::copy(worldMatrix.data(), worldMatrix.data() + 16, scaled);
    // The matrix is column-major, so the first eight floats are the x and y columns. At scale 30,
    // a 1 m edge covers 30 pixels.
    for (int i = 0; i < 8; ++i)
        scaled[i] *= scale_;
    oglLoadMatrix(scaled);
    oglEnableClientState(GL_VERTEX_ARRAY);
    // Box2D calls the Draw methods below with coordinates in metres.
    world_->DebugDraw();
    oglDisableClientState(GL_VERTEX_ARRAY);
    // Restores the unscaled matrix for whatever draws next.
    oglLoadMatrix(worldMatrix.data());
}

void b2DebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    primitive(GL_LINE_LOOP, vertices, vertexCount, color, 1);
}

void b2DebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    // A half-alpha fill is drawn first, then the full-alpha outline over it.
    primitive(GL_TRIANGLE_FAN, vertices, vertexCount, color, 0.5f);
    primitive(GL_LINE_LOOP, vertices, vertexCount, color, 1);
}

void b2DebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    b2Vec2 points[kCircleSegments];
    circlePoints(center, radius, points);
    primitive(GL_TRIANGLE_FAN, points, kCircleSegments, color, 1);
}

void b2DebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color)
{
    b2Vec2 points[kCircleSegments];
    circlePoints(center, radius, points);
    primitive(GL_TRIANGLE_FAN, points, kCircleSegments, color, 0.5f);
    primitive(GL_LINE_LOOP, points, kCircleSegments, color, 1);
    DrawSegment(center, center + radius * axis, color);
}

void b2DebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    const b2Vec2 points[2] = {p1, p2};
    primitive(GL_LINES, points, 2, color, 1);
}

void b2DebugDraw::DrawTransform(const b2Transform& xf)
{
    // At scale 30 each axis is 12 pixels long, with x in red and y in green.
    constexpr float kAxisLength = 0.4f; // metres
    DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetXAxis(), b2Color(1, 0, 0));
    DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetYAxis(), b2Color(0, 1, 0));
}

void b2DebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
{
    // size is in pixels, and dividing by the scale gives metres. Size 4 at scale 30 gives a half
    // side of about 0.067 m, which draws a 4-pixel square.
    const float h = size / 2 / scale_;
    const b2Vec2 points[4] = {{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}};
    primitive(GL_TRIANGLE_FAN, points, 4, color, 1);
}
