#include "platform/InstanceLock.h"

#include <windows.h>

namespace quorix::platform {
namespace {

QString systemMessage(DWORD code)
{
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed()
                          : QStringLiteral("error %1").arg(code);
    LocalFree(buffer);
    return text;
}

class WinInstanceLock final : public InstanceLock
{
public:
    explicit WinInstanceLock(QString name)
        : _name(std::move(name))
    {
    }

    ~WinInstanceLock() override
    {
        if (_mutex)
            CloseHandle(_mutex);
    }

    Result tryAcquire() override
    {
        const std::wstring name = _name.toStdWString();
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD error = GetLastError();
        if (!mutex) {
            // A mutex of that name made under another security context is still a holder.
            if (error == ERROR_ACCESS_DENIED)
                return Result::HeldElsewhere;
            _error = systemMessage(error);
            return Result::Failed;
        }
        if (error == ERROR_ALREADY_EXISTS) {
            CloseHandle(mutex);
            return Result::HeldElsewhere;
        }
        _mutex = mutex;
        return Result::Acquired;
    }

    QString errorString() const override { return _error; }

private:
    QString _name;
    QString _error;
    HANDLE _mutex = nullptr;
};

} // namespace

std::unique_ptr<InstanceLock> makeInstanceLock(const QString& name)
{
    return std::make_unique<WinInstanceLock>(name);
}

QString instancePipeName(const QString& name)
{
    return name;
}

QString handOverAddress(const QByteArray&, const QString& name)
{
    // The pipe's name never changes: nothing recorded is needed, or trusted.
    return instancePipeName(name);
}

bool peerIsThisUser(qintptr)
{
    return true; // the first copy's pipe admits only this user, and the pipe's name is fixed
}

void allowPeerToActivate(qintptr socketDescriptor)
{
    // The descriptor of a connected QLocalSocket is its pipe handle.
    ULONG serverPid = 0;
    if (GetNamedPipeServerProcessId(reinterpret_cast<HANDLE>(socketDescriptor), &serverPid) && serverPid)
        AllowSetForegroundWindow(serverPid);
}

} // namespace quorix::platform
