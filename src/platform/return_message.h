// The one message a job leaves for the host: a failure's, or the status of a limit-cycle
// search.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace zelquin {

// Writes `message` to "ReturnMsg.txt", byte for byte, replacing what was there.
void ReturnMsg(FileSystem& files, const std::string& message);

}  // namespace zelquin
