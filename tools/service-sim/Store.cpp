/*
 * Holds the sim's accounts, sign-in tokens and rental sessions in memory, with one mutex around
 * the maps. Signing in trades a name and password for a token, checking the token gives the name
 * back, and the session calls take that name to test ownership. Ending a session fixes its profit
 * and adds it to the account's total. The account list built at construction stays unchanged and
 * is what a reset restores. The mutex is not recursive, so helpers called with it held must not
 * lock it again.
 */
#include "Store.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>

namespace quorix::sim {

namespace {

// Mixes in one byte at a time, with the multiplication wrapping at 64 bits. The result is the same
// in every run, which std::hash does not promise.
std::uint64_t fnv1a(const std::string& text)
{
    std::uint64_t hash = 1469598103934665603ULL;
    // Unsigned, so bytes above 0x7F are not sign-extended before the xor.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Generated figures depend on the name only, so a restarted sim shows the same account.
Account accountFromSeed(const AccountSeed& seed, std::size_t index)
{
    const std::uint64_t hash = fnv1a(seed.username);
    Account account;
    account.username = seed.username;
    account.password = seed.password;
    // The default id follows the position in the options: the first account gets 10001, the third
    // 10003. Reordering accounts therefore changes their ids.
    account.id = seed.id.value_or(10001 + static_cast<long long>(index));
    account.mail = seed.mail.value_or(seed.username + "@example.com");
    if (seed.code) {
        account.code = *seed.code;
    } else {
        // The 32 characters leave out I, O, 0 and 1. Each step uses up five bits of the hash,
        // remainder 0 giving A and 31 giving 9.
        static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        std::uint64_t bits = hash;
        account.code = "QX";
        for (int i = 0; i < 6; ++i) {
            account.code += alphabet[bits % 32];
            bits /= 32;
        }
    }
    account.avatar = seed.avatar;
    // The default lies between 0.00 and 999.99; a remainder of 12345 becomes 123.45.
    account.balance = seed.balance.value_or(static_cast<double>((hash >> 8) % 100000) / 100.0);
    // Gives a whole level from 1 to 5, taken from higher bits of the hash than the balance.
    account.levels = seed.levels.value_or(static_cast<double>(1 + (hash >> 24) % 5));
    account.totalProfit = seed.totalProfit.value_or(0.0);
    return account;
}

// Keeps four decimals: 1.23456 scales to 12345.6, rounds to 12346 and returns as 1.2346.
double roundMoney(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

} // namespace

// Always UTC with three millisecond digits, so 1500 ms after the epoch reads
// 1970-01-01T00:00:01.500Z. strftime has no field for fractions, hence the second formatting step.
std::string isoTime(Clock::time_point time)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    const std::time_t seconds = Clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char withMillis[48];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

Store::Store(const Options& options)
    : _tokenTtl(options.tokenTtlSeconds)
    , _ratePerHour(options.profitRatePerHour)
    , _timeScale(options.timeScale)
{
    for (std::size_t i = 0; i < options.accounts.size(); ++i)
        _initialAccounts.push_back(accountFromSeed(options.accounts[i], i));
    // If two seeds share a username, the later one fills the map entry.
    for (const auto& account : _initialAccounts)
        _accounts[account.username] = account;
}

// Two digits come out per byte, so 32 bytes make 64 characters. Each device call yields four
// bytes, lowest first, and the inner bound cuts the last word short when bytes is not a multiple
// of four.
std::string Store::newRandomHex(std::size_t bytes)
{
    // std::random_device reads the kernel's generator here: tokens must not be guessable.
    static thread_local std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes; i += 4) {
        auto word = device();
        for (int b = 0; b < 4 && i + static_cast<std::size_t>(b) < bytes; ++b) {
            text += digits[(word >> 4) & 0xF];
            text += digits[word & 0xF];
            word >>= 8;
        }
    }
    return text;
}

std::optional<std::string>
Store::signIn(const std::string& username, const std::string& password, const std::string& deviceCode)
{
    std::lock_guard lock(_mutex);
    const auto it = _accounts.find(username);
    // An unknown name and a wrong password give the same empty result.
    if (it == _accounts.end() || it->second.password != password)
        return std::nullopt;
    std::string token;
    do {
        token = newRandomHex(32);
    } while (_tokens.count(token));
    // The lifetime is a floating-point number of seconds, which needs an explicit cast to the
    // clock's integer ticks.
    const auto ttl = std::chrono::duration_cast<Clock::duration>(_tokenTtl);
    _tokens[token] = TokenEntry{username, deviceCode, Clock::now() + ttl};
    return token;
}

// username is written only when the result is None. Expired entries stay in the map, which is how
// Expired can be told from Unknown.
TokenProblem Store::checkToken(const std::optional<std::string>& token, std::string* username) const
{
    if (!token || token->empty())
        return TokenProblem::Missing;
    std::lock_guard lock(_mutex);
    const auto it = _tokens.find(*token);
    if (it == _tokens.end())
        return TokenProblem::Unknown;
    // A token is already refused at the exact instant of its expiry; expireAllTokens relies on
    // this.
    if (Clock::now() >= it->second.expiresAt)
        return TokenProblem::Expired;
    if (username)
        *username = it->second.username;
    return TokenProblem::None;
}

std::optional<Account> Store::account(const std::string& username) const
{
    std::lock_guard lock(_mutex);
    const auto it = _accounts.find(username);
    if (it == _accounts.end())
        return std::nullopt;
    // A copy made under the lock, so the caller can use it after the lock is gone.
    return it->second;
}

double Store::totalProfit(const std::string& username) const
{
    std::lock_guard lock(_mutex);
    const auto it = _accounts.find(username);
    return it == _accounts.end() ? 0.0 : roundMoney(it->second.totalProfit);
}

RentalSession Store::startSession(const std::string& username, const std::string& gpuInfo, const std::string& mac)
{
    std::lock_guard lock(_mutex);
    RentalSession session;
    do {
        session.code = "RS" + newRandomHex(8);
    } while (_sessions.count(session.code));
    session.username = username;
    session.gpuInfo = gpuInfo;
    session.mac = mac;
    // The rate is fixed at the start. A configured 2.0 with a time scale of 60 accrues 120 per
    // real hour.
    session.ratePerHour = _ratePerHour * _timeScale;
    session.startedAt = Clock::now();
    _sessions[session.code] = session;
    // The map sorts by random code, so the order of starting is kept separately.
    _sessionOrder.push_back(session.code);
    return session;
}

Store::SessionProblem Store::heartbeat(const std::string& username, const std::string& code)
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(code);
    if (it == _sessions.end())
        return SessionProblem::Unknown;
    // Ownership is tested before the end, so someone else's finished session answers NotYours, not
    // Ended.
    if (it->second.username != username)
        return SessionProblem::NotYours;
    if (it->second.endedAt)
        return SessionProblem::Ended;
    it->second.heartbeats.push_back(Clock::now());
    return SessionProblem::None;
}

// Takes no lock, because endSession and sessionsJson call it while holding the mutex. At 120 per
// hour, 90 seconds are 0.025 hours and give 3.0. The system clock can be set back, and the clamp
// then yields zero instead of a negative profit.
double Store::accruedProfit(const RentalSession& session, Clock::time_point now) const
{
    const std::chrono::duration<double, std::ratio<3600>> hours = now - session.startedAt;
    return roundMoney(session.ratePerHour * std::max(0.0, hours.count()));
}

Store::SessionProblem Store::endSession(const std::string& username, const std::string& code, double* profit)
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(code);
    if (it == _sessions.end())
        return SessionProblem::Unknown;
    RentalSession& session = it->second;
    if (session.username != username)
        return SessionProblem::NotYours;
    if (session.endedAt)
        return SessionProblem::Ended;
    const auto now = Clock::now();
    // Setting endedAt makes a second call return Ended, so the profit reaches the account only
    // once. The same instant serves for the end time and the profit.
    session.endedAt = now;
    session.profit = accruedProfit(session, now);
    _accounts[username].totalProfit += session.profit;
    if (profit)
        *profit = session.profit;
    return SessionProblem::None;
}

