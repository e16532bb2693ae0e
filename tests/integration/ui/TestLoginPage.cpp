// The login screen against the fake service: what is sent, what is stored, what the user sees.
#include "../../unit/ui/UrlRecorder.h"
#include "../state/DashboardFixture.h"

#include "common/BuildSettings.h"
#include "service/ApiClient.h"
#include "state/LoginPageState.h"
#include "state/SignIn.h"
#include "storage/StoredSignIn.h"
#include "ui/LoginPage.h"
#include "ui/widgets/ActionButton.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/Notice.h"
#include "ui/widgets/TextButton.h"

#include <QLineEdit>
#include <QStyleOption>
#include <QTest>

using namespace quorix;
using namespace quorix::test;
using namespace std::chrono_literals;

namespace {

const QString kLoginPath = QStringLiteral("/malls/login");

SimFault answerWith(const QByteArray& body)
{
    return SimFault::status(200, body, "application/json");
}

// The value of one field of a recorded multipart sign-in form.
QString formField(const Json& request, const char* name)
{
    for (const Json& part : request.value("parts", Json::array())) {
        if (part.value("name", std::string()) == name)
            return toQString(part.value("value", std::string()));
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestLoginPage final : public QObject
{
    Q_OBJECT

    std::unique_ptr<DashboardEnv> env;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<SignIn> signIn;
    std::unique_ptr<LoginPage> page;
    int prefsCount = 0;
    int signedIn = 0; // the sign-ins the shell would follow to the dashboard

    QLineEdit* field(const QString& name) const
    {
        for (auto* edit : page->findChildren<QLineEdit*>())
            if (edit->accessibleName() == name)
                return edit;
        return nullptr;
    }
    ActionButton* loginButton() const { return page->findChild<ActionButton*>(); }
    Notice* notice() const { return page->findChild<Notice*>(QStringLiteral("notice")); }
    IconButton* eye() const
    {
        for (auto* button : page->findChildren<IconButton*>())
            if (button->accessibleName().endsWith(QStringLiteral("password")))
                return button;
        return nullptr;
    }
    void type(const QString& username, const QString& password)
    {
        field(QStringLiteral("Username"))->setText(username);
        field(QStringLiteral("Password"))->setText(password);
    }
    void pressLogin() { QTest::mouseClick(loginButton(), Qt::LeftButton); }
    bool isLoading() const { return page->state()->isLoading(); }
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!isLoading(), 10000); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void emptyFieldsSendNothing_data();
    void emptyFieldsSendNothing();
    void successSendsTrimmedTextsStoresAndNavigates();
    void successWithoutDataStoresNothing();
    void busyButtonCannotBePressedTwice();
    void enterDoesNotSignIn();
    void refusalShowsTheMessage_data();
    void refusalShowsTheMessage();
    void nonIntegerIdKeepsEarlierEntries();
    void networkFailureIsReportedAndLogged();
    void pageDestroyedMidRequestStillSignsIn();
    void eyeButtonFlipsMaskingKeepingTheText();
    void registerOpensTheWebPage();
    void screenReadsTopToBottom();
};

void TestLoginPage::initTestCase()
{
    env = std::make_unique<DashboardEnv>();
    QVERIFY2(env->sim.isRunning(), qPrintable(env->sim.errorString()));
}

void TestLoginPage::init()
{
    QVERIFY(env->reset());
    // A fresh capture made after the old one is gone (replacing it in one step leaves no sink).
    env->log.reset();
    env->log = std::make_unique<LogCapture>();
    // The login screen starts signed out, with a store of its own for each test.
    ApiClient::setAuthToken(std::nullopt);
    QVERIFY(env->sim.clearRequests());
    prefs =
        std::make_unique<PreferencesStore>(env->prefsDir.filePath(QStringLiteral("login-%1.json").arg(++prefsCount)));
    PreferencesStore::setInstanceForTesting(prefs.get());
    signIn = std::make_unique<SignIn>(*prefs);
    signedIn = 0;
    connect(signIn.get(), &SignIn::signedIn, this, [this] { ++signedIn; });
    page = std::make_unique<LoginPage>(*signIn);
    page->resize(420, 900);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void TestLoginPage::cleanup()
{
    page.reset();
    signIn.reset();
    PreferencesStore::setInstanceForTesting(env->prefs.get());
    prefs.reset();
    env->sim.clearFaults();
}

void TestLoginPage::cleanupTestCase()
{
    env.reset();
}

void TestLoginPage::emptyFieldsSendNothing_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("no user name") << ""
                                  << "demo-password";
    QTest::newRow("user name of spaces") << "   "
                                         << "demo-password";
    QTest::newRow("no password") << "demo"
                                 << "";
    QTest::newRow("password of white space") << "demo"
                                             << " \t ";
}

void TestLoginPage::emptyFieldsSendNothing()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    type(username, password);
    pressLogin();
    QVERIFY(!isLoading());
    QVERIFY(notice()->isVisible());
    QCOMPARE(notice()->text(), QStringLiteral("Please enter username and password"));
    QCOMPARE(notice()->icon(), std::nullopt);
    QTest::qWait(100);
    QCOMPARE(env->sim.requests(kLoginPath).size(), 0);
    QCOMPARE(signedIn, 0);
    // The texts stay as typed.
    QCOMPARE(field(QStringLiteral("Username"))->text(), username);
}

void TestLoginPage::successSendsTrimmedTextsStoresAndNavigates()
{
    type(QStringLiteral("  demo "), QStringLiteral(" demo-password  "));
    pressLogin();
    QVERIFY(isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(signedIn, 1, 10000);
    waitUntilIdle();

    const QList<Json> calls = env->sim.requests(kLoginPath);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(formField(calls[0], "username"), QStringLiteral("demo"));
    QCOMPARE(formField(calls[0], "password"), QStringLiteral("demo-password"));

    QCOMPARE(prefs->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
    QCOMPARE(prefs->getString(prefkeys::username), std::optional<QString>(QStringLiteral("demo")));
    QVERIFY(prefs->getInt(prefkeys::userId).has_value());
    // The token is kept sealed: the stored text is not the token, and it opens to the one in memory.
    const auto token = ApiClient::authToken();
    QVERIFY(token && !token->isEmpty());
    QVERIFY(prefs->getString(prefkeys::token) != token);
    QCOMPARE(readStoredToken(*prefs), token);
    QVERIFY(!notice()->isVisible());
}

// A "success" that carries no token could sign in to nothing: no call may go out without one. It fails
// as a malformed answer, and nothing is stored.
void TestLoginPage::successWithoutDataStoresNothing()
{
    QVERIFY(env->sim.setFault(QStringLiteral("login"), answerWith(R"({"success":true,"msg":"ok"})")));
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin();
    waitUntilIdle();
    QCOMPARE(notice()->text(), QStringLiteral("Network error: The sign-in answer is malformed: it carries no token"));
    QCOMPARE(signedIn, 0);
    QVERIFY(!prefs->contains(prefkeys::isLoggedIn));
    QVERIFY(!prefs->contains(prefkeys::token));
    QCOMPARE(ApiClient::authToken(), std::nullopt);
    QVERIFY(loginButton()->isEnabled());
}

void TestLoginPage::busyButtonCannotBePressedTwice()
{
    QVERIFY(env->sim.setFault(QStringLiteral("login"), SimFault::delay(400).times(1)));
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin();
    QVERIFY(isLoading());
    QVERIFY(!loginButton()->isEnabled());
    QVERIFY(loginButton()->isSpinning());
    pressLogin();
    page->state()->login(QStringLiteral("demo"), QStringLiteral("demo-password"));
    // The fields and the eye stay usable while it waits.
    QVERIFY(field(QStringLiteral("Password"))->isEnabled());
    QVERIFY(eye()->isEnabled());
    waitUntilIdle();
    QVERIFY(loginButton()->isEnabled());
    QVERIFY(!loginButton()->isBusy());
    QCOMPARE(env->sim.requests(kLoginPath).size(), 1);
    QCOMPARE(signedIn, 1);
}

void TestLoginPage::enterDoesNotSignIn()
{
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    QTest::keyClick(field(QStringLiteral("Username")), Qt::Key_Return);
    QTest::keyClick(field(QStringLiteral("Password")), Qt::Key_Enter);
    QTest::keyClick(page.get(), Qt::Key_Return);
    QVERIFY(!isLoading());
    QTest::qWait(100);
    QCOMPARE(env->sim.requests(kLoginPath).size(), 0);
}

void TestLoginPage::refusalShowsTheMessage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the service's message") << QByteArray() << "Invalid username or password";
    QTest::newRow("no msg") << QByteArray(R"({"success":false})") << "Login failed";
    QTest::newRow("null msg") << QByteArray(R"({"success":false,"msg":null})") << "Login failed";
    QTest::newRow("empty msg") << QByteArray(R"({"success":false,"msg":""})") << "";
    QTest::newRow("numeric msg") << QByteArray(R"({"success":false,"msg":42})") << "42";
    QTest::newRow("success as text") << QByteArray(R"({"success":"true","msg":"nope","data":{"token":"t"}})") << "nope";
}

void TestLoginPage::refusalShowsTheMessage()
{
    QFETCH(QByteArray, answer);
    if (answer.isEmpty())
        type(QStringLiteral("demo"), QStringLiteral("wrong-password"));
    else {
        QVERIFY(env->sim.setFault(QStringLiteral("login"), answerWith(answer)));
        type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    }
    pressLogin();
    waitUntilIdle();
    QVERIFY(notice()->isVisible());
    QTEST(notice()->text(), "shown");
    QCOMPARE(notice()->icon(), std::optional<Icon>(Icon::ErrorMark));
    QCOMPARE(signedIn, 0);
    QVERIFY(!prefs->contains(prefkeys::isLoggedIn));
    QCOMPARE(ApiClient::authToken(), std::nullopt);
    // The texts are kept for another try.
    QCOMPARE(field(QStringLiteral("Username"))->text(), QStringLiteral("demo"));
}

void TestLoginPage::nonIntegerIdKeepsEarlierEntries()
{
    QVERIFY(env->sim.setFault(QStringLiteral("login"),
                              answerWith(R"({"success":true,"data":{"token":"tok-1","username":"alice","id":"7a"}})")));
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin();
    waitUntilIdle();
    QCOMPARE(prefs->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
    QCOMPARE(prefs->getString(prefkeys::username), std::optional<QString>(QStringLiteral("alice")));
    QVERIFY(!prefs->contains(prefkeys::userId));
    QCOMPARE(signedIn, 0);
    QVERIFY(notice()->text().startsWith(QStringLiteral("Network error: ")));
    QCOMPARE(notice()->icon(), std::optional<Icon>(Icon::WifiOff));
    const QString reason = notice()->text().mid(QStringLiteral("Network error: ").size());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(env->log->startingWith(QStringLiteral("[LOGIN] error: ")),
             QStringList{QStringLiteral("[LOGIN] error: ") + reason});
}

void TestLoginPage::networkFailureIsReportedAndLogged()
{
    QVERIFY(env->sim.setFault(QStringLiteral("login"), SimFault::drop()));
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin();
    waitUntilIdle();
    QVERIFY(notice()->text().startsWith(QStringLiteral("Network error: ")));
    QCOMPARE(notice()->icon(), std::optional<Icon>(Icon::WifiOff));
    const QString reason = notice()->text().mid(QStringLiteral("Network error: ").size());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(env->log->startingWith(QStringLiteral("[LOGIN] error: ")),
             QStringList{QStringLiteral("[LOGIN] error: ") + reason});
    QCOMPARE(signedIn, 0);
    QVERIFY(loginButton()->isEnabled());
}

// The sign-in belongs to its owner, not to the screen that asked: it completes without the page,
// and nothing touches the page that is gone.
void TestLoginPage::pageDestroyedMidRequestStillSignsIn()
{
    QVERIFY(env->sim.setFault(QStringLiteral("login"), SimFault::delay(300).times(1)));
    type(QStringLiteral("demo"), QStringLiteral("demo-password"));
    pressLogin();
    QVERIFY(isLoading());
    page.reset();
    QTRY_COMPARE_WITH_TIMEOUT(signedIn, 1, 10000);
    QCOMPARE(env->sim.requests(kLoginPath).size(), 1);
    QCOMPARE(prefs->getBool(prefkeys::isLoggedIn), std::optional<bool>(true));
    QVERIFY(ApiClient::authToken());
}

void TestLoginPage::eyeButtonFlipsMaskingKeepingTheText()
{
    QLineEdit* password = field(QStringLiteral("Password"));
    password->setText(QStringLiteral("s3cret pass"));
    QVERIFY(page->state()->isPasswordObscured());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QStyleOptionFrame option;
    option.initFrom(password);
    QCOMPARE(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, password), 0x2022);
    QCOMPARE(eye()->glyph(), Icon::EyeOff);
    QCOMPARE(eye()->accessibleName(), QStringLiteral("Show password"));

    QTest::mouseClick(eye(), Qt::LeftButton);
    QVERIFY(!page->state()->isPasswordObscured());
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->text(), QStringLiteral("s3cret pass"));
    QCOMPARE(eye()->glyph(), Icon::Eye);
    QCOMPARE(eye()->accessibleName(), QStringLiteral("Hide password"));

    QTest::mouseClick(eye(), Qt::LeftButton);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->text(), QStringLiteral("s3cret pass"));
}

void TestLoginPage::registerOpensTheWebPage()
{
    UrlRecorder recorder;
    TextButton* link = nullptr;
    for (auto* button : page->findChildren<TextButton*>())
        if (button->text() == QStringLiteral("Register an account"))
            link = button;
    QVERIFY(link);
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QString::fromUtf8(build::registerUrl))});
    QVERIFY(!isLoading());
}

// Tab walks the controls in the order they appear, each named for assistive technology.
void TestLoginPage::screenReadsTopToBottom()
{
    QStringList names;
    QWidget* current = field(QStringLiteral("Username"));
    current->setFocus();
    for (int i = 0; i < 5; ++i) {
        names << current->accessibleName();
        current = current->nextInFocusChain();
        while (!(current->focusPolicy() & Qt::TabFocus) || !current->isVisible())
            current = current->nextInFocusChain();
    }
    QCOMPARE(names,
             (QStringList{QStringLiteral("Username"), QStringLiteral("Password"), QStringLiteral("Show password"),
                          QStringLiteral("LOGIN"), QStringLiteral("Register an account")}));
}

QTEST_MAIN(TestLoginPage)
#include "TestLoginPage.moc"
