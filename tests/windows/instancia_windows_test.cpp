// One running copy per user, for real: later starts are separate processes
// (the helper beside the test) and this process is the running copy.
#include "platform/windows/plataforma_windows.hpp"
#include "shell/texto.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

// Exit statuses of the helper: 10 when its acquire gave true, 20 when it gave false. They must
// match the numbers returned by instancia_de_prueba.cpp; its other statuses (2, 30) and the -1 and
// -2 of otro_inicio stay distinct from both.
constexpr int PRIMERA = 10;
constexpr int SEGUNDA = 20;
constexpr DWORD ESPERA_MS = 30000;

// The process id keeps simultaneous runs of this test apart and the counter keeps cases within one
// run apart: process 1234 gets "vantorel-prueba-1234-1", then "vantorel-prueba-1234-2".
std::string identificador_nuevo() {
    static std::atomic<int> n{0};
    return "vantorel-prueba-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++n);
}

std::filesystem::path ayudante() {
    wchar_t yo[MAX_PATH];
    ::GetModuleFileNameW(nullptr, yo, MAX_PATH);
    return std::filesystem::path(yo).parent_path() / L"instancia_de_prueba.exe";
}

// Starts the helper and answers its exit status; while it runs, this thread
// keeps its message loop going, as the UI thread of the running copy would.
int otro_inicio(const std::vector<std::string>& args, const std::filesystem::path& carpeta) {
    // One writable buffer, built up argument by argument with the program first, because
    // CreateProcessW may modify the command line it is handed.
    std::wstring linea;
    windows_backend::citar_argumento(linea, ayudante().native());
    for (auto& a : args) windows_backend::citar_argumento(linea, texto::ruta_de_utf8(a).native());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, linea.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          carpeta.c_str(), &si, &pi))
        return -1;
    ::CloseHandle(pi.hThread);
    const ULONGLONG limite = ::GetTickCount64() + ESPERA_MS;
    // Stays at -2 if the time runs out; the cast back to int on return restores the sign. A helper
    // that could not be started gives -1 instead.
    DWORD codigo = static_cast<DWORD>(-2);
    for (;;) {
        const ULONGLONG ahora = ::GetTickCount64();
        if (ahora >= limite) break;
        // WAIT_OBJECT_0 means the helper ended; one more than that means a message arrived. The
        // time left is recomputed on each turn, so a stream of messages cannot stretch the total
        // beyond ESPERA_MS.
        DWORD r = ::MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, static_cast<DWORD>(limite - ahora), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) {
            ::GetExitCodeProcess(pi.hProcess, &codigo);
            break;
        }
        // The queue is emptied before waiting again: the wait wakes for new input, not for
        // messages an earlier peek already saw and left there.
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    }
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(codigo);
}

// Runs this thread's message loop until `listo` holds, bounded.
template <class F>
bool atender_mensajes_hasta(F&& listo) {
    const ULONGLONG limite = ::GetTickCount64() + ESPERA_MS;
    // The condition is tested before the first wait, so one that already holds returns at once,
    // and again after each batch of messages. A change made without a message to this thread would
    // go unnoticed until the wait ends.
    while (!listo()) {
        const ULONGLONG ahora = ::GetTickCount64();
        if (ahora >= limite) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(limite - ahora), QS_ALLINPUT);
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&m);
    }
    return true;
}

struct Inicio {
    std::vector<std::string> args;
    std::string cwd;
    DWORD hilo = 0;
};

std::wstring sid_propio() {
    HANDLE t = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &t);
    // The first call has no buffer and only reports the size needed in n; the second fills the
    // buffer. The SID pointer in TOKEN_USER points into that same buffer, so datos must outlive
    // the conversion to text.
    DWORD n = 0;
    ::GetTokenInformation(t, TokenUser, nullptr, 0, &n);
    std::vector<unsigned char> datos(n);
    ::GetTokenInformation(t, TokenUser, datos.data(), n, &n);
    ::CloseHandle(t);
    wchar_t* s = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(datos.data())->User.Sid, &s);
    std::wstring r(s);
    ::LocalFree(s);
    return r;
}

}  // namespace