void Store::expireAllTokens()
{
    std::lock_guard lock(_mutex);
    const auto now = Clock::now();
    // The minimum keeps earlier expiry times as they were. Entries are not erased, so clients see
    // Expired.
    for (auto& [token, entry] : _tokens)
        entry.expiresAt = std::min(entry.expiresAt, now);
}

void Store::reset()
{
    std::lock_guard lock(_mutex);
    _accounts.clear();
    for (const auto& account : _initialAccounts)
        _accounts[account.username] = account;
    // With the entries gone, old tokens now answer Unknown instead of Expired.
    _tokens.clear();
    _sessions.clear();
    _sessionOrder.clear();
}

Json Store::sessionsJson() const
{
    std::lock_guard lock(_mutex);
    // One instant for the whole list, so open sessions are all valued at the same moment.
    const auto now = Clock::now();
    Json list = Json::array();
    for (const auto& code : _sessionOrder) {
        // at() finds every code, since startSession fills both containers under one lock and reset
        // clears both.
        const RentalSession& session = _sessions.at(code);
        Json heartbeats = Json::array();
        for (const auto& beat : session.heartbeats)
            heartbeats.push_back(isoTime(beat));
        // An open session has a null endedAt and shows its profit so far, which is computed here
        // and not stored.
        list.push_back(Json{{"code", session.code},
                            {"username", session.username},
                            {"gpuInfo", session.gpuInfo},
                            {"mac", session.mac},
                            {"ratePerHour", session.ratePerHour},
                            {"startedAt", isoTime(session.startedAt)},
                            {"endedAt", session.endedAt ? Json(isoTime(*session.endedAt)) : Json()},
                            {"open", !session.endedAt.has_value()},
                            {"heartbeats", heartbeats},
                            {"profit", session.endedAt ? session.profit : accruedProfit(session, now)}});
    }
    return list;
}

Json Store::accountsJson() const
{
    std::lock_guard lock(_mutex);
    Json list = Json::array();
    // Walks the initial list to keep the order of the options, which the map would replace with
    // name order. Single accounts are never erased, so at() succeeds.
    for (const auto& initial : _initialAccounts) {
        const Account& account = _accounts.at(initial.username);
        list.push_back(Json{{"username", account.username},
                            {"id", account.id},
                            {"mail", account.mail},
                            {"code", account.code},
                            {"balance", account.balance},
                            {"levels", account.levels},
                            {"totalProfit", roundMoney(account.totalProfit)}});
    }
    return list;
}

} // namespace quorix::sim
