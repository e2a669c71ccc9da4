#pragma once
// The null backend set up for unit tests, and a capture of the log.
#include "platform/nulo/plataforma_nula.hpp"
#include "platform/nulo/reloj_manual.hpp"
#include "platform/paginas_nativas.hpp"
#include "shell/app.hpp"
#include "shell/registro.hpp"
#include "shell/texto.hpp"
#include "support/esperas.hpp"

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <optional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// The seams' fakes are the null backend's facilities.
using FakeShell = nulo::ShellNulo;
using FakeFolders = nulo::CarpetasNulas;
using FakeChild = nulo::HijoNulo;
using FakeProcesses = nulo::ProcesosNulos;
using FakeForceKill = nulo::ForzarNulo;
using FakeTcp = nulo::TcpNulo;
using FakeThreads = nulo::HilosNulos;
using nulo::RelojManual;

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


// A page call's reply that notes how it was settled, and how many times.
class RespuestaAnotada : public IpcReply {
public:
    std::mutex m;
    std::optional<std::string> resuelta, rechazada;
    int veces = 0;
    void resolve(std::string j) override {
        std::lock_guard l(m);
        ++veces;
        resuelta = std::move(j);
    }
    void reject(std::string msg) override {
        std::lock_guard l(m);
        ++veces;
        rechazada = std::move(msg);
    }
    bool lista() {
        std::lock_guard l(m);
        return veces > 0;
    }
};

// The pages' native hooks, scripted: what a backend was asked to draw, decode,
// show and open, and the answers a test sets. The calls come on the null
// shell's "UI thread", the caller's.
class FakeNatives : public PageNatives {
public:
    // What the panel shows of one tray icon; it stays after the icon goes.
    struct Icono {
        std::string nombre;
        Imagen imagen;
        std::shared_ptr<NodoMenu> menu;
        std::optional<std::string> ayuda, titulo, carpeta;
        bool visible = true, menu_con_izquierdo = true, vivo = true;
        TrayClick al_clic;
    };
    struct Dialogo {
        std::string label;
        FileDialogOptions opciones;
        FileDialogDone hecho;
    };

    std::mutex m;
    // Decodes "IMG" w h (one byte each) followed by the pixels.
    std::function<Resultado<Imagen>(const std::vector<std::uint8_t>&)> decodificar =
        [](const std::vector<std::uint8_t>& d) -> Resultado<Imagen> {
        if (d.size() < 5 || d[0] != 'I' || d[1] != 'M' || d[2] != 'G')
            return fallo("No se pudo leer la imagen: el formato no se reconoce.");
        return imagen_de_pixeles(d[3], d[4], std::vector<std::uint8_t>(d.begin() + 5, d.end()));
    };
    int cambios_de_menus = 0;
    std::vector<std::tuple<std::string, std::shared_ptr<NodoMenu>, std::optional<PixelPoint>>> emergentes;
    std::map<std::string, std::shared_ptr<NodoMenu>> barras;
    std::vector<std::pair<std::string, std::string>> predefinidos;  // label, name
    std::vector<std::shared_ptr<Icono>> iconos;
    std::vector<Dialogo> dialogos;
    std::set<std::filesystem::path> programas;
    std::vector<std::string> abiertas;  // "open:<path>", "reveal:<path>"
    std::optional<std::string> fallar;  // the reason every hook that can fail gives

