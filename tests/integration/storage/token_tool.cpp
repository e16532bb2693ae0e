// Seals or opens a token in a process of its own, as the client does at sign-in and at start-up.
//   token_tool seal   token on standard input, the stored text form on standard output
//   token_tool open   stored text form on standard input, "sha256:<hex>" of the token on standard output
//   token_tool open-waiting   as open, but while the key is not at hand yet (a keyring locked or slow to
//                     answer) it says "waiting for the keyring" on standard error and asks again every
//                     100 ms, as start-up does, for at most 30 s
// The token itself is never printed. Exit code 3: the token could not be sealed or opened; 4: it could
// not be opened because its key is not at hand yet (the keyring locked or not answering).
#include "storage/TokenProtection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QFile in;
    if (args.size() != 2 || !in.open(stdin, QIODevice::ReadOnly)) {
        std::fprintf(stderr, "usage: token_tool seal|open < input\n");
        return 2;
    }
    const QString input = QString::fromUtf8(in.readAll());
    QByteArray output;
    if (args.at(1) == u"seal") {
        const std::optional<QString> sealed = quorix::protectToken(input);
        if (!sealed)
            return 3;
        output = sealed->toUtf8();
    } else if (args.at(1) == u"open" || args.at(1) == u"open-waiting") {
        bool keyPending = false;
        std::optional<QString> token = quorix::unprotectToken(input, &keyPending);
        if (!token && keyPending && args.at(1) == u"open-waiting") {
            std::fprintf(stderr, "waiting for the keyring\n");
            std::fflush(stderr);
            for (int i = 0; i < 300 && !token && keyPending; ++i) {
                QThread::msleep(100);
                token = quorix::unprotectToken(input, &keyPending);
            }
        }
        if (!token)
            return keyPending ? 4 : 3;
        output = "sha256:" + QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256).toHex();
    } else {
        return 2;
    }
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    return 0;
}
