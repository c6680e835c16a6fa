// The reader of workspace YAML files: any text is read or refused without a fault, a hang
// or unbounded memory (the runner's time and memory limits see to those), and a file it
// accepts, written again by the YAML writer, reads back as the same document, written the
// same way a second time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "require.h"
#include "workspace/files.h"
#include "workspace/yaml_reader.h"
#include "workspace/yaml_writer.h"

namespace {

// The reader and writer under test: one YAML file's text into its document, and back.
corvane::Result<corvane::Json> ReadYaml(std::string_view text) { return corvane::workspace::Normalize(text); }
corvane::Result<std::string> WriteYaml(const corvane::Json& document) { return corvane::workspace::ToYAML(document); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)corvane::workspace::ValidateContent("requests/fuzz.yaml", text);
  const auto document = ReadYaml(text);
  if (!document.ok()) return 0;
  // The writer refuses numbers that are not finite and the deepest nesting the reader takes.
  const auto written = WriteYaml(*document);
  if (!written.ok()) return 0;
  const auto again = ReadYaml(*written);
  Require(again.ok(), "the written file does not read back", *written);
  Require(corvane::JsonEqual(*again, *document), "the written file reads back as another document", *written);
  const auto rewritten = WriteYaml(*again);
  Require(rewritten.ok() && *rewritten == *written, "the document read back is written differently", *written);
  return 0;
}
