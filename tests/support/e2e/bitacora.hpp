#pragma once
// The launcher's log read as it grows, and the life of each service as the
// log tells it: started, ended on its own, restarted, refused, ended by the
// quit. Long runs make the log rotate: the open descriptor keeps the old
// file, which is read to its end before going on with the new one.
#include "support/e2e/lanzador.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vantorel::e2e {

struct LineaVista {
    LineaLog l;
    long segundo = 0;         // the log's stamp, in whole seconds
    Reloj::time_point vista;  // when this test read it
};

class Bitacora {
public:
    explicit Bitacora(fs::path archivo) : archivo_(std::move(archivo)) {}
    ~Bitacora() {
        if (fd_ >= 0) ::close(fd_);
    }
    Bitacora(const Bitacora&) = delete;
    Bitacora& operator=(const Bitacora&) = delete;

    // Reads what was written since the last call; the number of new lines.
    std::size_t leer() {
        const std::size_t antes = lineas_.size();
        for (;;) {
            if (fd_ < 0) fd_ = ::open(archivo_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) break;
            leer_hasta_el_final();
            struct stat abierto {
            }, actual{};
            if (::fstat(fd_, &abierto) != 0 || ::stat(archivo_.c_str(), &actual) != 0 ||
                abierto.st_ino == actual.st_ino)
                break;
            // Rotated: what reached the old file before the rename is there now.
            leer_hasta_el_final();
            ::close(fd_);
            fd_ = -1;
        }
        return lineas_.size() - antes;
    }

    const std::vector<LineaVista>& lineas() const { return lineas_; }

    template <class P>
    std::size_t cuantas(P pred) const {
        std::size_t n = 0;
        for (const auto& v : lineas_) n += pred(v.l) ? 1 : 0;
        return n;
    }

    // The last `n` lines as written, for failure messages.
    std::string cola(std::size_t n) const {
        std::string t;
        for (std::size_t i = lineas_.size() > n ? lineas_.size() - n : 0; i < lineas_.size(); ++i) {
            const auto& l = lineas_[i].l;
            t += "[" + l.hora + "][" + l.nivel + "] " + l.mensaje + "\n";
        }
        return t;
    }

private:
    void leer_hasta_el_final() {
        char bloque[65536];
        for (ssize_t n; (n = ::read(fd_, bloque, sizeof bloque)) > 0;) {
            resto_.append(bloque, static_cast<std::size_t>(n));
            std::size_t inicio = 0, fin;
            while ((fin = resto_.find('\n', inicio)) != std::string::npos) {
                agregar(resto_.substr(inicio, fin - inicio));
                inicio = fin + 1;
            }
            resto_.erase(0, inicio);
        }
    }

    void agregar(const std::string& texto) {
        auto l = interpretar_linea(texto);
        if (!l) return;
        std::tm t{};
        if (std::sscanf(l->fecha.c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3 ||
            std::sscanf(l->hora.c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec) != 3)
            return;
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        lineas_.push_back({std::move(*l), static_cast<long>(::timegm(&t)), Reloj::now()});
    }

    fs::path archivo_;
    int fd_ = -1;
    std::string resto_;
    std::vector<LineaVista> lineas_;
};

// ---------------------------------------------------------------------------
// Each service's life, line by line.

enum class Fase { Nueva, Corriendo, Caida, Reiniciando, Rechazada, Fallida, Cerrada };

inline const char* nombre_fase(Fase f) {
    switch (f) {
        case Fase::Nueva:
            return "sin iniciar";
        case Fase::Corriendo:
            return "corriendo";
        case Fase::Caida:
            return "caída, sin decisión";
        case Fase::Reiniciando:
            return "reiniciándose";
        case Fase::Rechazada:
            return "rechazada";
        case Fase::Fallida:
            return "falló al iniciar";
        case Fase::Cerrada:
            return "cerrada al salir";
    }
    return "?";
}

struct Decision {
    bool concedida = false;
    long segundo = 0;
    Reloj::time_point vista;
};

struct VidaDeServicio {
    Fase fase = Fase::Nueva;
    pid_t pid = 0;                         // the one running, or the last one
    std::vector<pid_t> pids;               // every start, in order
    std::vector<Decision> decisiones;      // after each unexpected exit, in order
    std::map<pid_t, std::string> salidas;  // pid → exit code text of its unexpected exit

    std::size_t concedidas() const {
        std::size_t n = 0;
        for (const auto& d : decisiones) n += d.concedida ? 1 : 0;
        return n;
    }
    std::size_t rechazadas() const { return decisiones.size() - concedidas(); }
    // Restarts granted that this test read in the log at `desde` or later.
    std::size_t concedidas_vistas_desde(Reloj::time_point desde) const {
        std::size_t n = 0;
        for (const auto& d : decisiones) n += d.concedida && d.vista >= desde ? 1 : 0;
        return n;
    }
};

// Follows the subsystem's lines; a line that does not fit the service's
// current phase is an anomaly, kept with the line itself.
class Vidas {
public:
    explicit Vidas(const std::vector<std::string>& claves) {
        for (const auto& c : claves) vidas_[c];
    }

