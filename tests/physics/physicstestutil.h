#pragma once

#include "bindplaces.h"
#include "box2dbinder2.h"
#include "luabinding/bindertestutil.h"

// A script host with the "box2d" module loaded as the global b2 (the host's
// registration, as the player makes it), and a few Lua helpers:
//   f(x)          x with two decimals ("-0.00" printed as "0.00")
//   err(fn, ...)  the message of the error fn raises, position cut off, or "ok"
//   newWorld()    a world with gravity (0, 10) and a static ground edge from
//                 (0, 300) to (600, 300)
//   ball(world, x, y)  a dynamic body there, a circle of radius 10 and
//                 density 1
class PhysicsTest : public BinderTest
{
protected:
    void SetUp() override
    {
        bindplaces_clear();
        bindplaces_add(BIND_PLACE_PHYSICS, physics_bind);
        BinderTest::SetUp();
        ASSERT_EQ(run(R"(
            b2 = require "box2d"
            function f(x)
                local s = string.format("%.2f", x)
                return s == "-0.00" and "0.00" or s
            end
            function err(fn, ...)
                local ok, message = pcall(fn, ...)
                if ok then return "ok" end
                return (tostring(message):gsub("^[^:]*:%d+: ", ""))
            end
            function ball(world, x, y)
                local body = world:createBody{type = b2.DYNAMIC_BODY, position = {x = x, y = y}}
                body:createFixture{shape = b2.CircleShape.new(0, 0, 10), density = 1}
                return body
            end
            function newWorld()
                local world = b2.World.new(0, 10)
                local ground = world:createBody{}
                ground:createFixture{shape = b2.EdgeShape.new(0, 300, 600, 300)}
                return world, ground
            end
        )"), "");
    }

    void TearDown() override
    {
        BinderTest::TearDown();
        bindplaces_clear();
    }
};