    Resultado<Imagen> decode_image(const std::vector<std::uint8_t>& datos) override { return decodificar(datos); }
    void menus_changed() override {
        std::lock_guard l(m);
        ++cambios_de_menus;
    }
    Resultado<void> popup_menu(const std::string& label, std::shared_ptr<NodoMenu> raiz,
                               std::optional<PixelPoint> en) override {
        std::lock_guard l(m);
        if (fallar) return fallo(*fallar);
        emergentes.emplace_back(label, std::move(raiz), en);
        return {};
    }
    Resultado<void> set_window_menu(const std::string& label, std::shared_ptr<NodoMenu> raiz) override {
        std::lock_guard l(m);
        if (fallar) return fallo(*fallar);
        barras[label] = std::move(raiz);
        return {};
    }
    void run_predefined(const std::string& label, const std::string& nombre) override {
        std::lock_guard l(m);
        predefinidos.emplace_back(label, nombre);
    }
    Resultado<std::unique_ptr<PageTrayIcon>> create_tray_icon(const std::string& nombre, const Imagen& imagen,
                                                               TrayClick al_clic) override {
        std::lock_guard l(m);
        if (fallar) return fallo(*fallar);
        auto i = std::make_shared<Icono>();
        i->nombre = nombre;
        i->imagen = imagen;
        i->al_clic = std::move(al_clic);
        iconos.push_back(i);
        return std::unique_ptr<PageTrayIcon>(std::make_unique<IconoFalso>(*this, i));
    }
    Resultado<void> open_file_dialog(const std::string& label, const FileDialogOptions& o,
                                     FileDialogDone hecho) override {
        std::lock_guard l(m);
        if (fallar) return fallo(*fallar);
        dialogos.push_back(Dialogo{label, o, std::move(hecho)});
        return {};
    }
    bool is_program(const std::filesystem::path& p) override {
        std::lock_guard l(m);
        return programas.count(p) > 0;
    }
    Resultado<void> open_path(const std::filesystem::path& p) override { return abrir("open:", p); }
    Resultado<void> reveal_path(const std::filesystem::path& p) override { return abrir("reveal:", p); }

    // The dialog shown last answers as the user would.
    void responder_dialogo(Resultado<std::vector<std::string>> elegidas) {
        FileDialogDone hecho;
        {
            std::lock_guard l(m);
            hecho = std::move(dialogos.back().hecho);
        }
        hecho(std::move(elegidas));
    }

private:
    class IconoFalso final : public PageTrayIcon {
    public:
        IconoFalso(FakeNatives& n, std::shared_ptr<Icono> i) : n_(n), i_(std::move(i)) {}
        ~IconoFalso() override { con([](Icono& i) { i.vivo = false; }); }
        Resultado<void> set_icon(const Imagen& imagen) override {
            con([&](Icono& i) { i.imagen = imagen; });
            return {};
        }
        void set_menu(std::shared_ptr<NodoMenu> menu) override { con([&](Icono& i) { i.menu = menu; }); }
        Resultado<void> set_tooltip(const std::optional<std::string>& t) override {
            con([&](Icono& i) { i.ayuda = t; });
            return {};
        }
        void set_title(const std::optional<std::string>& t) override { con([&](Icono& i) { i.titulo = t; }); }
        void set_visible(bool si) override { con([&](Icono& i) { i.visible = si; }); }
        Resultado<void> set_menu_on_left_click(bool si) override {
            con([&](Icono& i) { i.menu_con_izquierdo = si; });
            return {};
        }
        Resultado<void> set_temp_dir(const std::string& p) override {
            con([&](Icono& i) { i.carpeta = p; });
            return {};
        }

    private:
        template <class F>
        void con(F hacer) {
            std::lock_guard l(n_.m);
            hacer(*i_);
        }
        FakeNatives& n_;
        std::shared_ptr<Icono> i_;
    };

    Resultado<void> abrir(const char* que, const std::filesystem::path& p) {
        std::lock_guard l(m);
        if (fallar) return fallo(*fallar);
        abiertas.push_back(que + texto::utf8_de_ruta_generica(p));
        return {};
    }
};

struct Entorno {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<FakeProcesses> procesos = std::make_shared<FakeProcesses>();
    std::shared_ptr<FakeForceKill> forzar = std::make_shared<FakeForceKill>();
    std::shared_ptr<FakeTcp> tcp = std::make_shared<FakeTcp>();
    std::shared_ptr<FakeFolders> carpetas = std::make_shared<FakeFolders>();
    std::shared_ptr<Contexto> ctx = std::make_shared<Contexto>();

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
