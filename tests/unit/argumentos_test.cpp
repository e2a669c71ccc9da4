// The argument readers the core's commands and the backend's share: what they
// take and the exact texts of what they refuse.
#include "ipc/argumentos.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace vantorel;
using Json = arg::Json;

namespace {

// Each reader over one page object: the value it read (as JSON), or its error.
using Lector = std::function<Resultado<Json>(const Json&)>;

// Puts every reader's result into one type so a single table can hold them all. An error passes
// through with its text unchanged, and a value becomes JSON.
template <class T>
Resultado<Json> como_json(Resultado<T> r) {
    if (!r) return fallo(r.error());
    // An empty optional is a successful read and becomes null. The test on the type has to be if
    // constexpr, since **r would not compile for a T such as bool.
    if constexpr (std::is_same_v<T, std::optional<std::string>>) return *r ? Json(**r) : Json(nullptr);
    else return Json(*r);
}

const std::string C = "cmd.x";
Lector texto = [](const Json& a) { return como_json(arg::texto(a, C, "v")); };
Lector textos = [](const Json& a) { return como_json(arg::textos(a, C, "v")); };
Lector booleano = [](const Json& a) { return como_json(arg::booleano(a, C, "v")); };
Lector numero = [](const Json& a) { return como_json(arg::numero(a, C, "v")); };
Lector natural = [](const Json& a) { return como_json(arg::natural(a, C, "v")); };
// The default is true so that the rows can tell it from a value: a missing or null «v» gives true,
// while an explicit false must still come back false.
Lector booleano_o = [](const Json& a) { return como_json(arg::booleano_o(a, C, "v", true)); };
Lector texto_opcional = [](const Json& a) { return como_json(arg::texto_opcional(a, C, "v")); };
// This reader is given no key: it looks up «rid» itself, and its rows expect one text, RID,
// whether the number is missing, negative or too large.
Lector rid = [](const Json& a) { return como_json(arg::rid(a, C)); };

// These texts spell out the command in C and the key «v» given to the readers above, so a change
// to either must be made here too.
const std::string FALTA = "Al comando cmd.x le falta el argumento «v».";
std::string tipo(const std::string& t) { return "El argumento «v» del comando cmd.x tiene que ser " + t + "."; }
const std::string RID = "El comando cmd.x necesita el número «rid» de un recurso.";

}  // namespace

