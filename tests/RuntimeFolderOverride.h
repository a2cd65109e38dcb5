#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// Points XDG_RUNTIME_DIR at a folder for the life of the object, so that
// whether a Tavero runs is the test's choice.
class RuntimeFolderOverride {
public:
    explicit RuntimeFolderOverride(const QString& folder)
        : m_had(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")),
          m_before(qgetenv("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    }
    ~RuntimeFolderOverride() {
        if (m_had)
            qputenv("XDG_RUNTIME_DIR", m_before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool m_had;
    QByteArray m_before;
};
