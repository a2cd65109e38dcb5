#pragma once

// The bounds every part of the web server keeps, in one place.
namespace WebLimits {
// Viewers of the live view at once; one more is turned away.
constexpr int kMaxViewers = 32;
// A request line and its headers together.
constexpr int kMaxHead = 8 * 1024;
// The body of one POST /input.
constexpr int kMaxInputBody = 64 * 1024;
// A connection that has not sent a whole request by then is closed.
constexpr int kRequestTimeoutMs = 10000;
// An answer not taken by the client by then is dropped with its connection.
constexpr int kAnswerTimeoutMs = 30000;
// Open connections of the web server at most, live viewers and writers
// included, however many descriptors there are.
constexpr int kMaxConnections = 512;
// Descriptors left to the rest of the program (the till's inputs first)
// whatever the web server holds.
constexpr int kReservedDescriptors = 384;
// The share of kMaxConnections one client may hold.
constexpr int kConnectionShareDivisor = 8;
// Live viewers, and writers, of one client at most.
constexpr int kMaxViewersPerClient = 8;
constexpr int kMaxWritersPerClient = 8;
// After an accept fails (no descriptor left) the server waits this long.
constexpr int kAcceptRetryMs = 250;
// A live viewer or writer is pinged this often while messages flow (with one
// of them), after a quarter longer when none do, and closed when no pong has
// come for kPongTimeoutMs.
constexpr int kPingIntervalMs = 12000;
constexpr int kPongTimeoutMs = 30000;
// Requests for /display.png one client may make: a steady rate and a burst.
constexpr double kPictureRatePerSecond = 12.0;
constexpr double kPictureBurst = 24.0;
} // namespace WebLimits
