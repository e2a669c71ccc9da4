// The launcher's life cycle, measured on the real binary with the reference
// services under the current display (run it under `xvfb-run -a`):
//
//   ciclo_de_vida [corridas=10] [segundos_de_cpu=60]
//
// Per run: exec → the "Datos de usuario en" line (read from its standard
// output through a FIFO, as it is written); port 3211 first accepting → the
// main window mapped (MapNotify on the root window), and the same from the
// later of the two ports, since the launcher waits for 3210 first and polls
// every 250 ms; WM_DELETE_WINDOW to the main window → process exit (pidfd).
// Also its resident memory with its three windows open, against a bare GTK +
// WebKitGTK window on the same page (VmRSS of the process alone, and PSS
// summed over the process and its WebKit processes), and its CPU use while
// idle after start-up.
#include "support/e2e/lanzador.hpp"
#include "support/e2e/procesos.hpp"
#include "support/x11.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

using namespace vantorel::e2e;

namespace {

// Page loads and the first shortcut-list fetch are over well before this.
constexpr auto REPOSO = 5s;

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Lines written to a FIFO, each with the moment it arrived.
class LectorDeLineas {
public:
    explicit LectorDeLineas(const fs::path& fifo) {
        ::unlink(fifo.c_str());
        ::mkfifo(fifo.c_str(), 0600);
        // Open before the writer exists, so that its open does not block.
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        hilo_ = std::thread([this] { leer(); });
    }
    ~LectorDeLineas() {
        parar_ = true;
        hilo_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    std::optional<Reloj::time_point> esperar(const std::string& texto, std::chrono::milliseconds limite) {
        std::unique_lock l(m_);
        std::optional<Reloj::time_point> r;
        cv_.wait_for(l, limite, [&] {
            for (const auto& [t, linea] : lineas_)
                if (linea.find(texto) != std::string::npos) {
                    r = t;
                    return true;
                }
            return false;
        });
        return r;
    }

private:
    void leer() {
        std::string pendiente;
        char buf[8192];
        while (!parar_) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 20);
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                // No writer yet, or every writer gone.
                if (n == 0) std::this_thread::sleep_for(5ms);
                continue;
            }
            const auto ahora = Reloj::now();
            pendiente.append(buf, static_cast<std::size_t>(n));
            std::lock_guard l(m_);
            for (std::size_t nl; (nl = pendiente.find('\n')) != std::string::npos;) {
                lineas_.emplace_back(ahora, pendiente.substr(0, nl));
                pendiente.erase(0, nl + 1);
            }
            cv_.notify_all();
        }
    }

    int fd_ = -1;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<Reloj::time_point, std::string>> lineas_;
};

// When the first top-level window titled `titulo` (not a client leader, not a
// tray icon) is mapped; `x` must have selected SubstructureNotify on the root.
std::optional<Reloj::time_point> esperar_mapeo(Pantalla& x, const std::string& titulo, Hijo& proceso,
                                               std::chrono::milliseconds limite) {
    Display* d = x.display();
    const auto fin = Reloj::now() + limite;
    while (Reloj::now() < fin) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != MapNotify || ev.xmap.event != x.raiz()) continue;
            const auto t = Reloj::now();
            Window w = ev.xmap.window;
            if (x.titulo(w) == titulo && !x.es_lider(w) && !x.es_incrustable(w)) return t;
        }
        if (proceso.termino()) return std::nullopt;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    return std::nullopt;
}

std::optional<Reloj::time_point> esperar_fin(Hijo& proceso, std::chrono::milliseconds limite) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, proceso.pid(), 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(limite.count()));
        ::close(fd);
    }
    const auto t = Reloj::now();
    if (!proceso.esperar(fd >= 0 ? 1000ms : limite)) return std::nullopt;
    return t;
}

long vm_rss_kib(pid_t pid) {
    for (const auto& linea : separar(leer_archivo("/proc/" + std::to_string(pid) + "/status"), '\n'))
        if (linea.starts_with("VmRSS:")) return std::stol(linea.substr(6));
    return -1;
}

