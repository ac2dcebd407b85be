#pragma once

#include <memory>
#include <string>

// The marketing-attribution kit behind the "tunelua" bridge. Linux has none:
// the default kit refuses to start and measures nothing. Tests install a
// recording one.
namespace services {

// A measured event; a purchase fills the content, quantity and money.
struct AttributionEvent
{
    std::string name;
    std::string contentId;
    int quantity = 0;
    std::string currencyCode;
    float revenue = 0;
};

// What the kit reports about its requests, on its own thread.
class AttributionDelegate
{
public:
    virtual ~AttributionDelegate() = default;
    virtual void enqueuedAction(const std::string& /*referenceId*/) {}
    virtual void succeeded(const std::string& /*data*/) {}
    virtual void failed(const std::string& /*error*/) {}
};

class AttributionKit
{
public:
    virtual ~AttributionKit() = default;
    // True when the kit started with the advertiser's keys.
    virtual bool initialize(const std::string& /*advertiserId*/, const std::string& /*conversionKey*/) { return false; }
    virtual void setDebugMode(bool /*enabled*/) {}
    virtual void setDelegate(std::shared_ptr<AttributionDelegate> /*delegate*/) {}
    virtual void measureEvent(const AttributionEvent& /*event*/) {}
    virtual void measureEventName(const std::string& /*name*/) {}
    virtual void measureSession() {}
    virtual void setUserId(const std::string& /*userId*/) {}
    virtual void setPackageName(const std::string& /*packageName*/) {}
};

// The process's kit; never null. Setting null restores the default.
std::shared_ptr<AttributionKit> attributionKit();
void setAttributionKit(std::shared_ptr<AttributionKit> kit);

} // namespace services
