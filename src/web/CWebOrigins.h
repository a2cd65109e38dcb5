#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The web pages that may drive the display: the origins (scheme, host, port)
// a shop lists. Entries and Origin headers are compared in one normal form:
// scheme and host in lower case, the scheme's default port left out, an IPv6
// address in brackets as Qt writes it.
class CWebOrigins {
public:
    // At most this many entries; a longer list is refused.
    static constexpr int kMaxEntries = 64;

    // "https://pos.example.com, http://192.168.1.5:8080" or "*"; empty: none
    // listed. An error names the bad entry and what is accepted.
    static std::optional<QString> Parse(const QString& list, CWebOrigins& out);
    // An Origin header value. own: this server's own origins
    // (scheme://host[:port] as the request's Host header names it).
    //
    // The Host header is counted as our own only when it names us by
    // address, as localhost, or by a name no public DNS answers (one label,
    // .local, .internal, .home.arpa): a page of a public name that is made to
    // resolve to this machine would otherwise be its own origin. The literal origin null is
    // allowed only by "*", since any page can send it from a sandboxed frame.
    bool Allows(const QByteArray& origin, const QByteArray& ownScheme,
                const QByteArray& hostHeader) const;
    bool IsEmpty() const;
    bool AllowsAny() const { return m_bAny; }
    // The listed origins, in the normal form.
    const std::vector<QByteArray>& Listed() const { return m_origins; }

    // scheme://host[:port] in the normal form; none when text is no http or
    // https origin.
    static std::optional<QByteArray> Normalise(const QString& text);

private:
    bool m_bAny = false;
    std::vector<QByteArray> m_origins;
};
