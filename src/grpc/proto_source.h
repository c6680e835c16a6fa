// The .proto files of a request, parsed from the workspace's protos folder. The parser reads
// every file, listed or imported, through ProtoSourceTree, which applies the path rule,
// refuses symbolic links anywhere below the protos folder and bounds what one call reads.
//
// Thread-safety: the source tree guards its cache with a lock; a ParsedProtos is used by one
// call.
#pragma once

#include <google/protobuf/compiler/importer.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "grpc/call_abi.h"
#include "grpc/cancel_state.h"

namespace corvane::grpcclient {

class ProtoSourceTree final : public google::protobuf::compiler::SourceTree {
 public:
  ProtoSourceTree(std::string protosFolder, const CancelState& cancel)
      : protosFolder_(std::move(protosFolder)), cancel_(cancel) {}

  google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
  std::string GetLastErrorMessage() override;
  // The first refusal of the accessor in this call, empty when none.
  std::string firstError() const;

 private:
  // Reads a file below the protos folder without following links, or gives the refusal;
  // `missing` tells that a step of the path does not exist.
  std::string Read(const std::string& relative, std::string& content, bool& missing) const;
  void Fail(std::string message);

  std::string protosFolder_;
  const CancelState& cancel_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> cache_;  // relative path -> content; nodes never move
  size_t total_ = 0;
  std::string lastError_;
  std::string firstError_;
};

struct ParsedProtos {
  std::unique_ptr<ProtoSourceTree> tree;
  std::unique_ptr<google::protobuf::compiler::MultiFileErrorCollector> errors;
  std::unique_ptr<google::protobuf::compiler::Importer> importer;
  const google::protobuf::DescriptorPool* pool() const { return importer->pool(); }
};

// Checks the workspace folder and the list, then parses the listed files; false with `error`
// filled on failure.
bool ParseProtos(const std::string& directory, const std::vector<std::string>& files, const CancelState& cancel,
                 ParsedProtos& parsed, CallError& error);

}  // namespace corvane::grpcclient
