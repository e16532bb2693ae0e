#pragma once

#include <QObject>
#include <QString>

namespace quorix {

// A dialog described as a value, so logic without widgets can ask for one.
struct DialogSpec
{
    enum class Kind { Error, Info };
    Kind kind = Kind::Info;
    QString title;
    QString message;
    QString buttonText;

    bool operator==(const DialogSpec&) const = default;
};

// Where dialogs asked for outside any screen appear: above every page, closing on their button or a
// click outside. The shell's navigator is the one host while it is mounted.
class DialogHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DialogHost() override;

    // Shows the dialog and returns at once; nothing waits for it.
    virtual void showDialog(const DialogSpec& spec) = 0;
};

// The process-wide host, or null when none is mounted (a page then shows the dialog itself).
DialogHost* dialogHost();
void setDialogHost(DialogHost* host);

} // namespace quorix
