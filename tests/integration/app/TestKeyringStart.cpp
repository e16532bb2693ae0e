// A start at the beginning of a desktop session whose login keyring is still locked (auto-login), with no
// prompt to unlock it, against a real Secret Service and the fake service: the stored sign-in is kept,
// nothing that needs the token goes out, the dashboard says what it waits for, and once the owner
// unlocks the keyring the token opens and the loads go with it.
#include "../state/DashboardFixture.h"
#include "../storage/KeyringDaemon.h"

#include "app/QuorixApp.h"
#include "app/Startup.h"
#include "platform/DataProtection.h"
#include "service/ApiClient.h"
#include "storage/StoredSignIn.h"
#include "storage/TokenProtection.h"
#include "support/FileBytes.h"
#include "ui/DashboardPage.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/TextView.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorix;
using namespace quorix::test;

class TestKeyringStart : public QObject
{
    Q_OBJECT

    KeyringDaemon _keyring;
    std::unique_ptr<DashboardEnv> env;
    std::optional<QString> _token;
    QByteArray _storedBefore;

    // Every request of the token's endpoints, and of START, carries the token: none went out without it.
    void checkNoCallWithoutTheToken()
    {
        for (const Json& request : env->sim.requests()) {
            const QString path = toQString(request.value("path", std::string()));
            if (path == kPathBanner || path.startsWith(QStringLiteral("/static/")))
                continue; // the banners and their pictures need no sign-in
            QString token;
            for (const Json& header : request["headers"]) {
                if (toQString(header.value("name", std::string())).compare(u"token", Qt::CaseInsensitive) == 0)
                    token = toQString(header.value("value", std::string()));
            }
            QVERIFY2(_token && token == *_token, qPrintable(path + QStringLiteral(" went out without the token")));
        }
    }

private slots:
    void initTestCase()
    {
        if (!KeyringDaemon::isInstalled())
            QSKIP("needs dbus-daemon and gnome-keyring-daemon");
        QVERIFY(_keyring.start());
        env = std::make_unique<DashboardEnv>();
        QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
    }

    // An earlier run's sign-in, its token sealed with the key the keyring keeps; then the keyring locks
    // as a new desktop session begins, and the process starts afresh.
    void init()
    {
        QVERIFY(_keyring.isLocked() == false || _keyring.unlock());
        platform::resetProtectionForTesting();
        QVERIFY(env->reset());
        _token = ApiClient::authToken();
        QVERIFY(env->prefs->setBool(prefkeys::isLoggedIn, true));
        QVERIFY(writeStoredToken(*env->prefs, *_token));
        const QByteArray sealed = QByteArray::fromBase64(
            env->prefs->getString(prefkeys::token).value_or(QString()).section(u':', -1).toLatin1());
        QCOMPARE(sealed.left(1), QByteArray("S"));
        _storedBefore = readAll(env->prefs->filePath());

        QVERIFY(_keyring.lock());
        platform::resetProtectionForTesting();
        ApiClient::setAuthToken(std::nullopt);
        QVERIFY(env->sim.clearRequests());
    }

    void cleanupTestCase() { env.reset(); }

    // The --background start: the dashboard comes up behind the hidden window, waiting for the keyring.
    void aQuietStartWaitsForTheKeyring()
    {
        Shell shell(StartOptions{true, {}}, [] { return true; });
        QVERIFY(shell.signIn().isWaitingForToken());
        QTRY_VERIFY(shell.hasRoot());
        auto* page = qobject_cast<DashboardPage*>(shell.root().currentPage());
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->state()->banners().size(), 3, 10000);
        QTRY_VERIFY(page->state()->gpuData() || !page->state()->isLoadingGpu());

        auto* note = page->findChild<TextView*>(QStringLiteral("keyringNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Waiting for the keyring to be unlocked"));
        QVERIFY(note->isVisibleTo(page));
        QVERIFY(!page->findChild<ActionButton*>(QStringLiteral("startButton"))->isEnabled());

        // A refusal of a call that carried no token does not end the sign-in.
        shell.signIn().handleTokenExpired(std::nullopt);
        QCOMPARE(env->requestCount(kPathProfit), 0);
        QCOMPARE(env->requestCount(kPathUser), 0);
        checkNoCallWithoutTheToken();
        QCOMPARE(shell.root().navigator()->currentRoute(), kRouteDashboard);
        QCOMPARE(readAll(env->prefs->filePath()), _storedBefore);

        QVERIFY(_keyring.unlock());
        QTRY_VERIFY_WITH_TIMEOUT(!shell.signIn().isWaitingForToken(), 15000);
        QCOMPARE(ApiClient::authToken(), _token);
        QTRY_VERIFY_WITH_TIMEOUT(page->state()->userInfo().has_value(), 10000);
        QTRY_COMPARE(env->requestCount(kPathProfit), 1);
        QVERIFY(!note->isVisibleTo(page));
        QVERIFY(page->findChild<ActionButton*>(QStringLiteral("startButton"))->isEnabled());
        checkNoCallWithoutTheToken();
        QCOMPARE(readAll(env->prefs->filePath()), _storedBefore);
    }

    // The unlock is heard from the Secret Service itself: with the tries an hour apart, the token still
    // opens as soon as the keyring is unlocked. Until then not even a START goes out.
    void theUnlockIsHeardFromTheKeyring()
    {
        Timings timings = fastTimings();
        timings.keyringRetry = std::chrono::hours(1);
        SignIn signIn(*env->prefs, {}, timings);
        QSignalSpy signedOut(&signIn, &SignIn::signedOut);
        QSignalSpy restored(&signIn, &SignIn::tokenRestored);
        QVERIFY(signIn.restore());
        QVERIFY(signIn.isWaitingForToken());
        DashboardPageState state(signIn, timings, systemClock(), readyProbe());
        state.open();
        QTRY_VERIFY(state.gpuData().has_value());
        state.start();
        QVERIFY(!state.isStarting());
        QTRY_COMPARE(state.banners().size(), 3);
        QVERIFY(state.isWaitingForKeyring());
        QCOMPARE(env->requestCount(kPathStart), 0);
        QCOMPARE(env->requestCount(kPathProfit), 0);

        QVERIFY(_keyring.unlock());
        QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 15000);
        QCOMPARE(ApiClient::authToken(), _token);
        QVERIFY(!state.isWaitingForKeyring());
        QTRY_VERIFY(state.userInfo().has_value());
        QTRY_COMPARE(env->requestCount(kPathProfit), 1);
        checkNoCallWithoutTheToken();
        QCOMPARE(signedOut.count(), 0);
        QCOMPARE(readAll(env->prefs->filePath()), _storedBefore);
    }
};

QTEST_MAIN(TestKeyringStart)
#include "TestKeyringStart.moc"
