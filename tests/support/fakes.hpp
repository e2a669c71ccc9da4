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
