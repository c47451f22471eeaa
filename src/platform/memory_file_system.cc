// The in-memory working directory.
#include "platform/memory_file_system.h"

#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

// Written under its temporary name in the map, moved under its own name when closed, as
// the disk does it.
class MemoryOutputFile final : public OutputFile {
 public:
  MemoryOutputFile(std::map<std::string, std::string>& files, std::string name)
      : files_(files), temporary_(temporaryName(name)), name_(std::move(name)) {
    // Creates the entry at once, so an open file is in the map, empty, before the first write.
    files_[temporary_].clear();
  }
  ~MemoryOutputFile() override {
    // After close() the temporary name may belong to a newer file opened for the same name, which
    // an unconditional erase would destroy.
    if (!replaced_) files_.erase(temporary_);
  }
  void write(std::string_view chunk) override { files_[temporary_].append(chunk); }
  void close() override {
    std::string bytes = std::move(files_[temporary_]);
    files_.erase(temporary_);
    files_[name_] = std::move(bytes);
    replaced_ = true;
  }

 private:
  // The file system's own map, so the file system must outlive this file.
  std::map<std::string, std::string>& files_;
  // Must stay declared before `name_`: members initialise in this order, and `name_` moves from
  // the `name` this is derived from.
  std::string temporary_;
  std::string name_;
  bool replaced_ = false;
};

}  // namespace

FileKind MemoryFileSystem::kind(const std::string& name) {
  // There are no directories or pipes here, so kOther is not returned.
  return files.count(name) != 0 ? FileKind::kRegular : FileKind::kMissing;
}

std::string MemoryFileSystem::readText(const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) {
    throw Failure("Cannot open " + quote(name) + ": No such file or directory.");
  }
  // Converts a copy: stored "a\r\nb" reads as "a\nb", while the map keeps its carriage return.
  return toTextMode(found->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::create(const std::string& name) {
  return std::make_unique<MemoryOutputFile>(files, name);
}

void MemoryFileSystem::remove(const std::string& name) {
  if (files.erase(name) == 0) {
    throw Failure("Cannot delete " + quote(name) + ": No such file or directory.");
  }
}

}  // namespace zelquin
