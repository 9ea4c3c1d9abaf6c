// The file the host opens for a single class. The host looks for a class it does not know in a
// file named after it (neg~.pd_linux, <~.pd_linux) and calls that class's setup entry from it.
// The folder holds one copy of this loader under each class's name instead of a symbolic link
// to the library: links do not survive every unzip, and some systems have none. Every copy
// exports every class's entry; the host calls the one its file stands for, and that entry calls
// the same entry of the library in the loader's own folder.
#include <m_pd.h>

#include <cstdio>
#include <cstring>

#include "exported.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#endif

namespace {

using Setup = void (*)();

#ifdef _WIN32

// The library's entry, or null after saying why there is none.
Setup library_entry(const char *name, const char *entry) {
    static wchar_t path[32768];
    const DWORD size = sizeof path / sizeof *path;
    HMODULE self = nullptr;
    DWORD length = 0;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&library_entry), &self))
        length = GetModuleFileNameW(self, path, size);
    while (length && path[length - 1] != L'\\' && path[length - 1] != L'/') --length;
    for (const char *c = VORLANE_LIBRARY_FILE; *c && length < size - 1; ++c) path[length++] = static_cast<wchar_t>(*c);
    path[length] = 0;
    HMODULE library = LoadLibraryW(path);
    if (!library) {
        pd_error(nullptr, "%s: can't load " VORLANE_LIBRARY_FILE " beside it (error %lu)", name, GetLastError());
        return nullptr;
    }
    auto setup = reinterpret_cast<Setup>(reinterpret_cast<void (*)()>(GetProcAddress(library, entry)));
    if (!setup) pd_error(nullptr, "%s: " VORLANE_LIBRARY_FILE " has no %s", name, entry);
    return setup;
}

#else

Setup library_entry(const char *name, const char *entry) {
    char path[PATH_MAX];
    Dl_info info;
    const char *self = dladdr(reinterpret_cast<void *>(&library_entry), &info) && info.dli_fname ? info.dli_fname : "";
    const char *slash = std::strrchr(self, '/');
    const int folder = slash ? static_cast<int>(slash + 1 - self) : 0;
    if (std::snprintf(path, sizeof path, "%.*s%s", folder, self, VORLANE_LIBRARY_FILE) >= static_cast<int>(sizeof path)) {
        pd_error(nullptr, "%s: path too long: %s", name, self);
        return nullptr;
    }
    // Opened as the host opens externals; a library loaded already is the same image.
    void *library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        pd_error(nullptr, "%s: can't load %s", name, dlerror());
        return nullptr;
    }
    auto setup = reinterpret_cast<Setup>(dlsym(library, entry));
    if (!setup) pd_error(nullptr, "%s: " VORLANE_LIBRARY_FILE " has no %s", name, entry);
    return setup;
}

#endif

}  // namespace

// The host calls each class's entry at most once: afterwards it knows the class.
#define VORLANE_CLASS(name, setup, unit, help)                  \
    extern "C" VORLANE_EXPORTED void setup() {                  \
        if (Setup entry = library_entry(name, #setup)) entry(); \
    }
#include "classes.inc"
#undef VORLANE_CLASS
