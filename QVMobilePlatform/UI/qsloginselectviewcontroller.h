#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "qslogintype.h"
#include "uitableview.h"

// What the two login choice screens share: the sign-in each item starts.
class QSLoginChoiceScreen : public QSKitScreen
{
public:
    const std::vector<std::string>& loginItems() const { return loginItems_; }

protected:
    QSLoginChoiceScreen(std::string nibName, std::vector<std::string> loginItems, QSCompleteBlock completeBlock);
    // The maker-account login over this screen, reporting to its handler.
    void doQuarnComAction();
    // A sign-in of that type with this screen and its handler.
    void loginWithType(int32_t loginType);

    std::vector<std::string> loginItems_;
};

// One row of the list form: background images and title per item.
class QSLoginItemCell : public kitui::TableViewCell
{
public:
    explicit QSLoginItemCell(const std::string& reuseIdentifier);

    const std::string& name() const { return loginItemName; }
    // Items without an entry are stored and change nothing else.
    void setName(const std::string& name);

    std::string loginItemName;
    std::shared_ptr<kitui::ImageView> bgImgView;
    std::shared_ptr<kitui::ImageView> bgSelImgView;
    std::shared_ptr<kitui::Label> lblTitle;
    std::shared_ptr<kitui::View> backgroundView;
    std::shared_ptr<kitui::View> selectedBackgroundView;
};

// The list form. Outlets "loginSelectTable", "contentView", "contentViewBg",
// "lblHeaderText", close button "close:".
class QSLoginSelectViewController : public QSLoginChoiceScreen,
                                    public kitui::TableViewDataSource,
                                    public kitui::TableViewDelegate
{
public:
    QSLoginSelectViewController(std::string nibName, std::vector<std::string> loginItems,
                                QSCompleteBlock completeBlock);
    static std::shared_ptr<QSLoginSelectViewController> initWithNibName(const std::string& nibName,
                                                                        std::vector<std::string> loginItems,
                                                                        QSCompleteBlock completeBlock);

    // Cancels with a login result, tag QSTag::SignIn.
    void close();

    int numberOfRows(kitui::TableView*) override { return static_cast<int>(loginItems_.size()); }
    std::shared_ptr<kitui::TableViewCell> cellForRow(kitui::TableView* table, int row) override;
    float heightForRow(kitui::TableView*, int) override { return kRowHeight; }
    void didSelectRow(kitui::TableView* table, int row) override;

    static constexpr float kRowHeight = 54;
    static constexpr const char* kCellIdentifier = "LoginSelectCell";

protected:
    void viewDidLoad() override;
};

// The icon form: a grid of square icons, three to a row in portrait (two
// for exactly four), one row in landscape. Outlet "titleLabel", close button
// "onCloseBtnClick:". Items that "disableLoginTypes" names are left out.
class QSLoginATypeSelectViewController : public QSLoginChoiceScreen
{
public:
    using Orientation = kitui::InterfaceOrientation;

    QSLoginATypeSelectViewController(std::string nibName, std::vector<std::string> loginItems,
                                     QSCompleteBlock completeBlock);
    static std::shared_ptr<QSLoginATypeSelectViewController> initWithNibName(const std::string& nibName,
                                                                             std::vector<std::string> loginItems,
                                                                             QSCompleteBlock completeBlock);

    // Whether the parsed "disableLoginTypes" array names the item's code.
    static bool isDisableAccountType(const std::string& item, const nlohmann::json& disableList);
    static bool hasDisableType(int64_t code, const nlohmann::json& types);

    void onAccountTypeClick(kitui::View* sender);
    void onCloseBtnClick();
    void doFaceBookAction() { loginWithType(QSLoginType::LoginFacebook); }
    void doGooglePlusAction() { loginWithType(QSLoginType::LoginGooglePlus); }
    void doTwitterAction() { loginWithType(QSLoginType::LoginTwitter); }
    void doNaverAction() { loginWithType(QSLoginType::LoginNaver); }
    void doEmailAction();
    void doGuestAction();

    // Re-lays the icons when the orientation family changes.
    void willRotateToInterfaceOrientation(Orientation orientation) override;
    void viewWillAppear();
    void updateLayout(Orientation orientation, float mainWidth, float mainHeight);
    void drawAccountIconPort(float mainWidth, float mainHeight);
    void drawAccountIconLand(float mainWidth, float mainHeight);
    void removeIconViews();

    const std::vector<std::string>& accountTypeImgList() const { return accountTypeImgList_; }
    kitui::View* accounTypeIconLayout() const { return iconLayout_.get(); }
    bool isCurrentLandScape() const { return landscape_; }
    int defaultImageCountPerLine() const { return perLine_; }

    static constexpr int kCaptionTag = 1001;

protected:
    void viewDidLoad() override;

private:
    // The icon's button: its image in both states, its tag, its action.
    std::shared_ptr<kitui::Button> makeIcon(int index, float x);
    void addCaption(float mainWidth, float y);
    // The application frame in that orientation family.
    kitui::Size frameFor(bool landscape) const;

    std::vector<std::string> accountTypeImgList_;
    std::shared_ptr<kitui::View> iconLayout_;
    bool landscape_ = false;
    int perLine_ = 3;
};
