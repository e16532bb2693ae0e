/*
 * Keeps one process-wide pointer to the dialog host, not owning it; the pointer turns null when
 * the host is destroyed.
 */
#include "common/DialogHost.h"

#include <QPointer>

namespace quorix {
namespace {

QPointer<DialogHost>& current()
{
    static QPointer<DialogHost> host;
    return host;
}

} // namespace

DialogHost::~DialogHost() = default;

DialogHost* dialogHost()
{
    return current().data();
}

void setDialogHost(DialogHost* host)
{
    current() = host;
}

} // namespace quorix
