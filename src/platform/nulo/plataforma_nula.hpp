#pragma once
// The null backend: every facility of the platform without a desktop, a
// process or a socket. The core runs headless on it, and unit tests script it
// through its public members (what a window did, which ports answer, how a
// child ends). Thread-safe where the core calls it from several threads.
#include "platform/plataforma.hpp"
#include "platform/cola_async.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vantorel::nulo {

class ShellNulo : public Shell {
public:
    struct Ventana {
        WindowOptions opciones;
        bool visible = false;
        bool maximizada = false;
    };
    // Not recursive: a method that holds it must not call another that locks it. A test that reads
    // the records while other threads run has to take it too.
    std::mutex m;
    std::map<std::string, Ventana> ventanas;
    std::vector<std::string> orden;          // creation order
    std::vector<std::string> llamadas;       // "show:main", "center:main", ...
    std::set<std::string> fallar_creacion;   // labels whose creation fails
    bool fallar_maximizada = false;
    // 4096 bytes are 32 * 32 pixels of 4 bytes each.
    std::optional<Icon> icono = Icon{32, 32, std::vector<std::uint8_t>(4096, 0)};
    std::vector<TrayMenuItem> items_bandeja;
    MenuHandler menu;
    WindowEventHandler eventos;
    // -1 means exit was not called. Atomic, because exit stores it without taking `m`.
    std::atomic<int> salida{-1};
    std::filesystem::path recursos = "/opt/vantorel";
    bool fallar_recursos = false;

    // The shell only stores this and the other handlers; a test calls them to play the part of a
    // page, the tray or the system.
    IpcHandler ipc;
    TerminationHandler cierre;
    void set_window_event_handler(WindowEventHandler h) override { eventos = std::move(h); }
    void set_termination_handler(TerminationHandler h) override { cierre = std::move(h); }
    void set_ipc_handler(IpcHandler h) override { ipc = std::move(h); }
    std::optional<EmbeddedPage> pagina_propia;
    void set_embedded_page(EmbeddedPage p) override { pagina_propia = std::move(p); }
    void set_default_icon(Icon i) override { icono = std::move(i); }
    std::optional<Icon> default_icon() override { return icono; }
    // Runs the setup hook in the calling thread and returns its error, or 0. It neither waits for
    // exit nor looks at `salida`.
    Resultado<int> run(SetupHook setup) override {
        if (auto r = setup(); !r) return fallo(r.error());
        return 0;
    }
    void exit(int status) override { salida = status; }
    // `fn` has finished when this returns. A caller must not hold `m` here if `fn` uses the
    // shell's locking methods, or it would deadlock.
    void run_on_ui(std::function<void()> fn) override { fn(); }
    Resultado<std::filesystem::path> resource_dir() override {
        if (fallar_recursos) return fallo("sin carpeta de recursos");
        return recursos;
    }
    Resultado<void> create_window(const WindowOptions& o) override {
        std::lock_guard lock(m);
        // A repeated label fails with the same text as a creation failure asked for by a test, and
        // neither leaves an entry in `ventanas` or `orden`.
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
        // Answered from `orden`, since the map would give the labels in alphabetical order.
        return orden;
    }
    // Shared path of the simple window commands. The call is noted before the window is looked up,
    // so show("x") on a missing window fails but still leaves "show:x" in `llamadas`. Only show
    // and hide change the window's state; the others are just noted.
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
        // Comes after the note, so the question is on record even when the answer is an error. The
        // lock is taken below, once anotar has released it.
        if (fallar_maximizada) return fallo("no se sabe");
        std::lock_guard lock(m);
        return ventanas[l].maximizada;
    }
    Resultado<void> create_tray(const Icon&, const std::vector<TrayMenuItem>& items, MenuHandler h) override {
        // A later tray replaces the items and the handler of the earlier one.
        items_bandeja = items;
        menu = std::move(h);
        return {};
    }

    // The pages' window commands: one screen, windows at the origin with the
    // size they were created with, flags as a test sets them.
    std::set<std::pair<std::string, WindowFlag>> banderas;  // beyond Visible and Maximized
    std::vector<MonitorInfo> monitores{MonitorInfo{"nulo", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1}};
    PixelPoint cursor;
    bool puntero_atrapado = false;
    std::vector<std::string> direcciones_abiertas;
    std::optional<std::string> fallar_apertura;  // the reason open_uri gives
    Resultado<std::string> with_window(const std::string& label, WindowWork work) override;
    // The pages' channels: those a test opens, and what reached them.
    std::set<std::pair<std::string, std::uint64_t>> canales;
    std::vector<std::tuple<std::string, std::uint64_t, std::string>> mensajes;
    bool channel_open(const std::string& label, std::uint64_t canal) override {
        std::lock_guard lock(m);
        return canales.count({label, canal}) > 0;
    }
    Resultado<void> send_to_channel(const std::string& label, std::uint64_t canal, const std::string& texto) override {
        std::lock_guard lock(m);
        if (!canales.count({label, canal})) return fallo("canal cerrado");
        mensajes.emplace_back(label, canal, texto);
        return {};
    }
    Resultado<void> open_uri(const std::string& uri) override {
        std::lock_guard lock(m);
        if (fallar_apertura) return fallo(*fallar_apertura);
        direcciones_abiertas.push_back(uri);
        return {};
    }
    // None unless a test gives some (tests/support/fakes.hpp has a scripted one).
    PageNatives* nativos = nullptr;
    PageNatives* page_natives() override { return nativos; }
};

