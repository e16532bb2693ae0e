#pragma once

#include "Store.h"

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorix::sim {

class Connection;
class SimServer;

enum class FaultKind { Status, Html, InvalidUtf8, Raw, Redirect, RedirectLoop, Delay, Drop, Stall };

// A misbehaviour the next requests to one endpoint meet instead of (or on top of) the normal answer.
struct Fault
{
    int id = 0;
    std::string endpoint; // an endpoint name of endpointNames(), or "*" for every one
    FaultKind kind = FaultKind::Status;
    int status = 0;                  // the answer's status; 0 keeps the normal one (3xx for redirects)
    std::optional<std::string> body; // replaces the normal body
    std::string contentType;         // replaces the normal content type
    int hops = 1;                    // redirects in the chain
    int delayMs = 0;
    int remaining = -1; // requests left; -1 until cleared

    Json json() const;
};

const std::vector<std::string>& endpointNames();
const char* kindName(FaultKind kind);

// Reads a fault as the control API receives it; nothing and a message on bad input.
std::optional<Fault> faultFromJson(const Json& fields, std::string* error);

// A redirect chain handed out by a Redirect or RedirectLoop fault, served under /__sim/redirect/<id>/<hop>.
struct RedirectChain
{
    std::string target; // path and query of the request that met the fault
    int hops = 1;
    int status = 302;
    bool loop = false;
};

// What happened to a request: faults applied and what the record should say.
struct FaultOutcome
{
    bool answered = false; // the fault produced the whole answer (or none at all)
    std::string description;
};

// The fault registry. Safe to call from any worker thread.
class Faults final
{
public:
    Faults() = default;
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;

    int add(Fault fault);
    // The first fault for this endpoint, counting the request against it.
    std::optional<Fault> take(const std::string& endpoint);
    void clear();
    Json json() const;
    // Bumped by clear(): stalled answers give up when it changes.
    unsigned generation() const { return _generation.load(); }

    int addChain(RedirectChain chain);
    std::optional<RedirectChain> chain(int id) const;
    // The request that ends a redirect chain meets no fault of its own.
    void addBypass(const std::string& target);
    bool takeBypass(const std::string& target);

private:
    mutable std::mutex _mutex;
    std::vector<Fault> _faults;
    std::map<int, RedirectChain> _chains;
    std::map<std::string, int> _bypass;
    int _nextId = 1;
    std::atomic<unsigned> _generation{0};
};

// Applies a fault to a request. `normal` writes the normal answer into the response; `origin` is
// "http://127.0.0.1:PORT", used in redirect locations.
FaultOutcome applyFault(const Fault& fault,
                        const httplib::Request& request,
                        httplib::Response& response,
                        Faults& faults,
                        const SimServer& server,
                        const std::string& origin,
                        const std::function<void(httplib::Response&)>& normal);

// Sleeps up to ms, in slices, ending early when the server stops.
void interruptibleSleep(const SimServer& server, int ms);

} // namespace quorix::sim
