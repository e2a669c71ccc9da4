// The core's address parser against GLib's, which the bridge used before:
// over tricky addresses both give the same parts (or both refuse), so what
// the permission check judges did not change.
#include "puente/direccion.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vantorel::puente;

namespace {

std::string minusculas(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r) c = g_ascii_tolower(c);
    return r;
}

const char* const DIRECCIONES[] = {
    // ordinary pages
    "http://localhost:3211/login.html", "http://127.0.0.1:3210/arcade/cajas.html", "vantorel://localhost/index.html",
    "vantorel://localhost", "about:blank", "data:text/html,hola", "file:///tmp/x", "blob:http://localhost/1",
    "javascript:alert(1)", "mailto:a@b",
    // upper case
    "HTTP://LocalHost:3211/Login.html", "HtTp://H/", "HTTP+X://h/",
    // userinfo
    "http://user:clave@localhost:80/p", "http://@h/", "http://user@/", "http://a@b@c/", "http://u%41@h/",
    "http://u:p%zz@h/",
    // IPv6
    "http://u@[::1]:3211/x", "http://[::1]/", "http://[::1]", "http://[::1]:/", "http://[FE80::1%25eth0]:8/a",
    "http://[fe80::1%eth0]/", "http://[::1%25]/", "http://[::1%2541]/", "http://[::1%25%41]/",
    "http://[::1%25eth%20]/", "http://[::ffff:1.2.3.4]:1/", "http://[::1.2.3.4]/", "http://[::1.2.3]/",
    "http://[::256.1.1.1]/", "http://[::01.1.1.1]/", "http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1:2:3:4:5:6:7]/", "http://[1:2:3:4:5:6:7::]/", "http://[::1:2:3:4:5:6:7]/",
    "http://[1:2:3:4:5:6:7:8::]/", "http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6::1.2.3.4]/",
    "http://[0001:2:3:4:5:6:7:8]/", "http://[00001::]/", "http://[12345::]/", "http://[1::2::3]/",
    "http://[:1::]/", "http://[1:::2]/", "http://[::1:]/", "http://[::]/", "http://[1::]/", "http://[zz]/",
    "http://[v1.x]/", "http://[::1", "http://[::1]x/", "http://[::1]%/", "http://%5B::1%5D/",
    // percent escapes
    "http://h%41st/p%20q", "http://h%zzst/", "http://ho%st/", "http://h%/", "http://h%00/", "http://h%2Fx/",
    "http://h%3a80/", "http://ex%20ample/", "http://EX%41MPLE/", "http://h/p%41%7e%2d", "http://h/%c3%a9%3a%3A",
    "http://h/%C3%A9", "http://h/%25", "http://h/%", "http://h/%4", "http://h/%00", "http://h/%7f",
    "http://h/a%2Fb", "http://h/p%zz", "http://h/a?b%zz", "http://h/a#%zz", "http://h?%41",
    // bytes that may not stand bare
    "http://h/a b", "http://h/\x7f\x01", "http://h/\xc3\xa9", "http://h/a\"<>{}|^`\\b", "http://h/[x]:@!$&()*+,;=",
    "http://h/a'b", "http://ex ample/", "http://h\\x/",
    // dot segments
    "http://h/a/../b/./c", "http://h/%2e%2e/x", "http://h/%2E/x", "http://h/a/b/..", "http://h/a/./", "http://h/..",
    "http://h/a/%2e", "http://h/a%2fb/../c", "http://h/a//../b", "http://h/./a", "http://h/a/.%2e/b",
    "http://h/a%2e", "http://h/a%2E%2E", "http://h/%2e%2E/", "http://h/.a/..b/", "http://h/a/b/../../..",
    "http://h/a/b/../../../c", "foo:/a/../b", "foo:a/../b", "http://h:1/..", "http://h//x/../y",
    // no path, query, fragment
    "http://host", "http://host?x=1#f", "http://host#f", "http://host/p?q#f?g", "http://h?/a/../b", "http://h:8080",
    "http:", "http://", "http:/sin-autoridad", "http:///x", "a:", "a:b:c",
    // ports
    "http://host:/p", "http://host:99999/p", "http://host:abc/p", "http://host:-1/p", "http://host:65535/",
    "http://host:65536/", "http://host:0/", "http://host:00080/", "http://host:12:34/", "http://[::1]:80:1/",
    "http://[::1]:x/", "http://h:+80/", "http://h: 80/", "http://h:8%30/",
    // not absolute
    "", "nada", "/relativa", "1http://x/", ".",
};

TEST(DireccionFrenteAGlib, MismasPartes) {
    for (const char* d : DIRECCIONES) {
        SCOPED_TRACE(d);
        GUri* uri = g_uri_parse(d, G_URI_FLAGS_ENCODED, nullptr);
        auto p = partir_direccion(d);
        ASSERT_EQ(p.has_value(), uri != nullptr);
        if (!uri) continue;
        EXPECT_EQ(p->esquema, minusculas(g_uri_get_scheme(uri)));
        EXPECT_EQ(p->host, minusculas(g_uri_get_host(uri)));
        const int puerto = g_uri_get_port(uri);
        EXPECT_EQ(p->puerto, puerto >= 0 ? std::optional<std::uint16_t>(puerto) : std::nullopt);
        EXPECT_EQ(p->ruta, g_uri_get_path(uri));
        g_uri_unref(uri);
    }
}

// What a same-document move is compared by.
TEST(DireccionFrenteAGlib, MismoOrigen) {
    for (const char* d : DIRECCIONES) {
        SCOPED_TRACE(d);
        GUri* uri = g_uri_parse(d, GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr);
        auto o = origen_de(d);
        ASSERT_EQ(o.has_value(), uri != nullptr);
        if (!uri) continue;
        EXPECT_EQ(*o, (Origen{minusculas(g_uri_get_scheme(uri)), minusculas(g_uri_get_host(uri)),
                              g_uri_get_port(uri)}));
        g_uri_unref(uri);
    }
}

// The one difference: GLib turns a non-ASCII host into its ASCII form; the
// core refuses it. Neither is a host any permission names.
TEST(DireccionFrenteAGlib, HostNoAsciiSeRechaza) {
    GUri* uri = g_uri_parse("https://m\xc3\xbcnchen.de/", G_URI_FLAGS_ENCODED, nullptr);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(g_uri_get_host(uri), "xn--mnchen-3ya.de");
    g_uri_unref(uri);
    EXPECT_EQ(partir_direccion("https://m\xc3\xbcnchen.de/"), std::nullopt);
    EXPECT_EQ(partir_direccion("http://H%C3%89/"), std::nullopt);
}

}  // namespace
