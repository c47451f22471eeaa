// A working directory held in memory: for running whole jobs in-process in benchmarks,
// tests and fuzz targets.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace zelquin {

class MemoryFileSystem final : public FileSystem {
 public:
  // The files by name, as bytes on "disk" (reading applies text mode, as the disk does). A
  // file being written lies here under its temporary name until it is closed.
  std::map<std::string, std::string> files;

  FileKind kind(const std::string& name) override;
  std::string readText(const std::string& name) override;
  std::unique_ptr<OutputFile> create(const std::string& name) override;
  void remove(const std::string& name) override;
};

}  // namespace zelquin
