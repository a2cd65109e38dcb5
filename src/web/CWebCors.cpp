#include "CWebCors.h"
namespace CWebCors {
QList<QPair<QByteArray, QByteArray>> PreflightHeaders(const QByteArray& origin,
                                                      const QByteArray&, bool) {
    return {{"Access-Control-Allow-Origin", origin}};
}
QList<QPair<QByteArray, QByteArray>> ResponseHeaders(const QByteArray& origin) {
    return {{"Access-Control-Allow-Origin", origin}};
}
} // namespace CWebCors
