#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

namespace quorix {

// Turns a picture's bytes into the picture a widget shows, on a thread of its own, so that no picture
// costs the screen's thread more than handing over its bytes. A picture is decoded for a box (the
// widget's size in device pixels): to the part of it that covers the box, at no more pixels than the
// box has. One whose header declares more than limits::kImagePixels pixels is refused unread.
//
// It keeps nothing it decoded: a widget keeps only what it paints (its shaped picture), and decodes
// again from the bytes the ImageStore keeps when it needs the picture once more.
class PictureDecoder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureDecoder)
public:
    // The process-wide decoder, owned by the application object.
    static PictureDecoder& instance();
    ~PictureDecoder() override;

    // The picture in these bytes for `box` (device pixels; an invalid box: at most limits::kImageSide on
    // the longer side), or a null image and the reason. Any thread.
    static QImage decode(const QByteArray& bytes, QSize box, QString* error = nullptr);

    // Decodes on the decoder's thread and says so with decoded(); a decode of the same URL and box that is
    // already under way is not started twice.
    void request(const QString& url, const QByteArray& bytes, QSize box);
    // Decodes started so far (tests).
    int decodesStarted() const { return _started; }
    // Forgets the count of decodes (tests).
    void clear() { _started = 0; }

signals:
    // A null picture with the reason when the bytes hold none (or too many pixels).
    void decoded(const QString& url, QSize box, const QImage& picture, const QString& error);

private:
    struct Key
    {
        QString url;
        QSize box;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.url, key.box.width(), key.box.height());
    }

    explicit PictureDecoder(QObject* parent);
    void finish(const Key& key, const QImage& picture, const QString& error);

    QThreadPool _pool;
    QSet<Key> _running;
    int _started = 0;
};

} // namespace quorix
