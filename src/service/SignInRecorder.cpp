#include "service/SignInRecorder.h"

#include "service/ApiClient.h"
#include "service/ApiError.h"
#include "storage/PreferencesStore.h"
#include "storage/StoredSignIn.h"

#include <limits>

namespace quorix {
namespace {

// The user id must be a JSON integer that fits the stored 64-bit entry. A real such as 5.0 and a
// string of digits are refused: the service sends integers, anything else means a faulty answer.
qint64 userIdFrom(const Json& data)
{
    const auto id = data.find("id");
    if (id == data.end() || id->is_null())
        return 0;
    if (id->is_number_unsigned()) {
        const auto value = id->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(value);
    } else if (id->is_number_integer()) {
        return id->get<std::int64_t>();
    }
    throw ApiError(QStringLiteral("The user id is not an integer: %1").arg(jsonText(*id)));
}

} // namespace

void recordSignIn(const Json& data, const QString& typedUsername, PreferencesStore& store)
{
    if (const auto token = data.find("token"); token != data.end() && !token->is_null())
        ApiClient::setAuthToken(jsonText(*token));

    store.setBool(prefkeys::isLoggedIn, true);

    const auto username = data.find("username");
    store.setString(prefkeys::username,
                    username != data.end() && !username->is_null() ? jsonText(*username) : typedUsername.trimmed());

    store.setInt(prefkeys::userId, userIdFrom(data));

    // A token that cannot be protected is not stored (and no older one is left in its place); the
    // sign-in still holds for this run, as a failed write of the store does.
    if (const auto& token = ApiClient::authToken())
        writeStoredToken(store, *token);
}

} // namespace quorix
