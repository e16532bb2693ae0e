// Prints, as one JSON object, what the program makes of its own executable's version information:
// {"company", "product", "roaming", "folder"}. Built several times, each copy with other version
// information (or none), for the roaming-folder test.
#include "platform/UserFolder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const quorix::platform::VersionNames names = quorix::platform::executableVersionNames();
    const QJsonObject out{
        {QStringLiteral("company"), names.company},
        {QStringLiteral("product"), names.product},
        {QStringLiteral("roaming"), quorix::platform::roamingDataFolder()},
        {QStringLiteral("folder"), quorix::platform::applicationDataFolder()},
    };
    const QByteArray text = QJsonDocument(out).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}
