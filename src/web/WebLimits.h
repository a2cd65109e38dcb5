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
} // namespace WebLimits
