#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Two real copies of the program, sharing one user's folders as two starts by the same user would.
class TestTwoCopies : public QObject
{
    Q_OBJECT

    struct Copy
    {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QByteArray err;

        int count(const char* text) const { return int(err.count(text)); }
    };

    static constexpr const char* listening = "Listening for other copies of the program";
    static constexpr const char* broughtToFront = "asked this one to come to the front";
    static constexpr const char* ignored = "Ignored a hand-over message";
    static constexpr int startUpBound = 20000;

    QTemporaryDir _home;
    QProcessEnvironment _env;
    std::unique_ptr<Copy> _first;

    // runtime: the per-user runtime folder of another login of the same user (empty: this login's).
    std::unique_ptr<Copy> start(const QStringList& arguments = {}, const QString& runtime = {})
    {
        auto copy = std::make_unique<Copy>();
        QProcessEnvironment env = _env;
        if (!runtime.isEmpty())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        copy->process->setProcessEnvironment(env);
        copy->process->setProgram(QStringLiteral(QUORIX_APP_PATH));
        copy->process->setArguments(arguments);
        Copy* raw = copy.get();
        connect(copy->process.get(), &QProcess::readyReadStandardError, this,
                [raw] { raw->err += raw->process->readAllStandardError(); });
        copy->process->start();
        return copy;
    }

    QString pipeName() const
    {
#ifdef Q_OS_WIN
        return QStringLiteral("Quorix_SingleInstance");
#else
        return _home.filePath(QStringLiteral("runtime/Quorix_SingleInstance"));
#endif
    }

    void send(QObject* owner, const QByteArray& bytes)
    {
        auto* socket = new QLocalSocket(owner);
        socket->connectToServer(pipeName());
        QVERIFY2(socket->waitForConnected(5000), qPrintable(socket->errorString()));
        socket->write(bytes);
        socket->disconnectFromServer();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_home.isValid());
        const QString runtime = _home.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QDir().mkpath(_home.filePath(QStringLiteral("config"))));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString otherRuntime = _home.filePath(QStringLiteral("runtime2"));
        QVERIFY(QDir().mkpath(otherRuntime));
        QVERIFY(QFile::setPermissions(otherRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        _env = QProcessEnvironment::systemEnvironment();
        _env.insert(QStringLiteral("HOME"), _home.path());
        _env.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral("config")));
        _env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        _env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        _env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        _env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorix.app.info=true"));
    }

    void cleanupTestCase()
    {
        if (_first) {
            _first->process->kill();
            _first->process->waitForFinished(5000);
        }
    }

    void secondCopyHandsOverAndEnds()
    {
        _first = start();
        QTRY_VERIFY_WITH_TIMEOUT(_first->count(listening) == 1, startUpBound);

        auto second = start();
        QTRY_COMPARE_WITH_TIMEOUT(second->process->state(), QProcess::NotRunning, startUpBound);
        QCOMPARE(second->process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process->exitCode(), 0);
        // It ended in the single-instance step, before anything after it (the window comes later).
        QCOMPARE(second->count(listening), 0);

        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 1, startUpBound);
        QCOMPARE(_first->process->state(), QProcess::Running);
    }

    void badMessagesChangeNothing()
    {
        QVERIFY(_first);
        QObject peers;
        const QList<QByteArray> messages{
            QByteArray("garbage\x01\x02"),          QByteArray("{\"show\": true}"),
            QByteArray("[\"\xc3\x28\"]"),           QByteArray(),
            "[" + QByteArray(70 * 1024, ' ') + "]",
        };
        for (const QByteArray& message : messages)
            send(&peers, message);
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(ignored), messages.size(), startUpBound);
        QCOMPARE(_first->count(broughtToFront), 1);
        QCOMPARE(_first->process->state(), QProcess::Running);

        // Still listening, still answering a proper hand-over.
        send(&peers, "[]");
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 2, startUpBound);
        QCOMPARE(_first->process->state(), QProcess::Running);
    }

    // A copy that crashed leaves its lock and socket behind; the next start becomes the first anyway.
    void crashedCopyLeavesNothingInTheWay()
    {
        QVERIFY(_first);
        _first->process->kill();
        QVERIFY(_first->process->waitForFinished(startUpBound));

        _first = start();
        QTRY_VERIFY_WITH_TIMEOUT(_first->count(listening) == 1, startUpBound);
        auto second = start();
        QTRY_COMPARE_WITH_TIMEOUT(second->process->state(), QProcess::NotRunning, startUpBound);
        QCOMPARE(second->process->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 1, startUpBound);
    }

    // Started in the tray, the first copy still answers; a second copy started the same way (or with a
    // switch the program does not know) hands over and ends with 0, and the first comes to the front.
    void quietStartsHandOverToo()
    {
        QVERIFY(_first);
        _first->process->kill();
        QVERIFY(_first->process->waitForFinished(startUpBound));

        _first = start({QStringLiteral("--background")});
        QTRY_VERIFY_WITH_TIMEOUT(_first->count(listening) == 1, startUpBound);
        QCOMPARE(_first->count("Ignoring"), 0);
        auto second = start({QStringLiteral("--background"), QStringLiteral("--no-such-switch")});
        QTRY_COMPARE_WITH_TIMEOUT(second->process->state(), QProcess::NotRunning, startUpBound);
        QCOMPARE(second->process->exitCode(), 0);
        QCOMPARE(second->count("Ignoring what this program does not know: --no-such-switch"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 1, startUpBound);
        QCOMPARE(_first->process->state(), QProcess::Running);
    }

    // A second login of the same user has a runtime folder of its own but the same data folder: a copy
    // started there hands over to the first wherever it listens, and ends with 0. A crashed first copy
    // leaves the data folder's lock and its address behind; the next copy, from either login, takes over.
    void aSecondLoginHandsOverThroughTheDataFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("one session's copies share the named mutex; the data folder's lock is reached from another session");
#endif
        const QString otherLogin = _home.filePath(QStringLiteral("runtime2"));
        QVERIFY(_first);
        _first->process->kill();
        QVERIFY(_first->process->waitForFinished(startUpBound));

        _first = start();
        QTRY_VERIFY_WITH_TIMEOUT(_first->count(listening) == 1, startUpBound);
        auto second = start({}, otherLogin);
        QTRY_COMPARE_WITH_TIMEOUT(second->process->state(), QProcess::NotRunning, startUpBound);
        QCOMPARE(second->process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->process->exitCode(), 0);
        QCOMPARE(second->count(listening), 0);
        QCOMPARE(second->count("Another copy of the program uses the data folder"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 1, startUpBound);
        QCOMPARE(_first->process->state(), QProcess::Running);

        _first->process->kill();
        QVERIFY(_first->process->waitForFinished(startUpBound));
        _first = start({}, otherLogin);
        QTRY_VERIFY_WITH_TIMEOUT(_first->count(listening) == 1, startUpBound);
        QVERIFY(_first->err.contains(QFile::encodeName(otherLogin)));
        auto third = start();
        QTRY_COMPARE_WITH_TIMEOUT(third->process->state(), QProcess::NotRunning, startUpBound);
        QCOMPARE(third->process->exitCode(), 0);
        QCOMPARE(third->count(listening), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_first->count(broughtToFront), 1, startUpBound);
    }
};

QTEST_GUILESS_MAIN(TestTwoCopies)
#include "TestTwoCopies.moc"
