#pragma once

#include "Store.h"
#include "Text.h"

#include <httplib.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorix::sim {

class Connection;

// One part of a multipart form: what httplib's parser made of it, and its head lines as sent.
struct FormPart
{
    std::string name;
    std::string filename;
    std::string contentType;
    std::string value;
    std::vector<HeaderLine> headLines;
};

// The head lines of each part of a multipart body, in order, split at the boundary. Used only to show
// what the client sent; the values themselves come from httplib's own multipart parser.
std::vector<std::vector<HeaderLine>> multipartPartHeads(const std::string& body, const std::string& contentType);

// Every request the service endpoints received, in arrival order, for tests to read back. A long demo
// keeps only the newest kMaxEntries.
class Recorder final
{
public:
    Recorder() = default;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Records a request whose head and body have been read; returns its index for finish().
    std::size_t add(const httplib::Request& request, const Connection* connection, const std::vector<FormPart>* parts);
    void finish(std::size_t index, int status, const std::string& fault);

    Json json() const;
    void clear();

    static constexpr std::size_t kMaxEntries = 10000;

private:
    mutable std::mutex _mutex;
    std::deque<Json> _entries;
    std::size_t _firstIndex = 0; // entries cleared (or dropped as too old) before this one are gone
};

// A JSON member pair for bytes that may not be UTF-8: {name: text} or {name + "Base64": base64}.
void putBytes(Json& object, const std::string& name, const std::string& bytes);

} // namespace quorix::sim
