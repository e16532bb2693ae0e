#include "platform/DataProtection.h"

#include "common/BuildSettings.h"
#include "platform/UserFolder.h"
#include "platform/unix/Descriptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quorix::platform {

namespace {
constexpr int keyringWaitMs = 2000;
// After the first read, reads that may raise an unlock prompt again (the keyring's lock state cannot be
// read) are made only for so long, and after that only when the keyring changed; a read left unanswered
// (a prompt left open, a hung daemon) is given up for a new one after the same time.
constexpr qint64 keyringPatienceMs = 60'000;
constexpr qsizetype keySize = crypto_secretbox_KEYBYTES;
const QString keyringEntry = QStringLiteral("token-key");
const QString keyFileName = QStringLiteral("token.key");

// Sealed bytes: one byte naming where the key lives, the nonce, then the secretbox (MAC + cipher text).
// Naming the key's home lets a value sealed with the key file open without asking the Secret Service.
enum class KeyHome : char { SecretService = 'S', KeyFile = 'F' };
constexpr qsizetype headerSize = 1 + crypto_secretbox_NONCEBYTES;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray newKey()
{
    QByteArray key(keySize, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

void wipe(QByteArray& secret)
{
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), static_cast<size_t>(secret.size()));
    secret.clear();
}

// ---- Secret Service -------------------------------------------------------------------------------

struct KeyringAnswer
{
    // Locked: the entry was not found while the collection that would hold it is locked. A locked
    // collection hides its items, and a dismissed (or impossible) unlock prompt leaves QtKeychain with
    // nothing but "entry not found", so that answer is checked against the collection's Locked property.
    enum class Outcome { Found, NotFound, Locked, Failed } outcome = Outcome::Failed;
    QByteArray data;
    QString error;
};

const QString secretService = QStringLiteral("org.freedesktop.secrets");
const QString secretServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString secretServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// QtKeychain keeps its entries in the default collection.
const QString defaultCollectionPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");

// Counts the Secret Service's changes heard (a collection changed, was created or deleted; the service
// appeared on the bus): a read that may raise a prompt again waits for one.
std::atomic<quint64> keyringChanges{0};

// Where QtKeychain's entry stands, as the Secret Service's SearchItems tells it: its libsecret schema
// ("org.qt.keychain") files an entry under the attributes "user" (the key) and "server" (the service).
// Unknown: no answer (no Secret Service, an error, no answer in time). Keyring thread only.
enum class EntryLock { Locked, Unlocked, Absent, Unknown };

EntryLock entryLockState(const QString& service, const QString& entry)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);
    QDBusMessage search =
        QDBusMessage::createMethodCall(secretService, secretServicePath, secretServiceInterface, QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("user"), entry}, {QStringLiteral("server"), service}};
    search << QVariant::fromValue(attributes);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(search, QDBus::Block, keyringWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return EntryLock::Unknown;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    if (!locked.isEmpty())
        return EntryLock::Locked;
    return unlocked.isEmpty() ? EntryLock::Absent : EntryLock::Unlocked;
}

// Whether the Secret Service's default collection is locked; nullopt when it cannot tell (no Secret
// Service, no default collection, no answer in time). Keyring thread only: the call blocks it.
std::optional<bool> defaultCollectionLocked()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        secretService, defaultCollectionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, keyringWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant locked = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (locked.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return locked.toBool();
}

// Tells the process when a key that was pending may be at hand: the Secret Service's collections
// changed (CollectionChanged comes with every lock and unlock), the service appeared on the bus, or a
// read owed its answer. Lives on the keyring thread; its D-Bus signals arrive there, never on the GUI
// thread. A burst is one changed().
class KeyringWatch final : public QObject
{
    Q_OBJECT
public:
    KeyringWatch()
    {
        _coalesce.setSingleShot(true);
        _coalesce.setInterval(100);
        connect(&_coalesce, &QTimer::timeout, this, &KeyringWatch::changed);
    }

