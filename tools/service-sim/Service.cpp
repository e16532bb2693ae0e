/*
 * Answers the HTTP endpoints of the simulated rental service. installServiceRoutes ties each path
 * to a handler and an endpoint name, and requests on these routes pass through serve, which
 * records them, applies a waiting fault or runs the handler, and then completes the record.
 * Handlers that need an account find it through the "token" header and take their data from
 * sim.store. Answers are JSON envelopes with success, data and msg, except for images and the HTML
 * page sent with status 401. Only the login route reads its body by hand, through readContent.
 */
#include "Sim.h"

#include <cmath>
#include <iostream>

namespace quorix::sim {

namespace {

constexpr std::size_t kMaxFormParts = 32;
// Applies to each form part on its own, or to the whole body when it is not a multipart form.
constexpr std::size_t kMaxFormValue = 64 * 1024;

const char* kUnauthorizedPage = "<!DOCTYPE html>\n<html><head><title>401 Unauthorized</title></head>\n"
                                "<body><h1>401 Unauthorized</h1><p>Sign in again.</p></body></html>\n";

// A request as the endpoints see it: httplib's request plus the parts of a multipart form.
struct Incoming
{
    // Keeps only a reference, so an Incoming must not outlive the request it was made from.
    explicit Incoming(const httplib::Request& r)
        : request(r)
    {
    }
    const httplib::Request& request;
    bool multipart = false;
    // Stays true for routes that never call readContent; false means that reading stopped early,
    // be it at a limit or because of a malformed body.
    bool formReadable = true;
    std::vector<FormPart> parts;
};

using Normal = std::function<void(const Incoming&, httplib::Response&)>;

// Keeps a missing header apart from an empty one: the first gives nullopt, the second an empty
// string.
std::optional<std::string> tokenOf(const httplib::Request& request)
{
    if (!request.has_header("token"))
        return std::nullopt;
    return request.get_header_value("token");
}

// Any problem other than a missing or expired token is reported as invalid.
std::string tokenMessage(TokenProblem problem)
{
    switch (problem) {
    case TokenProblem::Missing:
        return "Please sign in first";
    case TokenProblem::Expired:
        return "Your sign-in has expired, please sign in again";
    default:
        return "Invalid token, please sign in again";
    }
}

// Callers ask only after finding a problem, so the empty text for None does not reach a client.
std::string sessionMessage(Store::SessionProblem problem)
{
    switch (problem) {
    case Store::SessionProblem::Unknown:
        return "Unknown rental session";
    case Store::SessionProblem::NotYours:
        return "This rental session belongs to another account";
    case Store::SessionProblem::Ended:
        return "This rental session has already ended";
    default:
        return "";
    }
}

// Writes whole amounts without a fraction: 24.0 is sent as 24, while 2.4 stays 2.4. Below 1e15 the
// cast is in range and exact; infinity fails that test and NaN the comparison before it, so
// neither is ever cast.
Json numberJson(double value)
{
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

// Records the request, meets a waiting fault or answers normally, and completes the record.
void serve(Sim& sim, const std::string& endpoint, const Incoming& in, httplib::Response& response, const Normal& normal)
{
    // Null when the request has no connection object, so each use below tests it.
    Connection* connection = SimServer::currentConnection();
    // Recorded before anything is answered, so the request is on record even if a fault then drops
    // the connection.
    const auto index = sim.recorder.add(in.request, connection, in.multipart ? &in.parts : nullptr);
    if (connection)
        connection->recorded = true;
    // Turns an exception from the handler into an envelope with status 500, both on the plain path
    // and when applyFault calls it.
    auto answer = [&](httplib::Response& out) {
        try {
            normal(in, out);
        } catch (const std::exception& e) {
            answerEnvelope(out, false, nullptr, std::string("Internal error: ") + e.what(), 500);
        }
    };
    std::optional<Fault> fault;
    // The bypass is asked first. When it applies, faults.take is not called, so this request does
    // not use up a fault waiting for the endpoint.
    if (!sim.faults.takeBypass(in.request.target))
        fault = sim.faults.take(endpoint);
    std::string description;
    if (fault)
        description =
            applyFault(*fault, in.request, response, sim.faults, sim.server, sim.origin(), answer).description;
    else
        answer(response);
    // Can only be asked once the answer or fault has run. A dropped connection is recorded with
    // status 0, since response.status never reached the client.
    const bool dropped = connection && connection->dropped();
    sim.recorder.finish(index, dropped ? 0 : response.status, description);
    if (sim.options.verbose) {
        std::cerr << "sim: :" << in.request.remote_port << " " << in.request.method << ' ' << in.request.target
                  << " -> " << (dropped ? std::string("dropped") : std::to_string(response.status))
                  << (description.empty() ? "" : " [" + description + "]") << std::endl;
    }
}

void serveGet(Sim& sim,
              const std::string& endpoint,
              const httplib::Request& request,
              httplib::Response& response,
              const Normal& normal)
{
    // The temporary Incoming lives until serve returns, which is long enough because serve
    // finishes its work before returning.
    serve(sim, endpoint, Incoming(request), response, normal);
}

// Reads the body through httplib: a multipart form part by part, anything else whole (and dropped).
Incoming readContent(const httplib::Request& request, const httplib::ContentReader& reader)
{
    Incoming in(request);
    in.multipart = request.is_multipart_form_data();
    if (in.multipart) {
        // httplib calls the first function at the start of each part and the second for each piece
        // of its data, possibly several times per part. Returning false from either stops the
        // reading and makes formReadable false.
        in.formReadable = reader(
            [&](const httplib::MultipartFormData& file) {
                in.parts.push_back(FormPart{file.name, file.filename, file.content_type, {}, {}});
                // Counted after the push, so 32 parts pass and the 33rd ends the reading.
                return in.parts.size() <= kMaxFormParts;
            },
            [&](const char* data, std::size_t size) {
                // Tested before appending, so a stored value never exceeds 65536 bytes.
                if (in.parts.empty() || in.parts.back().value.size() + size > kMaxFormValue)
                    return false;
                in.parts.back().value.append(data, size);
                return true;
            });
        // httplib does not pass on the head lines as sent, so they are cut from the raw bytes and
        // matched to the parts by position. If the two counts differ, the surplus parts keep an
        // empty list.
        if (Connection* connection = SimServer::currentConnection()) {
            const auto& wire = connection->wireBytes();
            const auto bodyStart = wire.find("\r\n\r\n");
            if (bodyStart != std::string::npos) {
                const auto heads =
                    multipartPartHeads(wire.substr(bodyStart + 4), request.get_header_value("Content-Type"));
                for (std::size_t i = 0; i < in.parts.size() && i < heads.size(); ++i)
                    in.parts[i].headLines = heads[i];
            }
        }
    } else {
        // The bytes are only counted here; the recorder takes the body from the connection
        // instead.
        std::size_t total = 0;
        in.formReadable = reader([&](const char*, std::size_t size) {
            total += size;
            return total <= kMaxFormValue;
        });
    }
    return in;
}

// The first part of that name wins. The pointer leads into in.parts and is valid only as long as
// that is unchanged.
const FormPart* partNamed(const Incoming& in, const std::string& name)
{
    for (const auto& part : in.parts) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

// A malformed form is refused with status 400, but wrong credentials get an envelope with the
// default status. The same message serves an unknown name and a wrong password.
void login(Sim& sim, const Incoming& in, httplib::Response& response)
{
    if (!in.multipart) {
        answerEnvelope(response, false, nullptr, "The sign-in form must be sent as multipart/form-data", 400);
        return;
    }
    if (!in.formReadable) {
        answerEnvelope(response, false, nullptr, "The sign-in form could not be read", 400);
        return;
    }
    const FormPart* username = partNamed(in, "username");
    const FormPart* password = partNamed(in, "password");
    if (!username || !password) {
        answerEnvelope(response, false, nullptr, "The sign-in form needs the fields username and password", 400);
        return;
    }
    const auto token = sim.store.signIn(username->value, password->value, in.request.get_header_value("deviceCode"));
    // The account is looked up only once a token was issued; if either is missing, the sign-in is
    // refused.
    const auto account = token ? sim.store.account(username->value) : std::nullopt;
    if (!token || !account) {
        answerEnvelope(response, false, nullptr, "Invalid username or password");
        return;
    }
    answerEnvelope(response, true, Json{{"token", *token}, {"username", account->username}, {"id", account->id}},
                   "Signed in");
}

// The account behind the request's token; answers 401 (the user and profit endpoints) when there is none.
std::optional<Account> accountOr401(Sim& sim, const httplib::Request& request, httplib::Response& response)
{
    // A valid token is not enough: if its account cannot be found, the answer is 401 as well.
    std::string username;
    if (sim.store.checkToken(tokenOf(request), &username) == TokenProblem::None) {
        if (auto account = sim.store.account(username))
            return account;
    }
    // This refusal is an HTML page, so clients of these endpoints have to look at the status
    // before parsing JSON.
    response.status = 401;
    response.set_content(kUnauthorizedPage, "text/html; charset=utf-8");
    return std::nullopt;
}

// The account name behind the request's token; answers a refusal with a "msg" when there is none.
std::optional<std::string> usernameOrRefusal(Sim& sim, const httplib::Request& request, httplib::Response& response)
{
    // Unlike accountOr401, this refuses with an envelope, so the reason reaches the client in msg.
    // The name is returned only if the token check found no problem.
    std::string username;
    const auto problem = sim.store.checkToken(tokenOf(request), &username);
    if (problem == TokenProblem::None)
        return username;
    answerEnvelope(response, false, nullptr, tokenMessage(problem));
    return std::nullopt;
}

void userInfo(Sim& sim, const Incoming& in, httplib::Response& response)
{
    const auto account = accountOr401(sim, in.request, response);
    if (!account)
        return;
    // An account without an avatar of its own gets the full address of the picture that
    // staticImage serves.
    Json record{{"username", account->username},
                {"avatar", account->avatar.value_or(sim.origin() + "/static/avatar.png")},
                {"mail", account->mail},
                {"code", account->code},
                {"id", account->id},
                {"info", Json{{"balance", numberJson(account->balance)}, {"levels", numberJson(account->levels)}}}};
    answerEnvelope(response, true, record, "ok");
}

void profit(Sim& sim, const Incoming& in, httplib::Response& response)
{
    const auto account = accountOr401(sim, in.request, response);
    if (!account)
        return;
    // The data is a bare number, not an object. The total is asked from the store at this moment
    // rather than taken from the account copy.
    answerEnvelope(response, true, numberJson(sim.store.totalProfit(account->username)), "ok");
}

void banners(Sim& sim, const Incoming&, httplib::Response& response)
{
    Json list = Json::array();
    // Counts from 1 to match the file names Images::find knows, "banner-1.png" up to the banner
    // count.
    for (int i = 1; i <= sim.images.bannerCount(); ++i) {
        list.push_back(Json{{"image", sim.origin() + "/static/banner-" + std::to_string(i) + ".png"},
                            {"router", "https://www.quorix.example/promo/" + std::to_string(i)}});
    }
    answerEnvelope(response, true, list, "ok");
}

// Checks run from the token to the content type, the JSON and its fields; the session is created
// only after all have passed, so a refused request leaves no session behind.
void startSession(Sim& sim, const Incoming& in, httplib::Response& response)
{
    const auto username = usernameOrRefusal(sim, in.request, response);
    if (!username)
        return;
    const std::string type = toLower(in.request.get_header_value("Content-Type"));
    // Compares only what stands before a semicolon, so "application/json; charset=utf-8" passes.
    // Without one, find returns npos and substr takes the whole text.
    if (type.substr(0, type.find(';')) != "application/json") {
        answerEnvelope(response, false, nullptr, "The start request must be sent as application/json", 400);
        return;
    }
    // request.body is filled here because this route is registered without a content reader.
    // Malformed text gives a discarded value instead of an exception.
    const auto body = Json::parse(in.request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        answerEnvelope(response, false, nullptr, "The start request body must be a JSON object", 400);
        return;
    }
    const auto gpuInfo = body.find("gpuInfo");
    const auto mac = body.find("mac");
    // Each end test must stand before the type test of the same member, since an end iterator may
    // not be dereferenced.
    if (gpuInfo == body.end() || !gpuInfo->is_string() || mac == body.end() || !mac->is_string()) {
        answerEnvelope(response, false, nullptr, "The start request needs the texts gpuInfo and mac", 400);
        return;
    }
    // In the answer, "profit" carries the session's hourly rate and "totalProfit" the account's
    // total, so the two are not comparable.
    const auto session = sim.store.startSession(*username, gpuInfo->get<std::string>(), mac->get<std::string>());
    answerEnvelope(response, true,
                   Json{{"code", session.code},
                        {"profit", numberJson(session.ratePerHour)},
                        {"totalProfit", numberJson(sim.store.totalProfit(*username))}},
                   "Rental session started");
}

void heartbeat(Sim& sim, const Incoming& in, httplib::Response& response)
{
    const auto username = usernameOrRefusal(sim, in.request, response);
    if (!username)
        return;
    // matches[1] is the part of the path caught by the route's parentheses: ".../heartbeat/abc"
    // gives "abc".
    const auto problem = sim.store.heartbeat(*username, in.request.matches[1].str());
    if (problem != Store::SessionProblem::None) {
        // The data is false here and true on success, whereas the other session endpoints send
        // null with a refusal.
        answerEnvelope(response, false, false, sessionMessage(problem));
        return;
    }
    answerEnvelope(response, true, true, "ok");
}

void endSession(Sim& sim, const Incoming& in, httplib::Response& response)
{
    const auto username = usernameOrRefusal(sim, in.request, response);
    if (!username)
        return;
    // Filled in by the store and sent only when the session ended without a problem.
    double earned = 0.0;
    const auto problem = sim.store.endSession(*username, in.request.matches[1].str(), &earned);
    if (problem != Store::SessionProblem::None) {
        answerEnvelope(response, false, nullptr, sessionMessage(problem));
        return;
    }
    answerEnvelope(response, true, numberJson(earned), "Rental session ended");
}

void staticImage(Sim& sim, const Incoming& in, httplib::Response& response)
{
    // The pointer is used after find has released its lock, which works because Images keeps its
    // pictures for good.
    const std::string* png = sim.images.find(in.request.matches[1].str());
    if (!png) {
        response.status = 404;
        response.set_content("Not found\n", "text/plain; charset=utf-8");
        return;
    }
    response.status = 200;
    // Lets the client reuse the picture for an hour, so repeated views may cause no further
    // requests.
    response.set_header("Cache-Control", "max-age=3600");
    response.set_content(*png, "image/png");
}

} // namespace

// An indent of -1 puts everything on one line. Invalid UTF-8 is replaced by a substitute
// character; the library's default would throw while the answer is being built.
std::string dumpJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The one place that shapes the envelope. msg is a Json value rather than a string, so callers can
// also send null or another type.
void answerEnvelope(httplib::Response& response, bool success, const Json& data, const Json& msg, int status)
{
    response.status = status;
    response.set_content(dumpJson(Json{{"success", success}, {"data", data}, {"msg", msg}}), "application/json");
}

// The routes hold sim by reference, so it must outlive the serving of requests.
void installServiceRoutes(Sim& sim)
{
    auto& server = sim.server;
    // Wraps a plain handler function as a route. The endpoint name is what faults are looked up
    // by, and only its pointer is kept, so it has to be a string literal or live as long.
    auto get = [&sim](const char* endpoint, void (*handler)(Sim&, const Incoming&, httplib::Response&)) {
        return [&sim, endpoint, handler](const httplib::Request& request, httplib::Response& response) {
            serveGet(sim, endpoint, request, response,
                     [&sim, handler](const Incoming& in, httplib::Response& out) { handler(sim, in, out); });
        };
    };
    // Asking for a content reader makes httplib leave the body unread, so the limits in
    // readContent apply while it arrives.
    server.Post("/malls/login", [&sim](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        const Incoming in = readContent(request, reader);
        serve(sim, "login", in, response,
              [&sim](const Incoming& incoming, httplib::Response& out) { login(sim, incoming, out); });
    });
    server.Get("/malls/system/biz/user", get("user", userInfo));
    server.Get("/malls/system/biz/user/profit/8088", get("profit", profit));
    server.Get("/malls/sz-banner", get("banner", banners));
    server.Post("/malls/calc/rent/biz/start", [&sim](const httplib::Request& request, httplib::Response& response) {
        serve(sim, "start", Incoming(request), response,
              [&sim](const Incoming& in, httplib::Response& out) { startSession(sim, in, out); });
    });
    // Requires at least one character after the last slash and accepts any, so an odd session code
    // still reaches the store, which decides about it.
    server.Get(R"(/malls/calc/rent/biz/heartbeat/(.+))", get("heartbeat", heartbeat));
    server.Get(R"(/malls/calc/rent/biz/end/(.+))", get("end", endSession));
    // The allowed characters leave out the slash, so a name is always a single path segment.
    server.Get(R"(/static/([A-Za-z0-9._-]+))", get("image", staticImage));
}

} // namespace quorix::sim
