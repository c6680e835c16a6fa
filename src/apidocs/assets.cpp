#include "apidocs/assets.h"

#include <cerrno>

#include "base/error.h"

// Each file is placed into the read-only data of the object by the assembler, which keeps the
// build quick (no 1.6 MB array literal to compile). CMake passes the folder and a digest of
// the files, so a changed file also changes the compile command and no cache serves an old
// object.
#define CORVANE_EMBED(symbol, file)                                        \
  __asm__(".section .rodata." #symbol                                      \
          ",\"a\",@progbits\n"                                             \
          ".global " #symbol "\n.hidden " #symbol "\n.balign 16\n" #symbol \
          ":\n"                                                            \
          ".incbin \"" CORVANE_SWAGGER_DIR "/" file                        \
          "\"\n"                                                           \
          ".global " #symbol "_end\n.hidden " #symbol "_end\n" #symbol     \
          "_end:\n.byte 0\n"                                               \
          ".previous\n");                                                  \
  extern "C" __attribute__((visibility("hidden"))) const char symbol[];    \
  extern "C" __attribute__((visibility("hidden"))) const char symbol##_end[];

#ifndef CORVANE_SWAGGER_DIR
#error "CORVANE_SWAGGER_DIR must name the swagger-ui-dist folder"
#endif
#ifndef CORVANE_SWAGGER_DIGEST
#error "CORVANE_SWAGGER_DIGEST must be set from the embedded files"
#endif

CORVANE_EMBED(corvane_swagger_bundle, "swagger-ui-bundle.js")
CORVANE_EMBED(corvane_swagger_css, "swagger-ui.css")
CORVANE_EMBED(corvane_swagger_license, "LICENSE")
CORVANE_EMBED(corvane_swagger_notice, "NOTICE")

namespace corvane::apidocs {

namespace {

std::string_view Bytes(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

}  // namespace

Result<std::string_view> Asset(std::string_view name) {
  if (name == "swagger-ui-bundle.js") return Bytes(corvane_swagger_bundle, corvane_swagger_bundle_end);
  if (name == "swagger-ui.css") return Bytes(corvane_swagger_css, corvane_swagger_css_end);
  if (name == "LICENSE") return Bytes(corvane_swagger_license, corvane_swagger_license_end);
  if (name == "NOTICE") return Bytes(corvane_swagger_notice, corvane_swagger_notice_end);
  return SystemError("open", "assets/" + std::string(name), ENOENT);
}

}  // namespace corvane::apidocs
