// Stands in for the program while a tool runs (the probe during sign-in): runs the tool named on its
// command line the way the program does, with the program's answer to a termination request, and waits
// in its event loop. The tests end it while the tool hangs and look for the tool afterwards.
#include "hardware/ToolRunner.h"
#include "platform/ProgramEnd.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    quorix::platform::exitOnTerminationRequest();
    const QFuture<quorix::ToolOutput> run = quorix::runTool(QString::fromLocal8Bit(argv[1]), {});
    const int code = QCoreApplication::exec();
    QTextStream(stdout) << "left the event loop; the run " << (run.isFinished() ? "settled" : "was open") << Qt::endl;
    return code;
}
