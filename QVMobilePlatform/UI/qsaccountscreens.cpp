#include "qsaccountscreens.h"

#include "qsloginresult.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"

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

void QSAccountScreens::showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                       const std::string& title, const std::string& url)
{
    if (parent)
        qsPresentKitFlow(*parent, QSWebViewController::initWithUrl(url, title, 0, nullptr));
}

void QSAccountScreens::agree(const std::shared_ptr<QSTermArray>&, QSCompleteBlock completeBlock)
{
    if (completeBlock)
        completeBlock(qs_makeResult<QSResult>(99002, "not available", "not available"));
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
