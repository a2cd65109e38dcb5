#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Prometheus' text format: each family once with its help and type, then its
// samples. Label values are escaped; names are ours and fixed.
class CMetricsText {
public:
    using Labels = QList<QPair<QByteArray, QString>>;

    void Counter(const QByteArray& name, const QByteArray& help, double value,
                 const Labels& labels = {});
    void Gauge(const QByteArray& name, const QByteArray& help, double value,
               const Labels& labels = {});
    QByteArray Text() const;

private:
    struct Family {
        QByteArray name;
        QByteArray type;
        QByteArray help;
        QList<QByteArray> samples;
    };
    void Add(const QByteArray& type, const QByteArray& name, const QByteArray& help, double value,
             const Labels& labels);

    QList<Family> m_families;
};
