// The extra CA file of test builds, trusted beside the system's roots, never
// instead of checking: a chain must still end in a root, and the name must match.
#include "platform/windows/certificados_windows.hpp"

#include "platform/windows/actualizador_windows.hpp"
#include "shell/texto.hpp"

#include <winhttp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vantorel::windows_backend {
namespace {

Resultado<std::string> leer_archivo(const std::string& ruta) {
    std::ifstream in(texto::ruta_de_utf8(ruta), std::ios::binary);
    if (!in) return fallo("no se pudo leer el archivo de certificados " + ruta);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Almacen {
    HCERTSTORE h = nullptr;
    ~Almacen() {
        if (h) ::CertCloseStore(h, 0);
    }
};

}  // namespace

bool cadena_confiable(PCCERT_CONTEXT cert, const std::wstring& host,
                      const std::vector<std::vector<std::uint8_t>>& cas) {
    Almacen extra{::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr)};
    Almacen todos{::CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr)};
    if (!extra.h || !todos.h) return false;
    for (auto& der : cas)
        ::CertAddEncodedCertificateToStore(extra.h, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                           CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    ::CertAddStoreToCollection(todos.h, extra.h, 0, 0);
    // The intermediates the server sent.
    if (cert->hCertStore) ::CertAddStoreToCollection(todos.h, cert->hCertStore, 0, 0);

    LPSTR uso[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = uso;
    PCCERT_CHAIN_CONTEXT cadena = nullptr;
    if (!::CertGetCertificateChain(nullptr, cert, nullptr, todos.h, &para, 0, nullptr, &cadena) || !cadena)
        return false;
    bool ok = false;
    DWORD errores = cadena->TrustStatus.dwErrorStatus;
    DWORD ignorar = 0;
    if (errores == CERT_TRUST_IS_UNTRUSTED_ROOT && cadena->cChain > 0) {
        auto* simple = cadena->rgpChain[cadena->cChain - 1];
        PCCERT_CONTEXT raiz = simple->cElement > 0 ? simple->rgpElement[simple->cElement - 1]->pCertContext : nullptr;
        for (auto& der : cas) {
            if (!raiz) break;
            if (raiz->cbCertEncoded == der.size() &&
                std::equal(der.begin(), der.end(), raiz->pbCertEncoded)) {
                ignorar = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
                errores = CERT_TRUST_NO_ERROR;
                break;
            }
        }
    }
    if (errores == CERT_TRUST_NO_ERROR) {
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = ignorar;
        ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
        CERT_CHAIN_POLICY_PARA politica{};
        politica.cbSize = sizeof politica;
        politica.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS estado{};
        estado.cbSize = sizeof estado;
        ok = ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, cadena, &politica, &estado) &&
             estado.dwError == 0;
    }
    ::CertFreeCertificateChain(cadena);
    return ok;
}

Resultado<AjustesCliente> preparar_cliente(const UpdaterConfig& config) {
    AjustesCliente a;
    a.user_agent = texto::ruta_de_utf8("Vantorel/" + config.running_version).wstring();
    if (config.extra_ca_file.empty()) return a;
    auto pem = leer_archivo(config.extra_ca_file);
    if (!pem) return fallo(pem.error());
    constexpr std::string_view INICIO = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view FIN = "-----END CERTIFICATE-----";
    for (std::size_t desde = pem->find(INICIO); desde != std::string::npos; desde = pem->find(INICIO, desde)) {
        std::size_t hasta = pem->find(FIN, desde);
        if (hasta == std::string::npos) break;
        hasta += FIN.size();
        std::string bloque = pem->substr(desde, hasta - desde);
        DWORD n = 0;
        if (::CryptStringToBinaryA(bloque.c_str(), static_cast<DWORD>(bloque.size()), CRYPT_STRING_BASE64HEADER,
                                   nullptr, &n, nullptr, nullptr)) {
            std::vector<std::uint8_t> der(n);
            if (::CryptStringToBinaryA(bloque.c_str(), static_cast<DWORD>(bloque.size()), CRYPT_STRING_BASE64HEADER,
                                       der.data(), &n, nullptr, nullptr)) {
                der.resize(n);
                a.ca_extra.push_back(std::move(der));
            }
        }
        desde = hasta;
    }
    if (a.ca_extra.empty()) return fallo("el archivo de certificados " + config.extra_ca_file + " no tiene ninguno");
    return a;
}

}  // namespace vantorel::windows_backend
