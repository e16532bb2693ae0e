/*
 * Keeps routes and dialogs in lists for a test to compare afterwards.
 */
#include "support/RecordingNavigator.h"

namespace quorix::test {

void RecordingNavigator::replaceRoute(const QString& route)
{
    routes << route;
    // Set before the signal, so a slot that calls currentRoute() gets the new route.
    m_route = route;
    emit routeChanged(route);
}

void RecordingNavigator::showDialog(const DialogSpec& dialog)
{
    dialogs << dialog;
}

} // namespace quorix::test
