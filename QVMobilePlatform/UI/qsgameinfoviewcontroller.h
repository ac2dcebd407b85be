#pragma once

#include <memory>
#include <string>

#include "qskitscreen.h"
#include "qsresultcontent.h"

// The game's rating panel and information table. Interface file
// "QSGameInfoViewController"; outlets "titleLabel", "grbRatingView", the
// information table's (qsui_setupInfoTable), constraints
// "grbInfoViewWidth", "grbInfoViewHeight"; "onCloseBtnClick:".
class QSGameInfoViewController : public QSKitScreen
{
public:
    explicit QSGameInfoViewController(std::shared_ptr<QSGetGameInfoResult> gameInfoResult);
    static std::shared_ptr<QSGameInfoViewController>
    initWithGetGameInfoResult(std::shared_ptr<QSGetGameInfoResult> gameInfoResult);

    void onCloseBtnClick();
    bool shouldAutorotate() override { return kitui::ViewController::shouldAutorotate(); }
    unsigned supportedInterfaceOrientations() override { return kitui::ViewController::supportedInterfaceOrientations(); }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<QSGetGameInfoResult> gameInfoResult_;
};

// Which kind of account the player is signed in with. Interface file
// "QSUserInfoViewController"; outlets "titleLabel", "loginText",
// "userInfoBackImage", "userInfoView", constraint
// "loginInfoTextHeightConstraints"; "onCloseBtnClick:".
class QSUserInfoViewController : public QSKitScreen
{
public:
    QSUserInfoViewController(int loginTypeCode, std::string title);
    static std::shared_ptr<QSUserInfoViewController> initWithUserTypeCode(int loginTypeCode, const std::string& title);

    void onCloseBtnClick();
    bool shouldAutorotate() override { return kitui::ViewController::shouldAutorotate(); }
    unsigned supportedInterfaceOrientations() override { return kitui::ViewController::supportedInterfaceOrientations(); }
    void drawloginIcon();

protected:
    void viewDidLoad() override;

private:
    int loginTypeCode_;
    std::string title_;
};
