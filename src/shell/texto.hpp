#pragma once
// UTF-8 helpers for text that comes from outside: file names, child output,
// local answers.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::texto {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence by U+FFFD.
std::string utf8_con_reemplazo(std::string_view bytes);

bool es_utf8_valido(std::string_view bytes);

// A path as UTF-8 text (lossy), whatever the system's own encoding of paths
// is (bytes here, UTF-16 on Windows). Never through path::string(), which on
// Windows goes through the ANSI code page.
std::string utf8_de_ruta(const std::filesystem::path& ruta);
// The same with "/" as the separator, as on POSIX systems.
std::string utf8_de_ruta_generica(const std::filesystem::path& ruta);
// The path named by UTF-8 text.
std::filesystem::path ruta_de_utf8(std::string_view texto);

// Every Unicode White_Space character.
bool es_espacio_unicode(char32_t c);

// Removes trailing Unicode white space from valid UTF-8 text.
std::string_view recortar_final(std::string_view texto);

// Splits valid UTF-8 text at runs of Unicode white space, skipping leading white space.
std::vector<std::string_view> partir_en_espacios(std::string_view texto);

}  // namespace vantorel::texto
