#pragma once

#include "ui/style/TextStyles.h"

#include <QColor>
#include <QWidget>

namespace quorix {

// One line of painted text. Setting an equal text does nothing; a new text repaints only this widget,
// and asks for a new layout only when the text's natural width matters and has changed. That keeps
// the dashboard's once-a-second total from relaying out the page.
class TextView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextView)
public:
    enum class Width {
        FollowsText, // natural width is the whole text; never elided below it
        Elastic,     // takes what the layout gives and elides with "…"
    };

    explicit TextView(const QString& text = {}, QWidget* parent = nullptr);
    // In one of the screens' text styles, in the given colour.
    TextView(const QString& text, TextStyle style, const QColor& color, QWidget* parent = nullptr);

    const QString& text() const { return _text; }
    void setText(const QString& text);

    void setColor(const QColor& color);
    QColor color() const { return _color; }
    void setAlignment(Qt::Alignment alignment);
    void setWidthMode(Width mode);

    // The text as painted at the current width ("…" at the end when it does not fit).
    QString displayedText() const;
    bool isElided() const { return displayedText() != _text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textWidth() const;

    QString _text;
    QColor _color;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Width _mode = Width::FollowsText;
};

} // namespace quorix
