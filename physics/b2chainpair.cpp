#include "b2chainpair.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr uintptr_t kMirrorBit = 1;

// Right-hand normal of the edge a -> b: the side a one-sided edge collides on.
b2Vec2 frontNormal(const b2Vec2& a, const b2Vec2& b)
{
    b2Vec2 n(b.y - a.y, a.x - b.x);
    n.Normalize();
    return n;
}

} // namespace

void chainpair_createChain(b2ChainShape* shape, const b2Vec2* vertices, int count)
{
    // A ghost vertex one metre behind each free end, across the end edge,
    // makes the engine treat the end as a convex corner whose admitted
    // normals run from the edge's front round to the edge's direction: the
    // end cap collides on the front half, and the mirror covers the back.
    const b2Vec2 prev = vertices[0] - frontNormal(vertices[0], vertices[1]);
    const b2Vec2 next = vertices[count - 1] - frontNormal(vertices[count - 2], vertices[count - 1]);
    shape->CreateChain(vertices, count, prev, next);
}

b2Fixture* chainpair_createMirror(b2Body* body, b2Fixture* primary, const b2FixtureDef& def)
{
    const auto* chain = static_cast<const b2ChainShape*>(def.shape);
    const int n = chain->m_count;
    std::vector<b2Vec2> reversed(chain->m_vertices, chain->m_vertices + n);
    std::reverse(reversed.begin(), reversed.end());

    b2ChainShape mirrorShape;
    // A loop is stored closed (the first vertex repeated at the end); its
    // reverse, reopened, is a loop of the same vertices the other way round.
    const bool loop = n >= 4 && chain->m_vertices[0] == chain->m_vertices[n - 1] &&
                      chain->m_prevVertex == chain->m_vertices[n - 2] && chain->m_nextVertex == chain->m_vertices[1];
    if (loop)
        mirrorShape.CreateLoop(reversed.data(), n - 1);
    else
        chainpair_createChain(&mirrorShape, reversed.data(), n);

    b2FixtureDef mirrorDef = def;
    mirrorDef.shape = &mirrorShape;
    b2Fixture* mirror = body->CreateFixture(&mirrorDef);
    primary->GetUserData().pointer = reinterpret_cast<uintptr_t>(mirror);
    mirror->GetUserData().pointer = reinterpret_cast<uintptr_t>(primary) | kMirrorBit;
    return mirror;
}

bool chainpair_isMirror(b2Fixture* fixture)
{
    return (fixture->GetUserData().pointer & kMirrorBit) != 0;
}

b2Fixture* chainpair_mirror(b2Fixture* fixture)
{
    const uintptr_t link = fixture->GetUserData().pointer;
    return (link & kMirrorBit) ? nullptr : reinterpret_cast<b2Fixture*>(link);
}

b2Fixture* chainpair_primary(b2Fixture* fixture)
{
    const uintptr_t link = fixture->GetUserData().pointer;
    return (link & kMirrorBit) ? reinterpret_cast<b2Fixture*>(link & ~kMirrorBit) : fixture;
}

int chainpair_scriptChildIndex(b2Fixture* fixture, int childIndex)
{
    if (!chainpair_isMirror(fixture))
        return childIndex;
    return fixture->GetShape()->GetChildCount() - 1 - childIndex;
}
