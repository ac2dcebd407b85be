#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "qsresult.h"

// A stand-in screen for flow tests: it records the class, the initialiser
// and its arguments, tells how it was shown, and the test drives the flow
// by calling what the real screen would call.
class QSRecordedScreen : public QSKitScreen
{
public:
    QSRecordedScreen(std::string className, std::string initialiser, nlohmann::json arguments,
                     QSCompleteBlock completeBlock = {});
    static std::shared_ptr<QSRecordedScreen> make(std::string className, std::string initialiser,
                                                  nlohmann::json arguments = nlohmann::json::object(),
                                                  QSCompleteBlock completeBlock = {});

    const std::string& className() const { return className_; }
    const std::string& initialiser() const { return initialiser_; }
    const nlohmann::json& arguments() const { return arguments_; }
    // The completion the initialiser was given.
    const QSCompleteBlock& completeBlock() const { return completeBlock_; }
    // "root of a flow with its completion", "root of a flow", "pushed",
    // "presented" or "not shown"; a flow is a kit navigation controller
    // presented with the slide-up transition.
    std::string presentation() const;

    // The placeholders made so far that still exist, oldest first.
    static std::vector<std::shared_ptr<QSRecordedScreen>> made();
    static void forgetMade();

private:
    std::string className_;
    std::string initialiser_;
    nlohmann::json arguments_;
    QSCompleteBlock completeBlock_;
};
