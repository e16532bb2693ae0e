#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorix {

// The account as the service describes it; every member has its fallback when the answer leaves it
// out or gives it another type: empty text, balance 0, level 1. The texts are ready to be shown: at
// most limits::kNameChars characters ("…" last when cut), without control characters and isolated
// when they hold right-to-left writing (common/DisplayText.h).
struct UserRecord
{
    QString username;
    QString avatar; // the picture's URL; empty: no picture, or one longer than limits::kWebAddressChars
    QString mail;
    QString code; // the invitation code
    QString id;   // text form of "id": a number in decimal, a text as it is
    double balance = 0.0;
    qint64 level = 1; // "levels", cut toward zero

    bool operator==(const UserRecord&) const = default;
};

// One promotional banner; an entry that is not a record reads as an empty one (no picture, no link), as
// does an address longer than limits::kWebAddressChars.
struct Banner
{
    QString image;  // the picture's URL
    QString router; // opened in the browser on a tap; empty: nothing happens

    bool operator==(const Banner&) const = default;
};

// What a successful sign-in hands back, read from its "data".
struct SignInRecord
{
    std::optional<QString> token;    // text form of a non-null "token", at most limits::kTokenChars
    std::optional<QString> username; // text form of a non-null "username", at most limits::kNameChars
    // "id"; 0 when absent or null; none when the service sent something that is no 64-bit integer,
    // which userIdAsSent then quotes (its shown form, bounded).
    std::optional<qint64> userId = 0;
    QString userIdAsSent;
};

// A rental session the service has opened.
struct StartedSession
{
    QString code;            // names the session in the heartbeat and end requests
    double hourlyRate = 0.0; // "profit": what the session earns per hour
    double baseTotal = 0.0;  // "totalProfit": the account's total when the session starts
};

// A rental session the service has closed.
struct EndedSession
{
    double profit = 0.0; // what the session earned
};

} // namespace quorix
