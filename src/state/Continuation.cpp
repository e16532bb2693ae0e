#include "state/Continuation.h"

namespace quorix {

QObject* continuationContext()
{
    // Created on first use by the UI thread, the only thread the pages run on; never destroyed
    // before exit, so no continuation can outlive it.
    static QObject* const context = new QObject;
    return context;
}

} // namespace quorix
