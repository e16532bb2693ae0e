#pragma once

#include <QObject>
#include <QString>

namespace quorix {

inline const QString kRouteLogin = QStringLiteral("/login");
inline const QString kRouteDashboard = QStringLiteral("/dashboard");

// A dialog described as a value, so logic without widgets can ask for one.
struct DialogSpec
{
    enum class Kind { Error, Info };
    Kind kind = Kind::Info;
    QString title;
    QString message;
    QString buttonText;
};

// The root navigator: replaces the current page (never stacks) and shows dialogs above every route.
// Implemented by the application shell; lower layers reach it through navigatorKey().
class Navigator : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Navigator() override;

    // Replaces the current page; the old one is destroyed once control returns to the event loop,
    // so a page may ask for its own replacement from inside one of its callbacks.
    virtual void replaceRoute(const QString& route) = 0;
    virtual QString currentRoute() const = 0;
    // Shows a non-modal-blocking dialog that closes on its button or a click outside; returns at once.
    virtual void showDialog(const DialogSpec& spec) = 0;

signals:
    void routeChanged(const QString& route);
};

// The process-wide key: the mounted root navigator, or null when none is mounted.
Navigator* navigatorKey();
void setNavigatorKey(Navigator* navigator);

} // namespace quorix
