/*
 * Turns the text forms of a serial line and of the other connection options into values and back,
 * for one section of the settings file. Load walks the pairs that CConfiguration::ReadSection
 * returns and sends speed, framing and flow control through the SerialLine setters, while device
 * names and addresses are taken as they stand. Save goes the other way, through Values and
 * CConfiguration::WriteValues. The setters assign only after the whole text has passed its check,
 * so a refused value leaves the earlier one in place.
 */
#include "CConnectionSettings.h"

#include "CConfiguration.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kVirtualPortKey = QStringLiteral("VirtualPort");
const QString kSerialPortKey = QStringLiteral("SerialPort");
const QString kSerialSpeedKey = QStringLiteral("SerialSpeed");
const QString kSerialFramingKey = QStringLiteral("SerialFraming");
const QString kSerialFlowKey = QStringLiteral("SerialFlowControl");
const QString kListenAddressKey = QStringLiteral("ListenAddress");
const QString kAllowedClientsKey = QStringLiteral("AllowedClients");

// Accepts ASCII digits only, not the digits of other scripts, and refuses an empty text. It sets
// no limit on length, so callers must bound the size before they trust toInt.
bool IsNumber(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// What a framing typed after a speed looks like, right or wrong ("8N1",
// "9Q1", "8N"): a digit, a letter, and at most two more letters or digits,
// as against the tail of a device name such as "1.0" or "1.0-port0".
bool LooksLikeFraming(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^[0-9][A-Za-z][0-9A-Za-z]{0,2}$"));
    return shape.match(text).hasMatch();
}

// Built from kSpeeds, so the error text of SetSpeed follows the table when a speed is added.
QString SpeedList() {
    QStringList speeds;
    for (int speed : SerialLine::kSpeeds)
        speeds << QString::number(speed);
    return speeds.join(QStringLiteral(", "));
}

} // namespace

const QString CConnectionSettings::kSection = QStringLiteral("Connections");

// The parity goes through QLatin1Char so that it is inserted as a letter. The result, such as
// "7E1", is a form SetFraming reads back.
QString SerialLine::Framing() const {
    return QStringLiteral("%1%2%3").arg(dataBits).arg(QLatin1Char(parity)).arg(stopBits);
}

QString SerialLine::Describe() const {
    return QStringLiteral("%1 at %2 %3").arg(device).arg(speed).arg(Framing());
}

bool SerialLine::IsSpeed(int value) {
    return std::find(kSpeeds.begin(), kSpeeds.end(), value) != kSpeeds.end();
}

// Six characters are enough for 115200, the highest speed, and keep toInt far from overflow.
// Leading zeros within that length pass: "009600" is read as 9600.
std::optional<QString> SerialLine::SetSpeed(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!IsNumber(trimmed) || trimmed.size() > 6 || !IsSpeed(trimmed.toInt()))
        return QStringLiteral("\"%1\" is not a serial speed; use one of %2").arg(text, SpeedList());
    speed = trimmed.toInt();
    return std::nullopt;
}

// Case and outer blanks do not matter: " 7e1 " becomes "7E1" and gives 7 data bits, parity 'E' and
// 1 stop bit. The size test has to come first, since the tests after it index three characters.
std::optional<QString> SerialLine::SetFraming(const QString& text) {
    const QString framing = text.trimmed().toUpper();
    if (framing.size() != 3 || (framing[0] != u'7' && framing[0] != u'8') ||
        !QStringLiteral("NEO").contains(framing[1]) || (framing[2] != u'1' && framing[2] != u'2'))
        return QStringLiteral("\"%1\" is not a serial framing; use 7 or 8 data bits, parity N, E "
                              "or O and 1 or 2 stop bits, for example 8N1 or 7E1")
            .arg(text);
    dataBits = framing[0].digitValue();
    parity = static_cast<char>(framing[1].toLatin1());
    stopBits = framing[2].digitValue();
    return std::nullopt;
}

// Slashes are dropped before comparing, so "RTS/CTS" and "rtscts" mean the same. An empty text is
// an error here, not "none".
std::optional<QString> SerialLine::SetFlow(const QString& text) {
    const QString name = text.trimmed().toLower().remove(QLatin1Char('/'));
    if (name == QLatin1String("none"))
        flow = Flow::None;
    else if (name == QLatin1String("rtscts"))
        flow = Flow::RtsCts;
    else if (name == QLatin1String("xonxoff"))
        flow = Flow::XonXoff;
    else
        return QStringLiteral("\"%1\" is not a flow control; use none, rtscts or xonxoff")
            .arg(text);
    return std::nullopt;
}

// The names are those SetFlow accepts, so a saved value reads back as the same one. The return
// after the switch also covers a value outside the enumeration.
QString SerialLine::FlowName(Flow value) {
    switch (value) {
    case Flow::RtsCts:
        return QStringLiteral("rtscts");
    case Flow::XonXoff:
        return QStringLiteral("xonxoff");
    case Flow::None:
        break;
    }
    return QStringLiteral("none");
}

