/*
 * Runs the display's web server from the stored settings. Start checks them, configures a server,
 * opens its port and only then keeps it, together with a window capture that feeds the server's
 * hub. The display reports presented frames to the capture, and the hub tells it whether there are
 * viewers. Requests for the picture, the display's state and the metrics are answered through
 * callbacks that read the current state. SetSettings has to come before Start, which reads the
 * settings once while setting up.
 */
#include "CWebService.h"

#include "CAccessRules.h"
#include "CInputPath.h"
#include "CLibraryWarnings.h"
#include "CMetricsText.h"
#include "CPD.h"
#include "CPDStatic.h"
#include "CServedDisplay.h"
#include "CUnicodeConverter.h"
#include "CViewerHub.h"
#include "CWebHosts.h"
#include "CWebInput.h"
#include "CWebOrigins.h"
#include "CWebServer.h"
#include "CWindowCapture.h"
#include "DisplayState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CWebService::CWebService(CServedDisplay& display, CInputPath& input)
    : m_display(display), m_input(input) {}

// Defined here because the header only forward-declares CWebServer and CWindowCapture, and
// unique_ptr needs the complete types to delete them.
CWebService::~CWebService() = default;

// An empty result means either that the server listens or that the settings leave it off;
// IsListening tells the two apart. Every failure returns before m_pServer and m_capture are
// assigned, so a half-configured server is never kept.
QString CWebService::Start(const QHostAddress& address,
                           const std::vector<CAccessRules::Network>& allowedClients) {
    if (!m_settings.IsOn())
        return {};
    CWebOrigins origins;
    if (auto error = CWebOrigins::Parse(m_settings.m_strOrigins, origins))
        return QStringLiteral("the web server is off: web origins %1").arg(*error);
    CWebHosts hosts;
    if (auto error = CWebHosts::Parse(m_settings.m_strHosts, hosts))
        return QStringLiteral("the web server is off: %1").arg(*error);
    auto server = std::make_unique<CWebServer>(m_input);
    if (m_settings.UsesTls()) {
        // Plain HTTP in place of the HTTPS asked for would break every page
        // that needs it and expose what it was meant to protect.
        if (auto error = server->SetCertificate(m_settings.m_strCertificate, m_settings.m_strKey))
            return QStringLiteral("the web server is off: %1").arg(*error);
    }
    // The client, origin and host rules are in place before Listen, so the port does not open
    // without them.
    server->SetAllowedClients(allowedClients);
    server->SetOrigins(origins);
    server->SetHosts(hosts);
    if (m_settings.m_bInput) {
        server->EnableInput();
        server->Input()->SetEncoder([this](const QString& text) {
            // The page is looked up for each text, so input follows a code page changed after
            // Start. Without a page, code page 437 is used.
            const CPD* pd = m_display.GetPD();
            return CUnicodeConverter::FromWide(text, pd ? pd->GetCodePage() : 437);
        });
    }
    // The picture a program gets is the one the browsers get. Requests come
    // only once the server listens, and the capture is made with it.
    server->SetContent({[this](std::function<void(const QByteArray&)> answer) {
                            // A program polling it reuses the capture the
                            // viewers would, rather than reading the window each time.
                            m_capture->Hold();
                            m_capture->Flush();
                            m_pServer->Hub().RequestPng(std::move(answer));
                        },
                        [this] { return DisplayJson(); }, [this] { return Metrics(); }});
    // The handler is read from the member at each event, and an unset one is skipped.
    server->Hub().SetOnEvent([this](const QString& source, const QString& what) {
        if (m_onViewerEvent)
            m_onViewerEvent(source, what);
    });
    if (!server->Listen(address, static_cast<quint16>(m_settings.m_nPort)))
        return QStringLiteral("the web server is off: port %1: %2")
            .arg(m_settings.m_nPort)
            .arg(server->ListenProblem());
    // Nothing after this point reports a failure. The server moves into its member first because
    // the capture is built on its hub. A running service needs Stop before another Start, since
    // this assignment would delete the old server ahead of the capture that feeds it.
    m_pServer = std::move(server);
    m_capture = std::make_unique<CWindowCapture>(m_display.ShownWindow(), m_pServer->Hub());
    m_capture->SetDisplay(m_display.GetDisplay());
    // The screen saver is a window of its own; while it shows, it is what the
    // customer sees.
    m_capture->SetCover([display = &m_display] { return display->ShownCover(); });
    m_capture->SetPage([display = &m_display] { return display->ShownPage(); });
    // The display keeps a plain pointer to the capture in this callback, so it must be cleared
    // before the capture is deleted, as Stop does.
    m_display.GetDisplay()->SetOnPresented(
        [capture = m_capture.get()](const QRegion& dirty) { capture->DisplayPresented(dirty); });
    // The capture only learns whether anybody watches: a change from 1 viewer to 2 passes true
    // again, and a drop to 0 passes false.
    m_pServer->Hub().SetOnCountChanged(
        [capture = m_capture.get()](int count) { capture->SetViewers(count > 0); });
    return {};
}

void CWebService::Stop() {
    if (m_capture)
        m_capture->SetPage([display = &m_display] { return display->ShownPage(); });
    // Cleared before the capture it points to is deleted. The resets below do nothing on null
    // pointers, so Stop may also be called when Start failed or never ran.
    m_display.GetDisplay()->SetOnPresented(nullptr);
    m_capture.reset();
    m_pServer.reset();
}

bool CWebService::IsListening() const {
    return m_pServer && m_pServer->IsListening();
}