// Gives out fixed paths without touching the disk; resetting one of the optionals makes its folder
// unavailable.
class CarpetasNulas : public KnownFolders {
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
class HijoNulo : public ChildHandle {
public:
    // The state of a child, shared by its handle and ProcesosNulos::hijos. It outlives the handle,
    // and dropping the handle does not end the child.
    struct Datos {
        std::mutex m;
        std::string entrada;
        bool terminar_falla = false;
        bool ignora_terminar = false;  // terminate "succeeds" but the child stays
        // The same queue is given out as Spawned::events, so whatever is pushed here reaches the
        // reader of the child's events.
        ChildEvents eventos = std::make_shared<ColaAsync<ChildEvent>>();
        std::atomic<bool> muerto{false};
        void terminar(std::optional<int> codigo) {
            // exchange lets only the first call through, whichever thread makes it, so there is
            // one Terminated event: terminar(0) followed by terminate() leaves just the one with
            // code 0. The event has to be pushed before the queue is closed.
            if (muerto.exchange(true)) return;
            eventos->push(ChildEvent{ChildEvent::Kind::Terminated, {}, codigo});
            eventos->close();
        }
    };
    HijoNulo(std::shared_ptr<Datos> d, std::uint32_t pid) : d_(std::move(d)), pid_(pid) {}
    Resultado<void> write_stdin(std::string_view b) override {
        std::lock_guard lock(d_->m);
        d_->entrada.append(b);
        return {};
    }
    // Has three outcomes: an error with the child alive, success with the child alive, or success
    // with a Terminated event that carries no exit code.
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

class ProcesosNulos : public ChildProcesses {
public:
    std::mutex m;
    std::vector<SpawnRequest> pedidos;
    std::map<std::uint32_t, std::shared_ptr<HijoNulo::Datos>> hijos;
    // The first child gets 1000, the next 1001; a failed spawn uses up no number.
    std::uint32_t proximo_pid = 1000;
    bool fallar = false;
    // Called by spawn with `m` held, so it must not call spawn, hijo or cantidad. It may already
    // end the child: the event then waits in the queue for its reader.
    std::function<void(HijoNulo::Datos&)> al_crear;  // configure each new child

    std::optional<std::string> sin_sidecar;  // the error of a missing runtime
    Resultado<std::string> sidecar_path(std::string_view n) override {
        if (sin_sidecar) return fallo(*sin_sidecar);
        return "/opt/vantorel/" + std::string(n);
    }
    Resultado<Spawned> spawn(const SpawnRequest& p) override {
        std::lock_guard lock(m);
        // Recorded before the failure switch is tested, so `pedidos` and cantidad count attempts,
        // not running children.
        pedidos.push_back(p);
        if (fallar) return fallo("No such file or directory");
        auto d = std::make_shared<HijoNulo::Datos>();
        if (al_crear) al_crear(*d);
        auto pid = proximo_pid++;
        hijos[pid] = d;
        Spawned s;
        s.handle = std::make_unique<HijoNulo>(d, pid);
        s.events = d->eventos;
        s.pid = pid;
        return s;
    }
    // at throws std::out_of_range for a pid that was never given out. Ended children stay in the
    // map and can still be inspected.
    std::shared_ptr<HijoNulo::Datos> hijo(std::uint32_t pid) {
        std::lock_guard lock(m);
        return hijos.at(pid);
    }
    std::size_t cantidad() {
        std::lock_guard lock(m);
        return pedidos.size();
    }
};

class ForzarNulo : public ForceKill {
public:
    std::function<Resultado<int>(std::uint32_t)> accion = [](std::uint32_t) { return Resultado<int>(0); };
    std::vector<std::uint32_t> pids;
    // Notes the pid and lets `accion` decide the result. It does not touch the children of
    // ProcesosNulos; a test that wants the child to die must end it from `accion`.
    Resultado<int> kill_tree(std::uint32_t pid) override {
        pids.push_back(pid);
        return accion(pid);
    }
};

class TcpNulo : public LoopbackTcp {
public:
    // No port answers by default; a test replaces this to open some.
    std::function<bool(std::uint16_t)> abierto = [](std::uint16_t) { return false; };
    std::atomic<int> sondeos{0};
    bool probe(std::uint16_t p) override {
        ++sondeos;
        return abierto(p);
    }
    // Refused whatever `abierto` says: only probe can be scripted.
    Resultado<std::unique_ptr<LoopbackConnection>> connect(std::uint16_t,
                                                           std::optional<std::chrono::milliseconds>) override {
        return fallo("Connection refused");
    }
};

class HilosNulos : public Threads {
public:
    // Runs `fn` to its end in the calling thread and ignores the stack size, so a body that waits
    // for its caller would never finish.
    bool run_with_stack(std::size_t, std::function<void()> fn) override {
        fn();
        return true;
    }
};

// The second start never happens: this copy is always the first.
class InstanciaNula : public SingleInstance {
public:
    // The callback is dropped, so no second start is ever reported.
    Resultado<bool> acquire(const std::string&, OnSecondStart) override { return true; }
};

// Registrations are kept; no key is ever pressed but through `pulsar`.
class AtajosNulos : public GlobalShortcuts {
public:
    std::mutex m;
    std::vector<Shortcut> registrados;
    Handler manejador;
    void set_handler(Handler h) override {
        std::lock_guard lock(m);
        manejador = std::move(h);
    }
    Resultado<void> register_shortcut(const Shortcut& s) override;
    Resultado<void> unregister_shortcut(const Shortcut& s) override;
};

// Every facility above, fresh, with the updater left out (no updates offered).
Plataforma crear_plataforma_nula();

}  // namespace vantorel::nulo