// Works from the end of the text. "/dev/ttyUSB0:9600:8N1" splits into three parts; "9600" is a
// number and "8N1" has a framing's shape, so both come off and the device is "/dev/ttyUSB0". With
// "9Q1" at the end the shape still matches, and SetFraming then reports the error instead of the
// text becoming part of the name. An empty text has no colon and is accepted as no device.
std::optional<QString> SerialLine::SetFromOption(const QString& text) {
    QStringList parts = text.split(QLatin1Char(':'));
    // All changes go to a copy that is assigned at the end, so an error in the framing does not
    // leave a new speed behind in this object.
    SerialLine changed = *this;
    QString name = text;
    if (parts.size() > 1 && parts.back().isEmpty()) {
        // A colon at the end closes the name: what comes before is the
        // device, whatever it looks like.
        name.chop(1);
    } else {
        // Speed and framing come off the end only in their own shapes, so
        // that the name of an unplugged device (pci-0000:00:14.0-usb-0:2:1.0)
        // is read as it is read when the device is there.
        const qsizetype n = parts.size();
        // Both parts must fit before either is taken. In "pci-0000:00:14.0-usb-0:2:1.0" the "2" is
        // a number but "1.0" is no framing, and the last part is no number either, so the whole
        // text stays the name.
        if (n >= 3 && IsNumber(parts[n - 2]) && LooksLikeFraming(parts[n - 1])) {
            if (auto error = changed.SetSpeed(parts[n - 2]))
                return error;
            if (auto error = changed.SetFraming(parts[n - 1]))
                return error;
            name = parts.mid(0, n - 2).join(QLatin1Char(':'));
        } else if (n >= 2 && IsNumber(parts[n - 1])) {
            if (auto error = changed.SetSpeed(parts[n - 1]))
                return error;
            name = parts.mid(0, n - 1).join(QLatin1Char(':'));
        }
    }
    // Catches texts such as ":9600" or ":", where taking off the tail leaves nothing.
    if (name.isEmpty() && text.contains(QLatin1Char(':')))
        return QStringLiteral("\"%1\" names no device; use DEVICE[:SPEED[:FRAMING]], for example "
                              "/dev/ttyUSB0:9600:8N1")
            .arg(text);
    changed.device = name;
    *this = changed;
    return std::nullopt;
}

// Keys are matched in any case and unknown keys are skipped. With no section the loop does not run
// and the defaults are returned.
CConnectionSettings CConnectionSettings::Load(QStringList* problems) {
    CConnectionSettings settings;
    for (const auto& [key, value] : CConfiguration::ReadSection(kSection)) {
        std::optional<QString> error;
        if (key.compare(kVirtualPortKey, Qt::CaseInsensitive) == 0)
            settings.m_strVirtualPort = value;
        else if (key.compare(kSerialPortKey, Qt::CaseInsensitive) == 0)
            settings.m_serial.device = value;
        else if (key.compare(kSerialSpeedKey, Qt::CaseInsensitive) == 0)
            error = settings.m_serial.SetSpeed(value);
        else if (key.compare(kSerialFramingKey, Qt::CaseInsensitive) == 0)
            error = settings.m_serial.SetFraming(value);
        else if (key.compare(kSerialFlowKey, Qt::CaseInsensitive) == 0)
            error = settings.m_serial.SetFlow(value);
        else if (key.compare(kListenAddressKey, Qt::CaseInsensitive) == 0)
            settings.m_strListenAddress = value;
        else if (key.compare(kAllowedClientsKey, Qt::CaseInsensitive) == 0)
            settings.m_strAllowedClients = value;
        // Without a problems list the error is dropped, and the default stays all the same. The
        // arg call with three texts fills the markers in one pass, so a "%1" inside a value is not
        // taken for a marker.
        if (error && problems)
            *problems << QStringLiteral("%1 in [%2] of the settings file: %3, so the default "
                                        "is used")
                             .arg(key, kSection, *error);
    }
    return settings;
}

bool CConnectionSettings::Save() const {
    return CConfiguration::WriteValues(kSection, Values());
}

// Every key is written, defaults included. The speed must be one of kSpeeds, or the next Load
// refuses the line and falls back to the default.
CConfiguration::Values CConnectionSettings::Values() const {
    return {{kVirtualPortKey, m_strVirtualPort},
            {kSerialPortKey, m_serial.device},
            {kSerialSpeedKey, QString::number(m_serial.speed)},
            {kSerialFramingKey, m_serial.Framing()},
            {kSerialFlowKey, SerialLine::FlowName(m_serial.flow)},
            {kListenAddressKey, m_strListenAddress},
            {kAllowedClientsKey, m_strAllowedClients}};
}
