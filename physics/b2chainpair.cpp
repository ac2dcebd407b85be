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

// The contact list's links: the engine keeps them protected, and relinks
// only as it adds and destroys contacts.
struct ContactLinks : b2Contact
{
    static constexpr b2Contact* b2Contact::*prev = &ContactLinks::m_prev;
    static constexpr b2Contact* b2Contact::*next = &ContactLinks::m_next;
};

void moveToHead(b2Contact*& head, b2Contact* contact)
{
    if (contact == head)
        return;
    b2Contact* prev = contact->*ContactLinks::prev;
    b2Contact* next = contact->*ContactLinks::next;
    prev->*ContactLinks::next = next; // not the head, so it has one
    if (next)
        next->*ContactLinks::prev = prev;
    contact->*ContactLinks::prev = nullptr;
    contact->*ContactLinks::next = head;
    head->*ContactLinks::prev = contact;
    head = contact;
}

// The centre of a fixture's shape in the frame of the given transform.
b2Vec2 shapeCentre(const b2Fixture* fixture, int childIndex, const b2Transform& frame)
{
    const b2Shape* shape = fixture->GetShape();
    b2Vec2 local(0, 0);
    switch (shape->GetType()) {
    case b2Shape::e_circle:
        local = static_cast<const b2CircleShape*>(shape)->m_p;
        break;
    case b2Shape::e_polygon:
        local = static_cast<const b2PolygonShape*>(shape)->m_centroid;
        break;
    case b2Shape::e_edge: {
        const auto* edge = static_cast<const b2EdgeShape*>(shape);
        local = 0.5f * (edge->m_vertex1 + edge->m_vertex2);
        break;
    }
    case b2Shape::e_chain: {
        const auto* chain = static_cast<const b2ChainShape*>(shape);
        local = 0.5f * (chain->m_vertices[childIndex] + chain->m_vertices[childIndex + 1]);
        break;
    }
    default:
        break;
    }
    return b2MulT(frame, b2Mul(fixture->GetBody()->GetTransform(), local));
}

} // namespace

void chainpair_faceContactsFirst(b2World* world)
{
    b2Contact*& head = const_cast<b2ContactManager&>(world->GetContactManager()).m_contactList;
    for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        bool chains = false;
        for (b2Fixture* f = body->GetFixtureList(); f != nullptr && !chains; f = f->GetNext())
            chains = f->GetUserData().pointer != 0;
        if (!chains)
            continue;
        const b2Transform& frame = body->GetTransform();
        for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next) {
            b2Contact* contact = edge->contact;
            const bool onA = contact->GetFixtureA()->GetBody() == body;
            b2Fixture* fixture = onA ? contact->GetFixtureA() : contact->GetFixtureB();
            if (fixture->GetType() != b2Shape::e_chain || fixture->GetUserData().pointer == 0)
                continue;
            const int child = onA ? contact->GetChildIndexA() : contact->GetChildIndexB();
            const auto* chain = static_cast<const b2ChainShape*>(fixture->GetShape());
            const b2Vec2& v1 = chain->m_vertices[child];
            const b2Vec2& v2 = chain->m_vertices[child + 1];
            const b2Vec2 centre = onA ? shapeCentre(contact->GetFixtureB(), contact->GetChildIndexB(), frame)
                                      : shapeCentre(contact->GetFixtureA(), contact->GetChildIndexA(), frame);
            // The side a one-sided edge collides on: right of v1 -> v2.
            if (b2Cross(v2 - v1, centre - v1) <= 0)
                moveToHead(head, contact);
        }
    }
}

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
