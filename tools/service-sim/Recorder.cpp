/*
 * Keeps a JSON record of received requests, so that a caller can read back what the client really
 * sent. add builds an entry, from the connection's raw bytes when there is a connection, and
 * stores it; finish later fills in the outcome through the index add returned. Indexes keep
 * counting over the recorder's whole life: _firstIndex is the index of the oldest entry kept, so
 * index minus _firstIndex is the position in the deque. Each change to the front of the deque must
 * move _firstIndex with it.
 */
#include "Recorder.h"

#include "SimServer.h"

namespace quorix::sim {

namespace {

// Searches a lower-case copy but cuts from the original, because the boundary itself is
// case-sensitive; this relies on toLower keeping the length. A header ending in Boundary="aB1"
// yields aB1. An empty result means there is no usable boundary.
std::string boundaryOf(const std::string& contentType)
{
    const std::string lower = toLower(contentType);
    const auto at = lower.find("boundary=");
    if (at == std::string::npos)
        return {};
    std::string boundary = contentType.substr(at + 9);
    const auto semicolon = boundary.find(';');
    if (semicolon != std::string::npos)
        boundary.resize(semicolon);
    boundary = trim(boundary);
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    return boundary;
}

// A list of pairs rather than one object, so that repeated header names and their order survive.
Json headersJson(const std::vector<HeaderLine>& lines)
{
    Json list = Json::array();
    for (const auto& line : lines) {
        Json entry = Json::object();
        putBytes(entry, "name", line.name);
        putBytes(entry, "value", line.value);
        list.push_back(entry);
    }
    return list;
}

} // namespace

// JSON text has to be UTF-8, and dumpJson would replace invalid bytes. Base64 keeps them exact,
// and the changed member name tells the reader which form was used.
void putBytes(Json& object, const std::string& name, const std::string& bytes)
{
    if (isValidUtf8(bytes))
        object[name] = bytes;
    else
        object[name + "Base64"] = base64Encode(bytes);
}

std::vector<std::vector<HeaderLine>> multipartPartHeads(const std::string& body, const std::string& contentType)
{
    std::vector<std::vector<HeaderLine>> heads;
    const std::string boundary = boundaryOf(contentType);
    if (boundary.empty())
        return heads;
    const std::string delimiter = "--" + boundary;
    auto pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0)
            break; // closing delimiter
        // Skips the rest of the delimiter line; the part's head starts after this line break and
        // runs to the first blank line.
        const auto headStart = body.find("\r\n", pos);
        if (headStart == std::string::npos)
            break;
        const auto headEnd = body.find("\r\n\r\n", headStart);
        if (headEnd == std::string::npos)
            break;
        // The text passed here begins directly with a header line, whereas add passes a head that
        // opens with the request line, hence the different flag.
        heads.push_back(parseHeaderLines(std::string_view(body).substr(headStart + 2, headEnd - headStart - 2), false));
        // Resumes the search behind the blank line, in the part's value. A part cut off before its
        // blank line ends the loop, and the heads found so far are returned.
        pos = body.find(delimiter, headEnd + 4);
    }
    return heads;
}

// Builds the entry before taking the lock, so parsing and encoding do not hold up other threads.
// Without a connection the target comes from httplib, and headers and body have no raw bytes to be
// read from.
std::size_t
Recorder::add(const httplib::Request& request, const Connection* connection, const std::vector<FormPart>* parts)
{
    Json entry = Json::object();
    entry["seq"] = 0; // numbered below, under the lock
    entry["time"] = isoTime(Clock::now());
    entry["method"] = request.method;

    std::string head = connection ? connection->rawHead() : std::string();
    std::string target = request.target;
    const auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // The target as it came over the wire, before httplib decoded it.
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1". With fewer than two spaces httplib's target is kept.
    if (firstSpace != std::string::npos && lastSpace > firstSpace)
        target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const auto question = target.find('?');
    putBytes(entry, "target", target);
    putBytes(entry, "path", target.substr(0, question));
    putBytes(entry, "query", question == std::string::npos ? std::string() : target.substr(question + 1));
    entry["headers"] = headersJson(parseHeaderLines(head, true));

    std::string body;
    if (connection) {
        // Taken from the raw bytes because readContent consumes the body through a reader, which
        // leaves request.body unfilled.
        const auto bodyStart = connection->wireBytes().find("\r\n\r\n");
        if (bodyStart != std::string::npos)
            body = connection->wireBytes().substr(bodyStart + 4);
    }
    putBytes(entry, "body", body);

    if (parts) {
        Json list = Json::array();
        for (const auto& part : *parts) {
            Json item = Json::object();
            putBytes(item, "name", part.name);
            putBytes(item, "value", part.value);
            putBytes(item, "contentType", part.contentType);
            if (!part.filename.empty())
                putBytes(item, "filename", part.filename);
            item["headers"] = headersJson(part.headLines);
            bool transferEncoding = false;
            for (const auto& line : part.headLines)
                transferEncoding = transferEncoding || toLower(line.name) == "content-transfer-encoding";
            item["hasCharset"] = toLower(part.contentType).find("charset=") != std::string::npos;
            item["hasTransferEncoding"] = transferEncoding;
            list.push_back(item);
        }
        entry["parts"] = list;
    }
    // Both stay null until finish runs, so a request still being answered can be told by its null
    // status.
    entry["status"] = nullptr;
    entry["fault"] = nullptr;

    std::lock_guard lock(_mutex);
    // Sequence numbers are the index plus one and go on after a clear: with five entries cleared,
    // the next is number 6.
    entry["seq"] = _firstIndex + _entries.size() + 1;
    _entries.push_back(std::move(entry));
    // Dropping the oldest entry and raising _firstIndex belong together; their sum, and with it
    // the returned index, stays right. Entry 10001 gets index 1 + 10000 - 1 = 10000.
    if (_entries.size() > kMaxEntries) {
        _entries.pop_front();
        ++_firstIndex;
    }
    return _firstIndex + _entries.size() - 1;
}

void Recorder::finish(std::size_t index, int status, const std::string& fault)
{
    std::lock_guard lock(_mutex);
    // The first comparison must come first: the values are unsigned, and the subtraction would
    // wrap around for an index already gone.
    if (index < _firstIndex || index - _firstIndex >= _entries.size())
        return; // cleared meanwhile
    Json& entry = _entries[index - _firstIndex];
    entry["status"] = status;
    if (!fault.empty())
        entry["fault"] = fault;
}

// Returns a copy, so the caller can write it out without holding the lock.
Json Recorder::json() const
{
    std::lock_guard lock(_mutex);
    Json list = Json::array();
    for (const auto& entry : _entries)
        list.push_back(entry);
    return list;
}

void Recorder::clear()
{
    std::lock_guard lock(_mutex);
    // Read the size before emptying the deque, so that indexes handed out earlier fall below
    // _firstIndex and a late finish is ignored.
    _firstIndex += _entries.size();
    _entries.clear();
}

} // namespace quorix::sim
