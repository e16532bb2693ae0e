#pragma once

#include "Options.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorix::sim {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

struct Account
{
    std::string username;
    std::string password;
    long long id = 0;
    std::string mail;
    std::string code;
    std::optional<std::string> avatar; // absent: the sim's own generated picture
    double balance = 0.0;
    double levels = 1.0;
    double totalProfit = 0.0;
};

struct RentalSession
{
    std::string code;
    std::string username;
    std::string gpuInfo;
    std::string mac;
    double ratePerHour = 0.0; // per wall-clock hour, the time scale included
    Clock::time_point startedAt;
    std::optional<Clock::time_point> endedAt;
    std::vector<Clock::time_point> heartbeats;
    double profit = 0.0; // settled when the session ends
};

// Why a token was not accepted; the answer's "msg" tells the client which.
enum class TokenProblem { None, Missing, Unknown, Expired };

// Accounts, sign-in tokens and rental sessions. Every member is safe to call from any worker thread.
class Store final
{
public:
    explicit Store(const Options& options);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // A fresh random token, or nothing when the credentials do not match an account.
    std::optional<std::string>
    signIn(const std::string& username, const std::string& password, const std::string& deviceCode);
    // The account name a token belongs to, or why it is refused.
    TokenProblem checkToken(const std::optional<std::string>& token, std::string* username) const;

    std::optional<Account> account(const std::string& username) const;
    double totalProfit(const std::string& username) const;

    // The new session; the caller has validated the token and the body.
    RentalSession startSession(const std::string& username, const std::string& gpuInfo, const std::string& mac);
    enum class SessionProblem { None, Unknown, NotYours, Ended };
    SessionProblem heartbeat(const std::string& username, const std::string& code);
    // On success the session's profit, which is added to the account's total.
    SessionProblem endSession(const std::string& username, const std::string& code, double* profit);

    void expireAllTokens();
    void reset(); // accounts back to their first figures; no tokens, no sessions

    Json sessionsJson() const;
    Json accountsJson() const;

    double effectiveRatePerHour() const { return _ratePerHour * _timeScale; }

private:
    double accruedProfit(const RentalSession& session, Clock::time_point now) const;
    std::string newRandomHex(std::size_t bytes);

    mutable std::mutex _mutex;
    std::vector<Account> _initialAccounts;
    std::map<std::string, Account> _accounts;
    struct TokenEntry
    {
        std::string username;
        std::string deviceCode;
        Clock::time_point expiresAt;
    };
    std::map<std::string, TokenEntry> _tokens;
    std::map<std::string, RentalSession> _sessions;
    std::vector<std::string> _sessionOrder;
    std::chrono::duration<double> _tokenTtl;
    double _ratePerHour;
    double _timeScale;
};

std::string isoTime(Clock::time_point time);

} // namespace quorix::sim
