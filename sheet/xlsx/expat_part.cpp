/*
 * Feeds the inflated chunks of a package part to expat and passes elements and text on to the
 * caller's handlers. The callbacks are plain functions, so the parser's user data carries a
 * context on the parsing function's stack, which links them to the handlers. Expat delivers each
 * qualified name as one string, which is cut into namespace and local name for elements and
 * attributes alike. A doctype or entity declaration aborts the parse and is remembered in that
 * context, so it can be told from malformed XML.
 */
#include "sheet/xlsx/expat_part.h"

#include <expat.h>

namespace sheet::xlsx {

namespace {

constexpr char kSep = '|';

void split(const char* qname, std::string_view& ns, std::string_view& local) {
    const std::string_view s(qname);
    // The last separator counts: a namespace may itself hold a bar, but an XML local name cannot,
    // so "a|b|row" gives "a|b" and "row".
    const std::size_t bar = s.rfind(kSep);
    if (bar == std::string_view::npos) {
        ns = {};
        local = s;
    } else {
        ns = s.substr(0, bar);
        local = s.substr(bar + 1);
    }
}

struct Ctx {
    XML_Parser parser;
    const ExpatHandlers* h;
    bool declaration = false;
};

void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* c = static_cast<Ctx*>(ud);
    if (!c->h->start) return;
    std::string_view ns, local;
    split(name, ns, local);
    ExpatAttrs a{atts};
    c->h->start(ns, local, a);
    if (c->h->stop && *c->h->stop) XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL on_end(void* ud, const XML_Char* name) {
    auto* c = static_cast<Ctx*>(ud);
    if (!c->h->end) return;
    std::string_view ns, local;
    split(name, ns, local);
    c->h->end(ns, local);
}

// Expat may deliver one run of text in several calls, so a handler must append rather than assign.
void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto* c = static_cast<Ctx*>(ud);
    if (c->h->text) c->h->text(std::string_view(s, std::size_t(len)));
}

void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* c = static_cast<Ctx*>(ud);
    c->declaration = true;
    XML_StopParser(c->parser, XML_FALSE);
}

void XMLCALL on_entity(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    auto* c = static_cast<Ctx*>(ud);
    c->declaration = true;
    XML_StopParser(c->parser, XML_FALSE);
}

}  // namespace

const char* ExpatAttrs::get(std::string_view local, std::string_view ns_suffix) const {
    for (const char** p = a; p && p[0]; p += 2) {
        std::string_view ns, l;
        split(p[0], ns, l);
        if (l != local) continue;
        // The length test comes first because the subtraction would otherwise wrap. An attribute
        // without a prefix has an empty namespace and so fails any suffix asked for.
        if (!ns_suffix.empty() &&
            (ns.size() < ns_suffix.size() || ns.substr(ns.size() - ns_suffix.size()) != ns_suffix))
            continue;
        return p[1];
    }
    return nullptr;
}

bool parse_part_with_expat(Package& pkg, std::string_view part, const ExpatHandlers& h, OpenError& error,
                           std::string& detail, bool* declaration) {
    XML_Parser p = XML_ParserCreateNS(nullptr, kSep);
    if (!p) {
        error = OpenError::TooLarge;
        return false;
    }
    Ctx ctx{p, &h};
    XML_SetUserData(p, &ctx);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_text);
    XML_SetStartDoctypeDeclHandler(p, on_doctype);
    XML_SetEntityDeclHandler(p, on_entity);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    bool bad = false;
    const bool read_ok = pkg.read(
        part,
        [&](const char* data, std::size_t n, bool last) {
            // The closing call with n == 0 lets expat report a document cut short.
            if (XML_Parse(p, data, int(n), last ? 1 : 0) != XML_STATUS_OK) {
                // Package::read counts a sink's early stop as success, so this flag carries the
                // failure out.
                bad = true;
                return false;
            }
            return true;
        },
        error, detail);
    XML_ParserFree(p);
    if (!read_ok) return false;
    if (bad || ctx.declaration) {
        error = OpenError::Damaged;
        detail = std::string(part);
        if (declaration) *declaration = ctx.declaration;
        return false;
    }
    return true;
}

}  // namespace sheet::xlsx
