#pragma once

#include <exception>

#include "gstatus.h"

// Thrown by the loaders that cannot return a status (images, fonts, texture
// packs); binders turn it into a Lua error with the status text.
class VelmoraException : public std::exception
{
public:
    explicit VelmoraException(const GStatus& status) : status_(status) {}
    ~VelmoraException() override = default;

    const char* what() const noexcept override { return status_.errorString(); }
    const GStatus& status() const { return status_; }

private:
    GStatus status_;
};
