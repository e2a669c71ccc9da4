// The tray icon: Shell_NotifyIconW on the control window, its menu opened on
// a left or a right click, added again when the taskbar comes back.
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"

#include <shellapi.h>

#include <fmt/format.h>

namespace vantorel::windows_backend {
namespace {

constexpr UINT ID_ICONO = 1;
constexpr UINT PRIMER_ITEM = 1;  // menu command of items_[0]

NOTIFYICONDATAW datos(HWND dueno) {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = dueno;
    d.uID = ID_ICONO;
    return d;
}

}  // namespace

HICON icono_de(const Icon& icono) {
    if (icono.width == 0 || icono.height == 0 || icono.rgba.size() != std::size_t{icono.width} * icono.height * 4)
        return nullptr;
    BITMAPV5HEADER h{};
    h.bV5Size = sizeof h;
    h.bV5Width = static_cast<LONG>(icono.width);
    h.bV5Height = -static_cast<LONG>(icono.height);  // top-down
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC dc = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, dc);
    if (!color) return nullptr;
    auto* bgra = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < icono.rgba.size(); i += 4) {
        bgra[i] = icono.rgba[i + 2];
        bgra[i + 1] = icono.rgba[i + 1];
        bgra[i + 2] = icono.rgba[i];
        bgra[i + 3] = icono.rgba[i + 3];
    }
    // The alpha channel decides; the mask is only there because an icon needs one.
    HBITMAP mascara = ::CreateBitmap(static_cast<int>(icono.width), static_cast<int>(icono.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mascara;
    HICON r = ::CreateIconIndirect(&info);
    ::DeleteObject(color);
    if (mascara) ::DeleteObject(mascara);
    return r;
}

Resultado<std::unique_ptr<Bandeja>> Bandeja::crear(HWND dueno, const Icon& icono, std::vector<TrayMenuItem> items,
                                                   Shell::MenuHandler al_elegir) {
    std::unique_ptr<Bandeja> b(new Bandeja());
    b->dueno_ = dueno;
    b->icono_ = icono_de(icono);
    if (!b->icono_) return fallo("el ícono de la bandeja no tiene el tamaño que declara");
    b->items_ = std::move(items);
    b->al_elegir_ = std::move(al_elegir);
    if (!b->agregar()) return fallo("no se pudo agregar el ícono a la bandeja del sistema");
    return b;
}

bool Bandeja::agregar() {
    auto d = datos(dueno_);
    d.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = MENSAJE_BANDEJA;
    d.hIcon = icono_;
    wcsncpy(d.szTip, L"Vantorel", sizeof d.szTip / sizeof d.szTip[0] - 1);
    if (!::Shell_NotifyIconW(NIM_ADD, &d)) return false;
    d.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &d);
    return true;
}

Bandeja::~Bandeja() {
    auto d = datos(dueno_);
    ::Shell_NotifyIconW(NIM_DELETE, &d);
    if (icono_) ::DestroyIcon(icono_);
}

void Bandeja::volver_a_agregar() { (void)agregar(); }

void Bandeja::al_clic(LPARAM evento) {
    // With NOTIFYICON_VERSION_4 the event is in the low word.
    const UINT que = LOWORD(evento);
    if (que != WM_LBUTTONUP && que != WM_RBUTTONUP && que != WM_CONTEXTMENU) return;
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < items_.size(); ++i)
        ::AppendMenuW(menu, MF_STRING | (items_[i].enabled ? 0 : MF_GRAYED), PRIMER_ITEM + i,
                      ancho(items_[i].text).c_str());
    POINT p{};
    ::GetCursorPos(&p);
    // Without this the menu does not close when the user clicks elsewhere.
    ::SetForegroundWindow(dueno_);
    const UINT elegido = static_cast<UINT>(
        ::TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, dueno_, nullptr));
    ::DestroyMenu(menu);
    if (elegido >= PRIMER_ITEM && elegido < PRIMER_ITEM + items_.size() && al_elegir_)
        al_elegir_(items_[elegido - PRIMER_ITEM].id);
}

}  // namespace vantorel::windows_backend
