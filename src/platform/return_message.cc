// "ReturnMsg.txt": created or emptied, written whole, closed.
#include "platform/return_message.h"

namespace zelquin {

void ReturnMsg(FileSystem& files, const std::string& message) {
  auto file = files.create("ReturnMsg.txt");
  file->write(message);
  file->close();
}

}  // namespace zelquin
