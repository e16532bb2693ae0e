#pragma once

#include <QImage>
#include <QWidget>

namespace quorix {

class ImageSlot;

// A circular picture on an accent-tinted disc: the image at the URL once it has loaded, only the
// tinted disc while it loads or when it fails, and a person icon when there is no URL at all.
class Avatar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Avatar)
public:
    // iconSize 0: the person icon takes about 60% of the disc.
    Avatar(int diameter, int iconSize = 0, QWidget* parent = nullptr);

    void setUrl(const QString& url);
    const ImageSlot& slot() const { return *_slot; }
    bool showsPersonIcon() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageSlot* _slot;
    int _iconSize;
};

} // namespace quorix
