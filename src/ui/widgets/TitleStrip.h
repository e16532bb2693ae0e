#pragma once

#include <QWidget>

namespace quorix {

class IconButton;

// The window's own title strip (the system one is hidden): a press anywhere but on its buttons
// drags the window; Minimise minimises it; Close asks the window to close (the
// program's window only hides to the tray where there is one).
class TitleStrip final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TitleStrip)
public:
    enum class Brand { None, LogoAndTitle };

    TitleStrip(int height, Brand brand, QWidget* parent = nullptr);

    // A button of the screen's own, placed before Minimise (and before it in the Tab order).
    void addButton(QWidget* button);

    IconButton* minimiseButton() const { return _minimise; }
    IconButton* closeButton() const { return _close; }

signals:
    // A drag of the window was handed to the window manager.
    void windowDragStarted();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    IconButton* _minimise;
    IconButton* _close;
};

} // namespace quorix
