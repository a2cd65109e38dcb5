#pragma once

// A system-wide lock by name: it lets only one copy of the program run, and
// one process serve a virtual serial port's path. It is an abstract Unix
// socket name, so the system releases it when the process ends, however it
// ends.
class CSingleInstance {
public:
    explicit CSingleInstance(const char* name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // False when another process holds the name.
    bool IsFirst() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
