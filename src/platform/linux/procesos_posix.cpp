// Child processes on POSIX: fork/exec with pipes, a session and process group
// of their own, no terminal, and a parent-death signal so that a launcher that
// dies takes its services with it.
#include "platform/linux/plataforma_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

namespace vantorel::linux_backend {
namespace {

std::string error_sistema(int e) { return std::strerror(e); }

void cerrar(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Children are forked from this one long-lived thread: the parent-death
// signal fires when the forking thread ends, not the process.
class HiloLanzador {
public:
    static HiloLanzador& instancia() {
        static HiloLanzador* h = new HiloLanzador();  // never destroyed: lives as long as the process
        return *h;
    }
    template <class F>
    auto ejecutar(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> tarea(std::move(f));
        auto futuro = tarea.get_future();
        {
            std::lock_guard lock(m_);
            cola_.push_back(std::packaged_task<void()>(std::move(tarea)));
        }
        cv_.notify_one();
        return futuro.get();
    }

private:
    HiloLanzador() {
        std::thread([this] {
            for (;;) {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return !cola_.empty(); });
                auto tarea = std::move(cola_.front());
                cola_.pop_front();
                lock.unlock();
                tarea();
            }
        }).detach();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::packaged_task<void()>> cola_;
};

class HandlePosix : public ChildHandle {
public:
    HandlePosix(pid_t pid, int stdin_fd) : pid_(pid), stdin_(stdin_fd) {}
    ~HandlePosix() override {
        std::lock_guard lock(m_);
        cerrar(stdin_);
    }
    Resultado<void> write_stdin(std::string_view bytes) override {
        std::lock_guard lock(m_);
        if (stdin_ < 0) return fallo("la entrada estándar está cerrada");
        while (!bytes.empty()) {
            ssize_t n = ::write(stdin_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fallo(error_sistema(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }
    Resultado<void> terminate() override {
        // The whole group: a service's own children go with it.
        if (::kill(-pid_, SIGKILL) == 0 || errno == ESRCH) return {};
        return fallo(error_sistema(errno));
    }
    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

private:
    pid_t pid_;
    std::mutex m_;
    int stdin_;
};

// True when a process of group `grupo` is still running: members that ended
// but were not reaped yet (zombies) still accept signals, yet there is nothing
// left to stop in them.
bool grupo_con_vivos(pid_t grupo) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const auto nombre = e.path().filename().string();
        if (nombre.empty() || nombre.find_first_not_of("0123456789") != std::string::npos) continue;
        std::FILE* f = std::fopen((e.path() / "stat").c_str(), "r");
        if (!f) continue;
        char linea[1024];
        bool leida = std::fgets(linea, sizeof linea, f) != nullptr;
        std::fclose(f);
        if (!leida) continue;
        // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
        const char* cierre = std::strrchr(linea, ')');
        if (!cierre) continue;
        char estado = 0;
        int padre = 0, pgrp = 0;
        if (std::sscanf(cierre + 1, " %c %d %d", &estado, &padre, &pgrp) != 3) continue;
        if (pgrp == grupo && estado != 'Z' && estado != 'X') return true;
    }
    return false;
}

// Nothing a service started outlives it: once its leader has ended (and
// before it is reaped, so the group's number cannot have been reused), what
// is left of its group is killed, and the report waits until those members
// are gone, so a restart never meets them holding a port or a pipe.
// Descendants that left the group on purpose (a new session) are not followed.
constexpr auto ESPERA_GRUPO = std::chrono::seconds(5);
constexpr auto PASO_GRUPO = std::chrono::milliseconds(10);

void vaciar_grupo(pid_t grupo) {
    if (::kill(-grupo, SIGKILL) != 0) return;  // ESRCH: nobody else was in it
    const auto limite = std::chrono::steady_clock::now() + ESPERA_GRUPO;
    while (grupo_con_vivos(grupo) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(PASO_GRUPO);
}

// Reads both output pipes in order of arrival, cuts lines, and reports the
// termination once the process has ended, even when descendants keep the
// pipes open.
void leer_hijo(pid_t pid, int fd_out, int fd_err, ChildEvents eventos) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::map<int, std::string> pendiente{{fd_out, {}}, {fd_err, {}}};
    int fds[2] = {fd_out, fd_err};

    auto entregar_lineas = [&](int fd, bool todo) {
        auto& buf = pendiente[fd];
        std::size_t inicio = 0, nl;
        while ((nl = buf.find('\n', inicio)) != std::string::npos) {
            eventos->push(ChildEvent{ChildEvent::Kind::Line, buf.substr(inicio, nl + 1 - inicio), std::nullopt});
            inicio = nl + 1;
        }
        buf.erase(0, inicio);
        if (todo && !buf.empty()) {
            eventos->push(ChildEvent{ChildEvent::Kind::Line, std::move(buf), std::nullopt});
            buf.clear();
        }
    };
    // Reads what is there; false once the pipe is closed.
    auto leer = [&](int& fd) {
        char bloque[8192];
        for (;;) {
            ssize_t n = ::read(fd, bloque, sizeof bloque);
            if (n > 0) {
                pendiente[fd].append(bloque, static_cast<std::size_t>(n));
                entregar_lineas(fd, false);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n < 0) eventos->push(ChildEvent{ChildEvent::Kind::Error, error_sistema(errno), std::nullopt});
            entregar_lineas(fd, true);
            cerrar(fd);
            return false;
        }
    };

    bool termino = false;
    while (!termino) {
        pollfd p[3];
        int n = 0;
        for (int fd : fds)
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        if (pidfd >= 0) p[n++] = {pidfd, POLLIN, 0};
        int r = ::poll(p, n, pidfd >= 0 ? -1 : 100);
        if (r < 0 && errno != EINTR) break;
        for (int& fd : fds)
            if (fd >= 0) leer(fd);
        if (pidfd >= 0) {
            for (int i = 0; i < n; ++i)
                if (p[i].fd == pidfd && (p[i].revents & POLLIN)) termino = true;
        } else {
            // Looked at without reaping: reaped below, after its group.
            siginfo_t info{};
            termino = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                      info.si_pid == pid;
        }
    }
    // The leader ended (or the watch failed: wait for it); it stays a zombie
    // until reaped below.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    vaciar_grupo(pid);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    for (int& fd : fds)
        if (fd >= 0) leer(fd);
    for (int& fd : fds) {
        if (fd >= 0) entregar_lineas(fd, true);
        cerrar(fd);
    }
    if (pidfd >= 0) ::close(pidfd);
    std::optional<std::int32_t> codigo;
    if (WIFEXITED(st)) codigo = WEXITSTATUS(st);
    eventos->push(ChildEvent{ChildEvent::Kind::Terminated, {}, codigo});
    eventos->close();
}

Resultado<Spawned> lanzar(const SpawnRequest& pedido) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argumentos{pedido.program};
    argumentos.insert(argumentos.end(), pedido.args.begin(), pedido.args.end());
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        auto igual = v.find('=');
        auto nombre = v.substr(0, igual);
        bool reemplazada = false;
        for (auto& [k, _] : pedido.env)
            if (k == nombre) reemplazada = true;
        if (!reemplazada) entorno.emplace_back(v);
    }
    for (auto& [k, v] : pedido.env) entorno.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2], aviso[2];
    if (::pipe2(in, O_CLOEXEC) < 0) return fallo(error_sistema(errno));
    if (::pipe2(out, O_CLOEXEC) < 0) {
        int e = errno;
        ::close(in[0]), ::close(in[1]);
        return fallo(error_sistema(e));
    }
    if (::pipe2(err, O_CLOEXEC) < 0) {
        int e = errno;
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return fallo(error_sistema(e));
    }
    if (::pipe2(aviso, O_CLOEXEC) < 0) {
        int e = errno;
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        return fallo(error_sistema(e));
    }
    pid_t padre = ::getpid();
    const char* cwd = pedido.cwd.empty() ? nullptr : pedido.cwd.c_str();

    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], aviso[0], aviso[1]}) ::close(fd);
        return fallo(error_sistema(e));
    }
    if (pid == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != padre) ::_exit(127);
        sigset_t vacio;
        sigemptyset(&vacio);
        ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        int e = 0;
        if (cwd && ::chdir(cwd) < 0) e = errno;
        if (e == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        ssize_t ignorado = ::write(aviso[1], &e, sizeof e);
        (void)ignorado;
        ::_exit(127);
    }
    ::close(in[0]), ::close(out[1]), ::close(err[1]), ::close(aviso[1]);
    int e = 0;
    ssize_t n;
    while ((n = ::read(aviso[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(aviso[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        int st;
        ::waitpid(pid, &st, 0);
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return fallo(error_sistema(e));
    }
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);

    auto eventos = std::make_shared<ColaAsync<ChildEvent>>();
    std::thread(leer_hijo, pid, out[0], err[0], eventos).detach();
    Spawned s;
    s.handle = std::make_unique<HandlePosix>(pid, in[1]);
    s.events = std::move(eventos);
    s.pid = static_cast<std::uint32_t>(pid);
    return s;
}

class ProcesosPosix : public ChildProcesses {
public:
    Resultado<std::string> sidecar_path(std::string_view name) override {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return fallo(ec.message());
        return (exe.parent_path() / std::string(name)).string();
    }
    Resultado<Spawned> spawn(const SpawnRequest& pedido) override {
        return HiloLanzador::instancia().ejecutar([&] { return lanzar(pedido); });
    }
};

class ForzarPosix : public ForceKill {
public:
    Resultado<int> kill_tree(std::uint32_t pid) override {
        auto p = static_cast<pid_t>(pid);
        if (p <= 0) return fallo("pid inválido");
        // Our children lead their own group: the group is the service's tree.
        if (!grupo_con_vivos(p)) return 1;
        if (::kill(-p, SIGKILL) == 0) return 0;
        if (errno == ESRCH) return 1;
        return fallo(error_sistema(errno));
    }
};

}  // namespace

std::shared_ptr<ChildProcesses> crear_procesos() {
    // A write to a child that already ended must be an error, not the end of the launcher.
    ::signal(SIGPIPE, SIG_IGN);
    return std::make_shared<ProcesosPosix>();
}

std::shared_ptr<ForceKill> crear_forzar() { return std::make_shared<ForzarPosix>(); }

}  // namespace vantorel::linux_backend
