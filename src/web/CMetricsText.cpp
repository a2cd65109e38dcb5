/*
 * Collects metric samples and renders them as text. Counter and Gauge both go through Add, which
 * files each finished sample line under the family of its name. Text then writes the families in
 * the order their names were first added.
 */
#include "CMetricsText.h"

namespace {

QByteArray Escaped(const QString& value) {
    QByteArray out;
    for (char c : value.toUtf8()) {
        // One pass over the bytes, so a backslash added here is not escaped a second time.
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray Number(double value) {
    // Counts print as integers, as scrapers show them.
    if (value == static_cast<double>(static_cast<qint64>(value)))
        return QByteArray::number(static_cast<qint64>(value));
    // 17 significant digits are enough to read the same double back.
    return QByteArray::number(value, 'g', 17);
}

} // namespace

void CMetricsText::Counter(const QByteArray& name, const QByteArray& help, double value,
                           const Labels& labels) {
    Add("counter", name, help, value, labels);
}

void CMetricsText::Gauge(const QByteArray& name, const QByteArray& help, double value,
                         const Labels& labels) {
    Add("gauge", name, help, value, labels);
}

void CMetricsText::Add(const QByteArray& type, const QByteArray& name, const QByteArray& help,
                       double value, const Labels& labels) {
    Family* family = nullptr;
    for (Family& f : m_families)
        if (f.name == name)
            family = &f;
    if (!family) {
        // Type and help are taken from the first call for a name; later calls add only a sample.
        m_families.append({name, type, help, {}});
        family = &m_families.back();
    }
    QByteArray sample = name;
    if (!labels.isEmpty()) {
        sample += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                sample += ',';
            // Labels a=1 and b=2 on a metric x with value 5 give x{a="1",b="2"} 5.
            sample += labels[i].first + "=\"" + Escaped(labels[i].second) + '"';
        }
        sample += '}';
    }
    family->samples << sample + ' ' + Number(value);
}

QByteArray CMetricsText::Text() const {
    QByteArray text;
    for (const Family& family : m_families) {
        text += "# HELP " + family.name + ' ' + family.help + '\n';
        text += "# TYPE " + family.name + ' ' + family.type + '\n';
        for (const QByteArray& sample : family.samples)
            text += sample + '\n';
    }
    return text;
}
