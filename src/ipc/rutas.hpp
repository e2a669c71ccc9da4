#pragma once
// The pages' path operations: POSIX rules, lexical only (nothing is looked up
// on disk; only resolver asks for the current folder). Pure.
#include "platform/resultado.hpp"

#include <string>
#include <vector>

namespace vantorel::rutas {

std::string normalizar(const std::string& p);
std::string unir(const std::vector<std::string>& partes);
// Read from the right, up to the first absolute one; relative: under the current folder.
Resultado<std::string> resolver(const std::vector<std::string>& partes);
// The last name; `extension` comes off its end when it is not all of it.
std::string nombre_base(const std::string& p, const std::string& extension);
std::string carpeta_de(const std::string& p);
std::string extension_de(const std::string& p);
bool es_absoluta(const std::string& p);

}  // namespace vantorel::rutas
