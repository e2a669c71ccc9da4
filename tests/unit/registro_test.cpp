#include "shell/registro.hpp"
#include "support/portatil.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace vantorel;
namespace fs = std::filesystem;

namespace {

fs::path carpeta_temporal(const char* nombre) {
    auto p = fs::temp_directory_path() / (std::string(nombre) + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    return p;
}

std::vector<std::string> leer_lineas(const fs::path& archivo) {
    std::ifstream in(archivo);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST(Registro, FormatoDeLineaNivelesYHoraLocal) {
    prueba::poner_entorno("TZ", "ART3");  // UTC-3 in POSIX form: needs no time-zone database
    prueba::releer_zona_horaria();
    auto dir = carpeta_temporal("vantorel-log-formato");
    auto archivo = dir / "logs" / "Vantorel.log";
    ASSERT_TRUE(registro::registrar(archivo));
    std::time_t antes = std::time(nullptr);
    registro::info("Recursos en: /opt/ñandú");
    registro::warn("aviso");
    registro::error("falla");
    registro::debug("no se escribe");
    registro::vaciar();
    std::time_t despues = std::time(nullptr);

    auto lineas = leer_lineas(archivo);
    ASSERT_EQ(lineas.size(), 3u);
    std::regex forma(R"(\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\]\[app_lib\]\[(INFO|WARN|ERROR)\] (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lineas[0], m, forma)) << lineas[0];
    EXPECT_EQ(m[7], "INFO");
    EXPECT_EQ(m[8], "Recursos en: /opt/ñandú");
    // The stamp is local time: its hour is the local hour, not UTC's.
    int hora = std::stoi(m[4]);
    std::tm local_antes = prueba::hora_local(antes), local_despues = prueba::hora_local(despues);
    EXPECT_TRUE(hora == local_antes.tm_hour || hora == local_despues.tm_hour);
    EXPECT_NE(hora, prueba::hora_utc(antes).tm_hour);
    EXPECT_TRUE(std::regex_match(lineas[1], m, forma));
    EXPECT_EQ(m[7], "WARN");
    EXPECT_TRUE(std::regex_match(lineas[2], m, forma));
    EXPECT_EQ(m[7], "ERROR");

    registro::instalar(nullptr);
    fs::remove_all(dir);
}

TEST(Registro, RotaA5MBYGuardaOchoViejos) {
    auto dir = carpeta_temporal("vantorel-log-rotacion");
    auto archivo = dir / "Vantorel.log";
    // The standard-output copy of ~62 MB of lines goes nowhere.
    std::fflush(stdout);
    int salida = ::dup(1);
    int nulo = ::open(prueba::DESCARTE, O_WRONLY);
    ::dup2(nulo, 1);
    ASSERT_TRUE(registro::registrar(archivo));
    const std::string relleno(1000, 'x');
    for (int i = 0; i < 60'000; ++i) registro::info(relleno);  // more than nine files' worth
    registro::vaciar();
    registro::instalar(nullptr);
    std::fflush(stdout);
    ::dup2(salida, 1);
    ::close(nulo);
    ::close(salida);

    int archivos = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        ++archivos;
        EXPECT_LE(fs::file_size(e.path()), 5'000'000u) << e.path();
    }
    EXPECT_EQ(archivos, 9);  // the current file and eight old ones
    EXPECT_TRUE(fs::exists(dir / "Vantorel.8.log"));
    EXPECT_FALSE(fs::exists(dir / "Vantorel.9.log"));
    fs::remove_all(dir);
}