    // Keyring thread: subscribes to the Secret Service's signals, once.
    void listen()
    {
        if (_listening)
            return;
        _listening = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        for (const char* signal : {"CollectionChanged", "CollectionCreated", "CollectionDeleted"})
            bus.connect(secretService, secretServicePath, secretServiceInterface, QString::fromLatin1(signal), this,
                        SLOT(collectionsChanged()));
        auto* owner = new QDBusServiceWatcher(secretService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(owner, &QDBusServiceWatcher::serviceRegistered, this, &KeyringWatch::collectionsChanged);
    }

    // Any thread.
    void poke() { QMetaObject::invokeMethod(&_coalesce, qOverload<>(&QTimer::start), Qt::QueuedConnection); }

signals:
    void changed();

private slots:
    void collectionsChanged()
    {
        ++keyringChanges;
        poke();
    }

private:
    QTimer _coalesce{this};
    bool _listening = false;
};

// QtKeychain runs its jobs one at a time through an object that lives in the thread of the first job,
// and a job may block on D-Bus or wait for an unlock prompt. So every job runs on one worker thread
// with its own event loop, and the caller waits for the answer for a bounded time only.
class KeyringThread final
{
    Q_DISABLE_COPY_MOVE(KeyringThread)
public:
    static KeyringThread& instance()
    {
        static auto* thread = new KeyringThread; // never destroyed: a stuck job must not hold up exit
        return *thread;
    }

    // One job's answer, filled in by the worker whenever it comes.
    struct Exchange
    {
        QSemaphore done;
        KeyringAnswer answer;
    };
    using Pending = std::shared_ptr<Exchange>;

    // nullopt when no answer came in time.
    std::optional<KeyringAnswer> write(const QString& entry, const QByteArray& data, int waitMs)
    {
        return await(start(entry, data), waitMs);
    }
    // A read whose answer may come later than the caller waits: await() it again, for no time at all.
    // A quiet read first asks whether the entry is locked, and when it is answers Locked without
    // reading: reading a locked entry raises its unlock prompt, which the owner was shown once already at
    // the first read. When that cannot be told, it reads only if mayPrompt, and otherwise answers Failed.
    Pending startRead(const QString& entry, bool quiet = false, bool mayPrompt = true)
    {
        return start(entry, std::nullopt, quiet, mayPrompt);
    }

    // Starts watching the Secret Service (once) and calls onChange on context's thread at each change.
    void watch(QObject* context, std::function<void()> onChange)
    {
        if (!_watching.exchange(true))
            QMetaObject::invokeMethod(&_watch, &KeyringWatch::listen, Qt::QueuedConnection);
        QObject::connect(&_watch, &KeyringWatch::changed, context, std::move(onChange));
    }

    // The answer, once; nullopt while it has not come within waitMs.
    static std::optional<KeyringAnswer> await(const Pending& exchange, int waitMs)
    {
        // The answer is only read once the worker has released it; after a timeout it is left alone.
        if (!exchange->done.tryAcquire(1, waitMs))
            return std::nullopt;
        return std::move(exchange->answer);
    }

private:
    KeyringThread()
    {
        _thread.setObjectName(QStringLiteral("keyring"));
        _context.moveToThread(&_thread);
        _watch.moveToThread(&_thread);
        _thread.start();
        qAddPostRoutine([] {
            QThread& thread = instance()._thread;
            thread.quit();
            thread.wait(QDeadlineTimer(500));
        });
    }

