/*
 * Builds the two texts the documentation site owns: an HTML page that starts Swagger UI on an
 * embedded document, and a fixed README. The page template loads only local files and holds one
 * placeholder in the JavaScript spec position. ScriptSafeJson encodes a document and escapes the
 * characters that could close a script element or break the script around it. Page splices text
 * into the template without escaping anything, so its input must already be ScriptSafeJson output,
 * normally with indent 0.
 */
#include "apidocs/page.h"

namespace corvane::apidocs {

namespace {

// The placeholder stands where a JavaScript expression is expected, so the embedded JSON is read
// as an object literal. Authorization is not persisted, and "Try it out" starts switched off.
constexpr std::string_view kTemplate = R"HTML(<!doctype html>
<html lang="ko">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Corvane · API documentation</title>
  <link rel="stylesheet" href="swagger-ui.css">
  <style>
    body { margin: 0; background: #fafafa; }
    .api-note {
      font: 14px/1.6 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Noto Sans KR", sans-serif;
      padding: 16px 24px;
      background: #eef3ff;
      color: #24324b;
    }
    .api-note a { color: #24324b; }
  </style>
</head>
<body>
  <div class="api-note">
    이 API 문서는 Corvane으로 만들었으며 Swagger UI 5.34.0으로 표시합니다.
    "Try it out"은 이 브라우저에서 실제 API 요청을 보냅니다. 대상 서버가 이 페이지의 출처(origin)에 대해 CORS를 허용해야 하며,
    HTTPS 페이지에서 HTTP API를 호출하면 브라우저가 막을 수 있습니다.
    인증 비밀값은 내보내지 않았습니다.
    <a href="openapi.json">openapi.json</a> · <a href="LICENSE">LICENSE</a> · <a href="NOTICE">NOTICE</a>
  </div>
  <div id="swagger-ui"></div>
  <script src="swagger-ui-bundle.js"></script>
  <script>
    window.ui = SwaggerUIBundle({
      spec: __OPENAPI_JSON__,
      dom_id: "#swagger-ui",
      deepLinking: true,
      validatorUrl: null,
      persistAuthorization: false,
      tryItOutEnabled: false,
      displayRequestDuration: true,
      presets: [SwaggerUIBundle.presets.apis]
    });
  </script>
</body>
</html>
)HTML";

constexpr std::string_view kReadme = R"TXT(Corvane - static API documentation

Open index.html in a web browser to read the documentation.

Everything the page needs is in this folder: the Swagger UI renderer, its style sheet and
the OpenAPI definition (openapi.json) are all local files, and nothing is loaded from the
internet. For normal browser use, serve the whole folder with any static HTTP server (for
example `python3 -m http.server` inside it) and open the served index.html.

"Try it out" sends real requests from the viewer's browser to the API. The target API must
allow the documentation's origin through CORS, and the browser's HTTPS and mixed-content
rules apply (a page served over HTTPS may not call an HTTP API).

No authentication credentials, local secrets, run results or scripts were exported. No build
workflow or permanent backend is needed, and none was generated.

Renderer: Swagger UI 5.34.0, licensed under the Apache License 2.0 (Apache-2.0); see LICENSE
and NOTICE.

The definition is a reconstruction of the supported request fields, not the output of a
complete OpenAPI validator.
)TXT";

}  // namespace

std::string ScriptSafeJson(const Json& document, size_t indent) {
  const std::string encoded = EncodeJson(document, JsonStyle{indent});
  // These characters stand only inside strings in JSON text, so replacing them everywhere
  // changes no structure.
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < encoded.size() && encoded[i + 1] == '\x80' &&
               (encoded[i + 2] == '\xA8' || encoded[i + 2] == '\xA9')) {
      out += encoded[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      // All other bytes, multibyte UTF-8 included, are copied unchanged.
      out += c;
    }
  }
  return out;
}

std::string Page(std::string_view compactDocument) {
  // One pass over the template only: a placeholder inside the document stays as it is.
  std::string out;
  // The reserve is slightly above the final size, because each placeholder is replaced rather than
  // kept.
  out.reserve(kTemplate.size() + compactDocument.size());
  size_t last = 0;
  // Each search starts from `last`, an offset into the template, never into `out`. Text already
  // copied from the document is therefore never searched again. The template has one placeholder,
  // but any number would each be replaced.
  for (size_t at = kTemplate.find(kDocumentPlaceholder); at != std::string_view::npos;
       at = kTemplate.find(kDocumentPlaceholder, last)) {
    out.append(kTemplate.substr(last, at - last)).append(compactDocument);
    last = at + kDocumentPlaceholder.size();
  }
  // The tail after the last placeholder, or the whole template when there is none.
  out.append(kTemplate.substr(last));
  return out;
}

// The returned view refers to a constant, so it stays valid for the life of the program.
std::string_view Readme() { return kReadme; }

}  // namespace corvane::apidocs
