#pragma once

#include <QWidget>

namespace quorix {

// The session status: a dot and "MINING" in green on a green tint while a session runs, a dim
// "IDLE" on a neutral pill otherwise.
class StatusBadge final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBadge)
public:
    explicit StatusBadge(QWidget* parent = nullptr);

    void setMining(bool mining);
    bool isMining() const { return _mining; }
    QString word() const;
    QColor wordColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _mining = false;
};

} // namespace quorix
