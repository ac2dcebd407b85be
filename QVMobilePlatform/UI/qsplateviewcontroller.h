#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "qsserviceinforesult.h"

// The plate: a menu of buttons the server defines, one column in portrait
// and two in landscape. Interface file "QSPlateViewController"; outlets
// "titleLabel", "itemsList", constraints "plateViewHeight",
// "plateViewWidth", "plateMiddleViewHeight", "plateScrollViewHeight";
// "onCloseBtnClick:".
class QSPlateViewController : public QSKitScreen
{
public:
    enum class Orientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, Unknown };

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
    void willRotateToInterfaceOrientation(Orientation coming);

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
