// The in-memory working directory.
#include "platform/memory_file_system.h"

#include "platform/failure.h"
#include "platform/quoted_text.h"

namespace zelquin {
namespace {

// Keeps each file as a string in `files` under its name; a created file appends straight to that
// string, so chunks are readable before close(), and the entry must stay in place while writes go
// on.
class MemoryOutputFile final : public OutputFile {
 public:
  explicit MemoryOutputFile(std::string& target) : target_(target) {}
  void write(std::string_view chunk) override { target_.append(chunk); }
  void close() override {}

 private:
  std::string& target_;
};

}  // namespace

FileKind MemoryFileSystem::kind(const std::string& name) {
  return files.count(name) != 0 ? FileKind::kRegular : FileKind::kMissing;
}

std::string MemoryFileSystem::readText(const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) {
    throw Failure("Cannot open " + quote(name) + ": No such file or directory.");
  }
  // Converts a copy: stored "a\r\nb" reads as "a\nb" and keeps its carriage return in `files`.
  return toTextMode(found->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::create(const std::string& name) {
  // Adds an empty entry for a new name; an existing one loses its old text below.
  std::string& target = files[name];
  target.clear();
  return std::make_unique<MemoryOutputFile>(target);
}

void MemoryFileSystem::remove(const std::string& name) {
  if (files.erase(name) == 0) {
    throw Failure("Cannot delete " + quote(name) + ": No such file or directory.");
  }
}

}  // namespace zelquin
