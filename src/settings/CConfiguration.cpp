#include "CConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Lines = std::vector<QByteArray>;

enum class LoadStatus { Missing, Loaded, Unusable };

constexpr std::size_t kRecordSize = sizeof(SettingsRecord);
// Two digits per byte plus two for the checksum byte.
constexpr qsizetype kEncodedSize = static_cast<qsizetype>(2 * (kRecordSize + 1));

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

QString& OverridePath() {
    static QString path;
    return path;
}

// Lines are kept as the file's own bytes (without the '\n', with any '\r') so
// that a rewrite leaves every line it does not own exactly as it was. A UTF-16
// file is turned into UTF-8 lines, since it is written back as UTF-8.
// utf8Bom tells whether a UTF-8 byte-order mark came off the front.
LoadStatus LoadLines(const QString& path, Lines& lines, bool* utf8Bom = nullptr) {
    lines.clear();
    if (utf8Bom)
        *utf8Bom = false;
    if (!QFile::exists(path))
        return LoadStatus::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadStatus::Unusable;
    if (file.size() > CConfiguration::kMaxFileSize)
        return LoadStatus::Unusable;
    QByteArray data = file.read(CConfiguration::kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > CConfiguration::kMaxFileSize)
        return LoadStatus::Unusable;

    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        const QString text = decoder(QByteArrayView(data).sliced(2));
        data = text.toUtf8();
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
        if (utf8Bom)
            *utf8Bom = true;
    }
    if (data.isEmpty())
        return LoadStatus::Loaded;
    const bool terminated = data.endsWith('\n');
    for (const QByteArray& line : data.split('\n'))
        lines.push_back(line);
    if (terminated)
        lines.pop_back();
    // An unterminated last line gets the file's own line ending when it is rewritten.
    if (!terminated && lines.front().endsWith('\r') && !lines.back().endsWith('\r'))
        lines.back().append('\r');
    return LoadStatus::Loaded;
}

std::optional<QString> SectionName(const QString& line) {
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    return (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
}

bool SplitKeyLine(const QString& line, QString& key, QString& value) {
    if (line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    key = line.left(equals).trimmed();
    value = line.mid(equals + 1).trimmed();
    // Profile readers drop one pair of matching quotes around a value.
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return true;
}

// A value the reader would trim or unquote goes in quotes, so that it reads
// back as it was.
QString Quoted(const QString& value) {
    if (value.isEmpty())
        return value;
    const auto changes = [](QChar c) {
        return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'');
    };
    if (!changes(value.front()) && !changes(value.back()))
        return value;
    return QLatin1Char('"') + value + QLatin1Char('"');
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first header of section, if any; only that section counts.
std::optional<std::size_t> FindSection(const Lines& lines, const QString& section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(QString::fromUtf8(lines[i]).trimmed());
        if (name && SameName(*name, section))
            return i;
    }
    return std::nullopt;
}

std::optional<QString> FindValue(const Lines& lines, const QString& section, const QString& key) {
    const auto header = FindSection(lines, section);
    if (!header)
        return std::nullopt;
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (SectionName(line))
            break;
        QString name;
        QString value;
        if (SplitKeyLine(line, name, value) && SameName(name, key))
            return value;
    }
    return std::nullopt;
}

void SetValue(Lines& lines, const QString& section, const QString& key, const QString& value,
              bool crlf) {
    const QByteArray ending = crlf ? QByteArray("\r") : QByteArray();
    const QByteArray entry = (key + QLatin1Char('=') + value).toUtf8() + ending;
    const auto header = FindSection(lines, section);
    if (!header) {
        lines.push_back((QLatin1Char('[') + section + QLatin1Char(']')).toUtf8() + ending);
        lines.push_back(entry);
        return;
    }
    std::size_t insertAt = *header + 1;
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (SectionName(line))
            break;
        QString name;
        QString oldValue;
        if (SplitKeyLine(line, name, oldValue) && SameName(name, key)) {
            lines[i] = entry;
            return;
        }
        // New keys go after the section's last line, not after its trailing blanks.
        if (!line.isEmpty())
            insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

bool DecodeStruct(const QString& value, SettingsRecord& record) {
    if (value.size() != kEncodedSize)
        return false;
    std::array<unsigned char, kRecordSize + 1> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(value[static_cast<qsizetype>(2 * i)]);
        const int low = HexDigit(value[static_cast<qsizetype>(2 * i + 1)]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    unsigned char sum = 0;
    for (std::size_t i = 0; i < kRecordSize; ++i)
        sum = static_cast<unsigned char>(sum + bytes[i]);
    if (sum != bytes[kRecordSize])
        return false;
    std::memcpy(static_cast<void*>(&record), bytes.data(), kRecordSize);
    return true;
}

QString EncodeStruct(const SettingsRecord& record) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<unsigned char, kRecordSize> bytes{};
    std::memcpy(bytes.data(), static_cast<const void*>(&record), kRecordSize);
    QString text;
    text.reserve(kEncodedSize);
    unsigned char sum = 0;
    for (unsigned char byte : bytes) {
        text.append(QLatin1Char(kDigits[byte >> 4])).append(QLatin1Char(kDigits[byte & 0x0F]));
        sum = static_cast<unsigned char>(sum + byte);
    }
    text.append(QLatin1Char(kDigits[sum >> 4])).append(QLatin1Char(kDigits[sum & 0x0F]));
    return text;
}

} // namespace

