// The service's answers: the first line is the Content-Type header, the rest is the body. Each answer
// goes through the charset rules, the JSON object check and the envelope helpers the endpoints use.
#include "service/AnswerDecoding.h"
#include "service/ApiClient.h"
#include "service/ApiError.h"

#include <cstdint>
#include <cstdlib>

using namespace quorix;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readEnvelope(const Json& answer)
{
    const bool success = isSuccess(answer);
    const auto success_it = answer.find("success");
    check(success == (success_it != answer.end() && *success_it == Json(true)));
    (void)answerMessage(answer);
    (void)jsonText(answer);
    for (const char* member : {"data", "msg", "code"}) {
        const auto it = answer.find(member);
        if (it == answer.end())
            continue;
        (void)jsonText(*it);
        (void)isSuccess(*it);
        (void)answerMessage(*it);
        if (it->is_object())
            for (const auto& [key, value] : it->items())
                (void)jsonText(value);
        if (it->is_array())
            for (const Json& element : *it)
                (void)jsonText(element);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? input : input.mid(lineEnd + 1);

    // Sign-in reads its answer as strict UTF-8; the other calls by the charset rules.
    for (const bool strictUtf8 : {true, false}) {
        QString text;
        try {
            text = strictUtf8 ? decodeUtf8Strict(body) : decodeAnswerText(body, contentType);
        } catch (const ApiError&) {
            continue;
        }
        Json answer;
        try {
            answer = parseAnswerObject(text);
        } catch (const ApiError&) {
            continue;
        }
        check(answer.is_object());
        readEnvelope(answer);
    }
    return 0;
}