long pss_kib(pid_t pid) {
    for (const auto& linea : separar(leer_archivo("/proc/" + std::to_string(pid) + "/smaps_rollup"), '\n'))
        if (linea.starts_with("Pss:")) return std::stol(linea.substr(4));
    return 0;
}

// The process and its WebKit children (web and network processes): what the
// window costs, shared pages counted once across them. The launcher's
// services are children too, and are left out.
long pss_con_webkit_kib(pid_t pid) {
    long total = pss_kib(pid);
    for (pid_t h : hijos_de(pid)) {
        auto argv = separar(leer_archivo("/proc/" + std::to_string(h) + "/cmdline"), '\0');
        if (!argv.empty() && fs::path(argv[0]).filename().string().starts_with("WebKit")) total += pss_kib(h);
    }
    return total;
}

// utime + stime, in clock ticks.
long tiempo_de_cpu(pid_t pid) {
    auto c = campos_stat(pid);  // from field 3 on: utime is field 14, stime 15
    if (c.size() < 13) return -1;
    return std::stol(c[11]) + std::stol(c[12]);
}

struct Corrida {
    double arranque_ms = 0, ventana_ms = 0, ambos_ms = 0, salida_ms = 0;
    long rss_kib = 0;
    long pss_kib = 0;  // with its WebKit processes
    double cpu = -1;  // % of one core while idle, when measured
};

std::optional<Corrida> correr(const Instalacion& inst, Pantalla& x, int segundos_de_cpu, std::string& error) {
    if (!esperar_que(libre_para_arrancar, LIMITE)) {
        error = "otro Vantorel o algo en los puertos 3210/3211 sigue corriendo";
        return std::nullopt;
    }
    const fs::path fifo = inst.raiz / "salida.fifo";
    LectorDeLineas salida(fifo);
    XSelectInput(x.display(), x.raiz(), SubstructureNotifyMask);
    XSync(x.display(), True);  // drop what earlier runs left queued

    std::atomic<bool> sondear{true};
    std::optional<Reloj::time_point> puerto, nucleo;
    const auto inicio = Reloj::now();
    Hijo lanzador = Hijo::lanzar({inst.ejecutable().string()}, inst.entorno(), fifo);
    if (!lanzador.lanzado()) {
        error = lanzador.error();
        return std::nullopt;
    }
    // First accepted connection on each port, polled every millisecond.
    std::thread sondeo([&] {
        while (sondear && (!puerto || !nucleo) && Reloj::now() - inicio < LIMITE) {
            if (!puerto && puerto_acepta(PUERTO_PERFILES)) puerto = Reloj::now();
            if (!nucleo && puerto_acepta(PUERTO_NUCLEO)) nucleo = Reloj::now();
            std::this_thread::sleep_for(1ms);
        }
    });
    auto mapeo = esperar_mapeo(x, "Vantorel", lanzador, LIMITE);
    sondear = false;
    sondeo.join();
    XSelectInput(x.display(), x.raiz(), NoEventMask);
    auto datos = salida.esperar("Datos de usuario en: ", 1s);
    if (!mapeo || !puerto || !nucleo || !datos) {
        error = "el lanzador no arrancó del todo (" + describir_estado(lanzador.estado()) + ")";
        return std::nullopt;
    }
    Corrida c;
    c.arranque_ms = ms(*datos - inicio);
    c.ventana_ms = ms(*mapeo - *puerto);
    c.ambos_ms = ms(*mapeo - std::max(*puerto, *nucleo));

    auto principal = x.unica("Vantorel");
    if (!principal || !esperar_que([&] { return x.unica("Vantorel TTS") && x.unica("Vantorel Sonidos"); }, LIMITE)) {
        error = "faltan ventanas";
        return std::nullopt;
    }
    std::this_thread::sleep_for(REPOSO);
    c.rss_kib = vm_rss_kib(lanzador.pid());
    c.pss_kib = pss_con_webkit_kib(lanzador.pid());
    if (segundos_de_cpu > 0) {
        const long antes = tiempo_de_cpu(lanzador.pid());
        std::this_thread::sleep_for(std::chrono::seconds(segundos_de_cpu));
        const long despues = tiempo_de_cpu(lanzador.pid());
        c.cpu = 100.0 * static_cast<double>(despues - antes) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                segundos_de_cpu;
    }

    const auto cierre = Reloj::now();
    x.pedir_cierre(*principal);
    auto fin = esperar_fin(lanzador, LIMITE);
    if (!fin || !salio_con(lanzador.estado(), 0)) {
        error = "no salió en orden (" + describir_estado(lanzador.estado()) + ")";
        return std::nullopt;
    }
    c.salida_ms = ms(*fin - cierre);
    return c;
}

