#include "CWebOrigins.h"
#include <QStringList>
std::optional<QString> CWebOrigins::Parse(const QString& list, CWebOrigins& out) {
    out.m_list = list.trimmed();
    return std::nullopt;
}
bool CWebOrigins::Allows(const QByteArray& origin, const QByteArray& ownScheme,
                         const QByteArray& hostHeader) const {
    return origin == ownScheme + "://" + hostHeader || m_list == QLatin1String("*") ||
           m_list.split(QLatin1Char(',')).contains(QString::fromLatin1(origin));
}
