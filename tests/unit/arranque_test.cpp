// The process entry's own outcomes: a second copy ends with 0 before the
// shell runs; every failure before the event loop ends with 101 and says why;
// and what the shell is given before anything else.
#include "config/config.hpp"
#include "paginas/pagina_propia.hpp"
#include "shell/shell.hpp"
#include "support/fakes.hpp"
#include "support/portatil.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantorel;
using namespace vantorel::prueba;

namespace {

class InstanciaDePrueba : public SingleInstance {
public:
    explicit InstanciaDePrueba(Resultado<bool> r) : r_(std::move(r)) {}
    Resultado<bool> acquire(const std::string&, OnSecondStart) override { return r_; }

private:
    Resultado<bool> r_;
};

class HilosQueFallan : public Threads {
public:
    bool run_with_stack(std::size_t, std::function<void()>) override { return false; }
};

// A shell that must never run: the second copy ends before it.
class ShellQueNoDebeCorrer : public FakeShell {
public:
    Resultado<int> run(SetupHook) override { std::abort(); }
};

struct Caso {
    const char* nombre;
    Resultado<bool> instancia;
    bool hilos_fallan;
    bool sin_datos;
    int estado;
    const char* mensaje;  // regex over standard error
};

Plataforma plataforma_de(const Caso& c, const std::filesystem::path& dir) {
    Plataforma p;
    if (c.estado == 0) p.shell = std::make_shared<ShellQueNoDebeCorrer>();
    else p.shell = std::make_shared<FakeShell>();
    p.instancia = std::make_shared<InstanciaDePrueba>(c.instancia);
    p.procesos = std::make_shared<FakeProcesses>();
    p.forzar = std::make_shared<FakeForceKill>();
    p.tcp = std::make_shared<FakeTcp>();
    auto carpetas = std::make_shared<FakeFolders>();
    carpetas->local = dir;
    if (c.sin_datos) carpetas->roaming.reset();
    p.carpetas = carpetas;
    if (c.hilos_fallan) p.hilos = std::make_shared<HilosQueFallan>();
    else p.hilos = std::make_shared<FakeThreads>();
    return p;
}

std::string leer(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Arranque, SalidasAntesDelBucle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<Caso> casos{
        {"segunda copia", Resultado<bool>(false), false, false, 0, ""},
        {"instancia rota", Resultado<bool>(fallo("socket ocupado")), false, false, 101,
         "no se pudo registrar la instancia única: socket ocupado"},
        {"sin hilo de 8 MiB", Resultado<bool>(true), true, false, 101, "unable to create thread with 8MiB stack"},
        {"sin carpeta de datos", Resultado<bool>(true), false, true, 101,
         "error while running the application: sin carpeta roaming"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto dir = std::filesystem::temp_directory_path() / ("vantorel-arranque-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        EXPECT_EXIT(run([&] { return plataforma_de(c, dir); }), ::testing::ExitedWithCode(c.estado), c.mensaje);
        // Without a data folder the setup stops before its first line.
        auto log = leer(dir / "dev.quillora.tolvexar" / "logs" / "Vantorel.log");
        EXPECT_EQ(log.find("Recursos en"), std::string::npos) << log;
        std::filesystem::remove_all(dir);
    }
}

// The whole start runs headless on the null backend: its setup hook, with the
// log, the windows and the tray, then an exit with the loop's status.
TEST(Arranque, ArrancaSinEscritorioSobreElBackendNulo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this body again in a new process: it takes the parent's folder.
    if (!std::getenv("VANTOREL_PRUEBA_NULO"))
        prueba::poner_entorno("VANTOREL_PRUEBA_NULO",
                              (std::filesystem::temp_directory_path() / ("vantorel-nulo-" + std::to_string(::getpid())))
                                  .string());
    const std::filesystem::path dir = std::getenv("VANTOREL_PRUEBA_NULO");
    EXPECT_EXIT(run([&] {
                    auto p = nulo::crear_plataforma_nula();
                    auto carpetas = std::static_pointer_cast<nulo::CarpetasNulas>(p.carpetas);
                    carpetas->roaming = dir / "datos";
                    carpetas->local = dir;
                    return p;
                }),
                ::testing::ExitedWithCode(0), "");
    auto log = leer(dir / "dev.quillora.tolvexar" / "logs" / "Vantorel.log");
    EXPECT_NE(log.find("Recursos en"), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}

// The splash page the shell serves is launcher/index.html, byte for byte once
// decompressed, and the default icon is 32 × 32 RGBA.
TEST(Arranque, PaginaPropiaEIconoReales) {
    FakeShell shell;
    shell.icono.reset();
    ASSERT_TRUE(construir_contexto(shell));
    ASSERT_TRUE(shell.pagina_propia);
    EXPECT_EQ(shell.pagina_propia->path, "/index.html");
    EXPECT_EQ(shell.pagina_propia->mime, "text/html");

    auto html = descomprimir_gzip(shell.pagina_propia->gzip);
    ASSERT_TRUE(html) << html.error();
    const char* pruebas = std::getenv("VANTOREL_TEST_DIR");
    ASSERT_TRUE(pruebas) << "VANTOREL_TEST_DIR no está definida";
    auto original = leer(std::filesystem::path(pruebas) / ".." / "launcher" / "index.html");
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(*html, original);
    EXPECT_NE(html->find("<title>Vantorel</title>"), std::string::npos);

    ASSERT_TRUE(shell.icono);
    EXPECT_EQ(shell.icono->width, 32u);
    EXPECT_EQ(shell.icono->height, 32u);
    EXPECT_EQ(shell.icono->rgba.size(), 4096u);
}

// What the own origin answers, whatever engine asks: the page at "/" and at
// its path on its host only; a damaged embedded copy is a 500 and a warning.
TEST(Arranque, OrigenPropioResponde) {
    FakeShell shell;
    ASSERT_TRUE(construir_contexto(shell));
    const std::optional<EmbeddedPage> pagina = shell.pagina_propia;
    ASSERT_TRUE(pagina);
    struct Caso {
        std::string host, ruta;
        int estado;
    } casos[] = {{"localhost", "", 200},           {"localhost", "/", 200},        {"localhost", "/index.html", 200},
                 {"localhost", "/otra.html", 404}, {"otro.localhost", "/", 404},   {"", "/", 404}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.host + c.ruta);
        auto r = responder_origen_propio(pagina, "localhost", c.host, c.ruta);
        EXPECT_EQ(r.estado, c.estado);
        EXPECT_FALSE(r.aviso);
        if (c.estado == 200) {
            EXPECT_EQ(r.mime, "text/html");
            EXPECT_NE(r.cuerpo.find("Iniciando Vantorel"), std::string::npos);
        }
    }
    EXPECT_EQ(responder_origen_propio(std::nullopt, "localhost", "localhost", "/").estado, 404);

    EmbeddedPage cortada = *pagina;
    cortada.gzip.resize(cortada.gzip.size() / 2);
    EmbeddedPage danada = *pagina;
    for (std::size_t i = 10; i < danada.gzip.size(); i += 7) danada.gzip[i] ^= 0x5a;
    for (const auto& mala : {cortada, danada}) {
        auto r = responder_origen_propio(mala, "localhost", "localhost", "/");
        EXPECT_EQ(r.estado, 500);
        ASSERT_TRUE(r.aviso);
        EXPECT_EQ(r.cuerpo, *r.aviso);
        EXPECT_NE(r.aviso->find("la página embebida"), std::string::npos) << *r.aviso;
    }
}

// The default build asks the update host for exactly this path.
TEST(Arranque, ManifiestoEnLaRutaDeActualizaciones) {
    std::string_view e = config::endpoint_actualizaciones();
    ASSERT_TRUE(e.starts_with("https://")) << e;
    auto ruta = e.substr(e.find('/', 8));
    EXPECT_EQ(ruta, "/actualizaciones/latest.json") << e;
}
