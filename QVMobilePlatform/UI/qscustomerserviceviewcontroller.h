#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qskitscreen.h"
#include "qsresultcontent.h"
#include "uilayouts.h"
#include "uitableview.h"

// The customer-service page: heading, the game's rating panel, a menu of
// service items and the telephone line. Interface files
// "QSCustomerServiceViewController_ipad" on a tablet, else
// "QSCustomerServiceViewController_landscape" when the status bar is
// landscape, else "QSCustomerServiceViewController", chosen at creation.
// Outlets: "titleView", "ivLogo", "lblTitle", "iconContentView", the
// information table (qsui_setupInfoTable), "tvItemView", "lblTel",
// "viewContainer"; "close:".
class QSCustomerServiceViewController : public QSKitScreen,
                                        public kitui::TableViewDataSource,
                                        public kitui::TableViewDelegate
{
public:
    QSCustomerServiceViewController(std::shared_ptr<QSGetSvcInfoForCSResult> svcInfoForCS,
                                    std::optional<nlohmann::json> params);
    static std::shared_ptr<QSCustomerServiceViewController>
    initWithGetSvcInfoForCSResult(std::shared_ptr<QSGetSvcInfoForCSResult> svcInfoForCS,
                                  std::optional<nlohmann::json> params = std::nullopt);

    void close();
    static bool isLandscape();
    // The screen does not rotate: its interface file is fixed at creation.
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override;

    void setupTitleView(const std::string& title);
    void setupIcons(const std::optional<nlohmann::json>& grbField, int grbRating);
    void setupIconsForiPad(const std::optional<nlohmann::json>& grbField, int grbRating);
    void setupItemTable(const std::shared_ptr<QSCSMetaItemArray>& items);
    // The help-centre address of a question item.
    std::string questionAddress(const std::string& meta) const;

    int numberOfRows(kitui::TableView*) override;
    std::shared_ptr<kitui::TableViewCell> cellForRow(kitui::TableView* table, int row) override;
    void didSelectRow(kitui::TableView* table, int row) override;

protected:
    void viewDidLoad() override;

private:
    void loadTerm(const std::string& meta);

    std::shared_ptr<QSGetSvcInfoForCSResult> svcInfoForCS_;
    std::optional<nlohmann::json> params_;
    std::shared_ptr<QSCSMetaItemArray> arrMetaItem_;
};

// Shared with the game information screen.

// The age-rating icon: "icon_age12_", "icon_age15_", "icon_age18_",
// "icon_test_" (99), else "icon_ageall_".
std::string qsui_ageIcon(int grbRating);
// The icons of the content descriptors that have one, in order; the others
// are skipped.
std::vector<std::string> qsui_descriptorIcons(const std::optional<nlohmann::json>& grbField);
// Adds an image view with the named image to the parent.
void qsui_addIcon(kitui::View& parent, const std::string& image, kitui::Rect frame);
// Fills and colours the information table after the rating. Outlets
// "vInfoTable", "vSep1" to "vSep6", "lblServiceTitle", "lblCompany",
// "lblGrade", "lblRegistNum" and their "...Value" labels.
void qsui_setupInfoTable(kitui::ViewController& screen, int grbRating, const std::optional<std::string>& title,
                         const std::optional<std::string>& company, const std::optional<std::string>& companyNo);
// The heading of the customer-service and board screens: the bold title
// beside the logo, centred ("titleView", "ivLogo", "lblTitle").
void qsui_setupHeading(kitui::ViewController& screen, const std::string& title);
// Adds the heading's views to a layout.
void qsui_addHeading(kitui::LayoutBuilder& b, float width);
// Adds the information table's views to a layout.
void qsui_addInfoTable(kitui::LayoutBuilder& b, kitui::Rect frame);
// Percent-encoding of everything but ASCII letters and digits.
std::string qsui_encodeURL(const std::string& text);
// "&P1=" the device model, "&P2=iOS+" the system version, then "&P3=" on
// for each entry of the parameters' non-empty "questionInfos" array.
std::string qsui_questionParameters(const std::optional<nlohmann::json>& params);
