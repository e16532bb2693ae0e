#pragma once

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

    const QString& text() const { return m_text; }
    void setText(const QString& text);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setAlignment(Qt::Alignment alignment);
    void setWidthMode(Width mode);

    // The text as painted at the current width ("…" at the end when it does not fit).
    QString displayedText() const;
    bool isElided() const { return displayedText() != m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textWidth() const;

    QString m_text;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    Width m_mode = Width::FollowsText;
};

} // namespace quorix
