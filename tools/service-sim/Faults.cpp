/*
 * Turns JSON descriptions into checked faults, keeps them in a registry guarded by a mutex, and
 * plays them out on requests. A fault passes from faultFromJson() to add(); take() then hands a
 * copy to a matching request and counts it down, and applyFault() shapes the answer from that
 * copy. Redirect faults leave further state behind: a chain that later hops look up by id, and a
 * bypass for the request that ends the chain. clear() drops all of this and changes the
 * generation, which stalled answers watch.
 */
#include "Faults.h"

#include "SimServer.h"
#include "Text.h"

#include <algorithm>
#include <thread>

namespace quorix::sim {

namespace {

// Serves both directions: faultFromJson() looks up by name and kindName() searches by value. A new
// kind needs an entry here, or it can't be requested and is shown as "?".
const std::map<std::string, FaultKind>& kindsByName()
{
    static const std::map<std::string, FaultKind> kinds = {
        {"status", FaultKind::Status}, {"html", FaultKind::Html},         {"invalidUtf8", FaultKind::InvalidUtf8},
        {"raw", FaultKind::Raw},       {"redirect", FaultKind::Redirect}, {"redirectLoop", FaultKind::RedirectLoop},
        {"delay", FaultKind::Delay},   {"drop", FaultKind::Drop},         {"stall", FaultKind::Stall}};
    return kinds;
}

// An absent or null field counts as success and leaves *out alone, so the default in Fault stands.
// The error is written only on failure.
bool readInt(const Json& fields, const char* name, int low, int high, int* out, std::string* error)
{
    const auto it = fields.find(name);
    if (it == fields.end() || it->is_null())
        return true;
    // The value is compared as long long before it is narrowed, so 3000000000 is refused and not
    // wrapped into range. A number written as 5.0 is refused too, being a float.
    if (!it->is_number_integer() || it->get<long long>() < low || it->get<long long>() > high) {
        *error = std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return false;
    }
    *out = it->get<int>();
    return true;
}

// The page speaks of a 502, but the Html fault sends it with status 200 unless the fault sets a
// status.
const char* kHtmlBody = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n"
                        "<body><h1>502 Bad Gateway</h1><p>nginx</p></body></html>\n";

} // namespace

// faultFromJson() refuses a name that is not in this list, apart from "*".
const std::vector<std::string>& endpointNames()
{
    static const std::vector<std::string> names = {"login", "user",      "profit", "banner",
                                                   "start", "heartbeat", "end",    "image"};
    return names;
}

// The pointer refers to a key of the static map, so it stays valid after the call.
const char* kindName(FaultKind kind)
{
    for (const auto& [name, value] : kindsByName()) {
        if (value == kind)
            return name.c_str();
    }
    return "?";
}

// Optional fields are left out while they hold their neutral value, such as status 0 or an empty
// content type.
Json Fault::json() const
{
    Json out{{"id", id}, {"endpoint", endpoint}, {"kind", kindName(kind)}};
    if (status)
        out["status"] = status;
    if (body) {
        Json bytes = Json::object();
        // JSON text must be valid UTF-8, and serializing other bytes would fail, so those are
        // given as base64 under the name that faultFromJson() also reads.
        if (isValidUtf8(*body))
            out["body"] = *body;
        else
            out["bodyBase64"] = base64Encode(*body);
    }
    if (!contentType.empty())
        out["contentType"] = contentType;
    if (kind == FaultKind::Redirect)
        out["hops"] = hops;
    if (kind == FaultKind::Delay)
        out["ms"] = delayMs;
    // A fault without a limit shows null, which faultFromJson() reads back as no limit.
    out["times"] = remaining < 0 ? Json() : Json(remaining);
    return out;
}

// Checks run in order and stop at the first problem, so the error describes that one alone.
std::optional<Fault> faultFromJson(const Json& fields, std::string* error)
{
    if (!fields.is_object()) {
        *error = "a fault is a JSON object";
        return std::nullopt;
    }
    Fault fault;
    const auto endpoint = fields.find("endpoint");
    if (endpoint == fields.end() || !endpoint->is_string()) {
        *error = "\"endpoint\" must name an endpoint or be \"*\"";
        return std::nullopt;
    }
    fault.endpoint = endpoint->get<std::string>();
    const auto& names = endpointNames();
    if (fault.endpoint != "*" && std::find(names.begin(), names.end(), fault.endpoint) == names.end()) {
        *error = "unknown endpoint \"" + fault.endpoint + "\"";
        return std::nullopt;
    }
    const auto kind = fields.find("kind");
    if (kind == fields.end() || !kind->is_string() || !kindsByName().count(kind->get<std::string>())) {
        *error = "\"kind\" must be one of status, html, invalidUtf8, raw, redirect, redirectLoop, delay, drop, stall";
        return std::nullopt;
    }
    fault.kind = kindsByName().at(kind->get<std::string>());
    // Status 0 can't be asked for, as the range starts at 100; it arises only from leaving the
    // field out and means that none was chosen.
    if (!readInt(fields, "status", 100, 599, &fault.status, error) ||
        !readInt(fields, "hops", 1, 50, &fault.hops, error) ||
        !readInt(fields, "ms", 0, 600000, &fault.delayMs, error) ||
        !readInt(fields, "times", 0, 1000000, &fault.remaining, error))
        return std::nullopt;
    if (fault.remaining == 0)
        fault.remaining = -1; // 0 or absent: until cleared
    if (const auto body = fields.find("body"); body != fields.end() && !body->is_null()) {
        if (!body->is_string()) {
            *error = "\"body\" must be text (use \"bodyBase64\" for bytes)";
            return std::nullopt;
        }
        fault.body = body->get<std::string>();
    }
    // Read after "body", so the bytes win when both are given.
    if (const auto body = fields.find("bodyBase64"); body != fields.end() && !body->is_null()) {
        std::string bytes;
        if (!body->is_string() || !base64Decode(body->get<std::string>(), &bytes)) {
            *error = "\"bodyBase64\" must be base64 text";
            return std::nullopt;
        }
        fault.body = bytes;
    }
    if (const auto type = fields.find("contentType"); type != fields.end() && !type->is_null()) {
        // The value ends up in a response header, where a line break would end the header early.
        if (!type->is_string() || type->get<std::string>().find_first_of("\r\n") != std::string::npos) {
            *error = "\"contentType\" must be one line of text";
            return std::nullopt;
        }
        fault.contentType = type->get<std::string>();
    }
    // The general range of 100 to 599 is narrowed here, since a client follows a Location only on
    // a 3xx answer.
    if (fault.kind == FaultKind::Redirect || fault.kind == FaultKind::RedirectLoop) {
        if (fault.status == 0)
            fault.status = 302;
        if (fault.status < 300 || fault.status > 399) {
            *error = "a redirect's \"status\" must be a 3xx code";
            return std::nullopt;
        }
    }
    // applyFault() reads the body of a raw fault without checking that there is one.
    if (fault.kind == FaultKind::Raw && !fault.body) {
        *error = "a raw fault needs \"body\" or \"bodyBase64\"";
        return std::nullopt;
    }
    if (fault.kind == FaultKind::Delay && !fields.contains("ms")) {
        *error = "a delay needs \"ms\"";
        return std::nullopt;
    }
    return fault;
}

// Faults and redirect chains draw ids from the same counter, so a fault and a chain never share a
// number.
int Faults::add(Fault fault)
{
    std::lock_guard lock(_mutex);
    fault.id = _nextId++;
    _faults.push_back(fault);
    return fault.id;
}

// Faults are tried in the order they were added, so an earlier "*" wins over a later fault that
// names the endpoint.
std::optional<Fault> Faults::take(const std::string& endpoint)
{
    std::lock_guard lock(_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if (it->endpoint != endpoint && it->endpoint != "*")
            continue;
        // Copied before the countdown, because the entry may be erased next. The caller can then
        // act on the fault without holding the lock.
        Fault fault = *it;
        // With remaining at 2, the first request leaves 1 and the second reaches 0 and removes the
        // fault. A value of -1 fails the first test and is never counted.
        if (it->remaining > 0 && --it->remaining == 0)
            _faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// The id counter is not reset, so a redirect address from before the call can't lead into a newer
// chain.
void Faults::clear()
{
    std::lock_guard lock(_mutex);
    _faults.clear();
    _chains.clear();
    _bypass.clear();
    // The counter is atomic because waiting answers read it without taking the mutex.
    ++_generation;
}

Json Faults::json() const
{
    std::lock_guard lock(_mutex);
    Json list = Json::array();
    for (const auto& fault : _faults)
        list.push_back(fault.json());
    return list;
}

int Faults::addChain(RedirectChain chain)
{
    std::lock_guard lock(_mutex);
    const int id = _nextId++;
    _chains[id] = std::move(chain);
    return id;
}

// Returns a copy, which stays usable if clear() runs on another thread meanwhile.
std::optional<RedirectChain> Faults::chain(int id) const
{
    std::lock_guard lock(_mutex);
    const auto it = _chains.find(id);
    if (it == _chains.end())
        return std::nullopt;
    return it->second;
}

void Faults::addBypass(const std::string& target)
{
    std::lock_guard lock(_mutex);
    // A count and not a flag, since two chains may end on the same target before either client
    // returns.
    ++_bypass[target];
}

bool Faults::takeBypass(const std::string& target)
{
    std::lock_guard lock(_mutex);
    const auto it = _bypass.find(target);
    if (it == _bypass.end())
        return false;
    // Uses up one bypass. Entries leave the map at zero, so finding one means that at least one is
    // left.
    if (--it->second == 0)
        _bypass.erase(it);
    return true;
}

// Slices of at most 50 ms bound how long a stopping server waits for this thread. The steady clock
// keeps the wait unaffected by changes to the system time. Clearing the faults does not shorten
// it.
void interruptibleSleep(const SimServer& server, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (server.is_running() && std::chrono::steady_clock::now() < until) {
        const auto left = until - std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

// Only Status and Delay call normal; the other kinds answer without it, so whatever the normal
// handling would do does not happen. The outcome counts as answered for every kind.
FaultOutcome applyFault(const Fault& fault,
                        const httplib::Request& request,
                        httplib::Response& response,
                        Faults& faults,
                        const SimServer& server,
                        const std::string& origin,
                        const std::function<void(httplib::Response&)>& normal)
{
    FaultOutcome outcome{true, kindName(fault.kind)};
    auto bodyOr = [&](const std::string& fallback) { return fault.body.value_or(fallback); };
    auto typeOr = [&](const std::string& fallback) { return fault.contentType.empty() ? fallback : fault.contentType; };
    switch (fault.kind) {
    case FaultKind::Status:
        // The normal answer comes first so that the fault can overwrite parts of it. A new body
        // without a content type of its own keeps the normal one.
        normal(response);
        if (fault.status)
            response.status = fault.status;
        if (fault.body)
            response.set_content(*fault.body, typeOr(response.get_header_value("Content-Type")));
        else if (!fault.contentType.empty())
            response.set_header("Content-Type", fault.contentType);
        // Uses the final status, so a fault that sets 503 is described as "status 503".
        outcome.description += " " + std::to_string(response.status);
        break;
    case FaultKind::Html:
        response.status = fault.status ? fault.status : 200;
        response.set_content(bodyOr(kHtmlBody), typeOr("text/html; charset=utf-8"));
        break;
    case FaultKind::InvalidUtf8:
        // A JSON-looking answer whose message holds bytes that are not UTF-8.
        response.status = fault.status ? fault.status : 200;
        // FF and FE never occur in UTF-8, and C3 must be followed by a continuation byte, which 28
        // is not.
        response.set_content(bodyOr("{\"success\":false,\"data\":null,\"msg\":\"bad \xff\xfe\xc3\x28 bytes\"}"),
                             typeOr("application/json"));
        break;
    case FaultKind::Raw:
        response.status = fault.status ? fault.status : 200;
        response.set_content(*fault.body, fault.contentType.empty() ? "application/octet-stream" : fault.contentType);
        break;
    case FaultKind::Redirect:
    case FaultKind::RedirectLoop: {
        // The target keeps its query, so the end of the chain repeats the address first asked for.
        RedirectChain chain{request.target, fault.hops, fault.status, fault.kind == FaultKind::RedirectLoop};
        const int id = faults.addChain(chain);
        response.status = fault.status;
        // A single redirect points straight back at the target and needs its bypass now. Longer
        // chains and loops start at hop 1, and redirectHop() adds the bypass at the last hop.
        if (!chain.loop && chain.hops == 1) {
            faults.addBypass(chain.target);
            response.set_header("Location", origin + chain.target);
        } else {
            response.set_header("Location", origin + "/__sim/redirect/" + std::to_string(id) + "/1");
        }
        response.set_content("Moved\n", "text/plain");
        if (Connection* connection = SimServer::currentConnection())
            connection->closeAfterAnswer = true;
        // Every hop arrives on a connection of its own, whatever the client does with kept-alive ones.
        response.set_header("Connection", "close");
        break;
    }
    case FaultKind::Delay:
        // The wait comes before the normal handling, so the answer reflects the state at the end
        // of the delay.
        interruptibleSleep(server, fault.delayMs);
        normal(response);
        outcome.description += " " + std::to_string(fault.delayMs) + "ms";
        break;
    case FaultKind::Drop:
        if (Connection* connection = SimServer::currentConnection())
            connection->drop();
        break;
    case FaultKind::Stall: {
        // Hold the answer until the client gives up, the fault is cleared or the server stops.
        Connection* connection = SimServer::currentConnection();
        // Read before waiting, so that a clear() during the stall shows up as a different number.
        // The loop checks every 20 ms, and without a connection it does not wait at all.
        const unsigned generation = faults.generation();
        while (connection && server.is_running() && faults.generation() == generation && !connection->peerClosed())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (connection)
            connection->drop();
        break;
    }
    }
    return outcome;
}

} // namespace quorix::sim
