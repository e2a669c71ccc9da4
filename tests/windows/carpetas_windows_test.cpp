// The known folders come from the shell, and agree with what the system
// tells every program through its environment.
#include "platform/windows/plataforma_windows.hpp"
#include "shell/texto.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

using namespace vantorel;

namespace {

// An unset variable gives an empty path. The buffer has room for the longest value Windows allows,
// 32767 characters and the final null, and on success `n` leaves that null out.
std::filesystem::path del_entorno(const wchar_t* nombre) {
    wchar_t valor[32768];
    DWORD n = ::GetEnvironmentVariableW(nombre, valor, 32768);
    return n ? std::filesystem::path(std::wstring(valor, n)) : std::filesystem::path();
}

}  // namespace

TEST(CarpetasWindows, CoincidenConLasDelSistema) {
    auto carpetas = windows_backend::crear_carpetas();
    struct Caso {
        const char* que;
        Resultado<std::filesystem::path> ruta;
        const wchar_t* variable;
    };
    // Config has to match roaming and Cache has to match local, so each of those two variables is
    // checked through two calls.
    const Caso casos[] = {
        {"roaming", carpetas->roaming_app_data(), L"APPDATA"},
        {"local", carpetas->local_app_data(), L"LOCALAPPDATA"},
        {"config", carpetas->user_folder(UserFolder::Config), L"APPDATA"},
        {"cache", carpetas->user_folder(UserFolder::Cache), L"LOCALAPPDATA"},
        {"home", carpetas->user_folder(UserFolder::Home), L"USERPROFILE"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        ASSERT_TRUE(c.ruta) << c.ruta.error();
        auto esperada = del_entorno(c.variable);
        // `equivalent` throws on paths that don't exist, so an unset variable has to stop the test
        // here.
        ASSERT_FALSE(esperada.empty());
        EXPECT_TRUE(c.ruta->is_absolute());
        // Asks whether both paths lead to the same folder on disk, so differences of case or
        // separators in the text don't matter.
        EXPECT_TRUE(std::filesystem::equivalent(*c.ruta, esperada))
            << texto::utf8_de_ruta(*c.ruta) << " / " << texto::utf8_de_ruta(esperada);
    }
    auto roaming = carpetas->roaming_app_data();
    auto local = carpetas->local_app_data();
    ASSERT_TRUE(roaming && local);
    EXPECT_FALSE(std::filesystem::equivalent(*roaming, *local));

    auto temporal = carpetas->user_folder(UserFolder::Temp);
    ASSERT_TRUE(temporal) << temporal.error();
    // Unlike the folders above, this one is compared as path text.
    EXPECT_EQ(*temporal, std::filesystem::temp_directory_path());
    // No variable of the environment is read for Documents, so only success and an absolute path
    // are asked for.
    auto documentos = carpetas->user_folder(UserFolder::Documents);
    ASSERT_TRUE(documentos) << documentos.error();
    EXPECT_TRUE(documentos->is_absolute());
}
