#include "b2joints23.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Beyond this the solver's products of stiffness, damping and the time
// step leave float range.
constexpr float kMaxCoefficient = 1e18f;

// The engine's distance joint with the fields reused as 2.3's joints need
// them. Its own initialisation runs first, with no impulse to warm start,
// for what only the engine may read (the bodies' island indices, masses
// and centres); the rest is computed again here.
class Joint23 : public b2DistanceJoint
{
protected:
    explicit Joint23(const b2DistanceJoint& made) : b2DistanceJoint(made)
    {
        m_impulse = 0;
        m_lowerImpulse = 0;
        m_upperImpulse = 0;
    }

    // The engine's initialisation, given no impulse to warm start (so it
    // leaves the velocities as they are); then the anchor arms, the unit
    // vector from anchor A to anchor B (zero when they are closer than the
    // slop) and m_currentLength.
    void initGeometry(const b2SolverData& data)
    {
        const float impulse = m_impulse;
        m_impulse = 0;
        m_lowerImpulse = 0;
        m_upperImpulse = 0;
        b2DistanceJoint::InitVelocityConstraints(data);
        m_impulse = impulse;
        m_lowerImpulse = 0;
        m_upperImpulse = 0;

        const b2Rot qA(data.positions[m_indexA].a), qB(data.positions[m_indexB].a);
        m_rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
        m_rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
        m_u = data.positions[m_indexB].c + m_rB - data.positions[m_indexA].c - m_rA;
        m_currentLength = m_u.Length();
        if (m_currentLength > b2_linearSlop)
            m_u *= 1.0f / m_currentLength;
        else
            m_u.Set(0.0f, 0.0f);
    }

    // Sets m_mass, the effective mass along u; returns its inverse.
    float setMass()
    {
        const float crA = b2Cross(m_rA, m_u);
        const float crB = b2Cross(m_rB, m_u);
        const float invMass = m_invMassA + m_invIA * crA * crA + m_invMassB + m_invIB * crB * crB;
        m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
        return invMass;
    }

    void apply(const b2SolverData& data, const b2Vec2& P)
    {
        data.velocities[m_indexA].v -= m_invMassA * P;
        data.velocities[m_indexA].w -= m_invIA * b2Cross(m_rA, P);
        data.velocities[m_indexB].v += m_invMassB * P;
        data.velocities[m_indexB].w += m_invIB * b2Cross(m_rB, P);
    }

    void warmStart(const b2SolverData& data)
    {
        if (data.step.warmStarting) {
            m_impulse *= data.step.dtRatio;
            apply(data, m_impulse * m_u);
        } else {
            m_impulse = 0.0f;
        }
    }

    // The speed at which the anchors part.
    float separatingSpeed(const b2SolverData& data) const
    {
        const b2Velocity& a = data.velocities[m_indexA];
        const b2Velocity& b = data.velocities[m_indexB];
        const b2Vec2 vpA = a.v + b2Cross(a.w, m_rA);
        const b2Vec2 vpB = b.v + b2Cross(b.w, m_rB);
        return b2Dot(m_u, vpB - vpA);
    }

    // Moves the anchors apart by the impulse along u, from where they are
    // in the position solver.
    void correct(const b2SolverData& data, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& P)
    {
        data.positions[m_indexA].c -= m_invMassA * P;
        data.positions[m_indexA].a -= m_invIA * b2Cross(rA, P);
        data.positions[m_indexB].c += m_invMassB * P;
        data.positions[m_indexB].a += m_invIB * b2Cross(rB, P);
    }

    // The anchor arms and the vector between the anchors where the position
    // solver has the bodies now.
    b2Vec2 anchorsNow(const b2SolverData& data, b2Vec2* rA, b2Vec2* rB) const
    {
        const b2Rot qA(data.positions[m_indexA].a), qB(data.positions[m_indexB].a);
        *rA = b2Mul(qA, m_localAnchorA - m_localCenterA);
        *rB = b2Mul(qB, m_localAnchorB - m_localCenterB);
        return data.positions[m_indexB].c + *rB - data.positions[m_indexA].c - *rA;
    }
};

// m_length: the rest length; m_stiffness: the frequency (Hz); m_damping:
// the damping ratio; m_mass: the effective mass; m_softMass: the spring's.
// The limits stay equal, so that the engine draws it as a rod or spring.
class DistanceJoint23 final : public Joint23
{
public:
    explicit DistanceJoint23(const b2DistanceJoint& made) : Joint23(made) {}

    void setLength(float length)
    {
        m_length = length;
        m_minLength = length;
        m_maxLength = length;
    }
    float frequency() const { return m_stiffness; }
    void setFrequency(float hz) { m_stiffness = hz; }
    float dampingRatio() const { return m_damping; }
    void setDampingRatio(float ratio) { m_damping = ratio; }

private:
    void InitVelocityConstraints(const b2SolverData& data) override
    {
        initGeometry(data);
        const float invMass = setMass();
        if (m_stiffness > 0.0f) {
            const float C = m_currentLength - m_length;
            const float omega = 2.0f * b2_pi * m_stiffness;
            const float d = std::clamp(2.0f * m_mass * m_damping * omega, -kMaxCoefficient, kMaxCoefficient);
            const float k = std::clamp(m_mass * omega * omega, -kMaxCoefficient, kMaxCoefficient);
            const float h = data.step.dt;
            m_gamma = h * (d + h * k);
            m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
            m_bias = C * h * k * m_gamma;
            const float softInvMass = invMass + m_gamma;
            m_softMass = softInvMass != 0.0f ? 1.0f / softInvMass : 0.0f;
        } else {
            m_gamma = 0.0f;
            m_bias = 0.0f;
            m_softMass = m_mass;
        }
        warmStart(data);
    }

