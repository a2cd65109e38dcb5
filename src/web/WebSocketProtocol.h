#pragma once

#include <QtGlobal>

// The numbers of the WebSocket protocol (RFC 6455) the web server uses.
namespace WebSocketProtocol {
enum Opcode : quint8 {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};
// Close codes this end sends.
enum CloseCode : quint16 {
    kNormal = 1000,
    kGoingAway = 1001,
    kProtocolError = 1002,
    kInvalidData = 1007,
    kPolicyViolated = 1008,
    kTooMuchData = 1009,
};
// A control frame's payload at most.
constexpr qsizetype kMaxControl = 125;
} // namespace WebSocketProtocol
