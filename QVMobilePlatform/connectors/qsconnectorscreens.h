#pragma once

#include "qssns.h"

#include <memory>
#include <optional>
#include <string>

namespace kitui {
class ViewController;
}

// What the Twitter authorisation screen hands the token and verifier to.
class QSTwitterOAuthReceiver
{
public:
    virtual ~QSTwitterOAuthReceiver() = default;
    virtual void setOAuthToken(const std::optional<std::string>& token,
                               const std::optional<std::string>& verifier) = 0;
};

// The screens a connector shows, made by the kit's screens floor above the
// connectors: it installs its maker when its screen code is linked in.
class QSConnectorScreens
{
public:
    virtual ~QSConnectorScreens() = default;
    // Presents Twitter's authorisation page over the parent and loads the
    // address in it; the page reports to the receiver or, cancelled, to the
    // completion.
    virtual void presentTwitterAuthorization(kitui::ViewController* parent,
                                             std::shared_ptr<QSTwitterOAuthReceiver> receiver,
                                             const std::string& callbackURL, const std::string& address,
                                             QSSnsCompleteBlock completeBlock) = 0;
};

// The installed screens; null before the screens floor installed them.
QSConnectorScreens* qsconnectors_screens();
void qsconnectors_setScreens(QSConnectorScreens* screens);
