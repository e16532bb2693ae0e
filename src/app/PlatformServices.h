#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace quorix {

// One platform service the program binds: its name as the log shows it, and a check that returns an
// empty text when the service is usable, else what is wrong.
struct ServiceCheck
{
    QString service;
    std::function<QString()> check;
};

// The services checked before the first window: the per-user data folder, the preferences store and
// opening links in the browser.
QList<ServiceCheck> platformServiceChecks();

// Runs every check; each failure writes one log line naming the service and the error and warning that
// the program may not work as expected. Start-up goes on either way. Returns the number of failures.
int registerPlatformServices(const QList<ServiceCheck>& checks = platformServiceChecks());

QString registrationFailureLine(const QString& service, const QString& error);

// The checks themselves, on given places so they can be pointed at any folder or file.
QString dataFolderError(const QString& folder);
QString preferencesFileError(const QString& filePath);
// Per OS: empty when a program to open web links is registered.
QString urlOpeningError();

} // namespace quorix
