#pragma once
// The launcher's log: target "app_lib", Info and above, standard output plus a
// rotating file, local time, capitalised level names.
#include "platform/resultado.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel::registro {

// "[2026-12-14][05:46:15][app_lib][INFO] mensaje"
inline constexpr const char* PATRON = "[%Y-%m-%d][%H:%M:%S][%n][%*] %v";

// Sets a formatter with PATRON (and the capitalised level flag) on `sink`.
void aplicar_formato(spdlog::sinks::sink& sink);

// Registers the launcher's logger with the two outputs; the log file is
// `archivo` (its folder is created).
Resultado<void> registrar(const std::filesystem::path& archivo);

// Replaces the logger (tests attach a sink of their own).
void instalar(std::shared_ptr<spdlog::logger> logger);

// A logger for another target writing to the same outputs.
std::shared_ptr<spdlog::logger> logger_de(const std::string& target);

void info(std::string_view mensaje);
void warn(std::string_view mensaje);
void error(std::string_view mensaje);
void debug(std::string_view mensaje);
void vaciar();

}  // namespace vantorel::registro
