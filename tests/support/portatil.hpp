#pragma once
// The few C library calls the unit tests need that differ between POSIX and
// the Windows C runtime.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace vantorel::prueba {

inline void poner_entorno(const char* nombre, const std::string& valor) {
#ifdef _WIN32
    ::_putenv_s(nombre, valor.c_str());
#else
    ::setenv(nombre, valor.c_str(), 1);
#endif
}

// Takes TZ again after a change.
inline void releer_zona_horaria() {
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
}

inline std::tm hora_local(std::time_t t) {
    std::tm r{};
#ifdef _WIN32
    ::localtime_s(&r, &t);
#else
    ::localtime_r(&t, &r);
#endif
    return r;
}

inline std::tm hora_utc(std::time_t t) {
    std::tm r{};
#ifdef _WIN32
    ::gmtime_s(&r, &t);
#else
    ::gmtime_r(&t, &r);
#endif
    return r;
}

// A new, empty folder under the system's temporary folder.
inline std::filesystem::path carpeta_nueva(const std::string& prefijo) {
    std::random_device azar;
    for (;;) {
        auto p = std::filesystem::temp_directory_path() / (prefijo + "-" + std::to_string(azar()));
        std::error_code ec;
        if (std::filesystem::create_directory(p, ec)) return p;
        if (ec) throw std::filesystem::filesystem_error("carpeta_nueva", p, ec);
    }
}

// The system's own separator, which joined folders take.
inline const std::string SEP(1, static_cast<char>(std::filesystem::path::preferred_separator));

// Where writes go to be thrown away.
inline constexpr const char* DESCARTE =
#ifdef _WIN32
    "NUL";
#else
    "/dev/null";
#endif

}  // namespace vantorel::prueba
