// The file-open dialog of the pages: the system's common item dialog, modal
// to the page's window, shown from the loop once the command has answered.
// Its answer comes exactly once: the paths chosen, none, or the window gone.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/plataforma_windows.hpp"
#include "platform/windows/shell_windows.hpp"

#include <fmt/format.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace vantorel::windows_backend {

using Microsoft::WRL::ComPtr;

struct PaginasWindows::Dialogo {
    std::string label;
    ComPtr<IFileOpenDialog> dialogo;
    FileDialogDone hecho;
    bool respondido = false;

    void responder(Resultado<std::vector<std::string>> r) {
        if (respondido) return;
        respondido = true;
        auto h = std::move(hecho);
        if (h) h(std::move(r));
    }
};

namespace {

Resultado<void> no_se_abrio(HRESULT hr) {
    return fallo("No se pudo abrir el diálogo de archivos (" + hresult(hr) + ").");
}

ComPtr<IShellItem> item_de(const std::filesystem::path& ruta) {
    ComPtr<IShellItem> r;
    if (FAILED(::SHCreateItemFromParsingName(ruta.c_str(), nullptr, IID_PPV_ARGS(&r)))) return nullptr;
    return r;
}

// Where it opens: a folder as it is; a file (or one to be) in its folder, by name.
void poner_lugar(IFileOpenDialog& d, const std::filesystem::path& ruta) {
    std::error_code e;
    if (std::filesystem::is_directory(ruta, e)) {
        if (auto carpeta = item_de(ruta)) d.SetFolder(carpeta.Get());
        return;
    }
    if (std::filesystem::is_directory(ruta.parent_path(), e))
        if (auto carpeta = item_de(ruta.parent_path())) d.SetFolder(carpeta.Get());
    if (ruta.has_filename()) d.SetFileName(ruta.filename().c_str());
}

HRESULT poner_filtros(IFileOpenDialog& d, const std::vector<FileFilter>& filtros) {
    std::vector<std::wstring> nombres, patrones;
    for (const auto& f : filtros) {
        std::wstring p;
        for (const auto& ext : f.extensions) p += (p.empty() ? L"" : L";") + (ext == "*" ? L"*.*" : L"*." + ancho(ext));
        nombres.push_back(ancho(f.name));
        patrones.push_back(p);
    }
    std::vector<COMDLG_FILTERSPEC> tipos;
    for (std::size_t i = 0; i < filtros.size(); ++i) tipos.push_back({nombres[i].c_str(), patrones[i].c_str()});
    return d.SetFileTypes(static_cast<UINT>(tipos.size()), tipos.data());
}

Resultado<std::vector<std::string>> elegidos(IFileOpenDialog& d) {
    ComPtr<IShellItemArray> items;
    if (HRESULT hr = d.GetResults(&items); FAILED(hr))
        return fallo("El diálogo de archivos no dio lo elegido (" + hresult(hr) + ").");
    DWORD n = 0;
    items->GetCount(&n);
    std::vector<std::string> r;
    for (DWORD i = 0; i < n; ++i) {
        ComPtr<IShellItem> item;
        PWSTR ruta = nullptr;
        if (SUCCEEDED(items->GetItemAt(i, &item)) && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &ruta)))
            r.push_back(utf8(ruta));
        ::CoTaskMemFree(ruta);
    }
    return r;
}

}  // namespace

Resultado<void> PaginasWindows::open_file_dialog(const std::string& label, const FileDialogOptions& options,
                                                 FileDialogDone done) {
    if (!shell_.hwnd_de(label)) return fallo(fmt::format("No hay ninguna ventana con la etiqueta \"{}\".", label));
    auto d = std::make_shared<Dialogo>();
    d->label = label;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&d->dialogo));
    if (FAILED(hr)) return no_se_abrio(hr);
    FILEOPENDIALOGOPTIONS o = 0;
    d->dialogo->GetOptions(&o);
    o |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (options.directory) o |= FOS_PICKFOLDERS;
    if (options.multiple) o |= FOS_ALLOWMULTISELECT;
    hr = d->dialogo->SetOptions(o);
    if (SUCCEEDED(hr) && !options.title.empty()) hr = d->dialogo->SetTitle(ancho(options.title).c_str());
    if (SUCCEEDED(hr) && !options.directory && !options.filters.empty()) hr = poner_filtros(*d->dialogo.Get(), options.filters);
    if (FAILED(hr)) return no_se_abrio(hr);
    if (options.default_path) poner_lugar(*d->dialogo.Get(), std::filesystem::path(ancho(*options.default_path)));
    d->hecho = std::move(done);
    dialogos_.push_back(d);
    // Show runs the dialog's own loop: the command answers before it does.
    shell_.run_modal_later([this, d] { mostrar_dialogo(d); });
    return {};
}

void PaginasWindows::mostrar_dialogo(std::shared_ptr<Dialogo> d) {
    HWND dueno = shell_.hwnd_de(d->label);
    if (!d->respondido && dueno) {
        const HRESULT hr = d->dialogo->Show(dueno);
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED))
            d->responder(std::vector<std::string>{});
        else if (SUCCEEDED(hr))
            d->responder(elegidos(*d->dialogo.Get()));
        else
            d->responder(fallo("El diálogo de archivos falló (" + hresult(hr) + ")."));
    }
    d->responder(fallo(DIALOGO_SIN_VENTANA));
    std::erase(dialogos_, d);
}

// Its dialog ends unanswered: the page hears so now, whatever Show says later.
void PaginasWindows::cerrar_dialogos_de(const std::string& label) {
    for (auto& d : dialogos_) {
        if (d->label != label || d->respondido) continue;
        d->responder(fallo(DIALOGO_SIN_VENTANA));
        d->dialogo->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
    }
}

}  // namespace vantorel::windows_backend
