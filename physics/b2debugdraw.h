#pragma once

#include <box2d/box2d.h>

#include "sprite.h"

class LuaApplication;
class b2WorldED;

// A sprite that draws the geometry of its world (shapes, joints, boxes,
// centres of mass, as its flags select) in pixels, through the shared
// drawing layer, tinted by the sprite's colour and alpha.
//
// Drawing is recorded on the main thread, as the frame's walk after its
// logic, so it never overlaps a step; the world detaches its draw when it
// is freed, so a draw never follows a stale world.
class b2DebugDraw : public Sprite, public b2Draw
{
public:
    b2DebugDraw(Application* application, LuaApplication* host);

    // Kept consistent with the world's side by b2WorldED::SetDebugDraw.
    b2WorldED* world() const { return world_; }
    void setWorld(b2WorldED* world) { world_ = world; }

    void drawSelf(const Matrix& worldMatrix, float sx, float sy, float ex, float ey) override;

    void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
    void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
    void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis, const b2Color& color) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
    void DrawTransform(const b2Transform& xf) override;
    // A square of size pixels, whatever the physics scale.
    void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

private:
    b2WorldED* world_ = nullptr;
    LuaApplication* host_;
    float scale_ = 1; // of the draw in progress
};
