#include "CWebCors.h"

#include <algorithm>

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A header value we may send back as it came: printable ASCII, no more than
// an origin needs.
bool IsPlainValue(const QByteArray& value) {
    return !value.isEmpty() && value.size() <= 300 &&
           std::all_of(value.begin(), value.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A header name as HTTP defines one (a token).
bool IsToken(const QByteArray& name) {
    static const QByteArray kSpecial = QByteArrayLiteral("!#$%&'*+-.^_`|~");
    return !name.isEmpty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      kSpecial.contains(c);
           });
}

// The headers a page asked to send, those that are names, in lower case;
// Content-Type is always among them, since a body of bytes needs it.
QByteArray AllowedHeaders(const QByteArray& requested) {
    QList<QByteArray> names{QByteArrayLiteral("content-type")};
    for (const QByteArray& part : requested.split(',')) {
        const QByteArray name = part.trimmed().toLower();
        if (names.size() >= CWebCors::kMaxAllowedHeaders)
            break;
        if (IsToken(name) && !names.contains(name))
            names.append(name);
    }
    return names.join(", ");
}

void AddOrigin(Headers& headers, const QByteArray& origin) {
    if (IsPlainValue(origin))
        headers.append({QByteArrayLiteral("Access-Control-Allow-Origin"), origin});
}

} // namespace

Headers CWebCors::PreflightHeaders(const QByteArray& origin, const QByteArray& requestHeaders,
                                   bool privateNetworkAsked) {
    Headers headers;
    AddOrigin(headers, origin);
    headers.append({QByteArrayLiteral("Access-Control-Allow-Methods"),
                    QByteArrayLiteral("GET, POST, OPTIONS")});
    headers.append(
        {QByteArrayLiteral("Access-Control-Allow-Headers"), AllowedHeaders(requestHeaders)});
    if (privateNetworkAsked)
        headers.append(
            {QByteArrayLiteral("Access-Control-Allow-Private-Network"), QByteArrayLiteral("true")});
    headers.append(
        {QByteArrayLiteral("Access-Control-Max-Age"), QByteArray::number(kMaxAgeSeconds)});
    // The answer depends on all three, so no cache may give it to another.
    headers.append(
        {QByteArrayLiteral("Vary"), QByteArrayLiteral("Origin, Access-Control-Request-Headers, "
                                                      "Access-Control-Request-Private-Network")});
    return headers;
}

Headers CWebCors::ResponseHeaders(const QByteArray& origin) {
    Headers headers;
    AddOrigin(headers, origin);
    headers.append({QByteArrayLiteral("Vary"), QByteArrayLiteral("Origin")});
    return headers;
}
