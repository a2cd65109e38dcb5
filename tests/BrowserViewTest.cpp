// The browser view's addresses as the operator's window lists them, and the
// QR code it draws, without a network or a window.

#include "CBrowserViewDlg.h"

#include <QHostAddress>
#include <QImage>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Keeps order and duplicates, as the tests depend on both.
QList<QHostAddress> Addresses(const QStringList& texts) {
    QList<QHostAddress> addresses;
    for (const QString& text : texts)
        addresses << QHostAddress(text);
    return addresses;
}

// A machine as QNetworkInterface may list it: loopback first, link-local,
// multicast, a duplicate, an IPv4-mapped and a zoned global address among them.
const QStringList kMachine = {"::1",         "127.0.0.1",         "fe80::1%lo",  "192.168.1.5",
                              "2001:db8::5", "169.254.3.4",       "10.0.0.7",    "ff02::1",
                              "192.168.1.5", "::ffff:172.16.0.9", "fd00::7%eth0"};

TEST(BrowserViewAddresses, OrderFormsAndListenAddressTable) {
    struct Case {
        const char* name;
        int port;
        bool https;
        QHostAddress listen;
        QStringList machine;
        QStringList expected;
    };
    // Rules the rows pin down: a port outside 1 to 65535 lists nothing, and the port is left out
    // only where it is the default of the scheme in use. A single listen address is taken as it
    // is, without a look at the machine's list: fe80::1%eth0 is not in kMachine and is still
    // shown, though link-local addresses found on the machine are dropped. Its percent sign
    // becomes %25 because a bare one starts an escape in a URL.
    const QList<Case> cases = {
        {"every address: IPv4, IPv6, loopback last",
         8080,
         false,
         QHostAddress(QHostAddress::Any),
         kMachine,
         {"http://192.168.1.5:8080/", "http://10.0.0.7:8080/", "http://172.16.0.9:8080/",
          "http://[2001:db8::5]:8080/", "http://[fd00::7]:8080/", "http://127.0.0.1:8080/",
          "http://[::1]:8080/"}},
        {"no listen address is every address",
         8080,
         false,
         QHostAddress(),
         {"::1", "10.0.0.7"},
         {"http://10.0.0.7:8080/", "http://[::1]:8080/"}},
        {"0.0.0.0 serves IPv4 only",
         8080,
         false,
         QHostAddress(QHostAddress::AnyIPv4),
         kMachine,
         {"http://192.168.1.5:8080/", "http://10.0.0.7:8080/", "http://172.16.0.9:8080/",
          "http://127.0.0.1:8080/"}},
        {"an IPv4-mapped 0.0.0.0 is 0.0.0.0",
         8080,
         false,
         QHostAddress("::ffff:0.0.0.0"),
         {"::1", "10.0.0.7"},
         {"http://10.0.0.7:8080/"}},
        {"IPv6 any serves IPv6 only",
         8080,
         false,
         QHostAddress(QHostAddress::AnyIPv6),
         kMachine,
         {"http://[2001:db8::5]:8080/", "http://[fd00::7]:8080/", "http://[::1]:8080/"}},
        {"one listen address is the only one",
         8080,
         false,
         QHostAddress("192.168.1.5"),
         kMachine,
         {"http://192.168.1.5:8080/"}},
        {"a loopback listen address",
         8080,
         false,
         QHostAddress("::1"),
         kMachine,
         {"http://[::1]:8080/"}},
        {"an IPv4-mapped listen address is plain IPv4",
         8080,
         false,
         QHostAddress("::ffff:10.0.0.7"),
         kMachine,
         {"http://10.0.0.7:8080/"}},
        {"a link-local listen address keeps its zone, escaped",
         8080,
         false,
         QHostAddress("fe80::1%eth0"),
         kMachine,
         {"http://[fe80::1%25eth0]:8080/"}},
        {"https on 443 leaves the port out",
         443,
         true,
         QHostAddress(QHostAddress::Any),
         {"10.0.0.7", "::1"},
         {"https://10.0.0.7/", "https://[::1]/"}},
        {"http on 80 leaves the port out",
         80,
         false,
         QHostAddress(QHostAddress::Any),
         {"10.0.0.7"},
         {"http://10.0.0.7/"}},
        {"another scheme's default port is kept",
         443,
         false,
         QHostAddress(QHostAddress::Any),
         {"10.0.0.7"},
         {"http://10.0.0.7:443/"}},
        {"https on 80 keeps the port",
         80,
         true,
         QHostAddress(QHostAddress::Any),
         {"10.0.0.7"},
         {"https://10.0.0.7:80/"}},
        {"off", 0, false, QHostAddress(QHostAddress::Any), kMachine, {}},
        {"a port out of range is off", 65536, false, QHostAddress(QHostAddress::Any), kMachine, {}},
        {"a negative port is off", -1, false, QHostAddress(QHostAddress::Any), kMachine, {}},
        {"no address on the machine", 8080, false, QHostAddress(QHostAddress::Any), {}, {}},
        {"only link-local and multicast",
         8080,
         false,
         QHostAddress(QHostAddress::Any),
         {"fe80::2%eth0", "169.254.1.1", "ff02::1", "224.0.0.1", "0.0.0.0", "::"},
         {}},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide those after it; c.name tells which
    // it was.
    for (const Case& c : cases)
        EXPECT_EQ(CBrowserViewDlg::ViewAddresses(c.port, c.https, c.listen, Addresses(c.machine)),
                  c.expected)
            << c.name;
}

// Every pixel black or white, square modules of whole pixels, and the quiet
// zone white all round.
TEST(BrowserViewCode, ModulesAreWholePixelsInsideAWhiteQuietZone) {
    const QString text = "http://192.168.1.5:8080/";
    // One pixel for each module, so this picture serves as the map of modules that the larger ones
    // are compared with.
    const QImage one = CBrowserViewDlg::QrCode(text, 1);
    ASSERT_FALSE(one.isNull());
    // The text has 24 characters and its lower case needs byte mode, where version 1 at level M
    // holds 14 and version 2 holds 26. A version has 17 + 4 * version modules a side, here 17 + 8
    // = 25.
    const int modules = one.width();
    // Version 2 at level M holds this address: 25 modules and the zone.
    EXPECT_EQ(modules, 25 + 2 * CBrowserViewDlg::kQuietModules);
    for (int size : {1, 3, 7}) {
        const QImage code = CBrowserViewDlg::QrCode(text, size);
        // Must stop the test on a mismatch, since the loops below use the size to look up pixels
        // in the small picture.
        ASSERT_EQ(code.size(), QSize(modules * size, modules * size)) << size;
        for (int y = 0; y < code.height(); ++y)
            for (int x = 0; x < code.width(); ++x) {
                const QRgb pixel = code.pixel(x, y);
                ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255))
                    << x << "," << y;
                // Whole division finds the module a pixel belongs to: at size 3 the pixel (10, 4)
                // must look like module (3, 1).
                ASSERT_EQ(pixel, one.pixel(x / size, y / size)) << size << ": " << x << "," << y;
            }
    }
    int dark = 0;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x) {
            // The smallest of the four distances to an edge tells the zone: a module is in it when
            // fewer than kQuietModules others lie between it and the nearest edge.
            const bool zone =
                std::min({x, y, modules - 1 - x, modules - 1 - y}) < CBrowserViewDlg::kQuietModules;
            const bool black = one.pixel(x, y) == qRgb(0, 0, 0);
            EXPECT_FALSE(zone && black) << "a dark module in the quiet zone at " << x << "," << y;
            dark += black;
        }
    // The finder pattern's corner sits just inside the zone.
    const int q = CBrowserViewDlg::kQuietModules;
    // The first module inside the zone on both axes is the outer corner of the top left finder
    // pattern, which is dark in a code of any content.
    EXPECT_EQ(one.pixel(q, q), qRgb(0, 0, 0));
    // Guards against a picture that is nearly blank, which would pass the checks on colours and
    // zone. The count is held against the full area, quiet zone included.
    EXPECT_GT(dark, modules * modules / 4);
}

// The 3000 lower-case letters need byte mode, and version 40 at level M ends at 2331 bytes. A
// module size of 0 must give a null picture as well; the same address at size 4 shows that the
// size was the reason and not the text.
TEST(BrowserViewCode, WhatCannotBeEncodedGivesNoPicture) {
    // Beyond what the largest code holds at level M.
    EXPECT_TRUE(CBrowserViewDlg::QrCode(QString(3000, 'x'), 4).isNull());
    EXPECT_TRUE(CBrowserViewDlg::QrCode("http://10.0.0.7/", 0).isNull());
    EXPECT_FALSE(CBrowserViewDlg::QrCode("http://10.0.0.7/", 4).isNull());
}

} // namespace
