#include "service/Answers.h"

#include "common/DisplayText.h"
#include "common/Limits.h"
#include "service/AnswerDecoding.h"
#include "service/ApiError.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace quorix {
namespace {

// A member that is present and not null, or null.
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

// A text member the screens show on one line, bounded and cleaned where it is read (shownText).
QString nameOf(const Json& object, const char* key)
{
    return shownText(textOf(object, key), limits::kNameChars);
}

// A web address member; one longer than any real address counts as none.
QString webAddressOf(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string() ||
        value->get_ref<const std::string&>().size() > std::size_t(limits::kWebAddressChars) * 3)
        return {};
    QString address = toQString(value->get_ref<const std::string&>());
    return address.size() > limits::kWebAddressChars ? QString() : address;
}

// The text form of a value the service sent, quoted in an error message.
QString quoted(const Json& value)
{
    return shownText(jsonText(value), limits::kNameChars);
}

// A member that must be a number when present: absent or null reads as 0.0, any other type is an error.
double numberOrZero(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return 0.0;
    if (!value->is_number())
        throw ApiError(
            QCoreApplication::translate("quorix::Answers", "\"%1\" is not a number").arg(QLatin1String(key)));
    return value->get<double>();
}

qint64 levelOf(const Json* value)
{
    constexpr qint64 kDefault = 1;
    if (!value || !value->is_number())
        return kDefault;
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : static_cast<qint64>(n);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    const double cut = std::trunc(value->get<double>());
    // Beyond what a qint64 holds the cast would be undefined; such a level is no real level anyway.
    if (!std::isfinite(cut) || std::abs(cut) >= 9.2e18)
        return kDefault;
    return static_cast<qint64>(cut);
}

// A refusal ("success" not true) throws ApiError of kind Refused with the service's message.
void throwIfRefused(const Json& answer)
{
    if (!isSuccess(answer))
        throw ApiError::refused(answerMessage(answer));
}

// The "data" of an answer that is no refusal, when present and not null.
const Json* successData(const Json& answer)
{
    throwIfRefused(answer);
    return member(answer, "data");
}

} // namespace

std::optional<SignInRecord> signInRecordFrom(const Json& answer)
{
    const Json* data = successData(answer);
    if (!data || !data->is_object())
        return std::nullopt;

    SignInRecord record;
    // A token or user name past its bound is no sign-in of the service: the sign-in fails before
    // anything is kept, rather than leaving a record that the store cannot hold.
    if (const Json* token = member(*data, "token")) {
        record.token = jsonText(*token);
        if (record.token->size() > limits::kTokenChars)
            throw ApiError(
                QCoreApplication::translate("quorix::Answers",
                                            "The sign-in answer is malformed: its token is longer than %1 characters")
                    .arg(limits::kTokenChars));
    }
    if (const Json* username = member(*data, "username")) {
        record.username = jsonText(*username);
        if (record.username->size() > limits::kNameChars)
            throw ApiError(
                QCoreApplication::translate(
                    "quorix::Answers", "The sign-in answer is malformed: its user name is longer than %1 characters")
                    .arg(limits::kNameChars));
    }
    // The user id must be a JSON integer that fits the stored 64-bit entry. A real such as 5.0 and a
    // string of digits are not: the service sends integers, anything else means a faulty answer, which
    // the record says as such (no id, and what was sent), for the sign-in's owner to decide on.
    if (const Json* id = member(*data, "id")) {
        if (id->is_number_unsigned() && id->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())) {
            record.userId = qint64(id->get<std::uint64_t>());
        } else if (id->is_number_integer() && !id->is_number_unsigned()) {
            record.userId = id->get<std::int64_t>();
        } else {
            record.userId = std::nullopt;
            record.userIdAsSent = quoted(*id);
        }
    }
    return record;
}

UserRecord userRecordOf(const Json& data)
{
    UserRecord user;
    user.username = nameOf(data, "username");
    user.avatar = webAddressOf(data, "avatar");
    user.code = nameOf(data, "code");
    user.mail = nameOf(data, "mail");
    if (const Json* id = member(data, "id"))
        user.id = quoted(*id);

    static const Json emptyObject = Json::object();
    const Json* info = member(data, "info");
    const Json& details = info && info->is_object() ? *info : emptyObject;
    if (const Json* balance = member(details, "balance"); balance && balance->is_number())
        user.balance = balance->get<double>();
    user.level = levelOf(member(details, "levels"));
    return user;
}

std::optional<UserRecord> userRecordFrom(const Json& answer)
{
    const Json* data = successData(answer);
    if (!data)
        return std::nullopt;
    if (!data->is_object())
        throw ApiError(QCoreApplication::translate("quorix::Answers", "The user record is not a JSON object (%1)")
                           .arg(QString::fromUtf8(data->type_name())));
    return userRecordOf(*data);
}

double profitFrom(const Json& answer)
{
    throwIfRefused(answer);
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_number())
        throw ApiError(QCoreApplication::translate("quorix::Answers", "The profit is not a JSON number (%1)")
                           .arg(data == answer.end() ? QCoreApplication::translate("quorix::Answers", "absent")
                                                     : QString::fromUtf8(data->type_name())));
    return data->get<double>();
}

QList<Banner> bannersFrom(const Json& answer)
{
    QList<Banner> banners;
    const Json* data = successData(answer);
    if (!data || !data->is_array())
        return banners;
    // A list far longer than any carousel shows is read no further than its first entries.
    banners.reserve(qMin(qsizetype(data->size()), limits::kBanners));
    for (const Json& element : *data) {
        if (banners.size() == limits::kBanners)
            break;
        banners.append(Banner{webAddressOf(element, "image"), webAddressOf(element, "router")});
    }
    return banners;
}

StartedSession startedSessionFrom(const Json& answer)
{
    const Json* data = successData(answer);
    if (!data)
        throw ApiError::refused(answerMessage(answer));
    if (!data->is_object())
        throw ApiError(QCoreApplication::translate("quorix::Answers", "\"data\" is not an object"));
    const Json* code = member(*data, "code");
    if (!code || !code->is_string())
        throw ApiError(QCoreApplication::translate("quorix::Answers", "\"code\" is not a text"));
    // The code goes back in the path of every heartbeat: one past any real code is not cut but refused.
    if (code->get_ref<const std::string&>().size() > std::size_t(limits::kNameChars) * 3 ||
        toQString(code->get_ref<const std::string&>()).size() > limits::kNameChars)
        throw ApiError(QCoreApplication::translate("quorix::Answers", "\"code\" is longer than %1 characters")
                           .arg(limits::kNameChars));
    return StartedSession{toQString(code->get<std::string>()), numberOrZero(*data, "profit"),
                          numberOrZero(*data, "totalProfit")};
}

bool heartbeatAccepted(const Json& answer)
{
    const Json* data = successData(answer);
    return data && data->is_boolean() && data->get<bool>();
}

EndedSession endedSessionFrom(const Json& answer)
{
    throwIfRefused(answer);
    return EndedSession{numberOrZero(answer, "data")};
}

} // namespace quorix