TEST(InstanciaWindows, UnSegundoInicioAvisaConSusArgumentosYCarpetaYTerminaSinTomarla) {
    const auto id = identificador_nuevo();
    std::vector<Inicio> inicios;
    auto primera = windows_backend::crear_instancia();
    // The callback writes to inicios without a lock, which holds only because it runs on this
    // thread while messages are dispatched; the recorded thread id checks that below.
    auto r = primera->acquire(id, [&](std::vector<std::string> args, std::string cwd) {
        inicios.push_back({std::move(args), std::move(cwd), ::GetCurrentThreadId()});
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);

    auto carpeta = std::filesystem::temp_directory_path() / L"vantorel carpeta ñandú €";
    std::filesystem::create_directories(carpeta);
    // The id goes first because the helper takes it as argv[1]. The rest strain the quoting: a
    // space, characters outside the ANSI range and the basic plane, inner quotes, and a backslash
    // right before the closing quote.
    const std::vector<std::string> args{id, "uno", "con espacio", "ñandú € 😀", "comillas \"adentro\" y \\barra\\"};
    EXPECT_EQ(otro_inicio(args, carpeta), SEGUNDA);
    // The helper can end before its notice has been dispatched here, so its exit status alone does
    // not mean the callback has run.
    ASSERT_TRUE(atender_mensajes_hasta([&] { return !inicios.empty(); }));

    // On the thread that took the instance, once per later start.
    ASSERT_EQ(inicios.size(), 1u);
    EXPECT_EQ(inicios[0].hilo, ::GetCurrentThreadId());
    // The helper's own program path precedes the five arguments, so six are expected.
    ASSERT_EQ(inicios[0].args.size(), args.size() + 1);
    EXPECT_TRUE(inicios[0].args[0].ends_with("instancia_de_prueba.exe")) << inicios[0].args[0];
    EXPECT_EQ(std::vector<std::string>(inicios[0].args.begin() + 1, inicios[0].args.end()), args);
    // Compares the folders themselves, since the same one can be spelled in different ways; the
    // next check covers the UTF-8 text of its name.
    EXPECT_TRUE(std::filesystem::equivalent(texto::ruta_de_utf8(inicios[0].cwd), carpeta)) << inicios[0].cwd;
    EXPECT_TRUE(inicios[0].cwd.ends_with("vantorel carpeta ñandú €")) << inicios[0].cwd;

    // A second later start shows that the running copy goes on listening after serving one.
    EXPECT_EQ(otro_inicio({id, "otra vez"}, carpeta), SEGUNDA);
    ASSERT_TRUE(atender_mensajes_hasta([&] { return inicios.size() == 2; }));
    EXPECT_EQ(inicios[1].args.back(), "otra vez");

    // Taking it twice through the same object is an error, unlike a second object, which gets
    // false.
    auto de_nuevo = primera->acquire(id, {});
    ASSERT_FALSE(de_nuevo);
    EXPECT_EQ(de_nuevo.error(), "la instancia única ya estaba tomada por este proceso");

    // Released: the next start is the running copy.
    primera.reset();
    EXPECT_EQ(otro_inicio({id}, carpeta), PRIMERA);
    // The helper that just ended may still be holding it as its folder.
    std::error_code ec;
    std::filesystem::remove_all(carpeta, ec);
}

TEST(InstanciaWindows, OtroObjetoDelMismoUsuarioEsUnInicioPosterior) {
    const auto id = identificador_nuevo();
    auto primera = windows_backend::crear_instancia();
    bool avisado = false;
    ASSERT_TRUE(*primera->acquire(id, [&](std::vector<std::string>, std::string) { avisado = true; }));
    auto segunda = windows_backend::crear_instancia();
    // Even within one process, a second object counts as a later start: success holding false,
    // with the notice going to the first object's callback.
    auto r = segunda->acquire(id, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(atender_mensajes_hasta([&] { return avisado; }));
}

TEST(InstanciaWindows, UnInicioQueNoEscribeNadaNoTrabaAlSiguiente) {
    const auto id = identificador_nuevo();
    int avisos = 0;
    auto primera = windows_backend::crear_instancia();
    ASSERT_TRUE(*primera->acquire(id, [&](std::vector<std::string>, std::string) { ++avisos; }));
    // Connected and silent, holding the pipe's only instance.
    const std::wstring tuberia = L"\\\\.\\pipe\\" + texto::ruta_de_utf8(id).native() + L"-" + sid_propio();
    // Opened by the name the running copy must be using: the id, a dash and the user's SID. If
    // that scheme changes, this open fails and the case stops at the next line.
    HANDLE mudo = ::CreateFileW(tuberia.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(mudo, INVALID_HANDLE_VALUE) << ::GetLastError();
    // mudo stays open throughout, so the helper can only get through if the running copy drops the
    // silent client by itself. Exactly one notice is then expected: the silent connection must not
    // count as a start.
    EXPECT_EQ(otro_inicio({id, "después"}, std::filesystem::temp_directory_path()), SEGUNDA);
    EXPECT_TRUE(atender_mensajes_hasta([&] { return avisos == 1; }));
    ::CloseHandle(mudo);
}

TEST(InstanciaWindows, ConElNombreTomadoYNadieEscuchandoFallaSinColgarse) {
    // A copy on its way out: the name is still there, its pipe is gone.
    const auto id = identificador_nuevo();
    const std::wstring nombre = L"Local\\" + texto::ruta_de_utf8(id).native() + L"-" + sid_propio();
    // Created without taking ownership: the existence of the name is enough to make acquire see it
    // as taken. With no pipe behind it, acquire can neither take the instance nor hand over, and
    // must answer with an error.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, nombre.c_str());
    ASSERT_NE(mutex, nullptr);
    auto r = windows_backend::crear_instancia()->acquire(id, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("no se pudo tomar ni avisar a la instancia única: ")) << r.error();
    ::CloseHandle(mutex);
    // Once it is gone, the name is free again.
    auto otra = windows_backend::crear_instancia();
    // Closing the last handle removed the mutex, so the same id can now be taken as a first copy.
    auto t = otra->acquire(id, {});
    ASSERT_TRUE(t) << t.error();
    EXPECT_TRUE(*t);
}

TEST(InstanciaWindows, IdentificadoresQueNoSirvenDeNombre) {
    // Each rejected id with its exact message: empty, with a backslash (a separator in kernel
    // object names), and 101 characters long. Each is tried on a fresh object, so no result
    // depends on the one before.
    for (const auto& [id, error] : std::vector<std::pair<std::string, std::string>>{
             {"", "el identificador de instancia no sirve de nombre: «»"},
             {"con\\barra", "el identificador de instancia no sirve de nombre: «con\\barra»"},
             {std::string(101, 'x'), "el identificador de instancia es demasiado largo: " + std::string(101, 'x')},
         }) {
        auto r = windows_backend::crear_instancia()->acquire(id, {});
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error(), error);
    }
}
