// The real Vantorel.exe under Wine, in a prefix of this test's own, with the
// real node.exe and the reference services: it starts them hidden, shows
// main, hands a second start over to the running copy, and quits in order on
// WM_CLOSE (what `taskkill` without /F sends) with nothing left behind.
#include "support/e2e_windows.hpp"

using namespace vantorel;
using namespace vantorel::e2e_windows;

TEST_F(LanzadorWindows, LevantaLosServiciosYSeCierraEnOrden) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    auto servicios = procesos_llamados(L"node.exe");
    EXPECT_EQ(servicios.size(), 3u);
    // The services answer on loopback.
    EXPECT_NE(pedir(3210, "/").find("HTTP/1.1"), std::string::npos);
    EXPECT_NE(pedir(3211, "/").find("HTTP/1.1"), std::string::npos);
    // Hidden: no service has a window of its own, not even a console.
    for (DWORD pid : servicios) EXPECT_EQ(ventanas_visibles(pid), 0) << "node.exe " << pid;
    cerrar_en_orden(*p);
}

TEST_F(LanzadorWindows, UnSegundoInicioMuestraMainYTermina) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    HWND main = ventana_de(p->pi.dwProcessId, L"VantorelVentana", L"Vantorel");
    ASSERT_NE(main, nullptr);
    ::ShowWindow(main, SW_HIDE);
    // Makes sure main is really hidden, or the check that the second start shows it would pass
    // without proving anything.
    ASSERT_FALSE(::IsWindowVisible(main));

    auto segundo = lanzar();
    ASSERT_NE(segundo, nullptr);
    auto codigo = segundo->esperar_fin(std::chrono::seconds(60));
    ASSERT_TRUE(codigo.has_value()) << "la segunda copia no terminó";
    EXPECT_EQ(*codigo, 0u);
    // Uses the handle taken before the second start, so the first copy has to show its same window
    // again, not make a new one.
    EXPECT_TRUE(esperar([&] { return ::IsWindowVisible(main) != FALSE; })) << "main no volvió a la vista";
    // Still one copy, its services untouched.
    EXPECT_EQ(procesos_llamados(L"node.exe").size(), 3u);
    cerrar_en_orden(*p);
}

// What Windows shows in the file's properties, and how it starts it.
TEST(EjecutableWindows, IdentidadSubsistemaYManifiesto) {
    const fs::path exe = carpeta_propia() / L"Vantorel.exe";
    DWORD manija = 0;
    DWORD largo = ::GetFileVersionInfoSizeW(exe.c_str(), &manija);
    ASSERT_GT(largo, 0u);
    std::vector<std::uint8_t> datos(largo);
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, largo, datos.data()));
    VS_FIXEDFILEINFO* fijo = nullptr;
    UINT n = 0;
    ASSERT_TRUE(::VerQueryValueW(datos.data(), L"\\", reinterpret_cast<void**>(&fijo), &n));
    // Each half packs two numbers of 16 bits: 0 and 1 here, 142 and 0 below, which together read
    // 0.1.142.0.
    EXPECT_EQ(fijo->dwFileVersionMS, (0u << 16) | 1u);
    EXPECT_EQ(fijo->dwFileVersionLS, (142u << 16) | 0u);
    EXPECT_EQ(fijo->dwProductVersionMS, fijo->dwFileVersionMS);
    EXPECT_EQ(fijo->dwProductVersionLS, fijo->dwFileVersionLS);
    // Reads one text of the version block, whose name joins a language and a code page in
    // hexadecimal. A missing key gives an empty string, so the comparison fails instead of reading
    // a null pointer.
    auto texto = [&](const wchar_t* clave) {
        wchar_t* v = nullptr;
        UINT m = 0;
        std::wstring ruta = std::wstring(L"\\StringFileInfo\\040904b0\\") + clave;
        return ::VerQueryValueW(datos.data(), ruta.c_str(), reinterpret_cast<void**>(&v), &m) && v
                   ? std::wstring(v)
                   : std::wstring();
    };
    EXPECT_EQ(texto(L"CompanyName"), L"quillora");
    EXPECT_EQ(texto(L"FileDescription"), L"Vantorel");
    EXPECT_EQ(texto(L"ProductName"), L"Vantorel");
    EXPECT_EQ(texto(L"FileVersion"), L"0.1.142");
    EXPECT_EQ(texto(L"ProductVersion"), L"0.1.142");

    // A GUI program (no console window), with its icon and its manifest.
    HMODULE m = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(m, nullptr);
    // With these load flags Windows marks the low two bits of the handle, so they are cleared to
    // get the address where the file is mapped.
    auto* base = reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(m) & ~std::uintptr_t{3});
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_NE(::FindResourceW(m, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
    HRSRC r = ::FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(r, nullptr);
    // The resource has no final null, so its length comes from SizeofResource. The copy also
    // outlives FreeLibrary.
    std::string manifiesto(static_cast<const char*>(::LockResource(::LoadResource(m, r))), ::SizeofResource(m, r));
    EXPECT_NE(manifiesto.find("PerMonitorV2"), std::string::npos);
    // With `asInvoker` the program runs with the rights of whoever starts it and asks for no
    // elevation.
    EXPECT_NE(manifiesto.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifiesto.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    ::FreeLibrary(m);
}

// Explorer restarting takes the tray icon with it: the taskbar's broadcast
// brings it back. Closing main hides it and quits in order.
TEST_F(LanzadorWindows, LaBandejaVuelveConElExploradorYCerrarMainSale) {
    auto p = arrancar();
    ASSERT_NE(p, nullptr);
    HWND control = ventana_de(p->pi.dwProcessId, L"VantorelControl");
    ASSERT_NE(control, nullptr);
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = control;
    d.uID = 1;
    auto hay_icono = [&] { return ::Shell_NotifyIconW(NIM_MODIFY, &d) != FALSE; };
    ASSERT_TRUE(esperar(hay_icono)) << "no hay ícono en la bandeja";
    // What a restarting Explorer leaves: no icon, then its broadcast.
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &d));
    ASSERT_FALSE(hay_icono());
    ::PostMessageW(control, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(esperar(hay_icono)) << "el ícono no volvió";

    HWND main = ventana_de(p->pi.dwProcessId, L"VantorelVentana", L"Vantorel");
    ASSERT_NE(main, nullptr);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    auto codigo = p->esperar_fin(PLAZO);
    ASSERT_TRUE(codigo.has_value()) << "Vantorel no terminó";
    EXPECT_EQ(*codigo, 0u);
    EXPECT_TRUE(esperar([] { return procesos_llamados(L"node.exe").empty(); }, std::chrono::seconds(30)))
        << "quedaron servicios vivos";
}
