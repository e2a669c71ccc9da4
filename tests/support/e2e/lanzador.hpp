#pragma once
// The real launcher in a temporary installation: its resources folder (a copy
// of the executable, `node` beside it and the reference services), a home of
// its own, its log, and what can be seen of it from the outside (ports, the
// local HTTP routes, its single-instance name).
#include "support/e2e/procesos.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vantorel::e2e {

namespace fs = std::filesystem;

inline constexpr const char* IDENTIFICADOR = "dev.quillora.tolvexar";
inline constexpr std::uint16_t PUERTO_NUCLEO = 3210;
inline constexpr std::uint16_t PUERTO_PERFILES = 3211;
inline constexpr auto LIMITE = 60s;

// Where a sanitizer report found in the launcher's output goes: standard
// error here; the tests make it a failure (escenario.hpp).
inline std::function<void(const std::string&)> ante_informe_sanitizer = [](const std::string& informe) {
    std::fprintf(stderr, "%s\n", informe.c_str());
};

// ---------------------------------------------------------------------------
// Loopback.

// True when something accepts a TCP connection on 127.0.0.1:`puerto` within 1 s.
inline bool puerto_acepta(std::uint16_t puerto) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool acepta = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        acepta = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) == 1) {
            int err = 0;
            socklen_t n = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n);
            acepta = err == 0;
        }
    }
    close(fd);
    return acepta;
}

struct Respuesta {
    int estado = 0;
    std::string cuerpo;
};

// One HTTP/1.0 exchange with 127.0.0.1:`puerto`, read until the server closes.
inline std::optional<Respuesta> pedir_http(const std::string& metodo, const std::string& ruta,
                                           std::uint16_t puerto = PUERTO_NUCLEO) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(puerto);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return std::nullopt;
    }
    const std::string pedido = metodo + " " + ruta + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(puerto) +
                               "\r\nContent-Length: 0\r\n\r\n";
    if (send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size())) {
        close(fd);
        return std::nullopt;
    }
    std::string todo;
    char buf[4096];
    for (ssize_t k; (k = recv(fd, buf, sizeof buf, 0)) > 0;) todo.append(buf, static_cast<std::size_t>(k));
    close(fd);
    std::smatch m;
    if (!std::regex_search(todo, m, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) return std::nullopt;
    auto fin = todo.find("\r\n\r\n");
    return Respuesta{std::stoi(m[1]), fin == std::string::npos ? std::string() : todo.substr(fin + 4)};
}

// Whether some process of this user holds the launcher's single-instance name
// (an abstract Unix socket "@<identifier>-<uid>").
inline bool instancia_tomada() {
    const std::string nombre = "@" + std::string(IDENTIFICADOR) + "-" + std::to_string(getuid());
    for (const auto& linea : separar(leer_archivo("/proc/net/unix"), '\n')) {
        auto campos = separar(linea, ' ');
        if (campos.size() >= 8 && campos.back() == nombre) return true;
    }
    return false;
}

// Nothing of another run in the way: the ports are shared by the whole
// machine and the single-instance name by the whole user.
inline bool libre_para_arrancar() {
    return !puerto_acepta(PUERTO_NUCLEO) && !puerto_acepta(PUERTO_PERFILES) && !instancia_tomada();
}

// ---------------------------------------------------------------------------
// The log.

struct LineaLog {
    std::string fecha, hora, target, nivel, mensaje;
};

inline std::optional<LineaLog> interpretar_linea(const std::string& linea) {
    static const std::regex forma(R"(^\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[([^\]]+)\]\[([A-Z]+)\] (.*)$)");
    std::smatch m;
    if (!std::regex_match(linea, m, forma)) return std::nullopt;
    return LineaLog{m[1], m[2], m[3], m[4], m[5]};
}

inline std::vector<std::string> lineas_de(const fs::path& archivo) { return separar(leer_archivo(archivo), '\n'); }

// Index of the first line whose message `pred` accepts.
template <class P>
std::optional<std::size_t> primera(const std::vector<std::string>& lineas, P pred) {
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        auto l = interpretar_linea(lineas[i]);
        if (l && pred(*l)) return i;
    }
    return std::nullopt;
}

template <class P>
std::size_t cuantas(const std::vector<std::string>& lineas, P pred) {
    std::size_t n = 0;
    for (const auto& t : lineas) {
        auto l = interpretar_linea(t);
        if (l && pred(*l)) ++n;
    }
    return n;
}

inline auto mensaje_igual(std::string texto) {
    return [texto = std::move(texto)](const LineaLog& l) { return l.mensaje == texto; };
}

inline auto mensaje_empieza(std::string texto) {
    return [texto = std::move(texto)](const LineaLog& l) { return l.mensaje.starts_with(texto); };
}

