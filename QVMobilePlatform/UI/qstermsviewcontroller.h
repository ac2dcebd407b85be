#pragma once

#include <memory>
#include <string>

#include "qskitscreen.h"
#include "qsresultcontent.h"
#include "qsterm.h"
#include "uicontrols.h"

class QSTermsViewController;

// One row of the agreement screen: check box, title, "View".
class QSTermItemView : public kitui::View
{
public:
    QSTermItemView(std::shared_ptr<QSTerm> term, QSTermsViewController* viewController);
    void check();
    void showContent();
    void setY(float y);

    std::shared_ptr<kitui::Button> btnCheck;
    std::shared_ptr<kitui::Label> lblTitle;
    std::shared_ptr<kitui::Button> btnViewContent;

private:
    std::shared_ptr<QSTerm> term_;
    QSTermsViewController* viewController_;
};

// The terms a sign-in asks the player to agree to. Interface file
// "QSTermsViewController"; outlets "contentView", "lblHeaderText",
// "btnAgree" ("agree:"), "btnDisagree" ("disagree:").
class QSTermsViewController : public QSKitScreen
{
public:
    QSTermsViewController(std::shared_ptr<QSTermArray> terms, bool useSave, QSCompleteBlock completeBlock);
    static std::shared_ptr<QSTermsViewController> initWithTerms(std::shared_ptr<QSTermArray> terms,
                                                                QSCompleteBlock completeBlock);
    static std::shared_ptr<QSTermsViewController> initWithTerms(std::shared_ptr<QSTermArray> terms, bool useSave,
                                                                QSCompleteBlock completeBlock);
    void agree();
    void close();

    const std::vector<std::shared_ptr<QSTermItemView>>& rows() const { return rows_; }

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<QSTermArray> terms_;
    bool useSave_;
    QSCompleteBlock completeBlock_;
    bool ended_ = false;
    std::vector<std::shared_ptr<QSTermItemView>> rows_;
    std::shared_ptr<QSAlertView> alert_;
};

// The full text of one term. Interface file "QSTermContentViewController";
// outlet "tvContent", close button "close:".
class QSTermContentViewController : public QSKitScreen
{
public:
    explicit QSTermContentViewController(std::shared_ptr<QSTerm> term);
    void close();

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<QSTerm> term_;
};

// The read-only terms list: a button per term opening its page. Interface
// file "QSTermsListViewController"; outlets "titleLabel", "termsList",
// constraints "termsListViewHeight", "termsListViewWidth",
// "termsListMiddleViewHeight", "termsListScrollViewHeight"; "onCloseBtnClick:".
class QSTermsListViewController : public QSKitScreen
{
public:
    using Orientation = kitui::InterfaceOrientation;

    QSTermsListViewController(std::shared_ptr<QSGetTermResult> info, std::string title);
    void onClickBtn(kitui::View* sender);
    void onCloseBtnClick();
    // Redraws when the orientation family changes; H is the height of the
    // application frame in that orientation.
    void updateDrawView(Orientation orientation, float height);
    // Before a turn: drawn for the coming orientation.
    void willRotateToInterfaceOrientation(Orientation coming) override;
    void drawPortrait(float height);
    void drawLandscape(float height);
    void removeItems();
    bool viewOrientation() const { return landscape_; }

protected:
    void viewDidLoad() override;

private:
    void draw(bool landscape, float height);

    std::shared_ptr<QSGetTermResult> info_;
    std::shared_ptr<QSTermArray> terms_;
    std::string title_;
    bool landscape_ = false;
};

// The global service's page of one term.
std::string qsui_termAddress(int termID);
