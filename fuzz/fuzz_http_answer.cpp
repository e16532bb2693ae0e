// The client's own HTTP/1.x answer reader. The input is a 12-byte header and then the bytes of the
// connection:
//   bytes 0-1   the body limit given to the reader, 0 to 4096 (big-endian, modulo 4097)
//   byte 2      bit 0: pad the head with one "X-Pad" field so that it is kMaxHeadBytes + d bytes long,
//               d = byte 3 modulo 9, minus 4 (a head that large is no seed for the repository)
//   bytes 4-11  four cut points, each two bytes: which line start (0 the first byte, then each byte after
//               a line feed, the last the end) and a signed offset from it, so that cuts land beside the
//               line ends the reader looks for
// The bytes are read twice, in one piece and in the pieces between the cuts, each followed by the close
// of the connection. Both must end in the same state with the same error, and a complete answer must
// be the same one.
#include "FuzzSupport.h"

#include "service/HttpAnswerParser.h"

#include <algorithm>
#include <cstdint>
#include <optional>

using namespace quorix;
using quorix::fuzz::check;
using State = HttpAnswerParser::State;

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr int kCuts = 4;

struct Outcome
{
    State state;
    HttpAnswer answer;
    QString error;
};

bool sameAnswer(const HttpAnswer& a, const HttpAnswer& b)
{
    return a.status == b.status && a.headers == b.headers && a.body == b.body;
}

// The bytes with a padding field after the status line that brings the head (everything before the
// empty line that ends it) to the asked size; unchanged when there is no status line to follow.
QByteArray padded(const QByteArray& bytes, qsizetype headSize)
{
    const qsizetype statusEnd = bytes.indexOf('\n');
    if (statusEnd < 0)
        return bytes;
    qsizetype head = bytes.size();
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        if (bytes.mid(at + 1, 1) == "\n" || bytes.mid(at + 1, 2) == "\r\n") {
            head = at + 1;
            break;
        }
    }
    const QByteArray name = "X-Pad: ";
    const qsizetype fill = qMax<qsizetype>(0, headSize - head - name.size() - 2);
    QByteArray result = bytes;
    result.insert(statusEnd + 1, name + QByteArray(fill, 'p') + "\r\n");
    return result;
}

QList<qsizetype> cutsOf(const std::uint8_t* chosen, const QByteArray& bytes)
{
    QList<qsizetype> lineStarts{0};
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1))
        lineStarts.append(at + 1);
    lineStarts.append(bytes.size());
    QList<qsizetype> cuts;
    for (int i = 0; i < kCuts; ++i) {
        const qsizetype anchor = lineStarts.at(chosen[2 * i] % lineStarts.size());
        const qsizetype offset = static_cast<std::int8_t>(chosen[2 * i + 1]);
        cuts.append(std::clamp<qsizetype>(anchor + offset, 0, bytes.size()));
    }
    cuts.append(bytes.size());
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// Feeds the pieces ending at each cut, then the close, checking every step on the way.
Outcome read(const QByteArray& bytes, const QList<qsizetype>& cuts, qint64 limit)
{
    HttpAnswerParser parser(limit);
    std::optional<HttpAnswer> completed; // as it was when the reader first said Complete
    bool fedAny = false;
    const auto step = [&](State returned, State before) {
        check(returned == parser.state());
        // Complete and Failed are final, and a complete answer does not change afterwards.
        if (before != State::Reading)
            check(parser.state() == before);
        if (parser.state() == State::Complete) {
            if (!completed)
                completed = parser.answer();
            check(sameAnswer(*completed, parser.answer()));
        }
    };
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(from, cut - from);
        const State before = parser.state();
        step(parser.feed(piece), before);
        fedAny = fedAny || !piece.isEmpty();
        check(parser.hasStarted() == fedAny);
        from = cut;
    }
    const State before = parser.state();
    step(parser.closed(), before);

    // After the close the answer is complete or has failed, and a failure says why.
    check(parser.state() != State::Reading);
    if (parser.state() == State::Failed)
        check(!parser.error().isEmpty());
    if (parser.state() == State::Complete) {
        check(parser.answer().body.size() <= limit);
        check(parser.answer().status >= 200 && parser.answer().status <= 599); // 1xx are interim
    }
    return {parser.state(), parser.answer(), parser.error()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeaderBytes)
        return 0;
    const qint64 limit = ((qint64(data[0]) << 8) | data[1]) % 4097;
    QByteArray bytes(reinterpret_cast<const char*>(data + kHeaderBytes), qsizetype(size - kHeaderBytes));
    if (data[2] & 1)
        bytes = padded(bytes, HttpAnswerParser::kMaxHeadBytes + int(data[3] % 9) - 4);

    const Outcome whole = read(bytes, {bytes.size()}, limit);
    const Outcome pieces = read(bytes, cutsOf(data + 4, bytes), limit);
    check(whole.state == pieces.state);
    check(whole.error == pieces.error);
    // What a failed reader holds of its answer is not promised; a complete answer is the same one.
    if (whole.state == State::Complete)
        check(sameAnswer(whole.answer, pieces.answer));
    return 0;
}
