/*
 * Keeps one process-wide logger and the list of its outputs behind a mutex. registrar builds both
 * from standard output and a rotating file, instalar swaps them, and logger_de makes further
 * loggers over the same outputs. The level functions all pass through escribir, which drops the
 * message while no logger is set, so registrar has to succeed before anything reaches the log.
 */
#include "shell/registro.hpp"

#include "config/config.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace vantorel::registro {
namespace {

// The shared library ignores SPDLOG_LEVEL_NAMES, so the names come from a flag.
class NivelMayusculas : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view nombre;
        switch (msg.level) {
            case spdlog::level::trace: nombre = "TRACE"; break;
            case spdlog::level::debug: nombre = "DEBUG"; break;
            case spdlog::level::info: nombre = "INFO"; break;
            case spdlog::level::warn: nombre = "WARN"; break;
            // Error, critical and whatever else is not listed above share this name.
            default: nombre = "ERROR"; break;
        }
        dest.append(nombre.data(), nombre.data() + nombre.size());
    }
    // spdlog clones a formatter together with its custom flags, so each copy needs a flag object
    // of its own.
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<NivelMayusculas>(); }
};

std::mutex m_logger;
std::shared_ptr<spdlog::logger> g_logger;
std::vector<spdlog::sink_ptr> g_sinks;

// Returns a shared copy, so the message is written outside the lock and the logger survives a swap
// by instalar meanwhile.
std::shared_ptr<spdlog::logger> actual() {
    std::lock_guard lock(m_logger);
    return g_logger;
}

void escribir(spdlog::level::level_enum nivel, std::string_view mensaje) {
    // The message is an argument, not the format string, so braces in a child's output are printed
    // as they stand.
    if (auto l = actual()) l->log(nivel, "{}", mensaje);
}

}  // namespace

void aplicar_formato(spdlog::sinks::sink& sink) {
    auto f = std::make_unique<spdlog::pattern_formatter>();
    // The flag has to be added before set_pattern, which compiles the pattern and looks up "%*" at
    // that moment.
    f->add_flag<NivelMayusculas>('*').set_pattern(PATRON);
    sink.set_formatter(std::move(f));
}

Resultado<void> registrar(const std::filesystem::path& archivo) {
    std::vector<spdlog::sink_ptr> sinks;
    try {
        std::error_code ec;
        // The error code is not examined: if the folder is still unusable, opening the file sink
        // throws and the catch below reports it.
        std::filesystem::create_directories(archivo.parent_path(), ec);
        sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            // The system's own form of the name: UTF-16 on Windows, never the ANSI code page.
            archivo.native(), config::TAMANO_ROTACION_LOG, config::ARCHIVOS_LOG_VIEJOS));
    } catch (const std::exception& e) {
        return fallo(e.what());
    }
    for (auto& s : sinks) aplicar_formato(*s);
    auto logger = std::make_shared<spdlog::logger>(std::string(config::TARGET_LOG), sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::info);
    // Every record that passes the Info level is flushed at once; debug messages are dropped
    // before that.
    logger->flush_on(spdlog::level::trace);
    {
        std::lock_guard lock(m_logger);
        // Both change under one lock, so logger_de cannot pick up the outputs of a logger already
        // replaced.
        g_sinks = sinks;
        g_logger = std::move(logger);
    }
    return {};
}

void instalar(std::shared_ptr<spdlog::logger> logger) {
    std::lock_guard lock(m_logger);
    g_sinks = logger ? logger->sinks() : std::vector<spdlog::sink_ptr>{};
    g_logger = std::move(logger);
}

std::shared_ptr<spdlog::logger> logger_de(const std::string& target) {
    std::lock_guard lock(m_logger);
    auto l = std::make_shared<spdlog::logger>(target, g_sinks.begin(), g_sinks.end());
    l->set_level(spdlog::level::info);
    l->flush_on(spdlog::level::trace);
    return l;
}

void info(std::string_view m) { escribir(spdlog::level::info, m); }
void warn(std::string_view m) { escribir(spdlog::level::warn, m); }
void error(std::string_view m) { escribir(spdlog::level::err, m); }
void debug(std::string_view m) { escribir(spdlog::level::debug, m); }

void vaciar() {
    if (auto l = actual()) l->flush();
}

}  // namespace vantorel::registro
