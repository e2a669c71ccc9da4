#pragma once
// The fake web-view engine (tests/windows/motor_falso) from a Windows test:
// putting its DLL where a host finds the engine, and its control channel.
//
// Installing:
//   instalar_como_runtime(base) copies the DLL to
//     <base>\EdgeWebView\Application\120.0.2210.91\EBWebView\x64\EmbeddedBrowserWebView.dll
//   and sets HKCU\<RUNTIME_CLIENT_STATE_KEY> (32-bit view) REG_SZ "EBWebView" =
//     <base>\EdgeWebView\Application\120.0.2210.91
//   desinstalar_runtime() removes that value (and the key when left empty).
//   instalar_como_cargador(carpeta) copies it as <carpeta>\WebView2Loader.dll.
// The DLL's built path: VANTOREL_MOTOR_FALSO_DLL in the environment, else the
// compile definition of the same name (CMake's vantorel_usa_motor_falso()).
//
// The channel: preparar_canal(carpeta) sets VANTOREL_MOTOR_FALSO=<carpeta>
// for this process and the children it starts afterwards; the first
// environment creation starts a loopback server and writes its port to
// <carpeta>\puerto (whole, by rename). ClienteMotorFalso waits for that file
// and connects. One JSON object per line each way, one response per request;
// every response has "ok" (false with "error" on a bad request).
//
//   {"pedido":"estado"}
//     -> {"ok":true,"entornos":[...],"vistas":[...],"fallos":[...]}
//     entornos[i]: {"punto_de_entrada":"cargador"|"runtime","carpeta_datos",
//       "carpeta_navegador" (cargador) | "primer_argumento","tipo_runtime"
//       (runtime),"argumentos","idioma","version_objetivo" (null when the
//       getter failed or gave null),"inicio_de_sesion_unico","hresult"}
//     vistas[i] (id = i + 1, in creation order): {"id","entorno",
//       "ventana_padre" (HWND as a number),"titulo_padre","clase_padre",
//       "visible","limites":{"izquierda","arriba","derecha","abajo"},"zoom",
//       "ajustes":{"IsScriptEnabled":true,...every setting by its name},
//       "fuente","navegaciones":[{"id","uri","origen":"navigate"|"reload"|
//       "navigate_to_string"|"pagina","redirigida","cancelada","completada"}],
//       "documentos_de_texto":[html...],
//       "scripts_agregados":[{"id","texto","quitado"}],
//       "scripts_ejecutados":[texto...],
//       "mensajes_a_pagina":[{"indice","tipo":"json"|"texto","contenido"}],
//       "mensajes_de_pagina":[{"origen","marco","json"|"texto","entregado",
//         "manejadores","motivo"?}],
//       "filtros":[{"uri","contexto"}],
//       "recursos":[{"navegacion" (its id, null for pedir_recurso),"uri",
//         "contexto","metodo","manejadores","respuesta":null|{"estado",
//         "razon","cabeceras" (the raw text given to CreateWebResourceResponse),
//         "bytes","contenido_base64" (the whole content, read from the
//         stream's position at the time the handler returned)}}],
//       "focos":[reason...],"avisos_de_posicion","detenciones",
//       "herramientas_abiertas","respuesta_script","cerrada"}
//     fallos: [{"motivo":"entorno"|"controlador"|"version_objetivo_nula"|
//       "sin_opciones"|"hilo_no_sta"|"ventana_padre_invalida"|"canal",
//       "hresult"}]
//     (hilo_no_sta: the entry point itself returned CO_E_NOTINITIALIZED or
//     RPC_E_CHANGED_MODE; every other refusal comes through the handler.)
//   {"pedido":"publicar","vista":1,"origen":"https://app/x.html",
//    "marco":"principal"|"iframe","json":"{\"a\":1}"}  (or "texto":"hola")
//     -> {"ok":true,"entregado":true,"manejadores":1}
//     Answered after the host's WebMessageReceived handlers returned. An
//     iframe's message is recorded and never delivered. "origen" defaults to
//     the view's source.
//   {"pedido":"esperar_mensajes","vista":1,"desde":0,"limite_ms":5000}
//     -> {"ok":true,"mensajes":[{"indice":0,"tipo":"json","contenido":"..."}]}
//     What the host posted to the page from index "desde" on, as soon as there
//     is any; an empty list at the time limit (or once the view closed).
//   {"pedido":"navegar","vista":1,"uri":"https://...","redirigida":false}
//     -> {"ok":true,"navegacion":{...its record, once NavigationCompleted ran}}
//   {"pedido":"fallar_proceso","vista":1,"tipo":1}
//     -> {"ok":true,"manejadores":1}  (after the ProcessFailed handlers ran)
//   {"pedido":"respuesta_script","vista":1,"json":"42"} -> {"ok":true}
//     What ExecuteScript answers from then on (default "true").
//   {"pedido":"pedir_recurso","vista":1,"uri":"https://app/a.js","contexto":6}
//     -> {"ok":true,"recurso":null|{...its "recursos" record}}
//     A request made by the page (context default 8, fetch): raised as
//     WebResourceRequested when a filter takes it (its address by '*'
//     wildcards, its context ALL or the same), answered once the handlers ran.
//   {"pedido":"ventana_nueva","vista":1,"uri":"https://..."}
//     -> {"ok":true,"ventana":{"uri","manejadores","manejada",
//        "ventana_del_anfitrion","emergente_abierta"}}  (also kept in the
//     view's "ventanas_pedidas"; "emergente_abierta": the engine would have
//     opened a popup of its own: no handler set Handled or a window)
//   {"pedido":"cerrar_pagina","vista":1} -> {"ok":true,"manejadores":1}
//     The page's window.close(): WindowCloseRequested.
//   {"pedido":"tecla","vista":1,"tecla":118,"tipo":0}
//     -> {"ok":true,"manejadores":1,"manejada":true}
//     A key of the page's (a virtual key; "tipo" a COREWEBVIEW2_KEY_EVENT_KIND,
//     0 key down): AcceleratorKeyPressed, and whether a handler took it.
//   A navigation plays NavigationStarting, then (unless cancelled) the
//   document's WebResourceRequested (context 1) when a filter takes it,
//   SourceChanged (only when the address changes: a reload raises none),
//   ContentLoading (every new document; no arguments given),
//   NavigationCompleted; each step a message of its own.
// publicar, navegar, fallar_proceso and pedir_recurso run on the environment's thread: that
// thread must be pumping messages, so call them from another thread.
#include "platform/windows/webview2_argumentos.hpp"
#include "platform/windows/webview2_carga.hpp"
#include "platform/windows/webview2_declaraciones.hpp"

