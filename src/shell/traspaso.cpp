#include "shell/traspaso.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantorel::traspaso {

std::string mensaje(const std::vector<std::string>& args, const std::string& cwd) {
    const nlohmann::json j{{"args", args}, {"cwd", cwd}};
    const std::string cuerpo = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto n = static_cast<std::uint32_t>(cuerpo.size());
    std::string m{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return m + cuerpo;
}

std::optional<std::uint32_t> largo_del_cuerpo(const std::array<unsigned char, 4>& c) {
    const std::uint32_t n = (std::uint32_t(c[0]) << 24) | (std::uint32_t(c[1]) << 16) | (std::uint32_t(c[2]) << 8) |
                            std::uint32_t(c[3]);
    if (n > MENSAJE_MAXIMO) return std::nullopt;
    return n;
}

std::optional<SegundoInicio> leer_cuerpo(std::string_view cuerpo) {
    const auto j = nlohmann::json::parse(cuerpo, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto args = j.find("args");
    const auto cwd = j.find("cwd");
    if (args == j.end() || !args->is_array() || cwd == j.end() || !cwd->is_string()) return std::nullopt;
    SegundoInicio s;
    for (const auto& a : *args) {
        if (!a.is_string()) return std::nullopt;
        s.args.push_back(a.get<std::string>());
    }
    s.cwd = cwd->get<std::string>();
    return s;
}

std::string sin_tomar_ni_avisar(const std::string& ultimo_error) {
    return fmt::format("no se pudo tomar ni avisar a la instancia única: {}", ultimo_error);
}

}  // namespace vantorel::traspaso