    Pending start(const QString& entry, const std::optional<QByteArray>& data, bool quiet = false,
                  bool mayPrompt = true)
    {
        auto exchange = std::make_shared<Exchange>();
        const QString service = QString::fromUtf8(build::product);
        KeyringWatch* watch = &_watch;
        QMetaObject::invokeMethod(
            &_context,
            [exchange, service, entry, data, quiet, mayPrompt, watch] {
                if (quiet) {
                    const EntryLock state = entryLockState(service, entry);
                    const bool locked =
                        state == EntryLock::Locked || (state == EntryLock::Unknown && defaultCollectionLocked() == true);
                    if (locked || (state == EntryLock::Unknown && !mayPrompt)) {
                        exchange->answer.outcome = locked ? KeyringAnswer::Outcome::Locked : KeyringAnswer::Outcome::Failed;
                        if (!locked)
                            exchange->answer.error = QStringLiteral("cannot tell whether the keyring is locked; it "
                                                                    "is read again when it changes");
                        exchange->done.release();
                        watch->poke();
                        return;
                    }
                }
                QKeychain::Job* job = nullptr;
                if (data) {
                    auto* writeJob = new QKeychain::WritePasswordJob(service);
                    writeJob->setBinaryData(*data);
                    job = writeJob;
                } else {
                    job = new QKeychain::ReadPasswordJob(service);
                }
                job->setKey(entry);
                job->setAutoDelete(true);
                job->setInsecureFallback(false); // never a plain-text copy of the key
                QObject::connect(job, &QKeychain::Job::finished, job, [exchange, watch, service,
                                                                       entry](QKeychain::Job* finished) {
                    KeyringAnswer& answer = exchange->answer;
                    if (finished->error() == QKeychain::NoError) {
                        answer.outcome = KeyringAnswer::Outcome::Found;
                        if (auto* readJob = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                            answer.data = readJob->binaryData();
                    } else if (finished->error() == QKeychain::EntryNotFound) {
                        // "Not found" is believed only when the Secret Service finds no such item at all:
                        // a locked one (in whichever collection) waits, and so does one it cannot tell of.
                        answer.error = finished->errorString();
                        switch (entryLockState(service, entry)) {
                        case EntryLock::Absent:
                            answer.outcome = KeyringAnswer::Outcome::NotFound;
                            break;
                        case EntryLock::Locked:
                            answer.outcome = KeyringAnswer::Outcome::Locked;
                            break;
                        case EntryLock::Unlocked:
                            answer.outcome = KeyringAnswer::Outcome::Failed;
                            answer.error = QStringLiteral("the keyring holds the entry but did not hand it over");
                            break;
                        case EntryLock::Unknown:
                            answer.outcome = defaultCollectionLocked() == true ? KeyringAnswer::Outcome::Locked
                                                                               : KeyringAnswer::Outcome::Failed;
                            if (answer.outcome == KeyringAnswer::Outcome::Failed)
                                answer.error = QStringLiteral("cannot tell whether the keyring is locked");
                            break;
                        }
                    } else {
                        answer.outcome = KeyringAnswer::Outcome::Failed;
                        answer.error = finished->errorString();
                    }
                    exchange->done.release();
                    // A caller that gave up waiting hears of the answer now rather than at its next try.
                    watch->poke();
                });
                job->start();
            },
            Qt::QueuedConnection);
        return exchange;
    }

    QThread _thread;
    QObject _context;
    KeyringWatch _watch;
    std::atomic<bool> _watching{false};
};

// ---- Key file -------------------------------------------------------------------------------------

std::optional<QByteArray> readKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray key = file.read(keySize + 1);
    if (key.size() != keySize) {
        qWarning("The token key file %s is damaged", qUtf8Printable(path));
        wipe(key);
        return std::nullopt;
    }
    return key;
}

// The key goes into a temporary 0600 file first and is then linked under its name, so the key file is
// never seen half written and a key file that appeared meanwhile is never replaced.
std::optional<QByteArray> createKeyFile(const QString& path)
{
    QByteArray key = newKey();
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // created with mode 0600
    if (fd < 0) {
        qWarning("Could not create the token key file %s: %s", qUtf8Printable(path), std::strerror(errno));
        return std::nullopt;
    }
    int writeError = ::fchmod(fd, 0600) == 0 ? writeAll(fd, key.constData(), key.size()) : errno;
    if (writeError == 0)
        writeError = syncToDisk(fd);
    ::close(fd);
    if (writeError != 0) {
        ::unlink(temporary.constData());
        qWarning("Could not write the token key file %s: %s", qUtf8Printable(path), std::strerror(writeError));
        return std::nullopt;
    }
    const QByteArray target = QFile::encodeName(path);
    int linkError = ::link(temporary.constData(), target.constData()) == 0 ? 0 : errno;
    if (linkError != 0 && linkError != EEXIST) // a file system without hard links
        linkError = ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
    ::unlink(temporary.constData());
    if (linkError == EEXIST) {
        wipe(key);
        return readKeyFile(path);
    }
    if (linkError != 0) {
        qWarning("Could not create the token key file %s: %s", qUtf8Printable(path), std::strerror(linkError));
        return std::nullopt;
    }
    return key;
}

// ---- The process's key ----------------------------------------------------------------------------

class KeyCache final
{
    Q_DISABLE_COPY_MOVE(KeyCache)
public:
    KeyCache() = default;