// The bare window on the same page, served by the reference profile service.
struct Memoria {
    long rss_kib = 0;
    long pss_kib = 0;
};

std::optional<Memoria> memoria_pagina_minima(const Instalacion& inst, Pantalla& x, const fs::path& programa,
                                             std::string& error) {
    const fs::path fifo = inst.raiz / "minima.fifo";
    LectorDeLineas salida(fifo);
    std::vector<std::string> entorno = inst.entorno();
    XSelectInput(x.display(), x.raiz(), SubstructureNotifyMask);
    XSync(x.display(), True);
    Hijo pagina = Hijo::lanzar({programa.string()}, entorno, fifo);
    auto mapeo = esperar_mapeo(x, "Página mínima", pagina, LIMITE);
    XSelectInput(x.display(), x.raiz(), NoEventMask);
    if (!mapeo || !salida.esperar("cargada", LIMITE)) {
        error = "la página mínima no cargó (" + describir_estado(pagina.estado()) + ")";
        return std::nullopt;
    }
    std::this_thread::sleep_for(REPOSO);
    Memoria m{vm_rss_kib(pagina.pid()), pss_con_webkit_kib(pagina.pid())};
    if (auto w = x.unica("Página mínima")) x.pedir_cierre(*w);
    esperar_fin(pagina, LIMITE);
    return m;
}

struct Resumen {
    double mediana = 0, minimo = 0, maximo = 0;
};

Resumen resumir(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    Resumen r;
    if (v.empty()) return r;
    const std::size_t n = v.size();
    r.mediana = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    r.minimo = v.front();
    r.maximo = v.back();
    return r;
}

// printf pads by bytes; the labels have accents and arrows.
std::string espacios_hasta(const std::string& texto, std::size_t ancho) {
    std::size_t visibles = 0;
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++visibles;
    return std::string(ancho > visibles ? ancho - visibles : 0, ' ');
}
std::string rellenar(const std::string& texto, std::size_t ancho) { return texto + espacios_hasta(texto, ancho); }
std::string a_la_derecha(const std::string& texto, std::size_t ancho) { return espacios_hasta(texto, ancho) + texto; }

constexpr std::size_t ANCHO_ETIQUETA = 44;

void fila(const std::string& que, const Resumen& r, const char* unidad) {
    std::printf("%s %10.1f %10.1f %10.1f  %s\n", rellenar(que, ANCHO_ETIQUETA).c_str(), r.mediana, r.minimo,
                r.maximo, unidad);
}

}  // namespace

