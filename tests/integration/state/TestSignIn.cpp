// The one owner of signing in and out: what a sign-in records, what a sign-out and an expired token
// clear, and the signals the shell follows. Against a loopback server and the fake service.
#include "common/Limits.h"
#include "service/ApiClient.h"
#include "state/LoginPageState.h"
#include "state/SignIn.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"
#include "support/FutureWait.h"
#include "support/LoopbackServer.h"
#include "support/ProcessGlobals.h"
#include "support/ServiceSim.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorix;
using namespace quorix::test;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SignIn::DeviceCodeSource fixedDeviceCode()
{
    return [] { return QtFuture::makeReadyFuture(QStringLiteral("AA-BB-CC-DD-EE-FF")); };
}

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

    // A sign-in an earlier run recorded, with "live-token" in memory as start-up leaves it.
    bool storeASignIn()
    {
        _store->setBool(prefkeys::isLoggedIn, true);
        _store->setString(prefkeys::username, "ana");
        _store->setInt(prefkeys::userId, 9);
        ApiClient::setAuthToken(QStringLiteral("live-token"));
        return writeStoredToken(*_store, "live-token");
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _store = std::make_unique<PreferencesStore>(_dir->filePath("prefs.json"));
        _signIn = std::make_unique<SignIn>(*_store, fixedDeviceCode());
    }
    void cleanup()
    {
        _signIn.reset();
        _store.reset();
        resetProcessGlobals();
    }

    void recording_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<QString>>("tokenBefore");
        QTest::addColumn<std::optional<QString>>("token"); // authToken afterwards, and what is stored
        QTest::addColumn<QString>("username");
        QTest::addColumn<std::optional<qint64>>("userId"); // nullopt: the recording stops there
        QTest::addColumn<QString>("idSent");               // the id the failure quotes then
        using T = std::optional<QString>;
        using I = std::optional<qint64>;
        QTest::newRow("full record") << QByteArray(R"({"token":"token-alpha-1","username":"ana","id":42})") << T()
                                     << T("token-alpha-1") << "ana" << I(42) << QString();
        QTest::newRow("no username: as typed") << QByteArray(R"({"token":"token-alpha-1","id":1})") << T()
                                               << T("token-alpha-1") << "typed" << I(1) << QString();
        QTest::newRow("null username and id") << QByteArray(R"({"token":"token-alpha-1","username":null,"id":null})")
                                              << T() << T("token-alpha-1") << "typed" << I(0) << QString();
        QTest::newRow("numeric token and username") << QByteArray(R"({"token":98765432123,"username":123})") << T()
                                                    << T("98765432123") << "123" << I(0) << QString();
        QTest::newRow("id as digits text") << QByteArray(R"({"token":"token-alpha-1","username":"ana","id":"42"})")
                                           << T() << T("token-alpha-1") << "ana" << I() << "42";
        QTest::newRow("id as real") << QByteArray(R"({"token":"token-alpha-1","id":5.0})") << T() << T("token-alpha-1")
                                    << "typed" << I() << "5.0";
        QTest::newRow("id as object") << QByteArray(R"({"token":"token-alpha-1","id":{}})") << T()
                                      << T("token-alpha-1") << "typed" << I() << "{}";
    }
    void recording()
    {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QString>, tokenBefore);
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, username);
        QFETCH(std::optional<qint64>, userId);
        QFETCH(QString, idSent);
        LoopbackServer server;
        server.enqueue(CannedAnswer::http(200, R"({"success":true,"data":)" + data + '}'));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        ApiClient::setAuthToken(tokenBefore);
        QSignalSpy signedIn(_signIn.get(), &SignIn::signedIn);

        const auto outcome = waitFor(_signIn->signIn(QStringLiteral("  typed "), QStringLiteral("pw")));
        QVERIFY(outcome.finished && !outcome.unexpectedException);
        // An id that is no integer fails the sign-in after the entries before it were written.
        QCOMPARE(outcome.error,
                 userId ? std::nullopt : std::optional<QString>("The user id is not an integer: " + idSent));
        QCOMPARE(signedIn.count(), userId ? 1 : 0);
        QCOMPARE(ApiClient::authToken(), token);
        QCOMPARE(_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
        QCOMPARE(_store->getString(prefkeys::username), std::optional<QString>(username));
        QCOMPARE(_store->getInt(prefkeys::userId), userId);
        if (!userId || !token) {
            QVERIFY(!_store->contains(prefkeys::token));
            return;
        }
        // Stored protected, never in clear, and it reads back.
        QVERIFY(_store->getString(prefkeys::token) != token);
        QCOMPARE(readStoredToken(*_store), token);
        QFile file(_store->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(token->toUtf8()));
    }

    // Signed in without a token, every call would go out without credentials: such an answer is a faulty
    // one, the login screen says so, and the sign-in held before stays as it was.
    void anAnswerWithoutATokenIsRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("no token") << QByteArray(R"({"username":"ana","id":3})");
        QTest::newRow("null token") << QByteArray(R"({"token":null,"id":-7})");
        QTest::newRow("empty token") << QByteArray(R"({"token":"","username":"ana","id":3})");
        QTest::newRow("no data") << QByteArray("null");
    }
    void anAnswerWithoutATokenIsRefused()
    {
        QFETCH(QByteArray, data);
        QVERIFY(storeASignIn());
        const QByteArray storedBefore = _store->getString(prefkeys::token).value_or(QString()).toUtf8();
        LoopbackServer server;
        server.enqueue(CannedAnswer::http(200, R"({"success":true,"data":)" + data + '}'));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        QSignalSpy signedIn(_signIn.get(), &SignIn::signedIn);
        LoginPageState login(*_signIn);
        QSignalSpy notices(&login, &LoginPageState::noticeRequested);

        QVERIFY(waitFor(login.login(QStringLiteral("bea"), QStringLiteral("pw"))).finished);
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(int(notices[0][0].value<LoginPageState::Notice>()), int(LoginPageState::Notice::NetworkError));
        QCOMPARE(notices[0][1].toString(),
                 QStringLiteral("Network error: The sign-in answer is malformed: it carries no token"));
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
        QCOMPARE(_store->getString(prefkeys::token).value_or(QString()).toUtf8(), storedBefore);
        QCOMPARE(readStoredToken(*_store), std::optional<QString>("live-token"));
    }

    // A stored token that opens as "" is no credential: it is not taken, while waiting for the keyring
    // as at start-up.
    void aStoredEmptyTokenIsUnopenable()
    {
        Timings timings;
        timings.keyringRetry = std::chrono::milliseconds(10);
        timings.keyringPatience = std::chrono::hours(1);
        _signIn = std::make_unique<SignIn>(*_store, fixedDeviceCode(), timings);
        QVERIFY(_store->setBool(prefkeys::isLoggedIn, true));
        bool keyringOpen = false;
        _signIn->setTokenOpenerForTesting([&](const PreferencesStore&, bool* keyPending) {
            *keyPending = !keyringOpen;
            return keyringOpen ? std::optional<QString>(QString()) : std::nullopt;
        });
        ApiClient::setAuthToken(std::nullopt);
        QVERIFY(_signIn->restore());
        QVERIFY(_signIn->isWaitingForToken());
        QSignalSpy restored(_signIn.get(), &SignIn::tokenRestored);
        QSignalSpy signedOut(_signIn.get(), &SignIn::signedOut);
        keyringOpen = true;
        QTRY_COMPARE(signedOut.count(), 1);
        QCOMPARE(restored.count(), 0);
        QVERIFY(!_signIn->isWaitingForToken());
        QCOMPARE(ApiClient::authToken(), std::nullopt);
    }

    void refusalRecordsNothing()
    {
        LoopbackServer server;
        server.enqueue(CannedAnswer::http(200, R"({"success":false,"msg":"Wrong password","data":{"token":"x"}})"));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        QSignalSpy signedIn(_signIn.get(), &SignIn::signedIn);
        const auto outcome = waitFor(_signIn->signIn("ana", "pw"));
        QVERIFY(outcome.failure && outcome.failure->kind() == ApiError::Kind::Refused);
        QCOMPARE(outcome.failure->serviceMessage(), std::optional<QString>("Wrong password"));
        QCOMPARE(signedIn.count(), 0);
        QVERIFY(!_store->contains(prefkeys::isLoggedIn));
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        // The device code went with the request.
        QCOMPARE(server.requests().first().header("deviceCode"), QByteArray("AA-BB-CC-DD-EE-FF"));
    }

    // A sign-in that cannot be kept whole is not kept at all: the earlier sign-in stays as it was, in
    // memory and on disk, and the login screen hears why.
    void signInThatCannotBeKeptLeavesTheEarlierOne_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("storeBlocked"); // a regular file where the store's folder was
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a user name of 1.5 million characters")
            << QByteArray("{\"token\":\"token-new\",\"id\":5,\"username\":\"" + QByteArray(1'500'000, 'n') + "\"}")
            << false << int(LoginPageState::Notice::NetworkError)
            << QStringLiteral(
                   "Network error: The sign-in answer is malformed: its user name is longer than %1 characters")
                   .arg(limits::kNameChars);
        QTest::newRow("a token past its bound")
            << QByteArray("{\"token\":\"" + QByteArray(limits::kTokenChars + 1, 't') + "\",\"id\":5}") << false
            << int(LoginPageState::Notice::NetworkError)
            << QStringLiteral("Network error: The sign-in answer is malformed: its token is longer than %1 characters")
                   .arg(limits::kTokenChars);
        QTest::newRow("the store cannot be written")
            << QByteArray(R"({"token":"token-new","id":5,"username":"bea"})") << true
            << int(LoginPageState::Notice::Refused) << SignIn::notSavedMessage();
    }
    void signInThatCannotBeKeptLeavesTheEarlierOne()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, storeBlocked);
        QFETCH(int, notice);
        QFETCH(QString, shown);
        const QString folder = _dir->filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(folder));
        _store = std::make_unique<PreferencesStore>(folder + QStringLiteral("/prefs.json"));
        _signIn = std::make_unique<SignIn>(*_store, fixedDeviceCode());
        QVERIFY(storeASignIn());
        if (storeBlocked) {
            QVERIFY(QDir(folder).removeRecursively());
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not save the preferences")));
        }
        LoopbackServer server;
        server.enqueue(CannedAnswer::http(200, R"({"success":true,"data":)" + data + '}'));
        ApiClient::setBaseUrlForTesting(server.url("/malls"));
        QSignalSpy signedIn(_signIn.get(), &SignIn::signedIn);
        LoginPageState login(*_signIn);
        QSignalSpy notices(&login, &LoginPageState::noticeRequested);

        QVERIFY(waitFor(login.login(QStringLiteral("bea"), QStringLiteral("pw"))).finished);
        QCOMPARE(signedIn.count(), 0);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(int(notices[0][0].value<LoginPageState::Notice>()), notice);
        QCOMPARE(notices[0][1].toString(), shown);
        // The earlier sign-in, whole, in memory and, once the folder is back, on disk.
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
        if (storeBlocked) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(_store->setBool(prefkeys::isLoggedIn, true));
        }
        const PreferencesStore reread(_store->filePath());
        for (const PreferencesStore* store : {static_cast<const PreferencesStore*>(_store.get()), &reread}) {
            QCOMPARE(store->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
            QCOMPARE(store->getString(prefkeys::username), std::optional<QString>("ana"));
            QCOMPARE(store->getInt(prefkeys::userId), std::optional<qint64>(9));
            QCOMPARE(readStoredToken(*store), std::optional<QString>("live-token"));
        }
    }

    // Each expiry clears the stored sign-in and asks again for the login screen.
    void tokenExpiryClearsTheStoredSignIn()
    {
        QVERIFY(storeASignIn());
        QSignalSpy signedOut(_signIn.get(), &SignIn::signedOut);

        _signIn->handleTokenExpired(QStringLiteral("live-token"));
        _signIn->handleTokenExpired(QStringLiteral("live-token"));
        QCOMPARE(signedOut.count(), 2);
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        QCOMPARE(_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        for (const QString& key : {prefkeys::username, prefkeys::userId, prefkeys::token})
            QVERIFY2(!_store->contains(key), qPrintable(key));
        // And the store on disk agrees.
        PreferencesStore reread(_store->filePath());
        QCOMPARE(reread.getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        QVERIFY(!reread.contains(prefkeys::token));
    }

    // A late 401 for a request that carried an older token leaves the sign-in made since alone; an
    // expiry after the token was already cleared runs again.
    void onlyTheTokenInUseExpires_data()
    {
        QTest::addColumn<std::optional<QString>>("tokenSent");
        QTest::addColumn<std::optional<QString>>("current");
        QTest::addColumn<bool>("clears");
        using T = std::optional<QString>;
        QTest::newRow("the token in use") << T("live-token") << T("live-token") << true;
        QTest::newRow("an older token, a new sign-in since") << T("old-token") << T("live-token") << false;
        QTest::newRow("sent without a token, signed in since") << T() << T("live-token") << false;
        QTest::newRow("already cleared by an earlier 401") << T("live-token") << T() << true;
        // A call sent while no token was at hand says nothing about the stored sign-in.
        QTest::newRow("sent without a token, none held") << T() << T() << false;
        QTest::newRow("sent with an empty token") << T(QString()) << T() << false;
    }
    void onlyTheTokenInUseExpires()
    {
        QFETCH(std::optional<QString>, tokenSent);
        QFETCH(std::optional<QString>, current);
        QFETCH(bool, clears);
        QVERIFY(storeASignIn());
        ApiClient::setAuthToken(current);
        QSignalSpy signedOut(_signIn.get(), &SignIn::signedOut);
        _signIn->handleTokenExpired(tokenSent);
        QCOMPARE(signedOut.count(), clears ? 1 : 0);
        QCOMPARE(_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(!clears));
        QCOMPARE(_store->contains(prefkeys::token), !clears);
        QCOMPARE(ApiClient::authToken(), clears ? std::nullopt : current);
    }

    // Only the flag and the user name go: the id, the token and authToken stay until the next sign-in.
    void signOutKeepsTheTokenForNextTime()
    {
        QVERIFY(storeASignIn());
        QSignalSpy signedOut(_signIn.get(), &SignIn::signedOut);

        _signIn->signOut();
        QCOMPARE(signedOut.count(), 1);
        QCOMPARE(_store->getBool(prefkeys::isLoggedIn), std::optional<bool>(false));
        QVERIFY(!_store->contains(prefkeys::username));
        QCOMPARE(_store->getInt(prefkeys::userId), std::optional<qint64>(9));
        QCOMPARE(readStoredToken(*_store), std::optional<QString>("live-token"));
        QCOMPARE(ApiClient::authToken(), std::optional<QString>("live-token"));
    }

    // A stored token whose key the keyring has not handed over yet (locked or slow at the start of the
    // desktop session): it is kept and opened again, past the patience too (the tries only grow rarer),
    // until it opens, or until it proves unopenable, which sends the owner to the login screen. Nothing
    // stored changes either way, and a 401 meanwhile cannot concern it.
    void aTokenLockedInTheKeyringIsWaitedFor_data()
    {
        QTest::addColumn<QStringList>("tries"); // each opening's outcome: "locked", "open" or "damaged"
        QTest::addColumn<bool>("restored");
        QTest::newRow("opens on the third try") << QStringList{"locked", "locked", "open"} << true;
        QStringList longWait(12, QStringLiteral("locked"));
        QTest::newRow("opens long after the patience") << (longWait << "open") << true;
        QTest::newRow("found damaged once it answers") << QStringList{"locked", "damaged"} << false;
    }
    void aTokenLockedInTheKeyringIsWaitedFor()
    {
        QFETCH(QStringList, tries);
        QFETCH(bool, restored);
        QVERIFY(storeASignIn());
        ApiClient::setAuthToken(std::nullopt);
        const QByteArray before = fileBytes(_store->filePath());
        Timings timings;
        timings.keyringRetry = std::chrono::milliseconds(10);
        timings.keyringPatience = std::chrono::milliseconds(60); // six tries, then backing off
        timings.keyringRetryLongest = std::chrono::milliseconds(40);
        SignIn signIn(*_store, fixedDeviceCode(), timings);
        int opened = 0;
        signIn.setTokenOpenerForTesting([&](const PreferencesStore& store, bool* keyPending) -> std::optional<QString> {
            const QString outcome = tries.at(qMin<qsizetype>(opened++, tries.size() - 1));
            *keyPending = outcome == u"locked";
            return outcome == u"open" ? readStoredToken(store) : std::nullopt;
        });
        QSignalSpy tokenRestored(&signIn, &SignIn::tokenRestored);
        QSignalSpy signedOut(&signIn, &SignIn::signedOut);

        QVERIFY(signIn.restore());
        QVERIFY(signIn.isWaitingForToken());
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        signIn.handleTokenExpired(std::nullopt);
        QCOMPARE(signedOut.count(), 0);

        QTRY_VERIFY(!signIn.isWaitingForToken());
        QCOMPARE(opened, tries.size());
        QCOMPARE(tokenRestored.count(), restored ? 1 : 0);
        QCOMPARE(signedOut.count(), restored ? 0 : 1);
        QCOMPARE(ApiClient::authToken(), restored ? std::optional<QString>("live-token") : std::nullopt);
        // Nothing stored changed either way: a start with the keyring open uses the sign-in as it is.
        QCOMPARE(fileBytes(_store->filePath()), before);
        QCOMPARE(readStoredToken(*_store), std::optional<QString>("live-token"));
    }

    // A stored token that cannot be opened at all (damaged, its key gone) sends the owner to the login
    // screen at once, before any call could go out without it; nothing stored is removed.
    void anUnopenableStoredTokenIsNoSignIn()
    {
        QVERIFY(storeASignIn());
        ApiClient::setAuthToken(std::nullopt);
        const QByteArray before = fileBytes(_store->filePath());
        SignIn signIn(*_store, fixedDeviceCode());
        signIn.setTokenOpenerForTesting([](const PreferencesStore&, bool* keyPending) -> std::optional<QString> {
            *keyPending = false;
            return std::nullopt;
        });
        QVERIFY(!signIn.restore());
        QVERIFY(!signIn.isWaitingForToken());
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        QCOMPARE(fileBytes(_store->filePath()), before);
    }

    // Sign in at the fake service, use the token, then meet its expiry: the 401 reports the token the
    // call carried, and handing it on clears the sign-in.
    void signedInUntilTheTokenExpires()
    {
        ServiceSim sim;
        QVERIFY2(sim.isRunning(), qPrintable(sim.errorString()));
        ApiClient::setBaseUrlForTesting(sim.baseUrl());

        QVERIFY(waitFor(_signIn->signIn(ServiceSim::kDefaultUser, ServiceSim::kDefaultPassword)).finished);
        const std::optional<QString> token = ApiClient::authToken();
        QVERIFY(token && !token->isEmpty());
        QCOMPARE(readStoredToken(*_store), token);
        const auto user = waitFor(ApiClient::getUserInfo());
        QVERIFY2(user.value && user.value->has_value(), qPrintable(user.error.value_or(QString())));
        QCOMPARE((*user.value)->username, QString(ServiceSim::kDefaultUser));

        QVERIFY(sim.expireTokens());
        const auto profit = waitFor(ApiClient::getUserProfit());
        QVERIFY(profit.failure && profit.failure->kind() == ApiError::Kind::TokenExpired);
        QCOMPARE(profit.failure->tokenSent(), token);
        _signIn->handleTokenExpired(profit.failure->tokenSent());
        QCOMPARE(ApiClient::authToken(), std::nullopt);
        QVERIFY(!readIsLoggedIn(*_store));
        QVERIFY(!_store->contains(prefkeys::token));
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<SignIn> _signIn;
};

QTEST_GUILESS_MAIN(TestSignIn)
#include "TestSignIn.moc"
