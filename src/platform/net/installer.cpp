#include "platform/net/installer.hpp"

#include "platform/net/curl_updater.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::net {
namespace {

std::string error_code(int e) { return " (errno " + std::to_string(e) + ")"; }

// Passive: the installer prints its progress and asks nothing. The first
// arguments are the package's own (no terminal window, no licence prompt);
// after "--" come those of the installation script. With a restart it swaps
// the files only once this process is gone (a launcher started before that
// would hand over to this one and end), then starts the installed launcher.
Resultado<std::vector<std::string>> mode_arguments(const std::string& mode, const std::filesystem::path& install_dir,
                                                   bool restart) {
    if (mode != "passive") return fallo("modo de instalación no soportado: " + mode);
    std::vector<std::string> args{"--nox11", "--accept", "--", "--pasivo", "--destino", install_dir.string()};
    if (restart) args.insert(args.end(), {"--reiniciar", "--esperar-pid", std::to_string(::getpid())});
    return args;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Removes what this attempt created.
struct Cleanup {
    std::filesystem::path folder;
    bool keep = false;
    ~Cleanup() {
        if (keep || folder.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

}  // namespace

bool is_makeself_installer(const std::vector<std::uint8_t>& bytes) {
    constexpr std::string_view SHEBANG = "#!/bin/sh\n";
    constexpr std::string_view MARK = "# This script was generated using Makeself ";
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
    return head.substr(0, SHEBANG.size()) == SHEBANG && head.substr(SHEBANG.size(), MARK.size()) == MARK;
}

Resultado<void> start_installer(const std::vector<std::uint8_t>& bytes, const std::string& mode,
                                std::filesystem::path install_dir, std::filesystem::path temp_root,
                                const std::filesystem::path& log_dir, bool restart) {
    std::error_code ec;
    if (install_dir.empty()) {
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fallo("no se pudo averiguar la carpeta de instalación" + error_code(ec.value()));
        install_dir = exe.parent_path();
    }
    auto args = mode_arguments(mode, install_dir, restart);
    if (!args) return fallo(args.error());
    if (temp_root.empty()) {
        temp_root = std::filesystem::temp_directory_path(ec);
        if (ec) return fallo("no se encontró la carpeta temporal" + error_code(ec.value()));
    }

    // mkdtemp makes the folder 0700: nobody else can swap the file before it runs.
    std::string pattern = (temp_root / "vantorel-actualizacion-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fallo("no se pudo crear la carpeta temporal del instalador" + error_code(errno));
    Cleanup cleanup{pattern};
    auto program = (cleanup.folder / "instalador.run").string();
    // The launcher's logs folder, where a user or support finds it; each run appends.
    std::string log = (cleanup.folder / "instalador.log").string();
    int log_flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    if (!log_dir.empty()) {
        std::filesystem::create_directories(log_dir, ec);
        if (ec) return fallo("no se pudo crear la carpeta de logs del instalador" + error_code(ec.value()));
        log = (log_dir / "instalador.log").string();
        log_flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
    }

    int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return fallo("no se pudo crear el archivo del instalador" + error_code(errno));
    bool written = ::fchmod(fd, 0700) == 0 && write_all(fd, bytes.data(), bytes.size());
    int write_errno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) return fallo("no se pudo escribir el instalador" + error_code(write_errno));

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args->begin(), args->end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), log_flags, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addchdir_np(&actions, cleanup.folder.c_str());
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own session: no controlling terminal, and it outlives the launcher.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = 0;
    // Another thread's fork may still hold the file open for writing for a moment.
    for (int i = 0; i < 50; ++i) {
        rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
        if (rc != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fallo("no se pudo iniciar el instalador" + error_code(rc));
    cleanup.keep = true;  // the installer runs from there
    return {};
}

}  // namespace vantorel::net
