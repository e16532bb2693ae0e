// Runs one rental session against the fake service until it is killed; the crash tests kill it with
// SIGKILL at chosen moments and then look at what the earnings ledger holds. The session is the
// dashboard's own (DashboardPageState), on the per-user folder of the environment it is given.
//
//     session_child <service base URL> <token> <preferences file> <account id> run|end|recover
//
// First prints "ledger <path>", the account's ledger (the per-user folder is the executable's own on
// Windows), emptied unless recovering. With "run" or "end" it starts a session and prints "mining" once the session
// shows as running; with "end" it then sends END and prints "ending". With "recover" it is the next start: it opens the
// dashboard, and once the ledger holds an account total and no open session, it prints "recovered" and
// exits (the ledger's writer drains as the program ends).
#include "service/ApiClient.h"
#include "state/DashboardPageState.h"
#include "state/SignIn.h"
#include "storage/LedgerWriter.h"
#include "storage/PreferencesStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cstdio>

using namespace quorix;
using namespace std::chrono_literals;

namespace {

void say(const char* word)
{
    std::puts(word);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: session_child <base URL> <token> <preferences file> <account id> run|end\n");
        return 2;
    }
    PreferencesStore store(args.at(3));
    PreferencesStore::setInstanceForTesting(&store);
    store.setBool(QStringLiteral("is_logged_in"), true);
    store.setInt(QStringLiteral("user_id"), args.at(4).toLongLong());
    if (args.at(5) != QLatin1String("run") && args.at(5) != QLatin1String("end") &&
        args.at(5) != QLatin1String("recover")) {
        std::fprintf(stderr, "session_child: unknown mode\n");
        return 2;
    }
    ApiClient::setBaseUrlForTesting(args.at(1));
    ApiClient::setAuthToken(args.at(2));
    const QString mode = args.at(5);
    const bool sendEnd = mode == QLatin1String("end");
    const qint64 account = args.at(4).toLongLong();
    const QString ledger = EarningsLedger::pathForAccount(account);
    // A session starts from an empty ledger; the next start reads what the killed one left.
    if (mode != QLatin1String("recover")) {
        QFile::remove(ledger);
        QFile::remove(openSessionFile::pathForAccount(account));
    }
    std::printf("ledger %s\n", qUtf8Printable(ledger));
    std::fflush(stdout);

    SignIn signIn(store);
    Timings timings;
    timings.heartbeat = 100ms;
    timings.profitRefresh = 60s;
    const GpuData gpu(QStringLiteral("NVIDIA GeForce RTX 4090"), QStringLiteral("NVIDIA"), QStringLiteral("551.86"),
                      QStringLiteral("24564 MiB"), QStringLiteral("AA-BB-CC-DD-EE-FF"));
    DashboardPageState state(signIn, timings, systemClock(), [gpu] { return QtFuture::makeReadyFuture(gpu); });
    bool started = false;
    bool mining = false;
    if (mode == QLatin1String("recover")) {
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [&ledger, &account] {
            if (QFile::exists(openSessionFile::pathForAccount(account)))
                return;
            if (LedgerWriter::instance().read(ledger).result().totals.isEmpty())
                return;
            say("recovered");
            QCoreApplication::quit();
        });
        poll->start(50);
        state.open();
        return app.exec();
    }
    QObject::connect(&state, &DashboardPageState::changed, &app, [&] {
        if (!started && state.gpuData()) {
            started = true;
            state.start();
        }
        if (!mining && state.isMining()) {
            mining = true;
            say("mining");
            if (sendEnd) {
                state.end();
                say("ending");
            }
        }
    });
    state.open();
    return app.exec();
}
