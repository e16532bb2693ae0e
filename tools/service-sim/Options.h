#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix::sim {

// One account as given on the command line or in the accounts file. Absent figures are generated.
struct AccountSeed
{
    std::string username;
    std::string password;
    std::optional<long long> id;
    std::optional<std::string> mail;
    std::optional<std::string> code;
    std::optional<std::string> avatar;
    std::optional<double> balance;
    std::optional<double> levels;
    std::optional<double> totalProfit;
};

struct Options
{
    int port = 0;
    std::vector<AccountSeed> accounts;
    double tokenTtlSeconds = 3600.0;
    double profitRatePerHour = 2.4;
    double timeScale = 1.0;
    bool verbose = false;
    bool help = false;
};

// Parses the command line; throws std::runtime_error with a message for the user on bad input.
Options parseOptions(int argc, char** argv);

// Reads the accounts of an accounts file (see helpText()); throws std::runtime_error.
std::vector<AccountSeed> readAccountsFile(const std::string& path);

std::string helpText();

} // namespace quorix::sim
