#pragma once
// Placeholder until web input lands.
#include <QHostAddress>
#include <QObject>
#include <functional>
class CInputPath;
class QWebSocket;
class CWebInput : public QObject {
    Q_OBJECT
public:
    explicit CWebInput(CInputPath& path, QObject* parent = nullptr);
    ~CWebInput() override;
    void SetEncoder(std::function<QByteArray(const QString&)> encoder) { m_encoder = std::move(encoder); }
    void Post(const QHostAddress& address, quint16 port, const QByteArray& body);
    void AddWriter(QWebSocket* socket);
    int WriterCount() const { return 0; }
private:
    CInputPath& m_path;
    std::function<QByteArray(const QString&)> m_encoder;
    int m_writer = 0;
};
