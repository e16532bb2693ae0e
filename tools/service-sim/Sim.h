#pragma once

#include "Faults.h"
#include "Options.h"
#include "Png.h"
#include "Recorder.h"
#include "SimServer.h"
#include "Store.h"

#include <atomic>
#include <string>

namespace quorix::sim {

// Everything one running sim holds; the routes reach their state through it.
struct Sim
{
    explicit Sim(const Options& opts)
        : options(opts)
        , store(opts)
    {
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port.load()); }

    Options options;
    Store store;
    Faults faults;
    Recorder recorder;
    Images images;
    SimServer server;
    std::atomic<int> port{0};
};

// The service under /malls and its pictures under /static.
void installServiceRoutes(Sim& sim);
// The control API under /__sim: faults, reset, token expiry, the request record, sessions.
void installControlRoutes(Sim& sim);

// The answer envelope every endpoint speaks.
void answerEnvelope(httplib::Response& response, bool success, const Json& data, const Json& msg, int status = 200);
// Compact JSON, never throwing on text that is not UTF-8.
std::string dumpJson(const Json& value);

} // namespace quorix::sim
