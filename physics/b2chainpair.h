#pragma once

#include <box2d/box2d.h>

// Chains collide on both sides for scripts, while Box2D's chains are
// one-sided (their edges collide only on the right of their direction). A
// script's chain fixture is therefore two native fixtures on its body: the
// primary, made from the script's vertices, and its mirror, made from the
// same vertices in reverse order, whose edges face the other way. Free ends
// of an open chain get ghost vertices that leave the end caps open to
// collision all round (see chainpair_createChain).
//
// The pairing lives in the fixtures' user data (the module's object map
// stands in for user data): a primary holds its mirror, a mirror holds its
// primary with the low bit set. Both are in the object map under the same
// Lua table; the table's native pointer is the primary.

// Makes the shape an open chain whose ends collide like free edge ends.
// The shape must be empty; count >= 2, consecutive vertices apart.
void chainpair_createChain(b2ChainShape* shape, const b2Vec2* vertices, int count);

// Creates the mirror of a chain fixture just created from def (def.shape the
// same chain) and pairs the two. Returns the mirror.
b2Fixture* chainpair_createMirror(b2Body* body, b2Fixture* primary, const b2FixtureDef& def);

// The mirror of a primary, or null (not a chain, or itself a mirror).
b2Fixture* chainpair_mirror(b2Fixture* fixture);
// The fixture scripts see for a native fixture: its primary when it is a
// mirror, itself otherwise.
b2Fixture* chainpair_primary(b2Fixture* fixture);
bool chainpair_isMirror(b2Fixture* fixture);
// A child index of a native fixture as the script's chain counts it (the
// mirror's edges run the other way).
int chainpair_scriptChildIndex(b2Fixture* fixture, int childIndex);

// Before a step: moves each contact between a chain edge and a shape on its
// colliding side to the head of the world's contact list, ahead of the
// contact of the same shape with the twin edge, which can never touch.
//
// Both twins share one segment, so the engine's continuous collision finds
// the same time of impact for both, and takes the first it meets in the
// list. When that is the twin facing away, the engine finds no contact
// points there, disables it and searches the whole list again: one more
// walk over every contact of the world for each impact on a chain (a third
// of the step's time in a pile of bodies against walls). Order is all this
// changes; the engine still collides both twins as before. Contacts made
// during a step are ordered at the next.
void chainpair_faceContactsFirst(b2World* world);
