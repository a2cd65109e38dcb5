#pragma once
// Placeholder until web input lands.
#include <QByteArray>
#include <QList>
#include <QPair>
namespace CWebCors {
QList<QPair<QByteArray, QByteArray>> PreflightHeaders(const QByteArray& origin,
                                                      const QByteArray& requestHeaders,
                                                      bool privateNetworkAsked);
QList<QPair<QByteArray, QByteArray>> ResponseHeaders(const QByteArray& origin);
} // namespace CWebCors
