/*
 * Finds out by trial whether an update could be installed: it makes and removes a temporary entry
 * in the program's folder and, if that works, in the temporary folder. An empty path is resolved
 * first, and the first step to fail ends the check with its reason in Spanish.
 */
#include "platform/net/installable.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace vantorel::net {
namespace {

std::string reason(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
            return "sin permiso de escritura";
        case EROFS:
            return "sistema de archivos de solo lectura";
        case ENOSPC:
        case EDQUOT:
            return "no queda espacio";
        case ENOENT:
        case ENOTDIR:
            return "la carpeta no existe";
        default:
            return "errno " + std::to_string(e);
    }
}

}  // namespace

Resultado<void> check_installable(std::filesystem::path install_dir, std::filesystem::path temp_root) {
    std::error_code ec;
    if (install_dir.empty()) {
        // The link names the running executable, so /opt/app/bin/launcher gives /opt/app/bin.
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fallo("no se pudo averiguar la carpeta del programa (errno " + std::to_string(ec.value()) + ")");
        install_dir = exe.parent_path();
    }
    std::string probe = (install_dir / ".vantorel-escritura-XXXXXX").string();
    // mkstemp replaces the XXXXXX in place with a unique ending, so no existing file is touched
    // and probe then holds the name to unlink.
    int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return fallo("este usuario no puede escribir en la carpeta del programa, " + install_dir.string() + " (" +
                     reason(errno) + ")");
    ::close(fd);
    ::unlink(probe.c_str());

    if (temp_root.empty()) {
        temp_root = std::filesystem::temp_directory_path(ec);
        if (ec) return fallo("no se encontró la carpeta temporal (errno " + std::to_string(ec.value()) + ")");
    }
    std::string folder = (temp_root / "vantorel-escritura-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return fallo("no se puede usar la carpeta temporal, " + temp_root.string() + " (" + reason(errno) + ")");
    ::rmdir(folder.c_str());
    return {};
}

}  // namespace vantorel::net
