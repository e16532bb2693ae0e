#pragma once

#include "common/Json.h"

#include <QString>

namespace quorix {

// What the screens read out of the service's user record, each with its fallback: a value that is
// absent, null or of an unexpected type reads as the default (empty text, balance 0, level 1).
struct UserRecord
{
    QString username;
    QString avatar;
    double balance = 0.0;
    qint64 level = 1; // "levels" inside "info", cut toward zero
    QString id;       // text form of "id": a number in decimal, a text as it is
    QString code;
    QString mail;

    static UserRecord from(const Json& record);
};

} // namespace quorix
