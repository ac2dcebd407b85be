#include "b2jointsprings.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this the solver's products of stiffness, damping and the time
// step leave float range.
constexpr double kMaxCoefficient = 1e18;

struct MassOf
{
    double invMass = 0, invI = 0;
};

MassOf massOf(const b2Body* body)
{
    MassOf m;
    if (body->GetType() != b2_dynamicBody)
        return m;
    const double mass = body->GetMass();
    if (mass > 0)
        m.invMass = 1 / mass;
    if (!body->IsFixedRotation()) {
        // The engine keeps the inertia about the centre of mass; it gives
        // out the one about the origin.
        const b2Vec2 c = body->GetLocalCenter();
        const double origin = body->GetInertia();
        const double centred = origin - mass * (double(c.x) * c.x + double(c.y) * c.y);
        if (centred > 1e-6 * origin)
            m.invI = 1 / centred;
    }
    return m;
}

double cross(const b2Vec2& a, const b2Vec2& b)
{
    return double(a.x) * b.y - double(a.y) * b.x;
}

// Anchor arm of a body: from its centre of mass to the local anchor, in
// world axes.
b2Vec2 arm(const b2Body* body, const b2Vec2& localAnchor)
{
    return b2Mul(body->GetTransform().q, localAnchor - body->GetLocalCenter());
}

float clampCoefficient(double value)
{
    return static_cast<float>(std::clamp(value, -kMaxCoefficient, kMaxCoefficient));
}

// Stiffness and damping of a spring of the given frequency and damping
// ratio on the given effective mass.
void spring(double mass, float frequencyHz, float dampingRatio, float* stiffness, float* damping)
{
    const double omega = 2 * b2_pi * double(frequencyHz);
    *stiffness = clampCoefficient(mass * omega * omega);
    *damping = clampCoefficient(2 * mass * dampingRatio * omega);
}

void applyWeld(b2WeldJoint* joint, float frequencyHz, float dampingRatio)
{
    float stiffness = 0, damping = 0;
    if (frequencyHz > 0) {
        const double invI = massOf(joint->GetBodyA()).invI + massOf(joint->GetBodyB()).invI;
        spring(invI > 0 ? 1 / invI : 0, frequencyHz, dampingRatio, &stiffness, &damping);
    }
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
}

void applyWheel(b2WheelJoint* joint, float frequencyHz, float dampingRatio)
{
    float stiffness = 0, damping = 0;
    if (frequencyHz > 0) {
        const b2Body* a = joint->GetBodyA();
        const b2Body* b = joint->GetBodyB();
        const b2Vec2 rA = arm(a, joint->GetLocalAnchorA());
        const b2Vec2 rB = arm(b, joint->GetLocalAnchorB());
        const b2Vec2 d = b->GetWorldCenter() + rB - a->GetWorldCenter() - rA;
        const b2Vec2 axis = b2Mul(a->GetTransform().q, joint->GetLocalAxisA());
        const MassOf ma = massOf(a), mb = massOf(b);
        const double sA = cross(d + rA, axis), sB = cross(rB, axis);
        const double invMass = ma.invMass + mb.invMass + ma.invI * sA * sA + mb.invI * sB * sB;
        if (invMass > 0)
            spring(1 / invMass, frequencyHz, dampingRatio, &stiffness, &damping);
    }
    joint->SetStiffness(stiffness);
    joint->SetDamping(damping);
}

} // namespace

void jointsprings_apply(b2Joint* joint, float frequencyHz, float dampingRatio)
{
    switch (joint->GetType()) {
    case e_mouseJoint: {
        auto* mouse = static_cast<b2MouseJoint*>(joint);
        float stiffness, damping;
        spring(mouse->GetBodyB()->GetMass(), frequencyHz, dampingRatio, &stiffness, &damping);
        mouse->SetStiffness(stiffness);
        mouse->SetDamping(damping);
        break;
    }
    case e_weldJoint:
        applyWeld(static_cast<b2WeldJoint*>(joint), frequencyHz, dampingRatio);
        break;
    case e_wheelJoint:
        applyWheel(static_cast<b2WheelJoint*>(joint), frequencyHz, dampingRatio);
        break;
    default:
        break;
    }
}
