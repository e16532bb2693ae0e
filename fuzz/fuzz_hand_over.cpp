// The single-instance messages a second copy (or anything else the same user runs) writes to the pipe.
#include "app/HandOver.h"

#include <cstdint>
#include <cstdlib>

using namespace quorix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool asks = quorix::isActivationRequest(message);
    // Whatever follows the first zero byte does not change the answer.
    if (asks != quorix::isActivationRequest(message + QByteArray(1, '\0') + message))
        std::abort();
    return 0;
}
