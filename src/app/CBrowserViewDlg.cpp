/*
 * Lists the web addresses under which a browser reaches the display and draws a QR code of the
 * first one. SetInfo drives it: ViewAddresses turns port, scheme, listen address and machine
 * addresses into URLs, then the links are rebuilt, the code is redrawn and the labels that fit the
 * state are shown. DrawCode reads only the stored addresses and the current pixel ratio, so it can
 * also run by itself when the window is shown or changes screens. The static functions touch no
 * member, and MachineAddresses supplies the kind of list SetInfo expects.
 */
#include "CBrowserViewDlg.h"

#include "CAccessRules.h"
#include "CHyperLink.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInterface>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

bool IsAnyAddress(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address() == 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        return std::all_of(std::begin(bytes.c), std::end(bytes.c), [](quint8 b) { return !b; });
    }
    // Qt's own any-address of both families.
    return address.protocol() == QAbstractSocket::AnyIPProtocol;
}

// IPv6 needs the brackets because its colons would run into the port: fe80::1%eth0 becomes
// [fe80::1%25eth0].
QString HostPart(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    // A zone (only a link-local listen address has one) is escaped in a URL.
    return QLatin1Char('[') + address.toString().replace(QLatin1Char('%'), QLatin1String("%25")) +
           QLatin1Char(']');
}

} // namespace

CBrowserViewDlg::CBrowserViewDlg(QWidget* parent)
    : QWidget(parent, Qt::Window), m_intro(new QLabel), m_linkBox(new QVBoxLayout),
      m_code(new QLabel), m_scanNote(new QLabel), m_trustNote(new QLabel), m_off(new QLabel) {
    // Closing deletes the object, so it has to be created with new, and a plain pointer kept to it
    // is dangling after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Browser View"));
    m_intro->setObjectName("intro");
    m_code->setObjectName("code");
    m_code->setAlignment(Qt::AlignCenter);
    m_scanNote->setObjectName("scanNote");
    m_scanNote->setText(
        QStringLiteral("Scan the code with a tablet's camera to open the first address."));
    m_scanNote->setAlignment(Qt::AlignCenter);
    m_trustNote->setObjectName("trustNote");
    m_trustNote->setWordWrap(true);
    m_trustNote->setMinimumWidth(400);
    m_trustNote->setText(
        QStringLiteral("The browser has to trust the web server's certificate: install it, or "
                       "the certificate authority that signed it, on the device."));
    m_off->setObjectName("off");
    m_off->setWordWrap(true);
    m_off->setMinimumWidth(400);
    m_off->setTextFormat(Qt::PlainText);
    m_off->setText(QStringLiteral(
        "The web server is off.\n\nTo turn it on, enter a web port in the Connections dialog "
        "(Setting, then Connections...), or start Tavero with --web-port PORT."));

    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName("close");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_intro);
    layout->addLayout(m_linkBox);
    layout->addWidget(m_code, 0, Qt::AlignHCenter);
    layout->addWidget(m_scanNote);
    layout->addWidget(m_trustNote);
    layout->addWidget(m_off);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Sized to its contents whenever they change; Qt does not otherwise give
    // a window room for labels that wrap, and they would cover the code.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Starts in the off state, so the labels and the code agree with each other before the first
    // real call.
    SetInfo(0, false, QHostAddress(), {});
}

CBrowserViewDlg::~CBrowserViewDlg() = default;

void CBrowserViewDlg::SetInfo(int port, bool https, const QHostAddress& listen,
                              const QList<QHostAddress>& machine) {
    m_addresses = ViewAddresses(port, https, listen, machine);
    // Deleting a link widget also takes it out of m_linkBox, so the new links do not queue up
    // behind old ones.
    qDeleteAll(m_links);
    m_links.clear();
    for (const QString& address : std::as_const(m_addresses)) {
        auto* link = new CHyperLink(address, address);
        link->setObjectName("address");
        link->SetFitToText(false);
        m_linkBox->addWidget(link);
        m_links << link;
    }

    // The same range that ViewAddresses accepts. The list can be empty while the server is on,
    // when no usable address was passed in, and the intro then says so.
    const bool on = port > 0 && port <= 65535;
    DrawCode();
    // This is true for an empty list as well, so the empty case has to be tested first below.
    // QUrl::host returns an IPv6 host without its brackets, a form QHostAddress can parse.
    const bool onlyHere = std::all_of(m_addresses.begin(), m_addresses.end(), [](const QString& a) {
        return QHostAddress(QUrl(a).host()).isLoopback();
    });
    if (m_addresses.isEmpty())
        m_intro->setText(QStringLiteral("No network address of this machine was found."));
    else if (onlyHere)
        m_intro->setText(QStringLiteral("Only a browser on this machine can open the view:"));
    else
        m_intro->setText(
            QStringLiteral("Open the customer display in a browser on the shop's network:"));
    m_intro->setVisible(on);
    m_trustNote->setVisible(on && https);
    m_off->setVisible(!on);
    adjustSize();
}

