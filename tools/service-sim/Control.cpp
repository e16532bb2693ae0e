/*
 * Drives the simulator from outside over HTTP: the routes under /__sim/ arm and clear faults,
 * expire tokens, reset state and report requests, sessions and accounts as JSON. A second job is
 * to play out the redirect chains that a fault starts, one request per hop, until the client is
 * sent back to its first target. The error and exception handlers installed last turn bodiless
 * failures and thrown exceptions into the same envelope as other answers. Handlers share the one
 * Sim, whose fault registry, recorder and store hold the state.
 */
#include "Sim.h"

#include <iostream>

namespace quorix::sim {

namespace {

// Leaving out the data sends null in the envelope, which suits commands that have nothing to
// report.
void ok(httplib::Response& response, const Json& data = nullptr)
{
    answerEnvelope(response, true, data, "ok");
}

// One hop of a redirect chain: on to the next hop, or back to the request that met the fault.
void redirectHop(Sim& sim, const httplib::Request& request, httplib::Response& response)
{
    Connection* connection = SimServer::currentConnection();
    // Hops are recorded here because the error handler leaves out paths under /__sim/.
    const auto index = sim.recorder.add(request, connection, nullptr);
    if (connection)
        connection->recorded = true;
    // Zeros stay in place if a number can't be read. Ids start at 1 and hops below 1 are refused,
    // so such a request ends in the 404 below.
    int chainId = 0;
    int hop = 0;
    try {
        chainId = std::stoi(request.matches[1].str());
        hop = std::stoi(request.matches[2].str());
    } catch (const std::exception&) {
    }
    const auto chain = sim.faults.chain(chainId);
    // A chain is also unknown once clear() has run, so a client still following it gets a 404.
    if (!chain || hop < 1) {
        answerEnvelope(response, false, nullptr, "Unknown redirect chain", 404);
    } else {
        response.status = chain->status;
        std::string location;
        // A loop swaps between two addresses without end: hop 1 leads to 2, and hop 2 leads to 1.
        if (chain->loop) {
            location = "/__sim/redirect/" + std::to_string(chainId) + "/" + std::to_string(hop % 2 + 1);
        } else if (hop + 1 < chain->hops) {
            location = "/__sim/redirect/" + std::to_string(chainId) + "/" + std::to_string(hop + 1);
        } else {
            // The fault's own answer counts as the first redirect. With hops at 3, it leads to hop
            // 1, hop 1 to hop 2, and hop 2 comes here, making three. The bypass must be stored
            // before the answer leaves, or the returning request could meet the same fault again.
            sim.faults.addBypass(chain->target);
            location = chain->target;
        }
        response.set_header("Location", sim.origin() + location);
        response.set_content("Moved\n", "text/plain");
        if (connection)
            connection->closeAfterAnswer = true;
        // Every hop arrives on a connection of its own, whatever the client does with kept-alive ones.
        response.set_header("Connection", "close");
    }
    sim.recorder.finish(index, response.status, "redirect hop");
    if (sim.options.verbose) {
        std::cerr << "sim: :" << request.remote_port << " " << request.method << ' ' << request.target << " -> "
                  << response.status << " [redirect hop]" << std::endl;
    }
}

} // namespace

// The handlers keep a reference to sim, so it must outlive the server's use of them.
void installControlRoutes(Sim& sim)
{
    auto& server = sim.server;
    server.Post("/__sim/faults", [&sim](const httplib::Request& request, httplib::Response& response) {
        // With exceptions turned off, malformed JSON gives a discarded value, which is answered
        // below with a 400.
        const auto fields = Json::parse(request.body, nullptr, false);
        std::string error;
        auto fault = fields.is_discarded() ? std::nullopt : faultFromJson(fields, &error);
        if (!fault) {
            answerEnvelope(response, false, nullptr, fields.is_discarded() ? "the fault must be JSON" : error, 400);
            return;
        }
        const int id = sim.faults.add(*fault);
        ok(response, Json{{"id", id}});
    });
    server.Get("/__sim/faults",
               [&sim](const httplib::Request&, httplib::Response& response) { ok(response, sim.faults.json()); });
    server.Delete("/__sim/faults", [&sim](const httplib::Request&, httplib::Response& response) {
        sim.faults.clear();
        ok(response);
    });
    server.Post("/__sim/reset", [&sim](const httplib::Request&, httplib::Response& response) {
        // Clearing the faults also changes their generation, which releases stalled answers.
        sim.faults.clear();
        sim.recorder.clear();
        sim.store.reset();
        ok(response);
    });
    server.Post("/__sim/expire-tokens", [&sim](const httplib::Request&, httplib::Response& response) {
        sim.store.expireAllTokens();
        ok(response);
    });
    server.Get("/__sim/requests",
               [&sim](const httplib::Request&, httplib::Response& response) { ok(response, sim.recorder.json()); });
    server.Delete("/__sim/requests", [&sim](const httplib::Request&, httplib::Response& response) {
        sim.recorder.clear();
        ok(response);
    });
    server.Get("/__sim/sessions", [&sim](const httplib::Request&, httplib::Response& response) {
        ok(response, sim.store.sessionsJson());
    });
    server.Get("/__sim/accounts", [&sim](const httplib::Request&, httplib::Response& response) {
        ok(response, sim.store.accountsJson());
    });
    // Nine digits at most keep both numbers within a 32-bit int. A longer number matches no route.
    const char* hopPattern = R"(/__sim/redirect/(\d{1,9})/(\d{1,9}))";
    auto hop = [&sim](const httplib::Request& request, httplib::Response& response) {
        redirectHop(sim, request, response);
    };
    // Both methods are needed because a client may repeat a POST or turn it into a GET, depending
    // on the 3xx status.
    server.Get(hopPattern, hop);
    server.Post(hopPattern, hop);

    // Anything unrouted (or a 4xx/5xx without a body) gets an envelope; unrouted requests are recorded too.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([&sim](const httplib::Request& request, httplib::Response& response) {
            Connection* connection = SimServer::currentConnection();
            // The recorded flag keeps a request that is already in the record from being added
            // twice.
            if (connection && !connection->recorded && request.path.rfind("/__sim/", 0) != 0) {
                const auto index = sim.recorder.add(request, connection, nullptr);
                connection->recorded = true;
                sim.recorder.finish(index, response.status, "");
            }
            // A failure that already has a body, such as a refused fault, goes out as written.
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            answerEnvelope(response, false, nullptr, response.status == 404 ? "No such endpoint" : "Bad request",
                           response.status);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            // Rethrowing is how the message is read from an exception_ptr; anything not derived
            // from std::exception stays "unknown".
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        answerEnvelope(response, false, nullptr, "Internal error: " + what, 500);
    });
}

} // namespace quorix::sim
