// Reads arbitrary bytes as a web origins list, an Origin header, a Host
// header and text for a page's WebSocket, and checks what the input side of
// the web server makes of them.
//
// Input: list \n origin \n host \n text (missing parts are empty).

#include "CUnicodeConverter.h"
#include "CWebCors.h"
#include "CWebOrigins.h"
#include "FuzzSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace {

void CheckHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) {
    for (const auto& header : headers)
        for (const char c : header.second)
            Require(c != '\r' && c != '\n' && c != '\0', "a header value stays on its line");
}

void CheckOrigins(const QByteArray& list, const QByteArray& origin, const QByteArray& host) {
    CWebOrigins origins;
    if (CWebOrigins::Parse(QString::fromUtf8(list), origins))
        return;
    const bool allowed = origins.Allows(origin, "http", host);
    if (allowed && !origins.AllowsAny())
        Require(CWebOrigins::Normalise(QString::fromLatin1(origin)).has_value(),
                "only an origin allows a page");
    // Every entry allows its own normal form, which is stable.
    for (const QString& entry : QString::fromUtf8(list).split(u',')) {
        const std::optional<QByteArray> normal = CWebOrigins::Normalise(entry);
        if (!normal)
            continue;
        Require(CWebOrigins::Normalise(QString::fromLatin1(*normal)) == normal,
                "the normal form is stable");
        Require(origins.Allows(*normal, "https", "example.com"), "an entry allows itself");
    }
    CheckHeaders(CWebCors::PreflightHeaders(origin, host, true));
    CheckHeaders(CWebCors::ResponseHeaders(origin));
}

void CheckText(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    for (const int codePage : {437, 874, 1252, 0, 65001}) {
        const QByteArray bytes = CUnicodeConverter::FromWide(text, codePage);
        if (codePage == 65001) {
            for (const char c : bytes)
                Require(static_cast<unsigned char>(c) < 0x80, "an unknown code page gives ASCII");
            continue;
        }
        // What was encoded decodes to text that encodes the same again.
        for (const QByteArray& part : bytes.split('\0')) {
            const std::optional<QString> back = CUnicodeConverter::ToWide(
                reinterpret_cast<const std::uint8_t*>(part.constData()), part.size(), codePage);
            Require(back.has_value(), "encoded bytes decode");
            Require(CUnicodeConverter::FromWide(*back, codePage) == part,
                    "encoding is the inverse of decoding");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> parts = input.split('\n');
    while (parts.size() < 4)
        parts.append(QByteArray());
    CheckOrigins(parts[0], parts[1], parts[2]);
    CheckText(parts.mid(3).join('\n'));
    return 0;
}