#include <nlohmann/json.hpp>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace vantorel::prueba {

inline constexpr wchar_t VERSION_MOTOR_FALSO[] = L"120.0.2210.91";

inline std::filesystem::path ruta_dll_motor_falso() {
    if (const wchar_t* v = ::_wgetenv(L"VANTOREL_MOTOR_FALSO_DLL"); v && *v) return v;
#ifdef VANTOREL_MOTOR_FALSO_DLL
    return std::filesystem::path(VANTOREL_MOTOR_FALSO_DLL);
#else
    return {};
#endif
}

inline bool copiar_motor_falso(const std::filesystem::path& destino) {
    std::error_code e;
    std::filesystem::create_directories(destino.parent_path(), e);
    return ::CopyFileW(ruta_dll_motor_falso().c_str(), destino.c_str(), FALSE) != 0;
}

// The runtime's folder (the one the registry names), or nothing on failure.
inline std::optional<std::filesystem::path> instalar_como_runtime(const std::filesystem::path& base) {
    namespace wv = windows_backend::webview2;
    auto carpeta = base / L"EdgeWebView" / L"Application" / VERSION_MOTOR_FALSO;
    if (!copiar_motor_falso(carpeta / wv::RUNTIME_CLIENT_DLL)) return std::nullopt;
    HKEY clave = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wv::RUNTIME_CLIENT_STATE_KEY, 0, nullptr, 0,
                          KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &clave, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring valor = carpeta.wstring();
    LONG r = ::RegSetValueExW(clave, wv::RUNTIME_FOLDER_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                              static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(clave);
    if (r != ERROR_SUCCESS) return std::nullopt;
    return carpeta;
}

inline void desinstalar_runtime() {
    namespace wv = windows_backend::webview2;
    HKEY clave = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wv::RUNTIME_CLIENT_STATE_KEY, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                        &clave) == ERROR_SUCCESS) {
        ::RegDeleteValueW(clave, wv::RUNTIME_FOLDER_VALUE);
        ::RegCloseKey(clave);
    }
    // Fails, harmlessly, while the key holds anything else.
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, wv::RUNTIME_CLIENT_STATE_KEY, KEY_WOW64_32KEY, 0);
}

inline std::optional<std::filesystem::path> instalar_como_cargador(const std::filesystem::path& carpeta_del_exe) {
    auto destino = carpeta_del_exe / L"WebView2Loader.dll";
    if (!copiar_motor_falso(destino)) return std::nullopt;
    return destino;
}

// The channel's folder for the environments created from now on, in this
// process and the ones it starts; an old port file is removed.
inline void preparar_canal(const std::filesystem::path& carpeta) {
    std::error_code e;
    std::filesystem::create_directories(carpeta, e);
    std::filesystem::remove(carpeta / L"puerto", e);
    ::SetEnvironmentVariableW(L"VANTOREL_MOTOR_FALSO", carpeta.c_str());
}

class ClienteMotorFalso {
public:
    explicit ClienteMotorFalso(std::filesystem::path carpeta) : carpeta_(std::move(carpeta)) {
        WSADATA datos;
        ::WSAStartup(MAKEWORD(2, 2), &datos);
    }
    ~ClienteMotorFalso() {
        if (s_ != INVALID_SOCKET) ::closesocket(s_);
        ::WSACleanup();
    }
    ClienteMotorFalso(const ClienteMotorFalso&) = delete;
    ClienteMotorFalso& operator=(const ClienteMotorFalso&) = delete;

