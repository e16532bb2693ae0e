#pragma once

#include <QtGlobal>

#include <chrono>

// Every bound on what comes from outside the program, in one place. Passing one is an ordinary
// error of the call or read concerned, never a crash. docs/limits.md explains each figure.
namespace quorix::limits {

// Finding the host's addresses and opening a connection to one of them, all addresses together.
inline constexpr std::chrono::milliseconds kConnectTime{20'000};
// The next address is tried when the one before has not connected within this (RFC 8305's
// "connection attempt delay"); a failed attempt starts the next at once.
inline constexpr std::chrono::milliseconds kConnectAttemptDelay{250};
// A service call fails when nothing has moved on its connection for this long (before its request is
// written in full, and for every call but start and end afterwards).
inline constexpr std::chrono::milliseconds kServiceStall{60'000};
// A whole service call, redirects included, however its answer trickles in. Shorter than the
// heartbeat period, so at most one heartbeat is ever open.
inline constexpr std::chrono::milliseconds kServiceCallTime{150'000};
// A start or end whose request has gone out waits this long for its answer: giving up early would
// leave a session the owner cannot see, so only a lost connection or this ends the wait.
inline constexpr std::chrono::milliseconds kServiceAnswerWait{600'000};
// The service's answers are a few kilobytes; anything past this is not an answer of the service.
inline constexpr qint64 kServiceAnswerBytes = 4 * 1024 * 1024;
// An answer's status line and header fields together.
inline constexpr qsizetype kHttpHeadBytes = 64 * 1024;
// One chunk-size line of a chunked answer, extensions included.
inline constexpr qsizetype kHttpChunkLineBytes = 1024;
// An answer's text in a log line; a longer one is cut there, and the line says so.
inline constexpr qsizetype kLoggedBodyChars = 4096;
// Redirects followed in a row before a call fails.
inline constexpr int kRedirects = 5;

// Texts the service sends, in characters (UTF-16 code units). A longer one is cut to the bound with
// "…" as its last character, except where noted in docs/limits.md (a sign-in whose user name or token
// passes its bound is refused as a malformed answer).
// A name: the user name, the mail, the invitation code, the user id's text form, a session code.
inline constexpr qsizetype kNameChars = 256;
// A message: the service's "msg", and an error text that quotes something the service sent.
inline constexpr qsizetype kMessageChars = 2000;
// A web address: a picture's or a banner link's; a longer one counts as none.
inline constexpr qsizetype kWebAddressChars = 8192;
// The sign-in token, which goes out in a header of every call.
inline constexpr qsizetype kTokenChars = 8192;
// Banners read from one answer; the rest of a longer list is left out (the service sends a handful).
inline constexpr qsizetype kBanners = 50;

// JSON from outside (service answers, the preferences file, hand-over messages) nests no deeper.
inline constexpr int kJsonDepth = 32;

// One picture (an avatar, a banner) as fetched.
inline constexpr qint64 kImageBytes = 10 * 1024 * 1024;
// A picture's transfer fails when nothing has moved for this long.
inline constexpr std::chrono::milliseconds kImageStall{15'000};
// All pictures kept in memory together; the least recently used goes first.
inline constexpr qint64 kImageCacheBytes = 32 * 1024 * 1024;
// Banner pages decoded on each side of the one shown (and of the one a move goes to); the rest wait.
inline constexpr int kBannerNeighbours = 1;
// Pictures are decoded to at most this many pixels on their longer side (when no widget says what
// size it shows them at).
inline constexpr int kImageSide = 2048;
// A picture whose header declares more pixels than this is refused before it is decoded: a few
// kilobytes of PNG can declare 30,000 x 30,000 pixels. 4096 x 4096 passes.
inline constexpr qint64 kImagePixels = 16 * 1024 * 1024;

// The preferences file: a larger one is not read, and the store never writes one.
inline constexpr qint64 kPreferencesBytes = 1024 * 1024;

// An account's earnings ledger: past the first bound its oldest records are folded into day totals
// (those older than a year first); a file past the second is not read but set aside as damaged.
inline constexpr qint64 kLedgerFoldBytes = 2 * 1024 * 1024;
inline constexpr qint64 kLedgerBytes = 8 * 1024 * 1024;

// A message on the single-instance channel; a longer one is dropped unread.
inline constexpr qsizetype kHandOverMessageBytes = 64 * 1024;

// What one run of a system tool may print; its real answers are a few kilobytes. A tool that prints
// more is ended and its run counts as failed.
inline constexpr qint64 kToolOutputBytes = 1024 * 1024;
// How long a system tool may run before it is ended and counts as failed.
inline constexpr std::chrono::milliseconds kToolTime{15'000};
// How long a read of the system's adapter lists may take before the probe goes on without it.
inline constexpr std::chrono::milliseconds kAdapterListTime{10'000};
// Display adapters and display devices looked at on Windows; a machine has a handful.
inline constexpr int kDisplayAdapters = 32;
inline constexpr int kDisplayDevices = 64;
// One text value read from a display driver's registry key.
inline constexpr qint64 kRegistryTextBytes = 64 * 1024;
// The network adapters' list on Windows, as the system hands it over.
inline constexpr qint64 kNetworkAdapterListBytes = 4 * 1024 * 1024;
// The PCI ID list read on Linux (about 1.3 MB today), and one line of it.
inline constexpr qint64 kPciIdsBytes = 16 * 1024 * 1024;
inline constexpr qint64 kPciIdsLineBytes = 4096;

} // namespace quorix::limits
