#include "apidocs/page.h"

#include <gtest/gtest.h>

namespace corvane::apidocs {
namespace {

TEST(ScriptSafeJson, EscapesWhatCouldEndTheScriptElement) {
  // The summary mixes a closing script tag, markup, an ampersand, the two UTF-8 line and paragraph
  // separators and non-ASCII text that must pass through unescaped.
  Json doc{{"summary", "</script><b>&\xE2\x80\xA8\xE2\x80\xA9 한글"}, {"n", 1}};
  EXPECT_EQ(ScriptSafeJson(doc, 0), R"({"n":1,"summary":"\u003c/script\u003e\u003cb\u003e\u0026\u2028\u2029 한글"})");
  // With indent 2 the escapes are identical; only the newlines and two-space indentation differ.
  EXPECT_EQ(ScriptSafeJson(doc, 2),
            "{\n  \"n\": 1,\n  \"summary\": \"\\u003c/script\\u003e\\u003cb\\u003e\\u0026\\u2028\\u2029 한글\"\n}");
  // The escapes read back as the same document.
  EXPECT_EQ(Json::parse(ScriptSafeJson(doc, 0)), doc);
}

TEST(Page, EmbedsTheDocumentOnceAndKeepsPlaceholdersInside) {
  const std::string html = Page(R"({"x":"__OPENAPI_JSON__"})");
  EXPECT_EQ(html.find(kDocumentPlaceholder), html.rfind(kDocumentPlaceholder));  // only the document's own
  // The given document text appears verbatim as the spec value, placeholder-like text included.
  EXPECT_NE(html.find(R"(spec: {"x":"__OPENAPI_JSON__"},)"), std::string::npos);
  // Fragments pinned by the page: language, charset, title, styles, local asset links, the Swagger
  // UI version and the UI options (no validator, try-it-out off, authorization not kept).
  for (const char* part : {"<html lang=\"ko\">",
                           "<meta charset=\"utf-8\">",
                           "name=\"viewport\"",
                           "<title>Corvane · API documentation</title>",
                           "href=\"swagger-ui.css\"",
                           "class=\"api-note\"",
                           "background: #eef3ff",
                           "color: #24324b",
                           "#fafafa",
                           "href=\"openapi.json\"",
                           "href=\"LICENSE\"",
                           "href=\"NOTICE\"",
                           "Swagger UI 5.34.0",
                           "<div id=\"swagger-ui\"></div>",
                           "src=\"swagger-ui-bundle.js\"",
                           "dom_id: \"#swagger-ui\"",
                           "deepLinking: true",
                           "validatorUrl: null",
                           "persistAuthorization: false",
                           "tryItOutEnabled: false",
                           "displayRequestDuration: true",
                           "SwaggerUIBundle.presets.apis"}) {
    // Streaming the fragment names the missing one in a failure.
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace corvane::apidocs
