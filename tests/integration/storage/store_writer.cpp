// Rewrites the preferences store in a tight loop until it is killed; prints "ready" once the first
// write is on disk. The crash test kills it at random moments.
#include "storage/PreferencesStore.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: store_writer <preferences file>\n");
        return 2;
    }
    quorix::PreferencesStore store(args.at(1));
    // Carry on from the last round on disk, so the value's length differs from one kill to the next.
    const qint64 first = store.getInt(QStringLiteral("round")).value_or(-1) + 1;
    for (qint64 round = first;; ++round) {
        // A value whose length changes every round, so a torn file could not pass for a whole one.
        const QString payload = QString::number(round) + u':' + QString(100 + round % 4000, u'\u00e9');
        if (!store.setString(QStringLiteral("payload"), payload) || !store.setInt(QStringLiteral("round"), round))
            return 1;
        if (round == first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
