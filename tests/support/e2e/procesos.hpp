#pragma once
// Processes for the end-to-end runs: started with posix_spawn and an
// environment of their own, waited for with an upper bound, and killed when
// the test that owns them ends, whatever way it ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vantorel::e2e {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

// Looks at `pred` every `paso` until it holds or `limite` has passed; the last
// look decides.
template <class P>
bool esperar_que(P pred, std::chrono::milliseconds limite, std::chrono::milliseconds paso = 20ms) {
    const auto fin = Reloj::now() + limite;
    while (Reloj::now() < fin) {
        if (pred()) return true;
        std::this_thread::sleep_for(paso);
    }
    return pred();
}

// What could be read; a /proc file whose process ends mid-read fails with
// ESRCH, which a stream turns into an exception, so this reads with stdio.
inline std::string leer_archivo(const std::filesystem::path& archivo) {
    std::string texto;
    std::FILE* f = std::fopen(archivo.c_str(), "rb");
    if (!f) return texto;
    char trozo[4096];
    std::size_t n;
    while ((n = std::fread(trozo, 1, sizeof trozo, f)) > 0) texto.append(trozo, n);
    std::fclose(f);
    return texto;
}

inline std::vector<std::string> separar(const std::string& texto, char separador) {
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    for (std::size_t i = 0; i <= texto.size(); ++i) {
        if (i == texto.size() || texto[i] == separador) {
            if (i > inicio) partes.push_back(texto.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    return partes;
}

inline std::vector<std::string> entorno_propio() {
    std::vector<std::string> v;
    for (char** e = environ; e && *e; ++e) v.emplace_back(*e);
    return v;
}

// Alive and not a zombie: a process that ended but was not reaped yet (its
// parent died too and nobody reaps here) counts as gone.
inline bool vivo(pid_t pid) {
    std::string stat = leer_archivo("/proc/" + std::to_string(pid) + "/stat");
    auto cierre = stat.rfind(')');
    if (cierre == std::string::npos || cierre + 2 >= stat.size()) return false;
    char estado = stat[cierre + 2];
    return estado != 'Z' && estado != 'X';
}

// Fields after the command name of /proc/<pid>/stat, from field 3 (state) on.
inline std::vector<std::string> campos_stat(pid_t pid) {
    std::string stat = leer_archivo("/proc/" + std::to_string(pid) + "/stat");
    auto cierre = stat.rfind(')');
    if (cierre == std::string::npos) return {};
    return separar(stat.substr(cierre + 2), ' ');
}

inline std::vector<pid_t> todos_los_procesos() {
    std::vector<pid_t> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string n = e.path().filename().string();
        if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) v.push_back(std::stoi(n));
    }
    return v;
}

// Live children of `padre`, whatever they run.
inline std::vector<pid_t> hijos_de(pid_t padre) {
    std::vector<pid_t> v;
    for (pid_t p : todos_los_procesos()) {
        auto c = campos_stat(p);
        if (c.size() > 1 && std::stoi(c[1]) == padre && vivo(p)) v.push_back(p);
    }
    return v;
}

// Live processes whose command line mentions `texto`.
inline std::vector<pid_t> procesos_que_mencionan(const std::string& texto) {
    std::vector<pid_t> v;
    for (pid_t p : todos_los_procesos()) {
        if (p == getpid()) continue;
        std::string cmd = leer_archivo("/proc/" + std::to_string(p) + "/cmdline");
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(texto) != std::string::npos && vivo(p)) v.push_back(p);
    }
    return v;
}

inline std::vector<pid_t> vivos(const std::vector<pid_t>& pids) {
    std::vector<pid_t> v;
    for (pid_t p : pids)
        if (vivo(p)) v.push_back(p);
    return v;
}

// A child process of the test. Whatever is still running when the object goes
// is killed and reaped, so a failed assertion leaves nothing behind.
class Hijo {
public:
    Hijo() = default;
    Hijo(const Hijo&) = delete;
    Hijo& operator=(const Hijo&) = delete;
    Hijo(Hijo&& o) noexcept { *this = std::move(o); }
    Hijo& operator=(Hijo&& o) noexcept {
        if (this != &o) {
            matar();
            pid_ = std::exchange(o.pid_, -1);
            estado_ = std::exchange(o.estado_, std::nullopt);
            error_ = std::move(o.error_);
        }
        return *this;
    }
    ~Hijo() { matar(); }

    // stdin from /dev/null; stdout and stderr appended to `salida`, or
    // inherited when it is empty.
    static Hijo lanzar(const std::vector<std::string>& argv, const std::vector<std::string>& entorno,
                       const std::filesystem::path& salida = {}) {
        Hijo h;
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (auto& s : entorno) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);

        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
        if (!salida.empty()) {
            posix_spawn_file_actions_addopen(&acciones, 1, salida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            posix_spawn_file_actions_adddup2(&acciones, 1, 2);
        }
        // Default dispositions and an empty mask, whatever the test runner set.
        posix_spawnattr_t atributos;
        posix_spawnattr_init(&atributos);
        sigset_t todas, ninguna;
        sigfillset(&todas);
        sigemptyset(&ninguna);
        posix_spawnattr_setsigdefault(&atributos, &todas);
        posix_spawnattr_setsigmask(&atributos, &ninguna);
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        pid_t pid = -1;
        int r = posix_spawn(&pid, a[0], &acciones, &atributos, a.data(), e.data());
        posix_spawn_file_actions_destroy(&acciones);
        posix_spawnattr_destroy(&atributos);
        if (r != 0) {
            h.error_ = std::string("no se pudo lanzar ") + argv[0] + ": " + std::strerror(r);
            return h;
        }
        h.pid_ = pid;
        return h;
    }

    bool lanzado() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Reaps it if it ended; true once it has.
    bool termino() {
        if (estado_) return true;
        if (pid_ <= 0) return false;
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) estado_ = st;
        return estado_.has_value();
    }

    // The wait status, once it ended within `limite`.
    std::optional<int> esperar(std::chrono::milliseconds limite) {
        esperar_que([&] { return termino(); }, limite, 5ms);
        return estado_;
    }

    std::optional<int> estado() const { return estado_; }

    void senal(int s) {
        if (pid_ > 0 && !estado_) kill(pid_, s);
    }

    void matar() {
        if (pid_ <= 0 || estado_) return;
        kill(pid_, SIGKILL);
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        estado_ = st;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> estado_;
    std::string error_;
};

inline std::string describir_estado(std::optional<int> st) {
    if (!st) return "sigue corriendo";
    if (WIFEXITED(*st)) return "salió con " + std::to_string(WEXITSTATUS(*st));
    if (WIFSIGNALED(*st)) return std::string("murió por ") + strsignal(WTERMSIG(*st));
    return "estado " + std::to_string(*st);
}

inline bool salio_con(std::optional<int> st, int codigo) {
    return st && WIFEXITED(*st) && WEXITSTATUS(*st) == codigo;
}

// Stops a process and lets it go on again when the scope ends, also when an
// assertion leaves early.
class Pausa {
public:
    explicit Pausa(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    Pausa(const Pausa&) = delete;
    Pausa& operator=(const Pausa&) = delete;
    ~Pausa() { seguir(); }
    void seguir() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = -1;
    }
    // Stopped for real (state T), not just asked to.
    static bool detenido(pid_t pid) {
        auto c = campos_stat(pid);
        return !c.empty() && (c[0] == "T" || c[0] == "t");
    }

private:
    pid_t pid_;
};

}  // namespace vantorel::e2e