QString CWebService::TipLine() const {
    if (!IsListening())
        return {};
    QString line = QStringLiteral("web %1%2")
                       .arg(m_pServer->UsesTls() ? QStringLiteral("https ") : QString())
                       .arg(m_pServer->Port());
    // With no viewers this part is left out; one gives ", 1 viewer" and three give ", 3 viewers".
    if (const int viewers = m_pServer->Hub().Count())
        line += QStringLiteral(", %1 viewer%2").arg(viewers).arg(viewers == 1 ? "" : "s");
    // The writer the display follows now, when it is a web page.
    const QString writer = m_input.CurrentSource();
    // Sources of web pages are recognised by their "web:" prefix; any other writer is left out of
    // the line.
    if (writer.startsWith(QLatin1String("web:")))
        line += QStringLiteral(", writer ") + writer;
    return line;
}

QByteArray CWebService::DisplayJson() const {
    // Without a page the object still has rows, cursor and cursorShown, with an empty array, 0 and
    // false.
    const CPD* pd = m_display.GetPD();
    QJsonObject object = pd ? DisplayState(*pd)
                            : QJsonObject{{QStringLiteral("rows"), QJsonArray()},
                                          {QStringLiteral("cursor"), 0},
                                          {QStringLiteral("cursorShown"), false}};
    object.insert(QStringLiteral("commandSet"), m_display.CurrentCommandSet());
    object.insert(QStringLiteral("saver"), m_display.IsSaverShowing());
    const QString writer = m_input.CurrentSource();
    // With no current writer the key is still written, with a JSON null instead of an empty
    // string.
    object.insert(QStringLiteral("writer"), writer.isEmpty() ? QJsonValue() : QJsonValue(writer));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray CWebService::Metrics() const {
    CMetricsText text;
    const auto& counts = m_input.GetCounts();
    // The list is fixed, so an input that has counted nothing yet still appears with zeros, and a
    // name in the counts that is not listed here is not reported.
    for (const char* input : {"tcp", "virtual-port", "serial", "web"}) {
        const auto it = counts.find(QString::fromLatin1(input));
        const CInputPath::Counts c = it == counts.end() ? CInputPath::Counts{} : it->second;
        const CMetricsText::Labels labels{{"input", QString::fromLatin1(input)}};
        text.Counter("tavero_input_bytes_total", "Bytes received, by input.",
                     static_cast<double>(c.bytes), labels);
        text.Counter("tavero_input_units_total",
                     "Commands and text runs the display ran, by the input that sent them.",
                     static_cast<double>(c.units), labels);
        text.Counter("tavero_input_connections_total", "Writers that connected, by input.",
                     static_cast<double>(c.connections), labels);
        text.Counter("tavero_input_refused_total",
                     "Connections and requests refused by the allowed clients or web origins, "
                     "by input.",
                     static_cast<double>(c.refused), labels);
    }
    text.Counter("tavero_dropped_bytes_total",
                 "Bytes of unfinished commands dropped when another writer took over, and "
                 "bytes dropped to keep the stream moving.",
                 static_cast<double>(m_display.DroppedBytes()));
    text.Counter("tavero_frames_presented_total", "Frames with changes the display area presented.",
                 static_cast<double>(m_display.GetDisplay()->Surface().FrameCount()));
    // Viewers and frames sent are reported as 0 without a server. The frame count is held by the
    // hub, so it does not carry over from one server to the next.
    const int viewers = m_pServer ? m_pServer->Hub().Count() : 0;
    text.Gauge("tavero_web_viewers", "Browsers showing the live view now.", viewers);
    text.Counter("tavero_web_frames_sent_total", "Updates sent to the live view's browsers.",
                 m_pServer ? static_cast<double>(m_pServer->Hub().FramesSent()) : 0.0);
    // Unlike the two figures above, these are left out altogether while there is no server.
    if (m_pServer) {
        std::map<int, std::uint64_t> answers = m_pServer->AnswerCounts();
        // The server and its gate count answers separately, and the sums go out as one sample per
        // status: 3 answers of 404 from one and 2 from the other give 5. A status only the gate
        // has seen starts from 0 in the map.
        for (const auto& [status, count] : m_pServer->Gate().AnswerCounts())
            answers[status] += count;
        for (const auto& [status, count] : answers)
            text.Counter("tavero_web_responses_total", "Web requests answered, by status.",
                         static_cast<double>(count), {{"code", QString::number(status)}});
        text.Gauge("tavero_web_connections", "Connections the web server holds now.",
                   m_pServer->Gate().Bounds().Count());
        text.Counter("tavero_web_connections_turned_away_total",
                     "Web connections closed because there were too many, in all or of one "
                     "client.",
                     static_cast<double>(m_pServer->Gate().TurnedAway()));
    }
    // This count does not come from the server object, so it is reported whether or not one is
    // running.
    text.Counter("tavero_web_library_warnings_total",
                 "Warnings of the HTTP and WebSocket libraries about what clients sent, "
                 "counted instead of logged.",
                 static_cast<double>(CLibraryWarnings::Count()));
    text.Gauge("tavero_saver_shown", "1 while the screen saver shows.",
               m_display.IsSaverShowing() ? 1 : 0);
    // The time is taken when this object is constructed; Start and Stop do not change it.
    text.Gauge("tavero_start_time_seconds", "When Tavero started, in seconds since 1970.",
               static_cast<double>(m_started.toSecsSinceEpoch()));
    // A sample's value can only be a number, so the version travels as a label on a constant 1.
    text.Gauge("tavero_build_info", "The version running.", 1,
               {{"version", QStringLiteral(TAVERO_VERSION_STRING)}});
    return text.Text();
}
