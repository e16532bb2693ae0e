#pragma once

#include <QString>

namespace quorix {

// The service's base address this build uses: the compiled-in QUORIX_BASE_URL. A build made for
// testing (the CMake option QUORIX_RUNTIME_BASE_URL, which compiles this one file with
// QUORIX_RUNTIME_BASE_URL=1) takes QUORIX_BASE_URL from the environment instead when it holds an
// http(s) address, so one build can meet the fake service on whatever port it was given; any other
// value is ignored with one warning on standard error. Release and installer builds never read it.
QString baseUrlSetting();

} // namespace quorix
