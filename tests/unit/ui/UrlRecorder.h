#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace quorix::test {

// Catches every URL the program asks the platform to open, for the schemes a link could carry, so
// nothing leaves the test and each attempt is recorded.
class UrlRecorder final : public QObject
{
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    static constexpr const char* kSchemes[] = {"http", "https", "file", "javascript", "mailto", "ftp", "data"};
};

} // namespace quorix::test
