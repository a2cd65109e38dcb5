#pragma once

// What the fuzz targets share: the check that ends a run, and the headless
// application that painting and queued calls need.

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <functional>

// Runs before a broken invariant stops the target, which ends it without its
// static destructors: what they would remove is removed here.
inline std::function<void()>& BeforeStop() {
    static std::function<void()> cleanup;
    return cleanup;
}

[[noreturn]] inline void Stop() {
    if (BeforeStop())
        BeforeStop()();
    std::abort();
}

inline void Require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    Stop();
}

inline void Require(bool condition, const char* what, long long value) {
    if (condition)
        return;
    std::fprintf(stderr, "invariant broken: %s (%lld)\n", what, value);
    Stop();
}

inline void StartHeadlessApplication() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt keeps a reference to its argument count for the life of the application.
    static int argc = 1;
    static char name[] = "tavero-fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}
