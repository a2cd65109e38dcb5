#pragma once

#include "CAccessRules.h"
#include "CLibraryWarnings.h"
#include "CRateBound.h"
#include "CWebGate.h"
#include "CWebHosts.h"
#include "CWebOrigins.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class CInputPath;
class CViewerHub;
class CWebInput;
class CWebSocket;

// Tavero's web server: the live view and its page, snapshots of the display,
// metrics, and input from web pages. Every connection passes the gate first;
// each request is answered on a connection of its own.
class CWebServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    // What the server shows; each is asked when a request needs it.
    struct Content {
        // The window's pixels, PNG, handed to the answer when ready.
        std::function<void(std::function<void(const QByteArray&)> answer)> picture;
        std::function<QByteArray()> display; // rows and cursor, JSON
        std::function<QByteArray()> metrics; // Prometheus' text format
    };

    explicit CWebServer(CInputPath& path, QObject* parent = nullptr);
    ~CWebServer() override;

    void SetContent(Content content) { m_content = std::move(content); }
    void SetAllowedClients(std::vector<CAccessRules::Network> networks);
    void SetOrigins(const CWebOrigins& origins) { m_origins = origins; }
    // The names besides this machine's own and the local-only ones that a
    // request's Host may give.
    void SetHosts(const CWebHosts& hosts) { m_hosts = hosts; }
    // How often live viewers and writers are pinged, and how long one may go
    // without a pong.
    void SetPing(int intervalMs, int timeoutMs);
    // Takes input from web pages (POST /input, WebSocket /input).
    void EnableInput();
    // Loads the PEM certificate (chain) and private key; then only HTTPS is
    // served. Gives what is wrong, or nothing.
    std::optional<QString> SetCertificate(const QString& certificateFile, const QString& keyFile);

    // Listens; false with the reason in ListenProblem.
    bool Listen(const QHostAddress& address, quint16 port);
    QString ListenProblem() const { return m_strListenProblem; }
    bool IsListening() const;
    quint16 Port() const;
    bool UsesTls() const { return m_gate->UsesTls(); }

    CViewerHub& Hub() { return *m_hub; }
    CWebInput* Input() { return m_input; }
    const CWebGate& Gate() const { return *m_gate; }
    CWebGate& Gate() { return *m_gate; }
    // Answers by status code, for the metrics.
    const std::map<int, std::uint64_t>& AnswerCounts() const { return m_answers; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    CWebGate::Verdict Decide(const CRequestHead& head, QTcpSocket& socket);
    bool OriginAllowed(const CRequestHead& head) const;
    bool ViewerOriginAllowed(const CRequestHead& head) const;
    bool IsOwnAddress(const QHostAddress& address, const QTcpSocket& socket);
    void OnLive(CWebSocket* socket, bool writer);
    // Whether client holds all the live viewers (or writers) it may, or the
    // viewers are all taken.
    bool LiveSlotsFull(const QByteArray& client, bool writer) const;
    // The first request of socket: marks it answered and starts the
    // deadline for taking the answer; false for any later one.
    static bool TakeRequest(QTcpSocket& socket);
    CWebGate::Headers PageHeaders() const;
    void OnWebSocket(QTcpSocket& socket, const CRequestHead& head);
    void Reply(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
               const CWebGate::Headers& headers = {});

    CInputPath& m_path;
    Content m_content;
    CWebOrigins m_origins;
    CWebHosts m_hosts;
    CRateBound m_pictureRate;
    CLibraryWarnings m_warnings;
    // Live viewers and writers by client.
    std::map<QByteArray, int> m_viewersOf;
    std::map<QByteArray, int> m_writersOf;
    int m_nPingIntervalMs;
    int m_nPongTimeoutMs;
    // This machine's addresses, looked up at most every few seconds.
    QList<QHostAddress> m_ownAddresses;
    QElapsedTimer m_ownAddressesAge;
    QElapsedTimer m_clock; // for the rate bound
    CWebGate* m_gate;
    CViewerHub* m_hub;
    CWebInput* m_input = nullptr;
    QString m_strListenProblem;
    std::map<int, std::uint64_t> m_answers;
};