// Every "Proceso {clave} iniciado (pid {pid})." line, in order.
inline std::vector<std::pair<std::string, pid_t>> servicios_iniciados(const std::vector<std::string>& lineas) {
    static const std::regex forma(R"(^Proceso (\S+) iniciado \(pid (\d+)\)\.$)");
    std::vector<std::pair<std::string, pid_t>> v;
    for (const auto& t : lineas) {
        auto l = interpretar_linea(t);
        std::smatch m;
        if (l && std::regex_match(l->mensaje, m, forma)) v.emplace_back(m[1], std::stoi(m[2]));
    }
    return v;
}

// ---------------------------------------------------------------------------
// The installation.

// A fresh temporary folder holding a resources folder copied from the build
// and a home for the launcher. The launcher takes its resources folder from
// /proc/self/exe, so the executable is copied, not linked.
class Instalacion {
public:
    // `ejecutable_origen`: another build of the launcher to install instead of
    // the one in VANTOREL_BIN_DIR (the services still come from there).
    explicit Instalacion(fs::path ejecutable_origen = {}) {
        const char* bin = std::getenv("VANTOREL_BIN_DIR");
        if (!bin || !*bin) {
            error_ = "VANTOREL_BIN_DIR no está definida";
            return;
        }
        std::string plantilla = (fs::temp_directory_path() / "vantorel-e2e-XXXXXX").string();
        if (!mkdtemp(plantilla.data())) {
            error_ = "no se pudo crear la carpeta temporal";
            return;
        }
        raiz = plantilla;
        recursos = raiz / "recursos";
        casa = raiz / "casa";
        datos_xdg = casa / ".local" / "share";
        estado_xdg = casa / ".local" / "state";
        try {
            const fs::path origen(bin);
            fs::create_directories(recursos);
            fs::create_directories(casa);
            fs::copy_file(ejecutable_origen.empty() ? origen / "Vantorel" : ejecutable_origen, ejecutable());
            fs::create_symlink(fs::canonical(origen / "node"), recursos / "node");
            for (const char* archivo : {"nucleo.js", "gestorPerfiles.js", "replicadorRemoto.js"})
                fs::copy_file(origen / archivo, recursos / archivo);
            for (const char* carpeta : {"comun", "web"})
                fs::copy(origen / carpeta, recursos / carpeta, fs::copy_options::recursive);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }

    Instalacion(const Instalacion&) = delete;
    Instalacion& operator=(const Instalacion&) = delete;

    // Last resort: whatever still runs from this resources folder goes. A
    // sanitizer report in the launcher's output is handed on before the
    // folder is.
    ~Instalacion() {
        if (raiz.empty()) return;
        for (pid_t p : procesos_que_mencionan(recursos.string())) kill(p, SIGKILL);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(raiz, ec)) {
            if (!e.is_regular_file()) continue;
            auto texto = leer_archivo(e.path());
            for (const char* marca : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                      "WARNING: ThreadSanitizer"})
                if (auto i = texto.find(marca); i != std::string::npos) {
                    auto linea = texto.rfind('\n', i);
                    ante_informe_sanitizer("informe de sanitizer en " + e.path().filename().string() + ":\n" +
                                           texto.substr(linea == std::string::npos ? 0 : linea + 1, 12000));
                    break;
                }
        }
        fs::remove_all(raiz, ec);
    }

    const std::string& error() const { return error_; }

    fs::path ejecutable() const { return recursos / "Vantorel"; }
    fs::path carpeta_datos() const { return datos_xdg / IDENTIFICADOR; }
    fs::path log() const { return estado_xdg / IDENTIFICADOR / "logs" / "Vantorel.log"; }
    std::vector<std::string> lineas_log() const { return lineas_de(log()); }

    // A fresh environment: the folders above, the display and its
    // authority, and no session bus.
    std::vector<std::string> entorno() const {
        std::vector<std::string> e{"HOME=" + casa.string(), "XDG_DATA_HOME=" + datos_xdg.string(),
                                   "XDG_STATE_HOME=" + estado_xdg.string()};
        // Sanitizer builds: the launcher keeps the suite's settings.
        for (const char* n : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* v = std::getenv(n)) e.push_back(std::string(n) + "=" + v);
        return e;
    }

    // Starts the launcher; its standard output and error go to `nombre` in
    // the temporary folder.
    Hijo iniciar(const std::string& nombre = "salida.txt") const {
        return Hijo::lanzar({ejecutable().string()}, entorno(), raiz / nombre);
    }

    // Services of this installation still running.
    std::vector<pid_t> servicios_vivos() const { return procesos_que_mencionan(recursos.string()); }

    // Waits for a log line whose message `pred` accepts.
    template <class P>
    bool esperar_linea(P pred, std::chrono::milliseconds limite = LIMITE) const {
        return esperar_que([&] { return primera(lineas_log(), pred).has_value(); }, limite);
    }

    fs::path raiz, recursos, casa, datos_xdg, estado_xdg;

private:
    std::string error_;
};

}  // namespace vantorel::e2e
