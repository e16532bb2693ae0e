/*
 * Builds a UserRecord from the service's JSON by looking up each field through member() and
 * checking its type before reading it. Texts and the id come from the top level of the record,
 * balance and level from its nested "info" object. A field that fails its check keeps the default
 * its member was declared with.
 */
#include "ui/UserRecord.h"

#include "service/ApiClient.h"

#include <cmath>
#include <limits>

namespace quorix {
namespace {

// Treats an explicit null like an absent key. The pointer leads into object itself, so it is valid
// only as long as that object lives unchanged.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

QString textOf(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_string() ? toQString(value->get_ref<const std::string&>()) : QString();
}

qint64 levelOf(const Json* value)
{
    constexpr qint64 kDefault = 1;
    if (!value || !value->is_number())
        return kDefault;
    // Unsigned is tested first because is_number_integer() is true for unsigned values as well,
    // and a large one would wrap to a negative level. Above the qint64 maximum it is clamped.
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : static_cast<qint64>(n);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double cut = std::trunc(value->get<double>());
    // Beyond what a qint64 holds the cast would be undefined; such a level is no real level anyway.
    if (!std::isfinite(cut) || std::abs(cut) >= 9.2e18)
        return kDefault;
    return static_cast<qint64>(cut);
}

} // namespace

UserRecord UserRecord::from(const Json& record)
{
    UserRecord user;
    user.username = textOf(record, "username");
    user.avatar = textOf(record, "avatar");
    user.code = textOf(record, "code");
    user.mail = textOf(record, "mail");
    if (const Json* id = member(record, "id"))
        user.id = jsonText(*id);

    // Static, so the reference below stays valid; lookups in it find nothing and the defaults
    // remain.
    static const Json emptyObject = Json::object();
    const Json* info = member(record, "info");
    const Json& details = info && info->is_object() ? *info : emptyObject;
    if (const Json* balance = member(details, "balance"); balance && balance->is_number())
        user.balance = balance->get<double>();
    user.level = levelOf(member(details, "levels"));
    return user;
}

} // namespace quorix
