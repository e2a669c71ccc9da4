// One running copy per user: an abstract Unix-domain socket named after the
// identifier and the user id. No file to clean up; the name goes with the
// process. A later copy connects, sends its arguments and working folder as
// [4-byte big-endian length][JSON {"args": [...], "cwd": "..."}], waits for
// one byte of acknowledgement and ends.
#include "platform/linux/plataforma_linux.hpp"

#include "platform/linux/entrega_hilos.hpp"

#include "shell/registro.hpp"
#include "shell/traspaso.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

namespace vantorel::linux_backend {
namespace {

constexpr int INTENTOS = 5;
constexpr std::chrono::milliseconds PAUSA_REINTENTO{50};
constexpr std::chrono::milliseconds PAUSA_RECURSOS{100};
constexpr int ESPERA_LECTURA_S = 2;
constexpr int ESPERA_CONFIRMACION_S = 5;

std::string error_sistema(int e) { return std::strerror(e); }

Fallo fallo_sistema(std::string_view que, int e) {
    return fallo(fmt::format("no se pudo {} la instancia única: {}", que, error_sistema(e)));
}

void espera(int fd, int optname, int segundos) {
    timeval tv{segundos, 0};
    setsockopt(fd, SOL_SOCKET, optname, &tv, sizeof tv);
}

bool escribir_todo(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool leer_todo(int fd, char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

std::vector<std::string> argumentos_propios() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string todo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        if (todo[i] == '\0') {
            args.push_back(todo.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    if (inicio < todo.size()) args.push_back(todo.substr(inicio));
    return args;
}

std::string mensaje_propio() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return traspaso::mensaje(argumentos_propios(), ec ? std::string() : cwd.string());
}

struct Aviso {
    SingleInstance::OnSecondStart fn;
    std::vector<std::string> args;
    std::string cwd;
};

// Queued on the default main context: runs on the UI thread, whenever its
// loop gets going.
void avisar_en_ui(const SingleInstance::OnSecondStart& fn, std::vector<std::string> args, std::string cwd) {
    auto* aviso = new Aviso{fn, std::move(args), std::move(cwd)};
    marcar_envio(aviso);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            auto* a = static_cast<Aviso*>(d);
            marcar_recibo(a);
            if (a->fn) a->fn(std::move(a->args), std::move(a->cwd));
            return G_SOURCE_REMOVE;
        },
        aviso, [](gpointer d) {
            marcar_recibo(d);
            delete static_cast<Aviso*>(d);
        });
}

void atender(int cliente, const SingleInstance::OnSecondStart& fn) {
    espera(cliente, SO_RCVTIMEO, ESPERA_LECTURA_S);
    std::array<unsigned char, 4> cabecera;
    if (!leer_todo(cliente, reinterpret_cast<char*>(cabecera.data()), cabecera.size())) return;
    const auto n = traspaso::largo_del_cuerpo(cabecera);
    if (!n) return;
    std::string cuerpo(*n, '\0');
    if (!leer_todo(cliente, cuerpo.data(), *n)) return;
    auto inicio = traspaso::leer_cuerpo(cuerpo);
    if (!inicio) return;
    avisar_en_ui(fn, std::move(inicio->args), std::move(inicio->cwd));
    escribir_todo(cliente, &traspaso::CONFIRMACION, 1);
}

class InstanciaUnix final : public SingleInstance {
public:
    ~InstanciaUnix() override {
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);  // wakes the accept
            if (escucha_.joinable()) escucha_.join();
            close(fd_);
        }
    }

    Resultado<bool> acquire(const std::string& identifier, OnSecondStart on_second) override {
        if (fd_ >= 0) return fallo("la instancia única ya estaba tomada por este proceso");
        const std::string nombre = fmt::format("{}-{}", identifier, getuid());
        sockaddr_un dir{};
        dir.sun_family = AF_UNIX;
        if (nombre.size() + 1 > sizeof dir.sun_path)
            return fallo(fmt::format("el identificador de instancia es demasiado largo: {}", identifier));
        std::memcpy(dir.sun_path + 1, nombre.data(), nombre.size());  // sun_path[0] = 0: abstract
        const auto largo = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + nombre.size());
        const auto* direccion = reinterpret_cast<const sockaddr*>(&dir);

        std::string ultimo_error;
        for (int intento = 0; intento < INTENTOS; ++intento) {
            if (intento > 0) std::this_thread::sleep_for(PAUSA_REINTENTO * intento);
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return fallo_sistema("abrir el socket de", errno);
            if (bind(fd, direccion, largo) == 0) {
                if (listen(fd, 16) != 0) {
                    int e = errno;
                    close(fd);
                    return fallo_sistema("escuchar en el socket de", e);
                }
                fd_ = fd;
                escucha_ = std::thread([fd, fn = std::move(on_second)] {
                    for (;;) {
                        int cliente = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (cliente < 0) {
                            if (errno == EINTR || errno == ECONNABORTED) continue;
                            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                                std::this_thread::sleep_for(PAUSA_RECURSOS);
                                continue;
                            }
                            return;  // shut down
                        }
                        atender(cliente, fn);
                        close(cliente);
                    }
                });
                return true;
            }
            int e = errno;
            close(fd);
            if (e != EADDRINUSE) return fallo_sistema("tomar", e);

            // Another copy holds the name: hand over to it.
            fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return fallo_sistema("abrir el socket de", errno);
            if (connect(fd, direccion, largo) != 0) {
                ultimo_error = error_sistema(errno);
                close(fd);
                continue;  // it is ending, or not listening yet
            }
            espera(fd, SO_SNDTIMEO, ESPERA_CONFIRMACION_S);
            espera(fd, SO_RCVTIMEO, ESPERA_CONFIRMACION_S);
            const std::string m = mensaje_propio();
            char confirmacion = 0;
            bool confirmado = escribir_todo(fd, m.data(), m.size()) && leer_todo(fd, &confirmacion, 1) &&
                              confirmacion == traspaso::CONFIRMACION;
            close(fd);
            if (!confirmado) registro::logger_de("plataforma_linux")->warn(traspaso::SIN_CONFIRMACION);
            return false;
        }
        return fallo(traspaso::sin_tomar_ni_avisar(ultimo_error));
    }

private:
    int fd_ = -1;
    std::thread escucha_;
};

}  // namespace

std::shared_ptr<SingleInstance> crear_instancia() { return std::make_shared<InstanciaUnix>(); }

}  // namespace vantorel::linux_backend