QString CConfiguration::GetModuleFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // Before the application object exists (--help), the system still knows.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath() + QLatin1Char('/');
}

QString CConfiguration::GetFilePath() {
    const QString path = GetPathOverride();
    if (!path.isEmpty())
        return path;
    const QString folder = GetModuleFolder();
    if (folder.isEmpty())
        return QStringLiteral("Setting.ini");
    const QString beside = folder + QStringLiteral("Setting.ini");
    return ChooseFilePath(folder, QFileInfo::exists(beside), QFileInfo(folder).isWritable(),
                          ConfigHome());
}

QString CConfiguration::ChooseFilePath(const QString& moduleFolder, bool besideExists,
                                       bool folderWritable, const QString& configHome) {
    const QString beside = moduleFolder + QStringLiteral("Setting.ini");
    // A portable copy stays portable; an installed one may not write into
    // the system's folders, even where it could (as root).
    if (besideExists || (folderWritable && !moduleFolder.startsWith(QStringLiteral("/usr/"))))
        return beside;
    return configHome + QStringLiteral("/tavero/Setting.ini");
}

QString CConfiguration::ConfigHome() {
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    return QDir::homePath() + QStringLiteral("/.config");
}

void CConfiguration::SetPathOverride(const QString& path) {
    std::lock_guard<std::mutex> guard(OverrideMutex());
    OverridePath() = path;
}

QString CConfiguration::GetPathOverride() {
    std::lock_guard<std::mutex> guard(OverrideMutex());
    return OverridePath();
}

bool CConfiguration::Read(const QString& section, const QString& key, SettingsRecord& record) {
    Lines lines;
    const bool loaded = LoadLines(GetFilePath(), lines) == LoadStatus::Loaded;
    const auto version = loaded ? FindValue(lines, section, QStringLiteral("ver")) : std::nullopt;
    if (version.value_or(QString()) != QLatin1String("2")) {
        record.SetDefaults();
        return false;
    }
    const auto value = FindValue(lines, section, key);
    return value && DecodeStruct(*value, record);
}

bool CConfiguration::IsRecordDamaged(const QString& section, const QString& key) {
    Lines lines;
    switch (LoadLines(GetFilePath(), lines)) {
    case LoadStatus::Missing:
        return false;
    case LoadStatus::Unusable:
        return true;
    case LoadStatus::Loaded:
        break;
    }
    if (!FindValue(lines, section, QStringLiteral("ver")) && !FindValue(lines, section, key))
        return false;
    SettingsRecord record;
    return !Read(section, key, record);
}

namespace {

// A line break in a key or value would add lines of its own.
bool Writable(const CConfiguration::Values& values) {
    for (const auto& [key, value] : values)
        if (key.contains(QLatin1Char('\n')) || key.contains(QLatin1Char('\r')) ||
            value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            return false;
    return true;
}

// Rewrites the file with change applied to its lines, keeping everything else.
bool Rewrite(const std::function<void(Lines&, bool crlf)>& change) {
    const QString path = CConfiguration::GetFilePath();
    // The user's configuration folder is made at the first save; a folder
    // that an override names is not.
    if (CConfiguration::GetPathOverride().isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    Lines lines;
    bool utf8Bom = false;
    // A file we cannot read whole is not ours to replace: its other sections
    // would be lost.
    if (LoadLines(path, lines, &utf8Bom) == LoadStatus::Unusable)
        return false;
    const bool crlf = lines.empty() || lines.front().endsWith('\r');
    change(lines, crlf);

    // The mark goes back where it was: without it, a first line that begins
    // with the bytes FF FE would make the file read as UTF-16 and lose it all.
    QByteArray out = utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const QByteArray& line : lines)
        out.append(line).append('\n');
    // The new file is written beside the old one, synced and renamed over
    // it; the rename itself lasts only once the folder is synced, so that a
    // power cut leaves the old file or the new one, never an empty one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace

bool CConfiguration::Write(const QString& section, const QString& key,
                           const SettingsRecord& record) {
    return WriteAll(section, key, &record, {});
}

bool CConfiguration::WriteAll(const QString& recordSection, const QString& key,
                              const SettingsRecord* record, const Sections& sections) {
    for (const auto& [section, values] : sections)
        if (!Writable(values))
            return false;
    return Rewrite([&](Lines& lines, bool crlf) {
        if (record) {
            SetValue(lines, recordSection, QStringLiteral("ver"), QStringLiteral("2"), crlf);
            SetValue(lines, recordSection, key, EncodeStruct(*record), crlf);
        }
        for (const auto& [section, values] : sections)
            for (const auto& [name, value] : values)
                SetValue(lines, section, name, Quoted(value), crlf);
    });
}

CConfiguration::Values CConfiguration::ReadSection(const QString& section) {
    Values values;
    Lines lines;
    if (LoadLines(GetFilePath(), lines) != LoadStatus::Loaded)
        return values;
    const auto header = FindSection(lines, section);
    if (!header)
        return values;
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (SectionName(line))
            break;
        QString key;
        QString value;
        if (!SplitKeyLine(line, key, value))
            continue;
        const bool seen = std::any_of(values.begin(), values.end(), [&key](const auto& kept) {
            return kept.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (!seen)
            values.emplace_back(key, value);
    }
    return values;
}

bool CConfiguration::WriteValues(const QString& section, const Values& values) {
    return WriteAll(QString(), QString(), nullptr, {{section, values}});
}
