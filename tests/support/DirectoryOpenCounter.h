#pragma once
// Counts how often this process opens one directory for listing. Include it in exactly one source file of a test
// program: it defines the C library's opendir for the program (Qt lists a directory through it), counts the
// opens of the directory being watched and passes every call on to the real one.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>

namespace DirectoryOpenCounter {
inline std::atomic<int> opens{0};
inline char watched[PATH_MAX] = {};

// Watches `dir` (any spelling of its path) from now on, with the count at 0.
inline void watch(const QString &dir)
{
    char resolved[PATH_MAX];
    const QByteArray native = QFile::encodeName(dir);
    if (!::realpath(native.constData(), resolved))
        std::strncpy(resolved, native.constData(), sizeof resolved - 1);
    std::strncpy(watched, resolved, sizeof watched - 1);
    opens = 0;
}
} // namespace DirectoryOpenCounter

extern "C" DIR *opendir(const char *name)
{
    using Real = DIR *(*)(const char *);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
    if (name && DirectoryOpenCounter::watched[0]) {
        char resolved[PATH_MAX];
        if (::realpath(name, resolved) && std::strcmp(resolved, DirectoryOpenCounter::watched) == 0)
            ++DirectoryOpenCounter::opens;
    }
    return real(name);
}
