/*
 * Reads and changes the stored settings through one table that pairs each name with a getter and a
 * setter on working copies of the record's form, the connections and the web settings. Load fills
 * those copies, Set changes them one assignment at a time and marks the part of the file
 * concerned, Check moves the form into the record, and Save writes the marked parts. That order
 * matters: Load throws away earlier assignments, and Save takes the record from m_props, which
 * receives form changes only through Check. A setter can judge only its own value, so rules that
 * join fields, such as footer mode and source, wait for Check.
 */
#include "CSettingsByName.h"

#include "CAccessRules.h"
#include "CConfiguration.h"
#include "CRuntimeFolder.h"
#include "CWebHosts.h"
#include "CWebOrigins.h"

#include <algorithm>
#include <functional>

namespace {

// CSettingsCommand asks whether the record is damaged with these same two texts, so a change here
// has to be made there too.
const QString kRecordSection = QStringLiteral("Setting");
const QString kRecordKey = QStringLiteral("Data");

// The dialogs' lists, in their order: the index is the stored value.
const QStringList kCommandSets = {"Vantrel", "Epson", "UTC1100(SD)", "UTC1100(EN)"};
// Check and CSettingsForm::WriteTo treat 0 and 1 as modes without a source, so moving an item
// changes what a stored number means.
const QStringList kFooterModes = {"None", "System Clock", "Picture", "Web page"};

// Tab and line breaks count as control characters here; codes from 0x80 up pass, so accented
// letters and other scripts are accepted.
bool HasControlCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Returns nothing on success and the reason on refusal, as the other Take functions do; the target
// is written only when the text is accepted. Spaces at either end are kept, so a caller that wants
// them gone trims first. Length is not looked at here: for the record's texts, WriteTo does that
// during Check.
std::optional<QString> TakeText(const QString& text, QString& into) {
    if (HasControlCharacters(text))
        return QStringLiteral("holds a control character");
    into = text;
    return std::nullopt;
}

// The number or the item's name in the dialog's list, in any case.
std::optional<QString> TakeChoice(const QString& text, const QStringList& items, int& into) {
    // With the command sets, "1", " epson " and "EPSON" all give 1. The number must be written as
    // the list would print it, so "01" matches nothing and is answered with the whole list of
    // choices.
    const QString word = text.trimmed();
    for (int i = 0; i < items.size(); ++i)
        if (word == QString::number(i) || word.compare(items[i], Qt::CaseInsensitive) == 0) {
            into = i;
            return std::nullopt;
        }
    QStringList choices;
    for (int i = 0; i < items.size(); ++i)
        choices << QStringLiteral("%1 (%2)").arg(i).arg(items[i]);
    return QStringLiteral("use one of ") + choices.join(QStringLiteral(", "));
}

// Empty text is refused before ParseSwitch sees it, so "HideHeader=" is an error and cannot pass
// for a choice.
std::optional<QString> TakeSwitch(const QString& text, bool& into) {
    if (text.trimmed().isEmpty() || CWebSettings::ParseSwitch(text, into))
        return QStringLiteral("use 1 or 0");
    return std::nullopt;
}

// #RRGGBB; stored with red in the low byte.
std::optional<QString> TakeColor(const QString& text, std::uint32_t& into) {
    const QString hex = text.trimmed();
    // Length, hash and digits are tested before the conversion, so the result of toUInt needs no
    // check of its own: six hex digits always fit. "#0x12AB" has seven characters too, but fails
    // on the x.
    const bool digits = hex.size() == 7 && hex.front() == u'#' &&
                        std::all_of(hex.begin() + 1, hex.end(), [](QChar c) {
                            const char16_t u = c.toLower().unicode();
                            return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
                        });
    if (!digits)
        return QStringLiteral("use #RRGGBB, for example #FF8000");
    const uint rgb = hex.mid(1).toUInt(nullptr, 16);
    // Swaps the outer bytes and leaves green where it is: #FF8000 is read as 0xFF8000 and stored
    // as 0x0080FF.
    into = ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
    return std::nullopt;
}

// The inverse of TakeColor, taking red from the low byte: 0x0080FF shows as #FF8000. Each part is
// padded to two digits, since a lost zero would give a text that TakeColor refuses. Bits above the
// low 24 are not shown.
QString ShowColor(std::uint32_t ref) {
    return QStringLiteral("#%1%2%3")
        .arg(ref & 0xFFu, 2, 16, QLatin1Char('0'))
        .arg((ref >> 8) & 0xFFu, 2, 16, QLatin1Char('0'))
        .arg((ref >> 16) & 0xFFu, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString ShowSwitch(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// One row of the table. The functions receive the CSettingsByName to work on as an argument and
// hold no object themselves, which lets a single static table serve every instance.
struct CSettingsByName::Entry {
    // The spelling that is listed, and that Set records in m_given whatever case was typed. It is
    // read as Latin-1, so keep it plain ASCII.
    const char* name;
    // Indexes m_bChanged when an assignment is taken, and so decides which part of the file Save
    // writes. A wrong part here would make a change vanish without an error.
    Part part;
    std::function<QString(const CSettingsByName&)> get;
    // Changes only the working copy. An error text means the assignment is refused, and Set then
    // neither records it nor marks the part.
    std::function<std::optional<QString>(CSettingsByName&, const QString&)> set;
    // A text the settings dialog checks only on OK, with the rest.
    static Entry FormText(const char* name, QString CSettingsForm::*field) {
        return {
            name, Part::Record, [field](const CSettingsByName& s) { return s.m_form.*field; },
            [field](CSettingsByName& s, const QString& v) { return TakeText(v, s.m_form.*field); }};
    }
    // Takes a pointer to the form's member, not its address, because the form belongs to whichever
    // object is passed in later.
    static Entry FormColor(const char* name, std::uint32_t CSettingsForm::*field) {
        return {name, Part::Record,
                [field](const CSettingsByName& s) { return ShowColor(s.m_form.*field); },
                [field](CSettingsByName& s, const QString& v) {
                    return TakeColor(v, s.m_form.*field);
                }};
    }
    static Entry FormSwitch(const char* name, bool CSettingsForm::*field) {
        return {name, Part::Record,
                [field](const CSettingsByName& s) { return ShowSwitch(s.m_form.*field); },
                [field](CSettingsByName& s, const QString& v) {
                    return TakeSwitch(v, s.m_form.*field);
                }};
    }
};

// Built on the first call and never changed afterwards, so the pointers Find hands out stay valid.
// Its order is the order of Names and Show. A new record field needs its row here and, if WriteTo
// can refuse it, a case in Check as well. Rows for connections and web settings must do their
// whole check in the setter, because Check looks only at the record.
const std::vector<CSettingsByName::Entry>& CSettingsByName::Table() {
    using S = CSettingsByName;
    static const std::vector<Entry> table = {
        {"CommandSet", Part::Record,
         [](const S& s) { return QString::number(s.m_form.m_nCommandSet); },
         [](S& s, const QString& v) {
             return TakeChoice(v, kCommandSets, s.m_form.m_nCommandSet);
         }},
        Entry::FormText("FontName", &CSettingsForm::m_strFontName),
        Entry::FormText("Rows", &CSettingsForm::m_strRows),
        Entry::FormText("Columns", &CSettingsForm::m_strColumns),
        Entry::FormColor("FontBackColor", &CSettingsForm::m_crFontBack),
        Entry::FormColor("FontColor", &CSettingsForm::m_crFont),
        Entry::FormColor("DisplayBackColor", &CSettingsForm::m_crDisplayBack),
        Entry::FormColor("ClockColor", &CSettingsForm::m_crClock),
        Entry::FormText("WindowX", &CSettingsForm::m_strWindowX),
        Entry::FormText("WindowY", &CSettingsForm::m_strWindowY),
        Entry::FormText("WindowWidth", &CSettingsForm::m_strWindowWidth),
        Entry::FormText("WindowHeight", &CSettingsForm::m_strWindowHeight),
        Entry::FormSwitch("HidePointer", &CSettingsForm::m_bHidePointer),
        Entry::FormText("HidePointerSeconds", &CSettingsForm::m_strHidePointerSeconds),
        Entry::FormSwitch("HideHeader", &CSettingsForm::m_bHideHeader),
        Entry::FormText("HeaderFile", &CSettingsForm::m_strHeaderFile),
        {"FooterMode", Part::Record,
         [](const S& s) { return QString::number(s.m_form.m_nFooterMode); },
         [](S& s, const QString& v) {
             return TakeChoice(v, kFooterModes, s.m_form.m_nFooterMode);
         }},
        {"FooterSource", Part::Record, [](const S& s) { return s.m_strFooterSource; },
         [](S& s, const QString& v) { return TakeText(v, s.m_strFooterSource); }},
        Entry::FormSwitch("SaverEnabled", &CSettingsForm::m_bSaverEnabled),
        Entry::FormText("SaverSeconds", &CSettingsForm::m_strSaverSeconds),
        Entry::FormText("SaverFile", &CSettingsForm::m_strSaverFile),
        // The dialog offers the port only while the server cannot listen; a
        // port no server can listen on would leave the till nowhere to write.
        {"Port", Part::Record, [](const S& s) { return s.m_form.m_strPort; },
         [](S& s, const QString& v) -> std::optional<QString> {
             // Text that is no integer passes this point and is kept as typed; WriteTo refuses it
             // during Check. So "Port=0" fails at once with the range message, while "Port=abc"
             // fails later with the integer message.
             const std::optional<int> port = CSettingsForm::ParseInteger(v);
             if (port && (*port < 1 || *port > 65535))
                 return CSettingsForm::RangeMessage(1, 65535);
             s.m_form.m_strPort = v;
             return std::nullopt;
         }},

        {"ListenAddress", Part::Connections,
         [](const S& s) { return s.m_connections.m_strListenAddress; },
         [](S& s, const QString& v) -> std::optional<QString> {
             // The parsed address serves only as the check and is dropped; the text is what gets
             // stored. The same holds for the allowed clients, the origins and the hosts below.
             QHostAddress address;
             if (auto error = CAccessRules::ParseListenAddress(v, address))
                 return error;
             s.m_connections.m_strListenAddress = v.trimmed();
             return std::nullopt;
         }},
        {"AllowedClients", Part::Connections,
         [](const S& s) { return s.m_connections.m_strAllowedClients; },
         [](S& s, const QString& v) -> std::optional<QString> {
             std::vector<CAccessRules::Network> networks;
             if (auto error = CAccessRules::ParseAllowed(v, networks))
                 return error;
             s.m_connections.m_strAllowedClients = v.trimmed();
             return std::nullopt;
         }},
        // A relative path would depend on the folder Tavero happens to start in.
        {"VirtualPort", Part::Connections,
         [](const S& s) { return s.m_connections.m_strVirtualPort; },
         [](S& s, const QString& v) -> std::optional<QString> {
             const QString link = v.trimmed();
             // Empty is allowed and stored as empty. Trimming comes first, so spaces before the
             // slash do not make a full path look relative.
             if (!link.isEmpty() &&
                 (!link.startsWith(QLatin1Char('/')) || HasControlCharacters(link)))
                 return QStringLiteral("use a full path, for example %1, or nothing")
                     .arg(CRuntimeFolder::SuggestedVirtualPort());
             s.m_connections.m_strVirtualPort = link;
             return std::nullopt;
         }},
        {"SerialPort", Part::Connections,
         [](const S& s) { return s.m_connections.m_serial.device; },
         [](S& s, const QString& v) -> std::optional<QString> {
             if (HasControlCharacters(v))
                 return QStringLiteral("use a device path, for example /dev/ttyUSB0, or nothing");
             s.m_connections.m_serial.device = v.trimmed();
             return std::nullopt;
         }},
        {"SerialSpeed", Part::Connections,
         [](const S& s) { return QString::number(s.m_connections.m_serial.speed); },
         [](S& s, const QString& v) { return s.m_connections.m_serial.SetSpeed(v); }},
        {"SerialFraming", Part::Connections,
         [](const S& s) { return s.m_connections.m_serial.Framing(); },
         [](S& s, const QString& v) { return s.m_connections.m_serial.SetFraming(v); }},
        {"SerialFlowControl", Part::Connections,
         [](const S& s) { return SerialLine::FlowName(s.m_connections.m_serial.flow); },
         [](S& s, const QString& v) { return s.m_connections.m_serial.SetFlow(v); }},

        {"Web.Port", Part::Web, [](const S& s) { return QString::number(s.m_web.m_nPort); },
         [](S& s, const QString& v) { return CWebSettings::ParsePort(v, s.m_web.m_nPort); }},
        {"Web.Input", Part::Web, [](const S& s) { return ShowSwitch(s.m_web.m_bInput); },
         [](S& s, const QString& v) { return TakeSwitch(v, s.m_web.m_bInput); }},
        {"Web.Certificate", Part::Web, [](const S& s) { return s.m_web.m_strCertificate; },
         [](S& s, const QString& v) { return TakeText(v.trimmed(), s.m_web.m_strCertificate); }},
        {"Web.Key", Part::Web, [](const S& s) { return s.m_web.m_strKey; },
         [](S& s, const QString& v) { return TakeText(v.trimmed(), s.m_web.m_strKey); }},
        {"Web.Origins", Part::Web, [](const S& s) { return s.m_web.m_strOrigins; },
         [](S& s, const QString& v) -> std::optional<QString> {
             CWebOrigins check;
             if (auto error = CWebOrigins::Parse(v, check))
                 return error;
             s.m_web.m_strOrigins = v.trimmed();
             return std::nullopt;
         }},
        {"Web.Hosts", Part::Web, [](const S& s) { return s.m_web.m_strHosts; },
         [](S& s, const QString& v) -> std::optional<QString> {
             CWebHosts check;
             if (auto error = CWebHosts::Parse(v, check))
                 return error;
             s.m_web.m_strHosts = v.trimmed();
             return std::nullopt;
         }},
    };
    return table;
}

QStringList CSettingsByName::Names() {
    QStringList names;
    for (const Entry& entry : Table())
        names << QString::fromLatin1(entry.name);
    return names;
}

// Ignores case, so two rows may not differ in case alone: the second would never be found. Gives
// null for an unknown name, which callers have to test.
const CSettingsByName::Entry* CSettingsByName::Find(const QString& name) {
    for (const Entry& entry : Table())
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

void CSettingsByName::Load() {
    // The form is built from m_props, so the record has to be read first. Replacing the form whole
    // also resets its port flag, which is why that is set only afterwards.
    m_props.Load();
    m_form = CSettingsForm::FromRecord(m_props);
    // Set from the command line, the port is for the next start, as when the
    // dialog offers it.
    m_form.m_bPortEditable = true;
    m_strFooterSource = m_props.GetFooterSource();
    m_connections = CConnectionSettings::Load();
    m_web = CWebSettings::Load();
    // The copies now match the file again, so assignments noted earlier must no longer be blamed
    // by Named or make Save write anything.
    m_given.clear();
    std::fill(std::begin(m_bChanged), std::end(m_bChanged), false);
}

QStringList CSettingsByName::Show() const {
    QStringList lines;
    for (const Entry& entry : Table()) {
        // A copy of the value, so the replacement below alters what is printed and not the
        // setting.
        QString value = entry.get(*this);
        // One line each, and nothing a terminal would act on.
        for (QChar& c : value)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char('?');
        lines << QString::fromLatin1(entry.name) + QLatin1Char('=') + value;
    }
    return lines;
}

std::optional<QString> CSettingsByName::Set(const QString& assignment) {
    // Splits at the first equals sign, so a value may hold more of them: "FooterSource=page?a=b"
    // sets "page?a=b". The name is trimmed but the value is not; whether outer spaces count is
    // left to each setter. With nothing before the sign the name is empty and is reported as
    // unknown.
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("--set %1: write Name=value").arg(assignment);
    const QString name = assignment.left(equals).trimmed();
    const QString value = assignment.mid(equals + 1);
    const Entry* entry = Find(name);
    if (!entry)
        return QStringLiteral("--set %1: no setting is named %2 (tavero --show lists them)")
            .arg(assignment, name);
    // Both texts go into one arg call, here and in the messages around it, so a "%2" typed inside
    // the assignment is printed as it stands and not filled in.
    if (auto error = entry->set(*this, value))
        return QStringLiteral("--set %1: %2").arg(assignment, *error);
    // The table's spelling is kept as the key, because Named and Check compare it exactly:
    // "rows=11" is filed under "Rows", with the assignment as typed beside it.
    m_given.emplace_back(QString::fromLatin1(entry->name), assignment);
    m_bChanged[static_cast<int>(entry->part)] = true;
    return std::nullopt;
}

// Expects the table's spelling of the name. Searching from the back finds the assignment that took
// effect: after Rows=5 and Rows=99, the message quotes "--set Rows=99". Check tests the whole
// form, so a field nobody assigned can fail as well; the text then gives its current value and the
// file it came from.
QString CSettingsByName::Named(const QString& name) const {
    for (auto it = m_given.rbegin(); it != m_given.rend(); ++it)
        if (it->first == name)
            return QStringLiteral("--set ") + it->second;
    const Entry* entry = Find(name);
    return QStringLiteral("%1=%2 in %3")
        .arg(name, entry ? entry->get(*this) : QString(), CConfiguration::GetFilePath());
}

std::optional<QString> CSettingsByName::Check() {
    // Connections and web values were checked in full when they were set, and Save leaves an
    // unchanged record out, so there is nothing to do here.
    if (!m_bChanged[static_cast<int>(Part::Record)])
        return std::nullopt;
    // The mode is read after all assignments are in, so FooterSource may be given before or after
    // FooterMode.
    const int mode = m_form.m_nFooterMode;
    const bool sourceGiven = std::any_of(m_given.begin(), m_given.end(), [](const auto& given) {
        return given.first == QLatin1String("FooterSource");
    });
    // An empty source is let through in these modes, since WriteTo stores an empty one for them
    // anyway.
    if (sourceGiven && !m_strFooterSource.isEmpty() && (mode == 0 || mode == 1))
        return QStringLiteral("%1: is used only with FooterMode 2 (Picture) or 3 (Web page)")
            .arg(Named(QStringLiteral("FooterSource")));
    // A source given goes into whichever of the dialog's two edits the mode
    // shows; otherwise the edits stay as the dialog fills them, the stored
    // source in its own mode's edit only.
    if (sourceGiven) {
        // Filling both is harmless, because WriteTo reads only the edit that belongs to the mode.
        // Without a source given, changing a stored picture mode to "Web page" finds that edit
        // empty and so saves an empty source.
        m_form.m_strFooterPath = m_strFooterSource;
        m_form.m_strFooterWebPage = m_strFooterSource;
    }
    // Copies the form into m_props, which Save writes. On a problem m_props is left as it was.
    const std::optional<CSettingsForm::Problem> problem = m_form.WriteTo(m_props);
    if (!problem)
        return std::nullopt;
    using Field = CSettingsForm::Field;
    QString name;
    // Turns the dialog's field into a table name, which must be spelled exactly as in the table
    // for Named to find it. A field with no case here would leave the name empty, and the message
    // would not say which setting is wrong.
    switch (problem->field) {
    case Field::FontName:
        name = QStringLiteral("FontName");
        break;
    case Field::Rows:
        name = QStringLiteral("Rows");
        break;
    case Field::Columns:
        name = QStringLiteral("Columns");
        break;
    case Field::WindowX:
        name = QStringLiteral("WindowX");
        break;
    case Field::WindowY:
        name = QStringLiteral("WindowY");
        break;
    case Field::WindowWidth:
        name = QStringLiteral("WindowWidth");
        break;
    case Field::WindowHeight:
        name = QStringLiteral("WindowHeight");
        break;
    case Field::HidePointerSeconds:
        name = QStringLiteral("HidePointerSeconds");
        break;
    case Field::HeaderFile:
        name = QStringLiteral("HeaderFile");
        break;
    // The dialog's two footer edits share one stored source, so both lead to the same name.
    case Field::FooterPath:
    case Field::FooterWebPage:
        name = QStringLiteral("FooterSource");
        break;
    case Field::SaverSeconds:
        name = QStringLiteral("SaverSeconds");
        break;
    case Field::SaverFile:
        name = QStringLiteral("SaverFile");
        break;
    case Field::Port:
        name = QStringLiteral("Port");
        break;
    }
    return QStringLiteral("%1: %2").arg(Named(name), problem->message);
}

// Hands over only the parts that a successful Set has marked, so a change to Web.Port does not
// rewrite the record. Run it only after Check has passed: until then m_props still holds the
// record as loaded, and writing it would lose the form's changes while reporting success.
bool CSettingsByName::Save() const {
    const bool record = m_bChanged[static_cast<int>(Part::Record)];
    CConfiguration::Sections sections;
    if (m_bChanged[static_cast<int>(Part::Connections)])
        sections.emplace_back(CConnectionSettings::kSection, m_connections.Values());
    if (m_bChanged[static_cast<int>(Part::Web)])
        sections.emplace_back(CWebSettings::kSection, m_web.Values());
    // With nothing changed the file is not touched, and that counts as success.
    if (!record && sections.empty())
        return true;
    // A null record tells WriteAll that only sections are to be written. Everything goes in one
    // call, so a failure cannot leave the record new and a section old.
    return CConfiguration::WriteAll(kRecordSection, kRecordKey,
                                    record ? &m_props.m_settings : nullptr, sections);
}