    static KeyCache& instance()
    {
        static KeyCache cache;
        return cache;
    }

    // The key to seal with: the Secret Service's when it answers, else the key file's (made when missing).
    std::optional<std::pair<KeyHome, QByteArray>> sealingKey()
    {
        QMutexLocker lock(&_mutex);
        askKeyringOnce();
        if (_keyringKey)
            return std::make_pair(KeyHome::SecretService, *_keyringKey);
        if (_keyring == Keyring::Answered) {
            QByteArray key = newKey();
            const auto answer = KeyringThread::instance().write(keyringEntry, key, keyringWaitMs);
            if (answer && answer->outcome == KeyringAnswer::Outcome::Found) {
                _keyringKey = key;
                return std::make_pair(KeyHome::SecretService, key);
            }
            wipe(key);
            noteKeyringDown(answer ? answer->error : QStringLiteral("no answer in time"));
        }
        if (!_fileKey) {
            const QString path = protectionKeyFilePath();
            _fileKey = readKeyFile(path);
            if (!_fileKey) {
                QFile::remove(path); // damaged: nothing sealed with it can be opened anyway
                _fileKey = createKeyFile(path);
            }
        }
        if (!_fileKey)
            return std::nullopt;
        return std::make_pair(KeyHome::KeyFile, *_fileKey);
    }

    // The key a value was sealed with; never creates one. keyPending: the Secret Service has not
    // handed the key over yet (no answer in time, no Secret Service, or its collection locked); a later
    // call asks it again without waiting.
    std::optional<QByteArray> openingKey(KeyHome home, bool* keyPending)
    {
        QMutexLocker lock(&_mutex);
        if (home == KeyHome::SecretService) {
            const bool asked = _keyring != Keyring::Unknown;
            askKeyringOnce();
            if (asked && isWaiting())
                askKeyringAgain();
            *keyPending = !_keyringKey && isWaiting();
            return _keyringKey;
        }
        if (!_fileKey)
            _fileKey = readKeyFile(protectionKeyFilePath());
        return _fileKey;
    }

    void reset()
    {
        QMutexLocker lock(&_mutex);
        if (_keyringKey)
            wipe(*_keyringKey);
        if (_fileKey)
            wipe(*_fileKey);
        _keyringKey.reset();
        _fileKey.reset();
        _keyring = Keyring::Unknown;
        _pendingRead.reset();
    }

private:
    // Down: no answer in time, or an error (no Secret Service, say). Locked: its collection is locked.
    // Both mean "not yet": a key kept there is waited for, a new key goes to the key file.
    enum class Keyring { Unknown, Answered, Down, Locked };

    bool isWaiting() const { return _keyring == Keyring::Down || _keyring == Keyring::Locked; }

    void askKeyringOnce()
    {
        if (_keyring != Keyring::Unknown)
            return;
        // This read may raise the keyring's unlock prompt; the reads after it do not (quiet).
        _changesAtRead = keyringChanges.load();
        _sinceFirstRead.start();
        _pendingRead = KeyringThread::instance().startRead(keyringEntry);
        _pendingSince.start();
        const auto answer = KeyringThread::await(_pendingRead, keyringWaitMs);
        if (!answer) {
            // The read stays open: a keyring that answers late is heard by askKeyringAgain().
            noteKeyringDown(QStringLiteral("no answer in time"));
            return;
        }
        _pendingRead.reset();
        takeVerdict(*answer);
    }

    // While waiting: the answer to the read still open (late, or started by the call before), or else
    // a new quiet read whose answer a later call picks up (watchKeyStore tells when it has come). A read
    // still open once the keyring changed, or after the patience, may never answer (an unlock prompt
    // left open, a hung daemon): a new quiet read takes its place. Never waits.
    void askKeyringAgain()
    {
        const quint64 changes = keyringChanges.load();
        if (_pendingRead && _pendingRead->done.available() == 0 &&
            (changes != _changesAtRead || _pendingSince.hasExpired(keyringPatienceMs))) {
            qWarning("The keyring has not answered a read for %lld s; reading again",
                     static_cast<long long>(_pendingSince.elapsed() / 1000));
            _pendingRead.reset();
        }
        if (!_pendingRead) {
            // Past the patience, a read that may prompt again waits for a change of the keyring: on a
            // desktop whose lock state cannot be read, every read would open the unlock dialog anew.
            const bool mayPrompt = changes != _changesAtRead || !_sinceFirstRead.hasExpired(keyringPatienceMs);
            _changesAtRead = changes;
            _pendingRead = KeyringThread::instance().startRead(keyringEntry, /*quiet=*/true, mayPrompt);
            _pendingSince.start();
        }
        const auto answer = KeyringThread::await(_pendingRead, 0);
        if (!answer)
            return;
        _pendingRead.reset();
        takeVerdict(*answer);
    }

