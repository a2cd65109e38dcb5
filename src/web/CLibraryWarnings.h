#pragma once

#include <cstdint>

// Warnings Qt's HTTP code writes when a client sends what it does not take: a client could
// otherwise fill the journal with them, one line per request. While an instance lives they are
// counted, not printed; every other message goes where it went before.
class CLibraryWarnings {
public:
    CLibraryWarnings();
    ~CLibraryWarnings();
    CLibraryWarnings(const CLibraryWarnings&) = delete;
    CLibraryWarnings& operator=(const CLibraryWarnings&) = delete;

    // Messages held back since the program started.
    static std::uint64_t Count();
};
