#include "CWebInput.h"
#include "CInputPath.h"
#include <QWebSocket>
CWebInput::CWebInput(CInputPath& path, QObject* parent) : QObject(parent), m_path(path) {}
CWebInput::~CWebInput() = default;
void CWebInput::Post(const QHostAddress& address, quint16 port, const QByteArray& body) {
    if (!m_writer)
        m_writer = m_path.NewWriter();
    m_path.Deliver(m_writer, QStringLiteral("web:%1:%2").arg(address.toString()).arg(port),
                   reinterpret_cast<const std::uint8_t*>(body.constData()), int(body.size()));
}
void CWebInput::AddWriter(QWebSocket* socket) { socket->deleteLater(); }
