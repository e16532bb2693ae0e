#pragma once

#include <QtGlobal>

namespace quorix::soak {

// Live QObjects counted through QtCore's object hooks (the ones object inspectors use). Install before
// the first QObject exists; earlier objects are not seen.
class LiveObjects final
{
public:
    static void install();

    struct Counts
    {
        qsizetype objects = 0;
        qsizetype timers = 0;
        qsizetype httpCalls = 0;
        qsizetype sockets = 0;
    };
    // Walks the live set; call from the UI thread.
    static Counts count();
};

} // namespace quorix::soak
