#pragma once
// The null backend set up for unit tests, and a capture of the log.
#include "platform/nulo/plataforma_nula.hpp"
#include "platform/nulo/reloj_manual.hpp"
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
