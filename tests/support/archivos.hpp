#pragma once
// Shell commands with their output, and folders compared byte for byte: what
// the installer and package tests look at.
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vantorel::prueba {

struct Salida {
    int estado = -1;
    std::string texto;  // standard output and error together
};

inline Salida correr(const std::string& comando) {
    Salida s;
    FILE* p = popen((comando + " 2>&1").c_str(), "r");
    if (!p) return s;
    std::array<char, 4096> buf;
    while (auto n = fread(buf.data(), 1, buf.size(), p)) s.texto.append(buf.data(), n);
    int st = pclose(p);
    s.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return s;
}

inline std::string leer_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Everything under a folder: kind, mode, link target or content.
using Foto = std::map<std::string, std::string>;
inline Foto foto(const std::filesystem::path& raiz) {
    namespace fs = std::filesystem;
    Foto f;
    if (!fs::exists(raiz)) return f;
    for (auto& e : fs::recursive_directory_iterator(raiz)) {
        auto rel = fs::relative(e.path(), raiz).string();
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string modo = std::to_string(st.st_mode & 07777) + ":";
        if (e.is_symlink()) f[rel] = "enlace:" + fs::read_symlink(e.path()).string();
        else if (e.is_directory()) f[rel] = "carpeta:" + modo;
        else f[rel] = "archivo:" + modo + leer_bytes(e.path());
    }
    return f;
}

// What differs between two pictures, for failure messages (names only).
inline std::string diferencias(const Foto& a, const Foto& b) {
    std::string t;
    for (auto& [k, v] : a)
        if (!b.count(k)) t += "falta " + k + "\n";
        else if (b.at(k) != v) t += "cambió " + k + "\n";
    for (auto& [k, v] : b)
        if (!a.count(k)) t += "sobra " + k + "\n";
    return t;
}

}  // namespace vantorel::prueba
