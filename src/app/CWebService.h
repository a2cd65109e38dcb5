#pragma once

#include "CAccessRules.h"
#include "CWebSettings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>

class CInputPath;
class CServedDisplay;
class CWebServer;
class CWindowCapture;

// The web server of the display: set up from the web settings, showing the
// window's pixels, the display's text and the program's figures, and taking
// input from web pages into the input path when asked to. Off unless a port
// is set.
class CWebService {
public:
    CWebService(CServedDisplay& display, CInputPath& input);
    ~CWebService();

    // A browser of the live view came or went; set before Start.
    void SetOnViewerEvent(std::function<void(const QString& source, const QString& what)> handler) {
        m_onViewerEvent = std::move(handler);
    }
    void SetSettings(const CWebSettings& settings) { m_settings = settings; }
    const CWebSettings& Settings() const { return m_settings; }
    // Listens on the TCP server's address for the clients it serves: one
    // rule says who may reach the display. Gives what keeps it from working,
    // or an empty string.
    QString Start(const QHostAddress& address,
                  const std::vector<CAccessRules::Network>& allowedClients);

    // Closes every connection and stops listening.
    void Stop();
    CWebServer* Server() const { return m_pServer.get(); }
    bool IsListening() const;
    // "web 8080", "web https 8443, 2 viewers"; empty when off.
    QString TipLine() const;

    QByteArray DisplayJson() const;
    QByteArray Metrics() const;

private:
    CServedDisplay& m_display;
    CInputPath& m_input;
    std::function<void(const QString&, const QString&)> m_onViewerEvent;
    CWebSettings m_settings;
    std::unique_ptr<CWebServer> m_pServer;
    std::unique_ptr<CWindowCapture> m_capture; // goes before the server it feeds
    QDateTime m_started = QDateTime::currentDateTimeUtc();
};
