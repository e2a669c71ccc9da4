// The Debian package: built from this build, installed into a private root,
// then purged; nothing of it may stay behind.
#include "support/archivos.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using namespace vantorel::prueba;

namespace {

// Builds the package with the project's script, reads its control fields, installs it into a
// temporary root with dpkg, checks the files, links and menu entry, and purges it. Each stage uses
// the result of the one before, so a failed build, installation or purge ends the test there. The
// helper then lists the files and links left outside the dpkg database; plain directories are not
// counted.
std::vector<std::string> archivos_bajo(const fs::path& raiz, const fs::path& excepto) {
    std::vector<std::string> r;
    for (auto& e : fs::recursive_directory_iterator(raiz)) {
        auto rel = fs::relative(e.path(), raiz);
        // A text comparison from the start of the relative path, so excepto must be relative to
        // raiz too.
        if (rel.string().starts_with(excepto.string())) continue;
        // is_directory follows links, so a link to a directory needs the second check to be
        // listed.
        if (!e.is_directory() || fs::is_symlink(e.path())) r.push_back(rel.string());
    }
    return r;
}

}  // namespace

TEST(Paquete, SeInstalaCompletoYSeVaSinDejarNada) {
    const char* bin = std::getenv("VANTOREL_BIN_DIR");
    const char* pruebas = std::getenv("VANTOREL_TEST_DIR");
    ASSERT_TRUE(bin && pruebas);
    fs::path raiz_proyecto = fs::path(pruebas).parent_path();
    // The process id keeps simultaneous runs apart; a folder left under the same name is removed
    // first.
    auto tmp = fs::temp_directory_path() / ("vantorel-paquete-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    auto raiz = tmp / "raiz";
    fs::create_directories(raiz / "var/lib/dpkg/info");
    fs::create_directories(raiz / "var/lib/dpkg/updates");
    // An empty status file gives dpkg a database with no packages installed.
    std::ofstream(raiz / "var/lib/dpkg/status").close();

    auto hecho = correr((raiz_proyecto / "scripts/paquete-deb").string() + " " + fs::path(bin).parent_path().string() +
                        " " + tmp.string());
    ASSERT_EQ(hecho.estado, 0) << hecho.texto;
    // The script's last line of output is the package path: "aviso\n/x/y.deb\n" loses its final
    // newline, then everything up to the last remaining one. With a single line, npos + 1 is 0 and
    // the whole text stays.
    std::string deb = hecho.texto.substr(0, hecho.texto.find_last_not_of('\n') + 1);
    deb = deb.substr(deb.find_last_of('\n') + 1);
    ASSERT_TRUE(fs::exists(deb)) << hecho.texto;

    // Named and described as the launcher's own configuration says.
    EXPECT_EQ(fs::path(deb).filename().string().substr(0, 9), "tolvexar_");
    EXPECT_EQ(correr("dpkg-deb -f " + deb + " Package").texto, "tolvexar\n");
    // 37 bytes are the first line with its newline; the dash takes three of them in UTF-8.
    EXPECT_EQ(correr("dpkg-deb -f " + deb + " Description").texto.substr(0, 37),
              "Vantorel \u2014 TikTok Live a Minecraft\n");
    EXPECT_TRUE(correr("dpkg-deb -f " + deb + " Maintainer").texto.starts_with("Quillora <"));

    // Runtime libraries and Node.js are declared, not bundled.
    auto control = correr("dpkg-deb -f " + deb + " Depends");
    for (auto paquete : {"libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl", "libgcrypt", "nodejs"})
        EXPECT_NE(control.texto.find(paquete), std::string::npos) << paquete << " en " << control.texto;

    // The private root lacks the dependencies; the package's own files are what is checked.
    std::string dpkg = "dpkg --root=" + raiz.string() + " --force-depends --force-not-root --force-script-chrootless ";
    auto instalado = correr(dpkg + "-i " + deb);
    ASSERT_EQ(instalado.estado, 0) << instalado.texto;

    auto exe = raiz / "opt/vantorel/Vantorel";
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    for (auto f : {"nucleo.js", "gestorPerfiles.js", "replicadorRemoto.js", "web/perfiles/login.html",
                   "web/nucleo/arcade/cajas.html", "usr/share/icons/hicolor/128x128/apps/vantorel.png"}) {
        // Paths under usr/ hang from the root itself, the others from the application's folder.
        auto p = std::string(f).starts_with("usr/") ? raiz / f : raiz / "opt/vantorel" / f;
        EXPECT_TRUE(fs::is_regular_file(p)) << p;
    }
    // Reads the link's own text: following it would lead to the host's /usr/bin, outside the
    // private root.
    EXPECT_EQ(fs::read_symlink(raiz / "opt/vantorel/node"), "/usr/bin/node");
    // The menu entry starts the command that the package links to the executable.
    std::ifstream entrada(raiz / "usr/share/applications/vantorel.desktop");
    std::string linea, exec, comentario;
    while (std::getline(entrada, linea)) {
        if (linea.starts_with("Exec=")) exec = linea.substr(5);
        if (linea.starts_with("Comment=")) comentario = linea.substr(8);
    }
    ASSERT_FALSE(exec.empty());
    EXPECT_EQ(comentario, "Vantorel \u2014 TikTok Live a Minecraft");
    // Only the command name counts, so arguments after the first space are cut off; without a
    // space, the whole value is used.
    EXPECT_EQ(fs::read_symlink(raiz / "usr/bin" / exec.substr(0, exec.find(' '))), "/opt/vantorel/Vantorel");
    auto valida = correr("desktop-file-validate " + (raiz / "usr/share/applications/vantorel.desktop").string());
    EXPECT_EQ(valida.estado, 0) << valida.texto;

    // Purging goes by package name, not by file, and removes configuration files as well.
    auto quitado = correr(dpkg + "-P tolvexar");
    ASSERT_EQ(quitado.estado, 0) << quitado.texto;
    // The database folder is left out because the test created it and dpkg keeps its own records
    // there.
    EXPECT_EQ(archivos_bajo(raiz, "var/lib/dpkg"), std::vector<std::string>{});
    fs::remove_all(tmp);
}