    // Waits for the port file (woken by the folder's change notifications,
    // looked at again every half second where a file system sends none) and
    // connects.
    bool conectar(std::chrono::milliseconds limite = std::chrono::seconds(60)) {
        auto fin = std::chrono::steady_clock::now() + limite;
        std::error_code e;
        std::filesystem::create_directories(carpeta_, e);
        HANDLE aviso = ::FindFirstChangeNotificationW(carpeta_.c_str(), FALSE,
                                                      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
        std::optional<int> puerto;
        for (;;) {
            puerto = leer_puerto();
            auto ahora = std::chrono::steady_clock::now();
            if (puerto || ahora >= fin || aviso == INVALID_HANDLE_VALUE) break;
            auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - ahora).count();
            ::WaitForSingleObject(aviso, static_cast<DWORD>(std::min<long long>(resta, 500)));
            ::FindNextChangeNotification(aviso);
        }
        if (aviso != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(aviso);
        if (!puerto) return false;
        s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<u_short>(*puerto));
        if (::connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        BOOL sin_demora = TRUE;
        ::setsockopt(s_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&sin_demora), sizeof sin_demora);
        return true;
    }

    // One request, its one response; {"ok":false,...} when the channel broke.
    nlohmann::json pedir(const nlohmann::json& pedido) {
        if (s_ == INVALID_SOCKET) return falla("sin conexión");
        std::string linea = pedido.dump() + "\n";
        for (std::size_t hecho = 0; hecho < linea.size();) {
            int n = ::send(s_, linea.data() + hecho, static_cast<int>(linea.size() - hecho), 0);
            if (n <= 0) return falla("envío fallido");
            hecho += static_cast<std::size_t>(n);
        }
        std::size_t fin;
        while ((fin = entrada_.find('\n')) == std::string::npos) {
            char b[65536];
            int n = ::recv(s_, b, sizeof b, 0);
            if (n <= 0) return falla("conexión cerrada");
            entrada_.append(b, static_cast<std::size_t>(n));
        }
        std::string respuesta = entrada_.substr(0, fin);
        entrada_.erase(0, fin + 1);
        auto j = nlohmann::json::parse(respuesta, nullptr, false);
        return j.is_discarded() ? falla("respuesta ilegible") : j;
    }

    nlohmann::json estado() { return pedir({{"pedido", "estado"}}); }
    nlohmann::json publicar_json(int vista, const std::string& origen, const std::string& marco,
                                 const std::string& json) {
        return pedir({{"pedido", "publicar"}, {"vista", vista}, {"origen", origen}, {"marco", marco}, {"json", json}});
    }
    nlohmann::json publicar_texto(int vista, const std::string& origen, const std::string& marco,
                                  const std::string& texto) {
        return pedir(
            {{"pedido", "publicar"}, {"vista", vista}, {"origen", origen}, {"marco", marco}, {"texto", texto}});
    }
    nlohmann::json esperar_mensajes(int vista, std::size_t desde, int limite_ms = 10000) {
        return pedir({{"pedido", "esperar_mensajes"}, {"vista", vista}, {"desde", desde}, {"limite_ms", limite_ms}});
    }
    nlohmann::json navegar(int vista, const std::string& uri, bool redirigida = false) {
        return pedir({{"pedido", "navegar"}, {"vista", vista}, {"uri", uri}, {"redirigida", redirigida}});
    }
    nlohmann::json fallar_proceso(int vista, int tipo) {
        return pedir({{"pedido", "fallar_proceso"}, {"vista", vista}, {"tipo", tipo}});
    }
    nlohmann::json ventana_nueva(int vista, const std::string& uri) {
        return pedir({{"pedido", "ventana_nueva"}, {"vista", vista}, {"uri", uri}});
    }
    nlohmann::json cerrar_pagina(int vista) { return pedir({{"pedido", "cerrar_pagina"}, {"vista", vista}}); }
    nlohmann::json respuesta_script(int vista, const std::string& json) {
        return pedir({{"pedido", "respuesta_script"}, {"vista", vista}, {"json", json}});
    }
    nlohmann::json pedir_recurso(int vista, const std::string& uri,
                                 int contexto = windows_backend::webview2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH) {
        return pedir({{"pedido", "pedir_recurso"}, {"vista", vista}, {"uri", uri}, {"contexto", contexto}});
    }

private:
    static nlohmann::json falla(const std::string& texto) { return {{"ok", false}, {"error", texto}}; }

    std::optional<int> leer_puerto() const {
        std::ifstream in(carpeta_ / L"puerto");
        int p = 0;
        if (in >> p && p > 0) return p;
        return std::nullopt;
    }

    std::filesystem::path carpeta_;
    SOCKET s_ = INVALID_SOCKET;
    std::string entrada_;
};

}  // namespace vantorel::prueba
