#pragma once

#include "ui/widgets/PaintedButton.h"

#include <QColor>

class QVariantAnimation;

namespace quorix {

// The screens' main buttons (LOGIN, START, END): a filled or outlined rounded button that shows a
// small spinner instead of its word while busy, and is drawn dimmed while disabled.
class ActionButton final : public PaintedButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionButton)
public:
    enum class Look { Filled, Outlined };

    ActionButton(const QString& text, Look look, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    bool isSpinning() const;

    // Filled: the fill. Outlined: the outline and the word.
    void setColor(const QColor& color);
    QColor color() const { return _color; }
    void setSpinnerColor(const QColor& color);
    QColor spinnerColor() const { return _spinnerColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    QColor _color;
    QColor _spinnerColor;
    bool _busy = false;
    QVariantAnimation* _spin;
};

} // namespace quorix
