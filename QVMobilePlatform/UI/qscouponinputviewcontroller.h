#pragma once

#include <memory>

#include "qscodes.h"
#include "qskitscreen.h"

// The form in which the player types a coupon number. Interface file
// "QSCouponInputViewController"; outlets "lblTitle", "tfCoupon",
// "btnCancle" ("cancle:"), "btnConfirm" ("confirm:").
class QSCouponInputViewController : public QSKitScreen
{
public:
    static constexpr size_t kMinLength = 5;

    explicit QSCouponInputViewController(QSCompleteBlock completeBlock);
    static std::shared_ptr<QSCouponInputViewController> initWithCompleteBlock(QSCompleteBlock completeBlock);

    void confirm();
    void cancle();
    // The return key in the coupon field confirms.
    void mainAction() override { confirm(); }

protected:
    void viewDidLoad() override;

private:
    // Dismisses the screen, then hands the result over, once.
    void finish(const std::shared_ptr<QSResult>& result);
    void notice(const std::string& message);

    QSCompleteBlock completeBlockForUser_;
    bool ended_ = false;
    std::shared_ptr<QSAlertView> alert_;
};
