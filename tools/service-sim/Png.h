#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quorix::sim {

// 8-bit RGBA pixels, row by row.
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgba);

// The pictures the sim serves under /static, each drawn on its first request (start-up stays quick).
// Safe to call from any worker thread.
class Images final
{
public:
    Images() = default;
    Images(const Images&) = delete;
    Images& operator=(const Images&) = delete;

    // The PNG bytes of a file name such as "banner-1.png", or nothing. The bytes stay put.
    const std::string* find(const std::string& name);
    int bannerCount() const { return kBannerCount; }

    static constexpr int kBannerCount = 3;

private:
    std::mutex _mutex;
    std::map<std::string, std::string> _files;
};

} // namespace quorix::sim
