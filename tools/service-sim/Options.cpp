/*
 * Turns the command line, and any JSON accounts file it names, into one Options value.
 * parseOptions walks the arguments once, sending number texts through parseNumber and account
 * texts through parseAccountArgument or readAccountsFile. Both account sources append to the same
 * list in command-line order, and the check for repeated names runs after the walk so that it
 * covers them together. Bad input ends the parse with a std::runtime_error whose text is meant for
 * the user. helpText repeats the defaults held by the fields of Options, so the two have to change
 * together.
 */
#include "Options.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quorix::sim {

namespace {

// The whole text must be the number: "1e3" gives 1000, while "5s" leaves ptr at the "s" and is
// refused. from_chars ignores the locale and skips no leading blanks, but it does accept "inf" and
// "nan", hence the isfinite test.
double parseNumber(const std::string& option, const std::string& text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        throw std::runtime_error(option + " needs a number, got \"" + text + "\"");
    return value;
}

// Splits at the first colon, so "ann:a:b" gives the name "ann" and the password "a:b". Both ":x"
// and "ann:" are refused, because neither half may be empty.
AccountSeed parseAccountArgument(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw std::runtime_error("--account needs NAME:PASSWORD, got \"" + text + "\"");
    AccountSeed seed;
    seed.username = text.substr(0, colon);
    seed.password = text.substr(colon + 1); // a password may itself hold colons
    return seed;
}

// An absent member and an explicit null both come back as nullopt. A value of the wrong type makes
// get throw a JSON exception, which accountFromJson turns into a message for the user.
template <typename T> std::optional<T> optionalMember(const nlohmann::json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

// The index counts from 0 but messages count from 1, so a fault in the first entry is reported as
// "account #1".
AccountSeed accountFromJson(const nlohmann::json& entry, std::size_t index)
{
    const std::string where = "account #" + std::to_string(index + 1);
    if (!entry.is_object())
        throw std::runtime_error(where + " is not a JSON object");
    // These checks must come before the reads below: entry is const, and operator[] on a const
    // JSON object requires the key to exist.
    for (const char* required : {"username", "password"}) {
        const auto it = entry.find(required);
        if (it == entry.end() || !it->is_string() || it->get<std::string>().empty())
            throw std::runtime_error(where + " needs a non-empty text \"" + required + "\"");
    }
    AccountSeed seed;
    seed.username = entry["username"].get<std::string>();
    seed.password = entry["password"].get<std::string>();
    // The library's own error does not say which list entry it concerns, so it is rethrown with
    // the account number in front.
    try {
        seed.id = optionalMember<long long>(entry, "id");
        seed.mail = optionalMember<std::string>(entry, "mail");
        seed.code = optionalMember<std::string>(entry, "code");
        seed.avatar = optionalMember<std::string>(entry, "avatar");
        seed.balance = optionalMember<double>(entry, "balance");
        seed.levels = optionalMember<double>(entry, "levels");
        seed.totalProfit = optionalMember<double>(entry, "totalProfit");
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(where + ": " + e.what());
    }
    return seed;
}

} // namespace

std::vector<AccountSeed> readAccountsFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read accounts file " + path);
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns parse exceptions off; malformed text yields a discarded value
    // instead, which is tested next.
    const auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error("accounts file " + path + " is not valid JSON");
    // Points into document rather than copying it. Either the top-level value is the list itself,
    // or the list sits under "accounts".
    const nlohmann::json* list = &document;
    if (document.is_object() && document.contains("accounts"))
        list = &document["accounts"];
    if (!list->is_array())
        throw std::runtime_error("accounts file " + path + " must hold a list of accounts (or {\"accounts\": [...]})");
    std::vector<AccountSeed> accounts;
    for (std::size_t i = 0; i < list->size(); ++i)
        accounts.push_back(accountFromJson((*list)[i], i));
    return accounts;
}

// Starts at 1 to skip the program name. A help option only sets a flag and the walk goes on, so a
// bad argument after it still throws.
Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and moves it on, so the loop does not read the value as an
        // option. The next argument is taken even if it starts with a dash: "--port --verbose"
        // hands "--verbose" to parseNumber, which refuses it.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--port") {
            const double port = parseNumber(arg, value());
            // Range and wholeness are checked while the port is still a double, so the cast below
            // cannot overflow or cut off a fraction: 80.5 differs from its floor 80 and is
            // refused.
            if (port < 0 || port > 65535 || port != std::floor(port))
                throw std::runtime_error("--port needs a whole number from 0 to 65535");
            options.port = static_cast<int>(port);
        } else if (arg == "--account") {
            options.accounts.push_back(parseAccountArgument(value()));
        } else if (arg == "--accounts-file") {
            for (auto& seed : readAccountsFile(value()))
                options.accounts.push_back(std::move(seed));
        } else if (arg == "--token-ttl") {
            options.tokenTtlSeconds = parseNumber(arg, value());
            if (options.tokenTtlSeconds <= 0)
                throw std::runtime_error("--token-ttl must be above 0");
        } else if (arg == "--profit-rate") {
            options.profitRatePerHour = parseNumber(arg, value());
            // Zero is allowed here, unlike for the token lifetime and the time scale: a session
            // may earn nothing.
            if (options.profitRatePerHour < 0)
                throw std::runtime_error("--profit-rate must not be negative");
        } else if (arg == "--time-scale") {
            options.timeScale = parseNumber(arg, value());
            if (options.timeScale <= 0)
                throw std::runtime_error("--time-scale must be above 0");
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else {
            throw std::runtime_error("unknown option " + arg + " (see --help)");
        }
    }
    std::set<std::string> names;
    for (const auto& account : options.accounts) {
        // insert reports false in second when the name is already in the set. Names are compared
        // exactly, so "Ann" and "ann" count as two accounts.
        if (!names.insert(account.username).second)
            throw std::runtime_error("account \"" + account.username + "\" is given twice");
    }
    return options;
}

std::string helpText()
{
    // The raw string opens right after the parenthesis so that the output does not begin with an
    // empty line.
    return R"(Usage: quorix-service-sim [options]

A stand-in for the GPU rental service, for the demo and the integration tests.
Listens on 127.0.0.1 only and prints "listening on 127.0.0.1:PORT" once ready.
The service lives under /malls, its images under /static, the control API under /__sim.

Options:
  --port N               port to listen on; 0 (the default) picks a free one
  --account NAME:PASS    an account that may sign in (repeatable); the password is
                         everything after the first colon
  --accounts-file FILE   accounts from a JSON file: a list (or {"accounts": [...]}) of
                         {"username", "password", and optionally "id", "mail", "code",
                         "avatar", "balance", "levels", "totalProfit"}
  --token-ttl SECONDS    lifetime of a sign-in token (default 3600)
  --profit-rate R        what a rental session earns per hour (default 2.4)
  --time-scale F         accrue profit F times faster than the wall clock (default 1);
                         start answers report the effective hourly rate R*F
  --verbose, -v          log each request on standard error
  --help, -h             this text

No account is built in: without --account or --accounts-file nobody can sign in.
Exits cleanly on SIGTERM and SIGINT.
)";
}

} // namespace quorix::sim
