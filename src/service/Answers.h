#pragma once

#include "common/Json.h"
#include "service/Records.h"

#include <QList>

#include <optional>

namespace quorix {

// Each endpoint's answer object read into its value, in one place. A refusal ("success" not true)
// throws ApiError of kind Refused with the service's message, on every endpoint; what a refusal means
// for the screens is the state layer's to decide. A member of the wrong type throws ApiError (Failed).

// "data" of a successful sign-in; nullopt when it is not an object (nothing to record).
std::optional<SignInRecord> signInRecordFrom(const Json& answer);
std::optional<UserRecord> userRecordFrom(const Json& answer);
double profitFrom(const Json& answer);
QList<Banner> bannersFrom(const Json& answer);
StartedSession startedSessionFrom(const Json& answer);
bool heartbeatAccepted(const Json& answer);
EndedSession endedSessionFrom(const Json& answer);

// Only for the fields of a user record that is already an object (tests of its fallbacks).
UserRecord userRecordOf(const Json& data);

} // namespace quorix