    void takeVerdict(const KeyringAnswer& answer)
    {
        switch (answer.outcome) {
        case KeyringAnswer::Outcome::Failed:
            if (_keyring != Keyring::Down)
                noteKeyringDown(answer.error);
            return;
        case KeyringAnswer::Outcome::Locked:
            if (_keyring != Keyring::Locked)
                qWarning("The keyring is locked; the token key waits for it to be unlocked, and a new key goes "
                         "to the token key file meanwhile");
            _keyring = Keyring::Locked;
            return;
        case KeyringAnswer::Outcome::Found:
        case KeyringAnswer::Outcome::NotFound:
            takeAnswer(answer);
            return;
        }
    }

    void takeAnswer(const KeyringAnswer& answer)
    {
        _keyring = Keyring::Answered;
        if (answer.outcome == KeyringAnswer::Outcome::Found && answer.data.size() == keySize)
            _keyringKey = answer.data;
    }

    void noteKeyringDown(const QString& why)
    {
        // A locked or absent keyring is normal: the key file takes over for the rest of the process.
        _keyring = Keyring::Down;
        qWarning("Secret Service unavailable (%s); using the token key file", qUtf8Printable(why));
    }

    QMutex _mutex;
    Keyring _keyring = Keyring::Unknown;
    KeyringThread::Pending _pendingRead;
    QElapsedTimer _pendingSince;   // since _pendingRead was started
    QElapsedTimer _sinceFirstRead; // since the process's first read
    quint64 _changesAtRead = 0;    // keyringChanges when the last read was started
    std::optional<QByteArray> _keyringKey;
    std::optional<QByteArray> _fileKey;
};
} // namespace

QString protectionKeyFilePath()
{
    return applicationDataFolder() + u'/' + keyFileName;
}

void resetProtectionForTesting()
{
    KeyCache::instance().reset();
}

void watchKeyStore(QObject* context, std::function<void()> onChange)
{
    KeyringThread::instance().watch(context, std::move(onChange));
}

std::optional<QByteArray> protectData(const QByteArray& plain)
{
    if (!sodiumReady()) {
        qWarning("libsodium could not be initialised");
        return std::nullopt;
    }
    auto key = KeyCache::instance().sealingKey();
    if (!key) {
        qWarning("No key to protect the token with");
        return std::nullopt;
    }
    QByteArray sealed(headerSize + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    bytes[0] = static_cast<unsigned char>(key->first);
    randombytes_buf(bytes + 1, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes + headerSize, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), bytes + 1,
                          reinterpret_cast<const unsigned char*>(key->second.constData()));
    wipe(key->second);
    return sealed;
}

std::optional<QByteArray> unprotectData(const QByteArray& sealed, bool* keyPending)
{
    bool pending = false;
    if (keyPending)
        *keyPending = false;
    if (!sodiumReady() || sealed.size() < headerSize + qsizetype(crypto_secretbox_MACBYTES))
        return std::nullopt;
    const auto home = static_cast<KeyHome>(sealed.at(0));
    if (home != KeyHome::SecretService && home != KeyHome::KeyFile)
        return std::nullopt;
    auto key = KeyCache::instance().openingKey(home, &pending);
    if (keyPending)
        *keyPending = pending;
    if (!key)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - headerSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), bytes + headerSize,
                                                  static_cast<unsigned long long>(sealed.size() - headerSize),
                                                  bytes + 1, reinterpret_cast<const unsigned char*>(key->constData()));
    wipe(*key);
    if (opened != 0) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

} // namespace quorix::platform

#include "DataProtectionUnix.moc"