void CBrowserViewDlg::DrawCode() {
    // Whole device pixels per module, so the code stays sharp on any screen.
    const qreal ratio = devicePixelRatioF();
    QImage code;
    if (!m_addresses.isEmpty()) {
        // Drawn at one pixel a module just to learn the width, quiet zone included. If that is 33,
        // a pixel ratio of 1 gives 240 / 33 = 7 pixels a module and a code 231 wide; a ratio of 2
        // gives 480 / 33 = 14 and 462 device pixels, which again take up 231 logical ones.
        const QImage probe = QrCode(m_addresses.first(), 1);
        if (!probe.isNull())
            code = QrCode(m_addresses.first(),
                          std::max(2, qRound(kCodePixels * ratio) / probe.width()));
    }
    if (code.isNull()) {
        m_code->setPixmap(QPixmap());
        m_code->setFixedSize(0, 0);
    } else {
        QPixmap pixmap = QPixmap::fromImage(code);
        pixmap.setDevicePixelRatio(ratio);
        m_code->setPixmap(pixmap);
        // A wrapped note below must not squeeze it: a cut quiet zone fails to scan.
        m_code->setFixedSize(pixmap.deviceIndependentSize().toSize());
    }
    m_code->setVisible(!code.isNull());
    m_scanNote->setVisible(!code.isNull());
}

// The native window behind windowHandle need not exist before the window is shown, so the
// connection is made here and not in the constructor. Each further show comes through here too,
// and the unique connection keeps DrawCode from being connected twice.
void CBrowserViewDlg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Moved to a screen of another pixel ratio, the code is drawn again for it.
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, &CBrowserViewDlg::DrawCode,
                Qt::UniqueConnection);
    DrawCode();
}

QStringList CBrowserViewDlg::ViewAddresses(int port, bool https, const QHostAddress& listen,
                                           const QList<QHostAddress>& machine) {
    if (port <= 0 || port > 65535)
        return {};
    const QHostAddress plainListen = CAccessRules::Plain(listen);
    // A null listen address is treated like an any-address of both families: its protocol is
    // neither IPv4 nor IPv6, so both v4 and v6 below come out true.
    const bool every = plainListen.isNull() || IsAnyAddress(plainListen);
    QList<QHostAddress> hosts;
    if (!every) {
        hosts << plainListen;
    } else {
        // An any-address of one family serves only that family.
        const bool v4 = plainListen.protocol() != QAbstractSocket::IPv6Protocol;
        const bool v6 = plainListen.protocol() != QAbstractSocket::IPv4Protocol;
        std::vector<std::pair<int, QHostAddress>> ranked;
        for (const QHostAddress& entry : machine) {
            QHostAddress address = CAccessRules::Plain(entry);
            const bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            const bool isV6 = address.protocol() == QAbstractSocket::IPv6Protocol;
            if ((!isV4 && !isV6) || (isV4 && !v4) || (isV6 && !v6) || IsAnyAddress(address) ||
                address.isLinkLocal() || address.isMulticast() || address.isBroadcast())
                continue;
            // The zone names an interface of this machine and means nothing to another device, so
            // it is kept out of the URL.
            address.setScopeId(QString());
            const int rank = (address.isLoopback() ? 2 : 0) + (isV6 ? 1 : 0);
            if (std::none_of(ranked.begin(), ranked.end(),
                             [&](const auto& kept) { return kept.second == address; }))
                ranked.emplace_back(rank, address);
        }
        // The sort has to be stable so that addresses of equal rank stay in the order the machine
        // reported them.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& kept : ranked)
            hosts << kept.second;
    }
    const QString scheme = https ? QStringLiteral("https") : QStringLiteral("http");
    const bool defaultPort = port == (https ? 443 : 80);
    const QString portPart = defaultPort ? QString() : QLatin1Char(':') + QString::number(port);
    QStringList addresses;
    for (const QHostAddress& host : std::as_const(hosts))
        addresses << scheme + QLatin1String("://") + HostPart(host) + portPart + QLatin1Char('/');
    return addresses;
}

// Returns loopback and link-local addresses too; sorting and leaving out is done by ViewAddresses.
QList<QHostAddress> CBrowserViewDlg::MachineAddresses() {
    QList<QHostAddress> addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            addresses << entry.ip();
    }
    return addresses;
}

QImage CBrowserViewDlg::QrCode(const QString& text, int moduleSize) {
    if (moduleSize < 1)
        return {};
    const QByteArray bytes = text.toUtf8();
    // The library allocates the result, so its own QRcode_free has to release it, which the
    // pointer does on every return. Version 0 lets the library choose the smallest code that holds
    // the text, and the final 1 keeps upper and lower case apart.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code || code->width <= 0)
        return {};
    const int modules = code->width + 2 * kQuietModules;
    QImage image(modules * moduleSize, modules * moduleSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The data holds one byte per module, row by row, with the dark bit lowest. Each dark module
    // becomes a square of moduleSize pixels, shifted by the quiet zone: at 7 pixels a module, the
    // module at 0, 0 starts at pixel 4 * 7 = 28 both ways.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < moduleSize; ++dy) {
                    // Format_RGB32 stores each pixel as one 32-bit value, which is what allows the
                    // row to be written as QRgb.
                    auto* row = reinterpret_cast<QRgb*>(
                        image.scanLine((y + kQuietModules) * moduleSize + dy));
                    std::fill_n(row + (x + kQuietModules) * moduleSize, moduleSize, qRgb(0, 0, 0));
                }
    return image;
}
