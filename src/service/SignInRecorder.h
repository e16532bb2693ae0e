#pragma once

#include "common/Json.h"

#include <QString>

namespace quorix {

class PreferencesStore;

// Records a successful sign-in from the answer's "data" object, in this order: authToken from a
// non-null "token"; "is_logged_in" = true; "username" (the answer's, else the typed one);
// "user_id" (the answer's integer "id", 0 when absent or null); the token in protected form.
// A non-integer "id" throws ApiError after "username" is written; the earlier entries stay.
void recordSignIn(const Json& data, const QString& typedUsername, PreferencesStore& store);

} // namespace quorix