int main(int argc, char** argv) {
    const int corridas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int segundos_de_cpu = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

    const fs::path propia = fs::read_symlink("/proc/self/exe").parent_path();
    setenv("VANTOREL_BIN_DIR", propia.c_str(), 0);
    Pantalla x;
    if (!x.abierta()) {
        std::cerr << "no hay pantalla: correlo con xvfb-run -a " << argv[0] << "\n";
        return 2;
    }
    Instalacion inst;
    if (!inst.error().empty()) {
        std::cerr << inst.error() << "\n";
        return 1;
    }

    std::vector<double> arranque, ventana, ambos, salida, rss, pss;
    std::string error;
    for (int i = 0; i < corridas; ++i) {
        auto c = correr(inst, x, 0, error);
        if (!c) {
            std::cerr << "corrida " << i + 1 << ": " << error << "\n" << leer_archivo(inst.log());
            return 1;
        }
        arranque.push_back(c->arranque_ms);
        ventana.push_back(c->ventana_ms);
        ambos.push_back(c->ambos_ms);
        salida.push_back(c->salida_ms);
        rss.push_back(static_cast<double>(c->rss_kib) / 1024.0);
        pss.push_back(static_cast<double>(c->pss_kib) / 1024.0);
        std::fprintf(stderr, "corrida %d: %.1f ms, %.1f ms (%.1f ms), %.1f ms, %.1f MiB, PSS %.1f MiB\n", i + 1,
                     c->arranque_ms, c->ventana_ms, c->ambos_ms, c->salida_ms, rss.back(), pss.back());
    }
    auto ocioso = correr(inst, x, segundos_de_cpu, error);
    if (!ocioso) {
        std::cerr << "corrida de CPU: " << error << "\n";
        return 1;
    }

    // The floor: the profile service alone, and the bare page on it.
    std::vector<double> piso, piso_pss;
    {
        if (!esperar_que(libre_para_arrancar, LIMITE)) {
            std::cerr << "los puertos siguen ocupados\n";
            return 1;
        }
        std::vector<std::string> entorno = inst.entorno();
        entorno.push_back("TOLVEXAR_DATOS=" + (inst.raiz / "piso").string());
        entorno.push_back("TOLVEXAR_LOGS=" + (inst.raiz / "piso").string());
        Hijo perfiles = Hijo::lanzar({(inst.recursos / "node").string(), (inst.recursos / "gestorPerfiles.js").string()},
                                     entorno, inst.raiz / "perfiles.txt");
        if (!esperar_que([] { return puerto_acepta(PUERTO_PERFILES); }, LIMITE)) {
            std::cerr << "gestorPerfiles.js no abrió el puerto 3211\n";
            return 1;
        }
        for (int i = 0; i < corridas; ++i) {
            auto r = memoria_pagina_minima(inst, x, propia / "pagina_minima", error);
            if (!r) {
                std::cerr << error << "\n";
                return 1;
            }
            piso.push_back(static_cast<double>(r->rss_kib) / 1024.0);
            piso_pss.push_back(static_cast<double>(r->pss_kib) / 1024.0);
        }
        perfiles.senal(SIGTERM);
        perfiles.esperar(LIMITE);
    }

    const auto rss_lanzador = resumir(rss), rss_piso = resumir(piso);
    const auto pss_lanzador = resumir(pss), pss_piso = resumir(piso_pss);
    std::printf("\nCiclo de vida de Vantorel: %d corridas (mediana, mínimo, máximo)\n\n", corridas);
    std::printf("%s %s %s %s\n", rellenar("", ANCHO_ETIQUETA).c_str(), a_la_derecha("mediana", 10).c_str(),
                a_la_derecha("mínimo", 10).c_str(), a_la_derecha("máximo", 10).c_str());
    fila("exec → \"Datos de usuario en\"", resumir(arranque), "ms");
    fila("puerto 3211 acepta → ventana principal", resumir(ventana), "ms");
    fila("  (los dos puertos aceptan → ventana)", resumir(ambos), "ms");
    fila("WM_DELETE_WINDOW → fin del proceso", resumir(salida), "ms");
    fila("VmRSS del lanzador, 3 ventanas abiertas", rss_lanzador, "MiB");
    fila("VmRSS de la página mínima (piso)", rss_piso, "MiB");
    std::printf("%s %10.2f\n", rellenar("lanzador / piso (medianas)", ANCHO_ETIQUETA).c_str(),
                rss_lanzador.mediana / rss_piso.mediana);
    fila("PSS del lanzador y sus procesos de WebKit", pss_lanzador, "MiB");
    fila("PSS de la página mínima y los suyos (piso)", pss_piso, "MiB");
    std::printf("%s %10.2f\n", rellenar("lanzador / piso, PSS (medianas)", ANCHO_ETIQUETA).c_str(),
                pss_lanzador.mediana / pss_piso.mediana);
    std::printf("%s %10.2f  %% de un núcleo\n",
                rellenar("CPU en reposo durante " + std::to_string(segundos_de_cpu) + " s", ANCHO_ETIQUETA).c_str(),
                ocioso->cpu);
    std::printf("\nVmRSS: sólo el proceso (sin los procesos de WebKit), %lld s después de abrirse la ventana.\n",
                static_cast<long long>(REPOSO.count()));
    std::printf("PSS: el proceso más sus procesos de WebKit (web y red), sin los servicios, de smaps_rollup.\n");
    return 0;
}
