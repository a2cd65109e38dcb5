#pragma once
// Placeholder until web input lands.
#include <QByteArray>
#include <QString>
#include <optional>
class CWebOrigins {
public:
    static std::optional<QString> Parse(const QString& list, CWebOrigins& out);
    bool Allows(const QByteArray& origin, const QByteArray& ownScheme,
                const QByteArray& hostHeader) const;
    bool IsEmpty() const { return m_list.isEmpty(); }
private:
    QString m_list;
};
