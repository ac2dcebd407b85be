#include "qsaccountscreens.h"

#include "qsloginresult.h"

void QSAccountScreens::resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                                       QSCompleteBlock completeBlock)
{
    if (completeBlock)
        completeBlock(qs_makeResult<QSLoginResult>(99002, "get with drawal info fail", "get with drawal info fail"));
}

unsigned QSAccountScreens::supportedOrientationMaskInPlist()
{
    return 30;
}

namespace {

QSAccountScreens defaultAccount;
QSAccountScreens* current = nullptr;

} // namespace

QSAccountScreens* qsui_account()
{
    return current ? current : &defaultAccount;
}

void qsui_setAccount(QSAccountScreens* account)
{
    current = account;
}
