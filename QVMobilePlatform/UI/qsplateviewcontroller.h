#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "qsresultcontent.h"

// The plate: a menu of buttons the server defines, one column in portrait
// and two in landscape. Interface file "QSPlateViewController"; outlets
// "titleLabel", "itemsList", constraints "plateViewHeight",
// "plateViewWidth", "plateMiddleViewHeight", "plateScrollViewHeight";
// "onCloseBtnClick:".
class QSPlateViewController : public QSKitScreen
{
public:
    using Orientation = kitui::InterfaceOrientation;

    QSPlateViewController(std::shared_ptr<QSGetPlateInfoResult> plateInfo, std::optional<nlohmann::json> params);
    static std::shared_ptr<QSPlateViewController>
    initWithGetPlateInfoForResult(std::shared_ptr<QSGetPlateInfoResult> plateInfo,
                                  std::optional<nlohmann::json> params = std::nullopt);

    void onClickBtn(kitui::View* sender);
    void onCloseBtnClick();
    static bool isLandscape();
    void drawPortrait(float height);
    void drawLandscape(float height);
    // Redraws only when the orientation family differs from the one drawn.
    void updateDrawView(Orientation orientation, float mainWidth, float mainHeight);
    void removeItems();
    // The platform's calls: before the screen shows, and before a rotation.
    void viewWillAppear(Orientation current);
    void willRotateToInterfaceOrientation(Orientation coming) override;

    bool viewOrientation() const { return viewOrientation_; }
    // The address of a "url" entry.
    std::string itemAddress(const nlohmann::json& meta) const;

protected:
    void viewDidLoad() override;

private:
    void draw(bool landscape, float height);

    std::shared_ptr<QSGetPlateInfoResult> plateInfo_;
    std::optional<nlohmann::json> params_;
    std::shared_ptr<QSPlateInfoArray> arrPlateItem_;
    bool viewOrientation_ = false;
};

// A button of the plate's kind (also the terms list's): the title in the
// system font of size 16, grey 182 in portrait and 166 in landscape, on the
// stretchable plate background; tagged, its taps call the action.
std::shared_ptr<kitui::Button> qsui_plateButton(const std::string& title, kitui::Rect frame, bool landscape, int tag,
                                               kitui::Control::Action action);
