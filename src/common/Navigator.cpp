/*
 * Keeps the process-wide pointer to the mounted navigator, without owning it; it reads as null
 * once that navigator is destroyed.
 */
#include "common/Navigator.h"

#include <QPointer>

namespace quorix {
namespace {
QPointer<Navigator>& current()
{
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

Navigator::~Navigator() = default;

Navigator* navigatorKey()
{
    return current().data();
}

void setNavigatorKey(Navigator* navigator)
{
    current() = navigator;
}

} // namespace quorix
