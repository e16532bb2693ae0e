#pragma once

#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QTimer;

namespace quorix {

class IconView;
enum class Icon;

// A transient notice along the bottom of its parent (the page), shown for a while and then gone.
// A new notice replaces the one on screen at once rather than queueing behind it: a stale message
// is of no use. Assistive technology hears it as an alert.
class Notice final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notice)
public:
    explicit Notice(QWidget* parent);

    // A plain notice: light text, no icon.
    void showPlain(const QString& text);
    // A failure notice: the icon, a small gap and the text, all in the error colour.
    void showFailure(Icon icon, const QString& text);

    QString text() const;
    std::optional<Icon> icon() const;
    bool isShowing() const { return isVisible(); }
    void setDuration(std::chrono::milliseconds duration);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void present(const QString& text);
    void place();

    IconView* _icon;
    QLabel* _text;
    QTimer* _timer;
    bool _hasIcon = false;
};

} // namespace quorix
