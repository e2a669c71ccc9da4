#pragma once
// The launcher's fixed configuration: identity, windows, tray, timings.
#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace vantorel::config {

inline constexpr std::string_view NOMBRE_PRODUCTO = "Vantorel";
inline constexpr std::string_view NOMBRE_EJECUTABLE = "Vantorel";
inline constexpr std::string_view VERSION = "0.1.142";
inline constexpr std::string_view IDENTIFICADOR = "dev.quillora.tolvexar";
inline constexpr std::string_view DESCRIPCION = "Vantorel \u2014 TikTok Live a Minecraft";
inline constexpr std::string_view NOMBRE_PAQUETE = "tolvexar";
inline constexpr std::string_view AUTOR = "Quillora";
inline constexpr std::string_view EMPRESA = "quillora";
inline constexpr std::string_view ARCHIVO_LOG = "Vantorel.log";
inline constexpr std::string_view TARGET_LOG = "app_lib";

// Updater settings, fixed at build time (see CMake cache variables).
std::string_view endpoint_actualizaciones();
std::string_view clave_publica_actualizaciones();  // Base64 of the minisign public-key file
std::string_view archivo_ca_actualizaciones();     // empty unless a test build adds a CA
inline constexpr std::string_view MODO_INSTALACION = "passive";

// Identical for every window of the launcher, character for character.
inline constexpr std::string_view ARGUMENTOS_NAVEGADOR =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

struct Ventana {
    std::string_view etiqueta;
    std::string_view titulo;
    std::string_view url;
    std::string_view mensaje_fallo;
};

inline constexpr std::array<Ventana, 3> VENTANAS{{
    {"main", "Vantorel", "http://localhost:3211/login.html", "no se pudo crear la ventana de Vantorel"},
    {"tts-motor", "Vantorel TTS", "http://localhost:3211/tts-motor.html",
     "no se pudo crear la ventana del motor de TTS"},
    {"sonidos-motor", "Vantorel Sonidos", "http://localhost:3210/widgets/sonidos.html",
     "no se pudo crear la ventana del motor de sonidos"},
}};

// The launcher's own windows share one web process; game windows get their own.
inline constexpr std::string_view GRUPO_PAGINAS_PROPIAS = "lanzador";

inline constexpr double ANCHO_MAIN = 1200, ALTO_MAIN = 800;
inline constexpr double ANCHO_MINIMO_MAIN = 900, ALTO_MINIMO_MAIN = 600;

inline constexpr std::string_view ITEM_SALIR = "salir";
inline constexpr std::string_view TEXTO_SALIR = "Salir de Vantorel";

// A window whose web process ended gets its page again this many times
// within the window of time; the next end leaves it blank.
inline constexpr std::size_t MAXIMO_RECARGAS = 3;
inline constexpr std::chrono::seconds VENTANA_RECARGAS{60};

inline constexpr std::size_t PILA_CONTEXTO = 8 * 1024 * 1024;
inline constexpr std::size_t TAMANO_ROTACION_LOG = 5'000'000;
inline constexpr std::size_t ARCHIVOS_LOG_VIEJOS = 8;

// Services.
inline constexpr std::uint16_t PUERTO_NUCLEO = 3210;
inline constexpr std::uint16_t PUERTO_PERFILES = 3211;
inline constexpr int INTENTOS_PUERTO = 60;
inline constexpr std::chrono::milliseconds PAUSA_PUERTO{250};
inline constexpr int INTENTOS_CIERRE_PUERTO = 73;
inline constexpr std::chrono::milliseconds PAUSA_CIERRE_PUERTO{300};
inline constexpr int CHEQUEOS_REGISTRO = 50;
inline constexpr std::chrono::milliseconds PAUSA_REGISTRO{100};
inline constexpr std::chrono::seconds VENTANA_REINICIOS{120};
inline constexpr std::size_t MAXIMO_REINICIOS = 5;
inline constexpr std::chrono::seconds PAUSA_REINICIO{1};
inline constexpr std::string_view COMANDO_APAGAR = "apagarTodo\n";

}  // namespace vantorel::config
