// The pages' encoded pictures through the Windows Imaging Component: the
// first frame, its size checked before a pixel is converted, as 8-bit RGBA
// that is not premultiplied (what the core keeps); and a picture as a menu's
// bitmap, scaled by WIC too.
#include "platform/windows/com_windows.hpp"
#include "platform/windows/paginas_windows.hpp"
#include "platform/windows/shell_windows.hpp"

#include <fmt/format.h>
#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <limits>

namespace vantorel::windows_backend {
namespace {

using Microsoft::WRL::ComPtr;

std::string motivo(HRESULT hr) {
    switch (hr) {
        case WINCODEC_ERR_COMPONENTNOTFOUND:
        case WINCODEC_ERR_UNKNOWNIMAGEFORMAT: return "el formato no se reconoce";
        case WINCODEC_ERR_BADHEADER:
        case WINCODEC_ERR_BADIMAGE:
        case WINCODEC_ERR_BADSTREAMDATA:
        case WINCODEC_ERR_STREAMREAD:
        case WINCODEC_ERR_STREAMNOTAVAILABLE:
        case WINCODEC_ERR_FRAMEMISSING:
        case HRESULT_FROM_WIN32(ERROR_HANDLE_EOF):
        case E_FAIL: return "los datos están dañados o cortados";
        case E_OUTOFMEMORY: return "no hay memoria suficiente";
        default: return "el decodificador la rechazó (" + hresult(hr) + ")";
    }
}

Resultado<Imagen> ilegible(HRESULT hr) { return fallo(imagen_ilegible(motivo(hr))); }

}  // namespace

Resultado<Imagen> decodificar_con_wic(const std::vector<std::uint8_t>& datos) {
    if (datos.size() > std::numeric_limits<DWORD>::max()) return ilegible(E_OUTOFMEMORY);
    ConCom com;
    ComPtr<IWICImagingFactory> fabrica;
    HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&fabrica));
    if (FAILED(hr)) return fallo(imagen_ilegible("el sistema no tiene decodificadores (" + hresult(hr) + ")"));
    ComPtr<IWICStream> flujo;
    hr = fabrica->CreateStream(&flujo);
    if (SUCCEEDED(hr))
        hr = flujo->InitializeFromMemory(const_cast<BYTE*>(datos.data()), static_cast<DWORD>(datos.size()));
    ComPtr<IWICBitmapDecoder> decodificador;
    if (SUCCEEDED(hr))
        hr = fabrica->CreateDecoderFromStream(flujo.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decodificador);
    ComPtr<IWICBitmapFrameDecode> cuadro;
    if (SUCCEEDED(hr)) hr = decodificador->GetFrame(0, &cuadro);
    UINT ancho = 0, alto = 0;
    if (SUCCEEDED(hr)) hr = cuadro->GetSize(&ancho, &alto);
    if (FAILED(hr)) return ilegible(hr);
    if (ancho > MAXIMO_LADO_IMAGEN || alto > MAXIMO_LADO_IMAGEN)
        return fallo(imagen_demasiado_grande());
    if (ancho == 0 || alto == 0) return ilegible(WINCODEC_ERR_BADIMAGE);

    // Every decoder converts to BGRA; RGBA is a swap away.
    ComPtr<IWICBitmapSource> bgra;
    hr = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, cuadro.Get(), &bgra);
    if (FAILED(hr)) return fallo("La imagen no tiene un formato de píxeles que se pueda usar.");
    Imagen r{ancho, alto, {}};
    r.rgba.resize(std::size_t{ancho} * alto * 4);
    hr = bgra->CopyPixels(nullptr, ancho * 4, static_cast<UINT>(r.rgba.size()), r.rgba.data());
    if (FAILED(hr)) return ilegible(hr);
    for (std::size_t i = 0; i < r.rgba.size(); i += 4) std::swap(r.rgba[i], r.rgba[i + 2]);
    return r;
}

HBITMAP mapa_de_bits(const Imagen& imagen, int lado) {
    if (imagen.width == 0 || imagen.height == 0 ||
        imagen.rgba.size() != std::size_t{imagen.width} * imagen.height * 4)
        return nullptr;
    const UINT ancho = lado > 0 ? static_cast<UINT>(lado) : imagen.width;
    const UINT alto = lado > 0 ? static_cast<UINT>(lado) : imagen.height;
    ConCom com;
    ComPtr<IWICImagingFactory> fabrica;
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&fabrica))))
        return nullptr;
    std::vector<std::uint8_t> bgra = imagen.rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    ComPtr<IWICBitmap> origen;
    ComPtr<IWICBitmapScaler> escalador;
    ComPtr<IWICBitmapSource> listo;
    HRESULT hr = fabrica->CreateBitmapFromMemory(imagen.width, imagen.height, GUID_WICPixelFormat32bppBGRA,
                                                 imagen.width * 4, static_cast<UINT>(bgra.size()), bgra.data(), &origen);
    if (SUCCEEDED(hr)) hr = fabrica->CreateBitmapScaler(&escalador);
    if (SUCCEEDED(hr)) hr = escalador->Initialize(origen.Get(), ancho, alto, WICBitmapInterpolationModeFant);
    // Menus blend 32-bpp bitmaps as premultiplied.
    if (SUCCEEDED(hr)) hr = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, escalador.Get(), &listo);
    if (FAILED(hr)) return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(ancho);
    info.bmiHeader.biHeight = -static_cast<LONG>(alto);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP r = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!r) return nullptr;
    if (FAILED(listo->CopyPixels(nullptr, ancho * 4, ancho * alto * 4, static_cast<BYTE*>(bits)))) {
        ::DeleteObject(r);
        return nullptr;
    }
    return r;
}

Resultado<Imagen> PaginasWindows::decode_image(const std::vector<std::uint8_t>& data) {
    return decodificar_con_wic(data);
}

}  // namespace vantorel::windows_backend
