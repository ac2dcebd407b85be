#pragma once

#include "colspritebinder.h"
#include "colworldbinder.h"
#include "luabinding/bindertestutil.h"

// A script host with the engine's classes and the collision classes.
class ColBinderTest : public BinderTest
{
protected:
    void SetUp() override
    {
        BinderTest::SetUp();
        colspritebinder_bind(L);
        colworldbinder_bind(L);
    }
};