    void seguir(const Bitacora& b) {
        for (; leidas_ < b.lineas().size(); ++leidas_) procesar(b.lineas()[leidas_]);
    }

    const std::map<std::string, VidaDeServicio>& vidas() const { return vidas_; }
    const VidaDeServicio& de(const std::string& clave) const { return vidas_.at(clave); }
    const std::vector<std::string>& anomalias() const { return anomalias_; }

    // Every service either running or refused: nothing pending.
    bool quietas() const {
        for (const auto& [_, v] : vidas_)
            if (v.fase != Fase::Corriendo && v.fase != Fase::Rechazada) return false;
        return true;
    }

    std::string describir() const {
        std::string t;
        for (const auto& [c, v] : vidas_)
            t += c + ": " + nombre_fase(v.fase) + (v.pid ? " (pid " + std::to_string(v.pid) + ")" : "") + "\n";
        return t;
    }

private:
    void procesar(const LineaVista& v) {
        static const std::regex iniciado(R"(^Proceso (\S+) iniciado \(pid (\d+)\)\.$)");
        static const std::regex solo(R"(^El proceso (\S+) \(pid (\d+)\) terminó solo \(código (.*)\)\.$)");
        static const std::regex reinicio(R"(^Se vuelve a iniciar el proceso (\S+)\.$)");
        static const std::regex rechazo(
            R"(^El proceso (\S+) se cayó 5 veces en 120 s: no se reinicia más\. Cerrá y volvé a abrir Vantorel\.$)");
        static const std::regex cierre(R"(^Proceso (\S+) \(pid (\d+)\) terminó: Vantorel se está cerrando\.$)");
        static const std::regex fallo(R"(^No se pudo iniciar (\S+): .*$)");

        const std::string& m = v.l.mensaje;
        if (m.empty() || m[0] == '[') return;  // a service's own output
        std::smatch g;
        auto vida = [&](const std::string& clave) -> VidaDeServicio* {
            auto it = vidas_.find(clave);
            if (it == vidas_.end()) {
                anomalias_.push_back("clave desconocida: " + m);
                return nullptr;
            }
            return &it->second;
        };
        auto fuera_de_lugar = [&](const VidaDeServicio& s) {
            anomalias_.push_back("[" + v.l.hora + "] " + m + "  (estaba " + nombre_fase(s.fase) +
                                 (s.pid ? ", pid " + std::to_string(s.pid) : "") + ")");
        };
        if (std::regex_match(m, g, iniciado)) {
            if (auto* s = vida(g[1])) {
                if (s->fase != Fase::Nueva && s->fase != Fase::Reiniciando) fuera_de_lugar(*s);
                s->fase = Fase::Corriendo;
                s->pid = std::stoi(g[2]);
                s->pids.push_back(s->pid);
            }
        } else if (std::regex_match(m, g, solo)) {
            if (auto* s = vida(g[1])) {
                if (s->fase != Fase::Corriendo || s->pid != std::stoi(g[2])) fuera_de_lugar(*s);
                s->fase = Fase::Caida;
                s->salidas[std::stoi(g[2])] = g[3];
            }
        } else if (std::regex_match(m, g, reinicio)) {
            if (auto* s = vida(g[1])) {
                if (s->fase != Fase::Caida) fuera_de_lugar(*s);
                s->fase = Fase::Reiniciando;
                s->decisiones.push_back({true, v.segundo, v.vista});
            }
        } else if (std::regex_match(m, g, rechazo)) {
            if (auto* s = vida(g[1])) {
                if (s->fase != Fase::Caida) fuera_de_lugar(*s);
                s->fase = Fase::Rechazada;
                s->decisiones.push_back({false, v.segundo, v.vista});
            }
        } else if (std::regex_match(m, g, cierre)) {
            if (auto* s = vida(g[1])) {
                if (s->fase != Fase::Corriendo || s->pid != std::stoi(g[2])) fuera_de_lugar(*s);
                s->fase = Fase::Cerrada;
            }
        } else if (std::regex_match(m, g, fallo)) {
            if (auto* s = vida(g[1])) {
                fuera_de_lugar(*s);
                s->fase = Fase::Fallida;
            }
        }
    }

    std::map<std::string, VidaDeServicio> vidas_;
    std::vector<std::string> anomalias_;
    std::size_t leidas_ = 0;
};

}  // namespace vantorel::e2e
