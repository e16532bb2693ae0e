#include "LiveObjects.h"

#include "service/HttpCall.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <mutex>
#include <unordered_set>

// QtCore's hook table (declared in its private qhooks_p.h; the symbol is exported for tools).
extern quintptr qtHookData[];

namespace quorix::soak {
namespace {

// Indices and the callback type of the hook table, version 1 onwards.
enum HookIndex { HookDataVersion = 0, HookDataSize = 1, AddQObject = 3, RemoveQObject = 4 };
using ObjectCallback = void (*)(QObject*);

std::mutex& liveMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<QObject*>& live()
{
    static std::unordered_set<QObject*> objects;
    return objects;
}

ObjectCallback previousAdd = nullptr;
ObjectCallback previousRemove = nullptr;

void onAdd(QObject* object)
{
    {
        const std::lock_guard lock(liveMutex());
        live().insert(object);
    }
    if (previousAdd)
        previousAdd(object);
}

void onRemove(QObject* object)
{
    {
        const std::lock_guard lock(liveMutex());
        live().erase(object);
    }
    if (previousRemove)
        previousRemove(object);
}

} // namespace

void LiveObjects::install()
{
    if (qtHookData[HookDataVersion] < 1 || qtHookData[HookDataSize] <= RemoveQObject)
        return;
    previousAdd = reinterpret_cast<ObjectCallback>(qtHookData[AddQObject]);
    previousRemove = reinterpret_cast<ObjectCallback>(qtHookData[RemoveQObject]);
    qtHookData[AddQObject] = reinterpret_cast<quintptr>(&onAdd);
    qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(&onRemove);
}

LiveObjects::Counts LiveObjects::count()
{
    // The lock also holds back any other thread's object in the middle of its destruction, so every
    // pointer in the set is safe to ask for its type (a half-built or half-destroyed one reads as QObject).
    const std::lock_guard lock(liveMutex());
    Counts counts;
    counts.objects = static_cast<qsizetype>(live().size());
    for (QObject* object : live()) {
        if (qobject_cast<QTimer*>(object))
            ++counts.timers;
        else if (qobject_cast<HttpCall*>(object))
            ++counts.httpCalls;
        else if (qobject_cast<QTcpSocket*>(object))
            ++counts.sockets;
    }
    return counts;
}

} // namespace quorix::soak