    void SolveVelocityConstraints(const b2SolverData& data) override
    {
        const float impulse = -m_softMass * (separatingSpeed(data) + m_bias + m_gamma * m_impulse);
        m_impulse += impulse;
        apply(data, impulse * m_u);
    }

    bool SolvePositionConstraints(const b2SolverData& data) override
    {
        if (m_stiffness > 0.0f)
            return true; // a spring has no position correction
        b2Vec2 rA, rB;
        b2Vec2 u = anchorsNow(data, &rA, &rB);
        const float length = u.Normalize();
        const float C = b2Clamp(length - m_length, -b2_maxLinearCorrection, b2_maxLinearCorrection);
        correct(data, rA, rB, -m_mass * C * u);
        return b2Abs(C) < b2_linearSlop;
    }
};

// m_maxLength: the maximum length (m_length too, where the engine draws its
// rest mark); m_currentLength: the length at the step's start; m_mass: the
// effective mass, 0 while the anchors are closer than the slop.
class RopeJoint23 final : public Joint23
{
public:
    explicit RopeJoint23(const b2DistanceJoint& made) : Joint23(made)
    {
        m_stiffness = 0;
        m_damping = 0;
        m_minLength = 0;
    }

    void setMaxLength(float length)
    {
        m_length = length;
        m_maxLength = length;
    }

private:
    void InitVelocityConstraints(const b2SolverData& data) override
    {
        initGeometry(data);
        if (m_currentLength <= b2_linearSlop) {
            m_mass = 0.0f;
            m_impulse = 0.0f;
            return;
        }
        setMass();
        warmStart(data);
    }

    // Pulls only, and only as much as keeps the rope from growing past its
    // length by the step's end.
    void SolveVelocityConstraints(const b2SolverData& data) override
    {
        const float C = m_currentLength - m_maxLength;
        float Cdot = separatingSpeed(data);
        if (C < 0.0f)
            Cdot += data.step.inv_dt * C;
        const float impulse = -m_mass * Cdot;
        const float oldImpulse = m_impulse;
        m_impulse = b2Min(0.0f, m_impulse + impulse);
        apply(data, (m_impulse - oldImpulse) * m_u);
    }

    bool SolvePositionConstraints(const b2SolverData& data) override
    {
        b2Vec2 rA, rB;
        b2Vec2 u = anchorsNow(data, &rA, &rB);
        const float length = u.Normalize();
        const float C = b2Clamp(length - m_maxLength, 0.0f, b2_maxLinearCorrection);
        correct(data, rA, rB, -m_mass * C * u);
        return length - m_maxLength < b2_linearSlop;
    }
};

static_assert(sizeof(DistanceJoint23) == sizeof(b2DistanceJoint) && sizeof(RopeJoint23) == sizeof(b2DistanceJoint),
              "the engine frees the joint's storage at its distance joint's size");

// The world's new joint rebuilt as T in its storage: a copy of every field
// and link first, then T made from it over the original.
template <class T>
T* rebuild(b2DistanceJoint* joint)
{
    const b2DistanceJoint made(*joint);
    return new (joint) T(made);
}

DistanceJoint23* distance(b2DistanceJoint* joint)
{
    return static_cast<DistanceJoint23*>(joint);
}

const DistanceJoint23* distance(const b2DistanceJoint* joint)
{
    return static_cast<const DistanceJoint23*>(joint);
}

} // namespace

b2Joint* joints23_makeDistance(b2DistanceJoint* joint, float length, float frequencyHz, float dampingRatio)
{
    DistanceJoint23* made = rebuild<DistanceJoint23>(joint);
    made->setLength(length);
    made->setFrequency(frequencyHz);
    made->setDampingRatio(dampingRatio);
    return made;
}

b2Joint* joints23_makeRope(b2DistanceJoint* joint, float maxLength)
{
    RopeJoint23* made = rebuild<RopeJoint23>(joint);
    made->setMaxLength(maxLength);
    return made;
}

void joints23_setLength(b2DistanceJoint* joint, float length)
{
    distance(joint)->setLength(length);
}

float joints23_frequency(const b2DistanceJoint* joint)
{
    return distance(joint)->frequency();
}

void joints23_setFrequency(b2DistanceJoint* joint, float frequencyHz)
{
    distance(joint)->setFrequency(frequencyHz);
}

float joints23_dampingRatio(const b2DistanceJoint* joint)
{
    return distance(joint)->dampingRatio();
}

void joints23_setDampingRatio(b2DistanceJoint* joint, float dampingRatio)
{
    distance(joint)->setDampingRatio(dampingRatio);
}

void joints23_setMaxLength(b2DistanceJoint* rope, float maxLength)
{
    static_cast<RopeJoint23*>(rope)->setMaxLength(maxLength);
}
