// The application's side of the game's local notifications, apart from the
// shell's account-kit services, whose name the services namespace shares.

#include "appdelegate.h"

#include "localnotifications.h"

void AppDelegate::deliverDueLocalNotifications(State state)
{
    for (const auto& notification : services::localNotifications()->takeDue())
        didReceiveNotification(notification.userInfo, state);
}
