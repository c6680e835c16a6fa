/*
 * Hands out the two embedded bytecode programs, Chai first and then the compatibility script,
 * after a one-time check that both arrays are non-empty.
 */
#include "scripting/assets.h"

#include <cstddef>
#include <mutex>

// Generated at build time from node_modules/chai/chai.js and the compatibility script.
extern "C" {
extern const unsigned char corvane_chai_bytecode[];
extern const size_t corvane_chai_bytecode_size;
extern const unsigned char corvane_compatibility_bytecode[];
extern const size_t corvane_compatibility_bytecode_size;
}

namespace corvane::scripting {

corvane::Result<std::vector<Program>> EmbeddedPrelude() {
  static std::once_flag once;
  static bool usable = false;
  std::call_once(once, [] { usable = corvane_chai_bytecode_size > 0 && corvane_compatibility_bytecode_size > 0; });
  if (!usable) return Error("스크립트 실행기를 준비하지 못했습니다");
  // Each Program points at the linked-in array rather than copying it and leaves source empty, so
  // Engine::evaluate loads it as bytecode.
  return std::vector<Program>{
      Program{kChaiSourceName, corvane_chai_bytecode, corvane_chai_bytecode_size, {}},
      Program{kCompatibilitySourceName, corvane_compatibility_bytecode, corvane_compatibility_bytecode_size, {}},
  };
}

}  // namespace corvane::scripting
