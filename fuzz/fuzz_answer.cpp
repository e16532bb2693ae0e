// The service's answers: the first line is the Content-Type header, the rest is the body. Each answer
// goes through the charset rules and the JSON object check, then through every endpoint's reader in
// service/Answers.h, as the service client reads it.
#include "FuzzSupport.h"

#include "common/JsonDepth.h"
#include "common/Limits.h"
#include "service/AnswerDecoding.h"
#include "service/Answers.h"
#include "service/ApiError.h"

#include <algorithm>
#include <cstdint>
#include <functional>

using namespace quorix;
using quorix::fuzz::check;

namespace {

// Runs one reader: it returns, or fails with an ApiError (any other exception ends the run as a crash).
std::optional<ApiError::Kind> failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const ApiError& error) {
        check(error.kind() != ApiError::Kind::TokenExpired); // only the exchange knows a 401
        return error.kind();
    }
    return std::nullopt;
}

void readEndpoints(const Json& answer)
{
    const bool success = isSuccess(answer);
    const auto successMember = answer.find("success");
    check(success == (successMember != answer.end() && *successMember == Json(true)));

    // A refusal is a value where the endpoint has one, and a Refused error carrying "msg" where not.
    const auto refusedWithMessage = [&](const std::function<void()>& read) {
        try {
            read();
        } catch (const ApiError& error) {
            return error.kind() == ApiError::Kind::Refused && error.serviceMessage() == answerMessage(answer);
        }
        return false;
    };
    if (!success) {
        check(refusedWithMessage([&] { (void)signInRecordFrom(answer); }));
        check(refusedWithMessage([&] { (void)startedSessionFrom(answer); }));
        check(refusedWithMessage([&] { (void)endedSessionFrom(answer); }));
        check(!userRecordFrom(answer).has_value());
        check(profitFrom(answer) == 0.0);
        check(bannersFrom(answer).isEmpty());
        check(!heartbeatAccepted(answer));
        return;
    }

    // A successful answer: a member of the wrong type is an error of kind Failed, never a refusal.
    // Only the start, which needs its "data", reads a missing one as the service declining. A sign-in
    // fails only when its token or user name passes its bound.
    for (const auto& read : std::initializer_list<std::function<void()>>{
             [&] { (void)signInRecordFrom(answer); }, [&] { (void)userRecordFrom(answer); },
             [&] { (void)profitFrom(answer); }, [&] { (void)endedSessionFrom(answer); }}) {
        const auto failure = failureOf(read);
        check(!failure || *failure == ApiError::Kind::Failed);
    }
    (void)failureOf([&] { (void)startedSessionFrom(answer); });
    // What the screens are handed is bounded and holds no control character.
    if (const auto user = userRecordFrom(answer)) {
        for (const QString& text : {user->username, user->mail, user->code, user->id}) {
            check(text.size() <= limits::kNameChars + 2); // the isolate's two marks
            check(std::none_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }));
        }
    }
    if (const auto message = answerMessage(answer))
        check(message->size() <= limits::kMessageChars + 2);
    (void)bannersFrom(answer);
    (void)heartbeatAccepted(answer);
    (void)jsonText(answer);
}

// The long literals' cut, with bounds small enough for the fuzzer's inputs to pass: the parser's verdict
// on the cut text is its verdict on the whole text, the same byte when it refuses; an accepted text's
// strings are the whole text's, each cut to a prefix.
void checkLiteralCut(const std::string& text)
{
    // As deep as the product lets a text be: a deeper one is refused before the parser.
    if (!jsonNestingWithin(text, limits::kJsonDepth))
        return;
    const auto verdict = [](const std::string& json, Json* value) -> std::size_t {
        try {
            *value = Json::parse(json);
            return 0;
        } catch (const Json::parse_error& e) {
            return e.byte;
        } catch (const Json::exception&) {
            return SIZE_MAX; // a number out of range
        }
    };
    Json whole;
    const std::size_t wholeVerdict = verdict(text, &whole);
    for (const std::size_t bound : {0U, 1U, 5U, 16U}) {
        const ShortenedJson cut = withLongLiteralsCut(text, bound);
        check(cut.text.size() <= text.size());
        Json shortened;
        const std::size_t cutVerdict = verdict(cut.text, &shortened);
        check((cutVerdict == 0) == (wholeVerdict == 0));
        if (cutVerdict != 0) {
            check(cutVerdict == SIZE_MAX ? wholeVerdict == SIZE_MAX
                                         : cut.originalOffset(cutVerdict - 1) + 1 == wholeVerdict);
            continue;
        }
        if (whole.is_string())
            check(whole.get_ref<const std::string&>().starts_with(shortened.get_ref<const std::string&>()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);
    checkLiteralCut(body.toStdString());

    // Sign-in reads its answer as strict UTF-8; the other calls by the charset rules.
    for (const bool strictUtf8 : {true, false}) {
        QString text;
        try {
            text = strictUtf8 ? decodeUtf8Strict(body) : decodeAnswerText(body, contentType);
        } catch (const ApiError& error) {
            check(error.kind() == ApiError::Kind::Failed);
            continue;
        }

        // The nesting bound, against a count that does not use the product's own check: an answer
        // deeper than kJsonDepth is an ordinary error, and a well-formed object within it is read.
        const fuzz::JsonShape shape = fuzz::jsonShape(text.toStdString());
        Json answer;
        try {
            answer = parseAnswerObject(text);
        } catch (const ApiError& error) {
            check(error.kind() == ApiError::Kind::Failed && !error.message().isEmpty());
            check(!shape.valid || !shape.object || shape.depth > limits::kJsonDepth);
            continue;
        }
        check(shape.valid && shape.object && shape.depth <= limits::kJsonDepth);
        check(answer.is_object());
        readEndpoints(answer);
    }
    return 0;
}
