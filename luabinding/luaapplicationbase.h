#pragma once

#include <string>

// What the class binding and the utilities need of the script host: the
// error record that plugins fill with binder_reportError, and the lifecycle
// the host drives. The host's concrete class owns the Lua state.
class LuaApplicationBase
{
public:
    virtual ~LuaApplicationBase() = default;

    virtual void initialize() = 0;
    virtual void deinitialize() = 0;

    virtual void setError(const char* error) = 0;
    virtual bool isErrorSet() const = 0;
    virtual const std::string& getError() const = 0;
    virtual void clearError() = 0;
};
