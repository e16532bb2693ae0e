#include "ui/PictureDecoder.h"

#include "common/Limits.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>

#include <cmath>

namespace quorix {
namespace {

// What is decoded of a `source` picture shown to cover `box`: the size to scale it to (never up), then
// the middle part of that with the box's shape, as a widget painting it to cover the box shows it.
struct Plan
{
    QSize scaled;
    QRect crop;
};

Plan planFor(QSize source, QSize box)
{
    if (!box.isValid() || box.isEmpty()) {
        constexpr int side = limits::kImageSide;
        const QSize scaled =
            source.width() > side || source.height() > side ? source.scaled(side, side, Qt::KeepAspectRatio) : source;
        return {scaled, QRect(QPoint(0, 0), scaled)};
    }
    const qreal scale = qMin(1.0, qMax(qreal(box.width()) / source.width(), qreal(box.height()) / source.height()));
    const QSize scaled(qMax(1, qRound(source.width() * scale)), qMax(1, qRound(source.height() * scale)));
    // The part with the box's shape, no larger than the scaled picture.
    const qreal fit = qMin(qreal(scaled.width()) / box.width(), qreal(scaled.height()) / box.height());
    const QSize part(qBound(1, qRound(box.width() * fit), scaled.width()),
                     qBound(1, qRound(box.height() * fit), scaled.height()));
    return {scaled, QRect(QPoint((scaled.width() - part.width()) / 2, (scaled.height() - part.height()) / 2), part)};
}

// The format of a picture by its first bytes, for the formats pictures come in; empty for any other.
// Named, the reader is the format's own (built in for PNG, one plugin for JPEG or GIF); unnamed, Qt
// loads every image plugin it has to ask each whether the bytes are its own.
QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    if (bytes.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    return {};
}

} // namespace

PictureDecoder::PictureDecoder(QObject* parent)
    : QObject(parent)
{
    // One picture at a time: decoding is background work, and Qt's own painting borrows the global
    // pool's threads, which a long decode there would hold up.
    _pool.setMaxThreadCount(1);
    // Pictures come in bursts (a dashboard's banners and avatar) hours apart: the thread ends as soon as
    // the queue is empty, rather than idling for the pool's default half a minute, stack and all.
    _pool.setExpiryTimeout(0);
    _pool.setObjectName(QStringLiteral("PictureDecoder"));
}

PictureDecoder::~PictureDecoder()
{
    // A decode under way calls back into this object: it finishes before the object goes.
    _pool.clear();
    _pool.waitForDone();
}

PictureDecoder& PictureDecoder::instance()
{
    static QPointer<PictureDecoder> decoder;
    if (!decoder)
        decoder = new PictureDecoder(QCoreApplication::instance());
    return *decoder;
}

QImage PictureDecoder::decode(const QByteArray& bytes, QSize box, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QImage();
    };
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (const QByteArray format = formatOf(bytes); !format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    }
    // The header's word first: nothing is decoded for a picture that declares too many pixels.
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > limits::kImagePixels)
        return fail(QStringLiteral("the picture declares %1 x %2 pixels, more than %3")
                        .arg(declared.width())
                        .arg(declared.height())
                        .arg(limits::kImagePixels));
    // A format that does not tell its size up front still gets no more memory than the bound allows.
    reader.setAllocationLimit(int(limits::kImagePixels * 4 / (1024 * 1024)));
    Plan plan;
    if (declared.isValid() && !declared.isEmpty()) {
        plan = planFor(declared, box);
        if (plan.scaled != declared)
            reader.setScaledSize(plan.scaled);
    }
    QImage picture = reader.read();
    if (picture.isNull())
        return fail(reader.errorString());
    // A format that told no size (or a reader that went its own way) is scaled here.
    if (picture.size() != plan.scaled) {
        plan = planFor(picture.size(), box);
        if (plan.scaled != picture.size())
            picture = picture.scaled(plan.scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return plan.crop == picture.rect() ? picture : picture.copy(plan.crop);
}

void PictureDecoder::request(const QString& url, const QByteArray& bytes, QSize box)
{
    const Key key{url, box};
    if (_running.contains(key))
        return;
    _running.insert(key);
    ++_started;
    _pool.start([this, key, bytes] {
        QString error;
        const QImage picture = decode(bytes, key.box, &error);
        QMetaObject::invokeMethod(
            this, [this, key, picture, error] { finish(key, picture, error); }, Qt::QueuedConnection);
    });
}

void PictureDecoder::finish(const Key& key, const QImage& picture, const QString& error)
{
    _running.remove(key);
    emit decoded(key.url, key.box, picture, error);
}

} // namespace quorix