TEST(Argumentos, LoQueLeeCadaLectorYSusErrores) {
    struct Caso {
        // Used only in failure messages, because a std::function has no name to print.
        const char* lector_nombre;
        Lector lector;
        Json args;
        Json leido;          // when it reads
        // Empty means the row must read. The choice rests on this field and not on leido, because
        // null is also a valid reading for texto_opcional.
        std::string error;   // when it refuses
    };
    const Json nada;
    // The numeric rows sit on the limits. natural takes 9007199254740991 (2^53 - 1) and refuses
    // the next integer; it takes 12.0 as 12 but refuses 1.5. rid ends at 4294967295 (2^32 - 1) and
    // is stricter about form, refusing even 1.0.
    const std::vector<Caso> casos{
        {"texto", texto, {{"v", "hola"}}, "hola", ""},
        {"texto", texto, {{"v", ""}}, "", ""},
        {"texto", texto, Json::object(), nada, FALTA},
        {"texto", texto, {{"v", nullptr}}, nada, FALTA},
        {"texto", texto, {{"v", 5}}, nada, tipo("texto")},
        {"texto", texto, {{"otro", "x"}}, nada, FALTA},
        {"textos", textos, {{"v", {"a", "b"}}}, {"a", "b"}, ""},
        {"textos", textos, {{"v", Json::array()}}, Json::array(), ""},
        {"textos", textos, {{"v", "a"}}, nada, tipo("una lista de textos")},
        {"textos", textos, {{"v", {"a", 1}}}, nada, tipo("una lista de textos")},
        {"textos", textos, Json::object(), nada, FALTA},
        {"booleano", booleano, {{"v", false}}, false, ""},
        {"booleano", booleano, {{"v", "si"}}, nada, tipo("verdadero o falso")},
        {"booleano", booleano, {{"v", 1}}, nada, tipo("verdadero o falso")},
        {"booleano", booleano, Json::object(), nada, FALTA},
        {"numero", numero, {{"v", -2.5}}, -2.5, ""},
        {"numero", numero, {{"v", 7}}, 7.0, ""},
        {"numero", numero, {{"v", "7"}}, nada, tipo("un número")},
        {"numero", numero, {{"v", std::numeric_limits<double>::infinity()}}, nada, tipo("un número")},
        {"natural", natural, Json::parse(R"({"v":0})"), 0, ""},
        {"natural", natural, {{"v", 9007199254740991ULL}}, 9007199254740991ULL, ""},
        {"natural", natural, {{"v", 12.0}}, 12, ""},
        {"natural", natural, {{"v", 9007199254740992ULL}}, nada, tipo("un número entero no negativo")},
        {"natural", natural, {{"v", -1}}, nada, tipo("un número entero no negativo")},
        {"natural", natural, {{"v", 1.5}}, nada, tipo("un número entero no negativo")},
        {"natural", natural, {{"v", "1"}}, nada, tipo("un número entero no negativo")},
        {"natural", natural, Json::object(), nada, FALTA},
        {"booleano_o", booleano_o, Json::object(), true, ""},
        {"booleano_o", booleano_o, {{"v", nullptr}}, true, ""},
        {"booleano_o", booleano_o, {{"v", false}}, false, ""},
        {"booleano_o", booleano_o, {{"v", 0}}, nada, tipo("verdadero o falso")},
        {"texto_opcional", texto_opcional, Json::object(), nullptr, ""},
        {"texto_opcional", texto_opcional, {{"v", nullptr}}, nullptr, ""},
        {"texto_opcional", texto_opcional, {{"v", "x"}}, "x", ""},
        {"texto_opcional", texto_opcional, {{"v", true}}, nada, tipo("texto")},
        {"rid", rid, {{"rid", 4294967295ULL}}, 4294967295ULL, ""},
        {"rid", rid, Json::parse(R"({"rid":0})"), 0, ""},
        {"rid", rid, {{"rid", 4294967296ULL}}, nada, RID},
        {"rid", rid, {{"rid", -3}}, nada, RID},
        {"rid", rid, {{"rid", 1.0}}, nada, RID},
        {"rid", rid, Json::object(), nada, RID},
    };
    for (const auto& c : casos) {
        auto r = c.lector(c.args);
        if (c.error.empty()) {
            // The streamed r.error() is evaluated only when the assertion fails. A failure here
            // leaves the whole test, so the rows after it do not run, and *r below is never
            // reached without a value.
            ASSERT_TRUE(r) << c.lector_nombre << " " << c.args.dump() << ": " << r.error();
            // JSON numbers compare by value across integer and floating types, so 7 read as a
            // double equals 7.0.
            EXPECT_EQ(*r, c.leido) << c.lector_nombre << " " << c.args.dump();
        } else {
            ASSERT_FALSE(r) << c.lector_nombre << " " << c.args.dump() << " leyó " << r->dump();
            EXPECT_EQ(r.error(), c.error) << c.lector_nombre << " " << c.args.dump();
        }
    }
}

TEST(Argumentos, ElObjetoDeLaPaginaYSusAyudantes) {
    // Malformed input (empty, plain words, cut short) and valid JSON that is not an object (array,
    // string, null, number) get the same refusal.
    for (const char* malo : {"", "no es json", "[1,2]", "\"texto\"", "null", "{\"a\":", "5"}) {
        auto r = arg::objeto("abrir_juego_arcade", malo);
        ASSERT_FALSE(r) << malo;
        EXPECT_EQ(r.error(), "Los argumentos del comando abrir_juego_arcade tienen que ser un objeto JSON.");
    }
    // Keys stay in the page's order: what the backend hands on keeps it.
    auto o = arg::objeto("x", R"({"z":1,"a":{"y":2,"b":3}})");
    ASSERT_TRUE(o);
    // A key-sorted object would give {"a":{"b":3,"y":2},"z":1} here, so this checks the order at
    // both levels.
    EXPECT_EQ(o->dump(), R"({"z":1,"a":{"y":2,"b":3}})");

    const Json a{{"hay", 0}, {"nulo", nullptr}};
    // Presence depends on the key and on null, not on truthiness: 0 counts as present, while a
    // null value counts the same as a missing key.
    EXPECT_TRUE(arg::presente(a, "hay"));
    EXPECT_FALSE(arg::presente(a, "nulo"));
    EXPECT_FALSE(arg::presente(a, "no"));
    Fallo error;
    // The addresses are compared: buscar returns a pointer into the object it was given, not a
    // copy, so the result is valid only while that object lives.
    EXPECT_EQ(arg::buscar(a, "menu.new", "hay", error), &a["hay"]);
    // On failure the result is nullptr and the reason goes into the output parameter, checked
    // next.
    EXPECT_EQ(arg::buscar(a, "menu.new", "nulo", error), nullptr);
    EXPECT_EQ(error.texto, "Al comando menu.new le falta el argumento «nulo».");
    EXPECT_EQ(arg::mal_tipo("menu.popup", "at", "un punto {x, y}").texto,
              "El argumento «at» del comando menu.popup tiene que ser un punto {x, y}.");
}
