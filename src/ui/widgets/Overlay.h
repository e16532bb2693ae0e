#pragma once

#include <QWidget>

#include <functional>

namespace quorix {

// The base of the panels that lie over the whole window (the user card, the history, the settings): a
// child of the window's top-level widget that covers it and follows its size, holding one card that the
// subclass builds and places. A press beside the card and Esc (from the overlay or any control in it)
// dismiss it: the owner's callback runs, and it hides or deletes the overlay. Under the card it paints
// the dim scrim of the window's panel, unless the subclass paints something else.
class Overlay : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Overlay)
public:
    // The least room between the card and the window's edges.
    static constexpr int kMargin = 8;

    QWidget* card() const { return _card; }

protected:
    // The host is the window's top-level widget; onDismiss removes the overlay.
    Overlay(std::function<void()> onDismiss, QWidget* host);

    // Run at the end of the subclass's constructor, once its card is built: places the card, shows the
    // overlay over the whole host, above its siblings, with the focus, and follows the host from then on.
    void open(QWidget* card);
    // Sets the card's geometry over the host (the overlay already covers it); run again on every resize.
    virtual void placeCard() = 0;
    // The card centred over the host, at most maxWidth wide and as tall as its content, kMargin from the
    // host's edges at least; on a short window the card gets less than it asks for (its middle scrolls).
    void centreCard(int maxWidth);
    // Tab and Shift+Tab go round the overlay's own controls, never to the window beneath. Off by default.
    void setKeepsTabInside(bool keeps);
    void dismiss();

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    std::function<void()> _onDismiss;
    QWidget* _card = nullptr;
    bool _keepsTabInside = false;
};

} // namespace quorix
