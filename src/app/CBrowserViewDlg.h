#pragma once

#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QWidget>

class CHyperLink;
class QLabel;
class QVBoxLayout;

// Where a browser on the shop's network finds the live view: the view's
// address for each address of this machine, as links, and a QR code of the
// first so a tablet opens it by scanning. With the web server off it says how
// to turn it on. A normal window on the operator's screen, deleted on close.
class CBrowserViewDlg : public QWidget {
    Q_OBJECT

public:
    // The white border around the code, in modules, that scanners need.
    static constexpr int kQuietModules = 4;
    // About how wide the code is drawn, in device pixels; modules stay whole.
    static constexpr int kCodePixels = 240;

    explicit CBrowserViewDlg(QWidget* parent = nullptr);
    ~CBrowserViewDlg() override;

    // port 0: the server is off. listen: the one address the server listens
    // on, or an any-address for all of machine.
    void SetInfo(int port, bool https, const QHostAddress& listen,
                 const QList<QHostAddress>& machine);

    // What the window lists, in its order; empty while off.
    const QStringList& Addresses() const { return m_addresses; }
    QList<CHyperLink*> Links() const { return m_links; }
    // The code's label; it shows no picture while off.
    QLabel* Code() const { return m_code; }
    QLabel* OffNote() const { return m_off; }

    // The view's addresses: non-loopback IPv4, then IPv6 (in brackets), then
    // loopback, each once; link-local and multicast ones left out, since a
    // tablet cannot use them. A listen address that is no any-address is the
    // only one. http or https, the port left out when it is the scheme's own.
    static QStringList ViewAddresses(int port, bool https, const QHostAddress& listen,
                                     const QList<QHostAddress>& machine);
    // The addresses of the interfaces that are up.
    static QList<QHostAddress> MachineAddresses();
    // text as a QR code (error correction M), black on white with the quiet
    // zone, moduleSize pixels a module; a null image if it cannot be encoded.
    static QImage QrCode(const QString& text, int moduleSize);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void DrawCode();

    QStringList m_addresses;
    QList<CHyperLink*> m_links;
    QLabel* m_intro;
    QVBoxLayout* m_linkBox;
    QLabel* m_code;
    QLabel* m_scanNote;
    QLabel* m_trustNote;
    QLabel* m_off;
};
