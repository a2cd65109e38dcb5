// A small stand-in for the program's web server, for checking the live view
// page in a real browser: answers GET / with the page and GET /display.png
// with the picture, and hands WebSocket upgrades to a viewer hub fed by a
// picture that changes on a timer.
//
//     tavero-view-host PORT [LABEL]     (loopback only)

#include "CRequestHead.h"
#include "CViewerHub.h"
#include "CWebSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const int port = args.size() > 1 ? args[1].toInt(&ok) : 0;
    if (!ok || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: tavero-view-host PORT [LABEL]\n");
        return 2;
    }
    const QString label = args.size() > 2 ? args[2] : QStringLiteral("view host");

    CViewerHub hub;
    // The host looks at each request's head itself: an upgrade makes a
    // viewer, anything else gets one of two answers.
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                const QByteArray head = socket->peek(8192);
                if (!head.contains("\r\n\r\n")) {
                    if (head.size() >= 8192)
                        socket->abort();
                    return;
                }
                socket->disconnect(socket); // read no more here
                const CRequestHead request = CRequestHead::Scan(head);
                if (request.webSocket) {
                    if (CWebSocket* live = CWebSocket::Upgrade(socket, request))
                        hub.AddViewer(live);
                    else
                        socket->abort();
                    return;
                }
                auto answer = [socket](const QByteArray& status, const QByteArray& type,
                                       const QByteArray& body) {
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
                                  body);
                    socket->disconnectFromHost();
                };
                if (head.startsWith("GET / ")) {
                    QFile page(QStringLiteral(":/web/view.html"));
                    page.open(QIODevice::ReadOnly);
                    answer("200 OK", "text/html; charset=utf-8", page.readAll());
                } else if (head.startsWith("GET /display.png ")) {
                    hub.RequestPng(
                        [answer, guard = QPointer<QTcpSocket>(socket)](const QByteArray& png) {
                            if (guard)
                                answer("200 OK", "image/png", png);
                        });
                } else {
                    answer("404 Not Found", "text/plain", "not found\n");
                }
            });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::fprintf(stderr, "tavero-view-host: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }

    // A window-like picture: a header band, two display rows, one of them a
    // marquee, and a footer with a counter.
    QImage picture(960, 540, QImage::Format_RGB32);
    int step = 0;
    const QRect marqueeRow(40, 250, 880, 70);
    auto paint = [&](bool whole) {
        QPainter p(&picture);
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPixelSize(48);
        p.setFont(font);
        if (whole) {
            p.fillRect(picture.rect(), QColor(12, 16, 40));
            p.fillRect(QRect(0, 0, 960, 120), QColor(200, 120, 30));
            p.setPen(Qt::white);
            p.drawText(QRect(0, 0, 960, 120), Qt::AlignCenter, label);
            p.setPen(QColor(90, 255, 120));
            p.drawText(QRect(40, 170, 880, 70), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("TOTAL      12.50"));
        }
        p.fillRect(marqueeRow, QColor(12, 16, 40));
        p.setPen(QColor(90, 255, 120));
        p.drawText(marqueeRow.translated(-(step * 8) % 880, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("THANK YOU FOR SHOPPING"));
        const QRect footer(0, 440, 960, 100);
        p.fillRect(footer, QColor(30, 30, 30));
        p.setPen(Qt::yellow);
        p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, QString::number(step) + "  ");
        hub.Present(picture, whole ? QRegion() : QRegion(marqueeRow) + footer);
    };
    paint(true);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++step;
        paint(false);
    });
    timer.start(100);
    std::printf("listening on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return app.exec();
}
