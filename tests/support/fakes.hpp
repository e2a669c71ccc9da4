#pragma once
// Fakes of the platform seams for unit tests, and a capture of the log.
#include "platform/plataforma.hpp"
#include "shell/app.hpp"
#include "shell/registro.hpp"
#include "support/esperas.hpp"

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::prueba {

// Collects formatted log lines of every level (debug included).
class CapturaLog : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lineas() {
        std::lock_guard lock(mutex_);
        return lineas_;
    }
    // Lines that end with `mensaje` after the "] " of the level.
    int contar(const std::string& mensaje) {
        int n = 0;
        for (auto& l : lineas())
            if (l.size() >= mensaje.size() && l.ends_with("] " + mensaje)) ++n;
        return n;
    }
    bool contiene(const std::string& parte) {
        for (auto& l : lineas())
            if (l.find(parte) != std::string::npos) return true;
        return false;
    }
    // Waits until `pred(lines)` holds, at most `limite`.
    template <class P>
    bool esperar(P pred, std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (pred(*this)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return pred(*this);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string l(buf.data(), buf.size());
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        lineas_.push_back(std::move(l));
    }
    void flush_() override {}

private:
    std::vector<std::string> lineas_;
};

// Installs a capturing logger for the target "app_lib" at debug level.
inline std::shared_ptr<CapturaLog> capturar_log() {
    auto sink = std::make_shared<CapturaLog>();
    registro::aplicar_formato(*sink);
    auto logger = std::make_shared<spdlog::logger>("app_lib", sink);
    logger->set_level(spdlog::level::debug);
    registro::instalar(logger);
    return sink;
}

class FakeShell : public Shell {
public:
    struct Ventana {
        WindowOptions opciones;
        bool visible = false;
        bool maximizada = false;
    };
    std::mutex m;
    std::map<std::string, Ventana> ventanas;
    std::vector<std::string> orden;          // creation order
    std::vector<std::string> llamadas;       // "show:main", "center:main", ...
    std::set<std::string> fallar_creacion;   // labels whose creation fails
    bool fallar_maximizada = false;
    std::optional<Icon> icono = Icon{32, 32, std::vector<std::uint8_t>(4096, 0)};
    std::vector<TrayMenuItem> items_bandeja;
    MenuHandler menu;
    WindowEventHandler eventos;
    std::atomic<int> salida{-1};
    std::filesystem::path recursos = "/opt/vantorel";
    bool fallar_recursos = false;

    IpcHandler ipc;
    TerminationHandler cierre;
    void set_window_event_handler(WindowEventHandler h) override { eventos = std::move(h); }
    void set_termination_handler(TerminationHandler h) override { cierre = std::move(h); }
    void set_ipc_handler(IpcHandler h) override { ipc = std::move(h); }
    std::optional<EmbeddedPage> pagina_propia;
    void set_embedded_page(EmbeddedPage p) override { pagina_propia = std::move(p); }
    void set_default_icon(Icon i) override { icono = std::move(i); }
    std::optional<Icon> default_icon() override { return icono; }
    Resultado<int> run(SetupHook setup) override {
        if (auto r = setup(); !r) return fallo(r.error());
        return 0;
    }
    void exit(int status) override { salida = status; }
    void run_on_ui(std::function<void()> fn) override { fn(); }
    Resultado<std::filesystem::path> resource_dir() override {
        if (fallar_recursos) return fallo("sin carpeta de recursos");
        return recursos;
    }
    Resultado<void> create_window(const WindowOptions& o) override {
        std::lock_guard lock(m);
        if (fallar_creacion.count(o.label) || ventanas.count(o.label)) return fallo("falla de prueba");
        ventanas[o.label] = Ventana{o, o.visible, o.maximized};
        orden.push_back(o.label);
        return {};
    }
    bool has_window(const std::string& l) override {
        std::lock_guard lock(m);
        return ventanas.count(l) > 0;
    }
    std::vector<std::string> window_labels() override {
        std::lock_guard lock(m);
        return orden;
    }
    Resultado<void> anotar(const std::string& que, const std::string& l) {
        std::lock_guard lock(m);
        llamadas.push_back(que + ":" + l);
        if (!ventanas.count(l)) return fallo("no existe");
        if (que == "show") ventanas[l].visible = true;
        if (que == "hide") ventanas[l].visible = false;
        return {};
    }
    Resultado<void> show(const std::string& l) override { return anotar("show", l); }
    Resultado<void> hide(const std::string& l) override { return anotar("hide", l); }
    Resultado<void> unminimize(const std::string& l) override { return anotar("unminimize", l); }
    Resultado<void> center(const std::string& l) override { return anotar("center", l); }
    Resultado<void> focus(const std::string& l) override { return anotar("focus", l); }
    Resultado<void> reload(const std::string& l) override { return anotar("reload", l); }
    Resultado<bool> is_maximized(const std::string& l) override {
        (void)anotar("is_maximized", l);
        if (fallar_maximizada) return fallo("no se sabe");
        std::lock_guard lock(m);
        return ventanas[l].maximizada;
    }
    Resultado<void> create_tray(const Icon&, const std::vector<TrayMenuItem>& items, MenuHandler h) override {
        items_bandeja = items;
        menu = std::move(h);
        return {};
    }
};

class FakeFolders : public KnownFolders {
public:
    std::optional<std::filesystem::path> roaming = "/home/u/.local/share";
    std::optional<std::filesystem::path> local = "/home/u/.local/state";
    Resultado<std::filesystem::path> roaming_app_data() override {
        if (!roaming) return fallo("sin carpeta roaming");
        return *roaming;
    }
    Resultado<std::filesystem::path> local_app_data() override {
        if (!local) return fallo("sin carpeta local");
        return *local;
    }
};

// A child that lives until it is terminated (or `terminar` is called).
class FakeChild : public ChildHandle {
public:
    struct Datos {
        std::mutex m;
        std::string entrada;
        bool terminar_falla = false;
        bool ignora_terminar = false;  // terminate "succeeds" but the child stays
        ChildEvents eventos = std::make_shared<ColaAsync<ChildEvent>>();
        std::atomic<bool> muerto{false};
        void terminar(std::optional<int> codigo) {
            if (muerto.exchange(true)) return;
            eventos->push(ChildEvent{ChildEvent::Kind::Terminated, {}, codigo});
            eventos->close();
        }
    };
    FakeChild(std::shared_ptr<Datos> d, std::uint32_t pid) : d_(std::move(d)), pid_(pid) {}
    Resultado<void> write_stdin(std::string_view b) override {
        std::lock_guard lock(d_->m);
        d_->entrada.append(b);
        return {};
    }
    Resultado<void> terminate() override {
        if (d_->terminar_falla) return fallo("acceso denegado");
        if (!d_->ignora_terminar) d_->terminar(std::nullopt);
        return {};
    }
    std::uint32_t pid() const override { return pid_; }

private:
    std::shared_ptr<Datos> d_;
    std::uint32_t pid_;
};

class FakeProcesses : public ChildProcesses {
public:
    std::mutex m;
    std::vector<SpawnRequest> pedidos;
    std::map<std::uint32_t, std::shared_ptr<FakeChild::Datos>> hijos;
    std::uint32_t proximo_pid = 1000;
    bool fallar = false;
    std::function<void(FakeChild::Datos&)> al_crear;  // configure each new child

    std::optional<std::string> sin_sidecar;  // the error of a missing runtime
    Resultado<std::string> sidecar_path(std::string_view n) override {
        if (sin_sidecar) return fallo(*sin_sidecar);
        return "/opt/vantorel/" + std::string(n);
    }
    Resultado<Spawned> spawn(const SpawnRequest& p) override {
        std::lock_guard lock(m);
        pedidos.push_back(p);
        if (fallar) return fallo("No such file or directory");
        auto d = std::make_shared<FakeChild::Datos>();
        if (al_crear) al_crear(*d);
        auto pid = proximo_pid++;
        hijos[pid] = d;
        Spawned s;
        s.handle = std::make_unique<FakeChild>(d, pid);
        s.events = d->eventos;
        s.pid = pid;
        return s;
    }
    std::shared_ptr<FakeChild::Datos> hijo(std::uint32_t pid) {
        std::lock_guard lock(m);
        return hijos.at(pid);
    }
    std::size_t cantidad() {
        std::lock_guard lock(m);
        return pedidos.size();
    }
};

class FakeForceKill : public ForceKill {
public:
    std::function<Resultado<int>(std::uint32_t)> accion = [](std::uint32_t) { return Resultado<int>(0); };
    std::vector<std::uint32_t> pids;
    Resultado<int> kill_tree(std::uint32_t pid) override {
        pids.push_back(pid);
        return accion(pid);
    }
};

class FakeTcp : public LoopbackTcp {
public:
    std::function<bool(std::uint16_t)> abierto = [](std::uint16_t) { return false; };
    std::atomic<int> sondeos{0};
    bool probe(std::uint16_t p) override {
        ++sondeos;
        return abierto(p);
    }
    Resultado<std::unique_ptr<LoopbackConnection>> connect(std::uint16_t,
                                                           std::optional<std::chrono::milliseconds>) override {
        return fallo("Connection refused");
    }
};

class FakeThreads : public Threads {
public:
    bool run_with_stack(std::size_t, std::function<void()> fn) override {
        fn();
        return true;
    }
};

// The update transport, scripted. A package transfer follows its script one
// step at each `paso()`; unit tests take the steps from the watchdog's ticks,
// so a 30-second stall takes no real time.
class FakeUpdater : public Updater {
public:
    static constexpr std::uint8_t BYTE_PAQUETE = 0x5a;
    // Sends `n` bytes of BYTE_PAQUETE as one chunk, with the announced length.
    using Trozo = std::function<void(std::uint64_t n, std::optional<std::uint64_t> total)>;
    // One attempt: called at every step; answers the transfer's outcome once it ends.
    using Guion = std::function<std::optional<Resultado<void>>(int paso, const Trozo& trozo)>;

    UpdaterSettings ajustes{"", "0.1.142", {"linux-x86_64-run", "linux-x86_64"}};
    std::mutex m;
    std::vector<UpdaterOptions> creados;  // one per manifest request
    std::function<Resultado<void>()> crear = [] { return Resultado<void>{}; };
    std::function<Resultado<std::string>(const UpdaterOptions&)> manifiesto = [](const UpdaterOptions&) {
        return Resultado<std::string>(std::string(R"({"version":"0.1.142","url":"https://x/p.run","signature":"s"})"));
    };
    std::deque<Guion> guiones;
    int descargas = 0;
    std::atomic<int> abandonadas{0};
    std::function<Resultado<void>(std::vector<std::uint8_t>)> instalar = [](std::vector<std::uint8_t>) {
        return Resultado<void>{};
    };
    std::vector<std::vector<std::uint8_t>> instalados;
    std::function<Resultado<void>()> instalable = [] { return Resultado<void>{}; };
    std::atomic<int> pruebas_de_instalacion{0};

    // One step of the transfer under way, if any.
    void paso() {
        std::lock_guard l(m_viva_);
        if (viva_) viva_->paso();
    }

    const UpdaterSettings& settings() const override { return ajustes; }
    Resultado<void> prepare() override { return crear(); }
    Resultado<std::string> fetch_manifest(const UpdaterOptions& o) override {
        {
            std::lock_guard l(m);
            creados.push_back(o);
        }
        return manifiesto(o);
    }
    std::unique_ptr<PackageTransfer> fetch_package(const std::string&, bool, ChunkCallback c, DoneCallback d) override {
        Guion g;
        {
            std::lock_guard l(m);
            ++descargas;
            g = guiones.front();
            if (guiones.size() > 1) guiones.pop_front();
        }
        return std::make_unique<Transferencia>(*this, std::move(g), std::move(c), std::move(d));
    }
    Resultado<void> can_install() override {
        ++pruebas_de_instalacion;
        return instalable();
    }
    Resultado<void> start_installer(std::vector<std::uint8_t> b) override {
        instalados.push_back(b);
        return instalar(std::move(b));
    }

private:
    class Transferencia : public PackageTransfer {
    public:
        Transferencia(FakeUpdater& u, Guion g, ChunkCallback c, DoneCallback d)
            : u_(u), guion_(std::move(g)), trozo_(std::move(c)), fin_(std::move(d)) {
            std::lock_guard l(u_.m_viva_);
            u_.viva_ = this;
        }
        ~Transferencia() override {
            std::lock_guard l(u_.m_viva_);
            if (u_.viva_ == this) u_.viva_ = nullptr;
            if (!terminada_) ++u_.abandonadas;
        }
        void paso() {
            if (terminada_) return;
            auto r = guion_(paso_++, [this](std::uint64_t n, std::optional<std::uint64_t> total) {
                std::vector<std::uint8_t> bytes(n, BYTE_PAQUETE);
                if (!trozo_(bytes, total)) {
                    terminada_ = true;
                    fin_(fallo("se abandonó la descarga del paquete"));
                }
            });
            if (r && !terminada_) {
                terminada_ = true;
                fin_(std::move(*r));
            }
        }

    private:
        FakeUpdater& u_;
        Guion guion_;
        ChunkCallback trozo_;
        DoneCallback fin_;
        int paso_ = 0;
        bool terminada_ = false;
    };

    std::recursive_mutex m_viva_;
    Transferencia* viva_ = nullptr;
};

struct Entorno {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeProcesses> procesos = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeForceKill> forzar = std::make_shared<FakeForceKill>();
    std::shared_ptr<FakeTcp> tcp = std::make_shared<FakeTcp>();
    std::shared_ptr<FakeFolders> carpetas = std::make_shared<FakeFolders>();
    std::shared_ptr<Contexto> ctx = std::make_shared<Contexto>();
    Instante ahora_falso{};
    bool reloj_falso = false;

    Entorno() {
        ctx->plataforma.shell = shell;
        ctx->plataforma.procesos = procesos;
        ctx->plataforma.forzar = forzar;
        ctx->plataforma.tcp = tcp;
        ctx->plataforma.carpetas = carpetas;
        ctx->plataforma.hilos = std::make_shared<FakeThreads>();
        ctx->runtime = std::make_unique<Runtime>(4, 2);
        ctx->estado = std::make_unique<Estado>();
    }
    // The handlers the fakes keep and the tasks the runtime holds carry the
    // application handle: dropping them breaks the cycle back to the context.
    ~Entorno() {
        ctx->runtime->stop();
        {
            std::lock_guard lock(procesos->m);
            for (auto& [pid, hijo] : procesos->hijos) hijo->eventos->abandonar();
        }
        ctx->runtime.reset();
        ctx->plataforma = Plataforma{};
        shell.reset();
        procesos.reset();
    }
    App app() const { return App(ctx); }
};

}  // namespace vantorel::prueba
