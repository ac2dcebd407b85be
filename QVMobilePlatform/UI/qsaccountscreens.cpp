/*
 * Supplies the fallback behaviour behind the screens' account calls, plus the switch that picks
 * which object answers them. Most operations with a completion answer at once with a NotAvailable
 * result through notAvailable. The web-page calls present a plain web screen over the parent, the
 * two dismissals close their screen with animation, and serviceID reads the configured service
 * information. qsui_account returns the installed override, else the installed default, else one
 * built-in instance, so callers always get an object.
 */
#include "qsaccountscreens.h"

#include "orientation.h"
#include "qscodes.h"
#include "qsconfig.h"
#include "qsresultlogin.h"
#include "qsscreenfactory.h"
#include "qsservice.h"
#include "qsviewcontrolleraddition.h"
#include "qswebviewcontroller.h"

// The completion receives a QSLoginResult, not a plain QSResult, carrying NotAvailable; the parent
// is ignored.
void QSAccountScreens::resolveAlreadyLoginUserWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                                       QSCompleteBlock completeBlock)
{
    if (completeBlock)
        completeBlock(qs_makeResult<QSLoginResult>(QSCode::NotAvailable, "get with drawal info fail",
                                                   "get with drawal info fail"));
}

unsigned QSAccountScreens::supportedOrientationMaskInPlist()
{
    return kInterfaceOrientationMaskAll;
}

// A null parent shows nothing. Otherwise the kit's plain-type web page for url, with title as its
// heading, is presented over the parent.
void QSAccountScreens::showWebWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                       const std::string& title, const std::string& url)
{
    if (parent)
        qsPresentKitFlow(*parent, qsscreens::webPage(url, title, QSWebViewController::kTypePlain, nullptr));
}

void QSAccountScreens::agree(const std::shared_ptr<QSTermArray>&, QSCompleteBlock completeBlock)
{
    if (completeBlock)
        completeBlock(qs_makeResult<QSResult>(QSCode::NotAvailable, "not available", "not available"));
}

namespace {

// This is the shared answer of the stubs below; a null completion is skipped, so callers may pass
// none.
void notAvailable(const QSCompleteBlock& completeBlock)
{
    if (completeBlock)
        completeBlock(qs_makeResult<QSResult>(QSCode::NotAvailable, "not available", "not available"));
}

} // namespace

// The error code and text are ignored here. The board is dismissed with animation and an empty
// completion, and a null board is skipped.
void QSAccountScreens::dismissBoard(const std::shared_ptr<kitui::ViewController>& board, int32_t, const std::string&)
{
    if (board)
        board->dismissViewController(true, [] {});
}

void QSAccountScreens::dismissBanner(const std::shared_ptr<kitui::ViewController>& bannerScreen)
{
    if (bannerScreen)
        bannerScreen->dismissViewController(true, [] {});
}

void QSAccountScreens::showDataBackup(const std::shared_ptr<kitui::ViewController>&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::showDataRestore(const std::shared_ptr<kitui::ViewController>&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::getTerm(int, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::putCouponWithPin(const std::string&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::loginWithType(int32_t, const std::shared_ptr<kitui::ViewController>&,
                                     QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::QVLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                       const std::string&, const std::string&,
                                                       QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::emailLoginWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                          const std::string&, const std::string&,
                                                          QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::emailSignUpWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                           const std::string&, const std::string&,
                                                           QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::requestQssnWithParentViewController(const std::shared_ptr<kitui::ViewController>&,
                                                           const std::string&, const std::string&, int32_t,
                                                           QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::getQuarnSNWithQuarnID(const std::string&, const std::string&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::goQVAuthWithViewController(const std::shared_ptr<kitui::ViewController>&,
                                                  const std::shared_ptr<QSResult>&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

std::optional<std::string> QSAccountScreens::serviceID()
{
    // The result is whatever QSService derives from the configured serviceIDInfo, read anew on
    // each call.
    return QSService::serviceIDFromInfo(QSConfig::get().serviceIDInfo);
}

void QSAccountScreens::checkEmailAccountRegistered(const std::string&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::emailAccountResetPassword(const std::string&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::showWebNotitleWithParentViewController(const std::shared_ptr<kitui::ViewController>& parent,
                                                              const std::string& url)
{
    // An empty title gives the form without a heading. The call is virtual, so an override of the
    // titled page applies here too.
    showWebWithParentViewController(parent, "", url);
}

void QSAccountScreens::validateToken(const std::shared_ptr<kitui::ViewController>&, const std::string&,
                                     const std::string&, QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::dataRestoreByCode(const std::shared_ptr<kitui::ViewController>&, const std::string&,
                                         QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

void QSAccountScreens::dataRestoreByEmail(const std::shared_ptr<kitui::ViewController>&, int64_t,
                                          QSCompleteBlock completeBlock)
{
    notAvailable(completeBlock);
}

namespace {

// These are plain pointers: the setters neither take ownership nor copy, so an installed object
// must outlive its installation, and null uninstalls it.
QSAccountScreens* defaultAccount = nullptr;
QSAccountScreens* current = nullptr;

} // namespace

// The fallback is built on first use and is a plain QSAccountScreens, so each call on it behaves
// as defined in this file.
QSAccountScreens* qsui_account()
{
    if (current)
        return current;
    if (defaultAccount)
        return defaultAccount;
    // Never destroyed: nothing of the kit is left for the exit handlers.
    static auto* notAvailable = new QSAccountScreens;
    return notAvailable;
}

void qsui_setDefaultAccount(QSAccountScreens* account)
{
    defaultAccount = account;
}

// Overrides the default only while non-null; qsui_setDefaultAccount leaves it untouched.
void qsui_setAccount(QSAccountScreens* account)
{
    current = account;
}
