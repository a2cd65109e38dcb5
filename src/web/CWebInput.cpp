#include "CWebInput.h"

#include "CAccessRules.h"
#include "CInputPath.h"
#include "CUnicodeConverter.h"
#include "CWebSocket.h"
#include "WebLimits.h"

#include <algorithm>
#include <exception>
#include <utility>

CWebInput::CWebInput(CInputPath& path, QObject* parent) : QObject(parent), m_path(path) {}

CWebInput::~CWebInput() {
    // The sockets are our children and go with us; they report nothing more.
    for (const Writer& writer : m_writers)
        writer.socket->disconnect(this);
    m_writers.clear();
}

void CWebInput::SetEncoder(std::function<QByteArray(const QString&)> encoder) {
    m_encoder = std::move(encoder);
}

void CWebInput::Post(const QHostAddress& address, quint16 port, const QByteArray& body) {
    // The request gate answers a larger body itself; none gets through here.
    if (body.size() > WebLimits::kMaxInputBody)
        return;
    const QHostAddress plain = CAccessRules::Plain(address);
    // Another writer in between has already dropped what this address left
    // unfinished, so the number it had serves again.
    if (m_nPostWriter == 0 || plain != m_postAddress) {
        m_postAddress = plain;
        m_nPostWriter = m_path.NewWriter();
    }
    Deliver(m_nPostWriter, CAccessRules::SourceName(plain, port, QStringLiteral("web")), body);
}

void CWebInput::AddWriter(CWebSocket* socket) {
    if (socket == nullptr)
        return;
    const QString source =
        CAccessRules::SourceName(socket->PeerAddress(), socket->PeerPort(), QStringLiteral("web"));
    socket->setParent(this);
    if (!socket->IsOpen()) {
        socket->deleteLater();
        return;
    }
    if (static_cast<int>(m_writers.size()) >= kMaxWriters) {
        m_path.Event(source, QStringLiteral("refused"));
        // Policy, not the busy code 1013, which some clients take for a protocol error.
        socket->Close(WebSocketProtocol::kPolicyViolated, QStringLiteral("too many writers"));
        connect(socket, &CWebSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    // A larger message or frame closes the socket before it is read whole.
    socket->SetMaxMessageSize(WebLimits::kMaxInputBody);
    const int id = m_path.NewWriter();
    m_writers.push_back({socket, id, source});
    m_path.Event(source, QStringLiteral("connect"));

    connect(socket, &CWebSocket::binaryReceived, this,
            [this, id, source](const QByteArray& message) { Deliver(id, source, message); });
    connect(socket, &CWebSocket::textReceived, this, [this, id, source](const QString& message) {
        Deliver(id, source,
                m_encoder ? m_encoder(message) : CUnicodeConverter::FromWide(message, 0));
    });
    connect(socket, &CWebSocket::disconnected, this, [this, socket] { Remove(socket); });
}

int CWebInput::WriterCount() const {
    return static_cast<int>(m_writers.size());
}

void CWebInput::Deliver(int writer, const QString& source, const QByteArray& bytes) {
    // Nothing sent is no writing: another writer's unfinished command stays.
    if (bytes.isEmpty())
        return;
    // An exception must not unwind into the event loop: the message is lost,
    // the writer and the program go on.
    try {
        m_path.Deliver(writer, source, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<int>(bytes.size()));
    } catch (const std::exception&) {
    }
}

void CWebInput::Remove(CWebSocket* socket) {
    const auto it = std::find_if(m_writers.begin(), m_writers.end(),
                                 [socket](const Writer& w) { return w.socket == socket; });
    if (it == m_writers.end())
        return;
    const QString source = it->source;
    m_writers.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    m_path.Event(source, QStringLiteral("close"));
}
