#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The headers that let a listed page of another origin send input. Called
// only for an origin already allowed; an origin that is no plain header
// value gets no Access-Control-Allow-Origin, so the browser refuses it.
namespace CWebCors {
// How long a browser may keep a preflight's answer, in seconds.
constexpr int kMaxAgeSeconds = 600;
// At most this many request headers are allowed back to a preflight.
constexpr int kMaxAllowedHeaders = 16;

// Headers of the answer to an allowed preflight (OPTIONS) for origin:
// Access-Control-Allow-Origin, -Methods, -Headers,
// -Private-Network: true (when the preflight asked for it), Max-Age, Vary.
QList<QPair<QByteArray, QByteArray>> PreflightHeaders(const QByteArray& origin,
                                                      const QByteArray& requestHeaders,
                                                      bool privateNetworkAsked);
// Headers added to an allowed cross-origin POST answer.
QList<QPair<QByteArray, QByteArray>> ResponseHeaders(const QByteArray& origin);
} // namespace CWebCors
