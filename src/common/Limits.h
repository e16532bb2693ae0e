#pragma once

#include <QtGlobal>

#include <chrono>

// Every bound on what comes from outside the program, in one place. Passing one is an ordinary
// error of the call or read concerned, never a crash. docs/limits.md explains each figure.
namespace quorix::limits {

// A service call fails when nothing has moved on its connection for this long.
inline constexpr std::chrono::milliseconds kServiceStall{60'000};
// The service's answers are a few kilobytes; anything past this is not an answer of the service.
inline constexpr qint64 kServiceAnswerBytes = 4 * 1024 * 1024;
// An answer's status line and header fields together.
inline constexpr qsizetype kHttpHeadBytes = 64 * 1024;
// Redirects followed in a row before a call fails.
inline constexpr int kRedirects = 5;

} // namespace quorix::limits
