#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorix::sim {

bool isValidUtf8(std::string_view text);
std::string base64Encode(std::string_view bytes);
// Nothing on malformed input.
bool base64Decode(std::string_view text, std::string* bytes);
std::string toLower(std::string_view text);
std::string trim(std::string_view text);

struct HeaderLine
{
    std::string name;
    std::string value;
};
// The header lines of a request or part head as sent: order and letter case kept. The first line of a
// request head (the request line) is skipped when skipFirst is set.
std::vector<HeaderLine> parseHeaderLines(std::string_view head, bool skipFirst);

} // namespace quorix::sim
